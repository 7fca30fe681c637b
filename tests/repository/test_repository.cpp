#include "RepositoryFixture.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/HoverButton.h"
#include "app/Register.h"
#include "app/Settings.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "repository/frmManager.h"

#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryFile>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using Answer = MessageBox::Answer;

namespace {

QTreeWidget *treeOf(frmManager &w)
{
    return w.findChild<QTreeWidget *>(QStringLiteral("TreeView"));
}

QAction *item(frmManager &w, const char *name)
{
    return w.findChild<QAction *>(QLatin1String(name));
}

QTreeWidgetItem *typeNode(frmManager &w, const QString &type)
{
    QTreeWidgetItem *root = treeOf(w)->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == type)
            return root->child(i);
    return nullptr;
}

QTreeWidgetItem *recordNode(frmManager &w, const QString &number)
{
    QTreeWidgetItem *root = treeOf(w)->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        for (int j = 0; j < root->child(i)->childCount(); ++j)
            if (root->child(i)->child(j)->text(0) == number)
                return root->child(i)->child(j);
    return nullptr;
}

QStringList childTexts(QTreeWidgetItem *node)
{
    QStringList texts;
    for (int i = 0; node && i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

// "type: records; type: records" for the whole tree.
QString treeText(frmManager &w)
{
    QStringList parts;
    QTreeWidgetItem *root = treeOf(w)->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        parts << root->child(i)->text(0) + QStringLiteral(":") +
                     childTexts(root->child(i)).join(QLatin1Char(','));
    return parts.join(QLatin1Char(' '));
}

QString picture(QTreeWidgetItem *node)
{
    return node->data(0, frmManager::PictureRole).toString();
}

void click(frmManager &w, QTreeWidgetItem *node)
{
    treeOf(w)->setCurrentItem(node);
    w.TreeView_NodeClick(node);
}

// The four detail fields joined, for short comparisons.
QString fields(frmManager &w)
{
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << w.detailField(i);
    return texts.join(QLatin1Char('|'));
}

bool editFileVisible(frmManager &w)
{
    return !w.findChild<HoverButton *>(QStringLiteral("picEditFile"))->isHidden();
}

} // namespace

class RepositoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(100); }

    void init()
    {
        AppState::reset();
        clearSettings();
        m_frame = std::make_unique<FakeMainFrame>();
    }

    void cleanup() { m_frame.reset(); }

    void treeHoldsSortedTypesAndRecordsInQueryOrder()
    {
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
        appState().CurrentType = QStringLiteral("before");
        appState().CurrentRecordNo = QStringLiteral("N-0");
        frmManager w;

        QTreeWidget *tree = treeOf(w);
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("档案仓库"));
        QCOMPARE(root->data(0, frmManager::MarkerRole).toString(), QStringLiteral("Tessaro"));
        QVERIFY(root->isExpanded());
        QCOMPARE(picture(root), QStringLiteral("Open"));
        // Types by name (Han by reading, letter case ignored); records as the register holds them.
        QCOMPARE(treeText(w), QStringLiteral("报告: 合同:H-1 空类: Alpha:C-3,A-1,B-2,D-4 beta: gamma:G-1"));
        QTreeWidgetItem *alpha = typeNode(w, QStringLiteral("Alpha"));
        QCOMPARE(alpha->data(0, frmManager::MarkerRole).toString(), QStringLiteral("File"));
        QCOMPARE(alpha->data(0, frmManager::KeyRole).toString(), QStringLiteral("Alpha"));
        QCOMPARE(picture(alpha), QStringLiteral("SClosed"));
        QTreeWidgetItem *record = alpha->child(0);
        QCOMPARE(record->data(0, frmManager::MarkerRole).toString(), QStringLiteral("SFile"));
        QCOMPARE(record->data(0, frmManager::KeyRole).toString(), QStringLiteral("C-3"));
        QCOMPARE(picture(record), QStringLiteral("File"));
        QVERIFY(!(record->flags() & Qt::ItemIsEditable));
        QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);

        // After the rebuild: nothing selected, an empty pane, the selection kept in AppState.
        QVERIFY(tree->selectedItems().isEmpty());
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lblFileCaption"))->text(), QStringLiteral("档案仓库"));
        QCOMPARE(fields(w), QStringLiteral("|||"));
        QCOMPARE(appState().CurrentType, QStringLiteral("before"));
        QCOMPARE(appState().CurrentRecordNo, QStringLiteral("N-0"));
        QVERIFY(appState().RepositoryOpen);
        QCOMPARE(Windows::repository(), static_cast<RepositoryWindow *>(&w));

        // Expansion pictures; a type without records keeps its closed picture.
        alpha->setExpanded(true);
        QCOMPARE(picture(alpha), QStringLiteral("SOpen"));
        alpha->setExpanded(false);
        QCOMPARE(picture(alpha), QStringLiteral("SClosed"));
        QTreeWidgetItem *empty = typeNode(w, QStringLiteral("空类"));
        empty->setExpanded(true);
        QCOMPARE(picture(empty), QStringLiteral("SClosed"));
        root->setExpanded(false);
        QCOMPARE(picture(root), QStringLiteral("Closed"));
    }

    void emptyOrUnreadableRegisterLeavesTheRootAlone()
    {
        {
            TestRegister reg;
            frmManager w;
            QCOMPARE(treeOf(w)->topLevelItemCount(), 1);
            QCOMPARE(treeOf(w)->topLevelItem(0)->childCount(), 0);
        }
        // A register that went away: one message, then the root alone.
        appState().DatabasePath = QStringLiteral("/nonexistent/File.Mdb");
        appState().ConnectString = ConnectString::make(QStringLiteral("kqzpwvtrxmb"));
        ScriptedMessages msgs;
        msgs.expect([](const MessageBox::Message &m) { QVERIFY(!m.text.isEmpty()); });
        frmManager w;
        QVERIFY(msgs.allAnswered());
        QCOMPARE(treeOf(w)->topLevelItem(0)->childCount(), 0);
    }

    void searchNarrowsOnlyTheRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("tree");
        const QStringList all = {QStringLiteral("档案号"), QStringLiteral("文件名"),
                                 QStringLiteral("文件说明"), QStringLiteral("参考说明")};
        QTest::newRow("percent is literal") << "50%" << all << "A:R1 B:";
        QTest::newRow("underscore is literal") << "a_c" << all << "A:R3 B:";
        QTest::newRow("backslash is literal") << "x\\y" << all << "A: B:R5";
        QTest::newRow("letter case beyond ascii") << "ÄRGER" << all << "A: B:R4";
        QTest::newRow("apostrophe") << "o'neil" << all << "A: B:R6";
        QTest::newRow("only numbers")
            << "R" << QStringList{QStringLiteral("档案号")} << "A:R1,R2,R3 B:R4,R5,R6";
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
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("node");
        // add modify delete search open, "1" enabled
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("current"); // CurrentType/CurrentRecordNo afterwards

        const QString detail = QStringLiteral("T|r1.doc|说明|参考");
        const QString blankDetail = QStringLiteral("T|   |d|");
        struct Level {
            const char *name;
            const char *text;
            bool details; // sees details and may open
            bool modify;
            bool search;
        };
        const Level levels[] = {{"add only", "只能添加", false, false, false},
                                {"no modify", "不能修改", true, false, true},
                                {"may modify", "可以修改", true, true, true},
                                {"super", "超级权限", true, true, true},
                                {"unknown", "管理员", false, false, false}};
        for (const Level &l : levels) {
            const QString s = l.search ? QStringLiteral("1") : QStringLiteral("0");
            const QString m = l.modify ? QStringLiteral("11") : QStringLiteral("00");
            const QString d = l.details ? QStringLiteral("1") : QStringLiteral("0");
            QTest::addRow("%s root", l.name) << l.text << "root" << QStringLiteral("000") + s + "0"
                                             << "|||"
                                             << "X/X-9";
            QTest::addRow("%s type", l.name) << l.text << "T" << QStringLiteral("100") + s + "0"
                                             << "|||"
                                             << "T/";
            QTest::addRow("%s record", l.name) << l.text << "N-1" << QStringLiteral("1") + m + s + d
                                               << (l.details ? detail : QStringLiteral("|||")) << "T/N-1";
            QTest::addRow("%s record without file", l.name)
                << l.text << "N-2" << QStringLiteral("1") + m + s + "0"
                << (l.details ? blankDetail : QStringLiteral("|||")) << "T/N-2";
        }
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
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"), QStringLiteral("   "), QStringLiteral("d"));
        appState().CurrentAuthority = authority;
        appState().CurrentType = QStringLiteral("X");
        appState().CurrentRecordNo = QStringLiteral("X-9");
        frmManager w;

        QTreeWidgetItem *n = node == QLatin1String("root") ? treeOf(w)->topLevelItem(0)
                             : node == QLatin1String("T")  ? typeNode(w, node)
                                                           : recordNode(w, node);
        QVERIFY(n);
        click(w, n);

        const auto bit = [](bool on) { return on ? QLatin1Char('1') : QLatin1Char('0'); };
        QString menus, buttons;
        for (const char *name :
             {"MnuAddFile", "MnuModifyFile", "MnuDeleteFile", "MnuSearchFile", "MnuOpenFile"})
            menus += bit(item(w, name)->isEnabled());
        for (int position : {5, 6, 7, 9})
            buttons += bit(m_frame->toolbarEnabled(position));
        QCOMPARE(menus, enabled);
        QCOMPARE(buttons, enabled.left(4));
        QCOMPARE(fields(w), shown);
        QCOMPARE(editFileVisible(w), enabled.endsWith(QLatin1Char('1')));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lblFileCaption"))->text(), n->text(0));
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
        QTreeWidget *tree = treeOf(w);
        tree->setFocus();
        for (Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down})
            QTest::keyClick(tree, key);
        QCOMPARE(tree->currentItem() ? tree->currentItem()->text(0) : QString(), QStringLiteral("A-1"));
        QCOMPARE(w.shownRecordNo(), QStringLiteral("A-1"));
        QCOMPARE(appState().CurrentRecordNo, QStringLiteral("A-1"));
        QVERIFY(item(w, "MnuDeleteFile")->isEnabled());
        // A rebuild starts again with the types closed.
        w.cmdLoad_Click();
        QVERIFY(!typeNode(w, QStringLiteral("Alpha"))->isExpanded());
        appState().SearchFilter = {QStringLiteral("a"), {QStringLiteral("文件名")}};
        w.cmdLoad_Click();
        QVERIFY(!typeNode(w, QStringLiteral("Alpha"))->isExpanded());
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
        w.cmdLoad_Click();
        QCOMPARE(w.shownRecordNo(), QString());
        click(w, recordNode(w, QStringLiteral("N-1")));
        QCOMPARE(w.detailField(1), QStringLiteral("newer.doc"));
    }

    void deleteAsksWithNoAsDefaultAndRemovesTheRecord()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        QTemporaryFile associated;
        QVERIFY(associated.open());
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"), associated.fileName());
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-2"));
        appState().CurrentAuthority = QStringLiteral("可以修改");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));

        ScriptedMessages msgs;
        const auto question = [](const MessageBox::Message &m) {
            QCOMPARE(m.text, QStringLiteral("真的要删除档案吗？     \n\nN-1 [是/否]？     "));
            QCOMPARE(m.title, QStringLiteral("档案删除后将不能恢复!"));
            QCOMPARE(m.buttons, MessageBox::Buttons::YesNo);
            QCOMPARE(m.icon, MessageBox::Icon::Critical);
            QCOMPARE(m.defaultButton, Answer::No);
        };
        msgs.expect(question, Answer::No);
        item(w, "MnuDeleteFile")->trigger();
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-1", "N-2"}));
        QCOMPARE(w.detailField(1), associated.fileName());

        msgs.expect(question, Answer::Yes);
        w.deleteCommand(); // as the toolbar runs it
        QVERIFY(msgs.allAnswered());
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-2"}));
        QCOMPARE(treeText(w), QStringLiteral("T:N-2"));
        QVERIFY(treeOf(w)->selectedItems().isEmpty());
        for (int position : {5, 6, 7})
            QVERIFY(!m_frame->toolbarEnabled(position));
        for (const char *name : {"MnuAddFile", "MnuModifyFile", "MnuDeleteFile"})
            QVERIFY(!item(w, name)->isEnabled());
        QVERIFY(QFile::exists(associated.fileName()));
    }

    void aFailedDeleteChangesNothing()
    {
        SKIP_ON_SERVER("a held file lock; the server's lock waits are tested in the server tests");
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));
        {
            // Another instance holds the write lock: the delete is reported and nothing goes.
            Database other = Database::open(reg.path(), appState().ConnectString);
            Transaction holding(other);
            ScriptedMessages msgs;
            msgs.expect([](const MessageBox::Message &m) { QCOMPARE(m.defaultButton, Answer::No); },
                        Answer::Yes);
            msgs.expect([](const MessageBox::Message &m) {
                QVERIFY(!m.text.isEmpty());
                QVERIFY(!m.text.contains(QLatin1String("真的要删除")));
            });
            w.deleteCommand();
            QVERIFY(msgs.allAnswered());
        }
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-1"}));
        QCOMPARE(treeText(w), QStringLiteral("T:N-1"));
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
        appState().CurrentAuthority = QStringLiteral("超级权限");
        frmManager w;
        click(w, recordNode(w, QStringLiteral("N-1")));
        // The level drops while everything is enabled: the commands themselves refuse.
        appState().CurrentAuthority = authority;
        ScriptedMessages msgs; // any question would fail the test
        ScriptedDesktop desk;
        w.deleteCommand();
        w.modifyCommand();
        w.openAssociatedFile();
        if (authority == QStringLiteral("只能添加"))
            w.searchCommand(); // would block in a modal window if it opened
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail")")), QStringList({"N-1"}));
        QCOMPARE(desk.calls.size(), authority == QStringLiteral("只能添加") ? 0 : 1);
    }

    void toolbarFollowsOpenRebuildAndClose()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("T"));
        reg.addRecord(QStringLiteral("T"), QStringLiteral("N-1"));
        appState().CurrentAuthority = QStringLiteral("超级权限");
        const auto states = [this] {
            QString s;
            for (int position : {5, 6, 7, 9, 11})
                s += m_frame->toolbarEnabled(position) ? QLatin1Char('1') : QLatin1Char('0');
            return s;
        };
        Commands::openRepository();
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
        item(*w, "MnuReturn")->trigger();
        QCOMPARE(states(), QStringLiteral("00001"));
        QVERIFY(!appState().RepositoryOpen);
        QCOMPARE(Windows::repository(), nullptr);
        QCOMPARE(appState().CurrentRecordNo, QStringLiteral("N-1"));
        QTRY_VERIFY(m_frame->mdiArea()->subWindowList().isEmpty());
    }

    void lowLevelsGetAddAndLoseSearchAtOpening_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("states"); // toolbar 5 6 7 9 11, then MnuAddFile MnuSearchFile
        QTest::newRow("add only") << "只能添加"
                                  << "1000010";
        QTest::newRow("no modify") << "不能修改"
                                   << "1001011";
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
        item(w, "MnuExit")->trigger();
        QCOMPARE(m_frame->closeRequests, 1);
    }

    void splitterStartsFromTheStoredValue_data()
    {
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
        if (!stored.isNull())
            Settings::write(Settings::Split, stored);
        TestRegister reg;
        frmManager w;
        w.resize(600, 400);
        w.show();
        QCOMPARE(w.handleLeft(), handle);
        QCOMPARE(treeOf(w)->width(), int(handle / 15));
        QCOMPARE(w.findChild<QWidget *>(QStringLiteral("ListView"))->x(), qRound((handle + 40) / 15));
        // Laying out never writes the value.
        QCOMPARE(Settings::read(Settings::Split), stored.isNull() ? QString() : stored);
    }

    void splitterDragStopsAtItsLimits_data()
    {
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
        QCOMPARE(Settings::read(Settings::Split), QString::number(double(landed)));
    }

    void windowKeepsItsLeastSize()
    {
        TestRegister reg;
        frmManager w;
        w.show();
        w.resize(50, 120);
        QCOMPARE(w.size(), QSize(200, 200));
    }

    void openingTheAssociatedFile_data()
    {
        QTest::addColumn<int>("result");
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
        appState().CurrentAuthority = QStringLiteral("不能修改");
        frmManager w;
        w.show();
        click(w, recordNode(w, QStringLiteral("N-1")));
        ScriptedDesktop desk;
        desk.documentResult = result;
        ScriptedMessages msgs;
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
        const QString folder = programFolder() + QStringLiteral("/File");
        QCOMPARE(desk.calls.size(), fileManager ? 2 : 1);
        QCOMPARE(desk.calls[0].what, QStringLiteral("document"));
        QCOMPARE(desk.calls[0].arguments, QStringList({"报告 1.xyz", folder}));
        if (fileManager) {
            QCOMPARE(desk.calls[1].what, QStringLiteral("filemanager"));
            QCOMPARE(desk.calls[1].arguments.first(), QStringLiteral("报告 1.xyz"));
        }
        // The picture button does the same.
        desk.documentResult = DesktopServices::Opened;
        QTest::mouseClick(w.findChild<HoverButton *>(QStringLiteral("picEditFile")), Qt::LeftButton);
        QCOMPARE(desk.calls.last().what, QStringLiteral("document"));
    }

private:
    std::unique_ptr<FakeMainFrame> m_frame;
};

DOSSIVA_TEST(RepositoryTest)
#include "test_repository.moc"
