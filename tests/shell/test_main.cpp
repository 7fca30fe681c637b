/*
 * Checks the main window: its menus, toolbar, status panels, stored geometry, inner windows and
 * exit question. Settings and the application state are shared by the whole process, so init
 * resets them, and a test sets what it needs before it creates the MainWindowGuard, as the window
 * takes much of it up while being built. Questions are answered by ScriptedMessages, whose
 * expectations must be registered before the action that raises them. Windows that close are
 * deleted through the event queue, so tests call flushDeletes before checking what is gone or
 * still alive.
 */
#include "ShellFixture.h"
#include "TestSupport.h"

#include "app/Settings.h"
#include "app/Twips.h"
#include "app/Windows.h"
#include "documents/DocumentWork.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QStatusBar>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>

namespace {

// The trailing spaces belong to the text: expectExitQuestion compares it exactly.
const QString ExitQuestion = QStringLiteral("真的退出该系统吗(Y/N)？    ");

// An inner window with menus of its own, as the repository and operator windows are.
class InnerWithMenus : public QWidget, public InnerWindowMenus {
public:
    InnerWithMenus()
    {
        // The object name is the key by which Windows::activateInner finds this window again later
        // in the test.
        setObjectName(QStringLiteral("InnerWithMenus"));
        // The window is the menu's parent, so the menu dies with it, and the main menu bar has to
        // let go of it by then.
        m_menu = new QMenu(QStringLiteral("仓库(&R)"), this);
        m_menu->addAction(QStringLiteral("刷新"));
    }
    QList<QMenu *> menus() const override { return {m_menu}; }
    QMenu *menu() const { return m_menu; }

private:
    QMenu *m_menu;
};

// Records which repository command the toolbar ran.
class RecordingRepository : public RepositoryWindow {
public:
    // Kept in call order and compared as a whole list, so a command that runs twice, or a second
    // command beside the right one, fails the test.
    QStringList calls;
    // There is no window behind this repository; only the calls matter to the toolbar test.
    QWidget *widget() override { return nullptr; }
    void cmdLoad_Click() override { calls << QStringLiteral("load"); }
    void addCommand() override { calls << QStringLiteral("add"); }
    void modifyCommand() override { calls << QStringLiteral("modify"); }
    void deleteCommand() override { calls << QStringLiteral("delete"); }
    void searchCommand() override { calls << QStringLiteral("search"); }
    QString detailField(int) const override { return QString(); }
};

// An inner window that will not close (unsaved work, say).
class StubbornInner : public QWidget {
protected:
    // An ignored close event makes close() return false and leaves the window open, which is how a
    // window vetoes the exit.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

// Returns the texts in the order of the bar, so a comparison catches wrong order and leftover
// menus as well as missing ones.
QStringList menuBarTitles(frmMain *main)
{
    QStringList titles;
    const QList<QAction *> actions = main->menuBar()->actions();
    for (const QAction *action : actions)
        titles << action->text();
    return titles;
}

// What the bar must show whenever the active inner window brings no menus of its own, or no inner
// window is open.
const QStringList MainMenus{QStringLiteral("档案管理^&M)"), QStringLiteral("系统配置^&C)"),
                            QStringLiteral("数据维护^&D)"), QStringLiteral("帮助中心^&H)")};

// Queues one expected exit question and the answer to give it. A failing QCOMPARE inside the
// lambda records the failure but leaves only the lambda, so the calling test runs on; callers
// confirm with allAnswered that the question was really asked.
void expectExitQuestion(ScriptedMessages &msgs, MessageBox::Answer answer)
{
    msgs.expect(
        [](const MessageBox::Message &m) {
            QCOMPARE(m.text, ExitQuestion);
            QCOMPARE(m.title, QStringLiteral("请确认..."));
            QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
            QCOMPARE(m.icon, MessageBox::Icon::Question);
        },
        answer);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        clearSettings();
        AppState::reset();
        // Set after the reset, so that it survives it. The highest authority is the default here,
        // so tests that are not about authority find the gated items enabled.
        appState().CurrentAuthority = QStringLiteral("超级权限");
    }

    void authorityGatesTwoItems_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<bool>("company");
        QTest::addColumn<bool>("operators");
        // Backup and restore go with the company information, the audit trail with the
        // operator accounts.
        QTest::newRow("只能添加") << QStringLiteral("只能添加") << false << false;
        QTest::newRow("不能修改") << QStringLiteral("不能修改") << false << false;
        QTest::newRow("可以修改") << QStringLiteral("可以修改") << true << false;
        QTest::newRow("超级权限") << QStringLiteral("超级权限") << true << true;
        // A text outside the known set falls to the closed side, with both groups disabled, and so
        // does an empty one.
        QTest::newRow("unknown text") << QStringLiteral("管理员") << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }
    void authorityGatesTwoItems()
    {
        QFETCH(QString, authority);
        QFETCH(bool, company);
        QFETCH(bool, operators);
        // Must come before the window is created: the items are checked straight after
        // construction, without any further call.
        appState().CurrentAuthority = authority;
        MainWindowGuard main;
        QCOMPARE(main->findChild<QAction *>(QStringLiteral("MnuCompany"))->isEnabled(), company);
        QCOMPARE(main->findChild<QAction *>(QStringLiteral("MnuEmploy"))->isEnabled(), operators);
        QCOMPARE(main->findChild<QAction *>(QStringLiteral("MnuBackup"))->isEnabled(), company);
        QCOMPARE(main->findChild<QAction *>(QStringLiteral("MnuRestore"))->isEnabled(), company);
        QCOMPARE(main->findChild<QAction *>(QStringLiteral("MnuAudit"))->isEnabled(), operators);
        // Nothing else is gated.
        for (const char *name :
             {"MnuSearchGuest", "MnuExi", "MnuGuestType", "MnuNetData", "MnuTip", "MnuKbr"})
            QVERIFY2(main->findChild<QAction *>(QLatin1String(name))->isEnabled(), name);
    }

    void toolbarStartStates_data()
    {
        // Positions count from 1 and include separators: Add is at 5 because Manager, a separator,
        // Content and another separator come before it.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key"); // empty: a separator
        QTest::addColumn<bool>("enabled");
        const QList<std::tuple<int, const char *, bool>> rows{
            {1, "Manager", true}, {2, "", true},        {3, "Content", true}, {4, "", true},
            {5, "Add", false},    {6, "Modify", false}, {7, "Delete", false}, {8, "", true},
            {9, "Search", false}, {10, "", true},       {11, "Help", true},   {12, "Exit", true}};
        for (const auto &[position, key, enabled] : rows)
            QTest::addRow("%d %s", position, key) << position << QString::fromLatin1(key) << enabled;
    }
    void toolbarStartStates()
    {
        QFETCH(int, position);
        QFETCH(QString, key);
        QFETCH(bool, enabled);
        MainWindowGuard main;
        QAction *button = main->toolbarAction(position);
        QVERIFY(button);
        // An empty key in the row stands for a separator, which has no name or enabled state worth
        // checking, so the test ends there.
        QCOMPARE(button->isSeparator(), key.isEmpty());
        if (key.isEmpty())
            return;
        QCOMPARE(button->objectName(), key);
        QCOMPARE(main->toolbarEnabled(position), enabled);
        // Flips the starting state, so the rows together cover both directions: Add goes from
        // disabled to enabled, Manager from enabled to disabled.
        main->setToolbarEnabled(position, !enabled);
        QCOMPARE(button->isEnabled(), !enabled);
    }

    // Without a repository window the record buttons do nothing; Help opens the tip.
    void toolbarDispatchWithoutRepository()
    {
        ScriptedMessages msgs;
        // The window is never shown, so it is never activated and the startup tip cannot be
        // mistaken for the one that Help opens.
        MainWindowGuard main;
        for (const char *key : {"Add", "Modify", "Delete", "Search", "Nothing"})
            main->Toolbar1_ButtonClick(QLatin1String(key));
        // Covers "Nothing" as well, a key that no button has: it must be ignored like the others.
        QVERIFY(!Windows::findInner(QStringLiteral("frmTip")));
        main->Toolbar1_ButtonClick(QStringLiteral("Help"));
        QVERIFY(Windows::findInner(QStringLiteral("frmTip")));
        // The tip command leaves its own hint after the button's.
        QCOMPARE(main->panelText(2), QStringLiteral("系统的使用技巧与帮助"));
        // A second Help brings the same window forward instead of a second one.
        main->Toolbar1_ButtonClick(QStringLiteral("Help"));
        QCOMPARE(main->mdiArea()->subWindowList().size(), 1);
    }

    void toolbarRunsTheRepositoryCommands_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Add") << "Add"
                             << "add"
                             << "在此目录下添加新档案";
        QTest::newRow("Modify") << "Modify"
                                << "modify"
                                << "修改选定的档案";
        QTest::newRow("Delete") << "Delete"
                                << "delete"
                                << "删除选定的档案";
        QTest::newRow("Search") << "Search"
                                << "search"
                                << "搜索档案仓库，查找匹配档案";
    }
    void toolbarRunsTheRepositoryCommands()
    {
        QFETCH(QString, key);
        QFETCH(QString, command);
        QFETCH(QString, hint);
        MainWindowGuard main;
        RecordingRepository repository;
        // The registered pointer refers to a local object, so it has to be withdrawn again before
        // that object goes out of scope.
        Windows::setRepository(&repository);
        // The record buttons start disabled, and trigger() on a disabled action does nothing.
        main->findChild<QAction *>(key)->setEnabled(true);
        // Goes through the action instead of calling Toolbar1_ButtonClick, so the connection
        // between the button and its handler is tested too.
        main->findChild<QAction *>(key)->trigger();
        // Withdrawn before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the pointer registered for later tests.
        Windows::setRepository(nullptr);
        QCOMPARE(repository.calls, QStringList{command});
        QCOMPARE(main->panelText(2), hint);
    }

    void exitConfirmationOnEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("menu") << QStringLiteral("menu");
        QTest::newRow("toolbar") << QStringLiteral("toolbar");
        QTest::newRow("close box") << QStringLiteral("close box");
        // This path has no branch of its own in the lambda below; it is what the final else
        // handles.
        QTest::newRow("repository's exit") << QStringLiteral("requestClose");
    }
    void exitConfirmationOnEveryPath()
    {
        QFETCH(QString, path);
        MainWindowGuard main;
        main->show();
        // Gives the exit something to close, so that the answer No can be seen to leave inner
        // windows alone.
        main->MnuTip_Click();
        QVERIFY(Windows::findInner(QStringLiteral("frmTip")));
        // Used twice on the same window, first answered No and then Yes, which also shows that a
        // refused exit does not block a later one.
        const auto ask = [&] {
            if (path == QLatin1String("menu"))
                main->findChild<QAction *>(QStringLiteral("MnuExi"))->trigger();
            else if (path == QLatin1String("toolbar"))
                main->toolbarAction(12)->trigger();
            else if (path == QLatin1String("close box"))
                main->close();
            else
                Windows::mainFrame()->requestClose();
        };

        {
            ScriptedMessages msgs;
            expectExitQuestion(msgs, MessageBox::Answer::No);
            ask();
            QVERIFY(msgs.allAnswered());
            // Without this, a deletion wrongly queued by the refused exit would go unnoticed, as
            // the window would still be alive at the next line.
            flushDeletes();
            QVERIFY(main.alive());
            QVERIFY(main->isVisible());
            QVERIFY(Windows::findInner(QStringLiteral("frmTip")));
            // The cast gives both sides the same pointer type, which QCOMPARE requires.
            QCOMPARE(Windows::mainFrame(), static_cast<MainFrame *>(main.get()));
            // The geometry is stored only when the exit goes through; the width stands for all
            // four values here.
            QVERIFY(
                Settings::read(Settings::TitleApp, QStringLiteral("Settings"), QStringLiteral("MainWidth"))
                    .isEmpty());
        }
        {
            ScriptedMessages msgs;
            expectExitQuestion(msgs, MessageBox::Answer::Yes);
            ask();
            QVERIFY(msgs.allAnswered());
            flushDeletes();
            // The closed window has deleted itself. The guard's QPointer is null by now, so its
            // destructor deletes nothing a second time.
            QVERIFY(!main.alive());
            QVERIFY(!Windows::mainFrame());
            QVERIFY(
                !Settings::read(Settings::TitleApp, QStringLiteral("Settings"), QStringLiteral("MainWidth"))
                     .isEmpty());
        }
    }

    // Yes, but an inner window refuses to close: nothing is lost, the program runs on.
    void innerWindowRefusingKeepsTheProgram()
    {
        // Keeps the startup tip from opening by itself, so the inner windows are just the ones
        // this test opens.
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        MainWindowGuard main;
        main->show();
        auto *stubborn = new StubbornInner;
        Windows::showInner(stubborn);
        // Opened after the stubborn window so that it is the newer one and is asked to close
        // first.
        main->MnuTip_Click();
        ScriptedMessages msgs;
        expectExitQuestion(msgs, MessageBox::Answer::Yes);
        main->close();
        // Runs whatever the abandoned exit may have queued, so that the main window surviving it
        // means something.
        flushDeletes();
        QVERIFY(main.alive());
        QVERIFY(main->isVisible());
        // Newest first: the tip had already gone when the older window refused.
        QVERIFY(!Windows::findInner(QStringLiteral("frmTip")));
        // The one left is the stubborn window.
        QCOMPARE(main->mdiArea()->subWindowList().size(), 1);
        QVERIFY(Settings::read(Settings::TitleApp, QStringLiteral("Settings"), QStringLiteral("MainWidth"))
                    .isEmpty());
    }

    // The documents' reader follows the register in use: none while it is on a server, one
    // again (with its bar) once a file is.
    void theDocumentsReaderFollowsTheRegisterInUse()
    {
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        // Declared before the window, so it is destroyed after it and the folder outlasts whatever
        // uses the path. The test creates no file there.
        const QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("File.Mdb"));
        appState().DatabasePath = file;
        MainWindowGuard main;
        // Gives "readers/bars" as one text, so a failure shows both counts. findChildren also
        // returns objects that merely wait for deletion, so a reader dropped with deleteLater
        // would still be counted: it has to be gone when followRegisterInUse returns.
        const auto readers = [&] {
            return QString::number(main->findChildren<DocumentWork *>().size()) + QLatin1Char('/') +
                   QString::number(main->findChildren<QProgressBar *>(QStringLiteral("DocumentProgress")).size());
        };
        QCOMPARE(readers(), QStringLiteral("1/1"));
        appState().DatabasePath = QStringLiteral("postgresql://localhost:5432/dossiva");
        main->followRegisterInUse();
        QCOMPARE(readers(), QStringLiteral("0/0"));
        appState().DatabasePath = file;
        main->followRegisterInUse();
        QCOMPARE(readers(), QStringLiteral("1/1"));
        // Called again with the register unchanged: it must not add a second reader or a second
        // bar.
        main->followRegisterInUse();
        QCOMPARE(readers(), QStringLiteral("1/1"));
    }

    void emptyClientArea()
    {
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        MainWindowGuard main;
        main->resize(700, 500);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        QWidget *viewport = main->mdiArea()->viewport();
        // Moving over the empty area puts the idle hint in the second panel.
        QTest::mouseMove(viewport, QPoint(200, 150));
        QCOMPARE(main->panelText(2), QStringLiteral("待命状态..."));

        QString shown;
        // The right press opens the menu and does not return while it is up. The timer, set
        // beforehand, fires during that time, notes the menu's name and closes it, which lets the
        // press return.
        QTimer::singleShot(0, this, [&] {
            if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                shown = popup->objectName();
                popup->close();
            }
        });
        QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(200, 150));
        // Stays empty if no menu came up during the press, so a missing menu fails here too.
        QCOMPARE(shown, QStringLiteral("MnuSystem"));
    }

    // A stored place no screen shows (a screen since unplugged, a hand-edited value) would
    // leave the program running with no window to see: it opens at the top left instead.
    void aPlaceNoScreenShowsOpensOnTheScreen_data()
    {
        // Positions are stored as text in twips, 15 to the pixel in these tests: 1500 and 750
        // stand for 100 and 50 pixels.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<bool>("kept");
        QTest::newRow("on the screen") << "1500" << "750" << true;
        // -3000 twips is -200 pixels. Part of the window still shows, so the place is kept
        // although it is negative.
        QTest::newRow("partly off the left") << "-3000" << "750" << true;
        // 900000 twips is 60000 pixels, beyond the screen, so the stored place is given up.
        QTest::newRow("past the right") << "900000" << "750" << false;
        QTest::newRow("above the top") << "0" << "-900000" << false;
    }
    void aPlaceNoScreenShowsOpensOnTheScreen()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(bool, kept);
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        Settings::write(Settings::MainLeft, left);
        Settings::write(Settings::MainTop, top);
        MainWindowGuard main;
        const QPoint stored(Twips::toPixels(left.toInt()), Twips::toPixels(top.toInt()));
        // When either coordinate puts the window out of sight both are replaced: the last row has
        // a usable left of 0, yet the expected place is the corner of the available area.
        QCOMPARE(main->pos(), kept ? stored : QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    }

    // Until a size is stored the window grows to show the whole toolbar and status bar, as
    // far as the screen reaches; a stored size stays as stored.
    void firstRunShowsTheWholeToolbarAndStatusBar_data()
    {
        // Null and empty differ here: a null text means that the setting is not written at all.
        QTest::addColumn<QString>("left");   // stored MainLeft, null: none
        QTest::addColumn<QString>("stored"); // stored MainWidth and MainHeight, null: none
        QTest::newRow("nothing stored") << QString() << QString();
        // 3000 twips is 200 pixels from the left, further in than the default, so growing to the
        // full toolbar would run past the right edge.
        QTest::newRow("near the screen's edge") << QStringLiteral("3000") << QString();
        // 6500 is also the default size, but once stored it counts as a chosen size and must not
        // grow.
        QTest::newRow("default size stored") << QString() << QStringLiteral("6500");
    }
    void firstRunShowsTheWholeToolbarAndStatusBar()
    {
        QFETCH(QString, left);
        QFETCH(QString, stored);
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        if (!left.isNull())
            Settings::write(Settings::MainLeft, left);
        if (!stored.isNull()) {
            Settings::write(Settings::MainWidth, stored);
            Settings::write(Settings::MainHeight, stored);
        }
        MainWindowGuard main;
        // With nothing stored the window opens at 1000 twips both ways. Using the same conversion
        // as the program keeps rounding out of the comparison.
        const int x = Twips::toPixels(left.isNull() ? 1000 : left.toInt());
        QCOMPARE(main->pos(), QPoint(x, Twips::toPixels(1000)));
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        const QRect room = main->screen()->availableGeometry();
        if (!stored.isNull()) {
            QCOMPARE(main->size(), QSize(Twips::toPixels(6500), Twips::toPixels(6500)));
            return;
        }
        // The width has to grow beyond the default to hold the toolbar; the height may stay at the
        // default, hence the looser check below.
        QVERIFY(main->width() > Twips::toPixels(6500));
        QVERIFY(main->height() >= Twips::toPixels(6500));
        QVERIFY(main->frameGeometry().right() <= room.right());
        if (!left.isNull()) {
            // Cut at the screen's edge rather than running past it.
            QCOMPARE(main->frameGeometry().right(), room.right());
            return;
        }
        // Only the row with nothing stored gets this far; the other two have returned, one with
        // its fixed size and one cut at the screen's edge.
        auto *toolbar = main->findChild<QToolBar *>(QStringLiteral("Toolbar1"));
        for (int position = 1; position <= 12; ++position) {
            // A toolbar that is too narrow hides the buttons that do not fit and offers them in
            // its extension menu, so an invisible button means that the window did not grow
            // enough.
            if (QWidget *button = toolbar->widgetForAction(main->toolbarAction(position)))
                QVERIFY2(button->isVisible(), qPrintable(QString::number(position)));
        }
        auto *statusBar = main->findChild<QStatusBar *>(QStringLiteral("StatusBar"));
        for (int panel = 1; panel <= 6; ++panel) {
            auto *label = statusBar->findChild<QLabel *>(QStringLiteral("Panels(%1)").arg(panel));
            // A label narrower than its size hint would cut its text; the next check catches one
            // pushed beyond the end of the bar.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(QString::number(panel)));
            QVERIFY2(label->geometry().right() < statusBar->width(), qPrintable(QString::number(panel)));
        }
    }

    // An inner window larger than the client area can be scrolled into view.
    void clientAreaScrollsToALargeInnerWindow()
    {
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        MainWindowGuard main;
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        auto *large = new QWidget;
        // Larger than the visible area by 300 pixels across and 200 down, so scrolling is needed
        // in both directions.
        large->setFixedSize(main->mdiArea()->viewport()->width() + 300, main->mdiArea()->viewport()->height() + 200);
        QMdiSubWindow *sub = Windows::showInner(large);
        QVERIFY(sub);
        // The scroll bars appear only once the area has been laid out again, which takes some
        // event processing, hence the retry.
        QTRY_VERIFY(main->mdiArea()->horizontalScrollBar()->isVisible());
        QVERIFY(main->mdiArea()->verticalScrollBar()->isVisible());
        // A visible bar could still have nothing to scroll; a maximum above 0 shows that there is
        // a range to move through.
        QVERIFY(main->mdiArea()->horizontalScrollBar()->maximum() > 0);
    }

    void geometryStoredUnlessMinimised_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("normal") << false;
        QTest::newRow("minimised") << true;
    }
    void geometryStoredUnlessMinimised()
    {
        QFETCH(bool, minimised);
        const QStringList keys{QStringLiteral("MainLeft"), QStringLiteral("MainTop"),
                               QStringLiteral("MainWidth"), QStringLiteral("MainHeight")};
        // In twips, for 100, 80, 600 and 500 pixels, as the checks after construction confirm.
        const QStringList before{QStringLiteral("1500"), QStringLiteral("1200"), QStringLiteral("9000"),
                                 QStringLiteral("7500")};
        for (int i = 0; i < 4; ++i)
            Settings::write(Settings::TitleApp, QStringLiteral("Settings"), keys[i], before[i]);

        MainWindowGuard main;
        QCOMPARE(main->pos(), QPoint(100, 80));
        QCOMPARE(main->size(), QSize(600, 500));
        main->show();
        // The first two offsets move the left and top edges, the last two the right and bottom
        // ones. The window thus shifts by 30 and 20 and grows by 90 - 30 = 60 and 60 - 20 = 40
        // pixels, so all four stored values should change.
        main->setGeometry(main->geometry().adjusted(30, 20, 90, 60));
        if (minimised)
            main->showMinimized();
        // Read from the window itself while it is still open, so the test does not rely on the
        // platform applying the requested geometry exactly. The minimised row does not use these
        // values.
        const QStringList now{QString::number(Twips::fromPixels(main->x())),
                              QString::number(Twips::fromPixels(main->y())),
                              QString::number(Twips::fromPixels(main->width())),
                              QString::number(Twips::fromPixels(main->height()))};

        ScriptedMessages msgs;
        expectExitQuestion(msgs, MessageBox::Answer::Yes);
        main->close();
        QVERIFY(msgs.allAnswered());
        QStringList stored;
        for (const QString &key : keys)
            stored << Settings::read(Settings::TitleApp, QStringLiteral("Settings"), key);
        // Closing while minimised must leave the earlier values alone, so that the next start does
        // not open with the geometry of a minimised window.
        QCOMPARE(stored, minimised ? before : now);
        // Guards against an empty success: had the window never moved, the old and new values
        // would be equal and the comparison above would prove nothing.
        if (!minimised)
            QVERIFY(stored != before);
    }

    void startupTip_data()
    {
        QTest::addColumn<QString>("stored"); // null: never stored
        QTest::addColumn<bool>("shown");
        // A setting that was never stored counts as on.
        QTest::newRow("missing") << QString() << true;
        QTest::newRow("1") << QStringLiteral("1") << true;
        QTest::newRow("0") << QStringLiteral("0") << false;
        // Only "1" turns the tip on; other numbers, including -1 and 2, count as off.
        QTest::newRow("-1") << QStringLiteral("-1") << false;
        QTest::newRow("2") << QStringLiteral("2") << false;
    }
    void startupTip()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        if (!stored.isNull())
            Settings::write(Settings::ShowTipsAtStartup, stored);
        MainWindowGuard main;
        // Building the window is not enough: the tip waits for the first activation.
        QVERIFY(!main->startupTipsDone());
        QVERIFY(!Windows::findInner(QStringLiteral("frmTip")));
        main->show();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        // The startup step counts as done even when the setting kept the tip from showing.
        QVERIFY(main->startupTipsDone());
        QCOMPARE(Windows::findInner(QStringLiteral("frmTip")) != nullptr, shown);

        // Once a run: a later activation shows nothing, even with the option on.
        for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
            sub->close();
        // Removes the closed tip for good, so that findInner cannot report the old window at the
        // end.
        flushDeletes();
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("1"));
        // Calls the handler directly, so the second activation does not depend on the window
        // system.
        main->Form_Activate();
        QVERIFY(!Windows::findInner(QStringLiteral("frmTip")));
    }

    // A maximised repository window does not maximise the fixed-size windows opened after it,
    // neither when they open nor when the keyboard switches between them.
    void fixedSizeInnerWindowsKeepTheirSize_data()
    {
        // The object name of the inner window, used both to choose the command that opens it and
        // to find it afterwards.
        QTest::addColumn<QString>("name");
        QTest::newRow("tip") << QStringLiteral("frmTip");
        QTest::newRow("company") << QStringLiteral("ConfigForm");
        QTest::newRow("operators") << QStringLiteral("frmOperator");
    }
    void fixedSizeInnerWindowsKeepTheirSize()
    {
        QFETCH(QString, name);
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        // Declared before the window, so it is still there when the window is destroyed.
        TestRegister reg;
        ScriptedMessages msgs;
        MainWindowGuard main;
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        main->MnuSearchGuest_Click();
        auto *repository = qobject_cast<QMdiSubWindow *>(Windows::findInner(QStringLiteral("frmManager"))->parentWidget());
        // The precondition of the test: while the active window is maximised, QMdiArea by default
        // maximises the next one to be activated as well.
        QVERIFY(repository->isMaximized());

        if (name == QLatin1String("frmTip"))
            main->MnuTip_Click();
        else if (name == QLatin1String("ConfigForm"))
            main->MnuCompany_Click();
        else
            main->MnuEmploy_Click();
        QWidget *inner = Windows::findInner(name);
        QVERIFY(inner);
        auto *sub = qobject_cast<QMdiSubWindow *>(inner->parentWidget());
        // Used after opening and again after switching. Its checks return only from the lambda
        // when they fail, so the caller has to ask currentTestFailed to stop.
        const auto keepsItsSize = [&] {
            QVERIFY(!sub->isMaximized());
            // A fixed-size widget has its minimum size as its only size, so any stretching shows
            // up as a difference.
            QCOMPARE(inner->size(), inner->minimumSize());
            QVERIFY(sub->width() < main->mdiArea()->viewport()->width());
        };
        keepsItsSize();
        if (QTest::currentTestFailed())
            return;
        // With two windows open, the first step goes from the small one to the repository and the
        // second comes back round, as when switching by keyboard.
        main->mdiArea()->activateNextSubWindow();
        QCOMPARE(main->mdiArea()->activeSubWindow(), repository);
        main->mdiArea()->activateNextSubWindow();
        QCOMPARE(main->mdiArea()->activeSubWindow(), sub);
        keepsItsSize();
        // Keeping the small window at its size must not be achieved by restoring the repository
        // window.
        QVERIFY(repository->isMaximized());
        QVERIFY(msgs.allAnswered());
        // subWindowList returns a copy, so closing windows does not disturb the loop.
        for (QMdiSubWindow *open : main->mdiArea()->subWindowList())
            open->close();
        flushDeletes();
    }

    void innerWindowMenusReplaceTheMainMenus()
    {
        MainWindowGuard main;
        main->show();
        QCOMPARE(menuBarTitles(main.get()), MainMenus);

        auto *inner = new InnerWithMenus;
        QMdiSubWindow *innerSub = Windows::showInner(inner);
        main->mdiArea()->setActiveSubWindow(innerSub);
        QCOMPARE(menuBarTitles(main.get()), QStringList{QStringLiteral("仓库(&R)")});

        main->MnuTip_Click(); // an inner window without menus of its own
        main->mdiArea()->setActiveSubWindow(
            qobject_cast<QMdiSubWindow *>(Windows::findInner(QStringLiteral("frmTip"))->parentWidget()));
        QCOMPARE(menuBarTitles(main.get()), MainMenus);

        // Returning to a window that is already open must bring its menus back, not only showing
        // it for the first time.
        QVERIFY(Windows::activateInner(QStringLiteral("InnerWithMenus")));
        QCOMPARE(menuBarTitles(main.get()), QStringList{QStringLiteral("仓库(&R)")});
        innerSub->close();
        flushDeletes();
        // The window that owned the menu is deleted by now, so the bar must have fallen back to
        // the main menus.
        QCOMPARE(menuBarTitles(main.get()), MainMenus);
    }

    void loadAppliesCompanyDataAndPicture_data()
    {
        QTest::addColumn<QString>("picture"); // a file name in a temporary folder, or empty
        QTest::addColumn<bool>("shown");
        QTest::newRow("no picture") << QString() << false;
        QTest::newRow("missing file") << QStringLiteral("missing.png") << false;
        // The file exists but holds plain text, so it fails when it is decoded, unlike the missing
        // file, which fails when it is opened.
        QTest::newRow("not a picture") << QStringLiteral("junk.png") << false;
        QTest::newRow("picture") << QStringLiteral("desk.png") << true;
    }
    void loadAppliesCompanyDataAndPicture()
    {
        QFETCH(QString, picture);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        {
            // The enclosing block closes the file at its end, so its bytes are on disk before the
            // window tries to load it.
            QFile junk(dir.filePath(QStringLiteral("junk.png")));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a picture at all");
        }
        QImage desk(40, 30, QImage::Format_RGB32);
        desk.fill(Qt::red);
        QVERIFY(desk.save(dir.filePath(QStringLiteral("desk.png"))));

        // Entry 0 is the name that the last status panel shows, and entry 5 is the path of the
        // desktop picture. Both are set before the window is built, as it applies them during
        // construction.
        appState().CompanyInfo[0] = QStringLiteral("青松档案馆");
        // The empty case is kept apart because filePath with an empty name would give the path of
        // the folder instead of no path.
        appState().CompanyInfo[5] = picture.isEmpty() ? QString() : dir.filePath(picture);
        appState().DatabasePath = QStringLiteral("/srv/A&B/File.Mdb");
        ScriptedMessages msgs; // a bad picture is passed over without a word
        MainWindowGuard main;
        QCOMPARE(!main->desktopPicture().isNull(), shown);
        QCOMPARE(main->panelText(1), QStringLiteral("提示："));
        QCOMPARE(main->panelText(2), QStringLiteral("准备就绪..."));
        // Only the label is compared, as the rest changes with the day.
        QVERIFY(main->panelText(3).startsWith(QStringLiteral("日期:")));
        QCOMPARE(main->panelText(6), QStringLiteral("制作单位：青松档案馆"));
        // "&" in a path is shown as itself, not taken as an access key.
        QCOMPARE(main->findChild<QAction *>(QStringLiteral("MnuDataPathDisplay"))->text(),
                 QStringLiteral("当前数据库路径：/srv/A&&B/File.Mdb"));
        QCOMPARE(main->windowTitle(), QStringLiteral("Tessaro"));
    }
};

DOSSIVA_TEST(MainWindowTest)
#include "test_main.moc"
