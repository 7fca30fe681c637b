#include "data/ConnectString.h"

namespace ConnectString {

QString make(const QString &password)
{
    return QStringLiteral(";UID=;PWD=") + password;
}

QString password(const QString &connectString)
{
    const qsizetype at = connectString.indexOf(QLatin1String("PWD="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    return connectString.mid(at + 4);
}

} // namespace ConnectString
