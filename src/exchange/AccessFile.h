#pragma once

#include "exchange/Sheet.h"

#include <QString>
#include <QStringList>

// Access databases (.mdb of Jet 3 and Jet 4, .accdb) through mdbtools' libmdb. Jet 3 files
// keep their text in the writer's code page, which their header records when the writer
// filled it in.
namespace AccessFile {

// The charset (an iconv name) a Jet 3 file's text is read in: the user's MDB_JET3_CHARSET,
// else the code page the file's header records, else 936, which old registers were written
// in. A name iconv does not know counts as none.
QByteArray jet3Charset(const QByteArray &userSetting, int headerCodePage);

// The lock file Access keeps beside a database while a program has it open (.ldb for
// .mdb, .laccdb for .accdb); empty when there is none.
QString lockFile(const QString &path);

// The user tables, in the file's order. Throws ExchangeError.
QStringList tableNames(const QString &path);

// One table: its columns are the header; every value as text (numbers as digits, dates as
// yyyy-MM-dd hh:mm:ss, binary and picture columns empty).
Sheet read(const QString &path, const QString &table, const ExchangeProgress &progress = {});

} // namespace AccessFile
