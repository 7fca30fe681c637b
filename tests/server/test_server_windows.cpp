/*
 * Drives the login, operator and network database windows against a real server, calling their
 * click handlers directly and reading the results from the widgets, the stored settings, the
 * application state and the server's own role list. Message boxes are scripted: a test queues the
 * expected text and answer before the action that raises it, then checks that all were used up.
 * The windows share process-wide settings and state, so these are cleared before a test, and the
 * tests that skip the login fill in the state by hand.
 */
#include "TestServer.h"
#include "TestSupport.h"

#include "accounts/frmLogin.h"
#include "accounts/frmOperator.h"
#include "app/AppState.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "config/NetData.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/ServerAddress.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

using Answer = MessageBox::Answer;

namespace {

const QString WrongPassword = QStringLiteral("无效的密码，再试一次！");

QString unreachableText(const ServerAddress &address)
{
    return QStringLiteral("不能连接数据库服务器 ") + address.location()
           + QStringLiteral("。\n\n请检查网络和服务器是否已经启动，然后重试。");
}

// A login window whose hand-over is counted instead of opening the splash.
struct Login {
    // The path has to be stored before the window is made, because that is how the window learns
    // which register to log in to. The hand-over callback holds this object's address, so a Login
    // must stay where it was constructed.
    explicit Login(const QString &path)
    {
        Settings::write(Settings::DatabasePath, path);
        window = std::make_unique<frmLogin>();
        window->setHandOver([this] { ++handedOver; });
        window->show();
    }
    QComboBox *users() const { return window->findChild<QComboBox *>(QStringLiteral("UserTxt")); }
    // Sets the fields as given, blanks included, and calls the handler without a mouse click, so
    // the outcome can be checked as soon as this returns.
    void confirm(const QString &name, const QString &password)
    {
        users()->setEditText(name);
        window->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(password);
        window->cmdOK_Click();
    }
    std::unique_ptr<frmLogin> window;
    int handedOver = 0;
};

} // namespace

class ServerWindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!TestServer::available())
            QSKIP("no test server (DOSSIVA_TEST_SERVER)");
        // Settings and application state outlive a single test; a server path or operator name
        // left by one would change what the next window shows.
        clearSettings();
        AppState::reset();
    }
    void cleanup() { Database::dropServerConnections(); }

    // Nothing is read from the server before a login: the name is typed (the one last used
    // here stands ready), the server checks the password and tells the level.
    void loginIsTheServersOwn()
    {
        ServerRegister reg({{QStringLiteral("admin"), QStringLiteral("secret")},
                            {QStringLiteral("clerk"), QStringLiteral("Gx7-pw"), QStringLiteral("不能修改")}});
        {
            ScriptedMessages msgs;
            Login login(reg.path());
            QCOMPARE(login.users()->count(), 0);
            msgs.expect(WrongPassword);
            login.confirm(QStringLiteral("clerk"), QStringLiteral("wrong"));
            // The count starts at 1 and goes up with a refused password, so one failure makes it
            // 2.
            QCOMPARE(login.window->attempts(), 2);
            // An unknown name gets the same message as a wrong password, so the answer does not
            // tell which names exist.
            msgs.expect(WrongPassword);
            login.confirm(QStringLiteral("nobody"), QStringLiteral("Gx7-pw"));
            QCOMPARE(login.handedOver, 0);
            // Blanks around the name and the password are cut before the login; the state checked
            // below holds the trimmed forms.
            login.confirm(QStringLiteral(" clerk "), QStringLiteral(" Gx7-pw "));
            QCOMPARE(login.handedOver, 1);
            QVERIFY(msgs.allAnswered());
        }
        QCOMPARE(appState().CurrentOperator, QStringLiteral("clerk"));
        QCOMPARE(appState().CurrentAuthority, QStringLiteral("不能修改"));
        QCOMPARE(appState().ConnectString, ConnectString::make(QStringLiteral("clerk"), QStringLiteral("Gx7-pw")));
        // Of the login only the name is kept.
        for (const QFileInfo &settings : QDir(Settings::folder()).entryInfoList(QDir::Files)) {
            // The raw bytes of each settings file are searched, so the password would be found
            // under whatever key it was written.
            QFile file(settings.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("Gx7-pw"));
        }
        QCOMPARE(Settings::read(Settings::ServerOperator), QStringLiteral("clerk"));
        Login again(reg.path());
        QCOMPARE(again.users()->currentText(), QStringLiteral("clerk"));
    }

    // Only the name and password typed log in: the server's client library takes an empty
    // name or password for one not given and looks for it in the environment and in the
    // user's password file, and a name holding the connect string's ";PWD=" splits it.
    void loginTakesNothingButWhatIsTyped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("pgUser");
        QTest::addColumn<QByteArray>("pgPassword");
        // An empty value in the last two columns means that the variable is unset. The first two
        // rows offer clerk's real password through the environment, so a login that fell back on
        // it would succeed.
        QTest::newRow("no password, the environment's") << "clerk" << "" << QByteArray() << QByteArray("Gx7-pw");
        QTest::newRow("blanks, the environment's") << "clerk" << "   " << QByteArray() << QByteArray("Gx7-pw");
        QTest::newRow("a name that splits") << ";pwd=" << "Gx7-pw" << QByteArray("split") << QByteArray();
    }
    void loginTakesNothingButWhatIsTyped()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QByteArray, pgUser);
        QFETCH(QByteArray, pgPassword);
        // The operator split is there for the third row. If a connect string were cut at the typed
        // name ";pwd=", the name would come out empty and the password as ";PWD=Gx7-pw". With
        // PGUSER filling in split, that would be a valid login.
        ServerRegister reg({{QStringLiteral("admin"), QStringLiteral("secret")},
                            {QStringLiteral("clerk"), QStringLiteral("Gx7-pw")},
                            {QStringLiteral("split"), QStringLiteral(";PWD=Gx7-pw")}});
        const auto setOrClear = [](const char *variable, const QByteArray &value) {
            if (value.isEmpty())
                qunsetenv(variable);
            else
                qputenv(variable, value);
        };
        setOrClear("PGUSER", pgUser);
        setOrClear("PGPASSWORD", pgPassword);
        ScriptedMessages msgs;
        msgs.expect(WrongPassword);
        Login login(reg.path());
        login.confirm(name, password);
        // The variables are removed before the first check, because a failing check leaves the
        // function at once and later tests in this process would inherit them.
        qunsetenv("PGUSER");
        qunsetenv("PGPASSWORD");
        QCOMPARE(login.handedOver, 0);
        QCOMPARE(login.window->attempts(), 2);
        QVERIFY(msgs.allAnswered());
        QVERIFY(appState().ConnectString.isEmpty());
    }

    // A server that does not answer at start is said so, with the offer to try again; the
    // program never turns to the file instead.
    void anUnreachableServerIsOfferedAgainAndStaysTheChoice()
    {
        // Port 1 on the local machine stands for a server that is not there.
        const ServerAddress closed{QStringLiteral("127.0.0.1"), 1, QStringLiteral("dossiva")};
        ScriptedMessages msgs;
        // Both messages come up while the login window is being opened, so they are queued before
        // it is made. Retry on the first leads to a second attempt and the same message again;
        // Cancel ends the round.
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, unreachableText(closed));
            QCOMPARE(m.buttons, MessageBox::Buttons::RetryCancel);
        }, Answer::Retry);
        msgs.expect(unreachableText(closed), Answer::Cancel);
        Login login(closed.text());
        QVERIFY(msgs.allAnswered());
        // Cancelling leaves the address both in the running state and in the settings, so the next
        // start tries the same server.
        QCOMPARE(appState().DatabasePath, closed.text());
        QCOMPARE(Settings::read(Settings::DatabasePath), closed.text());
        QCOMPARE(registerCaption(appState().DatabasePath), QStringLiteral("服务器 127.0.0.1:1/dossiva"));
        // Confirming then says what is wrong; it is no wrong password.
        msgs.expect(QStringLiteral("不能连接数据库服务器，请检查网络和服务器是否已经启动！"));
        login.confirm(QStringLiteral("admin"), QStringLiteral("secret"));
        // Still 1: a failed connection does not use up an attempt.
        QCOMPARE(login.window->attempts(), 1);
        QVERIFY(msgs.allAnswered());
    }

    // The operator window makes and drops server roles; the server checks the password.
    void operatorsAreMadeAndDroppedOnTheServer()
    {
        ServerRegister reg;
        // Stands in for a login: the operator window works on the register, connect string and
        // level found in the application state.
        appState().DatabasePath = reg.path();
        appState().ConnectString = reg.connectString();
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmOperator window;
        window.show();
        const auto box = [&](const char *name) { return window.findChild<QLineEdit *>(QString::fromLatin1(name)); };
        // Fills in the whole form, with the password in both boxes so that they agree, and presses
        // the add button. The level is the same for each operator made here.
        const auto add = [&](const QString &name, const QString &password) {
            box("Text1")->setText(name);
            box("Text2")->setText(password);
            box("Text3")->setText(password);
            window.findChild<QComboBox *>(QStringLiteral("cmbAuthority"))->setCurrentText(QStringLiteral("可以修改"));
            window.Command1_Click();
        };
        ScriptedMessages msgs;
        add(QStringLiteral("王五"), QStringLiteral("pw5"));
        auto *grid = window.findChild<QTableWidget *>(QStringLiteral("Grid1"));
        QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("王五"));
        // The grid shows a fixed mask instead of the password; its six stars do not follow the
        // length of "pw5".
        QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("******"));
        QCOMPARE(grid->item(1, 2)->text(), QStringLiteral("可以修改"));
        {
            // Opening the register as the new operator proves more than the grid does: the role
            // exists, its password works and the server gives it the chosen level.
            Database db = Database::open(reg.path(), reg.connectString(QStringLiteral("王五"), QStringLiteral("pw5")));
            Statement level = db.prepare(QStringLiteral("SELECT dossiva.current_level()"));
            QVERIFY(level.next());
            QCOMPARE(level.text(0), QStringLiteral("可以修改"));
        }
        msgs.expect(QStringLiteral("操作员< 王五 >已经存在,不能继续!    "));
        add(QStringLiteral("王五"), QStringLiteral("other"));
        msgs.expect(QStringLiteral("数据库服务器上的操作员必须有口令，请输入口令。"));
        // Without a password the add is refused before a role is made, and the typed name stays in
        // its box, so only the password has to be added.
        add(QStringLiteral("赵六"), QString());
        QCOMPARE(box("Text1")->text(), QStringLiteral("赵六"));
        QVERIFY(reg.adminColumn(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = '赵六'")).isEmpty());

        // Deletion works on the grid's current row, so the row is selected first; the role goes
        // only after the question is answered with Yes.
        grid->setCurrentCell(1, 0);
        msgs.expect(QStringLiteral("真的要删除[王五]操作员吗（Y/N）？"), Answer::Yes);
        window.DeleteSelectedOperator();
        QVERIFY(reg.adminColumn(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = '王五'")).isEmpty());
        QVERIFY(msgs.allAnswered());
    }

    // Names the server keeps for itself, or that could never log in, are said so and make
    // no role; a name that only looks like them is taken.
    void namesTheServerCannotTakeAreSaid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        // PostgreSQL reserves role names that begin with pg_ in lower case, so PG_ab is free. The
        // separator is matched without regard to case but needs its leading semicolon, so ";pwd="
        // is refused while "pwd=;" is taken.
        QTest::newRow("the server's own") << "pg_ab" << false;
        QTest::newRow("the connect string's") << ";pwd=" << false;
        QTest::newRow("upper case") << "PG_ab" << true;
        QTest::newRow("without the separator") << "pwd=;" << true;
    }
    void namesTheServerCannotTakeAreSaid()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        ServerRegister reg;
        appState().DatabasePath = reg.path();
        appState().ConnectString = reg.connectString();
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmOperator window;
        window.show();
        const auto box = [&](const char *object) {
            return window.findChild<QLineEdit *>(QString::fromLatin1(object));
        };
        box("Text1")->setText(name);
        box("Text2")->setText(QStringLiteral("pw"));
        box("Text3")->setText(QStringLiteral("pw"));
        ScriptedMessages msgs;
        // A message is queued only for refused names; for the others an unexpected box would be an
        // error.
        if (!taken)
            msgs.expect(QStringLiteral("操作员姓名< ") + name
                        + QStringLiteral(" >不能在数据库服务器上使用,请换一个姓名。"));
        window.Command1_Click();
        QVERIFY(msgs.allAnswered());
        const QString roles = QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname = $1");
        // The name is passed as a parameter, so the semicolons and equals signs in the test names
        // need no quoting.
        QCOMPARE(reg.adminColumn(roles, {name}).size(), taken ? 1 : 0);
    }

    // The network database window's second way: a server by host, port and database.
    void theNetworkWindowChoosesAServer()
    {
        ServerRegister reg;
        // This file register is the one in use during the test; choosing a server must not switch
        // away from it at once.
        TestRegister file;
        ScriptedMessages msgs;
        NetData window;
        auto *server = window.findChild<QRadioButton *>(QStringLiteral("optServer"));
        auto *ok = window.findChild<QPushButton *>(QStringLiteral("OK"));
        const auto box = [&](const char *name) { return window.findChild<QLineEdit *>(QString::fromLatin1(name)); };
        QCOMPARE(box("txtPort")->text(), QStringLiteral("5432"));
        server->setChecked(true);
        // OK stays disabled until host and database are filled in and the port is valid; 99999 is
        // above the highest TCP port, 65535, and disables it again.
        QVERIFY(!ok->isEnabled());
        box("txtServer")->setText(QStringLiteral(" 127.0.0.1 "));
        box("txtDatabase")->setText(reg.database());
        QVERIFY(ok->isEnabled());
        box("txtPort")->setText(QStringLiteral("99999"));
        QVERIFY(!ok->isEnabled());

        // No answer: said so, and the window keeps what was typed.
        box("txtPort")->setText(QStringLiteral("1"));
        const ServerAddress closed{QStringLiteral("127.0.0.1"), 1, reg.database()};
        msgs.expect(unreachableText(closed), Answer::Cancel);
        window.OK_Click();
        // The result is still 0, the dialog's value for not accepted, and nothing has been stored,
        // so a failed attempt has no lasting effect.
        QCOMPARE(window.result(), 0);
        QVERIFY(Settings::read(Settings::DatabasePath).isEmpty());
        QCOMPARE(box("txtServer")->text(), QStringLiteral(" 127.0.0.1 "));

        box("txtPort")->setText(QString::number(TestServer::port()));
        msgs.expect(QStringLiteral("已选择服务器 127.0.0.1:%1/%2。\n\n重新启动本系统，用服务器上的操作员帐号登录之后使用。")
                        .arg(TestServer::port())
                        .arg(reg.database()));
        window.OK_Click();
        QVERIFY(msgs.allAnswered());
        // The host was typed with blanks around it, yet the stored path equals the register's own,
        // so the blanks are cut when the address is built and not in the box.
        QCOMPARE(Settings::read(Settings::DatabasePath), reg.path());
        // The register in use stays until the next login.
        QCOMPARE(appState().DatabasePath, file.path());

        // Shown again with the server chosen.
        appState().DatabasePath = reg.path();
        // A new window takes its starting choice from the application state, so the path is
        // switched to the server before it is made.
        NetData shown;
        QVERIFY(shown.findChild<QRadioButton *>(QStringLiteral("optServer"))->isChecked());
        QCOMPARE(shown.findChild<QLineEdit *>(QStringLiteral("txtDatabase"))->text(), reg.database());
        QVERIFY(!shown.findChild<QLineEdit *>(QStringLiteral("NetDataPath"))->isEnabled());
        shown.show();
        shown.activateWindow();
        // Qt reports a focus widget only for an active window, and activation arrives through the
        // event loop, so the test waits for it before asking.
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        QCOMPARE(QApplication::focusWidget(), shown.findChild<QLineEdit *>(QStringLiteral("txtServer")));
    }

    // A server chosen but not stored would be gone at the next start: it is not said to be chosen.
    void aServerChoiceThatCannotBeStoredIsSaidSo()
    {
        ServerRegister reg;
        TestRegister file;
        ScriptedMessages msgs;
        NetData window;
        window.findChild<QRadioButton *>(QStringLiteral("optServer"))->setChecked(true);
        const auto box = [&](const char *name) { return window.findChild<QLineEdit *>(QString::fromLatin1(name)); };
        box("txtServer")->setText(QStringLiteral("127.0.0.1"));
        box("txtPort")->setText(QString::number(TestServer::port()));
        box("txtDatabase")->setText(reg.database());
        // A folder where the settings file should be: nothing can be stored.
        const QString ini = Settings::folder() + QLatin1Char('/') + Settings::executableApp() + QStringLiteral(".ini");
        // A settings file already there has to go first, since a folder cannot be made under a
        // name that a file holds.
        QFile::remove(ini);
        QVERIFY(QDir().mkpath(ini));
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("不能保存网络数据库的设置，请检查设置文件能否写入！"));
            QCOMPARE(m.title, QStringLiteral("网络数据库配置"));
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        });
        window.OK_Click();
        // The result is kept and the folder removed before it is checked. A check that failed
        // earlier would leave the folder behind, and later tests could not store their settings.
        const bool answered = msgs.allAnswered();
        QVERIFY(QDir(ini).removeRecursively());
        QVERIFY(answered);
        QCOMPARE(window.result(), 0);
        QCOMPARE(appState().DatabasePath, file.path());
    }
};

DOSSIVA_TEST(ServerWindowsTest)
#include "test_server_windows.moc"
