/*
 * Holds each statement's text and bound values until a result is first needed, then runs it once
 * and keeps all rows in memory, with m_row walking over them. Values bound after that run count
 * only once reset() has dropped the result. The pool below hands idle connections from one action
 * to the next: take() removes the connection from the map, so its taker is the sole owner until
 * giveBack(). One mutex guards the map.
 */
#include "data/ServerStatement.h"

#include <QCryptographicHash>
#include <QHash>

#include <atomic>
#include <mutex>
#include <unordered_map>

const QString ServerStatement::TableNamesSql = QStringLiteral(
    "SELECT table_name::text FROM information_schema.tables WHERE table_schema = 'dossiva' ORDER BY table_name");
const QString ServerStatement::ColumnNamesSql = QStringLiteral(
    "SELECT column_name::text FROM information_schema.columns WHERE table_schema = 'dossiva' "
    "AND table_name OPERATOR(pg_catalog.=) ? ORDER BY ordinal_position");

ServerStatement::ServerStatement(ServerConnection &connection, const QString &sql)
    : m_connection(connection), m_sql(ServerConnection::translate(sql))
{
}

void ServerStatement::bind(int index, const QString &value)
{
    // Parameters count from 1 and may be bound in any order: binding 3 first fills places 1 and 2
    // with null strings.
    if (index < 1)
        throw DatabaseError(DatabaseError::Kind::Other, QStringLiteral("bind: no parameter %1").arg(index));
    while (m_values.size() < index)
        m_values.append(QString());
    m_values[index - 1] = value;
}

bool ServerStatement::next()
{
    if (!m_ran) {
        m_result = m_connection.exec(m_sql, m_values);
        m_ran = true;
        m_row = -1;
    }
    // With two rows m_row goes 0, 1, then stays at 2, so further calls keep returning false
    // without running the statement again.
    if (m_row + 1 >= m_result.rows()) {
        m_row = m_result.rows();
        return false;
    }
    ++m_row;
    return true;
}

void ServerStatement::run()
{
    if (!m_ran) {
        m_result = m_connection.exec(m_sql, m_values);
        m_ran = true;
    }
    // Stands past the last row, so a next() after run() returns false until reset().
    m_row = m_result.rows();
}

void ServerStatement::reset()
{
    // The bound values stay, so a repeated statement needs to bind only what changes.
    m_ran = false;
    m_row = -1;
    m_result = ServerResult();
}

int ServerStatement::columnCount() const
{
    // The engine of the file knows its columns before the first step: here the first run does.
    if (!m_ran) {
        // This run leaves m_row at -1: a later next() uses the same result and still starts at its
        // first row.
        auto *self = const_cast<ServerStatement *>(this);
        self->m_result = m_connection.exec(m_sql, m_values);
        self->m_ran = true;
    }
    return m_result.columns();
}

bool ServerStatement::isNull(int column) const
{
    return m_row < 0 || m_result.isNull(m_row, column);
}

QString ServerStatement::text(int column) const
{
    return m_row < 0 ? QString() : m_result.text(m_row, column);
}

QByteArrayView ServerStatement::utf8(int column) const
{
    return m_row < 0 ? QByteArrayView() : m_result.utf8(m_row, column);
}

void ServerStatement::rollback(ServerConnection &connection)
{
    try {
        if (connection.inTransaction())
            connection.run(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError &) {
        // Broken: the server has rolled back with the connection, which goes.
    }
}

namespace ServerPool {

namespace {

// Never destroyed: a register closed during the process's exit may still give one back.
// Registers are opened from background threads too (one connection is only ever one's).
std::unordered_map<QString, std::unique_ptr<ServerConnection>> &kept()
{
    static auto *connections = new std::unordered_map<QString, std::unique_ptr<ServerConnection>>;
    return *connections;
}

std::mutex &keptLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

std::atomic_bool g_tlsRequired{false};

} // namespace

QString key(const ServerAddress &address, const QString &user, const QString &password)
{
    // The password is part of the login: a hash of it keeps it out of the key's text.
    const QByteArray secret = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
    return address.text() + QLatin1Char('\n') + user + QLatin1Char('\n') + QString::fromLatin1(secret);
}

std::unique_ptr<ServerConnection> take(const QString &key)
{
    const std::lock_guard<std::mutex> hold(keptLock());
    const auto it = kept().find(key);
    if (it == kept().end())
        return nullptr;
    // Moved out and erased under the lock, so two threads can't get the same connection. One no
    // longer fit is closed on return.
    std::unique_ptr<ServerConnection> connection = std::move(it->second);
    kept().erase(it);
    if (!connection->reusable())
        return nullptr;
    return connection;
}

void giveBack(const QString &key, std::unique_ptr<ServerConnection> connection)
{
    if (!connection)
        return;
    // Rolled back before the lock is taken, so other threads don't wait for the server, and before
    // the check of fitness, which the rollback may change.
    ServerStatement::rollback(*connection);
    const std::lock_guard<std::mutex> hold(keptLock());
    // A connection already kept under this key stays, and the one given back is closed.
    if (!connection->reusable() || kept().count(key) > 0)
        return;
    kept().emplace(key, std::move(connection));
}

void clear()
{
    const std::lock_guard<std::mutex> hold(keptLock());
    kept().clear();
}

bool tlsRequired()
{
    return g_tlsRequired;
}

void setTlsRequired(bool required)
{
    g_tlsRequired = required;
}

} // namespace ServerPool
