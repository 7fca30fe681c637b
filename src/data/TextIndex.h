#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class Database;

// The register's index of the four searchable Detail fields, in an ordinary table of ours
// (PairIndex): per field, the overlapping pairs of case-folded code points of each record's
// text, folded as the register's Like folds, with the Detail rows holding them. A search for
// two characters or more reads the records holding all its pairs, lined up, in one of the
// chosen fields; the caller checks each with the Like, so that the index narrows and never
// decides. Kept in the transaction of every write.
namespace TextIndex {

inline const QString Table = QStringLiteral("DetailPairs");

// The statement that makes the index.
QString createStatement();

// Whether the register keeps the index (registers made before it do not).
bool present(Database &db);
// Whether it keeps the index or the pinyin one kept with it: the upkeep below has work.
bool kept(Database &db);

// Whether the index can answer a search for `text`: two characters or more, no zero
// character, not starting with a byte order mark (the Like reads those its own way).
bool answers(const QString &text);

// The Detail rows that may hold `text` in one of the fields (positions in the table's
// order of the four), ascending; nothing when the index cannot tell (a damaged chunk): the
// caller then searches without it.
std::optional<std::vector<qint64>> candidates(Database &db, const QString &text, const QList<int> &fields);

// Upkeep, inside the write's transaction; nothing without the index.
// After a record was inserted as Detail row `row`: its four fields, in the table's order.
void addRecord(Database &db, qint64 row, const std::array<QString, 4> &fields);
// Before the records of this type with this number are deleted.
void removeRecords(Database &db, const QString &type, const QString &number);
// The last Detail row, -1 for none: records inserted after it come after it.
qint64 lastRow(Database &db);
// After records were inserted in bulk following Detail row `after`: all of them (the whole
// index anew when `after` is the largest row number, which new rows go below).
void addRecordsAfter(Database &db, qint64 after);
// Everything anew from Detail: after statements that did not keep it (tools, tests).
void rebuild(Database &db);

} // namespace TextIndex
