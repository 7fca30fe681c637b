#pragma once

#include "exchange/Sheet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// Comma-separated files as spreadsheet programs read and write them (RFC 4180): fields
// quoted when they hold a comma, a quote or a line end, quotes doubled, records ended by
// CR LF; written in UTF-8 with a byte-order mark so that the Chinese reads right.
namespace CsvFile {

QByteArray byteOrderMark();
// One record, its line end included.
QByteArray record(const QStringList &fields);

// The text of a file's bytes: UTF-8 (its mark dropped) when the bytes are valid UTF-8,
// else GB18030, the encoding of Chinese files written by older programs.
struct Text {
    QByteArray utf8;
    QString encoding; // "UTF-8" or "GB18030"
};
Text decode(const QByteArray &bytes);

bool isValidUtf8(const char *data, qsizetype size);
// Where the first sequence that is not UTF-8 starts; -1 for none.
qsizetype invalidUtf8At(const char *data, qsizetype size);

// The records of a text: the first is the header, the rest rows; a blank line is no row.
// Throws ExchangeError for a quote never closed.
Sheet parse(const QByteArray &utf8, const QString &name, const ExchangeProgress &progress = {});

} // namespace CsvFile
