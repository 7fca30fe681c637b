/*
 * Finds, derives and stores page keys in two layers: a hash in memory and, once setFile() has
 * named a path and a secret of the right size, a small text file of sealed entries. A lookup tries
 * memory first, then the file, and copies a file hit into memory. Storing and forgetting act on
 * both layers; derivation touches neither. One mutex guards the hash, the path and the secret: the
 * public functions that use them take it, and the internal helpers run with it already held.
 */
#include "data/KeyCache.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSaveFile>

#include <openssl/evp.h>
#include <sodium.h>

namespace KeyCache {

namespace {

// SQLCipher 3's derivation: PBKDF2-HMAC-SHA1 over the file's salt.
constexpr int KdfIterations = 64000;
constexpr int KeyBytes = 32;
constexpr int SaltBytes = 16;
constexpr int FileEntries = 16;
const QByteArray EntryMark = QByteArrayLiteral("2");

// Not recursive: a helper such as fromFile() or toFile() that locked it again would hang its
// caller.
QMutex g_mutex;
QHash<QByteArray, QByteArray> g_memory; // hash of salt and password -> key, this process only
QString g_file;
QByteArray g_secret;

bool ready()
{
    // sodium_init() gives 0 at first and 1 when already done, so only a negative result is a
    // failure. The static makes one attempt, whose outcome stands for the process.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

// Callers have checked that the salt is 16 bytes, so the border between salt and password is fixed
// and two different pairs cannot join into the same input.
QByteArray memoryTag(const QByteArray &password, const QByteArray &salt)
{
    QByteArray tag(crypto_generichash_BYTES, '\0');
    const QByteArray input = salt + password;
    crypto_generichash(reinterpret_cast<unsigned char *>(tag.data()), size_t(tag.size()),
                       reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()), nullptr, 0);
    return tag;
}

// What seals an entry: the secret keys a hash of the salt (fixed length, first) and the password.
QByteArray sealingKey(const QByteArray &password, const QByteArray &salt)
{
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    const QByteArray input = QByteArrayLiteral("dossiva page key\n") + salt + password;
    crypto_generichash(reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()),
                       reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()),
                       reinterpret_cast<const unsigned char *>(g_secret.constData()), size_t(g_secret.size()));
    return key;
}

bool fileInUse()
{
    return !g_file.isEmpty() && g_secret.size() == KeyBytes && ready();
}

struct Entry {
    QByteArray salt, nonce, box;
};

// Every line of the file, and whether all were entries of the current form.
QList<Entry> fileEntries(bool *allCurrent = nullptr)
{
    QList<Entry> entries;
    if (allCurrent)
        *allCurrent = true;
    QFile file(g_file);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline that ends the last entry leaves an empty piece after it, which must not
        // count as an old form.
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        Entry entry;
        if (fields.size() == 4 && fields[0] == EntryMark) {
            entry = {QByteArray::fromHex(fields[1]), QByteArray::fromHex(fields[2]), QByteArray::fromHex(fields[3])};
        }
        // A line with another mark or field count left the entry empty, so the sizes reject it
        // here too. fromHex() skips characters that are not hex, so a line damaged that way comes
        // out short. A current line decodes to 16, 24 and 48 bytes, the last being a 16-byte tag
        // and the 32-byte key.
        if (entry.salt.size() == SaltBytes && entry.nonce.size() == crypto_secretbox_NONCEBYTES
            && entry.box.size() == crypto_secretbox_MACBYTES + KeyBytes)
            entries.append(entry);
        else if (allCurrent)
            *allCurrent = false;
    }
    return entries;
}

void writeEntries(const QList<Entry> &entries)
{
    // Written beside the old file and put in its place by commit(), so a failed write leaves the
    // old entries readable.
    QSaveFile file(g_file);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const Entry &entry : entries)
        file.write(EntryMark + ' ' + entry.salt.toHex() + ' ' + entry.nonce.toHex() + ' ' + entry.box.toHex() + '\n');
    file.commit();
}

QByteArray fromFile(const QByteArray &password, const QByteArray &salt)
{
    if (!fileInUse())
        return {};
    const QByteArray sealing = sealingKey(password, salt);
    for (const Entry &entry : fileEntries()) {
        if (entry.salt != salt)
            continue;
        QByteArray key(KeyBytes, '\0');
        // The box carries an authentication tag: another password or secret makes another sealing
        // key, and opening fails instead of giving wrong bytes. The search then goes on to the
        // next entry.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(key.data()),
                                       reinterpret_cast<const unsigned char *>(entry.box.constData()),
                                       size_t(entry.box.size()),
                                       reinterpret_cast<const unsigned char *>(entry.nonce.constData()),
                                       reinterpret_cast<const unsigned char *>(sealing.constData()))
            == 0)
            return key;
    }
    return {};
}

// Replaces the entry of this salt; `key` empty: only drops it.
void toFile(const QByteArray &password, const QByteArray &salt, const QByteArray &key)
{
    if (!fileInUse())
        return;
    QList<Entry> entries;
    for (const Entry &entry : fileEntries())
        if (entry.salt != salt)
            entries.append(entry);
    if (!key.isEmpty()) {
        Entry entry{salt, QByteArray(crypto_secretbox_NONCEBYTES, '\0'),
                    QByteArray(crypto_secretbox_MACBYTES + KeyBytes, '\0')};
        // The sealing key is the same at each write for one password, salt and secret, so the
        // nonce must be fresh each time.
        randombytes_buf(entry.nonce.data(), size_t(entry.nonce.size()));
        const QByteArray sealing = sealingKey(password, salt);
        crypto_secretbox_easy(reinterpret_cast<unsigned char *>(entry.box.data()),
                              reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()),
                              reinterpret_cast<const unsigned char *>(entry.nonce.constData()),
                              reinterpret_cast<const unsigned char *>(sealing.constData()));
        entries.append(entry);
    }
    // The new entry is last and survives: with 16 others kept there are 17, and the first goes.
    while (entries.size() > FileEntries)
        entries.removeFirst();
    writeEntries(entries);
}

} // namespace

QByteArray kept(const QByteArray &password, const QByteArray &salt)
{
    if (salt.size() != SaltBytes || !ready())
        return {};
    const QByteArray tag = memoryTag(password, salt);
    const QMutexLocker lock(&g_mutex);
    if (const auto it = g_memory.constFind(tag); it != g_memory.constEnd())
        return it.value();
    const QByteArray key = fromFile(password, salt);
    if (!key.isEmpty())
        g_memory.insert(tag, key);
    return key;
}

QByteArray derive(const QByteArray &password, const QByteArray &salt)
{
    QByteArray derived(KeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                               reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                               KdfIterations, KeyBytes, reinterpret_cast<unsigned char *>(derived.data()))
        != 1)
        return {};
    return derived;
}

void keep(const QByteArray &password, const QByteArray &salt, const QByteArray &key)
{
    // toFile() makes a box with room for exactly 32 key bytes, so other sizes stop here.
    if (salt.size() != SaltBytes || key.size() != KeyBytes || !ready())
        return;
    const QByteArray tag = memoryTag(password, salt);
    const QMutexLocker lock(&g_mutex);
    g_memory.insert(tag, key);
    toFile(password, salt, key);
}

void forget(const QByteArray &password, const QByteArray &salt)
{
    if (salt.size() != SaltBytes || !ready())
        return;
    const QByteArray tag = memoryTag(password, salt);
    const QMutexLocker lock(&g_mutex);
    // data() detaches from copies that kept() gave out earlier, so wiping does not zero a key a
    // caller still holds.
    if (QByteArray key = g_memory.take(tag); !key.isEmpty())
        sodium_memzero(key.data(), size_t(key.size()));
    // toFile() drops by salt alone; trying the password first spares an entry that another
    // password sealed for the same salt.
    if (!fromFile(password, salt).isEmpty())
        toFile(password, salt, QByteArray());
}

QByteArray key(const QByteArray &password, const QByteArray &salt)
{
    const QByteArray known = kept(password, salt);
    return known.isEmpty() ? derive(password, salt) : known;
}

void setFile(const QString &path, const QByteArray &secret)
{
    const QMutexLocker lock(&g_mutex);
    for (QByteArray &key : g_memory)
        sodium_memzero(key.data(), size_t(key.size()));
    g_memory.clear();
    g_file = path;
    g_secret = secret;
    // Entries of the first form named keys by a quick hash of salt and password: drop them.
    bool allCurrent = true;
    if (fileInUse()) {
        // A missing file leaves allCurrent true, so none is created here.
        const QList<Entry> entries = fileEntries(&allCurrent);
        if (!allCurrent)
            writeEntries(entries);
    }
}

QByteArray newSecret()
{
    QByteArray secret(KeyBytes, '\0');
    if (ready())
        randombytes_buf(secret.data(), size_t(secret.size()));
    // Empty when libsodium did not start, not 32 zero bytes; setFile() takes an empty secret as
    // memory only.
    return ready() ? secret : QByteArray();
}

} // namespace KeyCache
