#pragma once

#include <QString>

// Brings a register made by an earlier version to the present shape: 4 KB pages, the count
// of writes, the text index. The rows, their order and the password stay as they were.
namespace Upgrade {

// Writes the register anew beside it and puts the new file in its place at once, holding
// the write lock of the old one meanwhile. Instances that keep the old file open must not
// write during it (their writes fail). A link stays and the file it names is converted.
// Throws DatabaseError; the old file is left as it was then.
void convert(const QString &path, const QString &databasePassword);

// Opens the file `copy`, put in the place of `original`, to whom the original is open: its
// mode, its group and, as far as this process may give it, its owner. Where the group cannot
// be given, the copy's group gets no rights.
void takeAccessOf(const QString &original, const QString &copy);

} // namespace Upgrade
