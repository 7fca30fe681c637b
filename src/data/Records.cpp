#include "data/Records.h"

#include "data/Database.h"

#include <sqlite3.h>

namespace {

bool anyRow(Database &db, const QString &sql, const QString &value)
{
    Statement statement = db.prepare(sql, {value});
    return statement.next();
}

void insertRow(Database &db, const Records::Record &r)
{
    db.prepare(
          QStringLiteral(
              R"(INSERT INTO "Detail" ("档案号", "文件名", "文件说明", "参考说明", "Name") VALUES (?, ?, ?, ?, ?))"),
          {r.number, r.fileName, r.description, r.notes, r.type})
        .exec();
}

// Runs the statements in one transaction, committed only when they answer Done; the
// engine's refusal of a second record with the same number (in any letter case) is an
// answer, not a failure.
template <typename Statements> Records::Write writeRecord(Database &db, Statements &&statements)
{
    try {
        Transaction transaction(db);
        const Records::Write written = statements();
        if (written == Records::Write::Done)
            transaction.commit();
        return written;
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Duplicate)
            return Records::Write::Duplicate;
        throw;
    }
}

} // namespace

namespace Records {

bool numberExists(Database &db, const QString &number)
{
    return anyRow(db, QStringLiteral(R"(SELECT 1 FROM "Detail" WHERE "档案号" = ? LIMIT 1)"), number);
}

Write insert(Database &db, const Record &record)
{
    return writeRecord(db, [&] {
        insertRow(db, record);
        return Write::Done;
    });
}

Write replace(Database &db, const QString &type, const QString &oldNumber, const Record &record)
{
    return writeRecord(db, [&] {
        db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ? AND "档案号" = ?)"),
                   {type, oldNumber})
            .exec();
        // Inserting without the old row would bring back a record another operator
        // deleted, or put a second copy under a renamed type.
        if (sqlite3_changes(db.handle()) != 1)
            return Write::Gone;
        insertRow(db, record);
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
    try {
        Transaction transaction(db);
        if (exists(db, name))
            return Write::Exists;
        db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES (?))"), {name}).exec();
        transaction.commit();
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Duplicate)
            return Write::Exists;
        throw;
    }
    return Write::Done;
}

Write rename(Database &db, const QString &oldName, const QString &newName)
{
    try {
        Transaction transaction(db);
        // The register ignores letter case: a new spelling of the same name only finds itself.
        if (TextMatch::compare(newName, oldName) != 0 && exists(db, newName))
            return Write::Exists;
        db.prepare(QStringLiteral(R"(UPDATE "Catalog" SET "Name" = ? WHERE "Name" = ?)"), {newName, oldName})
            .exec();
        if (sqlite3_changes(db.handle()) == 0)
            return Write::Gone;
        db.prepare(QStringLiteral(R"(UPDATE "Detail" SET "Name" = ? WHERE "Name" = ?)"), {newName, oldName})
            .exec();
        transaction.commit();
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Duplicate)
            return Write::Exists;
        throw;
    }
    return Write::Done;
}

void remove(Database &db, const QString &name)
{
    Transaction transaction(db);
    db.prepare(QStringLiteral(R"(DELETE FROM "Catalog" WHERE "Name" = ?)"), {name}).exec();
    db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ?)"), {name}).exec();
    transaction.commit();
}

} // namespace ArchiveTypes
