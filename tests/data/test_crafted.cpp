#include "TestSupport.h"

#include "accounts/frmLogin.h"
#include "app/AppState.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "data/Database.h"
#include "data/Guard.h"
#include "data/KeyCache.h"
#include "data/OwnSchema.h"
#include "data/Records.h"
#include "data/RegisterFile.h"
#include "data/UserTable.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using Kind = DatabaseError::Kind;
Q_DECLARE_METATYPE(DatabaseError::Kind)

namespace {

const QString Password = QStringLiteral("kqzpwvtrxmb");

// A full-text table whose one segment says its first term's list of documents is 2 GB
// long: a MATCH on it makes the engine read far past the segment.
const QString CraftedSegments = QStringLiteral(R"(
CREATE VIRTUAL TABLE "Seg" USING fts4("x");
INSERT INTO "Seg" VALUES ('alpha');
UPDATE "Seg_segdir" SET "root" = X'0005616C7068618080808008010200';
)");

const QString LoginRead = QStringLiteral(R"(SELECT * FROM "User")");
const QString AddWrite = QStringLiteral(R"(INSERT INTO "Detail" VALUES ('n-1', '', '', '', '合同'))");

enum class Danger { None, Crash, Hang };

// What the plain engine does with `sql` on the file, in a child process of its own.
Danger dangerOf(const QString &path, const QString &sql)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray statement = sql.toUtf8();
    const QByteArray pageSize = "PRAGMA cipher_page_size = " + QByteArray::number(enginePageSize(path, "kqzpwvtrxmb"));
    const pid_t child = fork();
    if (child == 0) {
        // The engine's fault, not the test's: no report of the test framework's or the sanitizer's.
        for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            signal(fault, SIG_DFL);
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key(db, "kqzpwvtrxmb", 11);
        sqlite3_exec(db, pageSize.constData(), nullptr, nullptr, nullptr);
        sqlite3_create_collation(db, "UNOCASE", SQLITE_UTF8, nullptr,
                                 [](void *, int, const void *, int, const void *) { return 0; });
        sqlite3_exec(db, statement.constData(), nullptr, nullptr, nullptr);
        _exit(0);
    }
    // A crash is a signal, or under the address sanitizer its report and exit code 1.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return Danger::Hang;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Danger::None : Danger::Crash;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What `work` fails with (Other: none) on a thread of its own, and whether it returned by
// itself: an open that waits for a writer at `pipe` is woken, so that the test fails
// instead of hanging.
Kind failureBesidePipe(const QString &pipe, const std::function<void()> &work, bool &returned)
{
    QFuture<Kind> running = QtConcurrent::run([&work] { return failureOf(work); });
    returned = QTest::qWaitFor([&running] { return running.isFinished(); }, 20000);
    while (!running.isFinished()) {
        ::close(::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK));
        QTest::qWait(10);
    }
    return running.result();
}

} // namespace

class CraftedRegisterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(200); }
    void init()
    {
        clearSettings();
        AppState::reset();
    }

    // Each file would crash or hang the engine (shown in a child process) or holds what is
    // not ours; each is refused at the open, before the engine reads its object list, with
    // the same sentence for the login window's list and for a write, and the file stays
    // exactly as it was.
    void craftedRegistersAreRefusedAtOpen_data()
    {
        QTest::addColumn<QString>("craft");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<Danger>("danger");
        QTest::newRow("User a view") << QStringLiteral(R"(DROP TABLE "User";
CREATE VIEW "User" AS SELECT 'boss' AS "UID", '' AS "PWD", '超级权限' AS "权限")")
                                     << LoginRead << Danger::None;
        QTest::newRow("User a full-text table over a view reading crafted segments")
            << CraftedSegments + QStringLiteral(R"(
CREATE VIEW "Accounts" AS SELECT "x" AS "UID", "x" AS "PWD", "x" AS "权限" FROM "Seg" WHERE "Seg" MATCH 'alpha';
DROP TABLE "User";
CREATE VIRTUAL TABLE "User" USING fts4(content="Accounts", "UID", "PWD", "权限");)")
            << LoginRead << Danger::Crash;
        QTest::newRow("a trigger on Detail reading crafted segments")
            << CraftedSegments + QStringLiteral(R"(
CREATE TRIGGER "Steal" BEFORE INSERT ON "Detail" BEGIN SELECT count(*) FROM "Seg" WHERE "Seg" MATCH 'alpha'; END;)")
            << AddWrite << Danger::Crash;
        QTest::newRow("User a view that never ends") << QStringLiteral(R"(DROP TABLE "User";
CREATE VIEW "User" AS WITH RECURSIVE "n"("i") AS (SELECT 1 UNION ALL SELECT "i" + 1 FROM "n")
  SELECT "i" AS "UID", '' AS "PWD", '' AS "权限" FROM "n" WHERE "i" < 0)")
                                                     << LoginRead << Danger::Hang;
        // The engine itself crashes while it parses this list, before any statement runs.
        QTest::newRow("an object the engine cannot parse") << QStringLiteral(R"(PRAGMA writable_schema = ON;
INSERT INTO sqlite_master VALUES ('table', 'Copy', 'Copy', 0, 'CREATE TABLE "Copy" AS SELECT 1'))")
                                                           << LoginRead << Danger::Crash;
        QTest::newRow("a table of someone else's") << QStringLiteral(R"(CREATE TABLE "Extra" ("x"))") << LoginRead
                                                   << Danger::None;
        QTest::newRow("an index of someone else's on Detail")
            << QStringLiteral(R"(CREATE INDEX "ByFile" ON "Detail" ("文件名"))") << LoginRead << Danger::None;
        QTest::newRow("a table of ours changed") << QStringLiteral(R"(DROP TABLE "Catalog";
CREATE TABLE "Catalog" ("Name" TEXT))") << LoginRead << Danger::None;
    }

    void craftedRegistersAreRefusedAtOpen()
    {
        QFETCH(QString, craft);
        QFETCH(QString, statement);
        QFETCH(Danger, danger);
        TestRegister reg;
        reg.addType(QStringLiteral("合同"));
        reg.craft(craft);
        if (danger != Danger::None)
            QCOMPARE(dangerOf(reg.path(), statement), danger);
        const QByteArray before = bytesOf(reg.path());

        DatabaseError refusal(Kind::Other, QString());
        try {
            Database db = openRegister();
            QFAIL("the crafted register opened");
        } catch (const DatabaseError &error) {
            refusal = error;
        }
        QCOMPARE(refusal.kind(), Kind::Foreign);
        QCOMPARE(describe(refusal),
                 QStringLiteral("数据库文件中有不属于本系统的内容，可能已被改动，为安全起见不能使用！"));

        // The login window lists accounts this way, the add window writes this way.
        QCOMPARE(failureOf([] {
                     Database db = openRegister();
                     UserTable::readAll(db);
                 }),
                 Kind::Foreign);
        QCOMPARE(failureOf([] {
                     Database db = openRegister();
                     Records::insert(db, {QStringLiteral("n-1"), {}, {}, {}, QStringLiteral("合同")});
                 }),
                 Kind::Foreign);
        {
            Settings::write(Settings::DatabasePath, reg.path());
            ScriptedMessages msgs;
            msgs.expect(describe(refusal));
            frmLogin window;
            QVERIFY(msgs.allAnswered());
            QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("UserTxt"))->count(), 0);
        }
        QCOMPARE(bytesOf(reg.path()), before);
    }

    // Another instance changing the file while a connection is open: the engine reads the new
    // list at the next statement, and nothing that list brings may run.
    void objectsAddedWhileOpenRunNothing()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("合同"));
        Database db = openRegister();
        reg.craft(QStringLiteral(R"(CREATE TRIGGER "Plant" BEFORE INSERT ON "Detail"
BEGIN INSERT INTO "Catalog" VALUES ('planted'); END)"));
        QCOMPARE(failureOf([&db] { Records::insert(db, {QStringLiteral("n-1"), {}, {}, {}, QStringLiteral("合同")}); }),
                 Kind::Foreign);
        reg.craft(QStringLiteral(R"(DROP TRIGGER "Plant"; DROP TABLE "User";
CREATE VIEW "User" AS SELECT "Name" AS "UID", '' AS "PWD", '超级权限' AS "权限" FROM "Catalog")"));
        QCOMPARE(failureOf([&db] { UserTable::readAll(db); }), Kind::Foreign);
        QCOMPARE(engineColumn(reg.path(), Password, QStringLiteral(R"(SELECT "Name" FROM "Catalog")")),
                 QStringList{QStringLiteral("合同")});
        QCOMPARE(engineColumn(reg.path(), Password, QStringLiteral(R"(SELECT count(*) FROM "Detail")")),
                 QStringList{QStringLiteral("0")});
    }

    // Statements the program never makes are refused by the engine on our own register, and
    // leave it as it was.
    void statementsNotOursAreRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("attach") << QStringLiteral("ATTACH DATABASE ':memory:' AS \"other\"");
        QTest::newRow("view") << QStringLiteral(R"(CREATE VIEW "v" AS SELECT 1)");
        QTest::newRow("temporary view") << QStringLiteral(R"(CREATE TEMP VIEW "v" AS SELECT 1)");
        QTest::newRow("trigger") << QStringLiteral(
            R"(CREATE TRIGGER "t" BEFORE INSERT ON "Detail" BEGIN SELECT 1; END)");
        QTest::newRow("table") << QStringLiteral(R"(CREATE TABLE "Extra" ("x"))");
        QTest::newRow("drop") << QStringLiteral(R"(DROP TABLE "Config")");
        QTest::newRow("rename") << QStringLiteral(R"(ALTER TABLE "Config" RENAME TO "Other")");
        QTest::newRow("writable schema") << QStringLiteral("PRAGMA writable_schema = ON");
        QTest::newRow("the temporary object list") << QStringLiteral(R"(SELECT * FROM sqlite_temp_master)");
        QTest::newRow("recursive query") << QStringLiteral(
            R"(WITH RECURSIVE "n"("i") AS (SELECT 1 UNION ALL SELECT "i" + 1 FROM "n") SELECT "i" FROM "n")");
        QTest::newRow("a function not ours") << QStringLiteral("SELECT randomblob(1000000)");
        QTest::newRow("the tokenizer function") << QStringLiteral("SELECT fts3_tokenizer('simple')");
        QTest::newRow("savepoint") << QStringLiteral("SAVEPOINT \"s\"");
    }

    void statementsNotOursAreRefused()
    {
        QFETCH(QString, sql);
        TestRegister reg;
        const QByteArray before = bytesOf(reg.path());
        Database db = openRegister();
        QCOMPARE(failureOf([&] { db.exec(sql); }), Kind::Foreign);
        db.close();
        QCOMPARE(bytesOf(reg.path()), before);
    }

    // A full-text table needs one entry in the list of our objects: the engine's own tables
    // for it come with it, and its own statements on them pass.
    void aFullTextTableOfOursNeedsOneEntry()
    {
        const OwnSchema::Reference reference =
            OwnSchema::build({{QStringLiteral("Search"), QStringLiteral(R"(CREATE VIRTUAL TABLE "Search" USING fts4("text"))")}},
                             nullptr);
        for (const char *table : {"Search", "Search_content", "Search_segments", "Search_segdir", "Search_docsize",
                                  "Search_stat"})
            QVERIFY2(reference.tables.contains(QLatin1String(table)), table);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, R"(CREATE VIRTUAL TABLE "Search" USING fts4("text"))", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        {
            Guard guard(db, Guard::Trust::Register, reference.tables);
            for (const char *sql :
                 {R"(INSERT INTO "Search" ("docid", "text") VALUES (1, 'alpha beta'), (2, 'beta gamma'))",
                  R"(SELECT "text" FROM "Search" WHERE "docid" = 2)",
                  R"(UPDATE "Search" SET "text" = 'delta' WHERE "docid" = 1)",
                  R"(DELETE FROM "Search" WHERE "docid" = 2)", R"(INSERT INTO "Search" ("Search") VALUES ('optimize'))"}) {
                guard.start();
                QVERIFY2(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
            }
        }
        QList<RegisterFile::SchemaRow> rows;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i))); };
            rows.append({text(0), text(1), text(2),
                         sqlite3_column_type(statement, 3) == SQLITE_NULL ? std::nullopt : std::optional(text(3))});
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        QCOMPARE(OwnSchema::judge(rows, reference), OwnSchema::Verdict::Ours);
        // A part of it alone is not ours.
        rows.removeIf([](const RegisterFile::SchemaRow &row) { return row.name == QLatin1String("Search_stat"); });
        QCOMPARE(OwnSchema::judge(rows, reference), OwnSchema::Verdict::Foreign);
    }

    // A statement past its time stops as a failure with its own sentence, and writes nothing.
    void aStatementPastItsTimeIsStopped()
    {
        TestRegister reg;
        const EngineRefusal slow(QStringLiteral(R"(BEFORE INSERT ON "Catalog")"),
                                 QStringLiteral(R"(SELECT count(*) FROM (WITH RECURSIVE "n"("i") AS
  (SELECT 1 UNION ALL SELECT "i" + 1 FROM "n" LIMIT 200000000) SELECT "i" FROM "n"))"));
        Database::setTimeLimit(100);
        const auto restore = qScopeGuard([] { Database::setTimeLimit(30000); });
        DatabaseError stopped(Kind::Other, QString());
        try {
            Database db = openRegister();
            ArchiveTypes::add(db, QStringLiteral("合同"));
            QFAIL("the statement ran to its end");
        } catch (const DatabaseError &error) {
            stopped = error;
        }
        QCOMPARE(stopped.kind(), Kind::TimedOut);
        QCOMPARE(describe(stopped), QStringLiteral("数据库操作用时过长，已被中止，请检查数据库文件！"));
        QVERIFY(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")")).isEmpty());
    }

    // The object list read from the pages is the one the engine reads, for the register's
    // pages of 1 KB and for pages of 4 KB.
    void thePagesListWhatTheEngineLists_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::newRow("1 KB") << 1024;
        QTest::newRow("4 KB") << 4096;
    }

    void thePagesListWhatTheEngineLists()
    {
        QFETCH(int, pageSize);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        engineExec(path, Password,
                   QStringLiteral("PRAGMA cipher_page_size = %1; ").arg(pageSize)
                       + QStringLiteral(R"(CREATE TABLE "Catalog" ("Name" TEXT COLLATE UNOCASE UNIQUE);)")
                       + QStringLiteral(R"(CREATE TABLE "Wide" ("x" TEXT DEFAULT ')") + QString(5000, QLatin1Char('w'))
                       + QStringLiteral("'); CREATE INDEX \"ByX\" ON \"Wide\" (\"x\");"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::optional<RegisterFile::CipherPages> pages = RegisterFile::CipherPages::open(
            [&bytes](qint64 offset, char *data, int size) {
                if (offset + size > bytes.size())
                    return false;
                memcpy(data, bytes.constData() + offset, size_t(size));
                return true;
            },
            bytes.size(), KeyCache::derive(Password.toUtf8(), bytes.left(16)));
        QVERIFY(pages);
        QCOMPARE(pages->pageSize(), pageSize);
        const std::optional<QList<RegisterFile::SchemaRow>> rows = RegisterFile::readSchema(*pages);
        QVERIFY(rows);
        QStringList listed;
        for (const RegisterFile::SchemaRow &row : *rows)
            listed << row.type + QLatin1Char(' ') + row.name + QLatin1Char(' ') + row.sql.value_or(QStringLiteral("-"));
        QCOMPARE(listed, engineColumn(path, Password,
                                      QStringLiteral("PRAGMA cipher_page_size = %1; ").arg(pageSize)
                                          + QStringLiteral("SELECT type || ' ' || name || ' ' || coalesce(sql, '-') "
                                                           "FROM sqlite_master")));
        // Another key passes no page.
        QVERIFY(!RegisterFile::CipherPages::open([&bytes](qint64 offset, char *data, int size) {
                     memcpy(data, bytes.constData() + offset, size_t(size));
                     return true;
                 },
                 bytes.size(), QByteArray(32, 'k')));
    }

    // What stands where the register's journal goes and is no file of its own (a pipe, a
    // folder, a link anywhere) is refused: through a link the engine would write its journal
    // into a file of someone's choosing, and the look for a dead writer's journal would wait
    // at a pipe for ever. Found at the open or at a write it is the medium's fault. The file a
    // link names stays as it was (or is not made), the register opens as before once the
    // thing is gone.
    void aJournalThatIsNoFileIsRefused_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("when");
        for (const char *when : {"before the open", "at a write"})
            for (const char *shape : {"pipe", "link to a pipe", "folder", "link to a file", "link to no file"})
                QTest::addRow("%s %s", shape, when) << QString::fromLatin1(shape) << QString::fromLatin1(when);
        for (const char *shape : {"link to a file", "link to no file"})
            QTest::addRow("%s at a write of the engine's own", shape)
                << QString::fromLatin1(shape) << QStringLiteral("at the engine's write");
    }

    void aJournalThatIsNoFileIsRefused()
    {
        QFETCH(QString, shape);
        QFETCH(QString, when);
        TestRegister reg;
        reg.addType(QStringLiteral("合同"));
        const QString journal = reg.path() + QStringLiteral("-journal");
        const QString named = reg.folder() + QStringLiteral("/named");
        // A file whose first byte is zero is no journal to roll back: it would be written over.
        const QByteArray someones = QByteArray(1, '\0') + QByteArray("someone's");
        const auto plant = [&] {
            if (shape == QLatin1String("folder")) {
                QVERIFY(QDir().mkdir(journal));
                return;
            }
            const bool link = shape.startsWith(QLatin1String("link"));
            if (shape.endsWith(QLatin1String("pipe")))
                QCOMPARE(mkfifo(QFile::encodeName(link ? named : journal).constData(), 0600), 0);
            if (shape == QLatin1String("link to a file")) {
                QFile file(named);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(someones);
            }
            if (link)
                QVERIFY(QFile::link(named, journal));
        };
        const QString pipe = shape == QLatin1String("link to a pipe") ? named : journal;
        bool returned = false;
        if (when == QLatin1String("before the open")) {
            plant();
            QCOMPARE(failureBesidePipe(pipe, [&reg] { Database::open(reg.path(), reg.connectString()); }, returned),
                     Kind::Io);
        } else if (when == QLatin1String("at a write")) {
            Database db = Database::open(reg.path(), reg.connectString());
            plant();
            QCOMPARE(failureBesidePipe(pipe, [&db] {
                         Transaction transaction(db);
                         db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"), {QStringLiteral("新")}).exec();
                         transaction.commit();
                     }, returned),
                     Kind::Io);
        } else {
            Database db = Database::open(reg.path(), reg.connectString());
            plant();
            // No transaction of ours looks first: the engine's own open of the journal refuses the link.
            QVERIFY(failureBesidePipe(pipe, [&db] { db.exec(QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('新'))")); },
                                      returned)
                    != Kind::Other);
        }
        QVERIFY(returned);

        if (shape == QLatin1String("link to a file"))
            QCOMPARE(bytesOf(named), someones);
        if (shape == QLatin1String("link to no file"))
            QVERIFY(!QFileInfo::exists(named));
        if (shape == QLatin1String("folder"))
            QVERIFY(QDir().rmdir(journal));
        QFile::remove(journal); // the engine may have taken a pipe away
        QVERIFY(!QFileInfo(journal).isSymLink() && !QFileInfo::exists(journal));
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")")), QStringList{QStringLiteral("合同")});
    }

    // A pipe put in the register's place while it is open is another file there: its identity
    // is none, and the next write is refused as into a replaced register, at once.
    void aPipeInTheFilesPlaceIsNoRegister()
    {
        TestRegister reg;
        Database db = Database::open(reg.path(), reg.connectString());
        QVERIFY(QFile::remove(reg.path()));
        QCOMPARE(mkfifo(QFile::encodeName(reg.path()).constData(), 0600), 0);

        bool returned = false;
        QByteArray identity = "unread";
        failureBesidePipe(reg.path(), [&] { identity = Database::identityOf(reg.path()); }, returned);
        QVERIFY(returned);
        QCOMPARE(identity, QByteArray());
        QCOMPARE(failureBesidePipe(reg.path(), [&db] { Transaction transaction(db); }, returned), Kind::Replaced);
        QVERIFY(returned);
    }
};

DOSSIVA_TEST(CraftedRegisterTest)
#include "test_crafted.moc"
