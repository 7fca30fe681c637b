#pragma once

#include "data/PairIndex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class Database;

// The four fields' Han text by its pinyin, in an ordinary table of ours (PairIndex) kept with
// the text index. Where two Han characters follow each other, the terms of the first: its
// readings' first letters and its whole readings, each with the next one's first letters;
// and each character's whole readings alone. Every piece of a query the matcher takes begins
// with a reading's first letter, so a query cut into pieces is found where its pieces' terms
// line up; a query of one piece where a reading it begins stands. The union over every way
// of cutting the query names the records to check with the matcher itself. The terms
// depend on the readings table compiled in: the index notes which one made it, and one made
// by another is not read.
namespace PinyinIndex {

inline const QString Table = QStringLiteral("DetailPinyin");

QString createStatement();
// Notes the readings table of this program as the one the terms come from: for an empty
// index, or one made anew.
void mark(Database &db);

// Whether the register keeps the index, made with this program's readings.
bool usable(Database &db);
// Whether it keeps the table at all (to be kept up).
bool present(Database &db);

// The terms of one field's stored text (UTF-8), appended to `out`.
void termsOf(QByteArrayView utf8, int field, PairIndex::Terms &out);

// Each way `query` (a queryForm) can be cut into pieces, as the terms a text holds where it
// matches, by offset; nothing when there are more than `most` ways.
std::optional<std::vector<std::vector<qint64>>> ways(const QByteArray &query, int field, int most = 64);

// The Detail rows that may match `query` by pinyin in one of the fields (positions in the
// table's order of the four), ascending; nothing when the index cannot tell.
std::optional<std::vector<qint64>> candidates(Database &db, const QByteArray &query, const QList<int> &fields);

} // namespace PinyinIndex
