// Figures of export and import: 100,000 records in 200 types, as CSV and as an Excel
// workbook, each beside a bare writer or reader of the same rows in the same run; and the
// reading and checking of a million-row CSV, which imports nothing unless confirmed.
//
//   bench_exchange            prints every figure

#include "BenchSupport.h"
#include "data/BulkImport.h"
#include "exchange/CsvFile.h"
#include "exchange/Export.h"
#include "exchange/ImportRun.h"
#include "exchange/SourceFile.h"
#include "exchange/XlsxFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bench::medianMs;

const int RecordCount = 100000;
const int Runs = 5;

// One record as five UTF-8 strings, the index being the column: 0 the type's name, 1 档案号, 2 文件名, 3
// 文件说明, 4 参考说明. The select, the CSV header and the insert below list the columns in this order, so
// a change to one has to be made in all.
struct Row {
    std::string cells[5];
};

// The rows as the engine's C interface gives them: the same columns, the same order.
std::vector<Row> engineRows(const QString &path)
{
    // Opening goes through Database as in the measured export, so its cost stands on both sides of
    // the ratio; from here on the raw handle is used.
    Database db = Database::open(path, ConnectString::make(Bench::DatabasePassword));
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       R"(SELECT "Name", "档案号", "文件名", "文件说明", "参考说明" FROM "Detail" ORDER BY "Name" COLLATE BINARY)",
                       -1, &stmt, nullptr);
    std::vector<Row> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < 5; ++c)
            row.cells[c] = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Writes a UTF-8 byte order mark, a header and the rows with CRLF ends. A cell is quoted only if
// it holds a comma, a quote or a line break, and a quote inside it is doubled: a"b,c is written as
// "a""b,c".
void bareCsv(const std::vector<Row> &rows, const char *path)
{
    FILE *out = std::fopen(path, "wb");
    std::fputs("\xEF\xBB\xBF档案类型,档案号,文件名,文件说明,参考说明\r\n", out);
    for (const Row &row : rows) {
        for (int c = 0; c < 5; ++c) {
            if (c)
                std::fputc(',', out);
            const std::string &s = row.cells[c];
            if (s.find_first_of(",\"\r\n") == std::string::npos) {
                std::fwrite(s.data(), 1, s.size(), out);
            } else {
                std::fputc('"', out);
                for (char ch : s) {
                    if (ch == '"')
                        std::fputc('"', out);
                    std::fputc(ch, out);
                }
                std::fputc('"', out);
            }
        }
        std::fputs("\r\n", out);
    }
    std::fclose(out);
}

void bareXlsx(const std::vector<Row> &rows, const char *path)
{
    lxw_workbook_options options{};
    // In constant memory mode the library keeps just the current row and writes it out when a
    // later one begins, so cells must come in row order, which the rising r below gives. Strings
    // go inline into the sheet and not into a shared table.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(path, &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_row_t r = 1;
    for (const Row &row : rows) {
        for (int c = 0; c < 5; ++c)
            worksheet_write_string(sheet, r, lxw_col_t(c), row.cells[c].c_str(), nullptr);
        ++r;
    }
    workbook_close(workbook);
}

// The plainest import: every row inserted with one prepared statement in one transaction.
void bareInsert(const QString &path, const std::vector<Row> &rows)
{
    Database db = Database::open(path, ConnectString::make(Bench::DatabasePassword));
    sqlite3 *h = db.handle();
    // One transaction round all the inserts means one commit to disk; without it SQLite would
    // commit after each row and the figure would mostly measure that.
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_exec(h, R"(INSERT INTO "Catalog" SELECT printf('类别%03d', value) FROM generate_series(0, 199))", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(h, R"(INSERT INTO "Detail" ("Name", "档案号", "文件名", "文件说明", "参考说明") VALUES (?, ?, ?, ?, ?))", -1,
                       &stmt, nullptr);
    for (const Row &row : rows) {
        // Parameters count from 1 and cells from 0. SQLITE_STATIC makes SQLite keep the pointer
        // without a copy, which holds because rows stays unchanged until the statement is
        // finalized.
        for (int c = 0; c < 5; ++c)
            sqlite3_bind_text(stmt, c + 1, row.cells[c].data(), int(row.cells[c].size()), SQLITE_STATIC);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
}

// The caller passes a new n each time, giving empty0.Mdb, empty1.Mdb and so on: an import leaves
// its records behind, so a register used twice would no longer be empty for the second run.
QString emptyRegister(const QTemporaryDir &dir, int n)
{
    const QString path = dir.filePath(QStringLiteral("empty%1.Mdb").arg(n));
    Schema::createRegister(path, Bench::DatabasePassword, QStringLiteral("admin"), QStringLiteral("x"));
    return path;
}

// The file is inspected, read into a sheet, its header matched to columns, the rows planned
// against what the register already holds, and the plan written. The same mapping goes to the
// planning and to the writing, so createTypes must be set before both.
void ourImport(const QString &file, const QString &registerPath)
{
    const SourceFile::Inspection inspection = SourceFile::inspect(file);
    const Sheet sheet = SourceFile::read(file, inspection, {});
    ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
    mapping.createTypes = true;
    Database db = Database::open(registerPath, ConnectString::make(Bench::DatabasePassword));
    const ImportPlan::Plan plan = ImportPlan::make(sheet, mapping, BulkImport::readExisting(db));
    ImportRun::writeRows(db, sheet, mapping, plan);
}

// The process's highest resident memory so far, from the kernel's VmHWM line. For "VmHWM:   20480
// kB" the six characters of the label are dropped, the rest is trimmed and cut at the blank,
// giving 20480. A missing file or line gives 0.
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("File.Mdb"));
    Bench::makeRegister(source, RecordCount, 200);
    std::printf("%d records in 200 types; medians of %d runs\n", RecordCount, Runs);

    const auto ours = [&](Export::Format format, const QString &name) {
        return medianMs(Runs, [&] {
            Database db = Database::open(source, ConnectString::make(Bench::DatabasePassword));
            const QList<Repository::RecordRow> rows = Export::records(db, {});
            const QString company = Export::companyName(db);
            db.close();
            Export::writeFile(dir.filePath(name), QString(), format, rows, company, QDate(2026, 12, 22));
        });
    };
    // The rows are read anew in each run, so that the bare figure holds opening, reading and
    // writing as ours does. path lives for the whole call, since the writers get a bare pointer
    // into it.
    const auto bare = [&](void (*writer)(const std::vector<Row> &, const char *), const char *name) {
        const QByteArray path = QFile::encodeName(dir.filePath(QLatin1String(name)));
        return medianMs(Runs, [&] { writer(engineRows(source), path.constData()); });
    };
    const double csvOurs = ours(Export::Format::Csv, QStringLiteral("ours.csv"));
    const double csvBare = bare(&bareCsv, "bare.csv");
    std::printf("export CSV: register to file vs engine rows + bare writer: %.1f / %.1f ms = %.2fx\n", csvOurs, csvBare,
                csvOurs / csvBare);
    const double xlsxOurs = ours(Export::Format::Xlsx, QStringLiteral("ours.xlsx"));
    const double xlsxBare = bare(&bareXlsx, "bare.xlsx");
    std::printf("export XLSX: register to file vs engine rows + bare libxlsxwriter: %.1f / %.1f ms = %.2fx\n", xlsxOurs,
                xlsxBare, xlsxOurs / xlsxBare);

    const std::vector<Row> rows = engineRows(source);
    int n = 0;
    for (const char *format : {"csv", "xlsx"}) {
        // The file is the one left by the last export run above, so the exports must come before
        // this loop.
        const QString file = dir.filePath(QStringLiteral("ours.%1").arg(QLatin1String(format)));
        // Creating the empty register falls inside the timed call here and in the plain import, so
        // both figures include it.
        const double mine = medianMs(Runs, [&] { ourImport(file, emptyRegister(dir, n++)); });
        const double plain = medianMs(Runs, [&] { bareInsert(emptyRegister(dir, n++), rows); });
        std::printf("import %s: read, check every row, write vs bare inserts of the parsed rows: %.1f / %.1f ms = %.2fx\n",
                    format, mine, plain, mine / plain);
    }

    // A million rows: read and checked, and nothing written without the confirmation.
    const QString million = dir.filePath(QStringLiteral("million.csv"));
    {
        // The stream's block ends before the file is read, which flushes and closes it.
        std::ofstream out(QFile::encodeName(million).constData(), std::ios::binary);
        out << "\xEF\xBB\xBF档案类型,档案号,文件名,文件说明,参考说明\r\n";
        // Type numbers repeat after 200: i = 201 gives 类别1,M-201,文件201.pdf,第201号档案的说明 and an empty
        // fifth cell after the last comma.
        for (int i = 0; i < 1000000; ++i)
            out << "类别" << (i % 200) << ",M-" << i << ",文件" << i << ".pdf,第" << i << "号档案的说明,\r\n";
    }
    const QString target = emptyRegister(dir, n++);
    qsizetype accepted = 0;
    // The peak never falls by itself, so the exports and imports above are still in it; this
    // earlier reading shows how much the million rows added.
    const long before = peakKb();
    const double read = Bench::timeMs([&] {
        const SourceFile::Inspection inspection = SourceFile::inspect(million);
        const Sheet sheet = SourceFile::read(million, inspection, {});
        ImportPlan::Mapping mapping = ImportPlan::guess(sheet.header);
        mapping.createTypes = true;
        Database db = Database::open(target, ConnectString::make(Bench::DatabasePassword));
        accepted = qsizetype(ImportPlan::make(sheet, mapping, BulkImport::readExisting(db)).accepted.size());
    });
    std::printf("a million-row CSV (%.0f MB): read and check every row %.0f ms, %lld rows importable, peak memory %.0f MB (%.0f MB before)\n",
                double(QFile(million).size()) / 1e6, read, static_cast<long long>(accepted), double(peakKb()) / 1024,
                double(before) / 1024);

    // A workbook of a few hundred kilobytes whose shared strings unpack to forty million
    // empty ones: refused once a sheet could not hold them, its memory measured alone.
    const QString hostile = dir.filePath(QStringLiteral("strings.xlsx"));
    {
        zip_t *archive = zip_open(QFile::encodeName(hostile).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        QByteArray strings = "<sst>";
        // Each element is five bytes, so the part unpacks to 200,000,000 bytes plus 11 for the
        // enclosing tags.
        strings += QByteArray("<si/>").repeated(40000000);
        strings += "</sst>";
        // zip_source_buffer neither copies nor frees these bytes, as its last argument is 0, and
        // libzip reads them only in zip_close; the array must therefore live until then. The
        // sheet's one cell has type s and value 0, pointing at the first shared string.
        const std::array<std::pair<const char *, QByteArray>, 4> parts = {
            std::pair{"xl/workbook.xml", QByteArray(R"(<workbook><sheets><sheet name="s" r:id="rId1" xmlns:r="r"/></sheets></workbook>)")},
            std::pair{"xl/_rels/workbook.xml.rels", QByteArray(R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)")},
            std::pair{"xl/sharedStrings.xml", strings},
            std::pair{"xl/worksheets/sheet1.xml", QByteArray(R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>)")}};
        for (const auto &[name, bytes] : parts)
            zip_file_add(archive, name, zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0),
                         ZIP_FL_OVERWRITE);
        zip_close(archive);
    }
    // The reset brings the peak down to the memory resident now, so it comes after the block above
    // has released its buffers.
    QFile clear(QStringLiteral("/proc/self/clear_refs")); // "5" starts the peak anew
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // Closing flushes QFile's buffer, so the 5 reaches the kernel before the reading starts.
    clear.close();
    // Stays as it is if the workbook is read without an exception; an ExchangeError puts its
    // message here.
    QString outcome = QStringLiteral("read");
    const double refused = Bench::timeMs([&] {
        try {
            XlsxFile::read(hostile);
        } catch (const ExchangeError &error) {
            outcome = error.message();
        }
    });
    std::printf("a workbook of %.0f KB, 40 million shared strings: %s in %.0f ms, peak memory %.0f MB\n",
                double(QFile(hostile).size()) / 1024, qPrintable(outcome), refused, double(peakKb()) / 1024);
    return 0;
}
