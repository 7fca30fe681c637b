#pragma once

#include <QString>

#include <optional>

// Where a register on a database server lives: host, port and database name. Kept in the
// settings as a connection address of its own form, "postgresql://host:port/database".
struct ServerAddress {
    QString host;
    int port = DefaultPort;
    QString database;

    static constexpr int DefaultPort = 5432;

    // An address text as text() makes it; nothing for a file path or anything else.
    static std::optional<ServerAddress> parse(const QString &text);
    static bool isServer(const QString &registerPath) { return parse(registerPath).has_value(); }

    QString text() const;
    // "host:port/database", and for the database-path line "服务器 host:port/database".
    QString location() const;
    QString display() const;

    // This machine: no host, localhost or a loopback address. A server
    // elsewhere is reached over TLS with its certificate verified.
    bool isLocal() const;

    bool operator==(const ServerAddress &) const = default;
};
