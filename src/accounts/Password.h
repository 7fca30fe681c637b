#pragma once

#include <QString>

// Account passwords are kept as Argon2id hashes, never in a form that can be turned back.
// The typed text is trimmed of blanks first, so " abc " and "abc" are the same password.

// The stored form of a password.
QString ScramblePassword(const QString &password);

// True when `typed` is the password of `stored`. An empty or malformed stored form never
// matches.
bool VerifyPassword(const QString &typed, const QString &stored);
