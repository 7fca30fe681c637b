/*
 * Takes a server address apart into host, port and database, puts it together again, and tells
 * whether the host is this machine. Whatever parse() does not accept in full yields nothing, so
 * callers can use it to tell servers from file paths.
 */
#include "data/ServerAddress.h"

#include <QHostAddress>
#include <QUrl>

namespace {

const QString Scheme = QStringLiteral("postgresql");

} // namespace

std::optional<ServerAddress> ServerAddress::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(Scheme + QStringLiteral("://"), Qt::CaseInsensitive))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    // Only host, port and database are kept; an address carrying a login, query or fragment is
    // turned away rather than silently shortened.
    if (!url.isValid() || url.scheme().compare(Scheme, Qt::CaseInsensitive) != 0 || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    ServerAddress address;
    address.host = url.host(QUrl::FullyDecoded);
    address.port = url.port(DefaultPort);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    address.database = path;
    if (address.database.isEmpty() || address.database.contains(QLatin1Char('/')) || address.port <= 0
        || address.port > 65535)
        return std::nullopt;
    return address;
}

QString ServerAddress::text() const
{
    QUrl url;
    url.setScheme(Scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(QLatin1Char('/') + database);
    return url.toString(QUrl::FullyEncoded);
}

QString ServerAddress::location() const
{
    // An IPv6 host needs brackets to keep its colons apart from the port's: "[::1]:5432/reg".
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1:%2/%3").arg(shownHost).arg(port).arg(database);
}

QString ServerAddress::display() const
{
    return QStringLiteral("服务器 ") + location();
}

bool ServerAddress::isLocal() const
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}
