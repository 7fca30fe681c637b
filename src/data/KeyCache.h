#pragma once

#include <QByteArray>
#include <QString>

// The page keys derived from the database password, per file salt. Deriving one costs about
// 70 ms; a key that opened its file is kept in memory for the process and, when a cache file
// is set, across runs. In the file an entry is named by the salt alone (which the register
// shows anyway) and holds the key sealed (XSalsa20-Poly1305) under a key made from a random
// secret and the password: the file alone lets nobody test a password guess, and an entry
// nobody sealed with the stored password and the secret opens nothing.
namespace KeyCache {

// The key kept for this password and salt (16 bytes); empty when none is.
QByteArray kept(const QByteArray &password, const QByteArray &salt);

// Derives the key as the engine does from a password (PBKDF2-HMAC-SHA1, 64,000 rounds over
// the salt). Empty on failure.
QByteArray derive(const QByteArray &password, const QByteArray &salt);

// Keeps a key that opened the file with this salt, in place of any kept before.
void keep(const QByteArray &password, const QByteArray &salt, const QByteArray &key);

// Drops the key kept for this password and salt (it failed).
void forget(const QByteArray &password, const QByteArray &salt);

// The kept key, else a derived one (not kept: nothing checked it).
QByteArray key(const QByteArray &password, const QByteArray &salt);

// Keeps keys across runs in `path` (created readable by the user only), sealed with
// `secret` (32 random bytes kept where the password is kept); an empty path or a secret of
// another size: memory only. Entries of older forms are dropped from the file; the keys
// kept in memory so far are forgotten.
void setFile(const QString &path, const QByteArray &secret);

// A fresh secret for setFile().
QByteArray newSecret();

} // namespace KeyCache
