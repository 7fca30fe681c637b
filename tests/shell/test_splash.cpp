/*
 * Tests the splash window from construction to closing, with the real main window behind it.
 * Constructing frmSplash reads the Config row into the application state, fills the labels and
 * makes a hidden frmMain; closing it shows that main window. A config failure raises its warning
 * inside the constructor, so a test sets up the register, the application state and the scripted
 * messages before it creates the splash. init() gives each test empty settings and state, and
 * cleanup() deletes the main window, which outlives the splash that made it.
 */
#include "ShellFixture.h"
#include "TestSupport.h"

#include "app/Settings.h"
#include "app/Windows.h"
#include "accounts/frmLogin.h"
#include "shell/frmSplash.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

// The name must be that of an existing QLabel child: findChild gives null for any other, and the
// text is read from its result without a check.
QString label(frmSplash *splash, const char *name)
{
    return splash->findChild<QLabel *>(QLatin1String(name))->text();
}

// Must run before the code that warns. A QCOMPARE that fails in the lambda marks the test as
// failed but returns from the lambda alone, so the test body goes on to its own checks.
void expectConfigWarning(ScriptedMessages &msgs)
{
    msgs.expect(
        [](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("配置数据造破坏,不能配置完整的系统!"));
            QCOMPARE(m.title, QStringLiteral("警告!"));
            QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
        },
        MessageBox::Answer::Ok);
}

} // namespace

class SplashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The three settings are written after the clearing, which would wipe them the other way
        // round.
        clearSettings();
        AppState::reset();
        // No tip window in the way of these tests, and no day's backup of a register that is
        // gone before the backup ends (its failure would show in the next test).
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        Settings::write(Settings::KeepDailyBackups, QStringLiteral("0"));
        Settings::write(Settings::KeepWeeklyBackups, QStringLiteral("0"));
    }
    void cleanup()
    {
        // Not each test ends with a main window, hence the check. Left alive, it would still be
        // registered when the next test compares Windows::mainFrame() with its own.
        if (MainFrame *frame = Windows::mainFrame())
            delete frame->widget();
        // WA_DeleteOnClose deletes through deleteLater, so a closed splash goes when the deferred
        // deletions run; here they run before the next init().
        flushDeletes();
    }

    void readsConfigIntoAppState_data()
    {
        QTest::addColumn<bool>("nullName");
        QTest::addColumn<QString>("licensee");
        QTest::newRow("full row") << false << QStringLiteral("使用权属于：青松档案馆");
        // A null name leaves the label with its prefix alone.
        QTest::newRow("null company name") << true << QStringLiteral("使用权属于：");
    }
    void readsConfigIntoAppState()
    {
        QFETCH(bool, nullName);
        QFETCH(QString, licensee);
        TestRegister reg;
        // No WHERE clause: the values go into whatever Config row the register was made with.
        reg.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = ?, "公司地址" = ?, "公司电话" = ?, )"
                                R"("公司传真" = ?, "负责人" = ?, "桌面图片路径" = ?)"),
                 {QStringLiteral("青松档案馆"), QStringLiteral("湖滨路 8 号"), QStringLiteral("0571-5550123"),
                  QStringLiteral("0571-5550124"), QStringLiteral("林晓"),
                  QStringLiteral("/nowhere/desk.bmp")});
        // The row stays and just two columns become NULL. The old value put into element 4 tells
        // "left alone" from "cleared"; element 0 gets no such value and is expected as empty as
        // the reset left it.
        if (nullName) {
            reg.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = NULL, "负责人" = NULL)"));
            appState().CompanyInfo[4] = QStringLiteral("旧值");
        }
        // Must stand before the splash is made, as the main window built with it sets its menus by
        // this authority: below, MnuCompany is enabled and MnuEmploy is not.
        appState().CurrentAuthority = QStringLiteral("可以修改");

        ScriptedMessages msgs; // no warning in either case
        auto *splash = new frmSplash;
        splash->setAttribute(Qt::WA_DeleteOnClose);
        const QString name = nullName ? QString() : QStringLiteral("青松档案馆");
        QCOMPARE(appState().CompanyInfo[0], name);
        QCOMPARE(appState().CompanyInfo[1], QStringLiteral("湖滨路 8 号"));
        // A Null leaves the element as it was.
        QCOMPARE(appState().CompanyInfo[4], nullName ? QStringLiteral("旧值") : QStringLiteral("林晓"));
        QCOMPARE(appState().CompanyInfo[5], QStringLiteral("/nowhere/desk.bmp"));
        QCOMPARE(appState().CompanyName, name);
        QCOMPARE(label(splash, "lblLicenseTo"), licensee);
        QCOMPARE(label(splash, "lblVersion"), QStringLiteral("版本 %1.%2.%3")
                                                  .arg(DOSSIVA_VERSION_MAJOR)
                                                  .arg(DOSSIVA_VERSION_MINOR)
                                                  .arg(DOSSIVA_VERSION_PATCH));

        // The main window exists, hidden, and has applied the company data and authority.
        frmMain *main = splash->mainWindow();
        QVERIFY(main);
        // QCOMPARE wants both sides of one type, so the frmMain pointer is cast to the interface
        // that Windows hands out.
        QCOMPARE(Windows::mainFrame(), static_cast<MainFrame *>(main));
        QVERIFY(!main->isVisible());
        QCOMPARE(main->panelText(6), QStringLiteral("制作单位：") + appState().CompanyInfo[0]);
        QVERIFY(main->findChild<QAction *>(QStringLiteral("MnuCompany"))->isEnabled());
        QVERIFY(!main->findChild<QAction *>(QStringLiteral("MnuEmploy"))->isEnabled());
        splash->close();
    }

    void failureWarnsAndStillOpensTheMainWindow_data()
    {
        QTest::addColumn<QString>("fault");
        // The three faults differ in depth: a table without a row, a file without the table, and a
        // path with no file behind it. The outcome expected is the same for all.
        QTest::newRow("empty Config") << QStringLiteral("empty");
        QTest::newRow("no Config table") << QStringLiteral("no table");
        QTest::newRow("no register") << QStringLiteral("no register");
    }
    void failureWarnsAndStillOpensTheMainWindow()
    {
        QFETCH(QString, fault);
        if (fault == QLatin1String("no table"))
            SKIP_ON_SERVER("a file crafted without its Config table");
        TestRegister reg;
        if (fault == QLatin1String("empty"))
            reg.exec(QStringLiteral(R"(DELETE FROM "Config")"));
        else if (fault == QLatin1String("no table"))
            reg.craft(QStringLiteral(R"(DROP TABLE "Config")"));
        else
            appState().DatabasePath = reg.folder() + QStringLiteral("/absent/File.Mdb");

        ScriptedMessages msgs;
        expectConfigWarning(msgs);
        auto *splash = new frmSplash;
        splash->setAttribute(Qt::WA_DeleteOnClose);
        // Asked before show(), so the warning must have come from the constructor.
        QVERIFY(msgs.allAnswered());
        QCOMPARE(label(splash, "lblLicenseTo"), QStringLiteral("使用权属于："));
        // A QPointer turns null when its object is deleted, so the check after flushDeletes()
        // proves that the main window survived the splash.
        QPointer<frmMain> main = splash->mainWindow();
        QVERIFY(main);
        QCOMPARE(main->panelText(6), QStringLiteral("制作单位："));

        splash->show();
        QTest::keyClick(splash, Qt::Key_Space);
        flushDeletes();
        QVERIFY(main);
        QVERIFY(main->isVisible());
    }

    // The login window has closed, and the busy pointer gone, before the splash warns.
    void warningComesAfterTheLoginWindowClosed()
    {
        SKIP_ON_SERVER("a login picked from the file's account list");
        TestRegister reg;
        reg.exec(QStringLiteral(R"(DELETE FROM "Config")"));
        Settings::write(Settings::DatabasePath, reg.path());
        ScriptedMessages msgs;
        QPointer<frmLogin> login = new frmLogin;
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->show();
        // The lambda runs while the message is up. The login window may already be deleted or just
        // hidden by then, and both are accepted.
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("配置数据造破坏,不能配置完整的系统!"));
            QVERIFY(!login || !login->isVisible());
            QVERIFY(!QApplication::overrideCursor());
        });
        login->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
        // Goes through the login, the splash's construction and its warning before it returns,
        // which is why the script can be checked on the next line.
        login->cmdOK_Click();
        QVERIFY(msgs.allAnswered());
        flushDeletes();
        QVERIFY(!login);
        QCOMPARE(appState().CurrentOperator, QStringLiteral("admin"));
        // The platform may have made no window active, or another one; the loop then looks for the
        // splash among all top-level windows.
        auto *splash = qobject_cast<frmSplash *>(QApplication::activeWindow());
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!splash)
                splash = qobject_cast<frmSplash *>(window);
        }
        QVERIFY(splash && splash->isVisible());
        // Fetched before close(), since the splash is gone after flushDeletes() and can no longer
        // be asked.
        QPointer<frmMain> main = splash->mainWindow();
        splash->close();
        flushDeletes();
        QVERIFY(main && main->isVisible());
    }

    // Whatever closes the splash shows the main window.
    void closingShowsTheMainWindow_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("key") << QStringLiteral("key");
        QTest::newRow("click on the window") << QStringLiteral("click");
        QTest::newRow("click on a label") << QStringLiteral("label");
        QTest::newRow("timer") << QStringLiteral("timer");
    }
    void closingShowsTheMainWindow()
    {
        QFETCH(QString, trigger);
        TestRegister reg;
        ScriptedMessages msgs;
        QPointer<frmSplash> splash = new frmSplash;
        splash->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmMain> main = splash->mainWindow();
        splash->show();
        QVERIFY(QTest::qWaitForWindowExposed(splash.data()));
        QVERIFY(!main->isVisible());
        // The interval and the running state are checked here because the timer row below does not
        // wait the 2000 ms: it emits the timeout itself.
        auto *timer = splash->findChild<QTimer *>(QStringLiteral("Timer2"));
        QCOMPARE(timer->interval(), 2000);
        QVERIFY(timer->isActive());

        // The label row clicks a child widget, so it passes only if a press on a label closes the
        // splash just as one on the bare window does.
        if (trigger == QLatin1String("key"))
            QTest::keyClick(splash.data(), Qt::Key_A);
        else if (trigger == QLatin1String("click"))
            QTest::mouseClick(splash.data(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (trigger == QLatin1String("label"))
            QTest::mouseClick(splash->findChild<QLabel *>(QStringLiteral("lblVersion")), Qt::LeftButton);
        else
            QMetaObject::invokeMethod(timer, "timeout");
        flushDeletes();
        QVERIFY(!splash);
        QVERIFY(main && main->isVisible());
    }
};

DOSSIVA_TEST(SplashTest)
#include "test_splash.moc"
