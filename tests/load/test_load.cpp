/*
 * Lets ten worker processes loose on one shared register, in a file or on a server, and then
 * checks what they left behind. The test seeds the register, starts the workers with their own
 * random seeds and log files, and adds up the figures each prints at its end. It then looks for
 * orphaned records and case-blind duplicates. Last, it compares the records the workers logged as
 * saved with those actually stored.
 */
#include "LoadSupport.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/Records.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace LoadSupport;

namespace {

constexpr int Workers = 10;
constexpr int ActionsEach = 120;

// Holds the sums of the counters in the line a worker prints at the end of its mix.
struct Figures {
    int tried = 0, landed = 0, duplicate = 0, busy = 0, constraint = 0, idle = 0;
};

// The pattern must match the worker's printf format word for word. A line such as "tried 120
// landed 90 duplicate 12 busy 3 constraint 1 idle 14" is added field by field. If the line doesn't
// match, sum is left unchanged and the result is false.
bool addFigures(Figures &sum, const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^tried (\d+) landed (\d+) duplicate (\d+) busy (\d+) constraint (\d+) idle (\d+)$)"));
    const QRegularExpressionMatch m = pattern.match(line.trimmed());
    if (!m.hasMatch())
        return false;
    sum.tried += m.captured(1).toInt();
    sum.landed += m.captured(2).toInt();
    sum.duplicate += m.captured(3).toInt();
    sum.busy += m.captured(4).toInt();
    sum.constraint += m.captured(5).toInt();
    sum.idle += m.captured(6).toInt();
    return true;
}

} // namespace

class LoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void instancesSharingOneRegisterKeepItSound_data()
    {
        QTest::addColumn<int>("busyMs");
        QTest::addColumn<bool>("server");
        // The number is the worker's busy timeout in milliseconds.
        QTest::newRow("waiting for the lock as the windows do") << 5000 << false;
        // Many actions give up: a refused one must leave nothing behind, even at its commit.
        QTest::newRow("giving up soon") << 20 << false;
        QTest::newRow("on a server") << 5000 << true;
        QTest::newRow("on a server, giving up soon") << 20 << true;
    }

    // Instances adding the same numbers in other letter cases, modifying, deleting, and
    // adding, renaming and deleting types under each other's feet.
    void instancesSharingOneRegisterKeepItSound()
    {
        QFETCH(int, busyMs);
        QFETCH(bool, server);
        if (server && !TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
        // The same instances on a file and on a server: the register's rules hold on both.
        std::unique_ptr<TestRegister> file;
        // Only one of the two pointers is filled. Both live to the end of the test, so the
        // register outlasts the workers and the checks.
        std::unique_ptr<ServerRegister> onServer;
        QTemporaryDir logFolder;
        // For a file, login is the bare password, which ConnectString::make() has to wrap here.
        // For a server it is the whole connect text, and the worker tells the two apart by a
        // leading ";UID=".
        QString path, login;
        if (server) {
            onServer = std::make_unique<ServerRegister>();
            path = onServer->path();
            login = onServer->connectString();
        } else {
            file = std::make_unique<TestRegister>();
            path = file->path();
            login = file->databasePassword();
        }
        Database seed = Database::open(path, server ? login : ConnectString::make(login));
        for (const char *type : {"常设", "类型-ä0", "类型-Ä1", "类型-ä2"})
            QCOMPARE(ArchiveTypes::add(seed, QString::fromUtf8(type)), ArchiveTypes::Write::Done);
        // Both numbers have the form the workers draw, ab-ä-0 to ab-ä-39 in random letter case, so
        // collisions are possible from the first action, and there are shared records to modify or
        // delete.
        QCOMPARE(Records::insert(seed, {QStringLiteral("AB-Ä-1"), {}, {}, {}, QStringLiteral("类型-ä0")}),
                 Records::Write::Done);
        QCOMPARE(Records::insert(seed, {QStringLiteral("ab-ä-2"), {}, {}, {}, QStringLiteral("类型-Ä1")}),
                 Records::Write::Done);
        // Closed before the workers start, so this connection takes no part in their contention.
        seed.close();

        const quint32 seeded = QRandomGenerator::global()->generate();
        qInfo("seed %u", seeded);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QProcess>> workers;
        QStringList logs;
        for (int i = 0; i < Workers; ++i) {
            // One log per worker, so their lines can't mix.
            logs << logFolder.filePath(QStringLiteral("landed-%1.txt").arg(i));
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel); // its complaints in the log
            process->start(Worker, {QStringLiteral("mix"), path, login, QString::number(i),
                                    QString::number(ActionsEach), QString::number(seeded + quint32(i)), logs.last(),
                                    QString::number(busyMs)});
            QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
            workers.push_back(std::move(process));
        }
        Figures sum;
        // The others keep running while one is awaited. Each prints only one short line to its
        // standard output, which waits in the pipe until it is read here.
        for (auto &process : workers) {
            QVERIFY2(process->waitForFinished(120000), "a worker did not finish");
            const QString out = QString::fromLocal8Bit(process->readAllStandardOutput());
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                     qPrintable(describeRun(*process)));
            QVERIFY2(addFigures(sum, out), qPrintable(out));
        }
        const double seconds = clock.elapsed() / 1000.0;
        const int refused = sum.duplicate + sum.busy + sum.constraint;
        qInfo("%d instances: actions tried %d, landed %d, refused %d (duplicate %d, busy %d, constraint %d), "
              "nothing to act on %d, in %.1f s",
              Workers, sum.tried, sum.landed, refused, sum.duplicate, sum.busy, sum.constraint, sum.idle, seconds);
        // With ten workers and 120 actions each this is 1,200. A worker counts an action as tried
        // before running it and then adds to exactly one other counter, so the remaining five must
        // sum to the same number.
        QCOMPARE(sum.tried, Workers * ActionsEach);
        QCOMPARE(sum.landed + refused + sum.idle, sum.tried);

        // integrity() takes a path and a bare password, which login holds only in the file case.
        if (!server)
            QCOMPARE(integrity(path, login), QStringLiteral("ok"));
        Database db = Database::open(path, server ? login : ConnectString::make(login));
        QCOMPARE(orphans(db), 0);
        const QStringList numbers = column(db, QStringLiteral(R"(SELECT "档案号" FROM "Detail")"));
        QCOMPARE(caseBlindDuplicates(numbers), QStringList());
        QCOMPARE(caseBlindDuplicates(column(db, QStringLiteral(R"(SELECT "Name" FROM "Catalog")"))), QStringList());

        // Each instance's own records: every one it reported saved is there, in its type,
        // and none it did not report.
        QSet<QString> reported;
        // A worker writes and flushes a number such as W3-17 only after its insert was reported
        // done. A refused insert still uses up its number, so gaps are normal. The empty piece
        // after the last line break is skipped.
        for (const QString &log : logs) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &line : file.readAll().split('\n'))
                    if (!line.isEmpty())
                        reported.insert(QString::fromUtf8(line));
        }
        // The kept type can also hold shared numbers, so the W prefix picks out the workers' own.
        // The workers don't modify or delete those, nor rename or remove their type, so each saved
        // one must still be there.
        QSet<QString> stored;
        for (const QString &number :
             column(db, QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ? AND "档案号" LIKE ?)"),
                    {QStringLiteral("常设"), QStringLiteral("W%")}))
            stored.insert(number);
        // Without this, two empty sets would pass both comparisons.
        QVERIFY(!reported.isEmpty());
        // A record left here was stored although its worker never reported it saved, for instance
        // after giving up on a lock.
        QCOMPARE(stored - reported, QSet<QString>());
        // A record left here was reported saved but has been lost.
        QCOMPARE(reported - stored, QSet<QString>());
    }
};

DOSSIVA_TEST(LoadTest)
#include "test_load.moc"
