/*
 * Opens the login, splash, repository, add, types and company windows on a register damaged in one
 * way per data row, and checks which messages come up and what the window still holds afterwards.
 * Each test builds the BrokenRegister first, then queues the expected messages, and only then
 * makes the window, because some failures are already reported during construction. The read-only
 * fault is the contrast case: reading works there, and only a write fails. Settings and AppState
 * are shared by the whole process, so they are reset between rows.
 */
#include "RobustnessSupport.h"

#include "accounts/frmLogin.h"
#include "app/Settings.h"
#include "config/ConfigForm.h"
#include "data/Database.h"
#include "records/frmCatalog.h"
#include "records/frmNewForm.h"
#include "repository/frmManager.h"
#include "RepositoryTree.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

using Kind = DatabaseError::Kind;

namespace {

const QString WrongLogin = QStringLiteral("无效的密码，再试一次！");
const QString ConfigBroken = QStringLiteral("配置数据造破坏,不能配置完整的系统!");
const QString CompanyReadFailed = QStringLiteral("数据出错,请与设计者联系!");
const QString NoPicture = QStringLiteral("没有配置桌面图片文件,桌面将不显示图片!");

// Each window's table rebuilt with one column gone (or renamed).
QStringList withoutColumn(const QString &table, const QString &kept)
{
    // The statements depend on their order: the copy needs the old table, and the rename needs its
    // name free again. kept goes into the SELECT as raw SQL, so callers quote the column names
    // themselves and may add an AS.
    return {QStringLiteral(R"(CREATE TABLE "Narrow" AS SELECT %1 FROM "%2")").arg(kept, table),
            QStringLiteral(R"(DROP TABLE "%1")").arg(table),
            QStringLiteral(R"(ALTER TABLE "Narrow" RENAME TO "%1")").arg(table)};
}
const QStringList DropUserColumn = withoutColumn(QStringLiteral("User"), QStringLiteral(R"("UID", "权限")"));
const QStringList DropConfigColumn = withoutColumn(
    QStringLiteral("Config"), QStringLiteral(R"("公司名称", "公司地址", "公司电话", "公司传真", "负责人")"));
const QStringList DropDetailColumn =
    withoutColumn(QStringLiteral("Detail"), QStringLiteral(R"("档案号", "文件名", "文件说明", "Name")"));
// The two Detail variants lose different columns: DropDetailColumn keeps Name but lacks 参考说明,
// while this one keeps 参考说明 and lacks Name. The add window is tested with the former, the
// repository rebuild with this one.
const QStringList DropDetailType =
    withoutColumn(QStringLiteral("Detail"), QStringLiteral(R"("档案号", "文件名", "文件说明", "参考说明")"));
// The alias does the renaming: the rebuilt table has the single column Label, still filled with
// the old names.
const QStringList RenameCatalogColumn =
    withoutColumn(QStringLiteral("Catalog"), QStringLiteral(R"("Name" AS "Label")"));

// Handling one event may post another, so one pass can leave work behind. A fixed number of passes
// still ends when something keeps posting.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Gives null when the window has no line edit of that object name, so the name must match exactly,
// brackets included, as in CC(0).
QLineEdit *line(QWidget *window, const QString &name)
{
    return window->findChild<QLineEdit *>(name);
}

} // namespace

class BadRegisterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Set once for the whole class, so a row that meets a busy register gives up waiting soon.
    void initTestCase() { Database::setBusyTimeout(100); }
    void init()
    {
        // The rights are assigned after the reset, which would otherwise discard them.
        clearSettings();
        AppState::reset();
        appState().CurrentAuthority = QStringLiteral("超级权限");
    }
    // QTest calls this after a failed row too, so state set by a test that returned early does not
    // reach the next one.
    void cleanup() { AppState::reset(); }

    // The account list skips a register it cannot read and says why once; the window stays
    // usable and an attempt counts as a wrong one. (A folder falls back to the local
    // register: proven with the login window's own tests.)
    void loginListSkipsAnUnreadableRegister_data() { addFaultRows(); }
    void loginListSkipsAnUnreadableRegister()
    {
        QFETCH(Fault, fault);
        // QSKIP leaves this one row only, before a register is built for it.
        if (fault == Fault::Folder)
            QSKIP("falls back to the local register");
        BrokenRegister broken(fault, QStringLiteral("User"), DropUserColumn);
        Settings::write(Settings::DatabasePath, broken.reg.path());
        ScriptedMessages msgs;
        // A table of the register changed is refused at open as any other fault.
        const bool readable = fault == Fault::ReadOnly;
        if (!readable)
            expectOneOf(msgs, openMessages(fault));
        // Queued in the order of appearance: the failure to open comes while the account list
        // fills, this one from the click on OK.
        if (fault != Fault::ReadOnly)
            msgs.expect(WrongLogin);
        // A counter instead of a flag, so that handing over twice fails the comparison below as
        // well.
        int handedOver = 0;
        frmLogin window;
        window.setHandOver([&] { ++handedOver; });
        window.show();
        auto *users = window.findChild<QComboBox *>(QStringLiteral("UserTxt"));
        QCOMPARE(users->count(), readable ? 1 : 0);
        // The name is typed instead of picked, since the list is empty in the rows where the
        // register cannot be read.
        users->setEditText(QStringLiteral("admin"));
        window.findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
        window.cmdOK_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(handedOver, fault == Fault::ReadOnly ? 1 : 0);
        QCOMPARE(users->currentText(), QStringLiteral("admin"));
    }

    // The splash warns once about any Config it cannot read and still makes the main window.
    void splashWarnsAndCarriesOn_data() { addFaultRows(); }
    void splashWarnsAndCarriesOn()
    {
        QFETCH(Fault, fault);
        // A value of 0 keeps the startup tip from opening inside the main window.
        Settings::write(Settings::ShowTipsAtStartup, QStringLiteral("0"));
        BrokenRegister broken(fault, QStringLiteral("Config"), DropConfigColumn);
        ScriptedMessages msgs;
        if (fault != Fault::ReadOnly)
            msgs.expect(ConfigBroken);
        auto *splash = new frmSplash;
        // The main window outlives the splash and is deleted separately. Should it go together
        // with the splash, the QPointer turns null and the second delete does nothing.
        QPointer<frmMain> main = splash->mainWindow();
        QVERIFY(msgs.allAnswered());
        QVERIFY(main);
        QCOMPARE(splash->findChild<QLabel *>(QStringLiteral("lblLicenseTo"))->text(),
                 fault == Fault::ReadOnly ? QStringLiteral("使用权属于：青松")
                                          : QStringLiteral("使用权属于："));
        delete splash;
        delete main.data();
        // Objects handed to deleteLater go only when this event is delivered; flushing it here
        // keeps them out of the next row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The repository rebuild reports the failure once and leaves the root alone.
    void repositoryRebuildReports_data() { addFaultRows(); }
    void repositoryRebuildReports()
    {
        QFETCH(Fault, fault);
        StubFrame frame;
        BrokenRegister broken(fault, QStringLiteral("Detail"), DropDetailType);
        ScriptedMessages msgs;
        QStringList expected = openMessages(fault);
        if (!expected.isEmpty())
            expectOneOf(msgs, expected);
        frmManager w;
        // Nothing is shown or clicked before this check, so the failure has to be reported by the
        // constructor.
        QVERIFY(msgs.allAnswered());
        QAbstractItemModel *model = RepositoryTree::model(w);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->rowCount(RepositoryTree::root(w)), fault == Fault::ReadOnly ? 1 : 0);
    }

    // The add window reports at the number's lookup and at the save, and keeps every text.
    void addWindowKeepsWhatWasTyped_data() { addFaultRows(); }
    void addWindowKeepsWhatWasTyped()
    {
        QFETCH(Fault, fault);
        StubRepository repository;
        BrokenRegister broken(fault, QStringLiteral("Detail"), DropDetailColumn);
        appState().CurrentType = QStringLiteral("合同");
        appState().RepositoryOpen = true;
        ScriptedMessages msgs;
        QStringList atOpen = openMessages(fault);
        if (!atOpen.isEmpty())
            expectOneOf(msgs, atOpen); // the lookup on leaving the number
        // The same failure is expected twice where the register cannot be read, once at the lookup
        // and once at the save. With a read-only register the lookup succeeds, and only the save
        // has something to report.
        expectOneOf(msgs, fault == Fault::ReadOnly ? QStringList{sentence(Kind::ReadOnly)} : atOpen);

        frmNewForm w;
        w.show();
        // Without an active window the focus changes below would not reach the boxes, and the
        // lookup hangs on the number losing focus.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *number = w.findChild<QLineEdit *>(QStringLiteral("txtFields(0)"));
        number->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(number, QStringLiteral("n-2"));
        QTest::keyClick(number, Qt::Key_Tab);
        // Lets the lookup started by Tab finish before the focus moves on to the description.
        settle();
        auto *description = w.findChild<QPlainTextEdit *>(QStringLiteral("txtFields(2)"));
        description->setFocus(Qt::MouseFocusReason);
        description->insertPlainText(QStringLiteral("说明"));
        w.SaveAdd_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(w.isVisible());
        QCOMPARE(number->text(), QStringLiteral("n-2"));
        QCOMPARE(description->toPlainText(), QStringLiteral("说明"));
        QVERIFY(!w.recordSaved());
    }

    // The types window reports at loading and at saving a new type, whose name stays typed.
    void typesWindowKeepsTheName_data() { addFaultRows(); }
    void typesWindowKeepsTheName()
    {
        QFETCH(Fault, fault);
        BrokenRegister broken(fault, QStringLiteral("Catalog"), RenameCatalogColumn);
        ScriptedMessages msgs;
        QStringList failure = openMessages(fault);
        if (!failure.isEmpty())
            expectOneOf(msgs, failure); // loading the list
        expectOneOf(msgs, fault == Fault::ReadOnly ? QStringList{sentence(Kind::ReadOnly)} : failure);

        frmCatalog w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.findChild<QListWidget *>(QStringLiteral("ListView1"))->count(),
                 fault == Fault::ReadOnly ? 1 : 0);
        w.AddB_Click();
        QLineEdit *name = line(&w, QStringLiteral("NewTypeName"));
        // insert replaces a selection and otherwise adds at the cursor, as typing does. The
        // comparison below therefore also shows that no earlier text was left in the box.
        name->insert(QStringLiteral("报告"));
        w.SaveRecord_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(name->text(), QStringLiteral("报告"));
        QVERIFY(name->isVisible());
        QVERIFY(!w.typesChanged());
    }

    // The company window: its own message when the row cannot be read, the failure's when
    // it cannot be written; the boxes keep what was typed.
    void companyWindowKeepsTheBoxes_data() { addFaultRows(); }
    void companyWindowKeepsTheBoxes()
    {
        QFETCH(Fault, fault);
        StubFrame frame;
        BrokenRegister broken(fault, QStringLiteral("Config"), DropConfigColumn);
        ScriptedMessages msgs;
        if (fault != Fault::ReadOnly)
            msgs.expect(CompanyReadFailed);
        // Expected for each fault, because the picture path is cleared before saving. The message
        // comes ahead of the failed write, so a read-only register gives two messages in all and
        // the other faults three.
        msgs.expect(NoPicture);
        QStringList atSave = openMessages(fault);
        if (fault == Fault::ReadOnly)
            atSave << sentence(Kind::ReadOnly);
        expectOneOf(msgs, atSave);

        ConfigForm w;
        // The window lives on the stack, so closing it must not make Qt delete it.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QLineEdit *company = line(&w, QStringLiteral("CC(0)"));
        QLineEdit *phone = line(&w, QStringLiteral("CC(1)"));
        company->setText(QStringLiteral("新公司"));
        phone->setText(QStringLiteral("010-1234"));
        // CC(5) holds the picture path; left empty, it takes the save past the loading of a
        // picture and on to the write.
        line(&w, QStringLiteral("CC(5)"))->clear();
        w.OkSave_Click();
        QVERIFY(msgs.allAnswered());
        QVERIFY(w.isVisible());
        QCOMPARE(company->text(), QStringLiteral("新公司"));
        QCOMPARE(phone->text(), QStringLiteral("010-1234"));
        // The frame must not hear of the new company name, since the row was never written.
        QVERIFY(frame.names.isEmpty());
    }
};

// The moc output is included after the class because it needs the complete definition, and a
// Q_OBJECT class inside a .cpp file has no header from which it could be built separately.
DOSSIVA_TEST(BadRegisterTest)
#include "test_bad_register.moc"
