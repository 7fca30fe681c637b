/*
 * Drives the network path dialog through its real widgets and checks what confirming or cancelling
 * leaves in the program state, the saved settings, the list of recent registers and the main
 * window. Messages, logins and file choices are scripted, and a recording main frame notes the
 * captions, names and pictures it is given. The order counts: the register in use and the scripted
 * answers are set up first, then the dialog is built, and then it is clicked. The state is shared
 * by the whole process, so the settings are cleared before a test begins.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "app/TextLimit.h"
#include "app/Windows.h"
#include "config/NetData.h"
#include "config/RecentRegisters.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace {

// Compared as a whole with the message shown, so the blanks and line breaks are part of what is
// checked.
const QString Fallback = QStringLiteral("\n网 络 路 径 错 误 , 现 在 启 用 本 地 数 据 库 。        \n\n"
                                        "如 果 需 要 , 请 重 新 定 义 网 络 数 据 库 的 路 径  ！    ");
const QString BadServer = QStringLiteral("服务器的名称或地址不正确，请重新输入！\n\n端口请填写在“端口”一栏中。");
const QString BadDatabase = QStringLiteral("数据库的名称中不能有“/”，请重新输入！");

// The dialog on screen with a recording main frame behind it. The path field takes its text from
// the register in use when the dialog is built, so a test sets appState().DatabasePath before it
// makes one of these.
struct Network {
    Network()
    {
        dialog = std::make_unique<NetData>();
        dialog->show();
        dialog->activateWindow();
        // Focus and key presses go to the active window only; without this wait focusWidget()
        // could still be null and the keys could be lost.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    }

    // The widgets are found by object name, so renaming one in the dialog makes the lookup return
    // null here.
    QLineEdit *path() const { return dialog->findChild<QLineEdit *>(QStringLiteral("NetDataPath")); }
    QPushButton *ok() const { return dialog->findChild<QPushButton *>(QStringLiteral("OK")); }
    QComboBox *recent() const { return dialog->findChild<QComboBox *>(QStringLiteral("cmbRecent")); }

    // Declared before the dialog, so it exists when the dialog is built and is destroyed after it.
    RecordingMainFrame frame;
    std::unique_ptr<NetData> dialog;
};

// An inner window of the main window, as the repository or the operators' window is.
QPointer<QWidget> openInnerWindow(RecordingMainFrame &frame)
{
    frame.area = new QMdiArea(&frame.window);
    // The QPointer turns null when the label is deleted, which is how the tests tell whether the
    // window was closed.
    QPointer<QWidget> inner = new QLabel(QStringLiteral("甲"));
    Windows::showInner(inner);
    return inner;
}

// An installed program whose local register is a copy of a test's.
struct LocalRegister {
    // The installed member is constructed before this body runs, so localDatabasePath() is asked
    // for with the program already installed. The folder has to be made first, because QFile::copy
    // creates no folders; it also refuses to overwrite, so the local register must not exist yet.
    explicit LocalRegister(const TestRegister &reg)
    {
        QVERIFY(QDir().mkpath(QFileInfo(localDatabasePath()).path()));
        QVERIFY(QFile::copy(reg.path(), localDatabasePath()));
    }
    InstalledProgram installed;
};

} // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data fills a table, and
// the slot of the same name without the ending runs once for each row.
class NetDataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        SKIP_ON_SERVER("the window's file way; its server way is tested with the server");
        // Checks such as an empty saved path or an empty recent list mean something only when no
        // earlier test's settings are left.
        clearSettings();
    }

    // Typing goes to the path at once, the way it did before the window had a second way.
    void theWindowOpensOnThePath()
    {
        Network network;
        QCOMPARE(QApplication::focusWidget(), network.path());
    }

    // The rule behind the rows: outer blanks are cut, and an entry with "file.mdb" anywhere in it,
    // in any case, is taken as it stands. Any other entry is a folder and gets /File.Mdb. So
    // /srv/File.MDB.d/data stays unchanged, while /srv/share/archive.mdb becomes a folder and ends
    // as /srv/share/archive.mdb/File.Mdb.
    void theEntryBecomesARegisterPath_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("path");
        QTest::newRow("folder") << "/srv/share" << "/srv/share/File.Mdb";
        QTest::newRow("trailing separator") << "/srv/share/" << "/srv/share/File.Mdb";
        // The root already ends in a separator, so no second one may be put before the file name.
        QTest::newRow("root") << "/" << "/File.Mdb";
        QTest::newRow("blanks around") << "  /srv/share  " << "/srv/share/File.Mdb";
        QTest::newRow("file.mdb at the end") << "/srv/share/file.mdb" << "/srv/share/file.mdb";
        QTest::newRow("longer name ending so") << "/srv/share/OldFILE.MDB" << "/srv/share/OldFILE.MDB";
        QTest::newRow("inside a folder name") << "/srv/File.MDB.d/data" << "/srv/File.MDB.d/data";
        QTest::newRow("before a further extension") << "/srv/File.mdb.bak" << "/srv/File.mdb.bak";
        QTest::newRow("another file name") << "/srv/share/archive.mdb" << "/srv/share/archive.mdb/File.Mdb";
        // One slash and 249 letters make 250 characters, the most that can be typed into the path
        // field.
        const QString longest = QLatin1Char('/') + QString(249, QLatin1Char('d'));
        QTest::newRow("250 characters") << longest << longest + "/File.Mdb";
    }

    void theEntryBecomesARegisterPath()
    {
        QFETCH(QString, entry);
        QFETCH(QString, path);
        QCOMPARE(NetData::databasePathFor(entry), path);
        // Only the longest row has 250 characters; the nine of /File.Mdb bring it to 259, so
        // nothing was cut.
        if (entry.size() == 250)
            QCOMPARE(path.size(), 259);
    }

    void browseRootSkipsTwelveToFifteen()
    {
        // Choices below 2 give 0, 2 to 11 stand for themselves, and from 12 on four is added: 12
        // gives 16 and 15 gives 19. No case yields 12 to 15.
        const std::pair<qint16, int> cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 2}, {11, 11}, {12, 16}, {15, 19}};
        for (const auto &[choice, root] : cases)
            QCOMPARE(NetData::GetBrowseRoot(choice), root);
        QCOMPARE(NetData::GetBrowseFlags(), 0);
    }

    void confirmingPointsTheProgramAtTheRegister()
    {
        TestRegister local;
        // The clerk's authority here differs from the one set in the program state below, so the
        // test can tell which register's accounts were used.
        TestRegister shared({{QStringLiteral("clerk"), QStringLiteral("pass1"), QStringLiteral("只能添加")},
                             {QStringLiteral("boss"), QStringLiteral("boss1")}});
        appState().DatabasePath = local.path();
        appState().CurrentOperator = QStringLiteral("admin");
        appState().CurrentAuthority = QStringLiteral("超级权限");
        ScriptedMessages msgs;
        ScriptedLogin login;
        // The login runs inside OK_Click, so its answer has to be scripted before the click.
        login.logIn(QStringLiteral("clerk"), QStringLiteral("pass1"));
        // A company name and picture written to the chosen register alone; seeing them in the main
        // frame later shows that they were read from it.
        shared.exec(QStringLiteral(R"(UPDATE "Config" SET "公司名称" = ?, "桌面图片路径" = ?)"),
                    {QStringLiteral("乙公司"), QStringLiteral("/srv/乙.png")});
        Network net;
        const QPointer<QWidget> inner = openInnerWindow(net.frame);
        QCOMPARE(net.path()->text(), local.path());
        QCOMPARE(TextLimit::limit(net.path()), 250);
        // A folder with blanks around it, so the click has to trim the entry and add the file name
        // before it opens anything.
        net.path()->setText(QStringLiteral("  ") + shared.folder() + QStringLiteral("  "));
        net.dialog->OK_Click();
        QCOMPARE(appState().DatabasePath, shared.folder() + QStringLiteral("/File.Mdb"));
        QCOMPARE(Settings::read(Settings::DatabasePath), appState().DatabasePath);
        QCOMPARE(net.frame.captions, QStringList{appState().DatabasePath});
        QCOMPARE(net.dialog->result(), int(QDialog::Accepted));
        // Its own accounts, not the login made on the other one, decide what may be done.
        QCOMPARE(login.offered, (QList<QStringList>{{QStringLiteral("clerk"), QStringLiteral("boss")}}));
        QCOMPARE(appState().CurrentOperator, QStringLiteral("clerk"));
        QCOMPARE(appState().CurrentAuthority, QStringLiteral("只能添加"));
        // Exactly one call of each: the authority and the change of register are passed to the
        // main window once per confirmation.
        QCOMPARE(net.frame.authorityApplied, 1);
        QCOMPARE(net.frame.registerFollowed, 1);
        // What the main window shows is the chosen register's; no window of the other stays.
        QCOMPARE(net.frame.names, QStringList{QStringLiteral("乙公司")});
        QCOMPARE(net.frame.pictures, QStringList{QStringLiteral("/srv/乙.png")});
        QCOMPARE(appState().CompanyInfo[0], QStringLiteral("乙公司"));
        // Widgets given to deleteLater() go only when their event is handled. No event loop runs
        // here, so the pending deletions are sent by hand; a null receiver means those of all
        // objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(inner.isNull());
        QVERIFY(net.frame.area->subWindowList().isEmpty());
        // The next action opens the chosen register.
        shared.exec(QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('only here'))"));
        // Opened the way the program opens it, with no path given, so finding the row just
        // inserted shows that the new path is in force.
        Database db = openRegister();
        Statement types = db.prepare(QStringLiteral(R"(SELECT "Name" FROM "Catalog")"));
        QVERIFY(types.next());
        QCOMPARE(types.text(0), QStringLiteral("only here"));
    }

    // Nobody logged in to the register chosen: the one in use stays, with its login; one file
    // reached by another path is the same register and needs no login.
    void anotherRegisterTakesALoginOfItsOwn_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("login cancelled") << "cancel";
        QTest::newRow("three wrong passwords") << "wrong";
        QTest::newRow("the same file by a link") << "link";
    }

    void anotherRegisterTakesALoginOfItsOwn()
    {
        QFETCH(QString, way);
        TestRegister local;
        TestRegister other({{QStringLiteral("boss"), QStringLiteral("boss1")}});
        appState().DatabasePath = local.path();
        // Saved beforehand, so that a refused login can be shown to leave the saved path as it
        // was.
        Settings::write(Settings::DatabasePath, local.path());
        appState().CurrentOperator = QStringLiteral("clerk");
        appState().CurrentAuthority = QStringLiteral("只能添加");
        ScriptedMessages msgs;
        ScriptedLogin login;
        QString chosen = other.path();
        if (way == QLatin1String("cancel")) {
            login.cancel();
        } else if (way == QLatin1String("wrong")) {
            // Each wrong password brings its own message, and the third is followed by the final
            // refusal, so four messages are expected in this order.
            for (int i = 0; i < 3; ++i) {
                login.logIn(QStringLiteral("boss"), QStringLiteral("boss2"));
                msgs.expect(QStringLiteral("无效的密码，再试一次！"));
            }
            msgs.expect(QStringLiteral("对不起，您不能使用该系统！"));
        } else {
            chosen = other.folder() + QStringLiteral("/link/File.Mdb");
            // The link stands in the other register's folder but leads to the local one. The
            // chosen path therefore differs as text and still reaches the file already in use.
            QVERIFY(QFile::link(local.folder(), other.folder() + QStringLiteral("/link")));
        }
        Network net;
        const QPointer<QWidget> inner = openInnerWindow(net.frame);
        net.path()->setText(chosen);
        net.dialog->OK_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(login.allAnswered());
        QCOMPARE(appState().CurrentOperator, QStringLiteral("clerk"));
        QCOMPARE(appState().CurrentAuthority, QStringLiteral("只能添加"));
        QCOMPARE(net.frame.authorityApplied, 0);
        QCOMPARE(net.frame.registerFollowed, 0);
        // The register in use stays, and so does what shows it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The pending deletions are sent first; otherwise a window already due to be deleted would
        // still count as open.
        QVERIFY(!inner.isNull());
        QVERIFY(net.frame.names.isEmpty());
        QVERIFY(net.frame.pictures.isEmpty());
        // The same file needs no login, yet the path is taken over as it was entered and the
        // dialog closes. The two refused ways go on below and leave it open.
        if (way == QLatin1String("link")) {
            QVERIFY(login.offered.isEmpty());
            QCOMPARE(appState().DatabasePath, chosen);
            QVERIFY(!net.dialog->isVisible());
            return;
        }
        // The login offered the accounts of the register chosen, not those of the one in use, even
        // though it failed.
        QCOMPARE(login.offered, QList<QStringList>{QStringList{QStringLiteral("boss")}});
        QCOMPARE(appState().DatabasePath, local.path());
        QCOMPARE(Settings::read(Settings::DatabasePath), local.path());
        QVERIFY(net.dialog->isVisible());
        QVERIFY(net.frame.captions.isEmpty());
        QVERIFY(RecentRegisters::list().isEmpty());
        // What is done next is done on the register in use.
        Database db = openRegister();
        // Compares the identity of what the program opens with that of the local file opened
        // directly, so the check does not rest on the path text.
        QCOMPARE(db.identity(), Database::open(local.path(), local.connectString()).identity());
    }

    // A register path longer than what may be typed (a 250-character folder and the file
    // name) is shown whole and confirmed unchanged; so is a long folder browsed to.
    void programPathsStayWhole()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        ScriptedDesktop desk;
        // Two folders deep (a name may not pass 255 bytes).
        const qsizetype names = 250 - reg.folder().size() - 2;
        // The two separators are taken off first and the rest is split in two, the second half
        // taking the odd character. With a base folder of 21 characters, 227 are left, split into
        // 113 and 114, and 21 + 1 + 113 + 1 + 114 is 250.
        const QString folder = reg.folder() + QLatin1Char('/') + QString(names / 2, QLatin1Char('d'))
                               + QLatin1Char('/') + QString(names - names / 2, QLatin1Char('e'));
        QCOMPARE(folder.size(), 250);
        QVERIFY(QDir().mkpath(folder));
        const QString register259 = folder + QStringLiteral("/File.Mdb");
        QVERIFY(QFile::copy(reg.path(), register259));
        appState().DatabasePath = register259;
        ScriptedLogin login;
        // Confirming the register already in use asks for no login, so this one serves the last
        // confirmation, where the program moves from the original to its copy.
        login.logIn(QStringLiteral("admin"), QStringLiteral("secret"));

        Network net;
        QCOMPARE(net.path()->text(), register259);
        net.path()->setFocus();
        // The text is already past the 250 that can be typed, so the key must neither add a
        // character nor cut the path back to the limit.
        QTest::keyClick(net.path(), Qt::Key_End);
        QTest::keyClicks(net.path(), QStringLiteral("x"));
        QCOMPARE(net.path()->text(), register259);
        net.dialog->OK_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(appState().DatabasePath, register259);
        QCOMPARE(net.frame.captions, QStringList{register259});

        // Five characters over the limit, 255 in all; the limit holds for typing and not for a
        // path set by the program.
        desk.fileNames << folder + QStringLiteral("/more");
        net.dialog->cmdBrowse_Click();
        QCOMPARE(net.path()->text(), folder + QStringLiteral("/more"));

        // Offered again among the registers in use, it comes back whole.
        appState().DatabasePath = reg.path();
        NetData again;
        auto *recent = again.findChild<QComboBox *>(QStringLiteral("cmbRecent"));
        // The full path is checked in the entry's data rather than in its visible text.
        QCOMPARE(recent->itemData(0).toString(), register259);
        again.show();
        recent->setFocus();
        // No entry is current when the dialog opens, so one press of Down chooses the first.
        QTest::keyClick(recent, Qt::Key_Down);
        QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("NetDataPath"))->text(), register259);
        again.OK_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(appState().DatabasePath, register259);
    }

    void anUnusablePathFallsBackToTheLocalRegister()
    {
        TestRegister reg;
        const LocalRegister local(reg);
        ScriptedMessages msgs;
        ScriptedLogin login;
        // The local register is a separate copy, so falling back to it is a change of register and
        // takes a login too.
        login.logIn(QStringLiteral("admin"), QStringLiteral("secret"));
        Network net;
        // The entry does not contain "file.mdb", so it is treated as a folder and File.Mdb is
        // looked for below archive.mdb, where there is none.
        net.path()->setText(reg.folder() + QStringLiteral("/archive.mdb"));
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, Fallback);
            QCOMPARE(m.title, QStringLiteral("网络路径错误"));
        });
        net.dialog->OK_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(login.allAnswered());
        QCOMPARE(appState().DatabasePath, localDatabasePath());
        QCOMPARE(net.frame.captions, QStringList{localDatabasePath()});
    }

    void okFollowsTheEntryAndEnterMovesOnWhileDisabled()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Network net;
        QVERIFY(net.ok()->isEnabled());
        QVERIFY(net.ok()->isDefault());
        // Blanks alone count as no entry, and OK follows the text at once, without waiting for a
        // click.
        net.path()->setText(QStringLiteral("   "));
        QVERIFY(!net.ok()->isEnabled());
        net.path()->setFocus();
        // With the default button disabled, Enter must not close the dialog; it moves the focus on
        // to the cancel button.
        QTest::keyClick(net.path(), Qt::Key_Return);
        QVERIFY(net.dialog->isVisible());
        QCOMPARE(QApplication::focusWidget(), net.dialog->findChild<QWidget *>(QStringLiteral("NetCancel")));

        // With OK enabled Enter confirms.
        net.path()->setText(reg.path());
        net.path()->setFocus();
        QTest::keyClick(net.path(), Qt::Key_Return);
        QVERIFY(!net.dialog->isVisible());
        QCOMPARE(net.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(net.frame.captions, QStringList{reg.path()});
    }

    void browsingFillsTheEntryAndCancelKeepsIt()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        ScriptedDesktop desk;
        Network net;
        // The empty name stands for a file dialog that was cancelled, which must leave the path
        // alone; the second call returns a folder, which is put in as it is. File.Mdb is added
        // only on confirming.
        desk.fileNames << QString() << reg.folder();
        net.dialog->cmdBrowse_Click();
        QCOMPARE(net.path()->text(), reg.path());
        net.dialog->cmdBrowse_Click();
        QCOMPARE(net.path()->text(), reg.folder());
        QCOMPARE(desk.calls.size(), 2);
        QVERIFY(desk.calls.first().arguments.contains(QStringLiteral("请选择数据库的路径 => Dossiva，网络数据设置")));

        // Cancelling changes nothing and keeps the place of the window.
        const QString before = appState().DatabasePath;
        net.dialog->move(30, 60);
        net.dialog->NetCancel_Click();
        QCOMPARE(appState().DatabasePath, before);
        QVERIFY(net.frame.captions.isEmpty());
        // The position is saved as fifteen units to the pixel: 30 gives 450 and 60 gives 900.
        QCOMPARE(Settings::read(Settings::executableApp(), "NetData", "Left"), QStringLiteral("450"));
        QCOMPARE(Settings::read(Settings::executableApp(), "NetData", "Top"), QStringLiteral("900"));
    }

    // An address the connection could not carry as typed is refused before anything is
    // tried: taken apart it would reach another server (this computer's) than the one named.
    void aServerAddressThatCannotStandIsRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("database");
        // The object name of the field at fault; it decides both which message is expected and
        // where the focus must end.
        QTest::addColumn<QString>("offending");
        QTest::newRow("port in the host") << "192.168.1.5:5433" << "archive" << "txtServer";
        QTest::newRow("blank inside") << "db host" << "archive" << "txtServer";
        QTest::newRow("user in the host") << "admin@dbhost" << "archive" << "txtServer";
        QTest::newRow("socket folder") << "/run/postgresql" << "archive" << "txtServer";
        QTest::newRow("separator in the database") << "dbhost" << "archive/2024" << "txtDatabase";
    }

    void aServerAddressThatCannotStandIsRefused()
    {
        QFETCH(QString, host);
        QFETCH(QString, database);
        QFETCH(QString, offending);
        ScriptedMessages msgs;
        Network net;
        const auto box = [&](const QString &name) { return net.dialog->findChild<QLineEdit *>(name); };
        // The server way has to be chosen first, since OK otherwise goes by the file path.
        net.dialog->findChild<QRadioButton *>(QStringLiteral("optServer"))->setChecked(true);
        box(QStringLiteral("txtServer"))->setText(host);
        box(QStringLiteral("txtDatabase"))->setText(database);
        // OK stays enabled for such an address; the refusal comes on the click, with a message
        // that tells what to change.
        QVERIFY(net.ok()->isEnabled());
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, offending == QLatin1String("txtServer") ? BadServer : BadDatabase);
            QCOMPARE(m.title, QStringLiteral("网络数据库配置"));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        net.dialog->OK_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(net.dialog->isVisible());
        QVERIFY(Settings::read(Settings::DatabasePath).isEmpty());
        // Both entries stay as typed and the focus goes to the faulty one, so the user can correct
        // it without filling in the rest again.
        QCOMPARE(box(QStringLiteral("txtServer"))->text(), host);
        QCOMPARE(box(QStringLiteral("txtDatabase"))->text(), database);
        QCOMPARE(QApplication::focusWidget(), box(offending));
    }

    // The file way takes files: a server's address typed there is taken by the server way,
    // which keeps the register and the login in use until the next login.
    void aServerAddressInThePathGoesTheServerWay()
    {
        TestRegister reg;
        ScriptedMessages msgs;
        Network net;
        const QString before = appState().DatabasePath;
        // The blanks have to be trimmed before the address is recognised. Port 1 is one where no
        // database server is expected, so the attempt fails. The name File.Mdb must not make the
        // entry count as a file path.
        net.path()->setText(QStringLiteral(" postgresql://127.0.0.1:1/File.Mdb "));
        // Answering with Cancel ends the attempt; the message itself invites another try.
        msgs.expect(QStringLiteral("不能连接数据库服务器 127.0.0.1:1/File.Mdb。\n\n请检查网络和服务器是否已经启动，然后重试。"),
                    MessageBox::Answer::Cancel);
        net.dialog->OK_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(net.dialog->isVisible());
        QCOMPARE(appState().DatabasePath, before);
        QVERIFY(Settings::read(Settings::DatabasePath).isEmpty());
        QVERIFY(net.frame.captions.isEmpty());
        // The address has been taken apart into the server fields and the server way chosen, so
        // the user goes on from there.
        QVERIFY(net.dialog->findChild<QRadioButton *>(QStringLiteral("optServer"))->isChecked());
        QCOMPARE(net.dialog->findChild<QLineEdit *>(QStringLiteral("txtServer"))->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(net.dialog->findChild<QLineEdit *>(QStringLiteral("txtPort"))->text(), QStringLiteral("1"));
        QCOMPARE(net.dialog->findChild<QLineEdit *>(QStringLiteral("txtDatabase"))->text(), QStringLiteral("File.Mdb"));
    }

    void theRegistersInUseAreOfferedAgain()
    {
        TestRegister local;
        TestRegister shared;
        // Set explicitly because two registers were made and the first is to be the one in use.
        appState().DatabasePath = local.path();
        ScriptedMessages msgs;
        ScriptedLogin login;
        // One login for each change of register: to the shared one and back again.
        login.logIn(QStringLiteral("admin"), QStringLiteral("secret")).logIn(QStringLiteral("admin"), QStringLiteral("secret"));
        {
            // The block destroys the first dialog before the second is built, so the second one
            // fills its list from what was remembered.
            Network net;
            QVERIFY(!net.recent()->isEnabled());
            net.path()->setText(shared.folder());
            net.dialog->OK_Click();
        }
        // The chosen one first, then the one it replaced.
        QCOMPARE(RecentRegisters::list(), (QStringList{shared.path(), local.path()}));

        Network net;
        QVERIFY(net.recent()->isEnabled());
        QCOMPARE(net.recent()->count(), 2);
        QCOMPARE(net.recent()->itemText(0), shared.path());
        // Nothing is selected at first, although the path shown is also the first entry.
        QCOMPARE(net.recent()->currentIndex(), -1);
        QCOMPARE(net.path()->text(), shared.path());
        // Makes the first entry current without a key press, so that Down below leads to the
        // second.
        net.recent()->setCurrentIndex(0);
        QCOMPARE(net.path()->text(), shared.path()); // only a choice of the user's counts
        net.recent()->setFocus();
        QTest::keyClick(net.recent(), Qt::Key_Down); // chooses the next entry
        QCOMPARE(net.path()->text(), local.path());
        net.dialog->OK_Click();
        QCOMPARE(appState().DatabasePath, local.path());
        // Changing back moves the local path to the front and does not list it twice.
        QCOMPARE(RecentRegisters::list(), (QStringList{local.path(), shared.path()}));
    }

    void onlyRegistersThatWereThereAreKeptAndFiveAtMost()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 7; ++i) {
            // Real files are created because a path is remembered only if something is there.
            files << dir.filePath(QStringLiteral("%1.Mdb").arg(i));
            QFile file(files.last());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (const QString &file : files)
            RecentRegisters::remember({file});
        // Seven were remembered one at a time, newest first, so the five kept are 6, 5, 4, 3 and
        // 2.
        QCOMPARE(RecentRegisters::list(), (QStringList{files[6], files[5], files[4], files[3], files[2]}));
        // One call with a known file twice, a file that does not exist and an empty path. The last
        // two are dropped, and 3 moves from fourth place to the front once, giving 3, 6, 5, 4, 2.
        RecentRegisters::remember({files[3], dir.filePath(QStringLiteral("gone.Mdb")), QString(), files[3]});
        QCOMPARE(RecentRegisters::list(), (QStringList{files[3], files[6], files[5], files[4], files[2]}));

        // A path that fell back to the local register is not offered.
        TestRegister reg;
        const LocalRegister local(reg);
        ScriptedMessages msgs;
        msgs.expect(Fallback);
        ScriptedLogin login;
        login.logIn(QStringLiteral("admin"), QStringLiteral("secret"));
        Network net;
        net.path()->setText(reg.folder() + QStringLiteral("/archive.mdb"));
        // Worked out before the click, while the field still holds the entry that is about to
        // fail.
        const QString fellBack = net.dialog->databasePathFor(net.path()->text());
        net.dialog->OK_Click();
        const QStringList offered = RecentRegisters::list();
        // The register fallen back to comes first and the one it replaced second; the numbered
        // files from above may follow, so only the first two are compared.
        QCOMPARE(offered.mid(0, 2), (QStringList{localDatabasePath(), reg.path()}));
        QVERIFY(!offered.contains(fellBack));
    }
};

// The test class is declared in a source file, so the code moc generates for it is included at the
// end, where the class is already known.
DOSSIVA_TEST(NetDataTest)
#include "test_netdata.moc"
