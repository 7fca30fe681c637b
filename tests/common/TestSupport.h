#pragma once

#include "app/DesktopServices.h"
#include "app/MessageBox.h"
#include "app/Windows.h"
#include "data/DatabaseError.h"

#include <QList>
#include <QProcess>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <array>

#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

class ServerRegister;

// Whether this test process runs its registers on the test server (DOSSIVA_TEST_ENGINE=server).
namespace TestServer {
bool engineIsServer();
}

// A test of what only the file engine does (its locks, its row order, its file): skipped
// when the process runs on the server.
#define SKIP_ON_SERVER(why)                                                                    \
    do {                                                                                       \
        if (TestServer::engineIsServer())                                                      \
            QSKIP(why);                                                                        \
    } while (false)

// A fresh settings folder for the whole test process: nothing a test does touches the
// user's real settings. The shared main calls it before the application exists.
void useTemporarySettings();

// Test classes register themselves; the shared main (offscreen platform, temporary
// settings) runs every class of the executable.
class TestRegistry {
public:
    static TestRegistry &instance();
    int add(std::function<QObject *()> factory);
    const std::vector<std::function<QObject *()>> &factories() const { return m_factories; }

private:
    std::vector<std::function<QObject *()>> m_factories;
};

#define DOSSIVA_TEST(TestClass)                                                              \
    static const int dossivaRegistered##TestClass =                                          \
        TestRegistry::instance().add([] { return static_cast<QObject *>(new TestClass); });

// Clears every settings file of the test process.
void clearSettings();

struct TestAccount {
    QString uid;
    QString password; // as typed; stored hashed
    QString authority = QStringLiteral("超级权限");
};

// A real encrypted register in a temporary folder, made as an installation makes it. In a
// test process run against the server (DOSSIVA_TEST_ENGINE=server) it is a register on the
// test server instead, its accounts operators there, reached by the first account's login.
class TestRegister {
public:
    // How registers were made before the present version: 1 KB pages, no count of writes,
    // no text index.
    enum class Shape { Present, Earlier };

    // Creates the register with the accounts (the first must exist) and points AppState at
    // it (DatabasePath, ConnectString with the default database password).
    explicit TestRegister(const QList<TestAccount> &accounts = {{QStringLiteral("admin"), QStringLiteral("secret")}},
                          Shape shape = Shape::Present);
    explicit TestRegister(Shape shape) : TestRegister({{QStringLiteral("admin"), QStringLiteral("secret")}}, shape) {}
    ~TestRegister();

    QString path() const { return m_path; }
    bool onServer() const { return m_server != nullptr; }
    // What opens the register as the program does: the database password, or on a server
    // the first account's login.
    QString connectString() const;
    QString folder() const { return m_dir.path(); }
    QString databasePassword() const;

    // Adds types and records straight into the file.
    void addType(const QString &name);
    void addRecord(const QString &type, const QString &number, const QString &file = QString(),
                   const QString &description = QString(), const QString &notes = QString());
    // Runs a statement with bound values against the file, counted as another instance's
    // write; the text index is made anew after it.
    void exec(const QString &sql, const QStringList &values = {});
    // First column of every row of a query.
    QStringList column(const QString &sql, const QStringList &values = {});
    // Runs statements on the file as anyone who can write its folder could: the engine
    // keyed with the password, none of the program's checks (to craft a bad register).
    void craft(const QString &sql, const QStringList &values = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<ServerRegister> m_server;
};

// The program as a package installs it, in a temporary folder: <root>/usr/bin as the
// executable's folder, <root>/usr/share/dossiva with the tips and read-me, and the user's
// data folder ($XDG_DATA_HOME) in <root>/home/data. Back to the real layout when it ends.
class InstalledProgram {
public:
    InstalledProgram();
    ~InstalledProgram();
    InstalledProgram(const InstalledProgram &) = delete;
    InstalledProgram &operator=(const InstalledProgram &) = delete;

    QString root() const { return m_root.path(); }
    QString bin() const { return root() + QStringLiteral("/usr/bin"); }
    QString share() const { return root() + QStringLiteral("/usr/share/dossiva"); }
    QString dataHome() const { return root() + QStringLiteral("/home/data"); }
    // Every file and folder under the root, relative to it, sorted.
    QStringList entries() const;

private:
    QTemporaryDir m_root;
    QByteArray m_dataHome;
};

// The kind of register failure `work` throws; Other when it throws none.
DatabaseError::Kind failureOf(const std::function<void()> &work);

// The plain engine on a register file, keyed with the password, with the register's
// collation and none of the program's checks: for crafting files and for the tests' own
// statements (the engine's integrity check) that the program would refuse. Fails the
// test on an error.
// The page size the plain engine reads the file with under `key` (the password): registers
// have 4 KB pages, earlier ones 1 KB pages; a file not made yet gets 4 KB ones.
int enginePageSize(const QString &path, const QByteArray &key);
void engineExec(const QString &path, const QString &password, const QString &sql, const QStringList &values = {});
QStringList engineColumn(const QString &path, const QString &password, const QString &sql);

class Database;

// Damages an index as a crafted file would: runs `sql` in a transaction of its own, with
// ?1 (when it names one) a chunk naming every id from 1 to `ids` under every pair.
void craftIndex(Database &db, const QString &sql, qint64 ids);

// While it lives, every connection the program opens carries a temporary trigger that
// refuses one kind of write (`when`, e.g. BEFORE INSERT ON "Detail"): the engine refusing a
// write half-way, without a trigger in the file, which no register may hold. Another
// `body` makes the write do something else first (run long, say).
class EngineRefusal {
public:
    explicit EngineRefusal(const QString &when, const QString &body = QStringLiteral("SELECT RAISE(ABORT, 'refused')"));
    ~EngineRefusal();
    EngineRefusal(const EngineRefusal &) = delete;
    EngineRefusal &operator=(const EngineRefusal &) = delete;

private:
    ServerRegister *m_server = nullptr;
};

// Between scripted messages a message is answered at once, with the answer Esc gives (else
// the default), and reported as a warning: a job a test started in the background may
// report after that test ended, and a real modal box there would wait for ever offscreen.
void answerStrayMessages();

// For its lifetime messages are real boxes (to test the box itself).
class RealMessageBoxes {
public:
    RealMessageBoxes();
    ~RealMessageBoxes();
};

// Answers message boxes as a test scripts them; any message the script does not expect
// fails the test, and so does a message shown while another waits for its answer. Every
// message shown is recorded.
class ScriptedMessages {
public:
    // AfterEvents answers as a real modal box does: only after the events due meanwhile
    // (queued focus checks, timers) have run.
    enum class Answering { AtOnce, AfterEvents };
    explicit ScriptedMessages(Answering answering = Answering::AtOnce);
    ~ScriptedMessages();

    // The next message must have this exact text; it is answered with `answer`.
    ScriptedMessages &expect(const QString &text, MessageBox::Answer answer = MessageBox::Answer::Ok);
    // Runs `check` on the next message (to look at title, icon, buttons), then answers.
    ScriptedMessages &expect(std::function<void(const MessageBox::Message &)> check,
                             MessageBox::Answer answer = MessageBox::Answer::Ok);

    // The next message must have this exact text and the user presses Esc: a box with an Esc
    // answer gives it; one without stays open and is then answered with `then`.
    ScriptedMessages &expectEscape(const QString &text, MessageBox::Answer then);

    QList<MessageBox::Message> shown() const { return m_shown; }
    bool allAnswered() const { return m_script.isEmpty(); }

private:
    struct Step {
        QString text;
        std::function<void(const MessageBox::Message &)> check;
        MessageBox::Answer answer;
        bool escape = false;
    };
    QQueue<Step> m_script;
    QList<MessageBox::Message> m_shown;
    int m_open = 0;
};

// Answers the login windows that open while it lives, one step each in order: an account
// with its password is chosen and confirmed as a user would, a cancel closes the window. A
// wrong password leaves the window open for the next step. A login window the script does not
// expect fails the test and is cancelled.
class ScriptedLogin {
public:
    ScriptedLogin();
    ~ScriptedLogin();

    ScriptedLogin &logIn(const QString &account, const QString &password);
    ScriptedLogin &cancel();

    // The accounts each window offered, in the order the windows opened.
    QList<QStringList> offered;
    bool allAnswered() const { return m_script.isEmpty(); }

private:
    struct Step {
        QString account;
        QString password;
        bool cancel = false;
    };
    void answer();

    QQueue<Step> m_script;
    QList<QWidget *> m_seen;
    bool m_busy = false;
    std::unique_ptr<QObject> m_timer;
};

// A desktop whose dialogs and programs answer as the test scripts them.
class ScriptedDesktop final : public DesktopServices {
public:
    ScriptedDesktop();
    ~ScriptedDesktop() override;

    QQueue<QString> fileNames;       // answers of the open, save and folder dialogs ("" = cancel)
    int documentResult = Opened;     // what openDocument gives
    bool programsStart = true;       // what the file manager, editor and browser calls give

    struct Call {
        QString what;
        QStringList arguments;
    };
    QList<Call> calls;

    // The print dialog and the preview print to this PDF file; an empty one cancels the print dialog.
    QString printFile;
    bool choosePrinter(QWidget *parent, QPrinter &printer) override;
    void printPreview(QWidget *parent, QPrinter &printer, const std::function<void(QPrinter &)> &paint) override;

    QString openFileName(QWidget *, const QString &title, const QString &initial, const QString &filter) override;
    QString saveFileName(QWidget *, const QString &title, const QString &initial, const QString &filter) override;
    QString existingDirectory(QWidget *, const QString &title, const QString &initial) override;
    int openDocument(const QString &file, const QString &workingFolder) override;
    bool showInFileManager(const QString &file, const QString &workingFolder) override;
    bool openTextEditor(const QString &file) override;
    bool openUrl(const QString &url) override;

private:
    QString nextFileName(const QString &what, const QStringList &arguments);
};

// A stand-in main window, installed while it lives, that records what the windows ask of it.
// Without an `area` of the test's, inner windows open on their own.
class RecordingMainFrame final : public MainFrame {
public:
    RecordingMainFrame();
    ~RecordingMainFrame() override;

    QWidget window;
    QMdiArea *area = nullptr;
    QStringList hints;
    QStringList pictures;
    QStringList names;    // company names for panel 6
    QStringList captions; // database path lines
    int closeRequests = 0;
    int authorityApplied = 0;
    int registerFollowed = 0;
    std::array<bool, 13> toolbar{}; // by position 1 to 12, as the main window starts

    QWidget *widget() override { return &window; }
    QMdiArea *mdiArea() override { return area; }
    void showStatusHint(const QString &text) override { hints << text; }
    void setToolbarEnabled(int position, bool enabled) override { toolbar.at(position) = enabled; }
    bool toolbarEnabled(int position) const override { return toolbar.at(position); }
    void setDesktopPicture(const QString &path) override { pictures << path; }
    void setCompanyName(const QString &name) override { names << name; }
    void setDatabasePathCaption(const QString &path) override { captions << path; }
    void requestClose() override { ++closeRequests; }
    void applyAuthority() override { ++authorityApplied; }
    void followRegisterInUse() override { ++registerFollowed; }
};

// A small file system of its own on the folder; false where none can be mounted (not root).
inline bool mountOn(const QString &folder, const QString &options = QString())
{
    QStringList arguments{QStringLiteral("-t"), QStringLiteral("tmpfs")};
    if (!options.isEmpty())
        arguments << QStringLiteral("-o") << options;
    arguments << QStringLiteral("tmpfs") << folder;
    return geteuid() == 0 && QProcess::execute(QStringLiteral("mount"), arguments) == 0;
}
