#include "data/Records.h"

#include "data/Audit.h"
#include "data/Database.h"
#include "data/DocumentIndex.h"
#include "data/RegisterChanges.h"
#include "data/TextIndex.h"
#include "documents/DocumentStore.h"


namespace {

bool anyRow(Database &db, const QString &sql, const QString &value)
{
    Statement statement = db.prepare(sql, {value});
    return statement.next();
}

void insertRow(Database &db, const Records::Record &r,
               const std::optional<DocumentStore::Owner> &fileOwner = {})
{
    db.prepare(
          QStringLiteral(
              R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))"),
          {r.number, r.fileName, r.description, r.notes, r.type})
        .exec();
    TextIndex::addRecord(db, db.lastInsertedRow(), {r.number, r.fileName, r.description, r.notes});
    // The file's text is read later; the queue entry is part of the save.
    DocumentStore::queue(db, r.number, r.fileName, fileOwner);
}

Audit::Values recordValues(const Records::Record &r)
{
    return {{QStringLiteral("档案号"), r.number},
            {QStringLiteral("文件名"), r.fileName},
            {QStringLiteral("文件说明"), r.description},
            {QStringLiteral("参考说明"), r.notes},
            {QStringLiteral("类型"), r.type}};
}

QString recordSubject(const QString &type, const QString &number)
{
    return QLatin1Char('[') + type + QStringLiteral("] ") + number;
}

QString typeValues(const QString &name, int records)
{
    return Audit::encode({{QStringLiteral("类型"), name}, {QStringLiteral("档案数"), QString::number(records)}});
}

int recordsOfType(Database &db, const QString &name)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT count(*) FROM "Detail" WHERE "Name" = ?)"), {name});
    return statement.next() ? statement.text(0).toInt() : 0;
}

using Change = RegisterChanges::Change;

// With the engine's foreign keys on, an update of a column a key names rewrites every index
// entry of each row: a type rename would rewrite its records' archive-number entries as
// well, twice the pages of the rename itself. A write that keeps the keys itself turns them
// off for its transaction (made before it: the engine takes the setting only between
// transactions). A server keeps checking.
class OwnKeys {
public:
    explicit OwnKeys(Database &db) : m_db(db.isServer() ? nullptr : &db)
    {
        if (m_db)
            m_db->exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
    ~OwnKeys()
    {
        if (!m_db)
            return;
        try {
            m_db->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        } catch (const DatabaseError &) {
            // Not left without them: the connection is no longer usable.
            m_db->close();
        }
    }
    OwnKeys(const OwnKeys &) = delete;
    OwnKeys &operator=(const OwnKeys &) = delete;

private:
    Database *m_db;
};

// Runs the statements under `type` in one transaction, committed only when they answer
// Done; the engine's refusal of a second record with the same number (in any letter case)
// is an answer, not a failure.
template <typename Statements>
Records::Write writeRecord(Database &db, const QString &type, Statements &&statements)
{
    qint64 revision = -1;
    try {
        Transaction transaction(db);
        const Records::Write written = statements();
        if (written != Records::Write::Done)
            return written;
        revision = RegisterChanges::count(db);
        transaction.commit();
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Duplicate)
            return Records::Write::Duplicate;
        throw;
    }
    RegisterChanges::note(db, {Change::Kind::Records, type, {}, {}, revision});
    return Records::Write::Done;
}

} // namespace

namespace Records {

bool numberExists(Database &db, const QString &number)
{
    return anyRow(db, QStringLiteral(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)"), number);
}

std::optional<Record> find(Database &db, const QString &type, const QString &number)
{
    Statement statement = db.prepare(
        QStringLiteral(R"(SELECT "档案号", "文件名", "文件说明", "参考说明", "Name" FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"),
        {type, number});
    if (!statement.next())
        return std::nullopt;
    return Record{statement.text(0), statement.text(1), statement.text(2), statement.text(3), statement.text(4)};
}

void audit(Database &db, Audit::Kind kind, const std::optional<Record> &before, const std::optional<Record> &after)
{
    const Record &named = after ? *after : *before;
    Audit::record(db, {kind, recordSubject(before ? before->type : named.type, before ? before->number : named.number),
                       before ? Audit::encode(recordValues(*before)) : QString(),
                       after ? Audit::encode(recordValues(*after)) : QString()});
}

Write insert(Database &db, const Record &record)
{
    return writeRecord(db, record.type, [&] {
        insertRow(db, record);
        audit(db, Audit::Kind::RecordAdd, std::nullopt, record);
        return Write::Done;
    });
}

Write replace(Database &db, const QString &type, const QString &oldNumber, const Record &record)
{
    return writeRecord(db, type, [&] {
        const std::optional<Record> before = find(db, type, oldNumber);
        // The file stays the one named before: it is read as before, by who named it.
        const std::optional<DocumentStore::Owner> fileOwner =
            DocumentStore::ownerOf(db, oldNumber, record.fileName);
        TextIndex::removeRecords(db, type, oldNumber);
        // The cascade takes the old number's pages with the row.
        DocumentIndex::removeRecord(db, oldNumber);
        db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"),
                   {type, oldNumber})
            .exec();
        // Inserting without the old row would bring back a record another operator
        // deleted, or put a second copy under a renamed type.
        if (db.changes() != 1)
            return Write::Gone;
        insertRow(db, record, fileOwner);
        audit(db, Audit::Kind::RecordModify, before, record);
        return Write::Done;
    });
}

} // namespace Records

namespace ArchiveTypes {

QStringList names(Database &db)
{
    QStringList result;
    Statement statement = db.prepare(QStringLiteral(R"(SELECT "Name" FROM "Catalog")"));
    while (statement.next())
        result << statement.text(0);
    return result;
}

bool exists(Database &db, const QString &name)
{
    return anyRow(db, QStringLiteral(R"(SELECT 1 FROM "Catalog" WHERE "Name" = ? LIMIT 1)"), name);
}

Write add(Database &db, const QString &name)
{
    qint64 revision = -1;
    try {
        Transaction transaction(db);
        if (exists(db, name))
            return Write::Exists;
        db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES (?))"), {name}).exec();
        Audit::record(db, {Audit::Kind::TypeAdd, QLatin1Char('[') + name + QLatin1Char(']'), QString(),
                           typeValues(name, 0)});
        revision = RegisterChanges::count(db);
        transaction.commit();
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Duplicate)
            return Write::Exists;
        throw;
    }
    RegisterChanges::note(db, {Change::Kind::TypeAdded, name, {}, {}, revision});
    return Write::Done;
}

Write rename(Database &db, const QString &oldName, const QString &newName)
{
    qint64 revision = -1;
    try {
        // The type and its records move together, and nothing may stay under the old name.
        const OwnKeys keys(db);
        Transaction transaction(db);
        // The register ignores letter case: a new spelling of the same name only finds itself.
        if (TextMatch::compare(newName, oldName) != 0 && exists(db, newName))
            return Write::Exists;
        const int records = recordsOfType(db, oldName);
        db.prepare(QStringLiteral(R"(UPDATE "Catalog" SET "Name" = ? WHERE "Name" = ?)"), {newName, oldName})
            .exec();
        if (db.changes() == 0)
            return Write::Gone;
        db.prepare(QStringLiteral(R"(UPDATE "Detail" SET "Name" = ? WHERE "Name" = ?)"), {newName, oldName})
            .exec();
        // (A new spelling of the same name finds the records under it.)
        if (TextMatch::compare(newName, oldName) != 0
            && anyRow(db, QStringLiteral(R"(SELECT 1 FROM "Detail" WHERE "Name" = ? LIMIT 1)"), oldName))
            throw DatabaseError(DatabaseError::Kind::Constraint, QStringLiteral("records stayed under a renamed type"));
        Audit::record(db, {Audit::Kind::TypeRename,
                           QLatin1Char('[') + oldName + QStringLiteral("] → [") + newName + QLatin1Char(']'),
                           typeValues(oldName, records), typeValues(newName, records)});
        revision = RegisterChanges::count(db);
        transaction.commit();
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Duplicate)
            return Write::Exists;
        throw;
    }
    RegisterChanges::note(db, {Change::Kind::TypeRenamed, oldName, newName, {}, revision});
    return Write::Done;
}

Write remove(Database &db, const QString &name)
{
    Transaction transaction(db);
    const int records = recordsOfType(db, name);
    // The index keeps the records' entries: a search checks every record it names, so they
    // only cost room (a type's thousands of records are spread over every pair's chunks, too
    // many to rewrite in a write); the next rebuild drops them.
    db.prepare(QStringLiteral(R"(DELETE FROM "Catalog" WHERE "Name" = ?)"), {name}).exec();
    // Deleted or renamed by another instance meanwhile: nothing to delete, nothing to record.
    if (db.changes() == 0)
        return Write::Gone;
    db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ?)"), {name}).exec();
    Audit::record(db, {Audit::Kind::TypeDelete,
                       QLatin1Char('[') + name + QStringLiteral("] 及其 ") + QString::number(records)
                           + QStringLiteral(" 条档案"),
                       typeValues(name, records), QString()});
    const qint64 revision = RegisterChanges::count(db);
    transaction.commit();
    RegisterChanges::note(db, {Change::Kind::TypeRemoved, name, {}, {}, revision});
    return Write::Done;
}

} // namespace ArchiveTypes
