#pragma once

#include <QString>

#include <functional>

class Database;

// Copies a register whole into another, empty one: a file to a server or back. Types,
// records and the company information go; operators do not (a file keeps password hashes,
// a server its logins: each side keeps its own operators).
namespace RegisterCopy {

struct Counts {
    int types = 0;
    int records = 0;
};

// `from` is read at one moment (one read transaction; on a server a repeatable, read-only
// one), so that another instance's write is in the copy whole or not at all. One transaction
// on `to`: everything written is read back and compared with what was read before the
// commit, so that the copy stands whole or not at all. Throws DatabaseError (Constraint when
// `to` already holds types or records). The audit trail stays with its register: the copy's
// begins with one row for the copy (`fromName` its source), acting as `to`'s audit context.
Counts copy(Database &from, Database &to, const QString &fromName);

// Tests only: runs after each read of the source but the last (another instance's turn to write).
void setBetweenReads(std::function<void()> hook);

} // namespace RegisterCopy
