#pragma once

#include <QString>

#include <optional>
#include <vector>

class Database;

// The register's index of the documents' text, in an ordinary table of ours (PairIndex):
// the overlapping pairs of case-folded code points of each stored page, folded as the Like
// folds, with the DocumentText rows holding them. Rows of that table rather than records:
// they keep their number when the cascade renames or moves their record, and go only with
// their page. A search for two characters or more reads the pages holding all its pairs,
// lined up, and names their records; the caller checks each with its condition. Kept in the
// transaction of every write of the documents' text.
namespace DocumentIndex {

inline const QString Table = QStringLiteral("DocumentPairs");

QString createStatement();

// Whether the register keeps the index (registers made before it do not).
bool present(Database &db);

// The Detail rows whose documents may hold `text`, ascending; nothing when the index cannot
// tell (none kept, a text it does not answer, a damaged chunk): the caller searches without.
std::optional<std::vector<qint64>> candidates(Database &db, const QString &text);

// Upkeep inside the write's transaction; nothing without the index.
// After the pages of `record` were stored.
void addRecord(Database &db, const QString &record);
// Before the pages of `record` are deleted (by a statement or the cascade).
void removeRecord(Database &db, const QString &record);
// Everything anew from DocumentText.
void rebuild(Database &db);

} // namespace DocumentIndex
