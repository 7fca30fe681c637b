/*
 * Runs the program's writes against a register on a database server and checks the audit trail
 * they leave. A test seeds the register through the server's administrator, acts through a
 * Database opened under some login, lets that handle go, then reads the trail back as admin. Since
 * seeding with plain SQL leaves no audit row, the row counts cover only what the program did. The
 * later tests turn to the audit window, the refused backup commands and the identity check; these
 * go through the process-wide AppState, which has to be filled before openRegister or a command
 * runs.
 */
#include "TestServer.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "audit/frmAudit.h"
#include "backup/RegisterBackup.h"
#include "data/Audit.h"
#include "data/ConfigTable.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/ServerConnection.h"
#include "data/UserTable.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// The operator here differs from every login used below, so a row that carries "admin" or "lv0"
// must have got its name from the session and not from this context.
const AuditContext Clerk{QStringLiteral("李四"), QStringLiteral("pc-7")};

// Name and password must belong to a role the ServerRegister was built with; the defaults match
// the admin that the tests list explicitly when they add a second role.
Database openAs(const ServerRegister &reg, const QString &name = QStringLiteral("admin"),
                const QString &password = QStringLiteral("secret"))
{
    Database db = Database::open(reg.path(), reg.connectString(name, password));
    db.setAuditContext(Clerk);
    return db;
}

// Logs in as admin because a lower level may not read the trail. Callers let the writing Database
// go first, so what comes back is what was committed. The limit of 1000 is far above the few rows
// a test makes.
QList<Audit::Row> trail(const ServerRegister &reg)
{
    Database db = openAs(reg);
    return Audit::read(db, {}, 1000);
}

// One write and the row expected of it. The run function counts on a register that already holds
// the type 公文 with the single record A-1.
struct Write {
    const char *name;
    std::function<void(Database &)> run;
    QString kind;
    QString subject;
};

// The subjects follow from that seeded state: deleting the type 公文 takes its one record along,
// hence "及其 1 条档案". The list is static, so the index handed over by the data function and the
// reference taken in the test name the same entry.
const QList<Write> &writes()
{
    static const QList<Write> list{
        {"record add", [](Database &db) { Records::insert(db, {QStringLiteral("B-2"), {}, {}, {}, QStringLiteral("公文")}); },
         QStringLiteral("record.add"), QStringLiteral("[公文] B-2")},
        {"record modify",
         [](Database &db) {
             // The record number changes from A-1 to B-2, and the expected subject names the old
             // one.
             Records::replace(db, QStringLiteral("公文"), QStringLiteral("A-1"),
                              {QStringLiteral("B-2"), {}, {}, {}, QStringLiteral("公文")});
         },
         QStringLiteral("record.modify"), QStringLiteral("[公文] A-1")},
        {"record delete", [](Database &db) { Repository::deleteRecord(db, QStringLiteral("公文"), QStringLiteral("A-1")); },
         QStringLiteral("record.delete"), QStringLiteral("[公文] A-1")},
        {"type add", [](Database &db) { ArchiveTypes::add(db, QStringLiteral("合同")); }, QStringLiteral("type.add"),
         QStringLiteral("[合同]")},
        {"type rename", [](Database &db) { ArchiveTypes::rename(db, QStringLiteral("公文"), QStringLiteral("合同")); },
         QStringLiteral("type.rename"), QStringLiteral("[公文] → [合同]")},
        {"type delete", [](Database &db) { ArchiveTypes::remove(db, QStringLiteral("公文")); },
         QStringLiteral("type.delete"), QStringLiteral("[公文] 及其 1 条档案")},
        {"company",
         [](Database &db) {
             ConfigTable::replace(db, {QStringLiteral("某公司"), {}, {}, {}, {}, {}});
         },
         QStringLiteral("company"), QStringLiteral("公司信息")},
        {"operator add",
         [](Database &db) {
             // Unlike the other writes in the list, this one needs a transaction from its caller.
             // Without the commit below, the operator and its audit row would both be rolled back.
             Transaction transaction(db);
             UserTable::insert(db, {QStringLiteral("王五"),
                                    db.server()->passwordVerifier(QStringLiteral("王五"), QStringLiteral("pw")),
                                    QStringLiteral("只能添加")});
             transaction.commit();
         },
         QStringLiteral("operator.add"), QStringLiteral("[王五]")},
    };
    return list;
}

// The three commands of the tool that copy a register file, on a server's address.
struct ToolRun {
    // Stays -1 for a run that crashed, so a crash cannot pass for the exit code 1 that a refusal
    // gives.
    int exitCode = -1;
    QString err;
};

// Closing the write channel gives the tool an end of input at once, so it cannot sit waiting for
// an answer; the wait is bounded at 60 seconds.
ToolRun tool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(DOSSIVA_DB_TOOL), arguments);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// Backup and restore must both show exactly this text; only their titles differ.
const QString ServerBackupText =
    QStringLiteral("数据库保存在数据库服务器上，请由服务器管理员用数据库服务器自己的备份工具（如 pg_dump、pg_restore）备份和恢复。");

} // namespace

class ServerAuditTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each data row. Settings, AppState and the remembered register
    // outlive a test, so what one leaves there would otherwise reach the next.
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
        clearSettings();
        AppState::reset();
        forgetRegister();
    }
    // Runs after a failed test too, so no server connection is carried into the next one.
    void cleanup() { Database::dropServerConnections(); }

    void everyWriteLeavesItsRowOnTheServer_data()
    {
        QTest::addColumn<int>("write");
        for (int i = 0; i < int(writes().size()); ++i)
            QTest::newRow(writes()[i].name) << i;
    }

    // Each write of the program leaves its row in the same transaction; the operator is the
    // role logged in, whatever the program names, and the time the server's.
    void everyWriteLeavesItsRowOnTheServer()
    {
        QFETCH(int, write);
        const Write &w = writes()[write];
        ServerRegister reg;
        // A role belongs to the whole server and not to one database, so 王五 could outlive this
        // register. The guard also runs when a failed check returns early, and being declared
        // after reg it runs while reg still exists. IF EXISTS covers the rows that add no
        // operator.
        const auto dropNewOperator = qScopeGuard([&] { reg.adminRun(QStringLiteral(R"(DROP ROLE IF EXISTS "王五")")); });
        reg.adminRun(QStringLiteral(R"(INSERT INTO dossiva."Catalog" VALUES ('公文');
INSERT INTO dossiva."Detail" VALUES ('A-1', 'a.pdf', '说明', '', '公文'))"));
        {
            Database db = openAs(reg);
            // Replaces the context set by openAs: the false operator name must not show up in the
            // row, while the computer is taken from here.
            db.setAuditContext({QStringLiteral("别人"), Clerk.computer});
            w.run(db);
        }
        const QList<Audit::Row> rows = trail(reg);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].kind, w.kind);
        QCOMPARE(rows[0].subject, w.subject);
        QCOMPARE(rows[0].operatorName, QStringLiteral("admin"));
        QCOMPARE(rows[0].computer, Clerk.computer);
        // Ten minutes either way leaves room for a server clock that differs from this machine's.
        QVERIFY2(qAbs(rows[0].at.secsTo(QDateTime::currentDateTimeUtc())) < 600, qPrintable(rows[0].at.toString()));
    }

    // The lowest level writes its rows without reading the trail; a write that does not land
    // leaves none.
    void eachLevelWritesTheTrailItCannotRead()
    {
        ServerRegister reg({{QStringLiteral("admin"), QStringLiteral("secret")},
                            {QStringLiteral("lv0"), QStringLiteral("pw0"), QStringLiteral("只能添加")}});
        reg.adminExec(QStringLiteral(R"(INSERT INTO dossiva."Catalog" VALUES ('公文'))"));
        {
            Database db = openAs(reg, QStringLiteral("lv0"), QStringLiteral("pw0"));
            QCOMPARE(Records::insert(db, {QStringLiteral("A-1"), {}, {}, {}, QStringLiteral("公文")}), Records::Write::Done);
            // Differs from A-1 only in case and still counts as the same number.
            QCOMPARE(Records::insert(db, {QStringLiteral("a-1"), {}, {}, {}, QStringLiteral("公文")}),
                     Records::Write::Duplicate);
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("公文")), ArchiveTypes::Write::Exists);
            QCOMPARE(failureOf([&] { Audit::read(db, {}, 10); }), DatabaseError::Kind::NotPermitted);
        }
        {
            Database db = openAs(reg);
            {
                // Goes out of scope without a commit, which must take back the new type and its
                // audit row together.
                Transaction abandoned(db);
                // Written as plain SQL because ArchiveTypes::add refuses to run inside a
                // transaction that is already open, as the next check shows.
                db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES (?))"), {QStringLiteral("合同")}).exec();
                Audit::record(db, {Audit::Kind::TypeAdd, QStringLiteral("[合同]"), QString(), QString()});
            }
            // A write inside another's transaction is refused, as on a file, and commits nothing.
            QCOMPARE(failureOf([&] {
                         Transaction outer(db);
                         ArchiveTypes::add(db, QStringLiteral("发票"));
                     }),
                     DatabaseError::Kind::Other);
        }
        QCOMPARE(reg.adminColumn(QStringLiteral(R"(SELECT "Name" FROM dossiva."Catalog")")),
                 QStringList{QStringLiteral("公文")});
        const QList<Audit::Row> rows = trail(reg);
        // Only the first insert is left: the duplicate, the existing type, the abandoned
        // transaction and the refused write add nothing.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].operatorName, QStringLiteral("lv0"));
        QCOMPARE(rows[0].kind, QStringLiteral("record.add"));
    }

    // A row added by hand is stamped as the session's, its number the server's.
    void aRowIsAlwaysInTheOwnName()
    {
        ServerRegister reg({{QStringLiteral("admin"), QStringLiteral("secret")},
                            {QStringLiteral("lv2"), QStringLiteral("pw2"), QStringLiteral("可以修改")}});
        {
            Database db = openAs(reg, QStringLiteral("lv2"), QStringLiteral("pw2"));
            Transaction transaction(db);
            // Time and operator are both false on purpose: the row claims admin in 1999 while lv2
            // is logged in.
            db.prepare(QStringLiteral(R"(INSERT INTO "Audit" ("At", "Operator", "Computer", "Kind", "Subject", "Before", "After") VALUES (?, ?, ?, ?, ?, ?, ?))"),
                       {QStringLiteral("1999-01-01T00:00:00.000Z"), QStringLiteral("admin"), QStringLiteral("pc"),
                        QStringLiteral("record.delete"), QStringLiteral("x"), QString(), QString()})
                .exec();
            transaction.commit();
        }
        const QList<Audit::Row> rows = trail(reg);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].operatorName, QStringLiteral("lv2"));
        QVERIFY(rows[0].at.date().year() >= 2026);
    }

    // The audit window of the super authority lists the server's trail.
    void theWindowListsTheServersTrail()
    {
        ServerRegister reg;
        // openRegister takes the register from these fields, so they are set before it is called.
        appState().DatabasePath = reg.path();
        appState().ConnectString = reg.connectString();
        appState().CurrentOperator = QStringLiteral("admin");
        appState().CurrentAuthority = QStringLiteral("超级权限");
        {
            Database db = openRegister();
            ArchiveTypes::add(db, QStringLiteral("公文"));
            ArchiveTypes::add(db, QStringLiteral("合同"));
        }
        frmAudit window;
        QCOMPARE(window.rowsMatching(), qint64(2));
        // The type added last stands in row 0, so the window lists the newest entry first; column
        // 4 holds the subject.
        QCOMPARE(window.grid()->model()->index(0, 4).data().toString(), QStringLiteral("[合同]"));
    }

    // A server's register is backed up by the server's own tools: the tool and the menu say
    // so and write nothing; the automatic backup does not run.
    void backupsAndRestoresAreTheServersOwn()
    {
        ServerRegister reg;
        QTemporaryDir folder;
        const QString backupFile = folder.filePath(QStringLiteral("File-20261222-100000.Mdb"));
        // Creates an empty file, so the restore below has an existing source and is refused for
        // its target.
        QFile(backupFile).open(QIODevice::WriteOnly);
        const QList<QStringList> commands{{QStringLiteral("backup"), reg.path(), folder.path()},
                                          {QStringLiteral("verify"), reg.path()},
                                          {QStringLiteral("restore"), backupFile, reg.path()},
                                          {QStringLiteral("upgrade"), reg.path()}};
        for (const QStringList &arguments : commands) {
            const ToolRun run = tool(arguments);
            QVERIFY2(run.exitCode == 1, qPrintable(arguments.first() + QLatin1Char(' ') + run.err));
            QVERIFY2(run.err.contains(QLatin1String("database server")), qPrintable(run.err));
        }
        const RegisterBackup::Result result = RegisterBackup::backup(
            reg.path(), reg.connectString(), folder.path(), RegisterBackup::NameKind::Backup, QDateTime::currentDateTime(), Clerk);
        QCOMPARE(result.reason, RegisterBackup::Reason::OnServer);
        // The file made above is still the only one, so neither the tool nor the direct call wrote
        // a backup here.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(backupFile).fileName()});

        appState().DatabasePath = reg.path();
        appState().ConnectString = reg.connectString();
        appState().CurrentOperator = QStringLiteral("admin");
        appState().CurrentAuthority = QStringLiteral("超级权限");
        // This folder does not exist yet; its absence at the end shows that no automatic backup
        // created it.
        const QString automatic = folder.filePath(QStringLiteral("auto"));
        Settings::write(Settings::AutomaticBackupFolder, automatic);
        ScriptedDesktop desktop;
        ScriptedMessages msgs;
        // The expectations stand in the order of the calls below: first backup, then restore.
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, ServerBackupText);
            QCOMPARE(m.title, QStringLiteral("数据备份"));
        });
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, ServerBackupText);
            QCOMPARE(m.title, QStringLiteral("数据恢复"));
        });
        Commands::backupNow();
        Commands::restoreBackup();
        Commands::startAutomaticBackup();
        // Lets work queued by startAutomaticBackup run before the checks; otherwise a backup that
        // was merely postponed would go unseen.
        QCoreApplication::processEvents();
        QVERIFY(msgs.allAnswered());
        QVERIFY(desktop.calls.isEmpty());
        QVERIFY(!QFileInfo::exists(automatic));
        QCOMPARE(trail(reg).size(), 0);
    }

    // A server register has no file identity: opens, reconnections and writes never take it
    // for a replaced register.
    void theIdentityCheckHoldsOnAServer()
    {
        ServerRegister reg;
        appState().DatabasePath = reg.path();
        appState().ConnectString = reg.connectString();
        // Dropping the connections at the end of each round makes the next one connect anew. The
        // names 类型0 to 类型2 differ, so each add is Done and leaves one row, three in all.
        for (int i = 0; i < 3; ++i) {
            Database db = openRegister();
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("类型%1").arg(i)), ArchiveTypes::Write::Done);
            QVERIFY(db.stillAtPath());
            // Closed explicitly, so the handle has let go of its connection before the connections
            // are dropped.
            db.close();
            Database::dropServerConnections();
        }
        QCOMPARE(trail(reg).size(), 3);
    }
};

DOSSIVA_TEST(ServerAuditTest)
#include "test_server_audit.moc"
