#pragma once

#include <QString>

#include <array>
#include <optional>

class Database;

// The company information: the one row of Config. The columns are read by their position
// in the file (name, address, phone, fax, person in charge, desktop picture); a Null reads
// as an empty text.
struct ConfigRow {
    QString companyName;
    QString address;
    QString phone;
    QString fax;
    QString personInCharge;
    QString desktopPicture;

    bool operator==(const ConfigRow &) const = default;
};

namespace ConfigTable {

// The first row, or nothing when the table holds none. Throws DatabaseError when the table
// cannot be read (missing, too few columns, unreadable file).
std::optional<ConfigRow> readFirst(Database &db);

// Replaces every row by this one, in one transaction: a failure keeps the old rows.
void replace(Database &db, const ConfigRow &row);
// The same inside a transaction the caller holds.
void replaceIn(Database &db, const ConfigRow &row);

} // namespace ConfigTable
