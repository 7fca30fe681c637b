#pragma once

#include "data/Audit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class Database;

// The audit trail as a spreadsheet reads it: CSV as the exchange writes it (RFC 4180, UTF-8
// with a byte-order mark).
namespace AuditExport {

// The columns, as the audit window shows them.
QStringList headers();
// One row's fields, as shown: local time, operator, computer, kind, subject, before, after.
QStringList fields(const Audit::Row &row);

// Writes every row the filter lets through, newest first, to `path` as OutputFile::write
// does (a plain file replaced whole or not at all, never the register). Gives the rows
// written, or -1 when the file could not be written.
qint64 writeCsv(Database &db, const Audit::Filter &filter, const QString &path);

} // namespace AuditExport
