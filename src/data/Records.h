#pragma once

#include "data/Audit.h"

#include <QString>
#include <QStringList>

#include <optional>

class Database;

// The writes and lookups of the record windows. Each write runs in one transaction of its
// own: it is written whole or not at all.
namespace Records {

// One row of Detail, texts stored untrimmed as typed.
struct Record {
    QString number;
    QString fileName;
    QString description;
    QString notes;
    QString type;
};

// Gone: the record to replace is no longer there as it was opened (another instance
// deleted it, renamed its type or changed its number).
enum class Write { Done, Duplicate, Gone };

// Whether any record of any type carries this archive number (letter case ignored).
bool numberExists(Database &db, const QString &number);

// The record of this type with this number, as stored.
std::optional<Record> find(Database &db, const QString &type, const QString &number);

// The audit row of a record written (before, after or both), in the write's transaction.
void audit(Database &db, Audit::Kind kind, const std::optional<Record> &before, const std::optional<Record> &after);

// Inserts the record; Duplicate when the engine refuses its number.
Write insert(Database &db, const Record &record);

// Replaces the record (`type`, `oldNumber`) by `record`: delete and insert in one
// transaction, so the old row never goes without the new one being written. Gone, with
// nothing written, when no such row is there.
Write replace(Database &db, const QString &type, const QString &oldNumber, const Record &record);

} // namespace Records

// The list of archive types, each type's records following it.
namespace ArchiveTypes {

// The longest type name stored: the record windows show the type in a box of 25 characters.
inline constexpr int MaxNameLength = 25;

// Every name, in the order the table gives them.
QStringList names(Database &db);
bool exists(Database &db, const QString &name);

// Gone: the type to rename is no longer there (another instance deleted or renamed it).
enum class Write { Done, Exists, Gone };

// Each tests the name's existence in the same transaction as its write.
Write add(Database &db, const QString &name);
// Renames the type in Catalog and carries its records along in Detail; Gone, with nothing
// written, when the old name is not there.
Write rename(Database &db, const QString &oldName, const QString &newName);
// Deletes the type and all its records; Gone, with nothing written, when it is not there.
Write remove(Database &db, const QString &name);

} // namespace ArchiveTypes
