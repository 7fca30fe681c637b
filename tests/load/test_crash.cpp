/*
 * Checks that a large write killed part-way leaves a register either fully changed or untouched.
 * One big register is built once, and each run works on a fresh copy of it. For each kind of write
 * a worker first runs to the end, which proves the change and gives its duration. Further workers
 * are then killed at random points within about that time. After each run judge() compares the
 * copy with the two permitted states, and anything else fails the test.
 */
#include "LoadSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace LoadSupport;

namespace {

// Used both to fill the register and to judge it. The fill numbers the records N-1 to N-100000, so
// N-50000, which the worker's modify mode replaces, is among them.
constexpr int Records = 100000;
constexpr int KillsPerWrite = 3;
// These names must equal the literals in the worker's largeWrite(), which renames, empties or
// modifies exactly this type.
const QString Big = QStringLiteral("大类");
const QString Renamed = QStringLiteral("新类");
const QString Other = QStringLiteral("其他");

// Whole means the change is complete, None that the register is as it was before, Broken anything
// in between or damaged.
enum class State { Whole, None, Broken };

struct Outcome {
    State state = State::Broken;
    QString why;
};

int typeCount(Database &db, const QString &type)
{
    return count(db, QStringLiteral(R"(SELECT count(*) FROM "Detail" WHERE "Name" = ?)"), {type});
}

bool typeListed(Database &db, const QString &type)
{
    return count(db, QStringLiteral(R"(SELECT count(*) FROM "Catalog" WHERE "Name" = ?)"), {type}) == 1;
}

// Looks only within the big type, so a record that landed under another type counts as missing.
bool numberThere(Database &db, const QString &number)
{
    return count(db, QStringLiteral(R"(SELECT count(*) FROM "Detail" WHERE "档案号" = ? AND "Name" = ?)"),
                 {number, Big}) == 1;
}

// Which of the two states the register is in after `mode` ran or was killed.
Outcome judge(const QString &path, const QString &password, const QString &mode)
{
    // This is the first access after a kill, so SQLite rolls back a journal left by the dead
    // worker here, before anything is counted.
    const QString integrityResult = integrity(path, password);
    Database db = openAs(path, password);
    if (integrityResult != QLatin1String("ok"))
        return {State::Broken, integrityResult};
    // No mode touches the three records of the other type. An orphan would mean that the type list
    // and the records were changed apart from each other, as when a rename reached Catalog but not
    // Detail.
    if (orphans(db) != 0 || typeCount(db, Other) != 3)
        return {State::Broken, QStringLiteral("records of other types touched")};
    const int big = typeCount(db, Big);
    const bool bigListed = typeListed(db, Big);
    State state = State::Broken;
    if (mode == QLatin1String("rename")) {
        const int renamed = typeCount(db, Renamed);
        const bool renamedListed = typeListed(db, Renamed);
        // Counts and listings must all agree. With 60,000 records under the old name and 40,000
        // under the new one neither branch matches, and the state stays Broken.
        if (big == Records && bigListed && renamed == 0 && !renamedListed)
            state = State::None;
        else if (big == 0 && !bigListed && renamed == Records && renamedListed)
            state = State::Whole;
        return {state, QStringLiteral("old %1 (%2), new %3 (%4)").arg(big).arg(bigListed).arg(renamed).arg(renamedListed)};
    }
    if (mode == QLatin1String("remove")) {
        if (big == Records && bigListed)
            state = State::None;
        else if (big == 0 && !bigListed)
            state = State::Whole;
        return {state, QStringLiteral("%1 records, listed %2").arg(big).arg(bigListed)};
    }
    // A replacement keeps the total at 100,000, so the count alone can't tell before from after.
    // Exactly one of the two numbers must be there: both would mean an insert without its delete,
    // neither a delete without its insert.
    const bool oldThere = numberThere(db, QStringLiteral("N-50000"));
    const bool newThere = numberThere(db, QStringLiteral("改-1"));
    if (big == Records && bigListed && oldThere != newThere)
        state = newThere ? State::Whole : State::None;
    return {state, QStringLiteral("%1 records, old %2, new %3").arg(big).arg(oldThere).arg(newThere)};
}

} // namespace

class CrashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One register of 100,000 records of one type for every run, copied before each.
    void initTestCase()
    {
        m_reg = std::make_unique<TestRegister>();
        for (const QString &type : {Big, Other})
            m_reg->addType(type);
        // In one statement of the plain engine: the program's statements are never recursive.
        m_reg->craft(QStringLiteral(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < CAST(?1 AS INTEGER)) )"
                                    R"(INSERT INTO "Detail" SELECT ?2 || i, ?2 || i || ?3, ?4, ?5, ?6 FROM n)"),
                     {QString::number(Records), QStringLiteral("N-"), QStringLiteral(".bmp"),
                      QStringLiteral("一份说明"), QString(), Big});
        // judge() expects exactly these three after each run.
        for (const char *number : {"O-1", "O-2", "O-3"})
            m_reg->addRecord(Other, QString::fromLatin1(number));
    }

    void cleanupTestCase() { m_reg.reset(); }

    void killedLargeWriteLeavesAllOrNothing_data()
    {
        QTest::addColumn<QString>("mode");
        // The row's value goes unchanged to the worker as its mode and also selects the branch in
        // judge().
        QTest::newRow("type rename carrying 100,000 records") << QStringLiteral("rename");
        QTest::newRow("type deletion with 100,000 records") << QStringLiteral("remove");
        QTest::newRow("modify: delete and insert") << QStringLiteral("modify");
    }

    void killedLargeWriteLeavesAllOrNothing()
    {
        QFETCH(QString, mode);
        const QString copy = m_reg->folder() + QStringLiteral("/killed-") + mode + QStringLiteral(".Mdb");
        // QFile::copy() doesn't overwrite, so the old copy has to go first. Its journal must go
        // too, or SQLite could apply the leftovers of a killed run to the new copy.
        const auto fresh = [&] {
            QFile::remove(copy);
            QFile::remove(copy + QStringLiteral("-journal"));
            QVERIFY(QFile::copy(m_reg->path(), copy));
        };

        // Once to the end: the whole change, and how long it takes.
        fresh();
        QProcess full;
        std::chrono::steady_clock::time_point started;
        QVERIFY(startAndWaitReady(full, mode, copy, &started));
        QVERIFY2(full.waitForFinished(120000) && full.exitCode() == 0, qPrintable(describeRun(full)));
        const auto took = std::chrono::steady_clock::now() - started;
        // The complete run must be recognised as Whole before a killed one can be measured against
        // it.
        Outcome done = judge(copy, m_reg->databasePassword(), mode);
        QVERIFY2(done.state == State::Whole, qPrintable(done.why));

        int whole = 0, none = 0;
        QStringList delays;
        for (int kill = 0; kill < KillsPerWrite; ++kill) {
            fresh();
            // The factor lies from 0 up to but not including 1.1. If the full run took 2,000 ms,
            // the kill comes between 0 and 2,200 ms after "ready", so some kills may fall after
            // the commit, where Whole is the right result.
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(took)
                               * QRandomGenerator::global()->bounded(1.1);
            QProcess worker;
            QVERIFY(startAndWaitReady(worker, mode, copy, nullptr));
            std::this_thread::sleep_for(delay);
            // kill() ends the process at once, without giving it a chance to commit, roll back or
            // close the register.
            worker.kill();
            // The copy is judged only after the process is gone, so that it no longer holds locks
            // or writes to the file.
            QVERIFY(worker.waitForFinished(30000));
            const Outcome after = judge(copy, m_reg->databasePassword(), mode);
            QVERIFY2(after.state != State::Broken,
                     qPrintable(QStringLiteral("killed after %1 µs: %2").arg(delay.count()).arg(after.why)));
            // Either result is acceptable, so the split is only reported and not checked.
            ++(after.state == State::Whole ? whole : none);
            delays << QString::number(delay.count() / 1000.0, 'f', 1);
        }
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral("-journal"));
        qInfo("%s: full run %.0f ms; %d kills after %s ms: %d whole, %d none", qPrintable(mode),
              std::chrono::duration<double, std::milli>(took).count(), KillsPerWrite,
              qPrintable(delays.join(QStringLiteral(", "))), whole, none);
    }

private:
    // Returns once the worker has the register open and is about to write, so opening it counts
    // neither in the measured time nor in the kill delay. Gives false if the worker doesn't start,
    // or if it ends or stays silent for 60 seconds before "ready".
    bool startAndWaitReady(QProcess &process, const QString &mode, const QString &path,
                           std::chrono::steady_clock::time_point *started)
    {
        process.start(Worker, {mode, path, m_reg->databasePassword()});
        if (!process.waitForStarted())
            return false;
        QByteArray out;
        // Output can arrive in pieces, or with "done" already behind "ready", so it is collected
        // and searched as a whole.
        while (!out.contains("ready\n")) {
            if (!process.waitForReadyRead(60000))
                return false;
            out += process.readAllStandardOutput();
        }
        if (started)
            *started = std::chrono::steady_clock::now();
        return true;
    }

    // After initTestCase() the runs only copy this register, so a killed write can't affect the
    // next run.
    std::unique_ptr<TestRegister> m_reg;
};

DOSSIVA_TEST(CrashTest)
#include "test_crash.moc"
