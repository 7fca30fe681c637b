#pragma once

#include <QString>

class Database;

// Account passwords are kept as Argon2id hashes, never in a form that can be turned back.
// The typed text is trimmed of blanks first, so " abc " and "abc" are the same password.

// The stored form of a password.
QString ScramblePassword(const QString &password);

// The stored form of operator `uid`'s password in this register: the file keeps
// ScramblePassword's hash, a server its own verifier for the operator's role.
QString StoredPassword(Database &db, const QString &uid, const QString &password);

// True when `typed` is the password of `stored`. An empty or malformed stored form never
// matches.
bool VerifyPassword(const QString &typed, const QString &stored);

// A new random password of 12 letters and digits, without the easily confused ones; for
// accounts whose password is shown once.
QString GeneratePassword();
