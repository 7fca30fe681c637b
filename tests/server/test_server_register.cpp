/*
 * Checks the data layer against a PostgreSQL register: letter case rules, writes and constraints,
 * login and TLS, snapshots, and how failures are classified. The letter case test runs the same
 * calls on a file register and a server register, wrapped as Engine and kept in m_engines for the
 * rows that follow; the other tests each build a ServerRegister and open a Database on it.
 * Expected failures are compared by their DatabaseError kind. Timeouts, the TLS demand,
 * environment variables and kept connections are shared by the whole process, so init(), cleanup()
 * and scope guards put them back between tests.
 */
#include "TestServer.h"
#include "TestSupport.h"

#include "data/ConfigTable.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/Schema.h"
#include "data/ServerConnection.h"
#include "data/ServerStatement.h"
#include "data/UserTable.h"

#include <QFile>
#include <QTest>
#include <QtConcurrent>

#include <memory>
#include <optional>

#include <csignal>

using Kind = DatabaseError::Kind;

namespace {

// One register on either engine, reached as the program reaches it.
struct Engine {
    QString name;
    // Exactly one of file and server is set; path() and connect() take the server whenever file is
    // null.
    std::unique_ptr<TestRegister> file;
    std::unique_ptr<ServerRegister> server;

    QString path() const { return file ? file->path() : server->path(); }
    QString connect() const
    {
        return file ? ConnectString::make(file->databasePassword()) : server->connectString();
    }
    Database open() const { return Database::open(path(), connect()); }
};

std::vector<std::unique_ptr<Engine>> bothEngines()
{
    std::vector<std::unique_ptr<Engine>> engines;
    auto file = std::make_unique<Engine>();
    file->name = QStringLiteral("file");
    file->file = std::make_unique<TestRegister>();
    engines.push_back(std::move(file));
    auto server = std::make_unique<Engine>();
    server->name = QStringLiteral("server");
    server->server = std::make_unique<ServerRegister>();
    engines.push_back(std::move(server));
    return engines;
}

} // namespace

class ServerRegisterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
        // Puts back the longer wait after the lock test, which lowers it to 200 ms for the whole
        // process.
        Database::setBusyTimeout(5000);
    }
    // Kept connections outlive a Database object, so the next test must not meet one made under
    // this test's settings.
    void cleanup() { Database::dropServerConnections(); }
    void cleanupTestCase() { m_engines.clear(); }

    // The same answers on the file and on the server: equality, uniqueness and the
    // contains-match, letter case ignored the Unicode way and nothing more.
    void letterCaseRulesAgreeOnBothEngines_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("equal");
        const auto row = [](const char *name, const char16_t *a, const char16_t *b, bool equal) {
            QTest::newRow(name) << QString::fromUtf16(a) << QString::fromUtf16(b) << equal;
        };
        row("ascii", u"AB-1", u"ab-1", true);
        row("chinese", u"档案-甲", u"档案-甲", true);
        row("traditional is another text", u"档案", u"檔案", false);
        row("umlaut", u"Ä-1", u"ä-1", true);
        // Folding goes from one character to one character: ß stays itself and does not grow to
        // ss, while ẞ in the next row folds to ß.
        row("sharp s is not ss", u"ß", u"SS", false);
        row("capital sharp s", u"ẞ", u"ß", true);
        // İ has no single-character fold to a plain i, and ı in the next row is likewise a letter
        // of its own.
        row("dotted capital i", u"İ", u"i", false);
        row("dotless i", u"ı", u"I", false);
        row("final sigma", u"ς", u"Σ", true);
        row("final and medial sigma", u"ς", u"σ", true);
        row("micro sign and mu", u"µ", u"Μ", true);
        row("kelvin sign", u"K", u"k", true);
        row("angstrom sign", u"Å", u"å", true);
        row("long s", u"ſ", u"S", true);
        row("fullwidth", u"ＡＢ", u"ａｂ", true);
        // Case is folded but width is not: fullwidth Ａ matches fullwidth ａ, not a.
        row("fullwidth is not ascii", u"Ａ", u"a", false);
        // No normalisation takes place, so a single é and an e with a combining accent remain two
        // texts.
        row("composed is not decomposed", u"é", u"e\u0301", false);
        row("titlecase digraph", u"ǅ", u"ǆ", true);
        row("cherokee", u"Ꭰ", u"ꭰ", true);
        row("deseret", u"𐐀", u"𐐨", true);
        row("rounded ve", u"ᲀ", u"В", true);
        row("circled letter", u"Ⓐ", u"ⓐ", true);
        row("georgian mtavruli", u"Ა", u"ა", true);
        row("trailing blank counts", u"A", u"a ", false);
    }
    void letterCaseRulesAgreeOnBothEngines()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, equal);
        // The program's own comparison is checked before the databases, so that a wrong rule there
        // is told apart from a database that differs from it.
        QCOMPARE(TextMatch::compare(stored, typed) == 0, equal);
        // Both registers serve every case: each case's texts stand behind a mark of its own.
        if (m_engines.empty())
            m_engines = bothEngines();
        const std::vector<std::unique_ptr<Engine>> &engines = m_engines;
        static int caseNumber = 0;
        // The first case gives 1|AB-1 and 1|ab-1. Without the mark, ς would be added by two cases,
        // and the second add would return Exists instead of Done.
        const QString mark = QStringLiteral("%1|").arg(++caseNumber);
        stored.prepend(mark);
        typed.prepend(mark);
        for (const auto &engine : engines) {
            Database db = engine->open();
            QCOMPARE(ArchiveTypes::add(db, stored), ArchiveTypes::Write::Done);
            QCOMPARE(ArchiveTypes::exists(db, typed), equal);
            QCOMPARE(ArchiveTypes::add(db, typed),
                     equal ? ArchiveTypes::Write::Exists : ArchiveTypes::Write::Done);
            // The stored text stands between 前 and 后 in the description, so a hit below needs a
            // contains-match and not equality.
            const Records::Record record{stored, QString(), QStringLiteral("前") + stored + QStringLiteral("后"),
                                         QString(), stored};
            QCOMPARE(Records::insert(db, record), Records::Write::Done);
            QVERIFY2(Records::numberExists(db, typed) == equal, qPrintable(engine->name));
            // The twin has an empty description. When it is accepted as a record of its own, it
            // therefore cannot add a hit to the search in Description.
            const Records::Record twin{typed, QString(), QString(), QString(), stored};
            QCOMPARE(Records::insert(db, twin), equal ? Records::Write::Duplicate : Records::Write::Done);
            // The contains-match finds the stored text inside the description.
            const auto tree = Repository::readTree(db, {typed, {Schema::Description}});
            qsizetype found = 0;
            for (const auto &type : tree)
                found += type.records.size();
            QVERIFY2((found > 0) == equal, qPrintable(engine->name));
        }
    }

    void recordsTypesAndCompanyOnTheServer()
    {
        ServerRegister reg;
        Database db = Database::open(reg.path(), reg.connectString());
        QCOMPARE(ArchiveTypes::add(db, QStringLiteral("合同")), ArchiveTypes::Write::Done);
        QCOMPARE(ArchiveTypes::add(db, QStringLiteral("发票")), ArchiveTypes::Write::Done);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Records::insert(db, {QStringLiteral("HT-%1").arg(i), QStringLiteral("a.doc"), QStringLiteral("说明"),
                                          QString(), QStringLiteral("合同")}),
                     Records::Write::Done);
        // The old number is given as ht-1 though HT-1 is stored, so the lookup has to ignore
        // letter case.
        QCOMPARE(Records::replace(db, QStringLiteral("合同"), QStringLiteral("ht-1"),
                                  {QStringLiteral("HT-1b"), QString(), QString(), QString(), QStringLiteral("合同")}),
                 Records::Write::Done);
        // The records move with the type, as the tree below shows all three under 协议. Renaming
        // onto 发票 is refused because that name is taken.
        QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("合同"), QStringLiteral("协议")), ArchiveTypes::Write::Done);
        QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("协议"), QStringLiteral("发票")), ArchiveTypes::Write::Exists);
        // The server gives rows in its own order: a changed row may move to the end.
        QHash<QString, QStringList> tree;
        for (auto &type : Repository::readTree(db)) {
            type.records.sort();
            tree.insert(type.type, type.records);
        }
        QCOMPARE(tree.size(), 2);
        QCOMPARE(tree.value(QStringLiteral("协议")),
                 (QStringList{QStringLiteral("HT-0"), QStringLiteral("HT-1b"), QStringLiteral("HT-2")}));
        QCOMPARE(Repository::readDetails(db, QStringLiteral("ht-0"))->fileName, QStringLiteral("a.doc"));
        QCOMPARE(Repository::deleteRecord(db, QStringLiteral("协议"), QStringLiteral("HT-0")), 1);
        // Two records, HT-1b and HT-2, still belong to 协议 here. The count of 0 afterwards shows
        // that removing a type takes its records along.
        ArchiveTypes::remove(db, QStringLiteral("协议"));
        QCOMPARE(reg.adminColumn(QStringLiteral(R"(SELECT count(*) FROM dossiva."Detail")")), QStringList{QStringLiteral("0")});

        const ConfigRow company{QStringLiteral("公司"), QStringLiteral("地址"), QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("张三"), QStringLiteral("/p.bmp")};
        ConfigTable::replace(db, company);
        QCOMPARE(ConfigTable::readFirst(db), company);

        QCOMPARE(UserTable::count(db), 1);
        QVERIFY(UserTable::exists(db, QStringLiteral("ADMIN")));
        QCOMPARE(UserTable::readAll(db).first().authority, QStringLiteral("超级权限"));
    }

    void aRecordNeedsItsTypeAtCommit()
    {
        ServerRegister reg;
        Database db = Database::open(reg.path(), reg.connectString());
        // failureOf() wraps the statement and the commit together, so the refusal counts whichever
        // of the two raises it. The exception leaves the Transaction uncommitted.
        QCOMPARE(failureOf([&] {
                     Transaction t(db);
                     db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, '', '', '', ?))"),
                                {QStringLiteral("X-1"), QStringLiteral("无此类型")})
                         .exec();
                     t.commit();
                 }),
                 Kind::Constraint);
        QCOMPARE(ArchiveTypes::add(db, QStringLiteral("甲")), ArchiveTypes::Write::Done);
        QCOMPARE(Records::insert(db, {QStringLiteral("J-1"), {}, {}, {}, QStringLiteral("甲")}), Records::Write::Done);
        // Renaming the type alone would leave its record without one.
        QCOMPARE(failureOf([&] {
                     // The update goes to "Catalog" directly, past ArchiveTypes::rename(), so J-1
                     // still names 甲 when the transaction commits.
                     Transaction t(db);
                     db.prepare(QStringLiteral(R"(UPDATE "Catalog" SET "Name" = ? WHERE "Name" = ?)"),
                                {QStringLiteral("乙"), QStringLiteral("甲")})
                         .exec();
                     t.commit();
                 }),
                 Kind::Constraint);
        // A new spelling of the same name keeps the records' type.
        QCOMPARE(ArchiveTypes::add(db, QStringLiteral("Type")), ArchiveTypes::Write::Done);
        QCOMPARE(Records::insert(db, {QStringLiteral("T-1"), {}, {}, {}, QStringLiteral("Type")}), Records::Write::Done);
        // TYPE equals the old name under the letter case rule, yet this must not be answered with
        // Exists, as a rename onto another type is.
        QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("Type"), QStringLiteral("TYPE")), ArchiveTypes::Write::Done);
        QCOMPARE(reg.adminColumn(QStringLiteral(R"(SELECT "Name" FROM dossiva."Detail" WHERE "档案号" = 'T-1')")),
                 QStringList{QStringLiteral("TYPE")});
        // Blank numbers stay out, as on the file.
        QCOMPARE(failureOf([&] { Records::insert(db, {QStringLiteral("  "), {}, {}, {}, QStringLiteral("甲")}); }),
                 Kind::Constraint);
    }

    void loginFailuresAreTold()
    {
        ServerRegister reg;
        QCOMPARE(failureOf([&] { Database::open(reg.path(), reg.connectString(QStringLiteral("admin"), QStringLiteral("wrong"))); }),
                 Kind::WrongPassword);
        // An unknown name gives the same kind as a wrong password, so the answer does not tell
        // which operators exist.
        QCOMPARE(failureOf([&] { Database::open(reg.path(), reg.connectString(QStringLiteral("nobody"), QStringLiteral("x"))); }),
                 Kind::WrongPassword);
        // A closed port: nobody answers.
        const ServerAddress closed{QStringLiteral("127.0.0.1"), 1, reg.database()};
        QCOMPARE(failureOf([&] { Database::open(closed.text(), reg.connectString()); }), Kind::Unreachable);
        QVERIFY(!ServerConnection::answers(closed));
        QVERIFY(ServerConnection::answers(*ServerAddress::parse(reg.path())));
        // A database without a register.
        reg.adminExec(QStringLiteral("DROP SCHEMA dossiva CASCADE"));
        // Dropping the kept connections makes the open below log in anew and look at the database
        // as it now is.
        Database::dropServerConnections();
        const Kind missing = failureOf([&] { Database::open(reg.path(), reg.connectString()); });
        QVERIFY(missing == Kind::NotARegister || missing == Kind::Refused);
    }

    // Over TLS the server's certificate is verified: one signed by another CA is refused
    // before any password is sent.
    void tlsVerifiesTheServersCertificate()
    {
        ServerRegister reg;
        // The TLS demand holds for the whole process, and the guard lifts it even when a check
        // returns early.
        ServerPool::setTlsRequired(true);
        const auto restore = qScopeGuard([] {
            ServerPool::setTlsRequired(false);
            qunsetenv("PGSSLROOTCERT");
        });
        // libpq reads PGSSLROOTCERT when it connects, so it must be set before the open.
        qputenv("PGSSLROOTCERT", TestServer::caFile().toUtf8());
        {
            Database db = Database::open(reg.path(), reg.connectString());
            // pg_stat_ssl is the server's own view of this session, so the check shows encryption
            // in use and not merely asked for.
            QCOMPARE(db.server()->exec(QStringLiteral("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), {})
                         .text(0, 0),
                     QStringLiteral("true"));
        }
        // A kept connection has its handshake behind it and would be reused without meeting the
        // other CA.
        Database::dropServerConnections();
        qputenv("PGSSLROOTCERT", TestServer::otherCaFile().toUtf8());
        QCOMPARE(failureOf([&] { Database::open(reg.path(), reg.connectString()); }), Kind::Certificate);
        // A host name the certificate does not carry.
        qputenv("PGSSLROOTCERT", TestServer::caFile().toUtf8());
        // The address is on the same machine but is not the name in the certificate. If the server
        // does not listen there, the answer is Unreachable, so both kinds pass.
        const ServerAddress byName{QStringLiteral("127.0.0.2"), TestServer::port(), reg.database()};
        const Kind wrongName = failureOf([&] { Database::open(byName.text(), reg.connectString()); });
        QVERIFY(wrongName == Kind::Certificate || wrongName == Kind::Unreachable);
    }

    // When the certificate fails, telling it from an absent server gives nothing to whoever
    // answers: neither the typed password nor one the environment holds for the login.
    void aServerWhoseCertificateFailsGetsNoPassword()
    {
        ServerRegister reg;
        auto admin = TestServer::admin();
        const auto logLogins = [&](bool on) {
            admin->run(on ? QStringLiteral("ALTER SYSTEM SET log_connections = on") : QStringLiteral("ALTER SYSTEM RESET log_connections"));
            // ALTER SYSTEM only writes the setting down; the reload makes the running server read
            // it.
            admin->exec(QStringLiteral("SELECT pg_reload_conf()"), {});
            // The server takes the setting in its own time: a new session shows when it has.
            for (int i = 0; i < 500; ++i) {
                if (TestServer::admin()->exec(QStringLiteral("SHOW log_connections"), {}).text(0, 0) == (on ? "on" : "off"))
                    return;
                QTest::qWait(10);
            }
            QFAIL("the server did not take log_connections");
        };
        // Logging must be on before the open below, or an admitted login would leave no line to
        // find.
        logLogins(true);
        ServerPool::setTlsRequired(true);
        const auto restore = qScopeGuard([&] {
            ServerPool::setTlsRequired(false);
            qunsetenv("PGSSLROOTCERT");
            qunsetenv("PGPASSWORD");
            logLogins(false);
        });
        qputenv("PGSSLROOTCERT", TestServer::otherCaFile().toUtf8());
        // This is the password admin really has: were it sent, the login would succeed and be
        // logged.
        qputenv("PGPASSWORD", "secret");
        QCOMPARE(failureOf([&] { Database::open(reg.path(), reg.connectString()); }), Kind::Certificate);
        QFile log(TestServer::host() + QStringLiteral("/server.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The server writes this line once a login has been accepted, so its absence shows that no
        // usable password arrived.
        const QByteArray admitted = "connection authorized: user=admin database=" + reg.database().toUtf8();
        QVERIFY2(!log.readAll().contains(admitted), "a password reached a server whose certificate failed");
    }

    // Reads that must see one state see one on a server too, whatever another operator
    // commits between their statements.
    void readsInOneTransactionSeeOneMoment()
    {
        ServerRegister reg;
        Database db = Database::open(reg.path(), reg.connectString());
        Database other = Database::open(reg.path(), reg.connectString());
        const auto types = [&db] {
            Statement count = db.prepare(QStringLiteral(R"(SELECT count(*) FROM "Catalog")"));
            count.next();
            return count.text(0);
        };
        const ReadTransaction reading(db);
        // The first count comes before the other operator's insert. Without it there would be no
        // earlier state for the second count to agree with.
        const QString before = types();
        QCOMPARE(ArchiveTypes::add(other, QStringLiteral("其间")), ArchiveTypes::Write::Done);
        QCOMPARE(types(), before);
    }

    // A refused operator (a role of that name made for another database of the server) is
    // told without the password's verifier the server quotes back from the failed statement.
    void aRefusedOperatorDoesNotCarryItsVerifier()
    {
        ServerRegister reg;
        // The role exists on the server but not in this register's "User", so the insert fails on
        // making the role and not on a name already listed.
        reg.adminRun(QStringLiteral(R"(DROP ROLE IF EXISTS "别处的"; CREATE ROLE "别处的")"));
        const auto drop = qScopeGuard([&] { reg.adminRun(QStringLiteral(R"(DROP ROLE IF EXISTS "别处的")")); });
        Database db = Database::open(reg.path(), reg.connectString());
        const QString verifier = TestServer::admin(reg.database())->passwordVerifier(QStringLiteral("别处的"), QStringLiteral("pw"));
        // This also guards the check below: without a $ in the verifier, section() would give an
        // empty text, and contains() is true for that.
        QVERIFY(verifier.startsWith(QLatin1String("SCRAM-SHA-256$")));
        try {
            Transaction t(db);
            UserTable::insert(db, {QStringLiteral("别处的"), verifier, QStringLiteral("不能修改")});
            t.commit();
            QFAIL("an operator whose role exists was made");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), Kind::Duplicate);
            // Everything after the first $ is looked for, that is the verifier without its method
            // name SCRAM-SHA-256, which an error may mention.
            QVERIFY2(!error.detail().contains(verifier.section(QLatin1Char('$'), 1)), qPrintable(error.detail()));
            QVERIFY2(error.detail().contains(QStringLiteral("别处的")), qPrintable(error.detail()));
        }
    }

    // A server kept on the older reading of backslashes in quoted texts still searches.
    void searchesOnAServerWithOlderTextQuoting()
    {
        ServerRegister reg;
        // The setting applies to sessions begun afterwards, so it comes before the open.
        reg.adminExec(QStringLiteral("ALTER DATABASE \"%1\" SET standard_conforming_strings = off").arg(reg.database()));
        Database db = Database::open(reg.path(), reg.connectString());
        QCOMPARE(ArchiveTypes::add(db, QStringLiteral("甲")), ArchiveTypes::Write::Done);
        // The description holds one backslash; the other belongs to the C++ literal. A backslash
        // is also the default escape character of LIKE, which makes it the hard case for a
        // contains-match.
        QCOMPARE(Records::insert(db, {QStringLiteral("A-1"), {}, QStringLiteral("前\\后"), {}, QStringLiteral("甲")}),
                 Records::Write::Done);
        const auto tree = Repository::readTree(db, {QStringLiteral("\\后"), {Schema::Description}});
        QCOMPARE(tree.size(), 1);
        QCOMPARE(tree.first().records, QStringList{QStringLiteral("A-1")});
    }

    // A server that takes no writes (a standby, a database set read-only) says so, as a
    // read-only file does; nothing is written.
    void aServerTakingNoWritesIsReadOnly()
    {
        ServerRegister reg;
        {
            Database db = Database::open(reg.path(), reg.connectString());
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("甲")), ArchiveTypes::Write::Done);
        }
        // As a database default this reaches new sessions only, which is why the kept connection
        // is dropped before the open.
        reg.adminExec(QStringLiteral("ALTER DATABASE \"%1\" SET default_transaction_read_only = on").arg(reg.database()));
        Database::dropServerConnections();
        Database db = Database::open(reg.path(), reg.connectString());
        QCOMPARE(failureOf([&] { Records::insert(db, {QStringLiteral("A-1"), {}, {}, {}, QStringLiteral("甲")}); }),
                 Kind::ReadOnly);
        QVERIFY(ArchiveTypes::exists(db, QStringLiteral("甲")));
    }

    void aLockHeldTooLongIsBusy()
    {
        ServerRegister reg;
        {
            Database db = Database::open(reg.path(), reg.connectString());
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("甲")), ArchiveTypes::Write::Done);
        }
        // A second session holds the row lock through an update it does not commit.
        auto holder = TestServer::admin(reg.database());
        holder->run(QStringLiteral(R"(BEGIN; UPDATE dossiva."Catalog" SET "Name" = 'X' WHERE "Name" = '甲')"));
        Database::setBusyTimeout(200);
        Database db = Database::open(reg.path(), reg.connectString());
        QCOMPARE(failureOf([&] { ArchiveTypes::rename(db, QStringLiteral("甲"), QStringLiteral("乙")); }), Kind::Busy);
        // Rolling back frees the row and leaves 甲 as it was, so the same rename now finds its
        // type.
        holder->run(QStringLiteral("ROLLBACK"));
        QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("甲"), QStringLiteral("乙")), ArchiveTypes::Write::Done);
    }

    // The kept connection broke (the server ended it): an action on it fails as a broken
    // connection, and the next one connects anew.
    void aBrokenConnectionIsMadeAnewByTheNextAction()
    {
        ServerRegister reg;
        {
            Database db = Database::open(reg.path(), reg.connectString());
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("甲")), ArchiveTypes::Write::Done);
        }
        const auto endSessions = [&] {
            // Ends the sessions on this database apart from the one that asks, which would
            // otherwise cut off its own answer.
            reg.adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 "
                                         "AND pid <> pg_backend_pid()"),
                          {reg.database()});
        };
        {
            Database db = Database::open(reg.path(), reg.connectString());
            endSessions();
            // pg_terminate_backend() only sends a signal, so the sessions need a moment to end.
            QTest::qWait(50);
            QCOMPARE(failureOf([&] { Records::insert(db, {QStringLiteral("A-1"), {}, {}, {}, QStringLiteral("甲")}); }),
                     Kind::Disconnected);
        }
        // Ended between actions: the next one does not notice.
        {
            // Opened and closed at once, this leaves a kept connection for the server to end while
            // no Database uses it.
            Database db = Database::open(reg.path(), reg.connectString());
        }
        endSessions();
        QTest::qWait(50);
        Database db = Database::open(reg.path(), reg.connectString());
        QCOMPARE(Records::insert(db, {QStringLiteral("A-1"), {}, {}, {}, QStringLiteral("甲")}), Records::Write::Done);
    }

    // A server that stops answering in the middle of an action (its machine gone, the
    // network cut): the action fails within the time limit instead of holding the window,
    // nothing of a write stands, and the next action connects anew.
    void aServerThatStopsAnsweringFailsTheAction_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("reading the tree") << false;
        QTest::newRow("adding a record") << true;
    }
    void aServerThatStopsAnsweringFailsTheAction()
    {
        QFETCH(bool, write);
        ServerRegister reg;
        {
            Database db = Database::open(reg.path(), reg.connectString());
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("甲")), ArchiveTypes::Write::Done);
        }
        // An optional, so that the broken Database can be let go by reset() before a new one is
        // opened.
        std::optional<Database> db(Database::open(reg.path(), reg.connectString()));
        // The process number is needed to stop exactly this session. The signal works only with
        // the server on this machine and under a user that the test may signal.
        const pid_t backend = pid_t(db->server()->exec(QStringLiteral("SELECT pg_backend_pid()"), {}).text(0, 0).toInt());
        QVERIFY(backend > 0);
        Database::setTimeLimit(300);
        // A stopped process keeps its socket open and says nothing, unlike an ended one, whose
        // closed connection would be noticed at once.
        QCOMPARE(::kill(backend, SIGSTOP), 0);
        // Covers early returns from the checks. It is declared after reg, so the session runs
        // again before reg is destroyed.
        const auto resume = qScopeGuard([&] {
            ::kill(backend, SIGCONT);
            Database::setTimeLimit(30000);
        });
        // The kind is kept and compared later, so the session is resumed whatever came out.
        const Kind failure = failureOf([&] {
            if (write)
                Records::insert(*db, {QStringLiteral("A-1"), {}, {}, {}, QStringLiteral("甲")});
            else
                Repository::readTree(*db);
        });
        ::kill(backend, SIGCONT);
        Database::setTimeLimit(30000);
        QCOMPARE(failure, Kind::Disconnected);
        db.reset();
        // The resumed session could still carry out an insert it had received, so the table itself
        // is asked.
        QVERIFY(reg.adminColumn(QStringLiteral(R"(SELECT "档案号" FROM dossiva."Detail")")).isEmpty());
        Database again = Database::open(reg.path(), reg.connectString());
        // Done and not Duplicate: the failed write left the number A-1 free.
        QCOMPARE(Records::insert(again, {QStringLiteral("A-1"), {}, {}, {}, QStringLiteral("甲")}), Records::Write::Done);
    }

    // A value the server cannot hold whole (a zero character, from an imported file say) is
    // refused with the write; it is never stored cut short at that character.
    void aValueTheServerCannotHoldIsRefusedNotCut_data()
    {
        QTest::addColumn<int>("field"); // 0 number, 1 file name, 2 description, 3 type
        QTest::newRow("number") << 0;
        QTest::newRow("file name") << 1;
        QTest::newRow("description") << 2;
        QTest::newRow("type") << 3;
    }
    void aValueTheServerCannotHoldIsRefusedNotCut()
    {
        QFETCH(int, field);
        ServerRegister reg;
        Database db = Database::open(reg.path(), reg.connectString());
        // Three characters long with the zero in the middle; cut short there it would read 甲,
        // which looks like a valid value.
        const QString zero = QStringLiteral("甲") + QChar(0) + QStringLiteral("乙");
        Records::Record record{QStringLiteral("A-1"), QStringLiteral("a.doc"), QStringLiteral("说明"), {},
                               QStringLiteral("甲")};
        QCOMPARE(ArchiveTypes::add(db, record.type), ArchiveTypes::Write::Done);
        if (field == 3) {
            QCOMPARE(failureOf([&] { ArchiveTypes::add(db, zero); }), Kind::Constraint);
        } else {
            (field == 0 ? record.number : field == 1 ? record.fileName : record.description) = zero;
            QCOMPARE(failureOf([&] { Records::insert(db, record); }), Kind::Constraint);
        }
        QCOMPARE(reg.adminColumn(QStringLiteral(R"(SELECT count(*) FROM dossiva."Detail")")), QStringList{QStringLiteral("0")});
        // The one type is the one added above, so no form of the refused text, cut or whole, was
        // added beside it.
        QCOMPARE(reg.adminColumn(QStringLiteral(R"(SELECT "Name" FROM dossiva."Catalog")")), QStringList{QStringLiteral("甲")});
    }

private:
    std::vector<std::unique_ptr<Engine>> m_engines;
};

DOSSIVA_TEST(ServerRegisterTest)
#include "test_server_register.moc"
