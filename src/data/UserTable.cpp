/*
 * Reads, adds and deletes the operators in the "User" table, and follows each added or deleted row
 * with an audit entry. No transaction is opened here, so a caller that needs the row and its entry
 * to stand or fall together must hold one around the call.
 */
#include "data/UserTable.h"

#include "data/Audit.h"
#include "data/Database.h"

namespace UserTable {

QList<UserRow> readAll(Database &db)
{
    QList<UserRow> rows;
    Statement statement = db.prepare(QStringLiteral(R"(SELECT * FROM "User")"));
    while (statement.next()) {
        // Columns are taken by position, and one the table lacks reads as empty: with two columns
        // the authority is an empty string.
        const int columns = statement.columnCount();
        UserRow row;
        row.uid = columns > 0 ? statement.text(0) : QString();
        row.storedPassword = columns > 1 ? statement.text(1) : QString();
        row.authority = columns > 2 ? statement.text(2) : QString();
        rows.append(row);
    }
    return rows;
}

int count(Database &db)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT count(*) FROM "User")"));
    return statement.next() ? statement.text(0).toInt() : 0;
}

bool exists(Database &db, const QString &uid)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT 1 FROM "User" WHERE "UID" = ? LIMIT 1)"),
                                     {uid});
    return statement.next();
}

namespace {

// Never the password, not even its stored form.
QString accountValues(const QString &uid, const QString &authority)
{
    return Audit::encode({{QStringLiteral("操作员"), uid}, {QStringLiteral("权限"), authority}});
}

QString subject(const QString &uid)
{
    return QLatin1Char('[') + uid + QLatin1Char(']');
}

} // namespace

void insert(Database &db, const UserRow &row)
{
    db.prepare(QStringLiteral(R"(INSERT INTO "User" ("UID", "PWD", "权限") VALUES (?, ?, ?))"),
               {row.uid, row.storedPassword, row.authority})
        .exec();
    // The empty third value stands for the state before, as the operator is new; remove() leaves
    // the last one empty instead.
    Audit::record(db, {Audit::Kind::OperatorAdd, subject(row.uid), QString(), accountValues(row.uid, row.authority)});
}

void remove(Database &db, const QString &uid)
{
    // Read before the DELETE, since the authority is gone afterwards. The inner block ends the
    // reading statement before the table is changed.
    QStringList removed;
    {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT "UID", "权限" FROM "User" WHERE "UID" = ?)"), {uid});
        while (statement.next())
            removed << statement.text(0) << statement.text(1);
    }
    db.prepare(QStringLiteral(R"(DELETE FROM "User" WHERE "UID" = ?)"), {uid}).exec();
    // The list alternates name and authority: two deleted rows give four entries, read at 0 and 2,
    // and two audit records. An unknown name gives none.
    for (qsizetype i = 0; i + 1 < removed.size(); i += 2)
        Audit::record(db, {Audit::Kind::OperatorDelete, subject(removed[i]), accountValues(removed[i], removed[i + 1]),
                           QString()});
}

} // namespace UserTable
