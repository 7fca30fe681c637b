/*
 * Finds the tests' PostgreSQL server through the server.env file in the folder named by
 * DOSSIVA_TEST_SERVER, and makes registers on it, each in a database of its own. The values of
 * that file are read once; the addresses, the superuser's connections and the restart are put
 * together from them. A ServerRegister opens a superuser connection for each piece of work and
 * keeps just its database name and its operators. Roles belong to the whole server and not to one
 * database, so they are cleared before an operator is made and again at the end.
 */
#include "TestServer.h"

#include "data/ServerAddress.h"
#include "data/ServerConnection.h"
#include "data/ServerSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

#include <unistd.h>

namespace TestServer {

namespace {

const QHash<QString, QString> &environment()
{
    // Filled at the first call and kept for the process, so a later change of the variable or the
    // file is not seen. Without the folder or the file the hash stays empty, and available() is
    // then false.
    static const QHash<QString, QString> values = [] {
        QHash<QString, QString> result;
        const QString folder = qEnvironmentVariable("DOSSIVA_TEST_SERVER");
        QFile file(folder + QStringLiteral("/server.env"));
        if (folder.isEmpty() || !file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Split at the first equals sign, so a value may hold more of them: "A=b=c" gives A
            // and "b=c". Lines without the sign, or with nothing before it, are passed over.
            const qsizetype at = line.indexOf('=');
            if (at > 0)
                result.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
        }
        return result;
    }();
    return values;
}

} // namespace

bool available()
{
    return environment().contains(QStringLiteral("DOSSIVA_TEST_PGPORT"));
}

QString host()
{
    return environment().value(QStringLiteral("DOSSIVA_TEST_PGHOST"));
}

int port()
{
    return environment().value(QStringLiteral("DOSSIVA_TEST_PGPORT")).toInt();
}

QString binFolder()
{
    return environment().value(QStringLiteral("DOSSIVA_TEST_PGBIN"));
}

QString caFile()
{
    return environment().value(QStringLiteral("DOSSIVA_TEST_CA"));
}

QString otherCaFile()
{
    return environment().value(QStringLiteral("DOSSIVA_TEST_OTHER_CA"));
}

QString dataFolder()
{
    return host() + QStringLiteral("/data");
}

QString adminAddress(const QString &database)
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(QStringLiteral("tester"));
    url.setPath(QLatin1Char('/') + database);
    QUrlQuery query;
    // The host is a folder, whose slashes cannot stand in the host part of an address, so it goes
    // as a query item. QUrlQuery expects values already percent-encoded: /tmp/pg is handed over as
    // %2Ftmp%2Fpg.
    query.addQueryItem(QStringLiteral("host"), QString::fromLatin1(QUrl::toPercentEncoding(host())));
    query.addQueryItem(QStringLiteral("port"), QString::number(port()));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

std::unique_ptr<ServerConnection> admin(const QString &database)
{
    return ServerConnection::connectAddress(adminAddress(database));
}

bool engineIsServer()
{
    return available() && qEnvironmentVariable("DOSSIVA_TEST_ENGINE") == QLatin1String("server");
}

void killAndRestart()
{
    // The postmaster's pid is the first line of its pid file; its children go with it.
    QFile pidFile(dataFolder() + QStringLiteral("/postmaster.pid"));
    // A failed QVERIFY or QCOMPARE returns from this function only; the calling test goes on.
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QByteArray pid = pidFile.readLine().trimmed();
    pidFile.close();
    // The children go first: pkill finds them by their parent's pid, and they would have another
    // parent once the postmaster is dead.
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-KILL"), QStringLiteral("-P"), QString::fromLatin1(pid)});
    QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-KILL"), QString::fromLatin1(pid)});
    // Gone when its pid no longer answers.
    for (int i = 0; i < 500 && QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-0"), QString::fromLatin1(pid)}) == 0; ++i)
        QTest::qWait(10);
    // The same port and socket folder as before, so addresses made earlier still hold after the
    // restart.
    const QString options = QStringLiteral("-p %1 -k %2").arg(port()).arg(host());
    QStringList command{binFolder() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"),
                        host() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start"),
                        QStringLiteral("-o"), options};
    // pg_ctl refuses to run as root, so root starts it through runuser as the user postgres.
    if (getuid() == 0)
        command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
    // Without runuser the program is the first entry of command. takeFirst() removes it, and
    // execute(), which has the list by reference, sees only the arguments.
    const int started = QProcess::execute(getuid() == 0 ? QStringLiteral("runuser") : command.takeFirst(), command);
    QCOMPARE(started, 0);
}

} // namespace TestServer

// ---- ServerRegister ----

namespace {

// Counts the registers of this process. With the process id it gives each one a database name of
// its own, t4711_1 and then t4711_2.
std::atomic<int> g_registers{0};

// Test names only: quoted as an identifier.
void dropRole(ServerConnection &db, const QString &name)
{
    // DROP ROLE takes no bound parameters, so the name is written into the statement; a quote
    // inside it is doubled, and a"b becomes "a""b".
    db.run(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))));
}

} // namespace

ServerRegister::ServerRegister() : ServerRegister(QList<Operator>{{QStringLiteral("admin"), QStringLiteral("secret")}}) {}

// The list must hold at least one operator: the schema is created with the first, and the others
// are added once the User table is there.
ServerRegister::ServerRegister(const QList<Operator> &operators)
{
    m_database = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_registers);
    {
        auto maintenance = TestServer::admin();
        // template0 accepts an encoding that differs from the one of template1, the usual
        // template.
        maintenance->run(QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8' TEMPLATE template0").arg(m_database));
    }
    // Operators outlive a database: a name left by an earlier register of this process goes.
    auto db = TestServer::admin(m_database);
    for (const Operator &op : operators)
        dropRole(*db, op.name);
    ServerSchema::create(*db, operators.first().name, operators.first().password);
    m_operators << operators.first();
    // ServerSchema::create() is given no authority, so one other than 超级权限 is set afterwards.
    if (operators.first().authority != QLatin1String("超级权限"))
        adminExec(QStringLiteral(R"(UPDATE dossiva."User" SET "权限" = $1 WHERE "UID" = $2)"),
                  {operators.first().authority, operators.first().name});
    for (qsizetype i = 1; i < operators.size(); ++i)
        addOperator(operators[i]);
}

ServerRegister::~ServerRegister()
{
    // An exception must not leave a destructor, so a database error becomes a warning. The
    // database is dropped before the roles, since PostgreSQL refuses to drop a role that still
    // owns objects or holds rights in it; FORCE ends the sessions still connected to it.
    try {
        auto maintenance = TestServer::admin();
        maintenance->run(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_database));
        QStringList names;
        for (const Operator &op : m_operators)
            names << op.name;
        // Operators the program made meanwhile (the operator window, an import).
        const ServerResult members = maintenance->exec(
            QStringLiteral("SELECT DISTINCT u.rolname FROM pg_roles u JOIN pg_auth_members m ON m.member = u.oid "
                           "JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname LIKE $1 AND u.rolcanlogin"),
            {m_database + QStringLiteral("\\_%")});
        for (int r = 0; r < members.rows(); ++r)
            names << members.text(r, 0);
        const ServerResult groups = maintenance->exec(QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname LIKE $1"),
                                                      {m_database + QStringLiteral("\\_%")});
        for (int r = 0; r < groups.rows(); ++r)
            names << groups.text(r, 0);
        // A name can be listed twice, from m_operators and from the query; IF EXISTS lets the
        // second drop pass.
        for (const QString &name : names)
            dropRole(*maintenance, name);
    } catch (const DatabaseError &error) {
        qWarning("server register %s not dropped: %s", qPrintable(m_database), qPrintable(error.detail()));
    }
}

QString ServerRegister::path() const
{
    return ServerAddress{QStringLiteral("127.0.0.1"), TestServer::port(), m_database}.text();
}

QString ServerRegister::connectString(const QString &name, const QString &password) const
{
    return QStringLiteral(";UID=") + name + QStringLiteral(";PWD=") + password;
}

QString ServerRegister::connectString() const
{
    return connectString(m_operators.first().name, m_operators.first().password);
}

void ServerRegister::addOperator(const Operator &op)
{
    auto db = TestServer::admin(m_database);
    dropRole(*db, op.name);
    // The row gets the verifier worked out from name and password, not the password itself.
    db->exec(QStringLiteral(R"(INSERT INTO dossiva."User" ("UID", "PWD", "权限") VALUES ($1, $2, $3))"),
             {op.name, db->passwordVerifier(op.name, op.password), op.authority});
    m_operators << op;
}

namespace {

// The superuser on a register's database, its statements read as the program's.
std::unique_ptr<ServerConnection> adminOn(const QString &database)
{
    auto db = TestServer::admin(database);
    db->run(QStringLiteral("SET search_path = dossiva, pg_catalog"));
    return db;
}

} // namespace

void ServerRegister::adminExec(const QString &sql, const QStringList &values)
{
    auto db = adminOn(m_database);
    db->exec(sql, values);
}

void ServerRegister::adminRun(const QString &sql)
{
    adminOn(m_database)->run(sql);
}

// Gives the first column of each row; further columns are ignored.
QStringList ServerRegister::adminColumn(const QString &sql, const QStringList &values)
{
    auto db = adminOn(m_database);
    const ServerResult rows = db->exec(sql, values);
    QStringList result;
    for (int r = 0; r < rows.rows(); ++r)
        result << rows.text(r, 0);
    return result;
}
