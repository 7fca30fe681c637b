// An Excel workbook as the import reads it: its worksheets' names, then each worksheet.
//
// An input beginning "PK" is the file itself, so that the archive layer sees broken
// archives. Any other input is the workbook's parts, separated by NUL bytes (the workbook,
// its relationships, the shared strings, then worksheets 1, 2, ...; an empty one is left
// out), packed here into a sound archive: mutated bytes inside a packed, checksummed archive would rarely get past
// the unpacking, and the XML readers would go untried.
#include "FuzzSupport.h"

#include "exchange/XlsxFile.h"

#include <QList>

#include <zip.h>

#include <cstdint>
#include <cstdlib>

namespace {

QString g_path;

QString partName(qsizetype index)
{
    switch (index) {
    case 0:
        return QStringLiteral("xl/workbook.xml");
    case 1:
        return QStringLiteral("xl/_rels/workbook.xml.rels");
    case 2:
        return QStringLiteral("xl/sharedStrings.xml");
    default:
        return QStringLiteral("xl/worksheets/sheet%1.xml").arg(index - 2);
    }
}

void packParts(const QByteArray &input)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(g_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        std::abort();
    // libzip reads the buffers at zip_close.
    const QList<QByteArray> parts = input.split('\0');
    for (qsizetype i = 0; i < parts.size() && i < 8; ++i) {
        if (parts[i].isEmpty())
            continue;
        zip_source_t *source = zip_source_buffer(archive, parts[i].constData(), zip_uint64_t(parts[i].size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, partName(i).toUtf8().constData(), source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            zip_source_free(source);
            std::abort();
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::prepareEnvironment();
    g_path = FuzzSupport::scratch().filePath(QStringLiteral("book.xlsx"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 2 && data[0] == 'P' && data[1] == 'K')
        FuzzSupport::asFile(data, size, QStringLiteral("book.xlsx"));
    else
        packParts(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    QStringList names;
    try {
        names = XlsxFile::sheetNames(g_path);
    } catch (const ExchangeError &) {
        return 0;
    }
    // A workbook without worksheets is refused, not read as empty; each is named, once.
    if (names.isEmpty() || names.contains(QString()) || names.removeDuplicates() > 0)
        std::abort();
    for (const QString &name : names) {
        try {
            const Sheet sheet = XlsxFile::read(g_path, name);
            if (sheet.name != name)
                std::abort();
            // A blank row is no row, and rows come only after a header.
            if (sheet.rowCount() > 0 && sheet.header.isEmpty())
                std::abort();
            for (qsizetype row = 0; row < sheet.rowCount(); ++row) {
                bool blank = true;
                for (int column = 0; column < sheet.cellCount(row); ++column)
                    blank = blank && sheet.cell(row, column).isEmpty();
                if (blank || sheet.cellCount(row) > 16384)
                    std::abort();
            }
        } catch (const ExchangeError &) {
        }
    }
    return 0;
}
