#include "data/KeyCache.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSaveFile>

#include <openssl/evp.h>

namespace KeyCache {

namespace {

// SQLCipher 3's derivation: PBKDF2-HMAC-SHA1 over the file's salt.
constexpr int KdfIterations = 64000;
constexpr int KeyBytes = 32;
constexpr int FileEntries = 16;

QMutex g_mutex;
QHash<QByteArray, QByteArray> g_memory; // tag -> key
QString g_file;

// Names an entry without the password: a hash of salt and password.
QByteArray tagOf(const QByteArray &password, const QByteArray &salt)
{
    return QCryptographicHash::hash("dossiva-page-key\n" + salt + '\n' + password, QCryptographicHash::Sha256);
}

QList<QByteArray> fileLines()
{
    QFile file(g_file);
    if (g_file.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

QByteArray fromFile(const QByteArray &tag)
{
    const QByteArray wanted = tag.toHex();
    for (const QByteArray &line : fileLines()) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && fields[0] == wanted) {
            const QByteArray key = QByteArray::fromHex(fields[1]);
            if (key.size() == KeyBytes)
                return key;
        }
    }
    return {};
}

void toFile(const QByteArray &tag, const QByteArray &key)
{
    if (g_file.isEmpty())
        return;
    QList<QByteArray> lines;
    for (const QByteArray &line : fileLines())
        if (line.split(' ').size() == 2)
            lines.append(line);
    lines.append(tag.toHex() + ' ' + key.toHex());
    while (lines.size() > FileEntries)
        lines.removeFirst();
    QSaveFile file(g_file);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(lines.join('\n') + '\n');
    file.commit();
}

} // namespace

QByteArray key(const QByteArray &password, const QByteArray &salt)
{
    const QByteArray tag = tagOf(password, salt);
    const QMutexLocker lock(&g_mutex);
    if (const auto it = g_memory.constFind(tag); it != g_memory.constEnd())
        return it.value();
    QByteArray derived = fromFile(tag);
    const bool known = !derived.isEmpty();
    if (!known) {
        derived = QByteArray(KeyBytes, '\0');
        if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                                   reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                   KdfIterations, KeyBytes, reinterpret_cast<unsigned char *>(derived.data()))
            != 1)
            return {};
    }
    g_memory.insert(tag, derived);
    if (!known)
        toFile(tag, derived);
    return derived;
}

void setFile(const QString &path)
{
    const QMutexLocker lock(&g_mutex);
    g_file = path;
}

} // namespace KeyCache
