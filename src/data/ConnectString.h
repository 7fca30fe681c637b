#pragma once

#include <QString>

// The connect string every open passes: ";UID=;PWD=" followed by the database password.
namespace ConnectString {

QString make(const QString &password);

// The password a connect string carries: everything after the first "PWD=" (letter case
// ignored), to the end, so that a password may itself hold ';'. Empty when there is none.
QString password(const QString &connectString);

} // namespace ConnectString
