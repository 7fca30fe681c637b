/*
 * Writes single CSV records and reads whole CSV texts, working on UTF-8 bytes throughout. That
 * works because commas, quotes and line ends are ASCII bytes, which never occur inside a longer
 * UTF-8 sequence. A file's bytes go through decode() before parse(), since parse() does not look
 * for a byte-order mark and would leave it in the first header cell.
 */
#include "exchange/CsvFile.h"

#include <QStringDecoder>

#include <algorithm>

namespace CsvFile {

QByteArray byteOrderMark()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

// Quotes only the fields that need it: the fields x and a"b become x,"a""b" and the line end. An
// empty list gives a bare line end.
QByteArray record(const QStringList &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const QByteArray utf8 = fields[i].toUtf8();
        const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
        if (!quote) {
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
    line += "\r\n";
    return line;
}

bool isValidUtf8(const char *data, qsizetype size)
{
    return invalidUtf8At(data, size) < 0;
}

// Reads the lead byte for the sequence's length and first bits, then adds six bits per following
// byte. E4 B8 AD goes 0x4, 0x138, 0x4E2D. The result is the offset of the lead byte, even when a
// later byte is the wrong one.
qsizetype invalidUtf8At(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        uint code = 0;
        // C0 and C1 are left out because they could only start overlong forms of ASCII. They end
        // in the last branch with stray continuation bytes and everything from F5 up.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return i;
        }
        // A sequence cut off by the end of the data is invalid, and this test keeps the loop below
        // from reading past it: E4 B8 alone gives 0 + 2 > 1.
        if (i + extra > size - 1)
            return i;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += extra + 1;
    }
    return -1;
}

Text decode(const QByteArray &bytes)
{
    // Plain ASCII and empty input pass this test too, so they are reported as UTF-8.
    if (isValidUtf8(bytes.constData(), bytes.size())) {
        QByteArray utf8 = bytes;
        if (utf8.startsWith(byteOrderMark()))
            utf8.remove(0, 3);
        return {utf8, QStringLiteral("UTF-8")};
    }
    // Chunk by chunk, so that a large file is never held as UTF-16 whole.
    QStringDecoder decoder("GB18030");
    QByteArray utf8;
    // A Han character of two bytes in GB18030 takes three in UTF-8, hence half as much again.
    utf8.reserve(bytes.size() + bytes.size() / 2);
    constexpr qsizetype Chunk = 1 << 20;
    // The one decoder serves all chunks because it keeps its state: a character split at a chunk's
    // end is completed by the next call.
    for (qsizetype at = 0; at < bytes.size(); at += Chunk)
        utf8 += QString(decoder.decode(QByteArrayView(bytes.constData() + at, std::min(Chunk, bytes.size() - at)))).toUtf8();
    if (utf8.startsWith(byteOrderMark()))
        utf8.remove(0, 3);
    return {utf8, QStringLiteral("GB18030")};
}

// The outer loop takes one record per turn, the inner one a field per turn. Each field is cut
// either from the quoted buffer or straight from the data.
Sheet parse(const QByteArray &utf8, const QString &name, const ExchangeProgress &progress)
{
    Sheet sheet;
    sheet.name = name;
    const char *data = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype i = 0;
    // Counts records, not line ends: a quoted field running over three lines adds one. The header
    // is record 1, so the first row is 2.
    qint64 record = 0;
    QByteArray quoted;
    bool header = true;
    QStringList headerCells;
    while (i < size) {
        ++record;
        const qint64 recordStartLine = record;
        if (!header)
            sheet.beginRow(record);
        // Stays true only for a record of one empty field. A comma clears it, so a line of commas
        // alone is kept as a row of empty cells.
        bool blank = true;
        for (;;) {
            // One field.
            if (i < size && data[i] == '"') {
                quoted.clear();
                ++i;
                for (;;) {
                    if (i >= size)
                        throw ExchangeError(
                            QStringLiteral("CSV 文件的第 %1 行有一个没有结束的引号，文件不完整或格式错误。")
                                .arg(recordStartLine));
                    const char c = data[i];
                    if (c == '"') {
                        // A doubled quote stands for one quote and does not close the field:
                        // "a""b" reads as a"b.
                        if (i + 1 < size && data[i + 1] == '"') {
                            quoted += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    quoted += c;
                    ++i;
                }
                // Anything between the closing quote and the next separator belongs to the field.
                while (i < size && data[i] != ',' && data[i] != '\r' && data[i] != '\n')
                    quoted += data[i++];
                blank = blank && quoted.isEmpty();
                if (header)
                    headerCells << exactUtf8(quoted.constData(), quoted.size());
                else
                    sheet.appendCell(quoted.constData(), size_t(quoted.size()));
            } else {
                const qsizetype start = i;
                while (i < size && data[i] != ',' && data[i] != '\r' && data[i] != '\n')
                    ++i;
                blank = blank && i == start;
                if (header)
                    headerCells << exactUtf8(data + start, i - start);
                else
                    sheet.appendCell(data + start, size_t(i - start));
            }
            // A comma promises another field even at the end of the text, so "a,b," gives three
            // cells, the last one empty.
            if (i < size && data[i] == ',') {
                ++i;
                blank = false;
                continue;
            }
            break;
        }
        // The record's end: CR LF, LF or a lone CR.
        if (i < size && data[i] == '\r')
            ++i;
        // Together with the test above this takes CR LF as one line end, not two.
        if (i < size && data[i] == '\n')
            ++i;
        if (header) {
            sheet.header = headerCells;
            header = false;
        } else if (blank) {
            // The row was begun before its content was known, so a blank one is taken back here. A
            // blank first line still counts as the header.
            sheet.dropLastRow();
        }
        // Asks every 16384 records and reports bytes read, not records.
        if (progress && (record & 0x3FFF) == 0 && !progress(i, size))
            throw ExchangeCancelled();
    }
    return sheet;
}

} // namespace CsvFile
