#pragma once

#include "data/ServerConnection.h"

#include <QString>
#include <QStringList>

#include <memory>

// A Statement on a server register: the text translated once, the values bound, the rows
// fetched whole when it first runs.
struct ServerStatement {
    ServerStatement(ServerConnection &connection, const QString &sql);

    void bind(int index, const QString &value);
    bool next();
    void run();
    void reset();
    int columnCount() const;
    bool isNull(int column) const;
    QString text(int column) const;
    QByteArrayView utf8(int column) const;

    // Rolls back what a failed action left open; a broken connection has nothing left.
    static void rollback(ServerConnection &connection);

    // The register's tables, and a table's columns ($1), in their order.
    static const QString TableNamesSql;
    static const QString ColumnNamesSql;

private:
    ServerConnection &m_connection;
    QString m_sql;
    QStringList m_values;
    ServerResult m_result;
    int m_row = -1;
    bool m_ran = false;
};

// The server connections kept between actions: one idle connection per address and login.
namespace ServerPool {

QString key(const ServerAddress &address, const QString &user, const QString &password);
// The kept connection for the key if it is still fit, else nothing.
std::unique_ptr<ServerConnection> take(const QString &key);
// Keeps a connection that is fit for the next action; closes any other.
void giveBack(const QString &key, std::unique_ptr<ServerConnection> connection);
void clear();

// TLS for every server, also one on this machine (tests of the certificate check).
bool tlsRequired();
void setTlsRequired(bool required);

} // namespace ServerPool
