#include "TestServer.h"
#include "TestSupport.h"

#include "data/Database.h"
#include "data/Records.h"

#include <QTest>
#include <QtConcurrent>

#include <optional>

using Kind = DatabaseError::Kind;

// Runs on a server of its own: it kills the server.
class ServerKillTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
    }

    // The server killed while a type of 100,000 records is renamed: afterwards the type and
    // every record carry the old name or every one the new, and the next action reconnects.
    void serverKilledDuringALargeRenameLeavesItWholeOrAbsent()
    {
        ServerRegister reg;
        reg.adminExec(QStringLiteral(R"(INSERT INTO dossiva."Catalog" VALUES ('大类'))"));
        reg.adminExec(QStringLiteral(R"(INSERT INTO dossiva."Detail" SELECT 'N-' || i, '', '', '', '大类' FROM generate_series(1, 100000) i)"));
        QFuture<Kind> rename = QtConcurrent::run([&] {
            return failureOf([&] {
                Database db = Database::open(reg.path(), reg.connectString());
                ArchiveTypes::rename(db, QStringLiteral("大类"), QStringLiteral("新类"));
            });
        });
        // Killed once the rename's statement runs on the server.
        auto watcher = TestServer::admin(reg.database());
        bool running = false;
        for (int i = 0; i < 2000 && !running && !rename.isFinished(); ++i) {
            running = watcher->exec(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE state = 'active' AND query LIKE 'UPDATE \"Detail\"%'"), {})
                          .rows()
                      > 0;
            if (!running)
                QTest::qWait(5);
        }
        QVERIFY2(running, "the rename did not reach the server");
        watcher.reset();
        TestServer::killAndRestart();
        rename.waitForFinished();
        const Kind failure = rename.result();
        QVERIFY(failure == Kind::Disconnected || failure == Kind::OutcomeUnknown);

        const QStringList types = reg.adminColumn(QStringLiteral(R"(SELECT "Name" FROM dossiva."Catalog")"));
        QCOMPARE(types.size(), 1);
        QCOMPARE(reg.adminColumn(QStringLiteral(R"(SELECT count(*) FROM dossiva."Detail" WHERE "Name" = $1)"), {types.first()}),
                 QStringList{QStringLiteral("100000")});
        // The next action connects anew.
        Database db = Database::open(reg.path(), reg.connectString());
        QVERIFY(ArchiveTypes::exists(db, types.first()));
    }
};

DOSSIVA_TEST(ServerKillTest)
#include "test_server_kill.moc"
