/*
 * Starts six worker processes that write to one register and, while they run, takes backup after
 * backup of it from the test process. Once the writers have ended, each backup file is verified,
 * opened with the register's own password and searched for records without a type and for numbers
 * that differ only in letter case. The backups are judged last, so the checks don't slow the race
 * between backup and writers.
 */
#include "LoadSupport.h"
#include "TestSupport.h"

#include "backup/RegisterBackup.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace LoadSupport;

class BackupLoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Backups taken while instances add, modify, delete and rename under each other's feet:
    // each is one moment of the register, sound in itself (no record without its type, no
    // number twice), and the writers carry on.
    void backupsUnderWritersAreConsistent()
    {
        // The workers put their own records under this type and leave it out of renames and
        // deletions, so it has to exist before they start.
        TestRegister reg;
        reg.addType(QStringLiteral("常设"));
        for (const char *type : {"类型-ä0", "类型-Ä1", "类型-ä2"})
            reg.addType(QString::fromUtf8(type));
        QTemporaryDir folder;
        const QString connectString = ConnectString::make(reg.databasePassword());

        // Worker i draws from seed + i, so a logged seed repeats each worker's random draws,
        // though not how the processes interleave.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        std::vector<std::unique_ptr<QProcess>> workers;
        for (int i = 0; i < 6; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(Worker, {QStringLiteral("mix"), reg.path(), reg.databasePassword(), QString::number(i),
                                    QStringLiteral("150"), QString::number(seed + quint32(i)),
                                    reg.folder() + QStringLiteral("/landed-%1.txt").arg(i), QStringLiteral("5000")});
            QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
            workers.push_back(std::move(process));
        }
        const auto running = [&] {
            for (auto &process : workers)
                if (process->state() != QProcess::NotRunning)
                    return true;
            return false;
        };

        // The moment handed to each backup moves on by one second per round, however quickly the
        // rounds follow each other.
        QDateTime when = QDateTime::currentDateTime();
        QStringList backups;
        do {
            const RegisterBackup::Result result = RegisterBackup::backup(
                reg.path(), connectString, folder.path(), RegisterBackup::NameKind::Backup, when, {});
            QVERIFY2(result.ok(), qPrintable(result.detail));
            backups << result.path;
            when = when.addSecs(1);
            // QProcess notices that a child has ended only while events are handled or waited for.
            // Without this call running() would stay true and the loop would not end.
            QCoreApplication::processEvents();
        } while (running());

        // The state is tested first because waitForFinished() returns false for a process already
        // known to have ended.
        for (auto &process : workers) {
            QVERIFY(process->state() == QProcess::NotRunning || process->waitForFinished(120000));
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                     qPrintable(describeRun(*process)));
        }
        qInfo("%lld backups taken while the instances wrote", qlonglong(backups.size()));
        for (const QString &path : backups) {
            QVERIFY(RegisterBackup::verify(path, connectString).ok());
            Database db = openAs(path, reg.databasePassword());
            QCOMPARE(orphans(db), 0);
            QCOMPARE(caseBlindDuplicates(column(db, QStringLiteral(R"(SELECT "档案号" FROM "Detail")"))), QStringList());
        }
    }
};

DOSSIVA_TEST(BackupLoadTest)
#include "test_backup_load.moc"
