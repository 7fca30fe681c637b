#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A file that cannot be read as what it should be: the message says why, for the operator.
class ExchangeError : public std::runtime_error {
public:
    explicit ExchangeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The operator stopped a long read or write.
class ExchangeCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// Told now and then how far a long piece of work is (`done` of `total`, in units of the
// work's own: bytes, rows); false asks it to stop.
using ExchangeProgress = std::function<bool(qint64 done, qint64 total)>;

// UTF-8 as it is: QString::fromUtf8 drops a byte-order mark at the start, which in a cell
// is text (a zero-width no-break space) like any other.
QString exactUtf8(const char *data, qsizetype size);

// One table read from a file: its header and its rows, kept compactly (UTF-8 in one
// buffer), so that a million rows fit in memory.
class Sheet {
public:
    // A workbook cell far to the right pads its row with empty cells: a small crafted file
    // could otherwise ask for gigabytes. A million rows of thirty columns still fit.
    static constexpr size_t MaxCells = size_t(32) << 20;

    QString name;
    QStringList header;

    void appendRow(qint64 rowNumber, const QList<QByteArray> &utf8Cells);
    void appendRow(qint64 rowNumber, const QStringList &cells);
    // Cell by cell, for readers that stream: a row, then its cells in UTF-8.
    void beginRow(qint64 rowNumber);
    void appendCell(const char *data, size_t size);
    // Takes back the last row (a reader that found it blank).
    void dropLastRow();

    qsizetype rowCount() const { return qsizetype(m_rowNumbers.size()); }
    // The row's number as the operator sees it in the file (the header is row 1).
    qint64 rowNumber(qsizetype row) const { return m_rowNumbers[size_t(row)]; }
    int cellCount(qsizetype row) const;
    // Empty past the row's last cell.
    QString cell(qsizetype row, int column) const;

private:
    std::string m_text;
    std::vector<size_t> m_cellEnds;  // end of every cell in m_text
    std::vector<size_t> m_rowStarts; // first cell of every row in m_cellEnds
    std::vector<qint64> m_rowNumbers;
};
