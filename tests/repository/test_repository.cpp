/*
 * Drives the repository window through its tree, detail pane, menus, toolbar, splitter and
 * commands, and checks what ends up on screen, in the register and in AppState. A typical test
 * fills a TestRegister, sets the authority and perhaps a search filter in AppState, and then
 * constructs frmManager, which reads them while opening, so the order matters. Nodes are chosen
 * through the helpers below or by key presses, and results are compared as short strings. Message
 * boxes and desktop calls are scripted, and expectations have to be queued before the action that
 * raises them. AppState, the settings and the fake main frame are shared with the window and start
 * afresh for each test.
 */
#include "RepositoryFixture.h"
#include "RepositoryTree.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/HoverButton.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Records.h"
#include "repository/frmManager.h"

#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryFile>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <optional>

using Answer = MessageBox::Answer;

namespace {

using RepositoryTree::picture;
using RepositoryTree::recordNode;
using RepositoryTree::treeText;
using RepositoryTree::typeNode;

QTreeView *treeOf(frmManager &w)
{
    return RepositoryTree::view(w);
}

// Looks the action up by its object name. findChild gives null for an unknown name and callers
// dereference the result at once, so a renamed action shows up as a crash here rather than as a
// failed comparison.
QAction *item(frmManager &w, const char *name)
{
    return w.findChild<QAction *>(QLatin1String(name));
}

// Takes the two steps of a mouse click in order: the node becomes current, then the click handler
// runs. Calling the handler directly works without showing the window, which many tests never do.
void click(frmManager &w, const QModelIndex &node)
{
    treeOf(w)->setCurrentIndex(node);
    w.TreeView_NodeClick(node);
}

// The four detail fields joined, for short comparisons.
QString fields(frmManager &w)
{
    // Index 0 is the type, 1 the file name, 2 the description and 3 the notes. A filled pane reads
    // T|r1.doc|说明|参考, and an empty one is just the three bars.
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << w.detailField(i);
    return texts.join(QLatin1Char('|'));
}

bool editFileVisible(frmManager &w)
{
    // isHidden() tells whether the button itself was hidden. isVisible() would be false for every
    // button in a window that has not been shown, and several tests do not show theirs.
    return !w.findChild<HoverButton *>(QStringLiteral("picEditFile"))->isHidden();
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and once
// per row where a slot of the same name ending in _data supplies rows.
class RepositoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Set once before the first test. Some tests hold the register locked through a second
    // connection, and a long wait there would be spent in full before the expected failure comes.
    void initTestCase() { Database::setBusyTimeout(100); }

    // AppState and the settings outlive a single test. Without the reset, an authority, search
    // filter or splitter position left by one test would change how the next window opens.
    void init()
    {
        AppState::reset();
        clearSettings();
        // The frame has to exist before any frmManager is constructed, because the window sets the
        // toolbar buttons on it while opening.
        m_frame = std::make_unique<FakeMainFrame>();
    }

    // Runs after the test function has returned, so windows that are local to a test are destroyed
    // before the frame they report to.
    void cleanup() { m_frame.reset(); }

    void treeHoldsSortedTypesAndRecordsInQueryOrder()
    {
        // Types and records go in out of order, so that sorting and insertion order can be told
        // apart: Alpha receives C-3, A-1 and B-2 and must keep them that way, while gamma, added
        // first, must come last.
        TestRegister reg;
        for (const char *type : {"gamma", "合同", "Alpha", "空类", "beta", "报告"})
            reg.addType(QString::fromUtf8(type));
        reg.addRecord(QStringLiteral("Alpha"), QStringLiteral("C-3"));
        reg.addRecord(QStringLiteral("Alpha"), QStringLiteral("A-1"));
        reg.addRecord(QStringLiteral("合同"), QStringLiteral("H-1"));
        reg.addRecord(QStringLiteral("Alpha"), QStringLiteral("B-2"));
        reg.addRecord(QStringLiteral("gamma"), QStringLiteral("G-1"));
        // The register compares type names without letter case: so does the tree.
        reg.addRecord(QStringLiteral("ALPHA"), QStringLiteral("D-4"));
        // Neither value names a type or record of this register. Finding both unchanged further
        // down shows that opening the window does not write the current selection.
        appState().CurrentType = QStringLiteral("before");
        appState().CurrentRecordNo = QStringLiteral("N-0");
        frmManager w;

        QTreeView *tree = treeOf(w);
        QAbstractItemModel *model = tree->model();
        QCOMPARE(model->rowCount(), 1);
        const QModelIndex root = RepositoryTree::root(w);
        QCOMPARE(root.data().toString(), QStringLiteral("档案仓库"));
        QCOMPARE(root.data(RepositoryModel::MarkerRole).toString(), QStringLiteral("Tessaro"));
        QVERIFY(tree->isExpanded(root));
        QCOMPARE(picture(root), QStringLiteral("Open"));
        // What the view needs to draw the closed types: whether each has records.
        QStringList expanders;
        // Read in tree order, the signs are 报告 -, 合同 +, 空类 -, Alpha +, beta - and gamma +.
        // hasChildren() has to answer this without the records themselves having been read.
        for (int i = 0; i < model->rowCount(root); ++i)
            expanders << (model->hasChildren(model->index(i, 0, root)) ? QStringLiteral("+") : QStringLiteral("-"));
        QCOMPARE(expanders.join(QString()), QStringLiteral("-+-+-+"));
        // Types by name (Han by reading, letter case ignored); records as the register holds them.
        QCOMPARE(treeText(w), QStringLiteral("报告: 合同:H-1 空类: Alpha:C-3,A-1,B-2,D-4 beta: gamma:G-1"));
        const QModelIndex alpha = typeNode(w, QStringLiteral("Alpha"));
        QCOMPARE(alpha.data(RepositoryModel::MarkerRole).toString(), QStringLiteral("File"));
        QCOMPARE(alpha.data(RepositoryModel::KeyRole).toString(), QStringLiteral("Alpha"));
        QCOMPARE(picture(alpha), QStringLiteral("SClosed"));
        // Row 0 is C-3, the record added first and not the lowest number, and it exists only once
        // the records of Alpha have been read.
        const QModelIndex record = model->index(0, 0, alpha);
        QCOMPARE(record.data(RepositoryModel::MarkerRole).toString(), QStringLiteral("SFile"));
        QCOMPARE(record.data(RepositoryModel::KeyRole).toString(), QStringLiteral("C-3"));
        QCOMPARE(picture(record), QStringLiteral("File"));
        // Editing is ruled out in two places, by the item's flags and by the view's triggers, so a
        // key press or double click cannot start renaming a node.
        QVERIFY(!(record.flags() & Qt::ItemIsEditable));
        QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);

        // After the rebuild: nothing selected, an empty pane, the selection kept in AppState.
        QVERIFY(tree->selectionModel()->selectedIndexes().isEmpty());
        // With no node chosen the caption falls back to the root's text. It is not taken from the
        // type and record number kept in AppState.
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lblFileCaption"))->text(), QStringLiteral("档案仓库"));
        QCOMPARE(fields(w), QStringLiteral("|||"));
        QCOMPARE(appState().CurrentType, QStringLiteral("before"));
        QCOMPARE(appState().CurrentRecordNo, QStringLiteral("N-0"));
        QVERIFY(appState().RepositoryOpen);
        // Windows::repository() hands out the base class pointer, and QCOMPARE needs both sides to
        // have the same type, hence the cast.
        QCOMPARE(Windows::repository(), static_cast<RepositoryWindow *>(&w));

        // Expansion pictures; a type without records keeps its closed picture.
        tree->expand(alpha);
        QCOMPARE(picture(alpha), QStringLiteral("SOpen"));
        tree->collapse(alpha);
        QCOMPARE(picture(alpha), QStringLiteral("SClosed"));
        const QModelIndex empty = typeNode(w, QStringLiteral("空类"));
        tree->expand(empty);
        QCOMPARE(picture(empty), QStringLiteral("SClosed"));
        tree->collapse(root);
        QCOMPARE(picture(root), QStringLiteral("Closed"));
    }

    // A rebuild reads the types and whether each has records; a type's records come when
    // the view opens it, by the mouse, the keyboard or the program.
    void aTypeReadsItsRecordsWhenOpened()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("A"));
        reg.addType(QStringLiteral("B"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("A-2"));
        reg.addRecord(QStringLiteral("B"), QStringLiteral("B-1"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("A-1"));
        frmManager w;
        w.show();
        QTreeView *tree = treeOf(w);
        auto *model = qobject_cast<RepositoryModel *>(tree->model());
        // Counts records that were read, not records that exist: three are in the register, and
        // none has been fetched by opening the window.
        QCOMPARE(model->loadedRecords(), 0);
        // An unread type reports children but has no rows yet. The view draws its expander from
        // the first answer and causes the read when the type is opened, so the two answers must be
        // allowed to differ.
        QVERIFY(model->hasChildren(typeNode(w, QStringLiteral("A"))));
        QCOMPARE(model->rowCount(typeNode(w, QStringLiteral("A"))), 0);
        tree->setFocus();
        // Home goes to the root, Down to type A, and the asterisk makes QTreeView open the current
        // item with everything below it. No handler is called by hand, so the read must be started
        // by the view's own expansion.
        for (Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Asterisk})
            QTest::keyClick(tree, key);
        // Two, not three: the records of A were read, while the one of B stays in the register
        // until B is opened.
        QCOMPARE(model->loadedRecords(), 2);
        QCOMPARE(RepositoryTree::childTexts(typeNode(w, QStringLiteral("A"))), QStringList({"A-2", "A-1"}));
        QVERIFY(!model->typeLoaded(QStringLiteral("B")));
        // A rebuild lets go of what was read.
        w.cmdLoad_Click();
        QCOMPARE(model->loadedRecords(), 0);
    }

    // The register gone when a type opens: one message, then the type opens again later.
    void aTypeThatCannotBeReadSaysWhy()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("A"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("A-1"));
        frmManager w;
        w.show();
        QTreeView *tree = treeOf(w);
        QTest::qWait(0); // laid out
        const QString path = appState().DatabasePath;
        // The window takes the path from AppState when it reads a type, so changing it after the
        // window has opened is enough to make the next read fail.
        appState().DatabasePath = reg.folder() + QStringLiteral("/gone.Mdb");
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("数据库文件没有找到，请检查数据库的路径！"));
        tree->expand(typeNode(w, QStringLiteral("A")));
        // Spins the event loop while waiting, so the test also holds if the message comes after
        // expand() has returned.
        QTRY_VERIFY(msgs.allAnswered());
        // A failed read leaves the type without rows and must not mark it as read, or the second
        // expand below would find nothing to do.
        QCOMPARE(tree->model()->rowCount(typeNode(w, QStringLiteral("A"))), 0);
        appState().DatabasePath = path;
        // QTreeView ignores expand() for an item it already counts as open, so the type is closed
        // first to make the next call reach the model again.
        tree->collapse(typeNode(w, QStringLiteral("A")));
        tree->expand(typeNode(w, QStringLiteral("A")));
        QCOMPARE(tree->model()->rowCount(typeNode(w, QStringLiteral("A"))), 1);
    }

    // A text longer than a box can show at once is cut there, and the box says so; the
    // window hands it on whole.
    void aLongTextIsShownCutAndSaysSo()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        // 1 << 20 is 1048576 characters, the total that the tool tip has to quote. The notes below
        // are exactly ShownCharacters long, to test the limit from the other side.
        const QString huge(1 << 20, QLatin1Char('x'));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("f.doc"), huge,
                      QString(frmManager::ShownCharacters, QChar(0x6863)));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        w.show();
        click(w, recordNode(w, QStringLiteral("N-1")));
        auto *description = w.findChild<QPlainTextEdit *>(QStringLiteral("txtFields(2)"));
        // The box holds the first 5000 characters plus the two ellipsis characters, so its own
        // length is not the shown length and its text is no source for the stored value.
        QCOMPARE(description->toPlainText(), huge.left(frmManager::ShownCharacters) + QStringLiteral("……"));
        QCOMPARE(description->toolTip(), QStringLiteral("内容过长，这里只显示前5000个字符（共1048576个字符）。"));
        // detailField() must not read back from the box. The modify window starts from the pane,
        // and beginning with the cut text would lose everything past the first 5000 characters.
        QCOMPARE(w.detailField(2), huge);
        // At the limit nothing is cut.
        auto *notes = w.findChild<QPlainTextEdit *>(QStringLiteral("txtFields(3)"));
        QCOMPARE(notes->toPlainText(), QString(frmManager::ShownCharacters, QChar(0x6863)));
        QCOMPARE(notes->toolTip(), QString());
        click(w, typeNode(w, QStringLiteral("T")));
        // The tool tip has to go together with the text. Otherwise the box would be empty while
        // still claiming to show part of a long description.
        QCOMPARE(description->toolTip(), QString());
        QCOMPARE(w.detailField(2), QString());
    }

    void emptyOrUnreadableRegisterLeavesTheRootAlone()
    {
        {
            // The inner block destroys the window and its register before the path is changed
            // below, so the second window starts with no other one open.
            TestRegister reg;
            frmManager w;
            QCOMPARE(treeOf(w)->model()->rowCount(), 1);
            QCOMPARE(treeOf(w)->model()->rowCount(RepositoryTree::root(w)), 0);
        }
        // A register that went away: one message, then the root alone.
        appState().DatabasePath = QStringLiteral("/nonexistent/File.Mdb");
        appState().ConnectString = ConnectString::make(QStringLiteral("kqzpwvtrxmb"));
        // Queued before the window is built, since the constructor itself reads the register and
        // reports the failure.
        ScriptedMessages msgs;
        // Any text will do here: the test pins down that exactly one message comes and is not
        // blank, not how it is worded.
        msgs.expect([](const MessageBox::Message &m) { QVERIFY(!m.text.isEmpty()); });
        frmManager w;
        QVERIFY(msgs.allAnswered());
        QCOMPARE(treeOf(w)->model()->rowCount(RepositoryTree::root(w)), 0);
    }

    // Each row gives the text, the columns to look in and the resulting tree. Types stay listed
    // when none of their records match, so a search without hits reads "A: B:" and not an empty
    // string.
    void searchNarrowsOnlyTheRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("tree");
        const QStringList all = {QStringLiteral("档案号"), QStringLiteral("文件名"),
                                 QStringLiteral("文件说明"), QStringLiteral("参考说明")};
        // R1 has the file 50%.doc and R2 has 500.doc. Taken as an SQL wildcard, 50% would match
        // both; taken literally it finds R1 alone.
        QTest::newRow("percent is literal") << "50%" << all << "A:R1 B:";
        QTest::newRow("underscore is literal") << "a_c" << all << "A:R3 B:";
        QTest::newRow("backslash is literal") << "x\\y" << all << "A: B:R5";
        // The record holds ärger in small letters. SQLite's own LIKE folds the case of ASCII
        // letters only, so this match needs a comparison that knows more letters.
        QTest::newRow("letter case beyond ascii") << "ÄRGER" << all << "A: B:R4";
        // Pasted into a quoted SQL string, the apostrophe would end the string early. The row also
        // checks letter case, as the record holds O'Neil.
        QTest::newRow("apostrophe") << "o'neil" << all << "A: B:R6";
        QTest::newRow("only numbers")
            << "R" << QStringList{QStringLiteral("档案号")} << "A:R1,R2,R3 B:R4,R5,R6";
        // 50 occurs in two file names but in no record number, so a search limited to the number
        // column must come back empty.
        QTest::newRow("not in numbers") << "50" << QStringList{QStringLiteral("档案号")} << "A: B:";
        QTest::newRow("notes only") << "备注" << QStringList{QStringLiteral("参考说明")} << "A:R2 B:";
        QTest::newRow("nothing matches") << "zzz" << all << "A: B:";
    }

    void searchNarrowsOnlyTheRecords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        QFETCH(QString, tree);
        TestRegister reg;
        reg.addType(QStringLiteral("B"));
        reg.addType(QStringLiteral("A"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("R1"), QStringLiteral("50%.doc"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("R2"), QStringLiteral("500.doc"), QString(),
                      QStringLiteral("备注"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("R3"), QStringLiteral("abc"),
                      QStringLiteral("a_c"));
        reg.addRecord(QStringLiteral("B"), QStringLiteral("R4"), QString(), QStringLiteral("ärger"));
        reg.addRecord(QStringLiteral("B"), QStringLiteral("R5"), QStringLiteral("x\\y"));
        reg.addRecord(QStringLiteral("B"), QStringLiteral("R6"), QString(), QString(),
                      QStringLiteral("O'Neil"));
        // Set before the window is built, because the tree is narrowed while it is first read and
        // not by a later step.
        appState().SearchFilter = {text, fields};
        frmManager w;
        QCOMPARE(treeText(w), tree);
        // Refresh clears the search and lists everything again.
        item(w, "MnuRefresh")->trigger();
        QVERIFY(appState().SearchFilter.isEmpty());
        QCOMPARE(treeText(w), QStringLiteral("A:R1,R2,R3 B:R4,R5,R6"));
    }

    void searchStaysInForceAcrossReopening()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("A"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("R1"), QStringLiteral("one"));
        reg.addRecord(QStringLiteral("A"), QStringLiteral("R2"), QStringLiteral("two"));
        appState().SearchFilter = {QStringLiteral("two"), {QStringLiteral("文件名")}};
        {
            // This window is closed and destroyed before the next is made, so the filter can have
            // survived only in AppState, not in a window member.
            frmManager w;
            QCOMPARE(treeText(w), QStringLiteral("A:R2"));
            w.close();
        }
        frmManager again;
        QCOMPARE(treeText(again), QStringLiteral("A:R2"));
    }

    // What a click on each kind of node leaves enabled, for each authority level.
    void selectionFollowsNodeKindAndAuthority_data()
    {
        // One row per combination of five authority levels and four kinds of node, 20 in all, plus
        // one for a record that carries the root's name.
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("node");
        // add modify delete search open, "1" enabled
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("current"); // CurrentType/CurrentRecordNo afterwards

        const QString detail = QStringLiteral("T|r1.doc|说明|参考");
        // A file name of blanks is still shown as it stands, but counts as no file: the open
        // action stays off while the other fields are filled.
        const QString blankDetail = QStringLiteral("T|   |d|");
        // The rights that one authority text gives. Add has no flag, because on a type or a record
        // it is enabled at every level.
        struct Level {
            const char *name;
            const char *text;
            bool details; // sees details and may open
            // Covers modify and delete together, which is why it becomes two equal digits below.
            bool modify;
            bool search;
        };
        // The last text is not one of the known levels. It must get the same rights as the add
        // only level, so that an unexpected value does not open up details or deletion.
        const Level levels[] = {{"add only", "只能添加", false, false, false},
                                {"no modify", "不能修改", true, false, true},
                                {"may modify", "可以修改", true, true, true},
                                {"super", "超级权限", true, true, true},
                                {"unknown", "管理员", false, false, false}};
        for (const Level &l : levels) {
            const QString s = l.search ? QStringLiteral("1") : QStringLiteral("0");
            const QString m = l.modify ? QStringLiteral("11") : QStringLiteral("00");
            const QString d = l.details ? QStringLiteral("1") : QStringLiteral("0");
            // The root offers neither adding nor any record action, and leaves the selection X/X-9
            // from before in place.
            QTest::addRow("%s root", l.name) << l.text << "root" << QStringLiteral("000") + s + "0"
                                             << "|||"
                                             << "X/X-9";
            // A type can take new records, so add is on. It becomes the current type and the
            // record number is emptied, giving "T/", so that no earlier record stays current under
            // it.
            QTest::addRow("%s type", l.name) << l.text << "T" << QStringLiteral("100") + s + "0"
                                             << "|||"
                                             << "T/";
            // The digits are put together from the rights: "no modify" gives 1, 00, 1 and 1, or
            // 10011, and "may modify" gives 11111. A level without details still makes the record
            // current, but with an empty pane.
            QTest::addRow("%s record", l.name) << l.text << "N-1" << QStringLiteral("1") + m + s + d
                                               << (l.details ? detail : QStringLiteral("|||")) << "T/N-1";
            QTest::addRow("%s record without file", l.name)
                << l.text << "N-2" << QStringLiteral("1") + m + s + "0"
                << (l.details ? blankDetail : QStringLiteral("|||")) << "T/N-2";
        }
        // A record numbered as the root leaves the current record as it was: modify and
        // delete would act on that other record, under this one's texts.
        QTest::newRow("super record named as the root") << "超级权限" << "档案仓库" << "10010" << "T|||"
                                                        << "X/X-9";
    }

    void selectionFollowsNodeKindAndAuthority()
    {
        QFETCH(QString, authority);
        QFETCH(QString, node);
        QFETCH(QString, enabled);
        QFETCH(QString, shown);
        QFETCH(QString, current);
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("r1.doc"),
                      QStringLiteral("说明"), QStringLiteral("参考"));
        // Three blanks as the file name feed the rows for a record without a file.
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"), QStringLiteral("   "), QStringLiteral("d"));
        // This record has the same text as the root node. The window therefore has to tell the two
        // apart by something other than the text shown.
        reg.addRecord(QStringLiteral("T"), QStringLiteral("档案仓库"));
        appState().CurrentAuthority = authority;
        // X and X-9 exist nowhere in the register. Where they are still found after the click, the
        // node did not touch the current selection.
        appState().CurrentType = QStringLiteral("X");
        appState().CurrentRecordNo = QStringLiteral("X-9");
        frmManager w;

        // "root" and "T" are picked by word and any other value is taken as a record number. The
        // check below catches a number that is not in the tree, which would otherwise pass as a
        // click on nothing.
        const QModelIndex n = node == QLatin1String("root") ? RepositoryTree::root(w)
                              : node == QLatin1String("T")  ? typeNode(w, node)
                                                            : recordNode(w, node);
        QVERIFY(n.isValid());
        click(w, n);

        const auto bit = [](bool on) { return on ? QLatin1Char('1') : QLatin1Char('0'); };
        QString menus, buttons;
        for (const char *name :
             {"MnuAddFile", "MnuModifyFile", "MnuDeleteFile", "MnuSearchFile", "MnuOpenFile"})
            menus += bit(item(w, name)->isEnabled());
        // Positions 5, 6, 7 and 9 are the toolbar's add, modify, delete and search. Opening the
        // file has no button among them, so the toolbar is compared with the first four digits
        // only.
        for (int position : {5, 6, 7, 9})
            buttons += bit(m_frame->toolbarEnabled(position));
        QCOMPARE(menus, enabled);
        QCOMPARE(buttons, enabled.left(4));
        QCOMPARE(fields(w), shown);
        // The picture button opens the same file as the menu entry, so it must show exactly when
        // the last digit is 1.
        QCOMPARE(editFileVisible(w), enabled.endsWith(QLatin1Char('1')));
        // The caption follows the node itself, even at levels where the fields stay empty.
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lblFileCaption"))->text(), n.data().toString());
        QCOMPARE(appState().CurrentType + QStringLiteral("/") + appState().CurrentRecordNo, current);
    }

    void theKeyboardSelectsAsAClickDoes()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("Beta"));
        reg.addType(QStringLiteral("Alpha"));
        reg.addRecord(QStringLiteral("Alpha"), QStringLiteral("A-1"), QStringLiteral("a.doc"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        w.show();
        QTreeView *tree = treeOf(w);
        tree->setFocus();
        // Home goes to the root, Down to Alpha, which sorts before Beta, Right opens it, which
        // reads its records, and Down reaches A-1. The click handler is not called here, so
        // selection has to follow the view's current item.
        for (Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down})
            QTest::keyClick(tree, key);
        QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("A-1"));
        QCOMPARE(w.shownRecordNo(), QStringLiteral("A-1"));
        QCOMPARE(appState().CurrentRecordNo, QStringLiteral("A-1"));
        QVERIFY(item(w, "MnuDeleteFile")->isEnabled());
        // A rebuild starts again with the types closed.
        w.cmdLoad_Click();
        QVERIFY(!tree->isExpanded(typeNode(w, QStringLiteral("Alpha"))));
        // The filter matches a.doc, so Alpha still holds a record after the rebuild. Types stay
        // closed after a search just as they do after a plain reload.
        appState().SearchFilter = {QStringLiteral("a"), {QStringLiteral("文件名")}};
        w.cmdLoad_Click();
        QVERIFY(!tree->isExpanded(typeNode(w, QStringLiteral("Alpha"))));
    }

    void aRecordAlreadyShownIsNotReadAgain()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("old.doc"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"), QStringLiteral("two.doc"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));
        QCOMPARE(w.shownRecordNo(), QStringLiteral("N-1"));
        // Changes the row behind the window's back. The file name shown afterwards tells whether
        // the pane was read again: old.doc means it was kept, new.doc that it was fetched.
        reg.exec(QStringLiteral(R"(UPDATE "Detail" SET "文件名" = 'new.doc' WHERE "档案号" = 'N-1')"));
        click(w, recordNode(w, QStringLiteral("N-1")));
        QCOMPARE(w.detailField(1), QStringLiteral("old.doc"));
        // A type node clears the pane; coming back reads again.
        click(w, typeNode(w, QStringLiteral("T")));
        QCOMPARE(w.shownRecordNo(), QString());
        click(w, recordNode(w, QStringLiteral("N-1")));
        QCOMPARE(w.detailField(1), QStringLiteral("new.doc"));
        // So does a rebuild, also for the record shown before it.
        reg.exec(QStringLiteral(R"(UPDATE "Detail" SET "文件名" = 'newer.doc' WHERE "档案号" = 'N-1')"));
        // The rebuild has to forget which record is shown. Otherwise the click on N-1 would count
        // as a repeat and leave new.doc in the pane.
        w.cmdLoad_Click();
        QCOMPARE(w.shownRecordNo(), QString());
        click(w, recordNode(w, QStringLiteral("N-1")));
        QCOMPARE(w.detailField(1), QStringLiteral("newer.doc"));
    }

    // A number of blanks only (the register's own check lets other blanks than the space
    // through) is not looked up: the pane must not keep the record before's texts under it,
    // and the modify window must not start from them.
    void aBlankNumberDoesNotShowTheRecordBefore_data()
    {
        // Both characters are white space to Qt but differ from the plain space, so a check for
        // that one alone does not stop them.
        QTest::addColumn<QString>("number");
        QTest::newRow("ideographic space") << QStringLiteral("\u3000");
        QTest::newRow("tab") << QStringLiteral("\t");
    }

    void aBlankNumberDoesNotShowTheRecordBefore()
    {
        QFETCH(QString, number);
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("one.doc"), QStringLiteral("一"));
        reg.addRecord(QStringLiteral("T"), number, QStringLiteral("blank.doc"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        // A readable record is shown first, so that there are texts which could wrongly stay
        // behind when the blank number is chosen.
        click(w, recordNode(w, QStringLiteral("N-1")));
        QCOMPARE(fields(w), QStringLiteral("T|one.doc|一|"));
        click(w, recordNode(w, number));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lblFileCaption"))->text(), number);
        QCOMPARE(fields(w), QStringLiteral("|||"));
        QVERIFY(!editFileVisible(w));
        for (const char *name : {"MnuModifyFile", "MnuOpenFile"})
            QVERIFY2(!item(w, name)->isEnabled(), name);
        // Deleting needs only the number, not the details, so it stays available and such a record
        // can still be removed. AppState therefore has to carry the blank number exactly as it is.
        QVERIFY(item(w, "MnuDeleteFile")->isEnabled());
        QCOMPARE(appState().CurrentRecordNo, number);
        // Back to the record before: shown again.
        click(w, recordNode(w, QStringLiteral("N-1")));
        QCOMPARE(fields(w), QStringLiteral("T|one.doc|一|"));
        QVERIFY(item(w, "MnuModifyFile")->isEnabled());
    }

    // The modify window starts from the pane: a record whose details could not be read must
    // neither show the record before's texts nor be modified from an empty pane.
    void aRecordThatCannotBeReadIsNotShownOrModified()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("one.doc"), QStringLiteral("一"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"), QStringLiteral("two.doc"), QStringLiteral("二"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));
        const QString path = appState().DatabasePath;
        // The tree is already read and N-1 is shown, so from here on the failure can hit only the
        // reading of N-2's details.
        appState().DatabasePath = reg.folder() + QStringLiteral("/gone/File.Mdb");
        {
            ScriptedMessages msgs;
            msgs.expect(QStringLiteral("数据库文件没有找到，请检查数据库的路径！"));
            click(w, recordNode(w, QStringLiteral("N-2")));
            QVERIFY(msgs.allAnswered());
        }
        // The pane is emptied instead of keeping N-1's texts. With the caption already changed,
        // those would pass for the details of N-2.
        QCOMPARE(fields(w), QStringLiteral("|||"));
        QVERIFY(!editFileVisible(w));
        for (const char *name : {"MnuModifyFile", "MnuOpenFile"})
            QVERIFY2(!item(w, name)->isEnabled(), name);
        QVERIFY(!m_frame->toolbarEnabled(6));
        // Delete goes by number and asks first, so it does not depend on the details having been
        // read, unlike modify and open.
        QVERIFY(item(w, "MnuDeleteFile")->isEnabled());
        w.modifyCommand(); // would block in the modify window if it opened

        // Choosing it again does not ask the register again; once the register is back,
        // choosing it after another node shows it.
        click(w, recordNode(w, QStringLiteral("N-2")));
        QVERIFY(!item(w, "MnuModifyFile")->isEnabled());
        // Bringing the register back does not refresh the pane by itself. The click on the type
        // drops the remembered choice of N-2, so that the next click on it reads again.
        appState().DatabasePath = path;
        click(w, typeNode(w, QStringLiteral("T")));
        click(w, recordNode(w, QStringLiteral("N-2")));
        QCOMPARE(fields(w), QStringLiteral("T|two.doc|二|"));
        QVERIFY(item(w, "MnuModifyFile")->isEnabled());
        QVERIFY(m_frame->toolbarEnabled(6));
    }

    void deleteAsksWithNoAsDefaultAndRemovesTheRecord()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        // A real file on disk, named in the record, so the end of the test can check that deleting
        // a record takes away the entry and leaves the file.
        QTemporaryFile associated;
        QVERIFY(associated.open());
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), associated.fileName());
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"));
        appState().CurrentAuthority = QStringLiteral("可以修改");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));

        ScriptedMessages msgs;
        // Shared by both rounds, because the same question must appear for the menu action and for
        // the toolbar command. No is the default, so pressing Enter by habit deletes nothing.
        const auto question = [](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("真的要删除档案吗？     \n\nN-1 [是/否]？     "));
            QCOMPARE(m.title, QStringLiteral("档案删除后将不能恢复!"));
            QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
            QCOMPARE(m.defaultButton, Answer::No);
        };
        msgs.expect(question, Answer::No);
        item(w, "MnuDeleteFile")->trigger();
        // After the answer No both records are still in the register, and the pane goes on showing
        // the record that was asked about.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-1", "N-2"}));
        QCOMPARE(w.detailField(1), associated.fileName());

        msgs.expect(question, Answer::Yes);
        w.deleteCommand(); // as the toolbar runs it
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-2"}));
        QCOMPARE(treeText(w), QStringLiteral("T:N-2"));
        QVERIFY(treeOf(w)->selectionModel()->selectedIndexes().isEmpty());
        // The delete rebuilds the tree with nothing selected. Add, modify and delete must all go
        // off, or the next command would act on the record just removed.
        for (int position : {5, 6, 7})
            QVERIFY(!m_frame->toolbarEnabled(position));
        for (const char *name : {"MnuAddFile", "MnuModifyFile", "MnuDeleteFile"})
            QVERIFY(!item(w, name)->isEnabled());
        QVERIFY(QFile::exists(associated.fileName()));
    }

    // Another instance deleted the record or renamed its type after the tree was read: the
    // delete says it removed nothing, and the tree shows what is there.
    void deleteOfARecordGoneMeanwhile_data()
    {
        QTest::addColumn<bool>("typeRenamed"); // else the record deleted
        QTest::addColumn<QString>("tree");
        QTest::newRow("record deleted") << false << QStringLiteral("T:N-2");
        // N-1 still exists here, only under U. The delete must therefore compare the type as well
        // as the number, and refuse when either no longer fits what the tree showed.
        QTest::newRow("type renamed") << true << QStringLiteral("U:N-1,N-2");
    }
    void deleteOfARecordGoneMeanwhile()
    {
        QFETCH(bool, typeRenamed);
        QFETCH(QString, tree);
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));
        if (typeRenamed) {
            // A second connection does the renaming, as another running instance would, so the
            // window gets no notice of it.
            Database other = openRegister();
            ArchiveTypes::rename(other, QStringLiteral("T"), QStringLiteral("U"));
        } else {
            reg.exec(QStringLiteral(R"(DELETE FROM "Detail" WHERE "档案号" = 'N-1')"));
        }
        // Taken after the outside change, so it is the state that the refused delete must leave
        // alone. Number and Name are joined to catch a change in either.
        const QStringList before = reg.column(QStringLiteral(R"(SELECT "档案号" || "Name" FROM "Detail")"));
        ScriptedMessages msgs;
        // The question still comes first and is answered Yes. That the record is gone is found out
        // only when the delete is carried out.
        msgs.expect([](const MessageBox::Message &m) { QCOMPARE(m.defaultButton, Answer::No); }, Answer::Yes);
        msgs.expect([](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("该档案已被其他操作员修改或删除，不能删除！"));
            QCOMPARE(m.title, QStringLiteral("警告!"));
            QCOMPARE(m.icon, MessageBox::Icon::Exclamation);
        });
        w.deleteCommand();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" || "Name" FROM "Detail")")), before);
        // The tree is read again even though nothing was deleted: the window was showing outdated
        // nodes, and keeping them would invite the same refusal once more.
        QCOMPARE(treeText(w), tree);
    }

    // Another instance holds the register: the delete is reported once, and the tree, the
    // selection and the pane stay as they were.
    void aFailedDeleteChangesNothing_data()
    {
        QTest::addColumn<bool>("readsToo"); // else only writes are kept out
        QTest::newRow("held for writing") << false;
        QTest::newRow("held for reading too") << true;
    }

    void aFailedDeleteChangesNothing()
    {
        QFETCH(bool, readsToo);
        SKIP_ON_SERVER("a held file lock; the server's lock waits are tested in the server tests");
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("one.doc"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        // Opened on purpose, so that the checks at the end can tell an untouched tree from one
        // that was rebuilt, which would come back with its types closed.
        treeOf(w)->expand(typeNode(w, QStringLiteral("T")));
        const QModelIndex chosen = recordNode(w, QStringLiteral("N-1"));
        click(w, chosen);
        {
            Database other = Database::open(reg.path(), appState().ConnectString);
            // Filled only in the row that blocks writers. Declared after the connection it works
            // on, it is destroyed first, so the transaction ends while the connection is still
            // open.
            std::optional<Transaction> holding;
            // An exclusive lock keeps readers out as well. In this row even reloading the tree
            // would fail, so a window that rebuilt after the error would lose its nodes.
            if (readsToo)
                other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            else
                holding.emplace(other);
            ScriptedMessages msgs;
            msgs.expect([](const MessageBox::Message &m) { QCOMPARE(m.defaultButton, Answer::No); },
                        Answer::Yes);
            // The second message has to be the error itself. It must not be blank, nor the delete
            // question asked a second time.
            msgs.expect([](const MessageBox::Message &m) {
                QVERIFY(!m.text.isEmpty());
                QVERIFY(!m.text.contains(QLatin1String("真的要删除")));
            });
            w.deleteCommand();
            QVERIFY(msgs.allAnswered());
            // One question and one error. A rebuild that ran into the same lock would add a third
            // message.
            QCOMPARE(msgs.shown().size(), 2);
            // The lock was taken by a plain statement, so it is released by one, before the
            // register is read below.
            if (readsToo)
                other.exec(QStringLiteral("ROLLBACK"));
        }
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-1", "N-2"}));
        QCOMPARE(treeText(w), QStringLiteral("T:N-1,N-2"));
        // Compared with the index taken before the delete. A rebuild would have left no current
        // node, so equality shows that the tree was left standing.
        QCOMPARE(treeOf(w)->currentIndex(), chosen);
        QVERIFY(treeOf(w)->isExpanded(typeNode(w, QStringLiteral("T"))));
        QCOMPARE(w.shownRecordNo(), QStringLiteral("N-1"));
        QCOMPARE(fields(w), QStringLiteral("T|one.doc||"));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lblFileCaption"))->text(), QStringLiteral("N-1"));
        for (const char *name : {"MnuModifyFile", "MnuDeleteFile"})
            QVERIFY2(item(w, name)->isEnabled(), name);
        QCOMPARE(appState().CurrentRecordNo, QStringLiteral("N-1"));
    }

    // The register in use changed under the open window (the network location): the tree is
    // of the register before, so it is read anew rather than filled, shown or acted on from
    // the other one.
    void aTreeOfTheRegisterBeforeIsReadAnew_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a type opened") << "open";
        QTest::newRow("a record chosen") << "choose";
        QTest::newRow("a record deleted") << "delete";
    }

    void aTreeOfTheRegisterBeforeIsReadAnew()
    {
        QFETCH(QString, action);
        SKIP_ON_SERVER("two registers on one server");
        // The two registers overlap on purpose: T with N-1 is in both but with different files,
        // N-2 and U-1 are only in the first, and V-1 is only in the second. Each mix-up thus
        // leaves its own trace.
        TestRegister before;
        before.addType(QStringLiteral("T"));
        before.addType(QStringLiteral("U"));
        before.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("one.doc"));
        before.addRecord(QStringLiteral("T"), QStringLiteral("N-2"));
        before.addRecord(QStringLiteral("U"), QStringLiteral("U-1"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        w.show();
        treeOf(w)->expand(typeNode(w, QStringLiteral("T")));
        click(w, recordNode(w, QStringLiteral("N-1")));

        TestRegister now; // the register in use from here
        now.addType(QStringLiteral("T"));
        now.addType(QStringLiteral("U"));
        now.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("other.doc"));
        now.addRecord(QStringLiteral("U"), QStringLiteral("V-1"));
        ScriptedMessages msgs; // no question: nothing is deleted from a tree of another register
        if (action == QLatin1String("open")) {
            treeOf(w)->expand(typeNode(w, QStringLiteral("U")));
        } else {
            // N-1 is already shown, and choosing it again would not read anything. Going to the
            // type first makes the next click go to the register. Both nodes are looked up afresh,
            // since the tree may have been replaced in between.
            click(w, typeNode(w, QStringLiteral("T")));
            click(w, recordNode(w, QStringLiteral("N-1")));
            if (action == QLatin1String("delete"))
                w.deleteCommand();
        }
        // Lets work that was posted to the event loop, such as a rebuild put off until the view
        // has finished, run before the results are checked.
        QTest::qWait(0);
        // other.doc in the pane would mean that a node of the old tree had been filled from the
        // new register.
        QVERIFY(fields(w) != QStringLiteral("T|other.doc||"));
        // N-1 is still there although the new register has it under the same type. Matching number
        // and type are thus not enough to delete from a tree read elsewhere.
        QCOMPARE(now.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-1", "V-1"}));
        QCOMPARE(treeText(w), QStringLiteral("T:N-1 U:V-1"));
    }

    void commandsRefuseWhatTheLevelMayNotDo_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::newRow("add only") << "只能添加";
        QTest::newRow("no modify") << "不能修改";
    }

    void commandsRefuseWhatTheLevelMayNotDo()
    {
        QFETCH(QString, authority);
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("f.doc"));
        // The window opens with full rights, so the record is loaded and its actions are enabled
        // before the level drops. An empty pane could otherwise be the reason why nothing happens.
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));
        // The level drops while everything is enabled: the commands themselves refuse.
        appState().CurrentAuthority = authority;
        ScriptedMessages msgs; // any question would fail the test
        ScriptedDesktop desk;
        // Called directly, past the enabled state of menus and toolbar, so each command has to
        // check the authority for itself at the time it runs.
        w.deleteCommand();
        w.modifyCommand();
        w.openAssociatedFile();
        if (authority == QStringLiteral("只能添加"))
            w.searchCommand(); // would block in a modal window if it opened
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-1"}));
        // Seeing details includes opening the file, so the level that may not modify still makes
        // one desktop call, while the add only level makes none.
        QCOMPARE(desk.calls.size(), authority == QStringLiteral("只能添加") ? 0 : 1);
    }

    void toolbarFollowsOpenRebuildAndClose()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        // The digits stand for add, modify, delete, search and position 11. The last is off while
        // the repository is open and comes on when it closes, as the change from 00010 to 00001
        // shows.
        const auto states = [this] {
            QString s;
            for (int position : {5, 6, 7, 9, 11})
                s += m_frame->toolbarEnabled(position) ? QLatin1Char('1') : QLatin1Char('0');
            return s;
        };
        Commands::openRepository();
        // The command returns no window, so it is looked up by name. It belongs to the frame's MDI
        // area and must not be deleted here.
        auto *w = qobject_cast<frmManager *>(Windows::findInner(QStringLiteral("frmManager")));
        QVERIFY(w);
        QVERIFY(qobject_cast<QMdiSubWindow *>(w->parentWidget())->isMaximized());
        QCOMPARE(w->windowTitle(), QStringLiteral("档案管理中心"));
        QCOMPARE(states(), QStringLiteral("00010"));
        click(*w, recordNode(*w, QStringLiteral("N-1")));
        QCOMPARE(states(), QStringLiteral("11110"));
        w->cmdLoad_Click();
        QCOMPARE(states(), QStringLiteral("00010"));

        // F5 again brings the same window to the front.
        Commands::openRepository();
        QCOMPARE(m_frame->mdiArea()->subWindowList().size(), 1);

        click(*w, recordNode(*w, QStringLiteral("N-1")));
        // A record is chosen just before closing, so four buttons are on and closing has to turn
        // every one of them off, not only the search.
        item(*w, "MnuReturn")->trigger();
        QCOMPARE(states(), QStringLiteral("00001"));
        QVERIFY(!appState().RepositoryOpen);
        QCOMPARE(Windows::repository(), nullptr);
        QCOMPARE(appState().CurrentRecordNo, QStringLiteral("N-1"));
        // The subwindow may be removed later by the event loop, so the check waits for it, while
        // the states above must be right at once.
        QTRY_VERIFY(m_frame->mdiArea()->subWindowList().isEmpty());
    }

    void lowLevelsGetAddAndLoseSearchAtOpening_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("states"); // toolbar 5 6 7 9 11, then MnuAddFile MnuSearchFile
        // The two lower levels get add as soon as the window opens, with nothing chosen. Clicking
        // the root takes it away again, as the root rows of the selection test expect.
        QTest::newRow("add only") << "只能添加"
                                  << "1000010";
        QTest::newRow("no modify") << "不能修改"
                                   << "1001011";
        // From this level on, add waits for a type or record to be chosen, while search is
        // available from the start.
        QTest::newRow("may modify") << "可以修改"
                                    << "0001001";
    }

    void lowLevelsGetAddAndLoseSearchAtOpening()
    {
        QFETCH(QString, authority);
        QFETCH(QString, states);
        TestRegister reg;
        appState().CurrentAuthority = authority;
        frmManager w;
        QString s;
        for (int position : {5, 6, 7, 9, 11})
            s += m_frame->toolbarEnabled(position) ? QLatin1Char('1') : QLatin1Char('0');
        s += item(w, "MnuAddFile")->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        s += item(w, "MnuSearchFile")->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(s, states);
    }

    void menusCarryTheirCaptionsAndShortcuts()
    {
        TestRegister reg;
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        const QList<QMenu *> menus = w.menus();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->title(), QStringLiteral("操作中心^&P)"));
        QCOMPARE(menus[1]->title(), QStringLiteral("关闭选择^&O)"));
        // Each action becomes text, equals sign and shortcut, with " off" added when it is
        // disabled, and a separator becomes "-". One comparison thus covers order, wording,
        // shortcuts and the state right after opening, when nothing is selected.
        QStringList lines;
        for (QMenu *menu : menus)
            for (QAction *a : menu->actions())
                lines << (a->isSeparator() ? QStringLiteral("-")
                                           : a->text() + QLatin1Char('=') + a->shortcut().toString() +
                                                 (a->isEnabled() ? QString() : QStringLiteral(" off")));
        QCOMPARE(lines,
                 QStringList({"&S 查询档案=Ctrl+S", "-", "&R 刷新仓库=Ctrl+F", "-", "&C 目录管理=Ctrl+C", "-",
                              "&A 添加档案=Ctrl+N off", "&M 修改档案=Ctrl+L off", "&D 删除档案=Ctrl+D off",
                              "-", "&E 打开档案关联的文件=Ctrl+O off", "-", "&T 读取档案文件的文字=", "-",
                              "&W 导出档案=", "&I 导入档案=", "&G 打印档案目录=", "&B 打印档案标签=",
                              "返回首页(&R)=Ctrl+R", "-",
                              "退出系统(&X)=Ctrl+X"}));
        // Exit asks the main frame to close instead of ending the program from here, so the fake
        // frame can count the request.
        item(w, "MnuExit")->trigger();
        QCOMPARE(m_frame->closeRequests, 1);
    }

    void splitterStartsFromTheStoredValue_data()
    {
        // Stored values are texts in twips. Anything missing, unreadable or below 1500 starts at
        // 1500, and the upper limit depends on the width of the window.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<float>("handle");
        QTest::newRow("missing") << QString() << 1500.0f;
        QTest::newRow("not a number") << "abc" << 1500.0f;
        QTest::newRow("1499") << "1499" << 1500.0f;
        QTest::newRow("1500") << "1500" << 1500.0f;
        QTest::newRow("2400") << "2400" << 2400.0f;
        // The window is 9000 twips wide: at most 9000 - 1500.
        QTest::newRow("too large") << "99999" << 7500.0f;
    }

    void splitterStartsFromTheStoredValue()
    {
        QFETCH(QString, stored);
        QFETCH(float, handle);
        // A null string marks the row where nothing is stored. Writing it would create an entry
        // and so test a different case.
        if (!stored.isNull())
            Settings::write(Settings::Split, stored);
        TestRegister reg;
        frmManager w;
        // At 15 twips to the pixel, 600 pixels make the 9000 twips from which the upper limit is
        // worked out.
        w.resize(600, 400);
        w.show();
        QCOMPARE(w.handleLeft(), handle);
        // The tree ends at the handle, and the list begins 40 twips after it. With the handle at
        // 2400 that makes a width of 160 pixels and a list at 2440 / 15, rounded to 163.
        QCOMPARE(treeOf(w)->width(), int(handle / 15));
        QCOMPARE(w.findChild<QWidget *>(QStringLiteral("ListView"))->x(), qRound((handle + 40) / 15));
        // Laying out never writes the value.
        QCOMPARE(Settings::read(Settings::Split), stored.isNull() ? QString() : stored);
    }

    void splitterDragStopsAtItsLimits_data()
    {
        // The offset is added to the handle's 2400. -2300 gives 100, where the bar stops at 500
        // and the handle lands at 1500. 8000 gives 10400, where the bar stops at 9000 - 500 and
        // the handle lands at 9000 - 1500. Inside the limits both end at 3600.
        QTest::addColumn<double>("offset"); // pointer inside the handle, twips
        QTest::addColumn<double>("bar");
        QTest::addColumn<float>("landed");
        // Handle at 2400, window 9000 wide.
        QTest::newRow("far left") << -2300.0 << 500.0 << 1500.0f;
        QTest::newRow("inside") << 1200.0 << 3600.0 << 3600.0f;
        QTest::newRow("far right") << 8000.0 << 8500.0 << 7500.0f;
    }

    void splitterDragStopsAtItsLimits()
    {
        QFETCH(double, offset);
        QFETCH(double, bar);
        QFETCH(float, landed);
        Settings::write(Settings::Split, QStringLiteral("2400"));
        TestRegister reg;
        frmManager w;
        w.resize(600, 400);
        w.show();
        auto *sliptBar = w.findChild<QWidget *>(QStringLiteral("SliptBar"));
        QVERIFY(sliptBar->isHidden());
        // A real press starts the drag, as it sets the moving state and shows the bar. Move and
        // release are then called directly, so the offsets can be given in twips and well outside
        // the window.
        QTest::mousePress(w.findChild<QWidget *>(QStringLiteral("imgSplit")), Qt::LeftButton, {},
                          QPoint(3, 50));
        QVERIFY(w.splitterMoving());
        QVERIFY(!sliptBar->isHidden());
        QCOMPARE(sliptBar->width(), 5);
        w.imgSplit_MouseMove(offset);
        QCOMPARE(w.barLeft(), bar);
        QCOMPARE(w.handleLeft(), 2400.0f); // nothing moves during the drag
        w.imgSplit_MouseUp();
        QVERIFY(!w.splitterMoving());
        QVERIFY(sliptBar->isHidden());
        QCOMPARE(w.handleLeft(), landed);
        // The setting takes the position where the handle landed, not where the bar was let go:
        // for the far left row that is 1500, not 500.
        QCOMPARE(Settings::read(Settings::Split), QString::number(double(landed)));
    }

    void windowKeepsItsLeastSize()
    {
        TestRegister reg;
        frmManager w;
        w.show();
        // Both sides are below the limit, and each is raised to 200 on its own.
        w.resize(50, 120);
        QCOMPARE(w.size(), QSize(200, 200));
    }

    void openingTheAssociatedFile_data()
    {
        QTest::addColumn<int>("result");
        // -1 marks the rows in which no message may appear. The "other failure" row is one of
        // them: that result is passed over without a word.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("fileManager");
        QTest::newRow("opened") << int(DesktopServices::Opened) << -1 << false;
        QTest::newRow("other failure") << int(DesktopServices::OtherFailure) << -1 << false;
        QTest::newRow("not found") << int(DesktopServices::FileNotFound) << int(Answer::Ok) << false;
        QTest::newRow("no association, yes")
            << int(DesktopServices::NoAssociation) << int(Answer::Yes) << true;
        QTest::newRow("no association, no")
            << int(DesktopServices::NoAssociation) << int(Answer::No) << false;
    }

    void openingTheAssociatedFile()
    {
        QFETCH(int, result);
        QFETCH(int, answer);
        QFETCH(bool, fileManager);
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), QStringLiteral("报告 1.xyz"));
        // The lowest known level that may open files, so the test also shows that opening needs no
        // right to modify.
        appState().CurrentAuthority = QStringLiteral("不能修改");
        frmManager w;
        w.show();
        click(w, recordNode(w, QStringLiteral("N-1")));
        ScriptedDesktop desk;
        desk.documentResult = result;
        ScriptedMessages msgs;
        // Expectations are queued only for the two results that raise a message, so the -1 of the
        // other rows is never turned into an Answer.
        if (result == DesktopServices::FileNotFound)
            msgs.expect(
                [](const MessageBox::Message &m) {
                    QCOMPARE(m.text, QStringLiteral("下面文件没有找到：    \n\n报告 1.xyz    "));
                    QCOMPARE(m.title, QStringLiteral("Dossiva"));
                    QCOMPARE(m.buttons, MessageBox::Buttons::Ok);
                    QCOMPARE(m.icon, MessageBox::Icon::Information);
                },
                Answer(answer));
        if (result == DesktopServices::NoAssociation)
            msgs.expect(
                [](const MessageBox::Message &m) {
                    QCOMPARE(m.text, QStringLiteral("系统不能自动打开下面文件：    \n\n报告 1.xyz\n\n"
                                                    "是否使用其它Open方法试试,(是/否)?      "));
                    QCOMPARE(m.title, QStringLiteral("Dossiva"));
                    QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
                    QCOMPARE(m.icon, MessageBox::Icon::Question);
                },
                Answer(answer));

        QVERIFY(item(w, "MnuOpenFile")->isEnabled());
        item(w, "MnuOpenFile")->trigger();
        QVERIFY(msgs.allAnswered());
        // The record holds a bare file name. It is handed on unchanged, blank included, together
        // with the File folder under the program's own folder.
        const QString folder = programFolder() + QStringLiteral("/File");
        // Only Yes to the question about a missing association leads to a second call, which
        // passes the same file on to the file manager.
        QCOMPARE(desk.calls.size(), fileManager ? 2 : 1);
        QCOMPARE(desk.calls[0].what, QStringLiteral("document"));
        QCOMPARE(desk.calls[0].arguments, QStringList({"报告 1.xyz", folder}));
        if (fileManager) {
            QCOMPARE(desk.calls[1].what, QStringLiteral("filemanager"));
            QCOMPARE(desk.calls[1].arguments.first(), QStringLiteral("报告 1.xyz"));
        }
        // The picture button does the same.
        desk.documentResult = DesktopServices::Opened;
        // The result was set back to Opened first, because no further message is scripted for this
        // second opening.
        QTest::mouseClick(w.findChild<HoverButton *>(QStringLiteral("picEditFile")), Qt::LeftButton);
        QCOMPARE(desk.calls.last().what, QStringLiteral("document"));
    }

private:
    // Made anew in init() and released in cleanup(), so button states and the count of close
    // requests do not carry over between tests.
    std::unique_ptr<FakeMainFrame> m_frame;
};

// The class with Q_OBJECT is declared in a source file, so moc's output has to be included at its
// end, after the full declaration. Without it the build would lack the meta-object through which
// Qt Test finds the slots.
DOSSIVA_TEST(RepositoryTest)
#include "test_repository.moc"
