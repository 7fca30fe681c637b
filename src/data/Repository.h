#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;

// The reads and the one write of the repository window. The tree is read in two steps: a
// rebuild reads the types and whether each has records to show; a type's records are read
// when the tree first opens it.
namespace Repository {

// A search narrows the records: `text` contained in at least one of `fields`.
struct Search {
    QString text;
    QStringList fields; // Detail columns: 档案号, 文件名, 文件说明, 参考说明

    // A search without text or without a known field narrows nothing.
    bool narrows() const;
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

// One type as a rebuild reads it.
struct TypeEntry {
    QString name;
    qint64 key = 0;          // the Catalog row
    bool hasRecords = false; // a record to show (under the search in force)
    // Under a search: the rows of the matching records, in the engine's order.
    QList<qint64> matches;
};

struct Types {
    QList<TypeEntry> types; // in the order the table delivers them
    // The register's change count when read; -1 when the register keeps none.
    qint64 revision = -1;
};

// Every type, each with whether it has records under the search.
Types readTypes(Database &db, const Search &search = {});

struct TypeRead {
    std::optional<TypeEntry> type; // none: no such type
    qint64 revision = -1;
};

// One type as a rebuild reads it, by its name.
TypeRead readType(Database &db, const QString &name, const Search &search = {});

struct Numbers {
    QStringList numbers; // in the engine's order
    qint64 revision = -1;
};

// The archive numbers of one type's records under the search the type was read with.
Numbers readNumbers(Database &db, const TypeEntry &type, const Search &search = {});

// One type with all its records: what a full read of the tree gives.
struct TypeRecords {
    QString type;
    QStringList records;
};

// Every type with its records, in the table's order (for tools and tests).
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

// What is read of each record: every field, or the number and the type alone (all that the
// lowest level may read; on a server its grants let it read no more).
enum class Columns { All, NumberAndType };

// The records the tree shows under the search, with their fields, in the tree's order:
// types sorted by typeBefore(), each type's records in the engine's order. A non-empty
// `type` keeps that type's records only (the register's letter-case rule).
QList<RecordRow> readRecords(Database &db, const Search &search = {}, const QString &type = {},
                             Columns columns = Columns::All);

} // namespace Repository
