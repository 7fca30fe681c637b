#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class Database;
struct sqlite3;

// The register's index of the four searchable Detail fields: an FTS4 table whose tokens are
// the overlapping pairs of case-folded code points of each field, so that a text of two or
// more characters is found as a phrase of its pairs: exactly where the register's Like finds
// it, letter case ignored, % _ \ literal, Chinese without word breaks. Each document's id
// carries its type's Catalog row above the record's Detail row, so that the matches name
// their types without reading Detail. Kept in the transaction of every write.
namespace TextIndex {

inline const QString Table = QStringLiteral("DetailText");

// The statement that makes the index, and the tables the engine keeps for it.
QString createStatement();
QStringList tables();

// Makes the pair tokens known to a connection; every connection, before it reads.
void registerTokenizer(sqlite3 *db);

// Whether the register keeps the index (registers made before it do not).
bool present(const Database &db);

qint64 documentId(qint64 typeKey, qint64 row);
qint64 typeKeyOf(qint64 documentId);
qint64 rowOf(qint64 documentId);

// The search for `text` as the index's query, when the index can answer it: two characters
// or more, none of them a double quote, not starting with a byte order mark.
std::optional<QString> query(const QString &text);

// Upkeep, inside the write's transaction; nothing without the index.
// After a record was inserted as Detail row `row`: its four fields, in the table's order.
void addRecord(Database &db, qint64 row, const QString &type, const std::array<QString, 4> &fields);
// Before the records of this type with this number are deleted.
void removeRecords(Database &db, const QString &type, const QString &number);
// Before a type and all its records are deleted.
void removeType(Database &db, const QString &type);
// The last Detail row, -1 for none: records inserted after it come after it.
qint64 lastRow(Database &db);
// After records were inserted in bulk following Detail row `after`: all of them.
void addRecordsAfter(Database &db, qint64 after);
// Everything anew from Detail: after statements that did not keep it (tools, tests).
void rebuild(Database &db);

} // namespace TextIndex
