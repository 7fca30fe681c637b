/*
 * Builds connect strings and takes them apart again. Nothing is escaped: the first ";PWD=" is the
 * boundary between user name and password.
 */
#include "data/ConnectString.h"

namespace ConnectString {

QString make(const QString &password)
{
    return QStringLiteral(";UID=;PWD=") + password;
}

QString make(const QString &user, const QString &password)
{
    return QStringLiteral(";UID=") + user + QStringLiteral(";PWD=") + password;
}

QString user(const QString &connectString)
{
    const qsizetype at = connectString.indexOf(QLatin1String("UID="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const qsizetype end = connectString.indexOf(QLatin1String(";PWD="), at, Qt::CaseInsensitive);
    // In ";UID=li;PWD=a;b" at is 1 and end is 7, so 2 characters from position 5 give "li".
    // Without a password part, -1 takes the rest.
    return connectString.mid(at + 4, end < 0 ? -1 : end - at - 4);
}

QString password(const QString &connectString)
{
    // The first ";PWD=" ends the user name; a bare "PWD=" is the older form.
    const qsizetype separated = connectString.indexOf(QLatin1String(";PWD="), 0, Qt::CaseInsensitive);
    if (separated >= 0)
        return connectString.mid(separated + 5);
    const qsizetype at = connectString.indexOf(QLatin1String("PWD="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    return connectString.mid(at + 4);
}

} // namespace ConnectString
