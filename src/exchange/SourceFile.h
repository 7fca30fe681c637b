#pragma once

#include "exchange/Sheet.h"

#include <QString>
#include <QStringList>

// A file to import from, whatever its kind: what it holds and its tables.
namespace SourceFile {

enum class Kind { Csv, Xlsx, Access, OldExcel, Unknown };

// The kind the file's name promises (Unknown for a name without a known ending).
Kind byName(const QString &path);
// The kind its first bytes show.
Kind byContent(const QString &path);
QString describe(Kind kind);

struct Inspection {
    Kind kind = Kind::Unknown;
    QStringList tables; // the worksheets of a workbook, the tables of an Access file; one for a CSV
    QString lockFile;   // an Access file another program holds open
};

// Looks at the file: refuses, with the reason, a file that is not what its name says, a
// kind that cannot be read, a broken file. Throws ExchangeError.
Inspection inspect(const QString &path);

// One table of the file (`table` empty: the first). `encoding` receives the encoding of a
// CSV ("UTF-8", "GB18030"), empty for the other kinds.
Sheet read(const QString &path, const Inspection &inspection, const QString &table,
           const ExchangeProgress &progress = {}, QString *encoding = nullptr);

// The tables of the older register's file: Catalog, Detail, Config and User.
bool isOldRegister(const QStringList &tables);
// The name the file gives the table of that name (its own letter case).
QString tableNamed(const QStringList &tables, const QString &name);

} // namespace SourceFile
