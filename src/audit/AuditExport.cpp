/*
 * Writes the audit rows that match a filter to a CSV file, a header record first. Rows are read
 * and written page by page, so a long trail is not held in memory at once. The result is the
 * number of rows, or -1 on an ExchangeError.
 */
#include "audit/AuditExport.h"

#include "data/Database.h"
#include "exchange/CsvFile.h"
#include "exchange/OutputFile.h"
#include "exchange/Sheet.h"

#include <QIODevice>

namespace AuditExport {

QStringList headers()
{
    return {QStringLiteral("时间"),   QStringLiteral("操作员"), QStringLiteral("计算机"), QStringLiteral("类别"),
            QStringLiteral("内容"),   QStringLiteral("修改前"), QStringLiteral("修改后")};
}

// The order must match headers(), since the columns are paired by position alone.
QStringList fields(const Audit::Row &row)
{
    return {row.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            row.operatorName,
            row.computer,
            Audit::text(row.kind),
            row.subject,
            row.before,
            row.after};
}

qint64 writeCsv(Database &db, const Audit::Filter &filter, const QString &path)
{
    qint64 written = 0;
    try {
        OutputFile::write(path, db.isServer() ? QString() : db.path(), [&](QIODevice &file) {
            file.write(CsvFile::byteOrderMark());
            file.write(CsvFile::record(headers()));
            constexpr int Page = 2000;
            qint64 before = 0;
            for (;;) {
                const QList<Audit::Row> rows = Audit::read(db, filter, Page, before);
                for (const Audit::Row &row : rows)
                    file.write(CsvFile::record(fields(row)));
                written += rows.size();
                // A short page is the last: 4500 rows take reads of 2000, 2000 and 500, while 4000
                // take a third, empty one.
                if (rows.size() < Page)
                    break;
                before = rows.last().id;
            }
        });
    } catch (const ExchangeError &) {
        return -1;
    }
    return written;
}

} // namespace AuditExport
