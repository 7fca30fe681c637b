/*
 * Reads the chosen records and writes them as CSV or as an Excel workbook to any open device. A
 * caller gets the rows from records(), then hands them to write(), or to writeFile() for a path.
 * Both formats take their columns from header() and fields(). Errors and cancelling leave as
 * exceptions, possibly after part of the output has been written.
 */
#include "exchange/Export.h"

#include "data/ConfigTable.h"
#include "data/Database.h"
#include "data/Records.h"
#include "exchange/CsvFile.h"
#include "exchange/OutputFile.h"
#include "exchange/XlsxFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace Export {

QList<Repository::RecordRow> records(Database &db, const Selection &selection, Repository::Columns columns)
{
    switch (selection.scope) {
    case Selection::Whole:
        return Repository::readRecords(db, {}, {}, columns);
    case Selection::OneType:
        // Without this check a type that does not exist would look like one without records.
        if (!ArchiveTypes::exists(db, selection.type))
            throw ExchangeError(QStringLiteral("档案类型“%1”不存在。").arg(selection.type));
        return Repository::readRecords(db, {}, selection.type, columns);
    case Selection::SearchResult:
        return Repository::readRecords(db, selection.search, {}, columns);
    }
    // Reached only when `scope` holds none of the listed values.
    return {};
}

// Empty when the configuration table has no row.
QString companyName(Database &db)
{
    const std::optional<ConfigRow> row = ConfigTable::readFirst(db);
    return row ? row->companyName : QString();
}

// Matched with fields() by position alone: a column added or moved here must be changed there too.
QStringList header()
{
    return {QStringLiteral("档案类型"), QStringLiteral("档案号"), QStringLiteral("文件名"), QStringLiteral("文件说明"),
            QStringLiteral("参考说明")};
}

QStringList fields(const Repository::RecordRow &row)
{
    return {row.type, row.number, row.fileName, row.description, row.notes};
}

void writeCsv(QIODevice &out, const QList<Repository::RecordRow> &rows, const ExchangeProgress &progress)
{
    QByteArray buffer = CsvFile::byteOrderMark() + CsvFile::record(header());
    // A short write counts as failure, since the rest of the buffer would be lost when it is
    // cleared.
    const auto flush = [&] {
        if (out.write(buffer) != buffer.size())
            throw ExchangeError(QStringLiteral("写入文件时出错，磁盘可能已满。"));
        buffer.clear();
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        buffer += CsvFile::record(fields(rows[i]));
        // Rows gather until the buffer passes 1 MiB, and progress is asked only then, so a smaller
        // export runs through without a chance to cancel.
        if (buffer.size() > (1 << 20)) {
            flush();
            if (progress && !progress(i, rows.size()))
                throw ExchangeCancelled();
        }
    }
    // Writes what is left; with no rows at all, that is the mark and the header line.
    flush();
}

void write(QIODevice &out, Format format, const QList<Repository::RecordRow> &rows, const QString &company,
           const QDate &date, const ExchangeProgress &progress)
{
    if (format == Format::Csv) {
        writeCsv(out, rows, progress);
        return;
    }
    // The library writes workbooks to files only: the workbook is made in one of its own.
    QTemporaryDir dir;
    // The directory and the workbook in it are removed when `dir` goes out of scope, on a throw as
    // well.
    if (!dir.isValid())
        throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(dir.path()));
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    qsizetype next = 0;
    // The writer pulls rows one at a time until the callback returns false. Progress passes on the
    // writer's count but puts the number of rows as the total. Without a callback an empty one is
    // passed, as a wrapper would call an empty std::function and throw.
    XlsxFile::write(
        path, QStringLiteral("档案目录"), header(),
        [&](QStringList &cells) {
            if (next >= rows.size())
                return false;
            cells = fields(rows[next++]);
            return true;
        },
        {company, date},
        progress ? ExchangeProgress([&](qint64 done, qint64) { return progress(done, rows.size()); })
                 : ExchangeProgress());
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(path));
    for (QByteArray bytes; !(bytes = in.read(1 << 20)).isEmpty();)
        if (out.write(bytes) != bytes.size())
            throw ExchangeError(QStringLiteral("写入文件时出错，磁盘可能已满。"));
    // read() returns nothing both at the end and on an error, so only this test tells a full copy
    // from a broken one.
    if (in.error() != QFileDevice::NoError)
        throw ExchangeError(QStringLiteral("不能写入文件：%1").arg(path));
}

void writeFile(const QString &path, const QString &registerPath, Format format,
               const QList<Repository::RecordRow> &rows, const QString &company, const QDate &date,
               const ExchangeProgress &progress)
{
    // OutputFile supplies the device, and the lambda fills it.
    OutputFile::write(path, registerPath, [&](QIODevice &out) { write(out, format, rows, company, date, progress); });
}

} // namespace Export
