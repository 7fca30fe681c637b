/*
 * Drives the archive-type window with mouse clicks, key presses and direct calls to its slots,
 * then checks the list it shows, the rows left in the register and the messages raised. A test
 * sets up a RecordsFixture first, since the window fills its list from the register while it is
 * being constructed. Where messages are expected, their answers are queued in ScriptedMessages
 * before the step that raises them, and they are used up in that order. Being a local declared
 * after the fixture, the window is destroyed before the fixture takes the repository pointer and
 * the application state away.
 */
#include "RecordsFixture.h"

#include "app/Register.h"
#include "app/Settings.h"
#include "app/Twips.h"
#include "data/Database.h"
#include "data/Records.h"
#include "records/frmCatalog.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using Answer = MessageBox::Answer;

namespace {

// The trailing blanks are part of the text: the tests compare messages whole, so trimming them
// here would make the comparison fail.
const QString Exists = QStringLiteral("该档案类型已经存在，请重新列入。    ");
const QString Apostrophe = QStringLiteral("该项目之中有特殊字符<'>,请删除。");
// The limit is inclusive: theLongestNameIsStored saves 25 characters, savingRefusesBadNames has 26
// refused.
const QString TooLong = QStringLiteral("档案类型名称最多25个字符，请修改！");
// Expected when the database engine itself refuses a write, as opposed to the three texts above,
// which answer a name the window turns down before writing.
const QString Refused = QStringLiteral("数据不符合数据库的规则，不能保存！");

// Gives the exact question for one type, so for Letters it begins with 真的要删除[Letters]. Queued
// expectations and direct comparisons both use it, which keeps the wording in one place.
QString deleteQuestion(const QString &type)
{
    return QStringLiteral("真的要删除[") + type + QStringLiteral("]类型,及其所有文件吗？（Y/N）    ");
}

// Finds a control by its object name. findChild gives null when the name or the type T does not
// match, and callers use the result unchecked, so the name must be one the window really sets.
// Plain QWidget is enough for visibility, enabled state and focus.
template <typename T = QWidget> T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

// Reads the entries from the widget, not from the register. Comparing it with a query therefore
// tells whether the window refreshed its list after a write.
QStringList listed(QWidget *window)
{
    QStringList names;
    auto *list = child<QListWidget>(window, "ListView1");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Sends a real mouse click, which a disabled button ignores. Tests that must reach the handler
// whatever the button's state call the slot on the window instead.
void click(QWidget *window, const char *name)
{
    QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton);
}

// Selects a type the way a user does. A failing QVERIFY returns from this helper only; the failure
// is recorded, but the calling test goes on.
void clickType(QWidget *window, const QString &name)
{
    auto *list = child<QListWidget>(window, "ListView1");
    const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    QVERIFY(found.size() == 1);
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list, whose frame would shift the point.
    const QRect at = list->visualItemRect(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
}

// hasFocus is true only inside the active window, so tests that look at focus or send keys wait
// here first and stop if activation does not come.
bool showActive(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowActive(window);
}

// The name panel counts as open when AddPicture shows and picDraw is hidden; the two swap places.
// isVisible is false for every child of a window not yet shown, so call this only after
// showActive.
bool panelOpen(QWidget *window)
{
    return child(window, "AddPicture")->isVisible() && !child(window, "picDraw")->isVisible();
}

// Gives the records as name:number pairs in row order, such as "合同:h-1 Letters:l-1", and an empty
// string when none are left.
QString typesWithRecords(RecordsFixture &fx)
{
    return fx.reg.column(QStringLiteral(R"(SELECT "Name" || ':' || "档案号" FROM "Detail" ORDER BY rowid)"))
        .join(QLatin1Char(' '));
}


} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data is no test:
// it fills the rows for the slot of the same name, which then runs once per row. Each run builds
// its own fixture, so no test relies on what another left in the register.
class CatalogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(200); }

    // The window is never shown here, so the list must be complete once the constructor returns.
    // Archiv is added last and must stay last: the order is that of the table, not of the
    // alphabet.
    void loadsTheTypesInTableOrder()
    {
        RecordsFixture fx;
        fx.reg.addType(QStringLiteral("Archiv"));
        frmCatalog w;
        QCOMPARE(w.windowTitle(), QStringLiteral("档案类型管理[添加、删除]"));
        QCOMPARE(listed(&w),
                 (QStringList{QStringLiteral("合同"), QStringLiteral("Letters"), QStringLiteral("Archiv")}));
        auto *list = child<QListWidget>(&w, "ListView1");
        QCOMPARE(list->viewMode(), QListView::IconMode);
        QVERIFY(!list->item(0)->icon().isNull());
        QVERIFY(w.selectedType().isEmpty());
        QVERIFY(!w.typesChanged());
        QVERIFY(!child(&w, "AddPicture")->isVisible());
        QVERIFY(!child(&w, "SaveRecord")->isEnabled());
        QCOMPARE(w.pos(), QPoint(0, 0));
    }

    void authorityGatesRenameAndDelete_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<bool>("may");
        QTest::newRow("只能添加") << QStringLiteral("只能添加") << false;
        QTest::newRow("不能修改") << QStringLiteral("不能修改") << false;
        // A text that is none of the other four levels must be refused as well, so rename and
        // delete need a level that grants them.
        QTest::newRow("unknown text") << QStringLiteral("管理员") << false;
        QTest::newRow("可以修改") << QStringLiteral("可以修改") << true;
        QTest::newRow("超级权限") << QStringLiteral("超级权限") << true;
    }
    void authorityGatesRenameAndDelete()
    {
        QFETCH(QString, authority);
        QFETCH(bool, may);
        RecordsFixture fx;
        appState().CurrentAuthority = authority;
        ScriptedMessages msgs;
        // Two questions come up when deleting is allowed, one from the Delete key and one from the
        // direct DeleteB_Click. Both are answered No, so Letters is still there and selected when
        // the rename follows.
        if (may)
            for (int i = 0; i < 2; ++i)
                msgs.expect(deleteQuestion(QStringLiteral("Letters")), Answer::No);
        frmCatalog w;
        QVERIFY(showActive(&w));
        QCOMPARE(child(&w, "cmdModify")->isEnabled(), may);
        QCOMPARE(child(&w, "DeleteB")->isEnabled(), may);
        QVERIFY(child(&w, "AddB")->isEnabled());
        clickType(&w, QStringLiteral("Letters"));
        // Refused by the commands themselves, not only by the buttons; the key too.
        QTest::keyClick(child(&w, "ListView1"), Qt::Key_Delete);
        w.DeleteB_Click();
        w.cmdModify_Click();
        QCOMPARE(panelOpen(&w), may);
        QVERIFY(msgs.allAnswered());
        // After adding, the buttons stay as the level has them.
        if (may)
            w.CancelRecord_Click();
        // AddB is disabled while the panel is open, which is why the rename panel had to be
        // cancelled first. Opening and leaving the panel switches the buttons off and on again,
        // and that must not hand rename and delete to a level without them.
        click(&w, "AddB");
        QTest::keyClicks(child(&w, "NewTypeName"), QStringLiteral("New"));
        QTest::keyClick(child(&w, "NewTypeName"), Qt::Key_Escape);
        QCOMPARE(child(&w, "cmdModify")->isEnabled(), may);
        QCOMPARE(child(&w, "DeleteB")->isEnabled(), may);
        // Still the two types of the fixture: both deletions were declined and Escape dropped the
        // typed name.
        QCOMPARE(listed(&w).size(), 2);
    }

    void hintsFollowTheMouse_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("hint");
        QTest::newRow("AddB") << QStringLiteral("AddB") << QStringLiteral("添加新的档案类型");
        QTest::newRow("cmdModify") << QStringLiteral("cmdModify") << QStringLiteral("修改左边选定的档案类型");
        QTest::newRow("DeleteB") << QStringLiteral("DeleteB") << QStringLiteral("删除左边选定的档案类型");
        QTest::newRow("ExitB") << QStringLiteral("ExitB") << QStringLiteral("关闭");
        QTest::newRow("ListView1") << QStringLiteral("ListView1") << QStringLiteral("已经定义的档案类型");
        QTest::newRow("NewTypeName") << QStringLiteral("NewTypeName") << QStringLiteral("请输入新的档案类型");
        QTest::newRow("SaveRecord") << QStringLiteral("SaveRecord") << QStringLiteral("保存新类型并返回");
        QTest::newRow("CancelRecord")
            << QStringLiteral("CancelRecord") << QStringLiteral("放弃保存档案新类型");
    }
    void hintsFollowTheMouse()
    {
        QFETCH(QString, control);
        QFETCH(QString, hint);
        RecordsFixture fx;
        RecordingMainFrame frame;
        frmCatalog w;
        QVERIFY(showActive(&w));
        // Opening the panel brings up the name box with its two buttons. AddB, cmdModify, DeleteB
        // and ExitB are disabled from here on, and their hints are expected all the same.
        click(&w, "AddB");
        QWidget *target = w.findChild<QWidget *>(control);
        // The real mouse click may already have produced hints; they are dropped so that the final
        // comparison sees just the one caused by the event below.
        frame.hints.clear();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(target, &enter);
        // The frame is detached before the comparison because a failing QCOMPARE returns at once
        // and would skip this line.
        Windows::setMainFrame(nullptr);
        QCOMPARE(frame.hints, QStringList{hint});
    }

    // After a save the panel stays open, empty and focused for the next name, whereas a rename
    // closes it. The type selected beforehand stays selected although the list has grown.
    void addingStoresTrimmedAndKeepsThePanelOpen()
    {
        RecordsFixture fx;
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        click(&w, "AddB");
        QVERIFY(panelOpen(&w));
        QCOMPARE(child<QLabel>(&w, "Label1")->text(), QStringLiteral("请输入新的档案类型"));
        for (const char *name : {"AddB", "cmdModify", "DeleteB", "ExitB"})
            QVERIFY2(!child(&w, name)->isEnabled(), name);
        auto *box = child<QLineEdit>(&w, "NewTypeName");
        QVERIFY(box->hasFocus());
        QTest::keyClicks(box, QStringLiteral("   "));
        // Blanks alone do not count as a name, so saving stays disabled. The next keys make the
        // box hold "   Reports  ", which enables it and is stored as "Reports".
        QVERIFY(!child(&w, "SaveRecord")->isEnabled());
        QTest::keyClicks(box, QStringLiteral("Reports  "));
        QVERIFY(child(&w, "SaveRecord")->isEnabled());
        QTest::keyClick(box, Qt::Key_Return); // the default button
        QCOMPARE(fx.reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")")).last(),
                 QStringLiteral("Reports"));
        QCOMPARE(listed(&w).last(), QStringLiteral("Reports"));
        QVERIFY(panelOpen(&w));
        QVERIFY(box->text().isEmpty());
        QVERIFY(box->hasFocus());
        QVERIFY(!child(&w, "ExitB")->isEnabled());
        QVERIFY(w.typesChanged());
        QCOMPARE(w.selectedType(), QStringLiteral("Letters"));
    }

    // A name pasted from several lines keeps its first: the list shows one line a type.
    void pastedNameStopsAtTheLineBreak()
    {
        RecordsFixture fx;
        frmCatalog w;
        QVERIFY(showActive(&w));
        click(&w, "AddB");
        auto *box = child<QLineEdit>(&w, "NewTypeName");
        QGuiApplication::clipboard()->setText(QStringLiteral("Reports\nMinutes"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        // The cut happens on pasting, not on saving: the box already shows "Reports" without
        // "Minutes", so the user sees the name that will be stored.
        QCOMPARE(box->text(), QStringLiteral("Reports"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(fx.reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")")).last(),
                 QStringLiteral("Reports"));
    }

    void savingRefusesBadNames_data()
    {
        QTest::addColumn<bool>("renaming");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Names are compared without regard to case and after trimming, so "letters" and " Letters
        // " both collide with the existing Letters.
        QTest::newRow("add, existing in other case") << false << QStringLiteral("letters") << Exists;
        QTest::newRow("add, existing with blanks") << false << QStringLiteral(" Letters ") << Exists;
        QTest::newRow("add, apostrophe") << false << QStringLiteral("O'Brien") << Apostrophe;
        // One character over the limit. This character takes three bytes in UTF-8, so together
        // with the 25 accepted in theLongestNameIsStored the row shows that characters are
        // counted, not bytes.
        QTest::newRow("add, 26 characters") << false << QString(26, QChar(0x6863)) << TooLong;
        QTest::newRow("rename, onto another type") << true << QStringLiteral("合同") << Exists;
        QTest::newRow("rename, apostrophe") << true << QStringLiteral("Let'ters") << Apostrophe;
        QTest::newRow("rename, 26 characters") << true << QString(26, QLatin1Char('x')) << TooLong;
    }
    void savingRefusesBadNames()
    {
        QFETCH(bool, renaming);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        RecordsFixture fx;
        // Covers both tables, so a refused name that still touched a type or a record would show.
        const QStringList before = fx.everything();
        ScriptedMessages msgs;
        msgs.expect([&](const MessageBox::Message &m) {
            QCOMPARE(m.text, message);
            QCOMPARE(m.title, QStringLiteral("提示："));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        click(&w, renaming ? "cmdModify" : "AddB");
        auto *box = child<QLineEdit>(&w, "NewTypeName");
        box->setText(typed);
        w.SaveRecord_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.everything(), before);
        QVERIFY(panelOpen(&w));
        // The text stays as typed, blanks included, and the focus returns to the box, so the user
        // can correct the name instead of entering it again.
        QCOMPARE(box->text(), typed);
        QVERIFY(box->hasFocus());
        QVERIFY(!w.typesChanged());
    }

    // The accepting side of the length limit: 25 characters pass where 26 are refused.
    void theLongestNameIsStored()
    {
        RecordsFixture fx;
        frmCatalog w;
        QVERIFY(showActive(&w));
        click(&w, "AddB");
        const QString name(25, QChar(0x6863));
        child<QLineEdit>(&w, "NewTypeName")->setText(name);
        w.SaveRecord_Click();
        QVERIFY(listed(&w).contains(name));
    }

    void renameCarriesTheRecords()
    {
        SKIP_ON_SERVER("the file keeps a renamed record in its place; the server gives it last");
        RecordsFixture fx;
        // The two types are interleaved on purpose. After the rename the expected order is 信函:l-1,
        // 合同:h-1, 信函:l-2, so a record renamed by mistake, left behind or moved would break the
        // comparison.
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-1"));
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("h-1"));
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-2"));
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        click(&w, "cmdModify");
        QCOMPARE(child<QLabel>(&w, "Label1")->text(), QStringLiteral("输入修改的档案类型"));
        auto *box = child<QLineEdit>(&w, "NewTypeName");
        // The box starts with the current name, so a rename is an edit of it and not a new entry.
        QCOMPARE(box->text(), QStringLiteral("Letters"));
        box->setText(QStringLiteral(" 信函 "));
        w.SaveRecord_Click();
        QCOMPARE(listed(&w), (QStringList{QStringLiteral("合同"), QStringLiteral("信函")}));
        QCOMPARE(typesWithRecords(fx), QStringLiteral("信函:l-1 合同:h-1 信函:l-2"));
        // A successful rename forgets the selection, since the selected name no longer exists. The
        // panel closes and the focus goes back to the button that opened it.
        QVERIFY(w.selectedType().isEmpty());
        QVERIFY(!panelOpen(&w));
        QVERIFY(child(&w, "cmdModify")->hasFocus());
        QVERIFY(w.typesChanged());
    }

    // Another instance deleted or renamed the type while the rename panel was open: nothing
    // is renamed, the message says why, the list shows what is there and the name stays.
    void renameOfATypeGoneMeanwhile()
    {
        RecordsFixture fx;
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        click(&w, "cmdModify");
        // Done after the panel opened, so the window still believes it is renaming Letters while
        // the table already says Mail.
        fx.reg.exec(QStringLiteral(R"(UPDATE "Catalog" SET "Name" = 'Mail' WHERE "Name" = 'Letters')"));
        // Taken after the outside change, so that only a write by the window itself could make a
        // difference.
        const QStringList before = fx.everything();
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("该档案类型已被其他操作员修改或删除，不能修改！"));
        auto *box = child<QLineEdit>(&w, "NewTypeName");
        box->setText(QStringLiteral("信函"));
        w.SaveRecord_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.everything(), before);
        QCOMPARE(listed(&w), (QStringList{QStringLiteral("合同"), QStringLiteral("Mail")}));
        QVERIFY(panelOpen(&w));
        QCOMPARE(box->text(), QStringLiteral("信函"));
        // The list was read again, yet this stays false: it reports writes made by this window,
        // not changes found in the register.
        QVERIFY(!w.typesChanged());
    }

    // Another instance deleted or renamed the type after the list was read: the delete says
    // it removed nothing, and the list shows what is there.
    void deleteOfATypeGoneMeanwhile_data()
    {
        QTest::addColumn<bool>("renamed"); // else deleted
        QTest::addColumn<QString>("left");
        // The expected text is the list, a bar, then the records. "合同|" means one type and no
        // records, because removing Letters took l-1 with it. In the next row l-1 moved to Mail
        // and must survive the attempt to delete Letters.
        QTest::newRow("type deleted") << false << QStringLiteral("合同|");
        QTest::newRow("type renamed") << true << QStringLiteral("合同 Mail|Mail:l-1");
    }
    void deleteOfATypeGoneMeanwhile()
    {
        QFETCH(bool, renamed);
        QFETCH(QString, left);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-1"));
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        {
            // A second connection plays the other instance. It lives only in this block, so it is
            // gone before the window starts its own delete.
            Database other = openRegister();
            if (renamed)
                ArchiveTypes::rename(other, QStringLiteral("Letters"), QStringLiteral("Mail"));
            else
                ArchiveTypes::remove(other, QStringLiteral("Letters"));
        }
        ScriptedMessages msgs;
        // The question still comes first, because the window learns that the type is gone only
        // when it tries to delete it.
        msgs.expect(deleteQuestion(QStringLiteral("Letters")), Answer::Yes);
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("该档案类型已被其他操作员修改或删除，不能删除！"));
            QCOMPARE(m.title, QStringLiteral("提示："));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        w.DeleteB_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(listed(&w).join(QLatin1Char(' ')) + QLatin1Char('|') + typesWithRecords(fx), left);
        // The selection is dropped although nothing was deleted, as it named a type that is no
        // longer in the list.
        QVERIFY(w.selectedType().isEmpty());
        QVERIFY(!w.typesChanged());
    }

    void unchangedRenameWritesNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("same") << QStringLiteral("Letters");
        QTest::newRow("blanks around") << QStringLiteral("  Letters ");
    }
    // Saving the type's own name must not be taken for a duplicate. "  Letters " trims to the
    // selected name, so the panel closes as after a success, but no update is sent and the
    // selection is kept, which a real rename would forget.
    void unchangedRenameWritesNothing()
    {
        QFETCH(QString, typed);
        RecordsFixture fx;
        // A register that cannot be written shows that nothing is tried.
        const EngineRefusal refusal(QStringLiteral(R"(BEFORE UPDATE ON "Catalog")"));
        // No message is queued: neither a refusal by the engine nor a complaint about an existing
        // name is expected.
        ScriptedMessages msgs;
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        click(&w, "cmdModify");
        child<QLineEdit>(&w, "NewTypeName")->setText(typed);
        w.SaveRecord_Click();
        QVERIFY(!panelOpen(&w));
        QVERIFY(child<QLineEdit>(&w, "NewTypeName")->text().isEmpty());
        QVERIFY(child(&w, "cmdModify")->hasFocus());
        QVERIFY(child(&w, "ExitB")->isEnabled());
        QCOMPARE(w.selectedType(), QStringLiteral("Letters"));
        QVERIFY(!w.typesChanged());
    }

    void deleteAsksWithNoAsDefault_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("left");
        // After No both types and all three records remain. After Yes the records l-1 and l-2 go
        // together with Letters, while h-1 of the other type stays.
        QTest::newRow("No") << int(Answer::No)
                            << QStringLiteral("合同 Letters|合同:h-1 Letters:l-1 Letters:l-2");
        QTest::newRow("Yes") << int(Answer::Yes) << QStringLiteral("合同|合同:h-1");
    }
    void deleteAsksWithNoAsDefault()
    {
        QFETCH(int, answer);
        QFETCH(QString, left);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("h-1"));
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-1"));
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-2"));
        ScriptedMessages msgs;
        // The function checks the message while it is being shown; the second argument is the
        // answer then handed back to the window.
        msgs.expect(
            [](const MessageBox::Message &m) {
                QCOMPARE(m.text, deleteQuestion(QStringLiteral("Letters")));
                QCOMPARE(m.title, QStringLiteral("确认"));
                QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
                QCOMPARE(m.icon, MessageBox::Icon::Critical);
                QCOMPARE(m.defaultButton, Answer::No);
            },
            Answer(answer));
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        // The Delete key works wherever the focus is.
        child(&w, "AddB")->setFocus();
        QTest::keyClick(child(&w, "AddB"), Qt::Key_Delete);
        QVERIFY(msgs.allAnswered());
        const bool deleted = Answer(answer) == Answer::Yes;
        QCOMPARE(listed(&w).join(QLatin1Char(' ')) + QLatin1Char('|') + typesWithRecords(fx), left);
        // Declining keeps the type selected, so the user can go on with it; only a completed
        // delete clears the selection and marks a change.
        QCOMPARE(w.selectedType().isEmpty(), deleted);
        QCOMPARE(w.typesChanged(), deleted);
    }

    void arrowKeysChooseATypeAndDeletingForgetsIt()
    {
        RecordsFixture fx;
        ScriptedMessages msgs;
        msgs.expect(deleteQuestion(QStringLiteral("Letters")), Answer::Yes);
        frmCatalog w;
        QVERIFY(showActive(&w));
        auto *list = child<QListWidget>(&w, "ListView1");
        list->setFocus();
        // Two presses end on Letters, the second and last type, whether the list starts with no
        // current entry or with the first one.
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Right);
        // Selecting by keyboard must set the type just as a click does, since rename and delete
        // work on this value.
        QCOMPARE(w.selectedType(), QStringLiteral("Letters"));
        QTest::keyClick(list, Qt::Key_Delete);
        QVERIFY(msgs.allAnswered());
        QVERIFY(w.selectedType().isEmpty());
        QCOMPARE(listed(&w), QStringList{QStringLiteral("合同")});
    }

    void renameOrDeleteWithoutSelection()
    {
        RecordsFixture fx;
        ScriptedMessages msgs;
        // The order matters: the rename notice is awaited first and carries the information icon,
        // the delete notice comes second with the exclamation icon.
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("请先选择一个档案类型，然后按修改按钮。     "));
            QCOMPARE(m.title, QStringLiteral("Dossiva"));
            QCOMPARE(m.icon, MessageBox::Icon::Information);
        });
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("请先选择一个档案类型，然后按删除按钮。     "));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        frmCatalog w;
        QVERIFY(showActive(&w));
        // The access keys press the buttons (a pressed look first, then the click).
        QTest::keyClick(child(&w, "ListView1"), Qt::Key_M, Qt::AltModifier);
        // The press releases the button a moment later through the event loop, so the message is
        // waited for. Sending the second key only afterwards keeps the two messages in the order
        // they were queued.
        QTRY_COMPARE(msgs.shown().size(), 1);
        QTest::keyClick(child(&w, "ListView1"), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(msgs.allAnswered());
        QVERIFY(!panelOpen(&w));
    }

    // A write refused half-way (the second table) leaves the register exactly as before.
    void failingHalfWayLeavesTheRegister_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("renaming");
        // The refusal sits on the records' table, so the change to the type in "Catalog" must be
        // undone along with it and not remain on its own.
        QTest::newRow("rename, records refused") << QStringLiteral("BEFORE UPDATE ON \"Detail\"") << true;
        QTest::newRow("delete, records refused") << QStringLiteral("BEFORE DELETE ON \"Detail\"") << false;
    }
    void failingHalfWayLeavesTheRegister()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, renaming);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-1"));
        // Set up after the record is added and before the window opens, and it stays in force
        // until the test ends, so the snapshot below and the final one are taken under the same
        // conditions.
        const EngineRefusal refusal(trigger);
        const QStringList before = fx.everything();
        ScriptedMessages msgs;
        if (!renaming)
            msgs.expect(deleteQuestion(QStringLiteral("Letters")), Answer::Yes);
        // The busy pointer of the write is gone by the time the message shows.
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, Refused);
            QVERIFY(!QApplication::overrideCursor());
        });
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        // Both ways leave the user where they were, ready to try again: a failed rename keeps the
        // panel and the typed name, a failed delete keeps the selection.
        if (renaming) {
            click(&w, "cmdModify");
            child<QLineEdit>(&w, "NewTypeName")->setText(QStringLiteral("信函"));
            w.SaveRecord_Click();
            QVERIFY(panelOpen(&w));
            QCOMPARE(child<QLineEdit>(&w, "NewTypeName")->text(), QStringLiteral("信函"));
        } else {
            w.DeleteB_Click();
            QCOMPARE(w.selectedType(), QStringLiteral("Letters"));
        }
        QVERIFY(msgs.allAnswered());
        QCOMPARE(fx.everything(), before);
        QCOMPARE(listed(&w), (QStringList{QStringLiteral("合同"), QStringLiteral("Letters")}));
        QVERIFY(!w.typesChanged());
    }

    void aTypeWriteShowsTheBusyPointer_data()
    {
        QTest::addColumn<bool>("renaming");
        QTest::newRow("rename") << true;
        QTest::newRow("delete") << false;
    }
    void aTypeWriteShowsTheBusyPointer()
    {
        QFETCH(bool, renaming);
        RecordsFixture fx;
        if (fx.reg.onServer())
            QSKIP("the connection hook is the file engine's");
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("l-1"));
        // Set by the hook below and never reset, so one wait cursor seen during any connection is
        // enough.
        bool busy = false;
        Database::setConnectionHook([&busy](Database &) {
            const QCursor *cursor = QApplication::overrideCursor();
            busy = busy || (cursor && cursor->shape() == Qt::WaitCursor);
        });
        // The hook refers to the local busy, so it must be gone before busy is. The guard is
        // declared later and thus destroyed earlier, even when a failing check leaves the test
        // halfway.
        const auto unhook = qScopeGuard([] { Database::setConnectionHook({}); });
        ScriptedMessages msgs;
        if (!renaming)
            msgs.expect(deleteQuestion(QStringLiteral("Letters")), Answer::Yes);
        frmCatalog w;
        QVERIFY(showActive(&w));
        clickType(&w, QStringLiteral("Letters"));
        // Nothing so far, including the reading of the list, showed the wait cursor, so if busy is
        // true at the end it was the write that set it.
        QVERIFY(!busy);
        if (renaming) {
            click(&w, "cmdModify");
            child<QLineEdit>(&w, "NewTypeName")->setText(QStringLiteral("信函"));
            w.SaveRecord_Click();
        } else {
            w.DeleteB_Click();
        }
        QVERIFY(msgs.allAnswered());
        QVERIFY(w.typesChanged());
        QVERIFY(busy);
        // The pointer must also be put back, or the whole application would keep showing it as
        // busy.
        QVERIFY(!QApplication::overrideCursor());
    }

    // While the panel is open the four buttons are disabled: their access keys do nothing,
    // and above all do not type their letter into the name.
    void accessKeysOfDisabledButtonsTypeNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Alt+A") << int(Qt::Key_A);
        QTest::newRow("Alt+M") << int(Qt::Key_M);
        QTest::newRow("Alt+D") << int(Qt::Key_D);
        QTest::newRow("Alt+C") << int(Qt::Key_C);
    }
    void accessKeysOfDisabledButtonsTypeNothing()
    {
        QFETCH(int, key);
        RecordsFixture fx;
        frmCatalog w;
        QVERIFY(showActive(&w));
        click(&w, "AddB");
        auto *box = child<QLineEdit>(&w, "NewTypeName");
        QTest::keyClicks(box, QStringLiteral("Reports"));
        QTest::keyClick(box, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(box->text(), QStringLiteral("Reports"));
        QVERIFY(panelOpen(&w));
        // An access key that got through could also close the window, so this is checked besides
        // the text and the panel.
        QVERIFY(w.isVisible());
    }

    // Escape works in two steps: with the panel open it drops the typed name and returns the focus
    // to AddB, and only with the panel closed does it close the window.
    void escapeCancelsThePanelThenCloses()
    {
        RecordsFixture fx;
        frmCatalog w;
        QVERIFY(showActive(&w));
        click(&w, "AddB");
        auto *box = child<QLineEdit>(&w, "NewTypeName");
        QTest::keyClicks(box, QStringLiteral("Draft"));
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!panelOpen(&w));
        QVERIFY(box->text().isEmpty());
        QVERIFY(child(&w, "AddB")->hasFocus());
        QVERIFY(w.isVisible());
        QTest::keyClick(child(&w, "AddB"), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        // The list still holds the fixture's two types, so the cancelled draft was not added.
        QCOMPARE(listed(&w).size(), 2);
    }

    void closingRebuildsOnlyAfterAChange()
    {
        struct Case {
            const char *name;
            bool change;
            bool byExitB;
            bool repositoryOpen;
            int rebuilds;
        };
        // A rebuild needs all three at once: a change, leaving by ExitB and an open repository
        // window. Each of the other rows lacks one of them and expects 0.
        const Case cases[] = {
            {"nothing changed", false, true, true, 0},
            {"changed, ExitB", true, true, true, 1},
            {"changed, title-bar close", true, false, true, 0},
            {"changed, repository closed", true, true, false, 0},
        };
        for (const Case &c : cases) {
            // Built anew for each case, which resets the rebuild counter and clears the settings,
            // so a position saved by the previous case cannot satisfy the check below.
            RecordsFixture fx;
            appState().RepositoryOpen = c.repositoryOpen;
            frmCatalog w;
            QVERIFY(showActive(&w));
            if (c.change) {
                click(&w, "AddB");
                child<QLineEdit>(&w, "NewTypeName")->setText(QStringLiteral("New"));
                w.SaveRecord_Click();
                // ExitB is disabled while the panel is open, so the panel is left first.
                // Cancelling it does not take back the change already saved.
                w.CancelRecord_Click();
            }
            // Moves the window off its starting place, so the stored left edge can only come from
            // this close. It is saved in twips, whichever way the window is closed and whether or
            // not anything changed.
            w.move(120, 60);
            if (c.byExitB)
                click(&w, "ExitB");
            else
                w.close();
            QVERIFY2(!w.isVisible(), c.name);
            QCOMPARE(fx.repository.rebuilds, c.rebuilds);
            QCOMPARE(
                Settings::read(Settings::executableApp(), QStringLiteral("Type"), Settings::PositionLeft),
                QString::number(Twips::fromPixels(120)));
        }
    }
};

// The class with Q_OBJECT stands in a source file and not in a header, so its generated
// meta-object code is included below, after the class is complete.
DOSSIVA_TEST(CatalogTest)
#include "test_catalog.moc"
