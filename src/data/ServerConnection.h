#pragma once

#include "data/DatabaseError.h"
#include "data/ServerAddress.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

// The rows of one statement run on the server, all fetched. Null reads as an empty text.
class ServerResult {
public:
    ServerResult() = default;
    explicit ServerResult(pg_result *result);
    ServerResult(ServerResult &&other) noexcept;
    ServerResult &operator=(ServerResult &&other) noexcept;
    ~ServerResult();

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    QByteArrayView utf8(int row, int column) const;
    // Rows an insert, update or delete touched.
    int affected() const;

private:
    pg_result *m_result = nullptr;
};

// One connection to a register's database server (libpq). Statements are written as for the
// file, with '?' or '?N' placeholders and every value bound; the text is translated once.
class ServerConnection {
public:
    // Connects as the operator. TLS with the certificate verified when the server is not on
    // this machine (or always, with `requireTls`). Throws DatabaseError: WrongPassword for a
    // refused login, Unreachable, Certificate, Refused.
    static std::unique_ptr<ServerConnection> connect(const ServerAddress &address, const QString &user,
                                                     const QString &password, bool requireTls = false);
    // Connects through a libpq connection address given by an administrator (dossiva-db),
    // to another database than it names when `database` is given.
    static std::unique_ptr<ServerConnection> connectAddress(const QString &libpqAddress, const QString &password = {},
                                                            const QString &database = {});
    // The database a libpq connection address names.
    static QString databaseOf(const QString &libpqAddress);

    // Whether a server answers at the address at all (no login is tried).
    static bool answers(const ServerAddress &address);

    ~ServerConnection();
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    // Runs one statement with its values; gives its rows.
    ServerResult exec(const QString &translatedSql, const QStringList &values);
    // Runs constant statements (no values), several allowed.
    void run(const QString &sql);
    // The COMMIT: a connection lost while it ran leaves the outcome unknown.
    void commit();

    // Still connected and outside any transaction: fit to serve the next action.
    bool reusable();
    bool inTransaction() const;
    // Rows the last statement touched.
    int lastAffected() const { return m_lastAffected; }

    // The server-side form of a password (SCRAM-SHA-256), made here: the password itself
    // never travels in a statement.
    QString passwordVerifier(const QString &user, const QString &password);

    // How long a statement waits for another's lock before giving up (Busy).
    void setLockTimeout(int milliseconds);

    // The register's tables, read once for the connection (the schema does not change under
    // the program's actions: every save asks whether it has the optional ones).
    std::optional<QStringList> &tableNames() { return m_tableNames; }

    // '?' and '?N' placeholders become $N outside quotes; "rowid" (the insertion order the
    // file gives) becomes the server's row position.
    static QString translate(const QString &sql);

    pg_conn *handle() const { return m_conn; }

private:
    explicit ServerConnection(pg_conn *conn) : m_conn(conn) {}
    static std::unique_ptr<ServerConnection> open(const QList<QPair<QByteArray, QByteArray>> &parameters,
                                                  const QString &hostForPolicy, bool probeTls);
    [[noreturn]] void fail(pg_result *result, const QString &what, bool committing = false);
    // The answer to what was sent, waited for at most the time limit of a statement; a
    // server silent that long is given up, its connection closed.
    pg_result *answer(const QString &what, bool committing = false);

    pg_conn *m_conn = nullptr;
    int m_lockTimeoutMs = -1;
    int m_lastAffected = 0;
    std::optional<QStringList> m_tableNames;
};
