#pragma once

// What the benchmark programs share: timing, medians, peak memory, the generated registers
// and the engine's own connection that the references use.

#include "accounts/Password.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/KeyCache.h"
#include "data/Schema.h"
#include "data/TextIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace Bench {

inline const QString DatabasePassword = QStringLiteral("kqzpwvtrxmb");

// The types whose records lie spread over the whole register (every step-th row), 500 each:
// a rename carries these.
inline const QString SpreadType = QStringLiteral("改名甲");
inline const QString OtherSpreadType = QStringLiteral("改名乙");
constexpr int SpreadRecords = 500;

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double timeMs(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

template <typename F> double medianMs(int runs, F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(timeMs(work));
    return median(times);
}

struct Pair {
    double ours, reference;
};

// Ours and the reference take turns, so that both meet the same load on the disk; `settle`
// runs untimed after each reference.
template <typename A, typename B, typename C> Pair paired(int runs, A &&ours, B &&reference, C &&settle)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(timeMs(ours));
        b.push_back(timeMs(reference));
        settle();
    }
    return {median(a), median(b)};
}

template <typename A, typename B> Pair paired(int runs, A &&ours, B &&reference)
{
    return paired(runs, ours, reference, [] {});
}

// The peak resident size of this process. Not getrusage's ru_maxrss: a child started by
// fork and exec inherits its parent's figure there, VmHWM starts afresh with the exec.
inline double peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A register of `records` records in `types` types, the types interleaved so that the
// records of one type lie spread over the file, and two more types of SpreadRecords records
// each, every step-th row; one account admin/`login`. One transaction, the text index
// made once at its end.
inline void makeRegister(const QString &path, int records, int types, const QString &login = QStringLiteral("secret"))
{
    Schema::createRegister(path, DatabasePassword, QStringLiteral("admin"), ScramblePassword(login));
    Database db = Database::open(path, ConnectString::make(DatabasePassword));
    Transaction transaction(db);
    // Bound values, a statement run again and again: the register refuses functions of
    // its own statements' kind only (no printf).
    const auto typeName = [](int i) { return QStringLiteral("类别%1").arg(i, 4, 10, QLatin1Char('0')); };
    Statement type = db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"));
    for (int i = 0; i < types; ++i) {
        type.bind(1, typeName(i));
        type.exec();
        type.reset();
    }
    db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?), (?))"), {SpreadType, OtherSpreadType}).exec();
    // Two types of SpreadRecords records each spread over the register, for the rename.
    const int step = std::max(records / SpreadRecords, 4);
    Statement record = db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, ?, ?))"));
    for (int i = 0; i < records; ++i) {
        const int slot = i % step;
        const QString name = slot == step / 4 ? SpreadType : slot == 3 * step / 4 ? OtherSpreadType : typeName(i % types);
        record.bindAll({QStringLiteral("AR-%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("文件%1.doc").arg(i),
                        QStringLiteral("档案说明 %1 号").arg(i), QStringLiteral("参考 %1").arg(i), name});
        record.exec();
        record.reset();
    }
    TextIndex::rebuild(db);
    transaction.commit();
}

// The key as the program hands it to the engine: derived from the password and the file's
// salt, given raw.
inline QByteArray rawKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the register");
    const QByteArray key = KeyCache::key(DatabasePassword.toUtf8(), file.read(16));
    return "x'" + key.toHex() + "'";
}

inline int noCase(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    return TextMatch::compareUtf8(QByteArrayView(static_cast<const char *>(a), lengthA),
                                  QByteArrayView(static_cast<const char *>(b), lengthB));
}

// The engine alone, keyed with the derived key and set up as the program sets up its
// connections: the register's collation (its indexes need it), the engine's built-in Like.
class Raw {
public:
    Raw(const QString &path, const QByteArray &key)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        sqlite3_key(m_db, key.constData(), int(key.size()));
        exec("PRAGMA cipher_page_size = 4096");
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
        sqlite3_create_collation_v2(m_db, "UNOCASE", SQLITE_UTF8, nullptr, noCase, nullptr);
        exec("SELECT count(*) FROM sqlite_master");
    }
    ~Raw() { sqlite3_close_v2(m_db); }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

    // Steps the statement to its end with the values bound, reading every column; gives
    // the rows.
    long run(const char *sql, std::initializer_list<QByteArray> values = {})
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        int index = 1;
        for (const QByteArray &value : values)
            sqlite3_bind_text(stmt, index++, value.constData(), int(value.size()), SQLITE_STATIC);
        long rows = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                sqlite3_column_text(stmt, c);
            ++rows;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return rows;
    }

    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// One figure for the parent to lay out: "row<TAB>figure<TAB>ours<TAB>reference<TAB>unit".
inline void row(const char *figure, double ours, double reference, const char *unit = "ms")
{
    std::printf("row\t%s\t%.3f\t%.3f\t%s\n", figure, ours, reference, unit);
    std::fflush(stdout);
}

inline void note(const QString &text)
{
    std::printf("note\t%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Runs this program again with `arguments` and lays out the rows it prints, with the ratio
// of each figure to its reference; `width` is the figure column's.
inline void runChild(const QStringList &arguments, const QString &title, int width)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    process.waitForFinished(-1);
    std::printf("\n%s\n", qPrintable(title));
    std::printf("  %-*s %12s %12s %8s\n", width, "figure", "Dossiva", "reference", "ratio");
    for (const QByteArray &text : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = text.split('\t');
        if (fields.value(0) == "row" && fields.size() == 5) {
            const double ours = fields[2].toDouble(), reference = fields[3].toDouble();
            const QByteArray unit = fields[4];
            if (reference > 0)
                std::printf("  %-*s %9.2f %-2s %9.2f %-2s %7.2fx\n", width, fields[1].constData(), ours,
                            unit.constData(), reference, unit.constData(), ours / reference);
            else
                std::printf("  %-*s %9.2f %-2s\n", width, fields[1].constData(), ours, unit.constData());
        } else if (fields.value(0) == "note" && fields.size() == 2) {
            std::printf("  (%s)\n", fields[1].constData());
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::printf("  (ended early: exit code %d)\n", process.exitCode());
    std::fflush(stdout);
}

} // namespace Bench
