#pragma once

#include <QString>

// The connect string every open passes: ";UID=;PWD=" followed by the database password.
namespace ConnectString {

QString make(const QString &password);
// A server register's: the operator's name and password (";UID=name;PWD=password").
QString make(const QString &user, const QString &password);

// The user a connect string names: the text between "UID=" and the first ";PWD=".
QString user(const QString &connectString);

// The password a connect string carries: everything after the first "PWD=" (letter case
// ignored), to the end, so that a password may itself hold ';'. Empty when there is none.
QString password(const QString &connectString);

} // namespace ConnectString
