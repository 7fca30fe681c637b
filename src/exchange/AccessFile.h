#pragma once

#include "exchange/Sheet.h"

#include <QString>
#include <QStringList>

// Access databases (.mdb of Jet 3 and Jet 4, .accdb) through mdbtools' libmdb. Jet 3 files
// keep their text in the writer's code page, which the file does not record: ours are
// Chinese, so code page 936 unless MDB_JET3_CHARSET says otherwise.
namespace AccessFile {

// The lock file Access keeps beside a database while a program has it open (.ldb for
// .mdb, .laccdb for .accdb); empty when there is none.
QString lockFile(const QString &path);

// The user tables, in the file's order. Throws ExchangeError.
QStringList tableNames(const QString &path);

// One table: its columns are the header; every value as text (numbers as digits, dates as
// yyyy-MM-dd hh:mm:ss, binary and picture columns empty).
Sheet read(const QString &path, const QString &table, const ExchangeProgress &progress = {});

} // namespace AccessFile
