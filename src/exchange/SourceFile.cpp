/*
 * Finds out what kind of file is to be imported and reads one of its tables into a Sheet.
 * inspect() comes first: it compares name and content and lists the tables. Its result then goes
 * to read(), which chooses the reader by the kind found in the content. Failures found here are
 * thrown as ExchangeError with a message for the operator.
 */
#include "exchange/SourceFile.h"

#include "exchange/AccessFile.h"
#include "exchange/CsvFile.h"
#include "exchange/XlsxFile.h"

#include <QFile>
#include <QFileInfo>

namespace SourceFile {

Kind byName(const QString &path)
{
    // Only the part after the last dot counts, in any letter case: "a.b.XLSX" is a workbook.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt"))
        return Kind::Csv;
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm"))
        return Kind::Xlsx;
    if (suffix == QLatin1String("mdb") || suffix == QLatin1String("accdb"))
        return Kind::Access;
    if (suffix == QLatin1String("xls"))
        return Kind::OldExcel;
    return Kind::Unknown;
}

Kind byContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ExchangeError(QStringLiteral("不能打开文件：%1").arg(path));
    const QByteArray head = file.read(64 * 1024);
    if (head.startsWith("PK\x03\x04"))
        return Kind::Xlsx;
    // The name stands after the first four bytes, so it cannot be tested with startsWith.
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return Kind::Access;
    // The length is given outright, so the comparison covers exactly these eight bytes.
    if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return Kind::OldExcel;
    // A zero byte rules out the text expected here. A PDF may begin with plain text, so it is
    // tested by its own mark.
    if (head.contains('\0') || head.startsWith("%PDF"))
        return Kind::Unknown;
    // What matches nothing above is taken for CSV, an empty file included.
    return Kind::Csv;
}

QString describe(Kind kind)
{
    switch (kind) {
    case Kind::Csv:
        return QStringLiteral("CSV 文本");
    case Kind::Xlsx:
        return QStringLiteral("Excel 工作簿（.xlsx）");
    case Kind::Access:
        return QStringLiteral("Access 数据库");
    case Kind::OldExcel:
        return QStringLiteral("旧版 Excel 文件（.xls）");
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("无法识别的数据");
}

Inspection inspect(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ExchangeError(QStringLiteral("文件没有找到：%1").arg(path));
    if (!info.isFile())
        throw ExchangeError(QStringLiteral("所选的不是一个文件：%1").arg(path));
    const Kind named = byName(path);
    const Kind found = byContent(path);
    // A name without a known ending promises nothing, so its content decides: "list.dat" with
    // plain text goes on as CSV, while "list.csv" with a workbook inside is refused.
    if (named != Kind::Unknown && named != found)
        throw ExchangeError(QStringLiteral("文件的内容与它的扩展名不符：\n\n%1\n\n扩展名是 .%2，内容却是%3。")
                                .arg(path, info.suffix(), describe(found)));
    Inspection inspection;
    inspection.kind = found;
    switch (found) {
    case Kind::Csv:
        // A CSV has no table name of its own and takes the file's, less the last ending:
        // "list.old.csv" gives "list.old".
        inspection.tables << info.completeBaseName();
        break;
    case Kind::Xlsx:
        inspection.tables = XlsxFile::sheetNames(path);
        break;
    case Kind::Access:
        // A lock file is only recorded for the caller; the inspection goes on.
        inspection.lockFile = AccessFile::lockFile(path);
        inspection.tables = AccessFile::tableNames(path);
        if (inspection.tables.isEmpty())
            throw ExchangeError(QStringLiteral("Access 数据库中没有数据表：%1").arg(path));
        break;
    case Kind::OldExcel:
        throw ExchangeError(QStringLiteral("不能读取旧版 Excel 文件（.xls），请先在 Excel 中另存为 .xlsx 或 CSV 文件。"));
    case Kind::Unknown:
        throw ExchangeError(
            QStringLiteral("不能识别该文件的格式：%1\n\n只能导入 CSV、Excel（.xlsx）和 Access（.mdb、.accdb）文件。").arg(path));
    }
    return inspection;
}

Sheet read(const QString &path, const Inspection &inspection, const QString &table,
           const ExchangeProgress &progress, QString *encoding)
{
    // Cleared first, so that no earlier value survives a failure or a kind without an encoding.
    if (encoding)
        encoding->clear();
    switch (inspection.kind) {
    case Kind::Csv: {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ExchangeError(QStringLiteral("不能打开文件：%1").arg(path));
        const QByteArray bytes = file.readAll();
        // A file that says it is UTF-8 is not read as GB18030 whole for one broken byte.
        if (bytes.startsWith(CsvFile::byteOrderMark()))
            if (const qsizetype at = CsvFile::invalidUtf8At(bytes.constData(), bytes.size()); at >= 0)
                throw ExchangeError(
                    QStringLiteral("CSV 文件标明是 UTF-8 编码，但第 %1 行有不属于 UTF-8 的字节，文件不完整或已损坏。")
                        .arg(QByteArrayView(bytes.constData(), at).count('\n') + 1));
        const CsvFile::Text text = CsvFile::decode(bytes);
        if (encoding)
            *encoding = text.encoding;
        // `table` plays no part here, as a CSV holds just one; value(0) gives an empty name if the
        // list is empty.
        return CsvFile::parse(text.utf8, inspection.tables.value(0), progress);
    }
    case Kind::Xlsx:
        return XlsxFile::read(path, table, progress);
    case Kind::Access:
        return AccessFile::read(path, table.isEmpty() ? inspection.tables.value(0) : table, progress);
    case Kind::OldExcel:
    case Kind::Unknown:
        break;
    }
    throw ExchangeError(QStringLiteral("不能识别该文件的格式：%1").arg(path));
}

QString tableNamed(const QStringList &tables, const QString &name)
{
    for (const QString &table : tables)
        if (table.compare(name, Qt::CaseInsensitive) == 0)
            return table;
    return {};
}

// All four names must be there, in any letter case; further tables do no harm.
bool isOldRegister(const QStringList &tables)
{
    for (const char *name : {"Catalog", "Detail", "Config", "User"})
        if (tableNamed(tables, QLatin1String(name)).isEmpty())
            return false;
    return true;
}

} // namespace SourceFile
