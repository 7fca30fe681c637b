#pragma once

#include "data/ConfigTable.h"
#include "data/Records.h"
#include "data/UserTable.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Database;

// The register side of an import: what already stands in it, and one transaction that
// writes a whole import or nothing.
namespace BulkImport {

// The archive numbers and type names of the register, case-folded as the register compares
// them; a type maps to its stored spelling.
struct Existing {
    QSet<QString> numbers;
    QHash<QString, QString> types;
};
Existing readExisting(Database &db);

struct Batch {
    QStringList newTypes;
    // Gives the next record to write; false when there is none left.
    std::function<bool(Records::Record &)> nextRecord;
    std::optional<ConfigRow> config; // replaces the company information when set
    QList<UserRow> users;            // stored forms of their passwords already made
};

// Called now and then with the records written so far; false cancels.
using Progress = std::function<bool(qint64)>;

enum class Outcome { Done, Cancelled };

// Writes the batch in one transaction. A cancel or any failure rolls everything back;
// the engine's unique rules (a number or type another instance added meanwhile) come out
// as DatabaseError Duplicate.
Outcome write(Database &db, const Batch &batch, const Progress &progress = {});

} // namespace BulkImport
