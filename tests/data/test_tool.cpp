/*
 * Drives the dossiva-db command-line tool as a separate process and checks its exit code, its
 * output, and what it leaves in the register file and the settings. Runs go through tool(), or
 * through onTerminal() where the answers must be typed at a terminal; both point XDG_CONFIG_HOME
 * at a temporary folder, so the settings of whoever runs the tests stay out of it. Afterwards the
 * register and the settings file are read directly, not through the tool, so a wrong message
 * cannot hide a wrong state. Whatever must stay unchanged is read before the tool starts and
 * compared once it has ended. Two cases also work below the command line: one calls Rekey::run
 * with a settings callback of its own, the other forks the test program to look at process limits.
 */
#include "TestSupport.h"

#include "accounts/Password.h"
#include "app/Settings.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Rekey.h"
#include "data/Schema.h"
#include "data/Secrets.h"
#include "data/UserTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// In the cases below 0 is success, 1 a command that failed and 2 wrong use, such as a refused name
// or an empty option. Both texts are decoded as UTF-8, so they compare directly with Chinese
// literals.
struct Run {
    int exitCode;
    QString out;
    QString err;
};

// Runs dossiva-db with a private settings folder; `input` is its standard input. `setUp` may
// choose another program, a working folder, where its output goes.
Run tool(const QStringList &arguments, const QByteArray &input, const QString &configHome,
         const std::function<void(QProcess &)> &setUp = {})
{
    QProcess process;
    // The rest of the environment is passed on, PATH included; only the settings folder is
    // replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(DOSSIVA_DB_TOOL));
    // Called after the defaults are set and before the start, so it can replace the program or
    // redirect output. The arguments are set after it and are always the caller's.
    if (setUp)
        setUp(process);
    process.setArguments(arguments);
    process.start();
    process.write(input);
    // Gives the tool its end of file. Without it a command that reads standard input to the end
    // would wait until the timeout below.
    process.closeWriteChannel();
    // No event loop runs here, so this call also does the actual writing of the input and the
    // collecting of both outputs.
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Also serves as a test of the key: with a password that does not fit, a DatabaseError leaves this
// function instead of a list.
QList<UserRow> accounts(const QString &path, const QString &databasePassword)
{
    Database db = Database::open(path, ConnectString::make(databasePassword));
    return UserTable::readAll(db);
}

bool opensWith(const QString &path, const QString &password)
{
    // Only a DatabaseError counts as "does not open"; any other exception passes through and fails
    // the test.
    try {
        accounts(path, password);
        return true;
    } catch (const DatabaseError &) {
        return false;
    }
}

// The database password stored in a private settings folder, as the tool reads it.
QString storedPassword(const QString &configHome)
{
    QSettings settings(configHome + QStringLiteral("/Dossiva/dossiva.ini"), QSettings::IniFormat);
    // A missing setting reads as this fallback, the same password the cases expect of a fresh
    // installation. A comparison with it therefore passes both when nothing was stored and when
    // the old value was kept.
    return settings.value(QStringLiteral("Data/DatabasePassword"), QStringLiteral("kqzpwvtrxmb")).toString();
}

// Neither the program nor root may write it while this lives (root passes permissions, so an
// immutable file or folder there).
class Unwritable {
public:
    // Which means is used is decided once, in m_root, so that the destructor undoes exactly what
    // the constructor did.
    explicit Unwritable(const QString &path) : m_path(path), m_root(geteuid() == 0)
    {
        // Read before anything changes, since the destructor puts these very permissions back.
        m_permissions = QFile::permissions(path);
        if (m_root)
            m_done = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        else
            m_done = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Has to run before the temporary folder around the path is removed: an immutable file cannot
    // be deleted, not even by root. Callers keep the object in a scope of its own or declare it
    // after the folder.
    ~Unwritable()
    {
        if (m_root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, m_permissions);
    }
    // False where chattr cannot be started or the file system has no such flag, or where the
    // permissions could not be set. A test that needs the lock checks this first, or the write it
    // expects to fail would succeed.
    bool done() const { return m_done; }

private:
    QString m_path;
    bool m_root;
    bool m_done = false;
    QFile::Permissions m_permissions;
};

// The soft limit on core files of a running process, once it has set it up (-1: never).
long coreLimitOf(qint64 pid)
{
    // The process lowers its limit itself some time after it starts, so an early look may still
    // find the inherited value. The file is read again every 10 ms for up to 10 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
        if (limits.open(QIODevice::ReadOnly)) {
            // A line such as "Max core file size 0 0 bytes" splits into Max, core, file, size, 0,
            // 0, bytes: index 4 is the soft limit and index 5 the hard one. value() gives an empty
            // array for a line that is too short.
            for (const QByteArray &line : limits.readAll().split('\n'))
                if (line.startsWith("Max core file size") && line.simplified().split(' ').value(4) == "0")
                    return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A limit other than 0 is not returned as such: it too ends here once the time is up.
    return -1;
}

// Writes `bytes` into a new file and returns its path.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure as well. qFatal ends the whole test program, because QVERIFY
    // returns without a value and cannot be used in a function that returns a path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs dossiva-db on a terminal of its own, typing each answer once its prompt is shown;
// returns what the terminal showed.
QByteArray onTerminal(const QStringList &arguments, const QList<std::pair<QByteArray, QByteArray>> &answers,
                      const QString &configHome, int &exitCode)
{
    // These strings own the memory that argv and envp point into. Both vectors must be complete
    // before the pointers are taken, since growing one could move its strings.
    std::vector<std::string> words{DOSSIVA_DB_TOOL};
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<std::string> variables{"XDG_CONFIG_HOME=" + configHome.toStdString()};
    // The inherited XDG_CONFIG_HOME is left out (16 is the length of the name with its equals
    // sign). With two entries of one name it would be open which of them the tool sees.
    for (char **variable = environ; *variable; ++variable)
        if (strncmp(*variable, "XDG_CONFIG_HOME=", 16) != 0)
            variables.emplace_back(*variable);
    // Built before the fork, so that the child has nothing to do but execve, with no memory to
    // allocate in between.
    std::vector<char *> argv, envp;
    for (std::string &word : words)
        argv.push_back(word.data());
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    // execve finds the end of both arrays by a null pointer.
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int terminal = -1;
    // The child gets a new pseudo-terminal as its standard input, output and error and as its
    // controlling terminal; `terminal` is the other end, where the test reads what is shown and
    // types.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and unwritten buffers the
        // child has copied from the test program; 127 is what shells use for a command that could
        // not be found.
        _exit(127);
    }
    QByteArray shown;
    // Index of the next answer to type; each is used once, in the order of the list.
    qsizetype answered = 0;
    pollfd ready{terminal, POLLIN, 0};
    // The bound only ends a tool that never asks.
    while (poll(&ready, 1, 20000) > 0) {
        char bytes[256];
        // On Linux this fails with EIO once the child has closed its side, so the tool's end shows
        // as an error as often as an end of file; both leave the loop.
        const ssize_t got = read(terminal, bytes, sizeof bytes);
        if (got <= 0)
            break;
        shown.append(bytes, got);
        // Compared with everything shown so far, not with the last piece read, because a prompt
        // may arrive in parts: after "New database pass" nothing is typed, after "word: " the
        // whole prompt matches. The prompt must be the last thing shown, trailing space included.
        if (answered < answers.size() && shown.endsWith(answers[answered].first)) {
            const QByteArray &answer = answers[answered++].second;
            if (write(terminal, answer.constData(), answer.size()) != answer.size())
                break;
        }
    }
    close(terminal);
    // Ends a tool that still waits for an answer. One that has already exited keeps its process
    // number and its status until waitpid collects them, so the signal changes nothing there.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // -1 stands for a tool that was ended by a signal, so it cannot be taken for an exit code the
    // cases expect.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return shown;
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills a
// table first, and the slot of the same name without the ending then runs once per row, reading
// its columns with QFETCH. Each run makes its own temporary folder or TestRegister, so the rows do
// not depend on their order.
class ToolTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initCreatesARegisterWithOneSuperAccount()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        // Only the first line of the input is the password, and the spaces around it are dropped:
        // the account must accept "pw from stdin", while "ignored" plays no part.
        const Run run = tool({QStringLiteral("init"), path, QStringLiteral("--user"), QStringLiteral("boss")},
                             "  pw from stdin \nignored\n", dir.filePath(QStringLiteral("config")));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(QStringLiteral("pw from stdin")));
        const QList<UserRow> rows = accounts(path, QStringLiteral("kqzpwvtrxmb"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].uid, QStringLiteral("boss"));
        QCOMPARE(rows[0].authority, QStringLiteral("超级权限"));
        QVERIFY(VerifyPassword(QStringLiteral("pw from stdin"), rows[0].storedPassword));
        // Readable and writable by its owner alone, its journal too (the engine gives it the
        // file's permissions).
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());

        // Never over an existing file.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const Run again = tool({QStringLiteral("init"), path}, "x\n", dir.filePath(QStringLiteral("config")));
        QCOMPARE(again.exitCode, 1);
        // The exit code alone would not show a file that was emptied or rewritten before the tool
        // gave up, so the bytes are compared too.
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
        // Without --user the account is called admin. The group takes everything up to the next
        // white space, and that text must be accepted by the password stored in the register.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Log in as admin with the password (\\S+)")).match(run.out);
        QVERIFY2(match.hasMatch(), qPrintable(run.out));
        QVERIFY(VerifyPassword(match.captured(1), accounts(path, QStringLiteral("kqzpwvtrxmb"))[0].storedPassword));
    }

    void badUserNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blank") << "   ";
        // Six characters; the default name admin has five.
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
        // A refused name must not leave a register behind, since a later init refuses to write
        // over an existing file.
        QVERIFY(!QFile::exists(path));
    }

    void installationChoosesItsOwnDatabasePassword()
    {
        QTemporaryDir dir;
        // Shared by all the runs of this test: the password that set-password stores here is what
        // the second init has to pick up.
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        QCOMPARE(tool({QStringLiteral("init"), path}, "pw\n", config).exitCode, 0);
        // Re-key the file and store the new password, both read from standard input.
        QCOMPARE(tool({QStringLiteral("set-password"), QStringLiteral("--rekey"), path}, "n3w-Secret\n", config).exitCode, 0);
        // The account is still there, so the re-key kept the content and did not start an empty
        // register.
        QCOMPARE(accounts(path, QStringLiteral("n3w-Secret")).size(), 1);
        try {
            accounts(path, QStringLiteral("kqzpwvtrxmb"));
            QFAIL("the old password still opens the register");
        } catch (const DatabaseError &error) {
            // The kind matters: a register damaged by the re-key would throw as well, but for
            // another reason.
            QCOMPARE(error.kind(), DatabaseError::Kind::WrongPassword);
        }
        // A new register is keyed with the stored setting.
        const QString second = dir.filePath(QStringLiteral("Second.Mdb"));
        QCOMPARE(tool({QStringLiteral("init"), second}, "pw\n", config).exitCode, 0);
        QCOMPARE(accounts(second, QStringLiteral("n3w-Secret")).size(), 1);
        // The password never appears on the command line: nothing to read there.
        QCOMPARE(tool({QStringLiteral("set-password")}, "", config).exitCode, 2);
    }

    // A re-key that cannot be finished leaves the file and the setting agreeing, and the tool
    // says what each holds.
    void setPasswordSaysWhatHappened_data()
    {
        // `fault` picks what is set up to go wrong, and `said` is a part of the message expected
        // on standard error.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("settings cannot be written")
            << QStringLiteral("settings") << QStringLiteral("cannot be written; nothing was changed");
        QTest::newRow("file cannot be written")
            << QStringLiteral("file")
            << QStringLiteral("could not be re-keyed; it still opens with the current database password; "
                              "the settings of dossiva hold the current password");
        QTest::newRow("file is no register")
            << QStringLiteral("garbage") << QStringLiteral("with the current database password (");
    }

    void setPasswordSaysWhatHappened()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        QCOMPARE(tool({QStringLiteral("init"), path}, "pw\n", config).exitCode, 0);
        // The folder has to exist before it can be locked, whether or not init has made it.
        QVERIFY(QDir().mkpath(config + QStringLiteral("/Dossiva")));
        if (fault == QLatin1String("garbage")) {
            // Replaces the register with 4096 bytes that are no database, which makes the re-key
            // fail for its content and not for its permissions.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, 'g'));
        }
        // Taken after the garbage is written, so it holds the file as the tool is about to find it
        // in all three rows.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // Declared outside the block, so that the lock is gone before the results are checked. A
        // failing check returns from the slot, and the temporary folder must be removable by then.
        Run run{};
        {
            Unwritable locked(fault == QLatin1String("settings") ? config + QStringLiteral("/Dossiva") : path);
            // The garbage row has its file locked too but does not depend on it, so there the lock
            // may fail.
            QVERIFY(fault == QLatin1String("garbage") || locked.done());
            run = tool({QStringLiteral("set-password"), QStringLiteral("--rekey"), path}, "n3w-Secret\n", config);
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        // The new password must not stay in the settings when the file still has the old key: the
        // program would then be unable to open its own register.
        QCOMPARE(storedPassword(config), QStringLiteral("kqzpwvtrxmb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // The setting that cannot be put back after a failed re-key is said to hold the new one.
    void aSettingThatCannotBePutBackIsSaid()
    {
        TestRegister reg;
        QStringList stored;
        // Starts with the opposite of what is expected, so the comparisons below can only pass on
        // what Rekey::run returned.
        Rekey::Result result{Rekey::File::Rekeyed, Rekey::Setting::New, QString()};
        {
            Unwritable locked(reg.path());
            QVERIFY(locked.done());
            // Plays the settings: it takes the first password and refuses the second. "n3w" is
            // stored first (one entry, true), the locked file then cannot be re-keyed, and putting
            // the old password back is refused (two entries, false), which gives Setting::Stuck.
            result = Rekey::run(reg.path(), reg.databasePassword(), QStringLiteral("n3w"), [&](const QString &password) {
                stored << password;
                return stored.size() == 1;
            });
        }
        QCOMPARE(stored, (QStringList{QStringLiteral("n3w"), reg.databasePassword()}));
        QCOMPARE(result.file, Rekey::File::Unchanged);
        QCOMPARE(result.setting, Rekey::Setting::Stuck);
        // The setting is wrong now, but the file still opens with the password it had, so nothing
        // in it is lost.
        QVERIFY(opensWith(reg.path(), reg.databasePassword()));
    }

    // An import that has nothing to write writes nothing, not even a row of the audit trail,
    // and a script learns it from the exit code.
    void importOfNothingFails_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("one row") << QByteArray("档案类型,档案号\r\n文书,A-1\r\n") << QStringList() << 0;
        QTest::newRow("header only") << QByteArray("档案类型,档案号\r\n") << QStringList() << 1;
        // The number is a single space, so the only row is refused. --skip-refused lets the import
        // go on with the others, and there are none.
        QTest::newRow("every row refused, the rest asked for")
            << QByteArray("档案类型,档案号\r\n文书, \r\n") << QStringList{QStringLiteral("--skip-refused")} << 1;
    }

    void importOfNothingFails()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        const QString source = writeFile(reg.folder() + QStringLiteral("/in.csv"), csv);
        // The trail is counted before the run and not taken to be empty, because setting up the
        // register may have written rows of its own.
        const QStringList trail = reg.column(QStringLiteral(R"(SELECT count(*) FROM "Audit")"));
        const Run run = tool(QStringList{QStringLiteral("import"), reg.path(), source} + options, {},
                             reg.folder() + QStringLiteral("/config"));
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 0) {
            QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList{QStringLiteral("A-1")});
            // The checks below are for the rows in which nothing may be written.
            return;
        }
        QVERIFY2(run.err.contains(QStringLiteral("no rows to import; nothing imported")), qPrintable(run.err));
        QVERIFY2(!run.out.contains(QStringLiteral("Imported")), qPrintable(run.out));
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Detail")")), QStringList{QStringLiteral("0")});
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "Audit")")), trail);
    }

    // The rows an import refuses are printed with the outside file's control characters
    // spelt out.
    void importSpellsOutRefusedRows()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        // ESC [2J clears the screen of a terminal. Printed raw, it would wipe away the very list
        // of refused rows the user needs to see.
        const QString source = writeFile(reg.folder() + QStringLiteral("/in.csv"),
                                         "档案类型,档案号\r\n文书,X\x1b[2J\r\n文书,X\x1b[2J\r\n");
        const Run run = tool({QStringLiteral("import"), reg.path(), source}, {}, reg.folder() + QStringLiteral("/config"));
        QCOMPARE(run.exitCode, 1);
        // The expected text holds a backslash, x, 1 and b as four plain characters in place of the
        // one escape character.
        QVERIFY2(run.out.contains(QStringLiteral("X\\x1b[2J")), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QLatin1Char('\x1b')), qPrintable(run.out));
    }

    // A file's name is anybody's who may save a record: it reaches the terminal with its
    // control characters spelt out, never as what they do there.
    void readDocumentsSpellsOutControlCharacters_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("read") << true;
        QTest::newRow("cannot read") << false;
    }

    void readDocumentsSpellsOutControlCharacters()
    {
        QFETCH(bool, present);
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        // Three ways into a terminal's control language: ESC ]0; up to BEL sets the window title,
        // U+009B is the one-character form of ESC [, and DEL is a control character above the
        // printable ASCII range.
        const QString name = reg.folder() + QStringLiteral("/a\x1b]0;b\x07\u009b2J\x7f.txt");
        // In the second row the record names a file that does not exist, which sends the name
        // through the "cannot read" message.
        if (present)
            writeFile(name, "正文");
        reg.addRecord(QStringLiteral("文书"), QStringLiteral("A-1"), name);
        const Run run = tool({QStringLiteral("read-documents"), reg.path()}, {}, reg.folder() + QStringLiteral("/config"));
        // A file that cannot be read is reported, but it does not make the command fail.
        QCOMPARE(run.exitCode, 0);
        // Each control character is spelt by its code point and not by its bytes: U+009B becomes
        // \x9b, although UTF-8 writes it as the two bytes C2 9B.
        const QString shown = reg.folder() + QStringLiteral("/a\\x1b]0;b\\x07\\x9b2J\\x7f.txt");
        QVERIFY2(run.out.contains((present ? QStringLiteral("read ") : QStringLiteral("cannot read ")) + shown),
                 qPrintable(run.out));
        // Looks at the whole output, not just the name. The category covers the characters below
        // the space, DEL and U+0080 to U+009F; the line feed that ends a line is the one
        // exception.
        for (const QChar c : run.out)
            QVERIFY2(c == QLatin1Char('\n') || c.category() != QChar::Other_Control, qPrintable(run.out));
    }

    // A search prints one line a record whatever its type's name and number hold: a line
    // break or a tab there would forge lines and columns for a script.
    void searchPrintsOneLineARecord()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("文\x1b[2J书"));
        // The word searched for stands behind the line break and the tab, so printed raw it would
        // look like a record of its own.
        reg.addRecord(QStringLiteral("文\x1b[2J书"), QStringLiteral("A\n文书\tforged"));
        const Run run = tool({QStringLiteral("search"), reg.path(), QStringLiteral("forged")}, {},
                             reg.folder() + QStringLiteral("/config"));
        QCOMPARE(run.exitCode, 0);
        // Exactly one real tab and one real line feed are left, the separator and the end of the
        // line that the tool writes itself. Those from the record appear as \x0a and \x09.
        QCOMPARE(run.out, QStringLiteral("文\\x1b[2J书\tA\\x0a文书\\x09forged\n"));
    }

    // The text of a file whose record went while it was read is not stored: the tool says so
    // and counts it neither read nor failed.
    void readDocumentsCountsOnlyWhatItStored()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        const QString file = writeFile(reg.folder() + QStringLiteral("/a.txt"), "正文");
        reg.addRecord(QStringLiteral("文书"), QStringLiteral("A-1"), file);
        // The tool beside a reader that deletes the record before it answers.
        const QString programs = reg.folder() + QStringLiteral("/programs");
        QVERIFY(QDir().mkpath(programs));
        // The tool is copied so that a dossiva-read of the test's own can stand beside it; the
        // installed reader is not touched.
        QVERIFY(QFile::copy(QStringLiteral(DOSSIVA_DB_TOOL), programs + QStringLiteral("/dossiva-db")));
        // The script empties "Detail" through the real tool while the copy is waiting for the
        // text. What that command prints goes to standard error, because standard output carries
        // the reader's answer. printf adds no line break after the x, so the answer is "page 1 1"
        // on one line and "xdone" on the next.
        const QString reader = writeFile(
            programs + QStringLiteral("/dossiva-read"),
            QStringLiteral("#!/bin/sh\necho 'DELETE FROM \"Detail\";' | '%1' sql '%2' >&2\nprintf 'page 1 1\\nx'\n"
                           "echo done\n")
                .arg(QStringLiteral(DOSSIVA_DB_TOOL), reg.path())
                .toUtf8());
        // writeFile makes an ordinary file; without the execute permission the script could not be
        // started.
        QVERIFY(QFile::setPermissions(reader, QFile::ReadOwner | QFile::ExeOwner));
        const Run run = tool({QStringLiteral("read-documents"), reg.path()}, {}, reg.folder() + QStringLiteral("/config"),
                             [&](QProcess &process) { process.setProgram(programs + QStringLiteral("/dossiva-db")); });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(QStringLiteral("[1/1] not stored ") + file), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("0 read, 0 could not be read, 1 not stored")), qPrintable(run.out));
        // The text did arrive, so this shows that the tool dropped it and did not store it for a
        // record that is gone.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) FROM "DocumentText")")), QStringList{QStringLiteral("0")});
    }

    // An export never takes the place of the register, a FIFO or a device, and a write that
    // failed is no export.
    void exportWritesOnlyWhereItShould_data()
    {
        // A word for the kind of target, not a path; the empty one means that no --output is
        // given.
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the register") << QStringLiteral("register") << 1;
        QTest::newRow("a link to the register") << QStringLiteral("link") << 1;
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << 0;
        QTest::newRow("standard output on a full device") << QString() << 1;
    }

    void exportWritesOnlyWhereItShould()
    {
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        reg.addRecord(QStringLiteral("文书"), QStringLiteral("A-1"));
        // "link" and "fifo" become names in the register's folder. For standard output the path is
        // not used.
        const QString path = output == QLatin1String("register") ? reg.path() : reg.folder() + QLatin1Char('/') + output;
        if (output == QLatin1String("link"))
            QVERIFY(QFile::link(reg.path(), path));
        int reader = -1;
        if (output == QLatin1String("fifo")) {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            // Opened before the tool runs, as a writer that opens a FIFO waits until there is a
            // reader; O_NONBLOCK keeps this open from waiting for a writer in turn. The exported
            // text stays in the pipe until it is read below, so it has to fit into the pipe's
            // buffer.
            reader = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        }
        // A failed check returns from the slot early, and the descriptor is closed then too. It is
        // captured by value, so the guard has to come after the open.
        const auto closeReader = qScopeGuard([reader] { if (reader >= 0) close(reader); });
        const QByteArray before = [&] { QFile f(reg.path()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QStringList arguments{QStringLiteral("export"), reg.path(), QStringLiteral("--format"), QStringLiteral("csv")};
        if (!output.isEmpty())
            arguments << QStringLiteral("--output") << path;
        const Run run = tool(arguments, {}, reg.folder() + QStringLiteral("/config"), [&](QProcess &process) {
            // Opening /dev/full succeeds and every write to it fails as on a full disk. With
            // buffered output that may show only when the buffer is written out, so the tool must
            // check the end of the export as well.
            if (output.isEmpty())
                process.setStandardOutputFile(QStringLiteral("/dev/full"));
        });
        QCOMPARE(run.exitCode, exitCode);
        QFile file(reg.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        if (reader >= 0) {
            // An export that writes a temporary file and renames it into place would leave an
            // ordinary file where the FIFO was.
            QVERIFY(!QFileInfo(path).isFile());
            char bytes[4096];
            const ssize_t got = ::read(reader, bytes, sizeof bytes);
            // A failed read gives -1, which is raised to 0 so that the array has a valid length;
            // the message shows the original number.
            QVERIFY2(QByteArray(bytes, int(std::max<ssize_t>(got, 0))).contains("A-1"), qPrintable(QString::number(got)));
        }
    }

    // The statements run in the command's one transaction: none of them ends it, so a failure
    // leaves the register as it was and a success comes with its row of the audit trail.
    void sqlIsOneTransaction_data()
    {
        QTest::addColumn<QString>("statements");
        QTest::addColumn<int>("exitCode");
        // The names expected in "Catalog" afterwards; empty wherever the command fails, even if
        // the first insert alone would have worked.
        QTest::addColumn<QStringList>("types");
        const QString a = QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES ('A');)");
        const QString b = QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES ('B');)");
        QTest::newRow("two inserts") << a + b << 0 << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("a failing one") << a + QStringLiteral("SELECT nonsense();") << 1 << QStringList();
        // If this COMMIT were carried out, 'A' would stay in the register although the command
        // reports a failure.
        QTest::newRow("a commit at the end") << a + QStringLiteral("COMMIT;") << 1 << QStringList();
        // Lower case with spaces around it: the statement has to be recognised however it is
        // written.
        QTest::newRow("a commit, then a failure")
            << a + QStringLiteral(" commit ; ") + b + QStringLiteral("SELECT nonsense();") << 1 << QStringList();
        QTest::newRow("end") << a + QStringLiteral("END TRANSACTION;") + b << 1 << QStringList();
        // If the ROLLBACK were carried out, 'B' would be inserted after the command's transaction
        // had ended, and so be kept on its own.
        QTest::newRow("a rollback, then more") << a + QStringLiteral("ROLLBACK;") + b << 1 << QStringList();
        QTest::newRow("a rollback at the end") << a + QStringLiteral("ROLLBACK;") << 1 << QStringList();
    }

    void sqlIsOneTransaction()
    {
        QFETCH(QString, statements);
        QFETCH(int, exitCode);
        QFETCH(QStringList, types);
        TestRegister reg;
        const QStringList trail = reg.column(QStringLiteral(R"(SELECT count(*) FROM "Audit")"));
        const Run run = tool({QStringLiteral("sql"), reg.path()}, statements.toUtf8(), reg.folder() + QStringLiteral("/config"));
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog" ORDER BY 1)")), types);
        // The count from before is bound to the question mark, which leaves the rows this run has
        // added: with 3 rows before and 4 after a success the result is 1, after a failure it is
        // 0.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT count(*) - ? FROM "Audit")"), trail),
                 QStringList{QString::number(exitCode == 0 ? 1 : 0)});
    }

    // A register that could not be made whole leaves no file behind, so that init can be run
    // again once there is room.
    void initThatFailsLeavesNoFile_data()
    {
        QTest::addColumn<bool>("fileSystem");
        QTest::newRow("a full medium") << true;
        QTest::newRow("a file size limit") << false;
    }

    void initThatFailsLeavesNoFile()
    {
        QFETCH(bool, fileSystem);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("medium"));
        QVERIFY(QDir().mkpath(folder));
        // Mounting takes rights that not every test run has, so the row is skipped without them.
        // The guard below is not yet set at this point, so nothing is unmounted that was never
        // mounted.
        if (fileSystem && !mountOn(folder, QStringLiteral("size=40k")))
            QSKIP("no small file system can be mounted here");
        // Declared after `dir` and therefore run before its destructor, which could not remove a
        // folder that is still a mount point.
        const auto unmount = qScopeGuard([&] {
            if (fileSystem)
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        const Run run = tool({QStringLiteral("init"), folder + QStringLiteral("/File.Mdb")}, "pw\n",
                             dir.filePath(QStringLiteral("config")), [&](QProcess &process) {
                                 if (!fileSystem)
                                     process.setChildProcessModifier([] {
                                         // No file may grow beyond 16384 bytes. Going past that
                                         // raises SIGXFSZ, which ends a process by default, so the
                                         // tool has to outlive the signal to see the failed write,
                                         // remove the file and exit with 1.
                                         const rlimit limit{16 * 1024, 16 * 1024};
                                         setrlimit(RLIMIT_FSIZE, &limit);
                                     });
                             });
        QCOMPARE(run.exitCode, 1);
        // Hidden entries are listed as well, so a journal or a temporary file left behind also
        // fails the test.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The program opens the path of `use` from wherever it is started, and falls back to its
    // local register when that is no file: a relative name is stored whole, and what the
    // program would not open is refused.
    void useStoresWhatTheProgramOpens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stored"); // "*": the register's absolute path
        QTest::newRow("a relative name") << QStringLiteral("File.Mdb") << 0 << QStringLiteral("*");
        // Nothing needs to answer at this address: the tool stores it as given, without a
        // connection.
        QTest::newRow("a server") << QStringLiteral("postgresql://db.example:5432/dossiva") << 0
                                  << QStringLiteral("postgresql://db.example:5432/dossiva");
        QTest::newRow("a folder") << QStringLiteral(".") << 1 << QString();
        QTest::newRow("no file") << QStringLiteral("missing.Mdb") << 1 << QString();
    }

    void useStoresWhatTheProgramOpens()
    {
        QFETCH(QString, path);
        QFETCH(int, exitCode);
        QFETCH(QString, stored);
        TestRegister reg;
        const QString config = reg.folder() + QStringLiteral("/config");
        const Run run = tool({QStringLiteral("use"), path}, {}, config, [&](QProcess &process) {
            // The relative name only means the register when the tool starts in the register's
            // folder.
            process.setWorkingDirectory(QFileInfo(reg.path()).absolutePath());
        });
        QCOMPARE(run.exitCode, exitCode);
        QSettings settings(config + QStringLiteral("/Dossiva/dossiva.ini"), QSettings::IniFormat);
        // A setting that was never written reads as an empty string, which is what the refused
        // rows expect.
        QCOMPARE(settings.value(QStringLiteral("Data/Path")).toString(),
                 stored == QLatin1String("*") ? QFileInfo(reg.path()).absoluteFilePath() : stored);
    }

    // An option given an empty value, a script's empty variable say, is wrong use: taken for
    // no option it would do less than asked, or more.
    void anEmptyOptionIsWrongUse_data()
    {
        // "*" stands for the register's path, which is not known yet: the register is made anew
        // for each row by the test itself.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("set-password --rekey") << QStringList{QStringLiteral("set-password"), QStringLiteral("--rekey"), QString()};
        QTest::newRow("export --type") << QStringList{QStringLiteral("export"), QStringLiteral("*"), QStringLiteral("--format"),
                                                      QStringLiteral("csv"), QStringLiteral("--type"), QString()};
        QTest::newRow("export --output") << QStringList{QStringLiteral("export"), QStringLiteral("*"), QStringLiteral("--format"),
                                                        QStringLiteral("csv"), QStringLiteral("--output"), QString()};
        QTest::newRow("import --type") << QStringList{QStringLiteral("import"), QStringLiteral("*"), QStringLiteral("in.csv"),
                                                      QStringLiteral("--type"), QString()};
        QTest::newRow("search --app") << QStringList{QStringLiteral("search"), QStringLiteral("*"), QStringLiteral("A"),
                                                     QStringLiteral("--app"), QString()};
    }

    void anEmptyOptionIsWrongUse()
    {
        QFETCH(QStringList, arguments);
        TestRegister reg;
        reg.addType(QStringLiteral("文书"));
        reg.addRecord(QStringLiteral("文书"), QStringLiteral("A-1"));
        // A row that could well be imported, just as the input below is a usable password. If the
        // empty option were ignored, B-1 would turn up in "Detail" or the new password in the
        // settings.
        writeFile(reg.folder() + QStringLiteral("/in.csv"), "档案类型,档案号\r\n文书,B-1\r\n");
        arguments.replaceInStrings(QStringLiteral("*"), reg.path());
        const QString config = reg.folder() + QStringLiteral("/config");
        const Run run = tool(arguments, "n3w-Secret\n", config,
                             [&](QProcess &process) { process.setWorkingDirectory(reg.folder()); });
        QCOMPARE(run.exitCode, 2);
        // Standard output stays empty, so an export has not begun to write records there before
        // the option was refused.
        QCOMPARE(run.out, QString());
        QCOMPARE(storedPassword(config), QStringLiteral("kqzpwvtrxmb"));
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList{QStringLiteral("A-1")});
    }

    // convert writes the register anew where it stands, through a link too: the link stays,
    // and no second register takes its name.
    void convertKeepsTheRegistersPlace_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the file") << false;
        QTest::newRow("a link to it") << true;
    }

    void convertKeepsTheRegistersPlace()
    {
        QFETCH(bool, throughLink);
        TestRegister reg(TestRegister::Shape::Earlier);
        const QString link = reg.folder() + QStringLiteral("/link.Mdb");
        // Made in both rows, so converting the file itself also shows that a link pointing to it
        // is left alone.
        QVERIFY(QFile::link(reg.path(), link));
        const Run run = tool({QStringLiteral("convert"), throughLink ? link : reg.path()}, {},
                             reg.folder() + QStringLiteral("/config"));
        QCOMPARE(run.exitCode, 0);
        // Renaming the new file over the name that was given would put an ordinary file where the
        // link was, and leave the old register behind it.
        QVERIFY(QFileInfo(link).isSymLink());
        // Opened by its own path even when the tool was given the link: the page size of 4096
        // shows that the conversion reached the file behind it.
        Database db = Database::open(reg.path(), ConnectString::make(reg.databasePassword()));
        QCOMPARE(db.pageSize(), 4096);
    }

    // A database password typed at a terminal is not shown there, and typed twice: unseen, a
    // slip would key the register with a password nobody knows.
    void aTypedPasswordIsNotShown_data()
    {
        QTest::addColumn<QByteArray>("again");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stored");
        QTest::newRow("the same twice") << QByteArray("n3w-Secret\n") << 0 << QStringLiteral("n3w-Secret");
        // Differs from the first answer in its last letter only. The command must then store
        // nothing.
        QTest::newRow("two that differ") << QByteArray("n3w-Secrex\n") << 2 << QStringLiteral("kqzpwvtrxmb");
    }

    void aTypedPasswordIsNotShown()
    {
        QFETCH(QByteArray, again);
        QFETCH(int, exitCode);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        int code = -1;
        // The prompts have to match to the last space, as onTerminal types only when the output
        // ends with them. The line feed in each answer is the Enter key.
        const QByteArray shown = onTerminal({QStringLiteral("set-password")},
                                            {{"New database password: ", "n3w-Secret\n"}, {"The same once more: ", again}},
                                            config, code);
        QCOMPARE(code, exitCode);
        // The beginning that both spellings share, so one check covers the first answer and either
        // form of the second.
        QVERIFY2(!shown.contains("n3w-Secre"), shown.constData());
        QCOMPARE(storedPassword(config), stored);
    }

    // The programs that hold the database password write no core file: the set-up as they do
    // it, seen from a child process, and the limit of the running tool and program.
    void noCoreFileHoldsTheSecrets()
    {
        // A child is used because the set-up holds for the whole process, and an ordinary user
        // cannot raise a lowered hard limit again. The test program keeps its own limits.
        const pid_t child = fork();
        if (child == 0) {
            Secrets::keepOutOfCoreFiles();
            rlimit limit{};
            getrlimit(RLIMIT_CORE, &limit);
            // The test macros cannot report from the child, so its verdict travels in the exit
            // code: 0 only if the process is not dumpable and both limits are 0.
            _exit(prctl(PR_GET_DUMPABLE) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        QTemporaryDir dir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        // Lets the graphical program start on a machine without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Both keep running while their limits are read: set-password waits for a password,
        // because its standard input is left open and empty, and the program waits for its user.
        for (const QStringList &command : {QStringList{QStringLiteral(DOSSIVA_DB_TOOL), QStringLiteral("set-password")},
                                           QStringList{QStringLiteral(DOSSIVA_PROGRAM_DIR "/dossiva")}}) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(command.first(), command.mid(1));
            QVERIFY(process.waitForStarted());
            QCOMPARE(coreLimitOf(process.processId()), 0L);
            // Neither would end by itself. Waiting afterwards collects the process before its
            // QProcess is destroyed.
            process.kill();
            process.waitForFinished();
        }
    }
};

DOSSIVA_TEST(ToolTest)
#include "test_tool.moc"
