#pragma once

#include <QList>
#include <QString>

class Database;

// One row of User, by column position. A Null column reads as an empty text.
struct UserRow {
    QString uid;
    QString storedPassword;
    QString authority;
};

namespace UserTable {

// Every account, in the table's order.
QList<UserRow> readAll(Database &db);
int count(Database &db);
// True when an account with this name exists (the register's letter-case rule).
bool exists(Database &db, const QString &uid);
// Both write into the caller's transaction, with their audit rows.
void insert(Database &db, const UserRow &row);
void remove(Database &db, const QString &uid);

} // namespace UserTable
