/*
 * Gives the tests surroundings of their own and answers whatever would otherwise wait for a
 * person: messages, the login window, file dialogs and printing. A TestRegister is either a keyed
 * SQLite file or, when the tests run against the server, a ServerRegister; its exec() and column()
 * take the same SQL for both. The engine functions open a register file with SQLite's own calls,
 * past the program's Database. ScriptedMessages and ScriptedDesktop put themselves in a place
 * shared by the whole process and give it up in their destructors, so two of one kind must not be
 * alive at once. Scripted steps are queued beforehand and used up in order.
 */
#include "TestSupport.h"

#include "TestServer.h"

#include "accounts/Password.h"
#include "accounts/frmLogin.h"
#include "app/AppState.h"
#include "app/Places.h"
#include "app/Settings.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/KeyCache.h"
#include "data/PairIndex.h"
#include "data/RegisterFile.h"
#include "data/RegisterChanges.h"
#include "data/Schema.h"
#include "data/ServerConnection.h"
#include "data/DocumentIndex.h"
#include "data/TextIndex.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPrinter>
#include <QScopedValueRollback>
#include <QTest>
#include <QTimer>

#include <QFileInfo>
#include <sqlite3.h>

namespace {

QTemporaryDir *settingsRoot()
{
    // Made at the first call and removed with its contents when the process ends, so all tests of
    // one executable share it.
    static QTemporaryDir dir;
    return &dir;
}

QString describe(const MessageBox::Message &m)
{
    return QStringLiteral("[%1] %2").arg(m.title, m.text);
}

} // namespace

// Leads the settings and data folders into the temporary one, so a test run leaves those of the
// user alone. It has to come before anything that reads these variables.
void useTemporarySettings()
{
    qputenv("XDG_CONFIG_HOME", settingsRoot()->path().toUtf8());
    qputenv("XDG_DATA_HOME", (settingsRoot()->path() + QStringLiteral("/data")).toUtf8());
}

// ---- InstalledProgram ----

InstalledProgram::InstalledProgram() : m_dataHome(qgetenv("XDG_DATA_HOME"))
{
    QDir().mkpath(bin());
    QDir().mkpath(share());
    QDir().mkpath(dataHome());
    for (const QString &name : {QStringLiteral("File.Kbr"), QStringLiteral("Readme.txt")})
        QFile::copy(QStringLiteral(DOSSIVA_PROGRAM_DIR "/") + name, share() + QLatin1Char('/') + name);
    // The earlier value was read in the initialiser list, before this line, and the destructor
    // puts it back.
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    Places::setExecutableFolder(bin());
}

InstalledProgram::~InstalledProgram()
{
    Places::setExecutableFolder(QString());
    qputenv("XDG_DATA_HOME", m_dataHome);
}

QStringList InstalledProgram::entries() const
{
    QStringList found;
    // Hidden and System bring in dot files and broken links too, which would otherwise be missing
    // from the list.
    QDirIterator it(root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root()).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to be comparable.
    found.sort();
    return found;
}

void clearSettings()
{
    QDir(Settings::folder()).removeRecursively();
}

// ---- TestRegister ----

namespace {

// The server register of the test running now, for what a test does to the register as such.
ServerRegister *g_serverRegister = nullptr;

} // namespace

TestRegister::TestRegister(const QList<TestAccount> &accounts, Shape shape)
{
    // The first account is the one the register is created with, and connectString() uses it on a
    // server.
    Q_ASSERT(!accounts.isEmpty());
    if (TestServer::engineIsServer()) {
        QList<ServerRegister::Operator> operators;
        for (const TestAccount &account : accounts)
            operators.append({account.uid, account.password, account.authority});
        m_server = std::make_unique<ServerRegister>(operators);
        // Lets EngineRefusal, which is given no register, find the one in use.
        g_serverRegister = m_server.get();
        m_path = m_server->path();
        appState().DatabasePath = m_path;
        appState().ConnectString = connectString();
        // The shape concerns the file only and is not looked at for a server.
        return;
    }
    m_path = m_dir.filePath(QStringLiteral("File.Mdb"));
    const bool earlier = shape == Shape::Earlier;
    // The file is given scrambled passwords, while the server register above gets them as they
    // are.
    Schema::createRegister(m_path, databasePassword(), accounts.first().uid,
                           ScramblePassword(accounts.first().password),
                           earlier ? Database::EarlierPageSize : Database::PageSize);
    if (earlier) {
        Database db = Database::open(m_path, ConnectString::make(databasePassword()));
        // Past the guard, as the versions before these tables made the file.
        sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
        db.exec(QStringLiteral(R"(DROP TABLE "Revision")"));
        db.exec(QStringLiteral(R"(DROP TABLE "DetailPairs")"));
        db.exec(QStringLiteral(R"(DROP TABLE "DocumentPairs")"));
        db.exec(QStringLiteral(R"(DROP TABLE "DetailPinyin")"));
    }
    // There is no WHERE, so this must stay ahead of the loop that inserts the other accounts;
    // after it, they would all get the first one's authority.
    if (accounts.first().authority != QLatin1String("超级权限"))
        exec(QStringLiteral(R"(UPDATE "User" SET "权限" = ?)"), {accounts.first().authority});
    for (qsizetype i = 1; i < accounts.size(); ++i)
        exec(QStringLiteral(R"(INSERT INTO "User" VALUES (?, ?, ?))"),
             {accounts[i].uid, ScramblePassword(accounts[i].password), accounts[i].authority});
    // The program's own code finds the register through these two values.
    appState().DatabasePath = m_path;
    appState().ConnectString = ConnectString::make(databasePassword());
}

TestRegister::~TestRegister()
{
    // Clears the pointer only if it is this register's, so one made later keeps its place. For a
    // file m_server is null, and the test can then only match a pointer that is null already.
    if (g_serverRegister == m_server.get())
        g_serverRegister = nullptr;
    // Members are destroyed after this body, so the program's connections are dropped before
    // m_server drops the database.
    Database::dropServerConnections();
}

QString TestRegister::connectString() const
{
    return m_server ? m_server->connectString() : ConnectString::make(databasePassword());
}

QString TestRegister::databasePassword() const
{
    return QLatin1String(Settings::DatabasePassword.defaultValue);
}

void TestRegister::addType(const QString &name)
{
    exec(QStringLiteral(R"(INSERT INTO "Catalog" ("Name") VALUES (?))"), {name});
}

void TestRegister::addRecord(const QString &type, const QString &number, const QString &file,
                             const QString &description, const QString &notes)
{
    // The values go by the order of the table's columns, where the type comes last although it is
    // the first argument here.
    exec(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, ?, ?))"),
         {number, file, description, notes, type});
}

namespace {

// A test's trigger that makes the file refuse a write, in the server's words.
QString serverForm(const QString &sql)
{
    // Captures the part between the trigger's name and BEGIN. From CREATE TRIGGER refuse BEFORE
    // INSERT ON "Detail" BEGIN ... END it takes BEFORE INSERT ON "Detail", which PostgreSQL
    // understands as it is. Other wording does not match and goes through translate().
    static const QRegularExpression refusal(
        QStringLiteral(R"(^CREATE TRIGGER "?refuse"? ((?:BEFORE|AFTER) \w+(?: OF "[^"]+")? ON "[^"]+") BEGIN SELECT RAISE\(ABORT, 'refused'\); END;?$)"));
    const QRegularExpressionMatch m = refusal.match(sql.trimmed());
    if (!m.hasMatch())
        return ServerConnection::translate(sql);
    // PostgreSQL wants the trigger's body as a function, and FOR EACH ROW spelled out. OR REPLACE
    // lets a test set such triggers on several tables, all sharing the one function.
    return QStringLiteral("CREATE OR REPLACE FUNCTION dossiva.refuse() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$BEGIN RAISE check_violation USING MESSAGE = 'refused'; END$$; CREATE TRIGGER refuse %1 FOR EACH ROW "
                          "EXECUTE FUNCTION dossiva.refuse()")
        .arg(m.captured(1));
}

} // namespace

// On a file, the change count, the statement and both rebuilt indexes go into one transaction, so
// no other connection sees the new rows with the old indexes.
void TestRegister::exec(const QString &sql, const QStringList &values)
{
    // On a server as its superuser: the test's own statements pass whatever the accounts' levels.
    if (m_server) {
        const QString statement = serverForm(sql);
        // serverForm() may give two statements, which only adminRun() takes; bound values need
        // adminExec() and a single statement.
        if (values.isEmpty())
            m_server->adminRun(statement);
        else
            m_server->adminExec(statement, values);
        return;
    }
    Database db = Database::open(m_path, ConnectString::make(databasePassword()));
    Transaction transaction(db);
    // Written straight into the file, as another instance might.
    RegisterChanges::count(db);
    Statement statement = db.prepare(sql);
    // SQL parameters count from 1 and the list from 0: values[0] goes to the first question mark.
    for (int i = 0; i < values.size(); ++i)
        statement.bind(i + 1, values[i]);
    statement.exec();
    // The SQL may have touched any row, so the indexes are rebuilt whole, and after the statement.
    TextIndex::rebuild(db);
    DocumentIndex::rebuild(db);
    transaction.commit();
}

// Only the first column of each row is returned, for a file and for a server alike.
QStringList TestRegister::column(const QString &sql, const QStringList &values)
{
    if (m_server)
        return m_server->adminColumn(ServerConnection::translate(sql), values);
    Database db = Database::open(m_path, ConnectString::make(databasePassword()));
    Statement statement = db.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        statement.bind(i + 1, values[i]);
    QStringList result;
    while (statement.next())
        result << statement.text(0);
    return result;
}

void TestRegister::craft(const QString &sql, const QStringList &values) const
{
    // Goes past exec(), so neither the change count nor the indexes follow the statement. m_path
    // has to be a file here, which it is not for a server register.
    engineExec(m_path, databasePassword(), sql, values);
}

// Gives Other as well when nothing was thrown, so a test expecting Other cannot tell a failure
// from success by this alone. Exceptions of other types pass through.
DatabaseError::Kind failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const DatabaseError &error) {
        return error.kind();
    }
    return DatabaseError::Kind::Other;
}

// ---- the plain engine ----

namespace {

// The order behind UNOCASE. SQLite gives lengths in bytes and promises no closing zero, so both
// lengths must be passed on.
int registerCase(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    return TextMatch::compare(QString::fromUtf8(static_cast<const char *>(a), lengthA),
                              QString::fromUtf8(static_cast<const char *>(b), lengthB));
}

// Runs `work` on the keyed engine; false (and a failed test) on an error.
} // namespace

int enginePageSize(const QString &path, const QByteArray &key)
{
    // The size page 1 passes its check with, as the program finds it.
    QFile file(path);
    // A file that is missing or too short for the 16 bytes of salt gets the usual size;
    // withEngine() may be about to create it.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16)
        return Database::PageSize;
    const QByteArray salt = file.read(16);
    // The salt at the start of the file and the password give the key that page 1 is checked with.
    // A short read counts as a failure, so a cut-off page is not taken for a whole one.
    const std::optional<RegisterFile::CipherPages> pages = RegisterFile::CipherPages::open(
        [&file](qint64 offset, char *data, int size) { return file.seek(offset) && file.read(data, size) == size; },
        file.size(), KeyCache::derive(key, salt));
    // No size passes with a wrong key, for one; the usual size is the answer then too.
    return pages ? pages->pageSize() : Database::PageSize;
}

namespace {

// Opens the file, prepares the connection, hands it to the work and closes it. Each step runs only
// if the one before succeeded, so the message reported at the end belongs to the first failure.
bool withEngine(const QString &path, const QString &password, const std::function<int(sqlite3 *)> &work)
{
    sqlite3 *db = nullptr;
    const QByteArray key = password.toUtf8();
    const QByteArray pageSize = "PRAGMA cipher_page_size = " + QByteArray::number(enginePageSize(path, key));
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    // The key comes before any other use of the connection, since nothing in the file can be read
    // without it.
    if (rc == SQLITE_OK)
        rc = sqlite3_key(db, key.constData(), int(key.size()));
    // The page size must be set after the key and before the first read; with a wrong one, page 1
    // fails its check.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, pageSize.constData(), nullptr, nullptr, nullptr);
    // Statements that sort or compare by UNOCASE fail on a connection that lacks it, so it is
    // registered before the work runs.
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(db, "UNOCASE", SQLITE_UTF8, nullptr, registerCase);
    if (rc == SQLITE_OK)
        rc = work(db);
    // SQLITE_DONE counts as success because engineExec() returns the code of its last step.
    const bool ok = rc == SQLITE_OK || rc == SQLITE_DONE;
    if (!ok)
        QTest::qFail(qPrintable(QStringLiteral("the engine failed: ") + QString::fromUtf8(sqlite3_errmsg(db))),
                     __FILE__, __LINE__);
    // Reached after a failure as well: sqlite3_open_v2 usually gives a handle even when it fails,
    // and that has to be closed too.
    sqlite3_close_v2(db);
    return ok;
}

} // namespace

void engineExec(const QString &path, const QString &password, const QString &sql, const QStringList &values)
{
    withEngine(path, password, [&](sqlite3 *db) {
        // Without values the text may hold several statements. With values only the first is
        // prepared and run, as the rest of the text is not asked for below.
        if (values.isEmpty())
            return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt *statement = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the temporary from toUtf8() is gone once
        // this line is done.
        for (int i = 0; rc == SQLITE_OK && i < values.size(); ++i)
            rc = sqlite3_bind_text(statement, i + 1, values[i].toUtf8().constData(), -1, SQLITE_TRANSIENT);
        // Entered with SQLITE_OK from the binding and kept going by rows; it ends with SQLITE_DONE
        // or an error, and a failed prepare or bind skips it.
        while (rc == SQLITE_OK || rc == SQLITE_ROW)
            rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        return rc;
    });
}

QStringList engineColumn(const QString &path, const QString &password, const QString &sql)
{
    QStringList result;
    withEngine(path, password, [&](sqlite3 *db) {
        const QByteArray utf8 = sql.toUtf8();
        const char *next = utf8.constData();
        int rc = SQLITE_OK;
        // Every statement in turn (a pragma may come first); the rows of all of them.
        while (rc == SQLITE_OK && *next) {
            sqlite3_stmt *statement = nullptr;
            // Moves next on to the rest of the text, which is what ends the outer loop. For a
            // blank or a comment the statement stays null with SQLITE_OK, and the inner loop is
            // skipped.
            rc = sqlite3_prepare_v2(db, next, -1, &statement, &next);
            while (statement && (rc == SQLITE_OK || rc == SQLITE_ROW)) {
                rc = sqlite3_step(statement);
                // Only the first column is kept; a NULL in it becomes an empty string.
                if (rc == SQLITE_ROW && sqlite3_column_count(statement) > 0)
                    result << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            }
            sqlite3_finalize(statement);
            // A finished statement must not end the outer loop, which goes on only with SQLITE_OK.
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        return rc;
    });
    return result;
}

EngineRefusal::EngineRefusal(const QString &when, const QString &body)
{
    // A server register refuses by a trigger of its own for the time (another body is the
    // file engine's: a refusal all the same).
    if (g_serverRegister) {
        g_serverRegister->adminRun(QStringLiteral("CREATE FUNCTION dossiva.refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                                  "$$BEGIN RAISE check_violation USING MESSAGE = 'refused'; END$$; "
                                                  "CREATE TRIGGER refuse %1 FOR EACH ROW EXECUTE FUNCTION dossiva.refuse()")
                                       .arg(when));
        // Tells the destructor which way to undo the refusal. The register must still be alive
        // then.
        m_server = g_serverRegister;
        return;
    }
    // A temporary trigger belongs to one connection and is not stored in the file, so a hook
    // creates it on the connection it is handed. The text is captured by value because the hook
    // outlives this constructor.
    const QString trigger = QStringLiteral(R"(CREATE TEMP TRIGGER "refuse" %1 BEGIN %2; END)").arg(when, body);
    Database::setConnectionHook([trigger](Database &db) { db.exec(trigger); });
}

EngineRefusal::~EngineRefusal()
{
    if (m_server) {
        // CASCADE removes the trigger along with the function it depends on.
        m_server->adminRun(QStringLiteral("DROP FUNCTION dossiva.refuse() CASCADE"));
        return;
    }
    Database::setConnectionHook({});
}

// Runs one statement on an index table, with a list for its ?1 that names each id from 1 to ids.
// For 3 the entries are 1, 2 and 3, each with 0xFF; for 0 the list is empty.
void craftIndex(Database &db, const QString &sql, qint64 ids)
{
    std::vector<PairIndex::Entry> every;
    for (qint64 id = 1; id <= ids; ++id)
        every.push_back({id, 0xFF});
    Transaction transaction(db);
    Statement statement = db.prepare(sql);
    // SQLite reports an error when a parameter is bound that the statement does not have, so SQL
    // without ?1 is run as it is.
    if (sql.contains(QLatin1String("?1")))
        statement.bindBlob(1, PairIndex::encode(0, every));
    statement.exec();
    transaction.commit();
}

// ---- ScriptedMessages ----

void answerStrayMessages()
{
    // Warns and answers as Escape would, or with the default button if the buttons offer no such
    // answer, so the run does not stop at a box nobody closes.
    MessageBox::setResponder([](const MessageBox::Message &message) {
        qWarning("message with no test to answer it: %s", qPrintable(describe(message)));
        return MessageBox::escapeAnswer(message.buttons).value_or(message.defaultButton);
    });
}

RealMessageBoxes::RealMessageBoxes()
{
    // An empty responder takes the place of the one set by answerStrayMessages(), which the
    // destructor sets again.
    MessageBox::setResponder({});
}

RealMessageBoxes::~RealMessageBoxes()
{
    answerStrayMessages();
}

ScriptedMessages::ScriptedMessages(Answering answering)
{
    // The responder holds this object's address, so the destructor has to replace it before the
    // object is gone.
    MessageBox::setResponder([this, answering](const MessageBox::Message &message) {
        m_shown.append(message);
        // Can happen when the events run below make the program show a second message while the
        // first is still being answered.
        if (m_open > 0)
            QTest::qFail(qPrintable(QStringLiteral("message shown over another: ") + describe(message)),
                         __FILE__, __LINE__);
        // Counts this message as open until the responder returns, by whichever return.
        const QScopedValueRollback open(m_open, m_open + 1);
        // Lets waiting events run while the message is open, as a real box would. Three rounds
        // also reach events that were posted by the earlier rounds.
        if (answering == Answering::AfterEvents) {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        if (m_script.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected message ") + describe(message)), __FILE__,
                         __LINE__);
            // After the failure is noted the default answer lets the tested code run to its end.
            return message.defaultButton;
        }
        // Taken only after the events have run, so a message shown by them uses up its step before
        // this one does.
        const Step step = m_script.dequeue();
        if (step.check)
            step.check(message);
        else if (step.text != message.text)
            QTest::qFail(qPrintable(QStringLiteral("expected message \"%1\", got %2")
                                        .arg(step.text, describe(message))),
                         __FILE__, __LINE__);
        // If the buttons have no answer for Escape, the step's own answer is used.
        if (step.escape)
            return MessageBox::escapeAnswer(message.buttons).value_or(step.answer);
        return step.answer;
    });
}

ScriptedMessages::~ScriptedMessages()
{
    answerStrayMessages();
}

ScriptedMessages &ScriptedMessages::expect(const QString &text, MessageBox::Answer answer)
{
    m_script.enqueue({text, {}, answer});
    return *this;
}

ScriptedMessages &ScriptedMessages::expect(std::function<void(const MessageBox::Message &)> check,
                                           MessageBox::Answer answer)
{
    // The text stays empty: the responder compares texts only for a step without a check.
    m_script.enqueue({QString(), std::move(check), answer});
    return *this;
}

ScriptedMessages &ScriptedMessages::expectEscape(const QString &text, MessageBox::Answer then)
{
    m_script.enqueue({text, {}, then, true});
    return *this;
}

// ---- ScriptedLogin ----

ScriptedLogin::ScriptedLogin()
{
    // The login window is modal: it is answered from within its own event loop.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // The connection ends with the timer, which m_timer holds, so answer() is not called once this
    // object is gone.
    QObject::connect(timer, &QTimer::timeout, [this] { answer(); });
    timer->start();
    m_timer.reset(timer);
}

ScriptedLogin::~ScriptedLogin() = default;

ScriptedLogin &ScriptedLogin::logIn(const QString &account, const QString &password)
{
    m_script.enqueue({account, password});
    return *this;
}

ScriptedLogin &ScriptedLogin::cancel()
{
    m_script.enqueue({QString(), QString(), true});
    return *this;
}

void ScriptedLogin::answer()
{
    // The password's check keeps events running: one step at a time.
    if (m_busy)
        return;
    frmLogin *login = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // A login window can still exist after it was closed, so only a visible one counts.
        if (auto *candidate = qobject_cast<frmLogin *>(widget); candidate && candidate->isVisible())
            login = candidate;
    }
    if (!login)
        return;
    // Keeps later ticks out until this step is over, and is reset by every return below.
    const QScopedValueRollback busy(m_busy, true);
    auto *accounts = login->findChild<QComboBox *>(QStringLiteral("UserTxt"));
    // A window that stays open is met again at later ticks; its accounts go into offered only the
    // first time.
    if (!m_seen.contains(login)) {
        m_seen.append(login);
        QStringList names;
        for (int i = 0; i < accounts->count(); ++i)
            names << accounts->itemText(i);
        offered.append(names);
    }
    if (m_script.isEmpty()) {
        // Cancelled before the failure is noted, so the modal loop can end and the test goes on.
        login->cmdCancel_Click();
        QTest::qFail("unexpected login window", __FILE__, __LINE__);
        return;
    }
    // One step for each tick: if the window is still open at a later one, the next step goes to
    // the same window.
    const Step step = m_script.dequeue();
    if (step.cancel) {
        login->cmdCancel_Click();
        return;
    }
    // An account that is not in the list gives -1, which clears the selection; the text set next
    // enters the name all the same.
    accounts->setCurrentIndex(accounts->findText(step.account));
    accounts->setEditText(step.account);
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("txtPassword"));
    password->clear();
    // Typed key by key, so the field handles it as it does a user's input.
    QTest::keyClicks(password, step.password);
    login->cmdOK_Click();
}

// ---- ScriptedDesktop ----

ScriptedDesktop::ScriptedDesktop()
{
    // Only the address is handed over, so the destructor has to withdraw it.
    DesktopServices::install(this);
}

ScriptedDesktop::~ScriptedDesktop()
{
    DesktopServices::install(nullptr);
}

QString ScriptedDesktop::nextFileName(const QString &what, const QStringList &arguments)
{
    // The call is noted before it is answered. With no names left the answer is an empty one, as
    // QFileDialog gives when it is cancelled.
    calls.append({what, arguments});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString ScriptedDesktop::openFileName(QWidget *, const QString &title, const QString &initial,
                                      const QString &filter)
{
    return nextFileName(QStringLiteral("open"), {title, initial, filter});
}

QString ScriptedDesktop::saveFileName(QWidget *, const QString &title, const QString &initial,
                                      const QString &filter)
{
    return nextFileName(QStringLiteral("save"), {title, initial, filter});
}

QString ScriptedDesktop::existingDirectory(QWidget *, const QString &title, const QString &initial)
{
    return nextFileName(QStringLiteral("folder"), {title, initial});
}

int ScriptedDesktop::openDocument(const QString &file, const QString &workingFolder)
{
    calls.append({QStringLiteral("document"), {file, workingFolder}});
    return documentResult;
}

bool ScriptedDesktop::showInFileManager(const QString &file, const QString &workingFolder)
{
    calls.append({QStringLiteral("filemanager"), {file, workingFolder}});
    return programsStart;
}

bool ScriptedDesktop::openTextEditor(const QString &file)
{
    calls.append({QStringLiteral("editor"), {file}});
    return programsStart;
}

bool ScriptedDesktop::openUrl(const QString &url)
{
    calls.append({QStringLiteral("url"), {url}});
    return programsStart;
}

bool ScriptedDesktop::choosePrinter(QWidget *, QPrinter &printer)
{
    // An empty printFile stands for a cancelled dialog, and the call is noted even then. Otherwise
    // the output goes to a PDF file, so no printer is needed.
    calls.append({QStringLiteral("printer"), {printFile}});
    if (printFile.isEmpty())
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printFile);
    return true;
}

void ScriptedDesktop::printPreview(QWidget *, QPrinter &printer, const std::function<void(QPrinter &)> &paint)
{
    calls.append({QStringLiteral("preview"), {printFile}});
    if (printFile.isEmpty())
        return;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printFile);
    // Paints at once into the PDF file, where a test can look at the pages without a preview
    // window.
    paint(printer);
}

// ---- RecordingMainFrame ----

RecordingMainFrame::RecordingMainFrame()
{
    for (int position : {1, 3, 11, 12})
        toolbar.at(position) = true;
    Windows::setMainFrame(this);
}

RecordingMainFrame::~RecordingMainFrame()
{
    // A frame made later may have taken this one's place, and must then stay.
    if (Windows::mainFrame() == this)
        Windows::setMainFrame(nullptr);
}
