#pragma once

#include <QList>
#include <QString>

class Database;

// The writes of this process to the tree's tables (Catalog, Detail), and the register's count
// of all writes to them, by any instance. With both a window tells its own writes from
// another instance's: when the count went up by exactly its own writes, nobody else wrote.
namespace RegisterChanges {

struct Change {
    enum class Kind { Records, TypeAdded, TypeRenamed, TypeRemoved };
    Kind kind = Kind::Records;
    QString type;    // the type written under, added, renamed or removed
    QString newName; // TypeRenamed: the name it got
    QString path;    // the register
    qint64 revision = -1; // the register's count after the write; -1: it keeps none
};

// The register's count; -1 when it keeps none.
qint64 read(Database &db);

// Inside a write's transaction: counts the write; gives the new count (-1 without one).
qint64 count(Database &db);

// After the write's commit: keeps it for the window that shows the tree.
void note(Database &db, Change change);

struct Noted {
    QList<Change> changes; // in the order written
    bool lost = false;     // more were written than kept: some are missing
};

// The writes noted since the last take.
Noted take();

} // namespace RegisterChanges
