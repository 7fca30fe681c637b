#include "TestSupport.h"

#include "accounts/Password.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/KeyCache.h"
#include "data/Schema.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

using Kind = DatabaseError::Kind;

namespace {

const QByteArray Password = QByteArrayLiteral("kqzpwvtrxmb");
const QString Connect = ConnectString::make(QString::fromLatin1(Password));

QByteArray saltOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContent(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

Kind openFailure(const QString &path)
{
    return failureOf([&] { Database::open(path, Connect); });
}

// How entries were first named: a quick hash of salt and password anyone could recompute.
QByteArray firstFormTag(const QByteArray &salt)
{
    return QCryptographicHash::hash("dossiva-page-key\n" + salt + '\n' + Password, QCryptographicHash::Sha256).toHex();
}

} // namespace

class KeyCacheTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(200); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_cache = m_dir->filePath(QStringLiteral("keys"));
        m_secret = KeyCache::newSecret();
        KeyCache::setFile(m_cache, m_secret);
    }
    void cleanup() { KeyCache::setFile(QString(), QByteArray()); }

    // A kept key that does not open its file is derived again, once, and its entry replaced:
    // the register opens and stays open to later runs.
    void aKeptKeyThatFailsIsDerivedAgainAndReplaced_data()
    {
        QTest::addColumn<bool>("changeADigit");
        QTest::newRow("a wrong key kept as ours") << false;
        QTest::newRow("one digit of the file changed") << true;
    }

    void aKeptKeyThatFailsIsDerivedAgainAndReplaced()
    {
        QFETCH(bool, changeADigit);
        TestRegister reg;
        const QByteArray salt = saltOf(reg.path());
        if (changeADigit) {
            Database::open(reg.path(), Connect);
            QByteArray bytes = contentOf(m_cache);
            const qsizetype digit = bytes.indexOf('\n') - 5;
            bytes[digit] = bytes[digit] == '0' ? '1' : '0';
            writeContent(m_cache, bytes);
        } else {
            KeyCache::keep(Password, salt, QByteArray(32, 'w'));
        }
        KeyCache::setFile(m_cache, m_secret); // a later run
        QCOMPARE(openFailure(reg.path()), Kind::Other);
        KeyCache::setFile(m_cache, m_secret);
        QCOMPARE(KeyCache::kept(Password, salt), KeyCache::derive(Password, salt));
    }

    // Only what this installation sealed with the stored password opens anything: an entry
    // for another register's key, sealed elsewhere or in the first form, opens nothing, and
    // a key is kept only once it opened its file.
    void anEntryNotSealedHereOpensNothing()
    {
        TestRegister reg;
        const QString other = reg.folder() + QStringLiteral("/Other.Mdb");
        Schema::createRegister(other, QStringLiteral("another password"), QStringLiteral("boss"),
                               ScramblePassword(QStringLiteral("x")));
        const QByteArray salt = saltOf(other);
        const QByteArray otherKey = KeyCache::derive("another password", salt);

        KeyCache::setFile(m_cache, KeyCache::newSecret());
        KeyCache::keep(Password, salt, otherKey);
        writeContent(m_cache, contentOf(m_cache) + firstFormTag(salt) + ' ' + otherKey.toHex() + '\n');
        KeyCache::setFile(m_cache, m_secret);
        QVERIFY(!contentOf(m_cache).contains(firstFormTag(salt)));

        QCOMPARE(openFailure(other), Kind::WrongPassword);
        QVERIFY(KeyCache::kept(Password, salt).isEmpty());
        QCOMPARE(openFailure(reg.path()), Kind::Other);
        KeyCache::setFile(m_cache, m_secret);
        QVERIFY(KeyCache::kept(Password, salt).isEmpty());
        QVERIFY(!KeyCache::kept(Password, saltOf(reg.path())).isEmpty());
    }

    // The file names an entry by the salt, which the register shows anyway; nothing in it
    // comes from the password unless sealed with the secret, so a copy of it alone, with the
    // password even, opens nothing and tests no guess.
    void theFileAloneTestsNoPassword()
    {
        TestRegister reg;
        const QByteArray salt = saltOf(reg.path());
        QCOMPARE(openFailure(reg.path()), Kind::Other);
        const QByteArray key = KeyCache::derive(Password, salt);
        QCOMPARE(KeyCache::kept(Password, salt), key);

        const QByteArray file = contentOf(m_cache);
        const QList<QByteArray> fields = file.trimmed().split(' ');
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[1], salt.toHex());
        for (const QByteArray &secret : {Password, key.toHex(), firstFormTag(salt), m_secret.toHex()})
            QVERIFY(!file.contains(secret));
        QCOMPARE(QFile::permissions(m_cache) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());

        const QString copy = m_dir->filePath(QStringLiteral("copy"));
        QVERIFY(QFile::copy(m_cache, copy));
        KeyCache::setFile(copy, KeyCache::newSecret());
        QVERIFY(KeyCache::kept(Password, salt).isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cache;
    QByteArray m_secret;
};

DOSSIVA_TEST(KeyCacheTest)
#include "test_keycache.moc"
