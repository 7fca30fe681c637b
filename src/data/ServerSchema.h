#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class ServerConnection;

// A register on a database server: the four tables in schema "dossiva", the operators as
// server roles in four group roles (one per authority level) whose grants are the table of
// authority levels, and the register's letter-case rule given by the server itself.
namespace ServerSchema {

inline const QString Schema = QStringLiteral("dossiva");

// The group role of an authority level in a database: "<database>_<level>".
QString levelRole(const QString &database, const QString &level);
// The role that owns the operator management (NOLOGIN; nobody is its member).
QString managerRole(const QString &database);

// Creates the register in the database `admin` is connected to, as that role (one that may
// create roles and tables, owning the database): schema, roles, grants, one Config row and
// the first operator of authority "超级权限". All or nothing. Throws DatabaseError
// (Duplicate when the schema or a role exists).
void create(ServerConnection &admin, const QString &firstOperator, const QString &password);

// The characters whose letter-case folding the server's lower() does not give as the
// program folds (Unicode simple case folding, as the file compares): `from` maps to `to`
// before lower(), so that equal texts fold equal on both. Computed against `lowered`, the
// server's lower() of every code point it changes (code point -> its lower form).
struct FoldFix {
    QString from;
    QString to;
};
FoldFix foldFix(const QHash<uint, uint> &lowered);

} // namespace ServerSchema
