#pragma once

#include "data/Audit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class Database;

// The audit trail as a spreadsheet reads it: CSV (RFC 4180: fields quoted when they hold a
// comma, a quote or a line end, quotes doubled, records ended by CR LF) in UTF-8 with a
// byte-order mark, so that the Chinese reads right.
namespace AuditExport {

// The columns, as the audit window shows them.
QStringList headers();
// One row's fields, as shown: local time, operator, computer, kind, subject, before, after.
QStringList fields(const Audit::Row &row);
QByteArray csvRecord(const QStringList &fields);

// Writes every row the filter lets through, newest first, to `path` (replaced whole or
// not at all). Gives the rows written, or -1 when the file could not be written.
qint64 writeCsv(Database &db, const Audit::Filter &filter, const QString &path);

} // namespace AuditExport
