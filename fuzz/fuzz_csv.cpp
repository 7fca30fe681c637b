// A CSV file's bytes as the import reads them: the encoding guessed, then the records.
#include "exchange/CsvFile.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

namespace {

bool sameCells(const Sheet &a, const Sheet &b)
{
    if (a.header != b.header || a.rowCount() != b.rowCount())
        return false;
    for (qsizetype row = 0; row < a.rowCount(); ++row) {
        if (a.cellCount(row) != b.cellCount(row))
            return false;
        for (int column = 0; column < a.cellCount(row); ++column)
            if (a.cell(row, column) != b.cell(row, column))
                return false;
    }
    return true;
}

QByteArray written(const Sheet &sheet)
{
    QByteArray text = CsvFile::record(sheet.header);
    for (qsizetype row = 0; row < sheet.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < sheet.cellCount(row); ++column)
            cells << sheet.cell(row, column);
        text += CsvFile::record(cells);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const CsvFile::Text text = CsvFile::decode(bytes);

    // The check of UTF-8 agrees with Qt's decoder, and what goes on is UTF-8 either way.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(bytes);
    const bool valid = CsvFile::isValidUtf8(bytes.constData(), bytes.size());
    if (valid == utf8.hasError())
        std::abort();
    if (!CsvFile::isValidUtf8(text.utf8.constData(), text.utf8.size()))
        std::abort();
    if (valid && text.utf8 != (bytes.startsWith(CsvFile::byteOrderMark()) ? bytes.mid(3) : bytes))
        std::abort();

    Sheet sheet;
    try {
        sheet = CsvFile::parse(text.utf8, QStringLiteral("t"));
    } catch (const ExchangeError &) {
        return 0; // a quote never closed
    }
    if (text.utf8.isEmpty() != sheet.header.isEmpty())
        std::abort();
    qint64 previous = 1;
    for (qsizetype row = 0; row < sheet.rowCount(); ++row) {
        // Rows count from the line after the header, and a blank line is no row.
        if (sheet.rowNumber(row) <= previous)
            std::abort();
        previous = sheet.rowNumber(row);
        if (sheet.cellCount(row) == 0 || (sheet.cellCount(row) == 1 && sheet.cell(row, 0).isEmpty()))
            std::abort();
    }
    // Written back as we write CSV and read again: the same cells.
    if (!sheet.header.isEmpty() && !sameCells(sheet, CsvFile::parse(written(sheet), QStringLiteral("t"))))
        std::abort();
    return 0;
}
