#include "audit/AuditExport.h"

#include "data/Database.h"

#include <QSaveFile>

namespace AuditExport {

QStringList headers()
{
    return {QStringLiteral("时间"),   QStringLiteral("操作员"), QStringLiteral("计算机"), QStringLiteral("类别"),
            QStringLiteral("内容"),   QStringLiteral("修改前"), QStringLiteral("修改后")};
}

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

QByteArray csvRecord(const QStringList &values)
{
    QByteArray line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += ',';
        const QByteArray utf8 = values[i].toUtf8();
        if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\r') && !utf8.contains('\n')) {
            line += utf8;
            continue;
        }
        line += '"';
        for (const char c : utf8) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\r\n";
}

qint64 writeCsv(Database &db, const Audit::Filter &filter, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write("\xEF\xBB\xBF");
    file.write(csvRecord(headers()));
    constexpr int Page = 2000;
    qint64 written = 0;
    qint64 before = 0;
    for (;;) {
        const QList<Audit::Row> rows = Audit::read(db, filter, Page, before);
        for (const Audit::Row &row : rows)
            file.write(csvRecord(fields(row)));
        written += rows.size();
        if (rows.size() < Page)
            break;
        before = rows.last().id;
    }
    return file.commit() ? written : -1;
}

} // namespace AuditExport
