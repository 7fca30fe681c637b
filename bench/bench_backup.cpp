// Backups and the audit trail: backing up and verifying a register of 1,000,000 records
// beside a plain `cp` of its file in the same run, and what the audit row adds to a
// single-record write (the same write on the same register without the trail beside it).

#include "BenchSupport.h"

#include "backup/RegisterBackup.h"
#include "data/Audit.h"
#include "data/Records.h"
#include "data/Repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

using RegisterBackup::NameKind;

// Made from the same password that makeRegister encrypts with, so it opens every register
// generated here.
const QString Connect = ConnectString::make(Bench::DatabasePassword);

// Takes the files directly in the folder, dot files included; the folder itself and its subfolders
// stay.
void removeAll(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

// Each round empties the folder, backs up, verifies, copies twice with cp and restores, so every
// figure is a median over the same rounds. The restore writes to `path`, which makes its result
// the source of the next round's backup.
void backupFigures(const QString &work, int records)
{
    const QString path = work + QStringLiteral("/File.Mdb");
    Bench::makeRegister(path, records, 2000);
    const QString folder = work + QStringLiteral("/backups");
    QDir().mkpath(folder);
    const qint64 bytes = QFileInfo(path).size();
    std::printf("register: %d records in 2000 types, %.1f MB\n", records, bytes / 1048576.0);

    const int runs = 3;
    std::vector<double> ours, verify, copy, copySynced, restore;
    // Moves on one second a round, while the restore gets a time further ahead: with a start of T,
    // the backups carry T, T+1 s and T+2 s, the restores T+60 s, T+121 s and T+182 s.
    QDateTime when = QDateTime::currentDateTime();
    for (int run = 0; run < runs; ++run) {
        removeAll(folder);
        RegisterBackup::Result result;
        // timeMs drops what the work returns, so the result leaves through the captured variable;
        // verify and restore need its path.
        ours.push_back(Bench::timeMs([&] {
            result = RegisterBackup::backup(path, Connect, folder, NameKind::Backup, when, {});
        }));
        // Leaving here also skips the medians below, which need at least one value in each list.
        if (!result.ok()) {
            std::printf("the backup failed: %s\n", qPrintable(result.detail));
            return;
        }
        verify.push_back(Bench::timeMs([&] { RegisterBackup::verify(result.path, Connect); }));
        const QString plain = folder + QStringLiteral("/plain.Mdb");
        copy.push_back(Bench::timeMs([&] { QProcess::execute(QStringLiteral("cp"), {path, plain}); }));
        // Removed so that the second cp also creates its file instead of overwriting one. Both
        // copies' times include starting the processes.
        QFile::remove(plain);
        copySynced.push_back(Bench::timeMs([&] {
            QProcess::execute(QStringLiteral("cp"), {path, plain});
            QProcess::execute(QStringLiteral("sync"), {plain});
        }));
        restore.push_back(Bench::timeMs([&] {
            RegisterBackup::restore(result.path, path, Connect, when.addSecs(60 * (run + 1)), {});
        }));
        // The registers that the restore set aside are deleted outside the timing, or each round
        // would leave another large file in the work folder.
        for (const QString &name : QDir(work).entryList({QStringLiteral("File-replaced-*")}, QDir::Files))
            QFile::remove(work + QLatin1Char('/') + name);
        when = when.addSecs(1);
    }
    const double cp = Bench::median(copy);
    std::printf("backup (online copy, flush, integrity check, counts, rename): %.0f ms vs cp %.0f ms = %.2fx\n",
                Bench::median(ours), cp, Bench::median(ours) / cp);
    std::printf("backup vs cp followed by sync of the copy: %.0f / %.0f ms = %.2fx\n", Bench::median(ours),
                Bench::median(copySynced), Bench::median(ours) / Bench::median(copySynced));
    std::printf("verify a backup alone (open with the key, integrity check, counts): %.0f ms\n",
                Bench::median(verify));
    std::printf("restore (verify the backup, copy with a new identity, verify the copy, keep, rename): %.0f ms\n",
                Bench::median(restore));
}

// Every other write goes to the register without the trail: the two take turns.
void auditFigures(const QString &work)
{
    const int records = 100000;
    const QString with = work + QStringLiteral("/with.Mdb");
    const QString without = work + QStringLiteral("/without.Mdb");
    Bench::makeRegister(with, records, 200);
    // Same arguments, same generated records: the two registers differ in the trail alone once the
    // table is dropped below.
    Bench::makeRegister(without, records, 200);
    {
        // Clearing the authorizer affects this connection only, and has to come before the DROP
        // TABLE. The block closes the connection before anything is timed.
        Database db = Database::open(without, Connect);
        sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
        db.exec(QStringLiteral(R"(DROP TABLE "Audit")"));
    }
    const AuditContext who{QStringLiteral("admin"), Audit::computerName()};
    struct Action {
        const char *name;
        std::function<void(Database &, int)> run;
    };
    // The order matters: add creates N-i, modify turns it into M-i, delete removes M-i. After all
    // three the register holds its generated records again, so the second pass can reuse the same
    // numbers. The generated ones start with AR- and don't collide.
    const std::vector<Action> actions{
        {"add: open, insert", [](Database &db, int i) {
             Records::insert(db, {QStringLiteral("N-%1").arg(i), QStringLiteral("f.doc"), QStringLiteral("新档案"),
                                  QString(), QStringLiteral("类别007")});
         }},
        {"modify: open, read the old row, delete and insert", [](Database &db, int i) {
             Records::replace(db, QStringLiteral("类别007"), QStringLiteral("N-%1").arg(i),
                              {QStringLiteral("M-%1").arg(i), QStringLiteral("f.doc"), QStringLiteral("改过"),
                               QString(), QStringLiteral("类别007")});
         }},
        {"delete: open, read the row, delete", [](Database &db, int i) {
             Repository::deleteRecord(db, QStringLiteral("类别007"), QStringLiteral("M-%1").arg(i));
         }},
    };
    // The row's own work in the transaction: looking for the table, preparing, inserting.
    {
        // One transaction spans all the rows, so no single time contains a commit. With 2001 runs
        // the median is the sorted value at index 1000, the exact middle.
        Database db = Database::open(with, Connect);
        db.setAuditContext(who);
        Transaction transaction(db);
        std::vector<double> row;
        for (int i = 0; i < 2001; ++i)
            row.push_back(Bench::timeMs([&] {
                Audit::record(db, {Audit::Kind::RecordAdd, QStringLiteral("[类别007] N-%1").arg(i), QString(),
                                   QStringLiteral(R"({"档案号":"N-1","文件名":"f.doc","文件说明":"新档案","参考说明":"","类型":"类别007"})")});
            }));
        std::printf("the audit row alone, inside the write's transaction: %.3f ms\n", Bench::median(row));
    }
    // Once as the windows write, waiting for the disk; once with the flushes left out, which
    // on a busy disk vary by more than the row costs.
    const int runs = 61;
    for (const bool flushed : {true, false}) {
        // All 61 runs of one action, i from 0 to 60, finish on both registers before the next
        // action starts, so modify and delete find their rows.
        for (const Action &action : actions) {
            std::vector<double> ours, plain;
            for (int i = 0; i < runs; ++i) {
                for (const QString &path : {with, without}) {
                    // The database is local to the work, so opening and closing it both count.
                    const double ms = Bench::timeMs([&] {
                        Database db = Database::open(path, Connect);
                        // The setting belongs to the connection and must be repeated after each
                        // open. Both registers get it, so its cost largely cancels out in the
                        // difference.
                        if (!flushed)
                            db.exec(QStringLiteral("PRAGMA synchronous = OFF"));
                        db.setAuditContext(who);
                        action.run(db, i);
                    });
                    (path == with ? ours : plain).push_back(ms);
                }
            }
            // The added cost is a difference of two medians: 5.20 and 5.00 ms give 0.20 ms. Noise
            // larger than the cost can make it negative.
            const double a = Bench::median(ours), b = Bench::median(plain);
            std::printf("%s%s, with its audit row vs without the trail: %.2f / %.2f ms, the row adds %.2f ms\n",
                        action.name, flushed ? "" : " (no flush)", a, b, a - b);
        }
    }
}

} // namespace

int main()
{
    // Holds all the registers and backups, and deletes them when main returns.
    QTemporaryDir work;
    std::printf("-- audit row on single-record writes (100,000 records)\n");
    auditFigures(work.path());
    std::printf("-- backup of a large register\n");
    backupFigures(work.path(), 1000000);
    return 0;
}
