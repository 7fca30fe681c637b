#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;

// The reads and the one write of the repository window: the tree of types and records,
// a record's details and the deletion of a record.
namespace Repository {

// One archive type with the archive numbers of its records, in the order the engine
// returns them for that type.
struct TypeRecords {
    QString type;
    QStringList records;
};

// A search narrows the records: `text` contained in at least one of `fields`.
struct Search {
    QString text;
    QStringList fields; // Detail columns: 档案号, 文件名, 文件说明, 参考说明
};

// The Detail columns a search may look in.
QStringList searchableFields();
// Among a search's fields: the text of the records' documents as well.
inline const QString DocumentsField = QStringLiteral("DocumentText");

// The two statements that read the tree (every type; then every record, narrowed by the
// search, in one pass over the table) and the values to bind to the second; exposed so
// that the benchmark reads through the engine alike. Fields outside searchableFields() are
// ignored; a search left without fields or text narrows nothing. Without `documentText` (the
// register lacks that table) DocumentsField matches no record; without `pinyin` (the engine
// lacks the program's function for it: a server) Latin letters find only themselves.
struct TreeQuery {
    QString typesSql;
    QString recordsSql;
    QStringList values;
};
TreeQuery treeQuery(const Search &search, bool documentText = true, bool pinyin = true);

// Every type in the order the table delivers them, each with its records.
QList<TypeRecords> readTree(Database &db, const Search &search = {});

struct RecordDetails {
    QString type;
    QString fileName;
    QString description;
    QString notes;
};

// The first record with this archive number, if there is one.
std::optional<RecordDetails> readDetails(Database &db, const QString &archiveNo);

// Deletes the records of this type with this archive number in one transaction; gives
// how many went.
int deleteRecord(Database &db, const QString &type, const QString &archiveNo);

// The condition a search puts on Detail ("" when it narrows nothing) and its bound values.
struct SearchCondition {
    QString sql;
    QStringList values;
};
SearchCondition searchCondition(const Search &search, bool documentText = true, bool pinyin = true);

// One record with all its fields.
struct RecordRow {
    QString type;
    QString number;
    QString fileName;
    QString description;
    QString notes;
};

// The order the tree lists types in: as a Chinese reader expects (pinyin for Han, letter
// case ignored), ties by the exact text.
bool typeBefore(const QString &a, const QString &b);

// The records the tree shows under the search, with their fields, in the tree's order:
// types sorted by typeBefore(), each type's records in the engine's order. A non-empty
// `type` keeps that type's records only (the register's letter-case rule).
QList<RecordRow> readRecords(Database &db, const Search &search = {}, const QString &type = {});

} // namespace Repository
