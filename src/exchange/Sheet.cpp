/*
 * Keeps a table's cells end to end in one UTF-8 buffer, with index lists that mark where cells end
 * and rows start. Cells join the row begun last, so beginRow must come before appendCell.
 */
#include "exchange/Sheet.h"

#include <QStringDecoder>

QString exactUtf8(const char *data, qsizetype size)
{
    if (!QByteArrayView(data, size).startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data, size);
    // ConvertInitialBom keeps the leading mark as a character, which the default decoding would
    // drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

void Sheet::beginRow(qint64 rowNumber)
{
    m_rowStarts.push_back(m_cellEnds.size());
    m_rowNumbers.push_back(rowNumber);
}

void Sheet::appendCell(const char *data, size_t size)
{
    // Checked before anything is stored; the limit is 33,554,432 cells.
    if (m_cellEnds.size() >= MaxCells)
        throw ExchangeError(QStringLiteral("文件中的单元格超过 %1 个，不能读取。").arg(MaxCells));
    m_text.append(data, size);
    m_cellEnds.push_back(m_text.size());
}

void Sheet::appendRow(qint64 rowNumber, const QList<QByteArray> &utf8Cells)
{
    beginRow(rowNumber);
    for (const QByteArray &cell : utf8Cells)
        appendCell(cell.constData(), size_t(cell.size()));
}

void Sheet::appendRow(qint64 rowNumber, const QStringList &cells)
{
    beginRow(rowNumber);
    for (const QString &cell : cells) {
        const QByteArray utf8 = cell.toUtf8();
        appendCell(utf8.constData(), size_t(utf8.size()));
    }
}

int Sheet::cellCount(qsizetype row) const
{
    const size_t first = m_rowStarts[size_t(row)];
    // The last row ends with the cell list. Row starts 0, 3, 3 with five cells give counts of 3, 0
    // and 2.
    const size_t end = size_t(row) + 1 < m_rowStarts.size() ? m_rowStarts[size_t(row) + 1] : m_cellEnds.size();
    return int(end - first);
}

QString Sheet::cell(qsizetype row, int column) const
{
    if (column < 0 || column >= cellCount(row))
        return {};
    const size_t index = m_rowStarts[size_t(row)] + size_t(column);
    // A cell begins where the one before it ends, even across rows.
    const size_t begin = index == 0 ? 0 : m_cellEnds[index - 1];
    return exactUtf8(m_text.data() + begin, qsizetype(m_cellEnds[index] - begin));
}

void Sheet::dropLastRow()
{
    if (m_rowStarts.empty())
        return;
    const size_t first = m_rowStarts.back();
    m_text.resize(first == 0 ? 0 : m_cellEnds[first - 1]);
    m_cellEnds.resize(first);
    m_rowStarts.pop_back();
    m_rowNumbers.pop_back();
}
