#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ServerConnection;

// The tests' own database server (tests/server/pg-server.sh), named by DOSSIVA_TEST_SERVER
// (its folder). Absent: the tests that need it are skipped.
namespace TestServer {

bool available();
QString host();      // the socket folder
int port();
QString binFolder(); // initdb, pg_ctl, psql
QString caFile();      // the CA that signed the server's certificate
QString otherCaFile(); // a CA that signed nothing of it
QString dataFolder();

// The superuser's address for a database, by the socket.
QString adminAddress(const QString &database = QStringLiteral("postgres"));
std::unique_ptr<ServerConnection> admin(const QString &database = QStringLiteral("postgres"));

// Whether the window tests of this process run against a server register.
bool engineIsServer();

// Kills the server at once (every process of it) and starts it again on the same port.
void killAndRestart();

} // namespace TestServer

// A register on the test server in a database of its own, dropped with its roles at the end.
class ServerRegister {
public:
    struct Operator {
        QString name;
        QString password;
        QString authority = QStringLiteral("超级权限");
    };
    // One operator "admin" with the password "secret", of authority 超级权限.
    ServerRegister();
    explicit ServerRegister(const QList<Operator> &operators);
    ~ServerRegister();
    ServerRegister(const ServerRegister &) = delete;
    ServerRegister &operator=(const ServerRegister &) = delete;

    QString database() const { return m_database; }
    // The register's path as the program keeps it: "postgresql://127.0.0.1:port/database".
    QString path() const;
    QString connectString(const QString &name, const QString &password) const;
    // The first operator's.
    QString connectString() const;

    void addOperator(const Operator &op);
    // The superuser's statements on the register's database.
    void adminExec(const QString &sql, const QStringList &values = {});
    // Several constant statements at once.
    void adminRun(const QString &sql);
    QStringList adminColumn(const QString &sql, const QStringList &values = {});

private:
    QString m_database;
    QList<Operator> m_operators;
};
