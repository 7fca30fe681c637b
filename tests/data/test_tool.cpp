#include "TestSupport.h"

#include "accounts/Password.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/UserTable.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Run {
    int exitCode;
    QString out;
    QString err;
};

// Runs dossiva-db with a private settings folder; `input` is its standard input.
Run tool(const QStringList &arguments, const QByteArray &input, const QString &configHome)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(DOSSIVA_DB_TOOL), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QList<UserRow> accounts(const QString &path, const QString &databasePassword)
{
    Database db = Database::open(path, ConnectString::make(databasePassword));
    return UserTable::readAll(db);
}

} // namespace

class ToolTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initCreatesARegisterWithOneSuperAccount()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        const Run run = tool({QStringLiteral("init"), path, QStringLiteral("--user"), QStringLiteral("boss")},
                             "  pw from stdin \nignored\n", dir.filePath(QStringLiteral("config")));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(QStringLiteral("pw from stdin")));
        const QList<UserRow> rows = accounts(path, QStringLiteral("kqzpwvtrxmb"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].uid, QStringLiteral("boss"));
        QCOMPARE(rows[0].authority, QStringLiteral("超级权限"));
        QVERIFY(VerifyPassword(QStringLiteral("pw from stdin"), rows[0].storedPassword));

        // Never over an existing file.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const Run again = tool({QStringLiteral("init"), path}, "x\n", dir.filePath(QStringLiteral("config")));
        QCOMPARE(again.exitCode, 1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void generatedPasswordIsPrintedOnceAndWorks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        const Run run = tool({QStringLiteral("init"), path, QStringLiteral("--generate")}, QByteArray(),
                             dir.filePath(QStringLiteral("config")));
        QCOMPARE(run.exitCode, 0);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Log in as admin with the password (\\S+)")).match(run.out);
        QVERIFY2(match.hasMatch(), qPrintable(run.out));
        QVERIFY(VerifyPassword(match.captured(1), accounts(path, QStringLiteral("kqzpwvtrxmb"))[0].storedPassword));
    }

    void badUserNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blank") << "   ";
        QTest::newRow("too long") << "abcdef";
        QTest::newRow("apostrophe") << "o'k";
    }

    void badUserNamesAreRefused()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        QCOMPARE(tool({QStringLiteral("init"), path, QStringLiteral("--user"), name}, "pw\n",
                      dir.filePath(QStringLiteral("config")))
                     .exitCode,
                 2);
        QVERIFY(!QFile::exists(path));
    }

    void installationChoosesItsOwnDatabasePassword()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        QCOMPARE(tool({QStringLiteral("init"), path}, "pw\n", config).exitCode, 0);
        // Re-key the file and store the new password, both read from standard input.
        QCOMPARE(tool({QStringLiteral("set-password"), QStringLiteral("--rekey"), path}, "n3w-Secret\n", config).exitCode, 0);
        QCOMPARE(accounts(path, QStringLiteral("n3w-Secret")).size(), 1);
        try {
            accounts(path, QStringLiteral("kqzpwvtrxmb"));
            QFAIL("the old password still opens the register");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::WrongPassword);
        }
        // A new register is keyed with the stored setting.
        const QString second = dir.filePath(QStringLiteral("Second.Mdb"));
        QCOMPARE(tool({QStringLiteral("init"), second}, "pw\n", config).exitCode, 0);
        QCOMPARE(accounts(second, QStringLiteral("n3w-Secret")).size(), 1);
        // The password never appears on the command line: nothing to read there.
        QCOMPARE(tool({QStringLiteral("set-password")}, "", config).exitCode, 2);
    }
};

DOSSIVA_TEST(ToolTest)
#include "test_tool.moc"
