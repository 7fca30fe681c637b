#pragma once

#include <QString>

class Database;

// Copies a register whole into another, empty one: a file to a server or back. Types,
// records and the company information go; operators do not (a file keeps password hashes,
// a server its logins: each side keeps its own operators).
namespace RegisterCopy {

struct Counts {
    int types = 0;
    int records = 0;
};

// One transaction on `to`: everything written is read back and compared with what was
// read from `from` before the commit, so that the copy stands whole or not at all. Throws
// DatabaseError (Constraint when `to` already holds types or records). The audit trail stays
// with its register: the copy's begins with one row for the copy (`fromName` its source),
// acting as `to`'s audit context.
Counts copy(Database &from, Database &to, const QString &fromName);

} // namespace RegisterCopy
