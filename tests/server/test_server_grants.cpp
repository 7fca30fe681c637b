/*
 * Checks the rights PostgreSQL itself enforces on a register, by running psql as an operator
 * instead of going through the program. The main test is a table: a row holds SQL text and the
 * digits of the levels that may run it, and the test body tries that text as lv0 to lv3 and
 * compares psql's exit code and error text. Its register is built by the first row and kept in
 * m_levels until cleanupTestCase(). The other two tests build a register of their own, since they
 * add roles and operators that stay beyond one statement.
 */
#include "TestServer.h"
#include "TestSupport.h"

#include "data/ServerConnection.h"
#include "data/ServerSchema.h"

#include <QProcess>
#include <QTest>

#include <memory>

namespace {

// The index is the level's digit in the "allowed" column and in the names lv0 to lv3, so the order
// of this list must match the table below.
const QStringList Levels{QStringLiteral("只能添加"), QStringLiteral("不能修改"), QStringLiteral("可以修改"),
                         QStringLiteral("超级权限")};

struct Psql {
    // psqlAs() gives -1 for a psql that did not exit normally, so a crash cannot pass for the 0 of
    // success.
    int exitCode = -1;
    QString errors;
};

// psql as an operator over TCP with its password: what anyone with the login could do.
Psql psqlAs(const ServerRegister &reg, const QString &user, const QString &password, const QString &sql)
{
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), password);
    psql.setProcessEnvironment(env);
    psql.start(TestServer::binFolder() + QStringLiteral("/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(TestServer::port()),
                QStringLiteral("-U"), user, QStringLiteral("-d"), reg.database(), QStringLiteral("-c"), sql});
    psql.waitForFinished(30000);
    return {psql.exitStatus() == QProcess::NormalExit ? psql.exitCode() : -1,
            QString::fromUtf8(psql.readAllStandardError())};
}

} // namespace

class ServerGrantsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
    }

    // Each level through psql: exactly what the program lets it do. A statement is tried in
    // a transaction rolled back at the end, so that every one meets the same register.
    void eachLevelMayDoWhatTheProgramLetsItAndNoMore_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("allowed"); // a digit per level that may: 0 只能添加 ... 3 超级权限
        QTest::newRow("read numbers and types") << R"(SELECT "档案号", "Name" FROM "Detail")" << "0123";
        QTest::newRow("read type names") << R"(SELECT "Name" FROM "Catalog")" << "0123";
        QTest::newRow("read the tree's rows")
            << R"(SELECT c.ctid, c."Name", EXISTS (SELECT 1 FROM "Detail" AS d WHERE d."Name" = c."Name") FROM "Catalog" AS c; SELECT ctid, "档案号" FROM "Detail")"
            << "0123";
        // Level 0 may read the number and type columns but not this one, so the right is checked
        // column by column.
        QTest::newRow("read a record's file") << R"(SELECT "文件名" FROM "Detail")" << "123";
        QTest::newRow("read whole records") << R"(SELECT * FROM "Detail")" << "123";
        // A column used only in WHERE needs the read right too, so level 0 is refused although it
        // may read the selected number.
        QTest::newRow("search in descriptions") << R"(SELECT "档案号" FROM "Detail" WHERE "文件说明" LIKE '%a%')" << "123";
        QTest::newRow("add a record") << R"(INSERT INTO "Detail" VALUES ('P-9', '', '', '', '甲'))" << "0123";
        QTest::newRow("add a type") << R"(INSERT INTO "Catalog" VALUES ('丙'))" << "0123";
        QTest::newRow("modify a record") << R"(UPDATE "Detail" SET "文件名" = 'x' WHERE "档案号" = 'P-1')" << "23";
        QTest::newRow("delete a record") << R"(DELETE FROM "Detail" WHERE "档案号" = 'P-1')" << "23";
        QTest::newRow("rename a type") << R"(UPDATE "Catalog" SET "Name" = '丁' WHERE "Name" = '乙')" << "23";
        QTest::newRow("delete a type") << R"(DELETE FROM "Catalog" WHERE "Name" = '乙')" << "23";
        QTest::newRow("read the company") << R"(SELECT * FROM "Config")" << "0123";
        QTest::newRow("save the company") << R"(DELETE FROM "Config"; INSERT INTO "Config" ("公司名称") VALUES ('x'))" << "23";
        QTest::newRow("change the company") << R"(UPDATE "Config" SET "公司名称" = 'x')" << "23";
        QTest::newRow("list operators") << R"(SELECT * FROM "User")" << "3";
        QTest::newRow("drop an operator") << R"(DELETE FROM "User" WHERE "UID" = 'lv0')" << "3";
        QTest::newRow("lift an operator") << R"(UPDATE "User" SET "权限" = '超级权限' WHERE "UID" = 'lv0')" << "3";
        // The columns are named and the row's number is left to the server; the row further down
        // that supplies a number itself is refused to every level.
        QTest::newRow("add to the trail")
            << R"(INSERT INTO "Audit" ("At", "Operator", "Computer", "Kind", "Subject", "Before", "After") VALUES ('', '', 'pc', 'record.add', '', '', ''))"
            << "0123";
        QTest::newRow("read the trail") << R"(SELECT * FROM "Audit")" << "3";
        // An empty digit list means that no level may, the top one included.
        QTest::newRow("change the trail") << R"(UPDATE "Audit" SET "Subject" = 'x')" << "";
        QTest::newRow("remove from the trail") << R"(DELETE FROM "Audit")" << "";
        QTest::newRow("empty the trail") << R"(TRUNCATE "Audit")" << "";
        QTest::newRow("number a row of the trail")
            << R"(INSERT INTO "Audit" OVERRIDING SYSTEM VALUE VALUES (1, '', '', '', '', '', '', ''))" << "";
        QTest::newRow("stop the trail's stamp") << R"(ALTER TABLE "Audit" DISABLE TRIGGER "AuditStamp")" << "";
        QTest::newRow("empty records") << R"(TRUNCATE "Detail")" << "";
        QTest::newRow("drop the type rule") << R"(ALTER TABLE "Detail" DROP CONSTRAINT "RecordType")" << "";
        QTest::newRow("make a table") << R"(CREATE TABLE dossiva.x (a int))" << "";
        QTest::newRow("make a temporary table") << R"(CREATE TEMP TABLE x (a int))" << "";
        QTest::newRow("make a role") << R"(CREATE ROLE x LOGIN PASSWORD 'x')" << "";
        QTest::newRow("lift oneself") << R"(ALTER ROLE CURRENT_USER CREATEROLE)" << "";
        // %db is replaced by the register's database name before the statement runs, as these
        // roles carry that name in front.
        QTest::newRow("become the manager") << "SET ROLE \"%db_manager\"" << "";
        QTest::newRow("join the top level") << "GRANT \"%db_超级权限\" TO CURRENT_USER" << "";
        QTest::newRow("run the operator management") << R"(SELECT dossiva.operator_check('x', 'y'))" << "";
    }
    void eachLevelMayDoWhatTheProgramLetsItAndNoMore()
    {
        QFETCH(QString, sql);
        QFETCH(QString, allowed);
        // Later rows find the register already there, which works because no row leaves a change
        // behind.
        if (!m_levels) {
            QList<ServerRegister::Operator> operators;
            for (int level = 3; level >= 0; --level)
                operators.append({QStringLiteral("lv%1").arg(level), QStringLiteral("pw%1").arg(level), Levels[level]});
            m_levels = std::make_unique<ServerRegister>(operators);
            // 甲 has a record and 乙 has none, so renaming or deleting 乙 leaves no record without
            // its type.
            m_levels->adminExec(QStringLiteral(R"(INSERT INTO dossiva."Catalog" VALUES ('甲'), ('乙'))"));
            m_levels->adminExec(QStringLiteral(R"(INSERT INTO dossiva."Detail" VALUES ('P-1', 'a.doc', 'about', '', '甲'))"));
        }
        ServerRegister *reg = m_levels.get();
        sql.replace(QStringLiteral("%db"), reg->database());
        for (int level = 0; level < 4; ++level) {
            // A refused statement aborts the transaction and the session ends, so it leaves
            // nothing either. PostgreSQL rolls back role changes as well, which lets the operator
            // rows run against the same four roles again.
            const Psql run = psqlAs(*reg, QStringLiteral("lv%1").arg(level), QStringLiteral("pw%1").arg(level),
                                    QStringLiteral("BEGIN; ") + sql + QStringLiteral("; ROLLBACK"));
            // For "23", levels 2 and 3 are allowed while 0 and 1 must fail.
            const bool may = allowed.contains(QString::number(level));
            const QString what = QStringLiteral("%1 (%2): %3").arg(Levels[level], sql, run.errors);
            if (may) {
                QVERIFY2(run.exitCode == 0, qPrintable(what));
            } else {
                QVERIFY2(run.exitCode != 0, qPrintable(what));
                // A non-zero exit alone could also come from a mistyped statement or a failed
                // login, so one of the server's refusal wordings must be there. They are matched
                // in English, so the server has to report in that language.
                QVERIFY2(run.errors.contains(QLatin1String("permission denied"))
                             || run.errors.contains(QLatin1String("must be"))
                             || run.errors.contains(QLatin1String("must have admin option")),
                         qPrintable(what));
            }
        }
    }

    // A role of the server that is no operator of this register, and a wrong password,
    // get nowhere; the login window lists nothing before a login, so nothing is there for
    // them to use.
    void othersCannotConnect()
    {
        ServerRegister reg;
        // Roles belong to the whole server and not to one database, so one left by an interrupted
        // run would make CREATE ROLE fail.
        reg.adminExec(QStringLiteral("DROP ROLE IF EXISTS stranger"));
        reg.adminExec(QStringLiteral("CREATE ROLE stranger LOGIN PASSWORD 'pw'"));
        // Declared after reg, the guard runs before reg is destroyed, also when a check returns
        // early.
        const auto dropStranger = qScopeGuard([&] { reg.adminExec(QStringLiteral("DROP ROLE IF EXISTS stranger")); });
        const Psql stranger = psqlAs(reg, QStringLiteral("stranger"), QStringLiteral("pw"), QStringLiteral("SELECT 1"));
        QVERIFY(stranger.exitCode != 0);
        // The password was right: the refusal names the database, so it is the missing right to
        // connect that stops this role.
        QVERIFY2(stranger.errors.contains(QLatin1String("permission denied for database")), qPrintable(stranger.errors));
        const Psql wrong = psqlAs(reg, QStringLiteral("admin"), QStringLiteral("wrong"), QStringLiteral("SELECT 1"));
        QVERIFY(wrong.exitCode != 0);
        QVERIFY2(wrong.errors.contains(QLatin1String("password authentication failed")), qPrintable(wrong.errors));
    }

    // Operators through the register's "User": a role made, changed and dropped, the last
    // one kept, a name in another letter case refused, the password only as a verifier.
    void operatorsAreRolesManagedThroughUser()
    {
        ServerRegister reg;
        auto admin = TestServer::admin(reg.database());
        // The verifier is worked out before the INSERT, so the statement carries it in place of
        // the password pw.
        const QString verifier = admin->passwordVerifier(QStringLiteral("new"), QStringLiteral("pw"));
        const Psql added = psqlAs(reg, QStringLiteral("admin"), QStringLiteral("secret"),
                                  QStringLiteral(R"(INSERT INTO "User" VALUES ('新人', '%1', '不能修改'))").arg(verifier));
        QVERIFY2(added.exitCode == 0, qPrintable(added.errors));
        // Logging in with pw shows that the verifier became the role's password; reading whole
        // records is open to 不能修改, as in the table above.
        QCOMPARE(psqlAs(reg, QStringLiteral("新人"), QStringLiteral("pw"), QStringLiteral(R"(SELECT * FROM "Detail")")).exitCode, 0);
        const Psql twin = psqlAs(reg, QStringLiteral("admin"), QStringLiteral("secret"),
                                 QStringLiteral(R"(INSERT INTO "User" VALUES ('ADMIN', '%1', '不能修改'))").arg(verifier));
        QVERIFY(twin.exitCode != 0);
        const Psql plain = psqlAs(reg, QStringLiteral("admin"), QStringLiteral("secret"),
                                  QStringLiteral(R"(INSERT INTO "User" VALUES ('x', 'plain', '不能修改'))"));
        QVERIFY2(plain.exitCode != 0 && plain.errors.contains(QLatin1String("verifier")), qPrintable(plain.errors));
        QCOMPARE(psqlAs(reg, QStringLiteral("admin"), QStringLiteral("secret"),
                        QStringLiteral(R"(UPDATE "User" SET "权限" = '可以修改' WHERE "UID" = '新人')"))
                     .exitCode,
                 0);
        QCOMPARE(reg.adminColumn(QStringLiteral(R"(SELECT "权限" FROM dossiva."User" WHERE "UID" = '新人')")),
                 QStringList{QStringLiteral("可以修改")});
        QCOMPARE(psqlAs(reg, QStringLiteral("admin"), QStringLiteral("secret"),
                        QStringLiteral(R"(DELETE FROM "User" WHERE "UID" = '新人')"))
                     .exitCode,
                 0);
        // The server's own role list is asked, since a row gone from "User" would not by itself
        // prove that the login is gone.
        QVERIFY(reg.adminColumn(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = '新人'")).isEmpty());
        const Psql last = psqlAs(reg, QStringLiteral("admin"), QStringLiteral("secret"),
                                 QStringLiteral(R"(DELETE FROM "User" WHERE "UID" = 'admin')"));
        QVERIFY2(last.exitCode != 0 && last.errors.contains(QLatin1String("last operator")), qPrintable(last.errors));
    }

    void cleanupTestCase() { m_levels.reset(); }

private:
    std::unique_ptr<ServerRegister> m_levels;
};

DOSSIVA_TEST(ServerGrantsTest)
#include "test_server_grants.moc"
