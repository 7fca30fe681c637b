/*
 * Drives the first-run window as a user would and checks what it leaves behind: the register file,
 * the stored database path, the shared state and the focus. The tests that open the window set up
 * an InstalledProgram first, because the paths they check lie inside its folders. Expected message
 * boxes are scripted before the click that raises them. FirstRun opens the window, and
 * throughNetworkWindow steers the modal network window from inside that window's own event loop.
 */
#include "TestSupport.h"

#include "accounts/Password.h"
#include "accounts/frmFirstRun.h"
#include "accounts/frmLogin.h"
#include "app/AppState.h"
#include "app/Places.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "config/NetData.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/ServerAddress.h"
#include "data/UserTable.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Compared character for character, the trailing blanks included.
const QString Mismatch = QStringLiteral("两次口令不符，请重新再来    ");
const QString Fallback = QStringLiteral("\n网 络 路 径 错 误 , 现 在 启 用 本 地 数 据 库 。        \n\n"
                                        "如 果 需 要 , 请 重 新 定 义 网 络 数 据 库 的 路 径  ！    ");

// The first-run window of an installed program, shown as StartUp would show it.
struct FirstRun {
    FirstRun()
    {
        // Taken from the setting when the window is made, so a test that changes the password must
        // write it before constructing FirstRun.
        appState().ConnectString = ConnectString::make(Settings::read(Settings::DatabasePassword));
        window = std::make_unique<frmFirstRun>();
        window->show();
        window->activateWindow();
        // The focus checks below rely on this: QApplication::focusWidget() reports the focus of
        // the active window.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Looks a box up by its object name; the name has to exist, since the callers use the pointer
    // directly.
    QLineEdit *box(const char *name) const { return window->findChild<QLineEdit *>(QLatin1String(name)); }
    QPushButton *button(const char *name) const
    {
        return window->findChild<QPushButton *>(QLatin1String(name));
    }

    void type(const QString &name, const QString &password, const QString &repeat)
    {
        box("Text1")->setText(name);
        box("Text2")->setText(password);
        box("Text3")->setText(repeat);
    }

    // The network database window, modal over this one: `act` drives it once it is up.
    void throughNetworkWindow(std::function<void(NetData *)> act)
    {
        bool seen = false;
        // Command2_Click waits until the modal window is closed, so the steps for that window are
        // queued beforehand and run in its event loop. act has to close the window, or the call
        // does not return. The captures by reference hold because this function is still waiting
        // at that time.
        QTimer::singleShot(0, window.get(), [&] {
            auto *net = qobject_cast<NetData *>(QApplication::activeModalWidget());
            QVERIFY(net);
            seen = true;
            act(net);
        });
        window->Command2_Click();
        // Without this check a Command2_Click that opens no window would pass unnoticed.
        QVERIFY(seen);
    }

    std::unique_ptr<frmFirstRun> window;
};

} // namespace

// Qt Test runs the private slots as separate tests, with init before each.
class FirstRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Settings and application state outlive a single test; a database path left by an earlier
        // one would make needed() false.
        clearSettings();
        AppState::reset();
    }

    void offeredOnlyToAnInstalledProgramWithoutARegister()
    {
        // A program folder of its own keeps the warning of a first start.
        QVERIFY(!frmFirstRun::needed());

        // The settings are as empty as for the check above: being an installed program is what
        // makes the difference.
        InstalledProgram installed;
        QVERIFY(frmFirstRun::needed());
        // A register chosen before that has gone away: the warning, as ever.
        Settings::write(Settings::DatabasePath, localDatabasePath());
        QVERIFY(!frmFirstRun::needed());
        // An empty path counts as none chosen.
        Settings::write(Settings::DatabasePath, QString());
        QVERIFY(frmFirstRun::needed());
        // A local register put there by hand is used.
        QVERIFY(Places::prepareUserData());
        // A file of no bytes is enough, which shows that its presence decides and not its content.
        QFile file(localDatabasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!frmFirstRun::needed());
    }

    void windowShape()
    {
        InstalledProgram installed;
        ScriptedMessages messages;
        FirstRun run;
        QCOMPARE(run.window->windowTitle(), QStringLiteral("创建档案数据库"));
        QCOMPARE(TextLimit::limit(run.box("Text1")), 5);
        QCOMPARE(TextLimit::limit(run.box("Text2")), 20);
        QCOMPARE(TextLimit::limit(run.box("Text3")), 20);
        QCOMPARE(run.box("Text1")->echoMode(), QLineEdit::Normal);
        QCOMPARE(run.box("Text2")->echoMode(), QLineEdit::Password);
        QCOMPARE(run.box("Text3")->echoMode(), QLineEdit::Password);
        QCOMPARE(run.button("Command1")->text(), QStringLiteral("创建(&N)"));
        QCOMPARE(run.button("Command2")->text(), QStringLiteral("网络数据库(&W)..."));
        QCOMPARE(run.button("Command3")->text(), QStringLiteral("退出(&X)"));
        QVERIFY(run.button("Command1")->isDefault());
        // 创建 waits for a name; blanks are none.
        QVERIFY(!run.button("Command1")->isEnabled());
        run.box("Text1")->setText(QStringLiteral("   "));
        QVERIFY(!run.button("Command1")->isEnabled());
        run.box("Text1")->setText(QStringLiteral("boss"));
        QVERIFY(run.button("Command1")->isEnabled());
        // Enter moves on from box to box.
        run.box("Text1")->setFocus();
        // 创建 is the default button and enabled by now, so this also shows that Enter in the first
        // two boxes does not press it.
        QTest::keyClick(run.box("Text1"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), run.box("Text2"));
        QTest::keyClick(run.box("Text2"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), run.box("Text3"));
        QVERIFY(run.window->findChild<QWidget *>(QStringLiteral("lblLocation")));
    }

    void createsTheRegisterAndTheLoginListsItsAccount()
    {
        InstalledProgram installed;
        ScriptedMessages messages;
        // Taken before the window opens, to tell later which entries the creation added.
        const QStringList before = installed.entries();
        FirstRun run;
        // Blanks around the entries are dropped: the name is stored as boss, and " pw1" and "pw1 "
        // agree, both giving pw1.
        run.type(QStringLiteral(" boss "), QStringLiteral(" pw1"), QStringLiteral("pw1 "));
        run.box("Text3")->setFocus();
        QTest::keyClick(run.box("Text3"), Qt::Key_Return); // the default button creates
        QCOMPARE(run.window->result(), int(QDialog::Accepted));

        // Spelled out instead of asked from localDatabasePath(), so that the place itself is
        // tested.
        const QString path = installed.dataHome() + QStringLiteral("/Dossiva/Data/File.Mdb");
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(appState().DatabasePath, path);
        QCOMPARE(Settings::read(Settings::DatabasePath), path);
        // Group and others may neither list nor enter the folder: one of these four bits left set
        // fails the check.
        QVERIFY(!(QFile::permissions(installed.dataHome() + QStringLiteral("/Dossiva")) &
                  (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)));
        {
            // In a block of its own, so that this Database object is gone before the login window
            // is made.
            Database db = openRegister();
            const QList<UserRow> rows = UserTable::readAll(db);
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].uid, QStringLiteral("boss"));
            QCOMPARE(rows[0].authority, QStringLiteral("超级权限"));
            QVERIFY(VerifyPassword(QStringLiteral("pw1"), rows[0].storedPassword));
        }
        // Nothing but the user's data folder was written.
        QStringList made = installed.entries();
        for (const QString &entry : before)
            made.removeOne(entry);
        for (const QString &entry : made)
            QVERIFY2(entry.startsWith(QStringLiteral("home/data/Dossiva")), qPrintable(entry));

        // The login follows without a word about a network path, the new account chosen.
        AppState::reset();
        appState().ConnectString = ConnectString::make(Settings::read(Settings::DatabasePassword));
        frmLogin login;
        QVERIFY(messages.shown().isEmpty());
        auto *users = login.findChild<QComboBox *>(QStringLiteral("UserTxt"));
        QCOMPARE(users->count(), 1);
        QCOMPARE(users->currentText(), QStringLiteral("boss"));
        // The slash at the end is part of AppFolder, to which the tip window, for one, appends a
        // file name directly.
        QCOMPARE(appState().AppFolder, installed.share() + QLatin1Char('/'));
        QVERIFY(!frmFirstRun::needed());
    }

    void badInputIsRefusedAndNothingIsCreated()
    {
        InstalledProgram installed;
        ScriptedMessages messages;
        FirstRun run;

        // The name is fine and the passwords differ. The refusal keeps the name, clears both
        // passwords and puts the focus on the first of them.
        run.type(QStringLiteral("boss"), QStringLiteral("one"), QStringLiteral("two"));
        messages.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, Mismatch);
            QCOMPARE(m.title, QStringLiteral("口令不符"));
            QCOMPARE(m.icon, MessageBox::Icon::Information);
        });
        run.window->Command1_Click();
        QVERIFY(messages.allAnswered());
        QCOMPARE(run.box("Text1")->text(), QStringLiteral("boss"));
        QVERIFY(run.box("Text2")->text().isEmpty());
        QVERIFY(run.box("Text3")->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), run.box("Text2"));

        // The passwords are filled in again, since the refusal cleared them, and now agree, which
        // leaves the quote in the name as the cause.
        run.type(QStringLiteral("bo'ss"), QStringLiteral("pw"), QStringLiteral("pw"));
        messages.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("操作员姓名之中有特殊字符<'>,请删除。"));
            QCOMPARE(m.title, QStringLiteral("提示："));
        });
        run.window->Command1_Click();
        QVERIFY(messages.allAnswered());
        QCOMPARE(run.box("Text1")->text(), QStringLiteral("bo'ss"));
        QCOMPARE(QApplication::focusWidget(), run.box("Text1"));

        // Neither refusal closed the window, made a file or stored a path.
        QVERIFY(run.window->isVisible());
        QVERIFY(!QFileInfo::exists(localDatabasePath()));
        QVERIFY(Settings::read(Settings::DatabasePath).isEmpty());
    }

    void aFolderThatCannotBeMadeSaysSoAndKeepsTheTexts()
    {
        InstalledProgram installed;
        ScriptedMessages messages;
        // A file where the data folder should be.
        QVERIFY(QDir().mkpath(installed.dataHome()));
        // The parent folder exists but the name in it is taken by a file, so no folder of that
        // name can be created.
        QFile blocker(installed.dataHome() + QStringLiteral("/Dossiva"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        FirstRun run;
        run.type(QStringLiteral("boss"), QStringLiteral("pw"), QStringLiteral("pw"));
        messages.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text,
                     QStringLiteral("不能创建数据库文件“%1”，请检查文件夹的权限！").arg(localDatabasePath()));
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        });
        run.window->Command1_Click();
        QVERIFY(messages.allAnswered());
        QVERIFY(run.window->isVisible());
        QCOMPARE(run.box("Text1")->text(), QStringLiteral("boss"));
        // Unlike a mismatch, this failure leaves the passwords in place, so the user can try again
        // once the folder is put right.
        QCOMPARE(run.box("Text2")->text(), QStringLiteral("pw"));
        QVERIFY(Settings::read(Settings::DatabasePath).isEmpty());
    }

    // The engine takes no empty key: the setting is the cause, not the folder.
    void anEmptyDatabasePasswordIsNamedAsTheCause()
    {
        InstalledProgram installed;
        ScriptedMessages messages;
        // Written before FirstRun, whose constructor makes the connect string from this setting.
        Settings::write(Settings::DatabasePassword, QString());
        FirstRun run;
        run.type(QStringLiteral("boss"), QStringLiteral("pw"), QStringLiteral("pw"));
        messages.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("设置中的数据库密码是空的，不能创建数据库文件“%1”！\n请在设置文件的 [Data] 中填写 DatabasePassword。")
                                 .arg(localDatabasePath()));
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        });
        run.window->Command1_Click();
        QVERIFY(messages.allAnswered());
        QVERIFY(run.window->isVisible());
        QCOMPARE(run.box("Text1")->text(), QStringLiteral("boss"));
        QVERIFY(!QFileInfo::exists(localDatabasePath()));
    }

    void aSharedRegisterThroughTheNetworkWindow()
    {
        InstalledProgram installed;
        TestRegister shared;
        // Comes after the shared register is made, so that the path checked below can only have
        // been set through the network window.
        AppState::reset();
        ScriptedMessages messages;
        FirstRun run;
        run.throughNetworkWindow([&](NetData *net) {
            QVERIFY(net->findChild<QLineEdit *>(QStringLiteral("NetDataPath"))->text().isEmpty());
            // The user enters a folder; the state and the setting end up with the path of the
            // register itself.
            net->findChild<QLineEdit *>(QStringLiteral("NetDataPath"))->setText(shared.folder());
            net->OK_Click();
        });
        QCOMPARE(run.window->result(), int(QDialog::Accepted));
        QCOMPARE(appState().DatabasePath, shared.path());
        QCOMPARE(Settings::read(Settings::DatabasePath), shared.path());
        QVERIFY(!QFileInfo::exists(localDatabasePath()));
    }

    // The network window takes a server that answers as the choice for the login to come,
    // without opening any register: the login window follows at once and stays with it.
    void aServerChosenThroughTheNetworkWindow()
    {
        InstalledProgram installed;
        AppState::reset();
        ScriptedMessages messages;
        FirstRun run;
        const QString server = ServerAddress{QStringLiteral("db.example"), 5432, QStringLiteral("dossiva")}.text();
        // No server is contacted: the test stores the address and accepts the window itself, and
        // the first-run window has to take that as a choice made.
        run.throughNetworkWindow([&](NetData *net) {
            // As its OK does once the server answered.
            Settings::write(Settings::DatabasePath, server);
            net->accept();
        });
        QCOMPARE(run.window->result(), int(QDialog::Accepted));
        QCOMPARE(Settings::read(Settings::DatabasePath), server);
        // The stored address is enough to end the first run, although there is no local register.
        QVERIFY(!frmFirstRun::needed());
        QVERIFY(!QFileInfo::exists(localDatabasePath()));
    }

    void anUnusableSharePathKeepsTheWindowAndGivingUpLeavesAFirstRun()
    {
        InstalledProgram installed;
        ScriptedMessages messages;
        FirstRun run;
        // Cancelled: nothing changes.
        run.throughNetworkWindow([](NetData *net) { net->NetCancel_Click(); });
        QVERIFY(run.window->isVisible());

        messages.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, Fallback);
            QCOMPARE(m.title, QStringLiteral("网络路径错误"));
        });
        // A folder that does not exist: the message announces the local register, and its path
        // goes into the setting.
        run.throughNetworkWindow([&](NetData *net) {
            net->findChild<QLineEdit *>(QStringLiteral("NetDataPath"))
                ->setText(installed.root() + QStringLiteral("/nowhere"));
            net->OK_Click();
        });
        QVERIFY(messages.allAnswered());
        QVERIFY(run.window->isVisible());
        // This path names a file that has not been created. Left in the setting, it would make
        // needed() false at the next start, as the first test shows, so giving up has to clear it.
        QCOMPARE(Settings::read(Settings::DatabasePath), localDatabasePath());

        run.box("Text1")->setText(QStringLiteral("boss"));
        // Leaving by 退出 with a name already typed still creates nothing.
        run.window->Command3_Click();
        QCOMPARE(run.window->result(), int(QDialog::Rejected));
        QVERIFY(!QFileInfo::exists(localDatabasePath()));
        // The next start offers the window again rather than warning about a path never chosen.
        QVERIFY(Settings::read(Settings::DatabasePath).isEmpty());
        QVERIFY(frmFirstRun::needed());
    }
};

DOSSIVA_TEST(FirstRunTest)
#include "test_firstrun.moc"
