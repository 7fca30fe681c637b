/*
 * Makes, checks and generates passwords with libsodium. The hash string carries its own salt and
 * cost settings, so checking needs only that string and the typed text. Hashing and checking must
 * trim and encode alike, or a correct password would no longer match.
 */
#include "accounts/Password.h"

#include "data/Database.h"

#include <sodium.h>

#include <stdexcept>

namespace {

void ensureSodium()
{
    // sodium_init() returns 1 when the library was already started, so only a negative result is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not start");
}

} // namespace

QString ScramblePassword(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.trimmed().toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory hashing a password");
    return QString::fromLatin1(hash);
}

QString StoredPassword(Database &db, const QString &uid, const QString &password)
{
    // The server branch trims here because ScramblePassword does its own trimming.
    return db.isServer() ? db.server()->passwordVerifier(uid, password.trimmed()) : ScramblePassword(password);
}

bool VerifyPassword(const QString &typed, const QString &stored)
{
    ensureSodium();
    const QByteArray hash = stored.toLatin1();
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES
        || !hash.startsWith(crypto_pwhash_STRPREFIX))
        return false;
    const QByteArray utf8 = typed.trimmed().toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

QString GeneratePassword()
{
    ensureSodium();
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    // sizeof counts the closing NUL, 57 in all, so the draw runs from 0 to 55 and never picks it.
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
    return password;
}
