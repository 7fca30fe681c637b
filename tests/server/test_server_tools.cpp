/*
 * Runs the database command-line tool as a separate process and judges it by its exit code, its
 * output and direct reads of the registers it touched. One helper feeds the tool its login lines
 * and gathers the result, another flattens a register's records into sorted text, so that a file
 * and a server compare with one equality. The init test makes a database of its own and drops it
 * at the end. The copy test is a chain in which each step uses what the one before left: file to
 * server, server to a second file, then a copy that must be refused.
 */
#include "TestServer.h"
#include "TestSupport.h"

#include "data/Audit.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/ServerAddress.h"
#include "data/ServerConnection.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run tool(const QStringList &arguments, const QByteArray &input)
{
    // Closing the write channel gives the tool an end of input after the given lines, so a further
    // read cannot hang. The wait is capped at four minutes, which has to cover a copy of 100,000
    // records.
    QProcess process;
    process.start(QStringLiteral(DOSSIVA_DB_TOOL), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(240000);
    // A crash is reported as -1, so a test expecting 1 for an orderly refusal does not pass on a
    // tool that died.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The query names no order, and a file and a server may return rows differently, so sorting
// happens here on the joined text. Duplicates stay in the list, so a record copied twice would
// show as a difference.
QStringList sortedRecords(Database &db)
{
    QStringList rows;
    Statement statement =
        db.prepare(QStringLiteral(R"(SELECT "档案号", "文件名", "文件说明", "参考说明", "Name" FROM "Detail")"));
    while (statement.next())
        rows << QStringList{statement.text(0), statement.text(1), statement.text(2), statement.text(3), statement.text(4)}
                    .join(QLatin1Char('|'));
    rows.sort();
    return rows;
}

} // namespace

class ServerToolsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
    }
    void cleanup() { Database::dropServerConnections(); }

    // init --server makes the database, the register and its first operator, who then logs
    // in with the password read from standard input; a second init changes nothing.
    void initMakesARegisterOnTheServer()
    {
        const QString database = QStringLiteral("init%1").arg(QCoreApplication::applicationPid());
        // A failed check returns from the test at once, so the clean-up hangs on scope exit. The
        // database goes first because PostgreSQL refuses to drop a role that still owns objects or
        // holds rights in it; FORCE ends sessions still connected to it.
        const auto drop = qScopeGuard([&] {
            auto admin = TestServer::admin();
            admin->run(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database));
            for (const QString &role : {QStringLiteral("boss"), database + QStringLiteral("_只能添加"),
                                        database + QStringLiteral("_不能修改"), database + QStringLiteral("_可以修改"),
                                        database + QStringLiteral("_超级权限"), database + QStringLiteral("_manager")})
                admin->run(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role));
        });
        const Run made = tool({QStringLiteral("init"), QStringLiteral("--server"), TestServer::adminAddress(database),
                               QStringLiteral("--user"), QStringLiteral("boss")},
                              "boss-pw\n");
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        const QString path = ServerAddress{QStringLiteral("127.0.0.1"), TestServer::port(), database}.text();
        {
            // Logging in as boss shows that the password was taken from standard input without its
            // line end. The type added here is the mark that the second init must leave in place.
            Database db = Database::open(path, ConnectString::make(QStringLiteral("boss"), QStringLiteral("boss-pw")));
            Statement level = db.prepare(QStringLiteral("SELECT dossiva.current_level()"));
            QVERIFY(level.next());
            QCOMPARE(level.text(0), QStringLiteral("超级权限"));
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("甲")), ArchiveTypes::Write::Done);
        }
        // The second run names another operator and password. It must end with 1, and boss must
        // still get in afterwards and find the one type.
        const Run again = tool({QStringLiteral("init"), QStringLiteral("--server"), TestServer::adminAddress(database),
                                QStringLiteral("--user"), QStringLiteral("other")},
                               "other-pw\n");
        QCOMPARE(again.exitCode, 1);
        Database db = Database::open(path, ConnectString::make(QStringLiteral("boss"), QStringLiteral("boss-pw")));
        QCOMPARE(ArchiveTypes::names(db), QStringList{QStringLiteral("甲")});
    }

    // 100,000 records from a file to a server and back to another file, each way all or
    // nothing and read back; a copy into a register that holds records is refused whole.
    void copyCarriesARegisterBothWays()
    {
        TestRegister file;
        {
            Database db = Database::open(file.path(), ConnectString::make(file.databasePassword()));
            // One transaction covers all 100,200 inserts, which spares a commit for each row.
            Transaction transaction(db);
            Statement type = db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"));
            for (int t = 0; t < 200; ++t) {
                type.bind(1, QStringLiteral("类型%1").arg(t));
                type.exec();
                type.reset();
            }
            Statement record = db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, ?, ?))"));
            for (int i = 0; i < 100000; ++i) {
                // Record i goes to type i % 200, so each type gets 500 records. The fourth field
                // is filled for multiples of seven only and is a null string otherwise, so the
                // copy has to carry both forms, besides Chinese and other non-ASCII letters.
                record.bindAll({QStringLiteral("No-%1").arg(i), QStringLiteral("/文件/%1.bmp").arg(i),
                                QStringLiteral("说明 ß ς %1").arg(i), i % 7 ? QString() : QStringLiteral("参考"),
                                QStringLiteral("类型%1").arg(i % 200)});
                record.exec();
                record.reset();
            }
            transaction.commit();
        }
        QStringList original;
        {
            Database db = Database::open(file.path(), ConnectString::make(file.databasePassword()));
            original = sortedRecords(db);
        }

        ServerRegister server;
        // Name and password on a line each; the same input serves all three copies, since each has
        // the server at one end.
        const QByteArray login = "admin\nsecret\n";
        const Run up = tool({QStringLiteral("copy"), file.path(), server.path()}, login);
        QVERIFY2(up.exitCode == 0, qPrintable(up.err));
        QVERIFY2(up.out.contains(QLatin1String("Copied 200 types, 100000 records")), qPrintable(up.out));
        {
            Database db = Database::open(server.path(), server.connectString());
            QCOMPARE(sortedRecords(db), original);
            // The trail begins with the copy (and the company information it brought).
            const QList<Audit::Row> trail = Audit::read(db, {}, 10);
            // Up to ten rows are asked for although two are expected, so extra entries, such as
            // one for each record, would make the count fail.
            QCOMPARE(trail.size(), 2);
            QCOMPARE(trail[0].kind, QStringLiteral("import"));
            QCOMPARE(trail[0].subject, QStringLiteral("200 个档案类型、100000 条档案，复制自 ") + file.path());
            QCOMPARE(trail[0].operatorName, QStringLiteral("admin"));
        }

        TestRegister back;
        const Run down = tool({QStringLiteral("copy"), server.path(), back.path()}, login);
        QVERIFY2(down.exitCode == 0, qPrintable(down.err));
        QVERIFY2(down.out.contains(QLatin1String("Copied 200 types, 100000 records")), qPrintable(down.out));
        {
            Database db = Database::open(back.path(), ConnectString::make(back.databasePassword()));
            QCOMPARE(sortedRecords(db), original);
            // The copy's own indexes find its records.
            qsizetype found = 0;
            for (const Repository::TypeRecords &type :
                 Repository::readTree(db, {QStringLiteral("No-4242"), Repository::searchableFields()}))
                found += type.records.size();
            // The text matches No-4242 itself and No-42420 to No-42429, which makes 11. Numbers
            // end at 99999, so no longer ones match, and the "No-" keeps out numbers with 4242
            // further in, such as No-14242.
            QCOMPARE(found, qsizetype(11));
        }

        // Into a register with records: nothing is written.
        const Run refused = tool({QStringLiteral("copy"), back.path(), server.path()}, login);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QLatin1String("not empty")), qPrintable(refused.err));
        // A copy that had added its records before failing would show more than 100,000 here.
        QCOMPARE(server.adminColumn(QStringLiteral(R"(SELECT count(*) FROM dossiva."Detail")")),
                 QStringList{QStringLiteral("100000")});
    }
};

DOSSIVA_TEST(ServerToolsTest)
#include "test_server_tools.moc"
