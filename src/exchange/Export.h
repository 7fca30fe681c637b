#pragma once

#include "data/Repository.h"
#include "exchange/Sheet.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class Database;
class QIODevice;

// The register out to files: the whole register, one type, or what a search finds.
namespace Export {

enum class Format { Csv, Xlsx };

struct Selection {
    enum Scope { Whole, OneType, SearchResult } scope = Whole;
    QString type;              // OneType
    Repository::Search search; // SearchResult
};

// The records chosen, in the tree's order (a label needs only their numbers and types).
// Throws DatabaseError; ExchangeError for a type that does not exist.
QList<Repository::RecordRow> records(Database &db, const Selection &selection,
                                     Repository::Columns columns = Repository::Columns::All);
// The company name of the register's Config row (empty without one).
QString companyName(Database &db);

// The columns, in order: 档案类型, 档案号, 文件名, 文件说明, 参考说明.
QStringList header();
QStringList fields(const Repository::RecordRow &row);

// The byte-order mark, the header and one line per record.
void writeCsv(QIODevice &out, const QList<Repository::RecordRow> &rows, const ExchangeProgress &progress = {});
// The file in `format`, into a device as it stands (standard output, an open file).
// Throws ExchangeError.
void write(QIODevice &out, Format format, const QList<Repository::RecordRow> &rows, const QString &company,
           const QDate &date, const ExchangeProgress &progress = {});
// To `path` as OutputFile::write does: a plain file whole or not at all (an earlier file of
// that name stays until the new one is complete), a FIFO or device as it stands, never the
// register file `registerPath`. Throws ExchangeError.
void writeFile(const QString &path, const QString &registerPath, Format format,
               const QList<Repository::RecordRow> &rows, const QString &company, const QDate &date,
               const ExchangeProgress &progress = {});

} // namespace Export
