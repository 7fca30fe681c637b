/*
 * Checks which folders the program reads from and writes to, and where the file that marks a
 * running instance goes. The first class compares the answers of Places for two layouts: the
 * tests' own program folder and the installed tree that InstalledProgram sets up. The second class
 * points the XDG variables at temporary folders and asks SingleInstance for its runtime folder or
 * its claim. Both depend on process-wide environment variables, so each change made here is bound
 * to a scope and undone at its end.
 */
#include "TestSupport.h"

#include "app/Places.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <unistd.h>

namespace {

// On a folder the execute bit is the right to enter. The owner must have it, and none of the six
// group and other bits may be set: 0700 passes, while 0750 fails on the group's read bit. A folder
// that does not exist reports no permissions and fails at the first condition.
bool onlyOwnerMayEnter(const QString &folder)
{
    const auto permissions = QFile::permissions(folder);
    return (permissions & QFile::ExeOwner) &&
           !(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                            QFile::WriteOther | QFile::ExeOther));
}

// An environment variable set for as long as it lives, then as it was.
class ScopedVariable {
public:
    // The old state is read in the initialiser list, before the body changes the variable. A null
    // value unsets the variable, while an empty but non-null one sets it to the empty string.
    ScopedVariable(const char *name, const QString &value)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~ScopedVariable()
    {
        if (m_was)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept and the text is not copied, so the name must outlive the object, as a
    // string literal does.
    const char *m_name;
    // Kept apart from the old value because a variable that was set to nothing and one that was
    // not set both read as empty, yet must be restored differently.
    bool m_was;
    QByteArray m_old;
};

} // namespace

class PlacesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { clearSettings(); }

    void aProgramFolderOfItsOwnKeepsEverything()
    {
        // The tests' own folder, as the build's program folder: everything beside the executable.
        const QString folder = QCoreApplication::applicationDirPath();
        QVERIFY(!Places::installed());
        QCOMPARE(Places::programFiles(), folder);
        QCOMPARE(Places::userData(), folder);
        QCOMPARE(Places::fileFolder(), folder + QStringLiteral("/File"));
        QCOMPARE(Places::helpers(), folder);
        QCOMPARE(localDatabasePath(), folder + QStringLiteral("/Data/File.Mdb"));
        // Unlike the folders above, this one ends in a slash and follows the current directory
        // rather than the executable.
        QCOMPARE(Places::appFolder(), QDir::currentPath() + QLatin1Char('/'));
        QVERIFY(Places::prepareUserData());
    }

    void anInstalledProgramWritesOnlyInTheUsersFolder()
    {
        InstalledProgram installed;
        QVERIFY(Places::installed());
        QCOMPARE(Places::programFiles(), installed.share());
        QCOMPARE(Places::userData(), installed.dataHome() + QStringLiteral("/Dossiva"));
        QCOMPARE(Places::fileFolder(), installed.dataHome() + QStringLiteral("/Dossiva/File"));
        QCOMPARE(Places::helpers(), installed.root() + QStringLiteral("/usr/libexec/dossiva"));
        QCOMPARE(localDatabasePath(), installed.dataHome() + QStringLiteral("/Dossiva/Data/File.Mdb"));
        // The read-me is looked for among the program's own files, wherever it was started.
        QCOMPARE(Places::appFolder(), installed.share() + QLatin1Char('/'));

        // The tree is listed before and after the call. Taking the old entries out of the new list
        // leaves just what prepareUserData made, and each of those must lie under the user's own
        // data folder.
        const QStringList before = installed.entries();
        QVERIFY(Places::prepareUserData());
        QVERIFY(onlyOwnerMayEnter(installed.dataHome() + QStringLiteral("/Dossiva")));
        QVERIFY(QFileInfo(installed.dataHome() + QStringLiteral("/Dossiva/Data")).isDir());
        QVERIFY(QFileInfo(Places::fileFolder()).isDir());
        QStringList made = installed.entries();
        for (const QString &entry : before)
            made.removeOne(entry);
        for (const QString &entry : made)
            QVERIFY2(entry.startsWith(QStringLiteral("home/data/Dossiva")), qPrintable(entry));
    }

    void aLooseUserFolderIsClosedAgain()
    {
        InstalledProgram installed;
        QVERIFY(QDir().mkpath(Places::userData()));
        // Mode 0705: others may read and enter. The folder already exists, so creating it with the
        // right mode is not enough; prepareUserData has to tighten it.
        QFile::setPermissions(Places::userData(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther);
        QVERIFY(Places::prepareUserData());
        QVERIFY(onlyOwnerMayEnter(Places::userData()));
    }

    void theLayoutFollowsTheSharedFolderBesideBin()
    {
        InstalledProgram installed;
        // Without the shared folder the same tree counts as a plain program folder, and the user's
        // data goes beside the executable in bin.
        QVERIFY(QDir(installed.share()).removeRecursively());
        QVERIFY(!Places::installed());
        QCOMPARE(Places::userData(), installed.bin());
    }
};

class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRuntimeFolderIsTheUsersOwn()
    {
        QTemporaryDir dir;
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        // The mode is set outright because the one mkpath gives depends on the process's umask.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The cache is moved into the temporary folder too, so that the fallback folder is made
        // there and not in the real cache of whoever runs the tests.
        const ScopedVariable cache("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        {
            const ScopedVariable set("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(SingleInstance::runtimeFolder(), runtime);
        }

        // Unset, or a folder others may enter: a private folder of the user's cache, per machine.
        const QString fallback =
            dir.filePath(QStringLiteral("cache/Dossiva/runtime-")) + QSysInfo::machineHostName();
        {
            const ScopedVariable unset("XDG_RUNTIME_DIR", QString());
            QCOMPARE(SingleInstance::runtimeFolder(), fallback);
            QVERIFY(onlyOwnerMayEnter(fallback));
        }
        // Mode 0750: the folder still belongs to the user, but the group's rights alone are enough
        // for it to be passed over.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup);
        {
            const ScopedVariable loose("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(SingleInstance::runtimeFolder(), fallback);
        }
        {
            // A relative path is passed over as well, since it would mean a different folder for
            // each current directory.
            const ScopedVariable relative("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
            QCOMPARE(SingleInstance::runtimeFolder(), fallback);
        }
    }

    void theProgramHandsItsRuntimeFolderOnToQt()
    {
        QTemporaryDir dir;
        const ScopedVariable cache("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        // provideRuntimeFolder changes the variable of the whole process; this object's destructor
        // takes that change back as well.
        const ScopedVariable unset("XDG_RUNTIME_DIR", QString());
        SingleInstance::provideRuntimeFolder();
        QCOMPARE(qEnvironmentVariable("XDG_RUNTIME_DIR"), SingleInstance::runtimeFolder());
        // Qt works out its runtime location from the same variable, so an answer inside the
        // temporary folder shows that Qt has taken the new value.
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).startsWith(dir.path()));
    }

    void anotherUsersFileInTheTemporaryFolderDoesNotStopTheStart()
    {
        QTemporaryDir dir;
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const ScopedVariable set("XDG_RUNTIME_DIR", runtime);

        // The name a program that kept its lock in /tmp would use, taken first by someone else.
        const QByteArray store =
            QCryptographicHash::hash(Settings::folder().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
        const QString squatted =
            QDir::tempPath() +
            QStringLiteral("/dossiva-%1-%2.lock").arg(getuid()).arg(QString::fromLatin1(store));
        // A folder, not a file, takes the name, so nothing could open it as a lock file there.
        QVERIFY(QDir().mkpath(squatted));
        SingleInstance instance;
        // The result is kept and the folder removed before any check, because a failed QVERIFY
        // returns at once and would leave the folder behind in the system's temporary folder.
        const bool claimed = instance.claim();
        QDir(squatted).removeRecursively();
        QVERIFY(claimed);
        QVERIFY(instance.name().startsWith(runtime + QLatin1Char('/')));
        QVERIFY(QFileInfo::exists(instance.name() + QStringLiteral(".lock")));
        QVERIFY(QFileInfo::exists(instance.name()));
    }

    // A runtime folder that takes no lock is no sign of another instance: the program starts.
    void aFolderThatTakesNoLockDoesNotStopTheStart_data()
    {
        QTest::addColumn<QString>("options");
        // The mode of 700 keeps the mounted folder private to its owner; with looser rights it
        // would be passed over for the fallback and the lock never tried on it.
        QTest::newRow("read-only") << "ro,mode=700";
        QTest::newRow("full") << "size=4k,mode=700";
    }

    void aFolderThatTakesNoLockDoesNotStopTheStart()
    {
        QFETCH(QString, options);
        QTemporaryDir dir;
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        if (!mountOn(runtime, options))
            QSKIP("needs a file system of its own (root)");
        // Locals go in reverse order: the instance first, then the variable, then this unmount,
        // and the temporary folder last, once nothing is mounted in it.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {runtime}); });
        if (options.startsWith(QLatin1String("size"))) {
            QFile filler(runtime + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1024, 'x');
            // Each block is flushed because write alone may just fill QFile's buffer; the loop
            // ends when the file system has no room left.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const ScopedVariable set("XDG_RUNTIME_DIR", runtime);
        SingleInstance instance;
        QVERIFY(instance.claim());
    }
};

DOSSIVA_TEST(PlacesTest)
DOSSIVA_TEST(SingleInstanceTest)
#include "test_places.moc"
