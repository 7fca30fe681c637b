#pragma once

#include "exchange/Sheet.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// Excel workbooks (.xlsx). Written with libxlsxwriter; read with libzip and Qt's XML
// reader, since Debian offers no maintained reader of the format for C or C++.
namespace XlsxFile {

struct Heading {
    QString company; // in the printed page header, left
    QDate date;      // in the page header, right, and as the workbook's creation date
};

// Writes one worksheet: the header row, then every row `next` gives (false at the end).
// The same rows and heading give the same bytes. Throws ExchangeError.
void write(const QString &path, const QString &sheetName, const QStringList &header,
           const std::function<bool(QStringList &)> &next, const Heading &heading,
           const ExchangeProgress &progress = {});

// The names of the workbook's worksheets, in order. Throws ExchangeError for a file that
// is no workbook or a broken one.
QStringList sheetNames(const QString &path);

// One worksheet (the first when `sheet` is empty): its first row is the header. Every cell
// reads as the text the program that wrote it stored; numbers as a spreadsheet shows them:
// fifteen significant digits, a date "2023-12-22", a time "18:00:00", both "2023-12-22 18:00:00".
Sheet read(const QString &path, const QString &sheet = {}, const ExchangeProgress &progress = {});

} // namespace XlsxFile
