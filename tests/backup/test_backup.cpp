/*
 * Tests that a register can be backed up, checked and restored, and that a failure part-way leaves
 * the files as they were. Most tests fill a temporary register, call RegisterBackup directly with
 * a fixed time, and then look at the folder listings, raw bytes, salts and audit rows. Others run
 * the command-line tool as a child process, where a resource limit, a kill signal or an exit code
 * matters. A typical path is fill, backup, change the register, restore, then compare the bytes
 * kept from before with what is on disk. Listings are compared whole, hidden files included, so a
 * forgotten scratch file, journal or lock fails a test.
 */
#include "BackupFixture.h"

#include "app/AppState.h"
#include "app/Register.h"
#include "backup/RegisterBackup.h"
#include "data/Audit.h"
#include "data/Records.h"
#include "data/Schema.h"

#include <QDateTime>
#include <QLockFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace BackupFixture;
using RegisterBackup::NameKind;
using RegisterBackup::Reason;
using RegisterBackup::Stage;

namespace {

// Fixed so that file names can be written out in full: this time gives the stamp 20261222-153045.
// It has whole seconds, as the names do, so a time read back from a name compares equal.
const QDateTime When(QDate(2026, 12, 22), QTime(15, 30, 45));
const AuditContext Who{QStringLiteral("admin"), QStringLiteral("pc-1")};

// The kinds of up to 100 audit rows in the order Audit::read gives them. Tests take index 0 as the
// row written last.
QStringList kindsIn(const QString &path, const QString &connectString)
{
    Database db = Database::open(path, connectString);
    QStringList kinds;
    for (const Audit::Row &row : Audit::read(db, {}, 100))
        kinds << row.kind;
    return kinds;
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test. The setting is made in this process only; the
    // tool runs as a child process and does not get it.
    void initTestCase() { Database::setBusyTimeout(500); }

    // Base name and extension both come from the register's path, and a path without an extension
    // must not gain a trailing dot. The kind is stored as an int and cast back to NameKind in the
    // test.
    void namesCarryTheDateAndTime_data()
    {
        QTest::addColumn<QString>("registerPath");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("backup") << "/d/File.Mdb" << int(NameKind::Backup) << "File-20261222-153045.Mdb";
        QTest::newRow("automatic") << "/d/File.Mdb" << int(NameKind::Automatic) << "File-auto-20261222-153045.Mdb";
        QTest::newRow("replaced") << "/d/File.Mdb" << int(NameKind::Replaced) << "File-replaced-20261222-153045.Mdb";
        QTest::newRow("another name") << "/d/档案.db" << int(NameKind::Backup) << "档案-20261222-153045.db";
        QTest::newRow("no extension") << "/d/reg" << int(NameKind::Backup) << "reg-20261222-153045";
    }

    void namesCarryTheDateAndTime()
    {
        QFETCH(QString, registerPath);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QCOMPARE(RegisterBackup::fileName(registerPath, NameKind(kind), When), name);
        // The round trip matters because the stamp is all that a name tells about when and why a
        // file was made.
        QCOMPARE(RegisterBackup::timeOfName(name, NameKind(kind)), When);
        // A name of one kind is not taken for another.
        for (NameKind other : {NameKind::Backup, NameKind::Automatic, NameKind::Replaced})
            if (other != NameKind(kind))
                QVERIFY(!RegisterBackup::timeOfName(name, other).isValid());
    }

    // Covers a whole successful backup: progress, final name, counts, salt, audit row, and a
    // second backup that meets a name already in use.
    void backupIsAVerifiedCopyKeyedAsTheRegister()
    {
        TestRegister reg;
        fill(reg, 3, 20);
        QTemporaryDir folder;
        QList<qint64> totals;
        const RegisterBackup::Result result =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who,
                                   [&](qint64 done, qint64 total) {
                                       // Calls with a total of zero come while the written copy is
                                       // being checked, not while it is copied. Leaving them out
                                       // means the list is filled by real copy progress only.
                                       if (total > 0)
                                           totals << done;
                                       // True lets the backup go on; false cancels it, as
                                       // aFailedBackupLeavesNoFileBehind does.
                                       return true;
                                   });
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(result.path, folder.filePath(QStringLiteral("File-20261222-153045.Mdb")));
        // The listing includes hidden files, so this also shows that the .tmp scratch file and its
        // journal are gone.
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("File-20261222-153045.Mdb")});
        // 3 types with 20 records each give 60 records.
        QCOMPARE(result.counts, (RegisterBackup::Counts{3, 60, 1}));
        QVERIFY(!totals.isEmpty());
        // The same key: the same salt, and the password opens it.
        QCOMPARE(saltOf(result.path), saltOf(reg.path()));
        const RegisterBackup::Result checked = RegisterBackup::verify(result.path, connectOf(reg));
        QVERIFY(checked.ok());
        QCOMPARE(checked.counts, result.counts);
        // The test runs at some other moment than When, so this time cannot come from the file's
        // modification time; it agrees with the stamp in the name.
        QCOMPARE(checked.taken, When);
        // Recorded in the register, not in the copy taken before the record.
        QCOMPARE(kindsIn(reg.path(), connectOf(reg)).value(0), QStringLiteral("backup"));
        QVERIFY(!kindsIn(result.path, connectOf(reg)).contains(QStringLiteral("backup")));

        // A second backup in the same second takes the next one.
        const RegisterBackup::Result second =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(second.ok());
        QCOMPARE(QFileInfo(second.path).fileName(), QStringLiteral("File-20261222-153046.Mdb"));
    }

    // Only a name that could be this register's own backup plus .tmp may be removed: the
    // register's base name, a valid stamp, and a plain file. Each row that stays breaks one of
    // these conditions.
    void aScratchFileLeftBehindGoesWithTheNextBackup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a backup's") << "File-20200101-000000.Mdb.tmp" << false << true;
        QTest::newRow("an automatic backup's") << "File-auto-20200101-000000.Mdb.tmp" << false << true;
        QTest::newRow("another register's") << "Other-20200101-000000.Mdb.tmp" << false << false;
        // 20201301 would be month 13, day 1, which is no date, so the name does not count as a
        // scratch file.
        QTest::newRow("no time in the name") << "File-20201301-000000.Mdb.tmp" << false << false;
        QTest::newRow("the user's own") << "File.Mdb.tmp" << false << false;
        // The same name as in the first row, so only its being a link saves it.
        QTest::newRow("a link") << "File-20200101-000000.Mdb.tmp" << true << false;
    }

    // A backup killed half-way leaves its scratch file: the next backup into the folder
    // takes it away with its journal. Nothing else is touched, nor what a link leads to.
    void aScratchFileLeftBehindGoesWithTheNextBackup()
    {
        QFETCH(QString, name);
        QFETCH(bool, link);
        QFETCH(bool, removed);
        TestRegister reg;
        fill(reg, 1, 3);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QStringList before;
        // The link leads to a real copy inside the same folder, so the final listing shows both
        // whether the link stayed and whether its target did.
        if (link) {
            QVERIFY(QFile::copy(reg.path(), folder.filePath(QStringLiteral("elsewhere"))));
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("elsewhere")), path));
            before << QStringLiteral("elsewhere");
        } else {
            // A leftover is a scratch file with its journal beside it. Both are made here, and
            // both must go or stay together.
            QVERIFY(QFile::copy(reg.path(), path));
            QFile journal(path + QStringLiteral("-journal"));
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.write("half");
            before << name + QStringLiteral("-journal");
        }
        before << name;
        const RegisterBackup::Result result =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        // Either nothing of the earlier files is expected or all of them, and the new backup in
        // both cases. The sort puts the list in the name order that entries() returns.
        QStringList after = removed ? QStringList() : before;
        after << QStringLiteral("File-20261222-153045.Mdb");
        after.sort();
        QCOMPARE(entries(folder.path()), after);
    }

    // A backup still being written is no leftover: a second backup into the same folder
    // meanwhile leaves its scratch file alone, and both stand.
    void aScratchFileBeingWrittenStays()
    {
        TestRegister reg;
        fill(reg, 2, 10);
        QTemporaryDir folder;
        // A backup is written under its final name plus .tmp until it is finished.
        const QString scratch = folder.filePath(QStringLiteral("File-20261222-153045.Mdb.tmp"));
        // Being empty marks that the inner backup has not run yet. The progress callback may be
        // called many times, and the inner backup is given no callback, so it cannot start a
        // third.
        std::optional<RegisterBackup::Result> second;
        bool scratchStayed = false;
        const RegisterBackup::Result first = RegisterBackup::backup(
            reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who, [&](qint64, qint64 total) {
                // The check of the copy written: the other backup runs then.
                if (total == 0 && !second) {
                    // The automatic kind has a name of its own (File-auto-...), so the two backups
                    // do not compete for one name although both use the same time.
                    second = RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Automatic,
                                                    When, Who);
                    // Must be looked at here, while the outer backup is still under way; once it
                    // finishes, the scratch name is gone anyway. The result is kept in a flag
                    // because QVERIFY returns without a value and cannot stand in a lambda that
                    // returns bool.
                    scratchStayed = QFileInfo::exists(scratch);
                }
                return true;
            });
        // Comes first because the next line dereferences the optional, which stays empty if the
        // callback never saw a total of zero.
        QVERIFY(second);
        QVERIFY2(second->ok(), qPrintable(second->detail));
        QVERIFY(scratchStayed);
        QVERIFY2(first.ok(), qPrintable(first.detail));
        QCOMPARE(entries(folder.path()),
                 (QStringList{QStringLiteral("File-20261222-153045.Mdb"), QStringLiteral("File-auto-20261222-153045.Mdb")}));
    }

    // Three points of failure: before anything is written, in the middle of the copy, and by the
    // caller's wish.
    void aFailedBackupLeavesNoFileBehind_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("folder missing") << "missing";
        QTest::newRow("folder vanishes during the copy") << "vanishes";
        QTest::newRow("cancelled") << "cancelled";
    }

    void aFailedBackupLeavesNoFileBehind()
    {
        QFETCH(QString, failing);
        TestRegister reg;
        fill(reg, 2, 10);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("backups"));
        // The folder is a subfolder of the temporary one, so it can be absent, or be removed by
        // the callback, without disturbing the QTemporaryDir itself.
        if (failing != QLatin1String("missing"))
            QVERIFY(QDir().mkpath(folder));
        const RegisterBackup::Result result =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder, NameKind::Backup, When, Who,
                                   [&](qint64, qint64 total) {
                                       // A total above zero means that copying has begun, so the
                                       // folder disappears under a file already being written.
                                       if (failing == QLatin1String("vanishes") && total > 0)
                                           QDir(folder).removeRecursively();
                                       return failing != QLatin1String("cancelled");
                                   });
        QVERIFY(!result.ok());
        if (failing == QLatin1String("cancelled")) {
            QCOMPARE(result.stage, Stage::Cancelled);
            // The folder was there and must still be usable, only empty.
            QCOMPARE(entries(folder), QStringList());
        } else {
            QCOMPARE(result.stage, Stage::Target);
            QCOMPARE(result.reason, Reason::Missing);
            // Checked directly, since entries() gives an empty list for a missing folder too. A
            // backup must not create the destination folder by itself.
            QVERIFY(!QFileInfo::exists(folder));
        }
        // The audit row is for finished backups only.
        QVERIFY(!kindsIn(reg.path(), connectOf(reg)).contains(QStringLiteral("backup")));
    }

    // A file system without room, and a process that may not write a file that large:
    // the tool says the destination is full and leaves nothing under any name.
    void aFullDiskFailsTheBackupWithNothingLeft_data()
    {
        QTest::addColumn<bool>("fileSystem");
        QTest::newRow("size limit of the process") << false;
        QTest::newRow("small file system") << true;
    }

    // The limit is half the size of the register, so the copy starts normally and runs out of room
    // on the way. The tool is used because a process limit set here would bind the test program as
    // well.
    void aFullDiskFailsTheBackupWithNothingLeft()
    {
        QFETCH(bool, fileSystem);
        TestRegister reg;
        fill(reg, 4, 400);
        QTemporaryDir folder;
        const qint64 size = QFileInfo(reg.path()).size();
        std::function<void()> limited;
        if (fileSystem) {
            // Mounting usually needs privileges. Where it is refused the row is skipped, before
            // the guard below exists, so nothing is unmounted that was never mounted.
            if (!mountOn(folder.path(), QStringLiteral("size=%1").arg(size / 2)))
                QSKIP("no small file system can be mounted here");
        } else {
            limited = [size] {
                // By default SIGXFSZ ends the process. Ignored, the write fails with an error that
                // the tool can report, and both the ignored signal and the limit survive the exec
                // into the tool.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{rlim_t(size / 2), rlim_t(size / 2)};
                setrlimit(RLIMIT_FSIZE, &limit);
            };
        }
        // Declared after the folder, so it runs before QTemporaryDir removes it, and also when a
        // check below returns early.
        const auto unmount = qScopeGuard([&] {
            if (fileSystem)
                QProcess::execute(QStringLiteral("umount"), {folder.path()});
        });
        const Run run = tool({QStringLiteral("backup"), reg.path(), folder.path()}, limited);
        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(QLatin1String("no room left")), qPrintable(run.err));
        // Read while the small file system is still mounted; after the unmount the folder
        // underneath would be listed instead.
        QCOMPARE(entries(folder.path()), QStringList());
    }

    // A register on a medium that cannot be written: the tool says that, and only that.
    void aRestoreOntoAReadOnlyMediumSaysWhy()
    {
        TestRegister reg;
        QTemporaryDir folder;
        QTemporaryDir medium;
        const RegisterBackup::Result backedUp =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(backedUp.ok());
        if (!mountOn(medium.path()))
            QSKIP("no file system can be mounted here");
        // In place before the remount, so every later exit unmounts the medium before its
        // temporary folder is removed.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {medium.path()}); });
        const QString file = medium.filePath(QStringLiteral("File.Mdb"));
        // The register has to be copied while the medium can still be written; only then is it
        // remounted read-only.
        QVERIFY(QFile::copy(reg.path(), file));
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                   {QStringLiteral("-o"), QStringLiteral("remount,ro"), medium.path()}),
                 0);
        const Run run = tool({QStringLiteral("restore"), backedUp.path, file});
        QCOMPARE(run.exitCode, 5);
        // A restore also needs a lock file beside the register. Failing to create it for lack of
        // permission must not be reported as a lock that another restore holds.
        QVERIFY2(run.err.contains(QLatin1String("permission denied"))
                     && !run.err.contains(QLatin1String("another restore")),
                 qPrintable(run.err));
    }

    // The register is changed after the backup, so the old and the restored content differ in
    // types, records and bytes, and each can be recognised afterwards.
    void restoreReplacesTheRegisterAndKeepsTheOldOne()
    {
        TestRegister reg;
        fill(reg, 2, 5);
        QTemporaryDir folder;
        const RegisterBackup::Result backedUp =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(backedUp.ok());
        reg.addType(QStringLiteral("后来的"));
        reg.addRecord(QStringLiteral("后来的"), QStringLiteral("L-1"));
        // Taken after the last change: the kept file must match the register at the moment of the
        // restore, not at the moment of the backup.
        const QByteArray before = bytesOf(reg.path());
        // Shared with a group of accounts.
        QVERIFY(::chmod(QFile::encodeName(reg.path()).constData(), 0660) == 0);
        // An owner of -1 leaves the owner unchanged, so only the group becomes 100. This succeeds
        // only for a member of that group or a privileged account.
        QVERIFY(::chown(QFile::encodeName(reg.path()).constData(), uid_t(-1), 100) == 0);

        const QDateTime later = When.addSecs(3600);
        const RegisterBackup::Result restored =
            RegisterBackup::restore(backedUp.path, reg.path(), connectOf(reg), later, Who);
        QVERIFY2(restored.ok(), qPrintable(restored.detail));
        // The backup's content, 2 types with 5 records each, without the type and record added
        // later.
        QCOMPARE(restored.counts, (RegisterBackup::Counts{2, 10, 1}));
        // One hour after When, so 153045 becomes 163045: the stamp is the time of the restore, not
        // of the backup.
        QCOMPARE(restored.kept, QDir(reg.folder()).filePath(QStringLiteral("File-replaced-20261222-163045.Mdb")));
        // The old register whole under its dated name; the new one holds the backup.
        QCOMPARE(bytesOf(restored.kept), before);
        // Exactly two files: neither the scratch file nor the lock file of the restore may remain.
        QCOMPARE(entries(reg.folder()), (QStringList{QStringLiteral("File-replaced-20261222-163045.Mdb"),
                                                     QStringLiteral("File.Mdb")}));
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{QStringLiteral("10")});
        // A restored register gets a new salt, unlike a backup, which keeps the register's.
        // aKilledRestoreLeavesTheRegisterInPlace relies on this to tell the two apart.
        QVERIFY(saltOf(reg.path()) != saltOf(backedUp.path));
        // Open to the same accounts as the register it replaced.
        struct stat restoredFile {};
        QVERIFY(::stat(QFile::encodeName(reg.path()).constData(), &restoredFile) == 0);
        // The mask drops the file type bits from st_mode and leaves the permission bits.
        QCOMPARE(restoredFile.st_mode & 07777, mode_t(0660));
        QCOMPARE(restoredFile.st_gid, gid_t(100));
        const QStringList kinds = kindsIn(reg.path(), connectOf(reg));
        QCOMPARE(kinds.value(0), QStringLiteral("restore"));
        Database db = Database::open(reg.path(), connectOf(reg));
        const Audit::Row row = Audit::read(db, {}, 1).value(0);
        QCOMPARE(row.operatorName, Who.operatorName);
        // 10 records from fill plus the one added later make 11 before the restore; the backup
        // held 10.
        QVERIFY(row.before.contains(QStringLiteral(R"("档案数":"11")")));
        QVERIFY(row.after.contains(QStringLiteral(R"("档案数":"10")")));
    }

    // A register reached through a link: the file the link names is replaced, and kept
    // beside it; the link stays and leads to the restored register.
    void aRestoreThroughALinkReplacesTheFileItNames_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("link in another folder") << false;
        QTest::newRow("link beside the register") << true;
    }

    void aRestoreThroughALinkReplacesTheFileItNames()
    {
        QFETCH(bool, beside);
        TestRegister reg;
        fill(reg, 2, 5);
        QTemporaryDir folder;
        const RegisterBackup::Result backedUp =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(backedUp.ok());
        reg.addType(QStringLiteral("后来的"));
        const QByteArray before = bytesOf(reg.path());
        QTemporaryDir elsewhere;
        // Beside the register the link needs a name of its own, so Current.Mdb shows whether the
        // kept file is named after the link or after the file it leads to.
        const QString link = beside ? QDir(reg.folder()).filePath(QStringLiteral("Current.Mdb"))
                                    : elsewhere.filePath(QStringLiteral("File.Mdb"));
        // The relative form is resolved from the link's own folder, so it fits only the link
        // beside the register; the other one needs the full path.
        QVERIFY(QFile::link(beside ? QStringLiteral("File.Mdb") : reg.path(), link));

        const RegisterBackup::Result restored =
            RegisterBackup::restore(backedUp.path, link, connectOf(reg), When.addSecs(60), Who);
        QVERIFY2(restored.ok(), qPrintable(restored.detail));
        QVERIFY(QFileInfo(link).isSymLink());
        // The type added after the backup is gone, so the file behind the link really was
        // replaced.
        QCOMPARE(RegisterBackup::verify(reg.path(), connectOf(reg)).counts.types, qint64(2));
        // Folder and base name come from the file the link names, and 60 seconds after 153045
        // gives 153145.
        QCOMPARE(restored.kept, QDir(reg.folder()).filePath(QStringLiteral("File-replaced-20261222-153145.Mdb")));
        QVERIFY(!QFileInfo(restored.kept).isSymLink());
        QCOMPARE(bytesOf(restored.kept), before);
        // Nothing but the link may be in its folder: no scratch, lock or kept file. With the link
        // beside the register this folder was not used and stays empty.
        QCOMPARE(entries(elsewhere.path()), beside ? QStringList() : QStringList{QStringLiteral("File.Mdb")});
    }

    // Two restores of one register never run at once: the second is refused, and touches
    // nothing of the first's.
    void aSecondRestoreWaitsForTheFirst()
    {
        TestRegister reg;
        QTemporaryDir folder;
        const RegisterBackup::Result backedUp =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(backedUp.ok());
        // The test plays the first restore by holding its lock file. The names must match those
        // restore uses: a dot, the register's file name, then .restore.lock or .restore.tmp.
        QLockFile first(reg.folder() + QStringLiteral("/.File.Mdb.restore.lock"));
        QVERIFY(first.tryLock(0));
        QFile scratch(reg.folder() + QStringLiteral("/.File.Mdb.restore.tmp"));
        QVERIFY(scratch.open(QIODevice::WriteOnly));
        scratch.write("the first restore's copy");
        scratch.close();
        const QByteArray before = bytesOf(reg.path());
        const RegisterBackup::Result second = RegisterBackup::restore(backedUp.path, reg.path(), connectOf(reg), When, Who);
        QCOMPARE(second.stage, Stage::Register);
        // The refusal has to come before the scratch file is opened, or the first restore's copy
        // would be overwritten.
        QCOMPARE(second.reason, Reason::Busy);
        QCOMPARE(bytesOf(reg.path()), before);
        QCOMPARE(bytesOf(scratch.fileName()), QByteArray("the first restore's copy"));
    }

    // An instance that read the register before the restore is refused at its next open,
    // and a write that waited for the lock while the copy took over is refused too.
    void otherInstancesAreToldTheRegisterWasReplaced()
    {
        TestRegister reg;
        fill(reg, 1, 3);
        // What openRegister remembers lasts as long as the process, so it is dropped here and
        // again at the end to keep this test apart from the others.
        forgetRegister();
        { Database remembered = openRegister(); }
        QTemporaryDir folder;
        const RegisterBackup::Result backedUp =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(backedUp.ok());
        // Opened before the restore and kept open across it, like a second instance with its
        // window still up.
        Database waiting = openRegister();
        QVERIFY(RegisterBackup::restore(backedUp.path, reg.path(), connectOf(reg), When, Who).ok());

        try {
            // The refusal comes from starting the transaction, before the holder can write a row.
            // Reaching the next line means that it was let through.
            Transaction transaction(waiting);
            QFAIL("wrote into the register that was replaced");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::Replaced);
        }
        try {
            // A fresh connection is refused as well: it would find a sound register, but not the
            // one this process read before.
            openRegister();
            QFAIL("opened the restored register as if nothing had happened");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::Replaced);
        }
        QCOMPARE(describe(DatabaseError(DatabaseError::Kind::Replaced, QString())),
                 QStringLiteral("数据库已经被恢复为一个备份，窗口中的数据已经过时，不能继续！\n请退出系统并重新登录。"));
        forgetRegister();
    }

    // Exit code 4 stands for a file that is there but refused, 3 for one that is not there. Random
    // bytes count as a wrong password because an encrypted file opened with the wrong key looks no
    // different.
    void aCorruptOrForeignBackupIsRefusedBeforeAnythingIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("random bytes") << "random" << int(Reason::WrongPassword) << 4;
        QTest::newRow("another password") << "password" << int(Reason::WrongPassword) << 4;
        QTest::newRow("plain database") << "plain" << int(Reason::NotARegister) << 4;
        QTest::newRow("an object not the register's") << "foreign" << int(Reason::NotARegister) << 4;
        QTest::newRow("a damaged page") << "damaged" << int(Reason::Damaged) << 4;
        QTest::newRow("cut short") << "short" << int(Reason::NotARegister) << 4;
        QTest::newRow("no file") << "missing" << int(Reason::Missing) << 3;
    }

    void aCorruptOrForeignBackupIsRefusedBeforeAnythingIsReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(int, reason);
        QFETCH(int, exitCode);
        TestRegister reg;
        fill(reg, 3, 200);
        QTemporaryDir folder;
        // The same path the backup below gets from When and its kind, so the bad file takes the
        // place of a good one under a perfectly ordinary name.
        const QString bad = folder.filePath(QStringLiteral("File-20261222-153045.Mdb"));
        const RegisterBackup::Result good =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(good.ok());
        // Read before the file is removed below; the damaged and shortened variants are made from
        // these bytes.
        QByteArray bytes = bytesOf(good.path);
        if (kind == QLatin1String("random")) {
            for (char &c : bytes)
                c = char(QRandomGenerator::global()->generate());
        } else if (kind == QLatin1String("damaged")) {
            // Inverting changes each of the 64 bytes for certain, which random values would not.
            // The middle of the file is far from the 16-byte salt at its start, so the password
            // still fits and only the content is damaged.
            for (int i = 0; i < 64; ++i)
                bytes[bytes.size() / 2 + i] = char(~bytes[bytes.size() / 2 + i]);
        } else if (kind == QLatin1String("short")) {
            bytes.truncate(bytes.size() / 2);
        }
        if (kind == QLatin1String("foreign")) {
            // A view slipped into an otherwise sound backup.
            Database db = Database::open(good.path, connectOf(reg));
            // Null removes the authorizer callback from this connection, so it cannot refuse the
            // CREATE VIEW.
            sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
            db.exec(QStringLiteral(R"(CREATE VIEW "Everything" AS SELECT * FROM "Detail")"));
        } else {
            // The other kinds need the path free: two create a new database there, three write the
            // bytes out again, and "missing" leaves it empty.
            QFile::remove(good.path);
        }
        if (kind == QLatin1String("password")) {
            Schema::createRegister(bad, QStringLiteral("another"), QStringLiteral("x"), QStringLiteral("y"));
        } else if (kind == QLatin1String("plain")) {
            // The engine's tool without a key writes a plain file.
            QProcess::execute(QStringLiteral("sqlcipher"), {bad, QStringLiteral("CREATE TABLE t(a);")});
            // The plain header is 15 characters and a zero byte. If the sqlcipher tool did not
            // run, the file is missing, bytesOf is empty, and the test stops here.
            QVERIFY(bytesOf(bad).startsWith(QByteArray("SQLite format 3\0", 16)));
        } else if (kind != QLatin1String("missing") && kind != QLatin1String("foreign")) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // Taken after the good backup has added its audit row to the register, so any later
        // difference comes from the restore.
        const QByteArray registerBefore = bytesOf(reg.path());
        const QStringList before = entries(reg.folder());

        const RegisterBackup::Result result = RegisterBackup::restore(bad, reg.path(), connectOf(reg), When, Who);
        QCOMPARE(result.stage, Stage::Source);
        QCOMPARE(int(result.reason), reason);
        QCOMPARE(bytesOf(reg.path()), registerBefore);
        // The refused restore may not leave a lock, a scratch file or a kept copy behind.
        QCOMPARE(entries(reg.folder()), before);

        // The same file through the tool, which has to turn the reason into its exit code and
        // leave the register just as untouched.
        const Run run = tool({QStringLiteral("restore"), bad, reg.path()});
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(bytesOf(reg.path()), registerBefore);
        QCOMPARE(entries(reg.folder()), before);
        QCOMPARE(tool({QStringLiteral("verify"), bad}).exitCode, exitCode);
    }

    // The tool killed at the moments a restore writes a file: the register at its path is
    // always a whole register, the old one or the restored one, never a mix or nothing; a
    // later restore takes back what the killed one left.
    void aKilledRestoreLeavesTheRegisterInPlace_data()
    {
        // The beginning of the file name whose creation triggers the kill. The tool stamps the
        // kept file with its own time, so the full name is not known here.
        QTest::addColumn<QString>("killWhenCreated");
        QTest::newRow("while copying") << ".File.Mdb.restore.tmp";
        QTest::newRow("keeping the old register") << "File-replaced-";
    }

    void aKilledRestoreLeavesTheRegisterInPlace()
    {
        QFETCH(QString, killWhenCreated);
        TestRegister reg;
        // 20 types with 500 records each make 10000 records, enough work for the kill to arrive
        // while the restore is still busy.
        fill(reg, 20, 500);
        QTemporaryDir folder;
        const RegisterBackup::Result backedUp =
            RegisterBackup::backup(reg.path(), connectOf(reg), folder.path(), NameKind::Backup, When, Who);
        QVERIFY(backedUp.ok());
        // Makes 21 types in the old register against 20 in the backup, so a mix of the two could
        // not pass the count below.
        reg.addType(QStringLiteral("后来的"));
        const QByteArray oldSalt = saltOf(reg.path());

        // The watch is set before the tool starts, so no creation is missed. Non-blocking, so a
        // read can never hang the test.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(reg.folder()).constData(), IN_CREATE) >= 0);
        QProcess process;
        process.start(QStringLiteral(DOSSIVA_DB_TOOL), {QStringLiteral("restore"), backedUp.path, reg.path()});
        QVERIFY(process.waitForStarted());
        bool seen = false;
        while (!seen && process.state() == QProcess::Running) {
            pollfd fd{watch, POLLIN, 0};
            // After five seconds without an event the loop ends with seen still false; the tool is
            // stopped and the check below fails instead of waiting on.
            if (poll(&fd, 1, 5000) <= 0)
                break;
            alignas(inotify_event) char buffer[4096];
            const ssize_t length = read(watch, buffer, sizeof buffer);
            // One read can return several events of different lengths, each a fixed header
            // followed by len bytes of name. A failed read gives -1 and the loop body does not
            // run.
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // A len of zero means that the event carries no name, so there is none to compare.
                if (event->len && QString::fromLocal8Bit(event->name).startsWith(killWhenCreated))
                    seen = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::kill(pid_t(process.processId()), SIGKILL);
        // Only once the process has ended are the files at rest and worth looking at.
        process.waitForFinished();
        close(watch);
        // Asserted after the kill and the close, so a failure leaves neither a running tool nor an
        // open descriptor.
        QVERIFY(seen);

        const QByteArray salt = saltOf(reg.path());
        const RegisterBackup::Result inPlace = RegisterBackup::verify(reg.path(), connectOf(reg));
        QVERIFY2(inPlace.ok(), qPrintable(inPlace.detail));
        // The kill may land before or after the swap, and both are right. The salt tells which
        // register is in place, and the count must then match it: 21 for the old one, 20 for the
        // restored one.
        if (salt == oldSalt)
            QCOMPARE(inPlace.counts.types, qint64(21));
        else
            QCOMPARE(inPlace.counts.types, qint64(20));

        // Whatever was left, the next restore goes through and leaves no scratch file.
        const RegisterBackup::Result again =
            RegisterBackup::restore(backedUp.path, reg.path(), connectOf(reg), When.addDays(1), Who);
        QVERIFY2(again.ok(), qPrintable(again.detail));
        QVERIFY(!entries(reg.folder()).contains(QStringLiteral(".File.Mdb.restore.tmp")));
    }

    // Words in capitals are placeholders that the test fills in. The codes: 0 done, 2 wrong usage,
    // 3 source missing, 4 not a register, 5 destination unusable.
    void theToolSaysWhatFailed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("backup done") << "backup FILE DEST" << 0;
        QTest::newRow("backup of no register") << "backup NOFILE DEST" << 3;
        QTest::newRow("backup of a file that is not a register") << "backup JUNK DEST" << 4;
        QTest::newRow("backup into no folder") << "backup FILE NODEST" << 5;
        QTest::newRow("verify a register") << "verify FILE" << 0;
        QTest::newRow("verify no file") << "verify NOFILE" << 3;
        QTest::newRow("restore from no file") << "restore NOFILE FILE" << 3;
        // Here the register to be replaced lies in a folder that does not exist, which counts as a
        // destination failure, not as a missing source.
        QTest::newRow("restore into no folder") << "restore FILE NODEST/File.Mdb" << 5;
        QTest::newRow("backup without a destination") << "backup FILE" << 2;
    }

    void theToolSaysWhatFailed()
    {
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        TestRegister reg;
        QTemporaryDir folder;
        QFile junk(folder.filePath(QStringLiteral("junk.Mdb")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        QStringList arguments = command.split(QLatin1Char(' '));
        for (QString &argument : arguments) {
            // The order matters: NOFILE contains FILE and NODEST contains DEST, so the longer
            // words go first. The match is case-sensitive, so the File.Mdb in "NODEST/File.Mdb" is
            // left alone.
            argument.replace(QLatin1String("NOFILE"), folder.filePath(QStringLiteral("none.Mdb")));
            argument.replace(QLatin1String("NODEST"), folder.filePath(QStringLiteral("none")));
            argument.replace(QLatin1String("FILE"), reg.path());
            argument.replace(QLatin1String("DEST"), folder.path());
            argument.replace(QLatin1String("JUNK"), junk.fileName());
        }
        const Run run = tool(arguments);
        // Unlike a plain comparison of the codes, this shows the tool's own error text when the
        // code is wrong.
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
        // Success and wrong usage are left out; the other failures must start with the tool's
        // name.
        if (exitCode != 0 && exitCode != 2)
            QVERIFY(run.err.startsWith(QLatin1String("dossiva-db: ")));
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output has to be included here, after the
// definition.
DOSSIVA_TEST(BackupTest)
#include "test_backup.moc"
