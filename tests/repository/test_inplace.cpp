/*
 * Checks that the repository window, when it updates its tree in place after its own writes, looks
 * just as a full reload would make it look. A test opens frmManager, writes through
 * openRegister(), calls rebuildRepository() and takes the window down as text with look();
 * cmdLoad_Click() then reloads everything, and a second look() must give the same text.
 * typeLoaded() tells the two ways apart: a type that is still read means an update in place, one
 * no longer read means that everything was rebuilt. Register and main frame are made anew for each
 * test row.
 */
#include "RepositoryFixture.h"
#include "RepositoryTree.h"
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Register.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "documents/DocumentStore.h"
#include "records/RepositoryRebuild.h"
#include "repository/RepositoryModel.h"
#include "repository/frmManager.h"

#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <sqlite3.h>
#include <QTreeView>

#include <functional>
#include <memory>

using RepositoryTree::picture;

namespace {

using Write = std::function<void(Database &)>;

RepositoryModel *modelOf(frmManager &w)
{
    // The cast gives null for any other model class and the callers do not test for it, so the
    // view must hold a RepositoryModel directly, with no proxy between.
    return qobject_cast<RepositoryModel *>(RepositoryTree::view(w)->model());
}

// Everything the operator sees and the commands act on, the records of every type last
// (reading them).
QString look(frmManager &w, const FakeMainFrame &frame)
{
    QTreeView *tree = RepositoryTree::view(w);
    const QAbstractItemModel *model = tree->model();
    const QModelIndex root = RepositoryTree::root(w);
    QStringList lines;
    lines << QStringLiteral("root %1 %2").arg(tree->isExpanded(root)).arg(picture(root));
    for (int i = 0; i < model->rowCount(root); ++i) {
        const QModelIndex type = model->index(i, 0, root);
        // Expansion and the presence of children are written as 1 or 0, so a closed type that has
        // lost its last record still shows a difference.
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(type.data().toString(), picture(type))
                     .arg(tree->isExpanded(type))
                     .arg(model->hasChildren(type));
    }
    // Selection, current item and scroll position belong to the view rather than the model, and
    // are easily lost when nodes are replaced.
    lines << QStringLiteral("selected %1, current '%2', scrolled %3")
                 .arg(tree->selectionModel()->selectedIndexes().size())
                 .arg(tree->currentIndex().data().toString())
                 .arg(tree->verticalScrollBar()->value());
    QStringList pane;
    for (int i = 0; i < 4; ++i)
        pane << w.detailField(i);
    // The texts go in with a single arg() call, so a percent sign in one of them is not taken for
    // a placeholder of the next.
    lines << QStringLiteral("pane '%1' %2 '%3'")
                 .arg(w.findChild<QLabel *>(QStringLiteral("lblFileCaption"))->text(), pane.join(QLatin1Char('|')),
                      w.shownRecordNo());
    QString commands;
    // One digit for each command, menu actions first and toolbar positions after. An action that
    // is not found would be a null pointer here, so the names must match those in the window.
    for (const char *name : {"MnuAddFile", "MnuModifyFile", "MnuDeleteFile", "MnuOpenFile", "MnuSearchFile"})
        commands += w.findChild<QAction *>(QLatin1String(name))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    for (int position : {5, 6, 7, 9, 11})
        commands += frame.toolbarEnabled(position) ? QLatin1Char('1') : QLatin1Char('0');
    lines << QStringLiteral("commands ") + commands;
    lines << QStringLiteral("current ") + appState().CurrentType + QLatin1Char('/') + appState().CurrentRecordNo;
    // Reading the tree's text loads the types, so typeLoaded() says nothing about an update once
    // look() has run.
    lines << RepositoryTree::treeText(w);
    return lines.join(QLatin1Char('\n'));
}

Records::Record record(const QString &type, const QString &number, const QString &file = QString())
{
    // The parameters start with the type, but the record starts with its number and ends with the
    // type.
    return {number, file, QString(), QString(), type};
}

} // namespace

class InPlaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(100); }

    void init()
    {
        AppState::reset();
        clearSettings();
        // Comes after the reset, which would otherwise undo it.
        appState().CurrentAuthority = QStringLiteral("超级权限");
        m_frame = std::make_unique<FakeMainFrame>();
        m_reg = std::make_unique<TestRegister>();
        // Enough types to scroll; the ones written under are A, B and Q.
        for (int i = 0; i < 40; ++i)
            m_reg->addType(QStringLiteral("填%1").arg(i, 2, 10, QLatin1Char('0')));
        // Added out of alphabetical order, and 空 never gets a record, so the tree also has a type
        // without children.
        for (const char *type : {"Q", "B", "A", "空"})
            m_reg->addType(QString::fromUtf8(type));
        m_reg->addRecord(QStringLiteral("A"), QStringLiteral("A-1"), QStringLiteral("a1.doc"));
        m_reg->addRecord(QStringLiteral("B"), QStringLiteral("B-1"));
        m_reg->addRecord(QStringLiteral("A"), QStringLiteral("A-2"), QStringLiteral("a2.doc"));
        m_reg->addRecord(QStringLiteral("Q"), QStringLiteral("Q-1"));
        // The loop above pads its counter to two digits, so i = 7 gives the name 填07 and this
        // record lands under one of the filler types.
        m_reg->addRecord(QStringLiteral("填07"), QStringLiteral("F-7"));
    }

    void cleanup()
    {
        // The window under test is a local of the test function and is already gone here, so
        // neither the register nor the frame is taken away from under it.
        m_reg.reset();
        m_frame.reset();
    }

    // After this window's own writes the tree shows what a rebuild shows, and the types
    // not written under keep what they had read.
    void ownWritesShowAsARebuildWould_data()
    {
        QTest::addColumn<QString>("search");
        // Must be A or B, the two types the test expands, and not one the write touches.
        QTest::addColumn<QString>("kept"); // a type whose records stay read
        QTest::addColumn<Write>("write");
        const auto add = [](Database &db) { Records::insert(db, record(QStringLiteral("A"), QStringLiteral("A-11"))); };
        const auto modify = [](Database &db) {
            // A-1 is the record chosen in the window, so this row changes the very node that is
            // selected and shown in the pane.
            Records::replace(db, QStringLiteral("A"), QStringLiteral("A-1"), record(QStringLiteral("A"), QStringLiteral("A-10")));
        };
        const auto remove = [](Database &db) { Repository::deleteRecord(db, QStringLiteral("A"), QStringLiteral("A-2")); };
        const auto removeLast = [](Database &db) { Repository::deleteRecord(db, QStringLiteral("B"), QStringLiteral("B-1")); };
        const auto addType = [](Database &db) { ArchiveTypes::add(db, QStringLiteral("甲")); };
        const auto renameType = [](Database &db) { ArchiveTypes::rename(db, QStringLiteral("A"), QStringLiteral("Zed")); };
        const auto renameCase = [](Database &db) { ArchiveTypes::rename(db, QStringLiteral("B"), QStringLiteral("b")); };
        // Takes away the type that holds the chosen record, and so the current item with it.
        const auto removeType = [](Database &db) { ArchiveTypes::remove(db, QStringLiteral("A")); };
        // Seven writes answered by a single update. X becomes Y and its X-1 becomes Y-1, while Z
        // comes and goes, so what remains is A-12 under A and a new type Y with Y-1. Later writes
        // use names that only exist because of earlier ones, so the update has to follow them in
        // order.
        const auto session = [](Database &db) {
            ArchiveTypes::add(db, QStringLiteral("X"));
            Records::insert(db, record(QStringLiteral("X"), QStringLiteral("X-1")));
            Records::insert(db, record(QStringLiteral("A"), QStringLiteral("A-12")));
            ArchiveTypes::rename(db, QStringLiteral("X"), QStringLiteral("Y"));
            ArchiveTypes::add(db, QStringLiteral("Z"));
            ArchiveTypes::remove(db, QStringLiteral("Z"));
            Records::replace(db, QStringLiteral("Y"), QStringLiteral("X-1"), record(QStringLiteral("Y"), QStringLiteral("Y-1")));
        };
        // An update with nothing to apply must leave the window as it is, too.
        const auto nothing = [](Database &) {};
        const struct {
            const char *name;
            Write write;
            const char *kept;
        } writes[] = {{"add", add, "B"},
                      {"modify", modify, "B"},
                      {"delete", remove, "B"},
                      {"delete the last of a type", removeLast, "A"},
                      {"type added", addType, "A"},
                      {"type renamed", renameType, "B"},
                      {"type renamed, letter case", renameCase, "A"},
                      {"type deleted", removeType, "B"},
                      {"several writes", session, "B"},
                      {"nothing written", nothing, "A"}};
        // Every write runs twice, without a search and with "-1". A-1, A-10, A-11, A-12 and Y-1
        // contain that text and A-2 does not, so writes to records inside and outside the search
        // are both covered.
        for (const auto &w : writes) {
            QTest::addRow("%s", w.name) << QString() << QString::fromLatin1(w.kept) << w.write;
            QTest::addRow("%s, searching", w.name) << QStringLiteral("-1") << QString::fromLatin1(w.kept) << w.write;
        }
    }

    void ownWritesShowAsARebuildWould()
    {
        QFETCH(QString, search);
        QFETCH(QString, kept);
        QFETCH(Write, write);
        // Set before the window is made, so that its first load is already filtered.
        if (!search.isEmpty())
            appState().SearchFilter = {search, Repository::searchableFields()};
        frmManager w;
        w.resize(400, 300);
        w.show();
        // Lets the pending events run, so that the tree is laid out before its scroll range is
        // used.
        QTest::qWait(0);
        QTreeView *tree = RepositoryTree::view(w);
        // The operator has opened types, scrolled, and chosen a record.
        for (const char *type : {"A", "B"})
            tree->expand(RepositoryTree::typeNode(w, QString::fromUtf8(type)));
        // A plain QModelIndex is good only until the model changes, so it is not used again after
        // the write.
        const QModelIndex chosen = RepositoryTree::recordNode(w, QStringLiteral("A-1"));
        tree->setCurrentIndex(chosen);
        // Making an index current is not a click, so the handler is called directly to choose the
        // record as the operator would.
        w.TreeView_NodeClick(chosen);
        tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
        // Guards the test itself: without a scroll range the position would be 0 in both looks and
        // a lost position would go unnoticed.
        QVERIFY(tree->verticalScrollBar()->value() > 0);

        {
            Database db = openRegister();
            write(db);
        }
        // As a rebuild, the update leaves the current type and record alone.
        const QString current = appState().CurrentType + QLatin1Char('/') + appState().CurrentRecordNo;
        rebuildRepository();
        QCOMPARE(appState().CurrentType + QLatin1Char('/') + appState().CurrentRecordNo, current);
        // A server register keeps no count of writes: there every write rebuilds.
        if (!m_reg->onServer())
            QVERIFY(modelOf(w)->typeLoaded(kept));
        const QString inPlace = look(w, *m_frame);
        // The full reload that serves as the reference; the look before it has to be taken first,
        // since this replaces what the update left.
        w.cmdLoad_Click();
        QCOMPARE(inPlace, look(w, *m_frame));
    }

    // Latin letters find records by the pinyin of their type's name too: a rename can change
    // which records of the type the search finds.
    void aRenameUnderAPinyinSearchFindsAsARebuildWould_data()
    {
        // The search is "jia". 甲 and 家 are read jia and 乙 is read yi, so the first row renames out
        // of the search and the second into it.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("its records no longer found") << QStringLiteral("甲") << QStringLiteral("乙");
        QTest::newRow("its records found now") << QStringLiteral("乙") << QStringLiteral("家");
    }

    void aRenameUnderAPinyinSearchFindsAsARebuildWould()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        m_reg->addType(from);
        // The number has none of the searched letters, so only the type's name can bring this
        // record into the result.
        m_reg->addRecord(from, QStringLiteral("R-1"));
        appState().SearchFilter = {QStringLiteral("jia"), Repository::searchableFields()};
        frmManager w;
        w.show();
        QTest::qWait(0);
        // Opened under its old name, so the rename meets a type the operator is already looking
        // into.
        RepositoryTree::view(w)->expand(RepositoryTree::typeNode(w, from));
        {
            Database db = openRegister();
            QCOMPARE(ArchiveTypes::rename(db, from, to), ArchiveTypes::Write::Done);
        }
        rebuildRepository();
        const QString inPlace = look(w, *m_frame);
        w.cmdLoad_Click();
        QCOMPARE(inPlace, look(w, *m_frame));
    }

    // A document's text is read behind the writes, which are counted without it: a search in
    // the documents finds a text read meanwhile after this window's next write, as a rebuild
    // does.
    void aDocumentReadMeanwhileIsFoundAsARebuildWould()
    {
        if (m_reg->onServer())
            QSKIP("a server register keeps no documents' text");
        {
            Database db = openRegister();
            Transaction queueing(db);
            DocumentStore::queue(db, QStringLiteral("B-1"), QStringLiteral("b.pdf"));
            queueing.commit();
        }
        // Only the documents are searched, so B-1 cannot be found before its text is stored.
        appState().SearchFilter = {QStringLiteral("合同"), {Repository::DocumentsField}};
        frmManager w;
        w.show();
        QTest::qWait(0);
        RepositoryTree::view(w)->expand(RepositoryTree::typeNode(w, QStringLiteral("B")));
        {
            Database db = openRegister();
            // Claims entries until the one for B-1 comes up. Others, such as those records with a
            // file in init() may have queued, are marked as failed and passed over. If the queue
            // runs out first, claim() gives nothing and QVERIFY ends the test, so the loop cannot
            // go on for ever.
            for (;;) {
                const std::optional<DocumentStore::Entry> entry = DocumentStore::claim(db, QStringLiteral("test/1"));
                QVERIFY(entry);
                if (entry->record != QLatin1String("B-1")) {
                    DocumentStore::fail(db, *entry, QStringLiteral("test/1"), QStringLiteral("-"));
                    continue;
                }
                // The stored text 合同正文 contains the searched word 合同.
                QVERIFY(DocumentStore::store(db, *entry, QStringLiteral("test/1"), {{1, QStringLiteral("合同正文")}}));
                break;
            }
            // Storing the text is not counted as a write, so this insert is what gives the window
            // something to update for.
            Records::insert(db, record(QStringLiteral("A"), QStringLiteral("A-11")));
        }
        rebuildRepository();
        const QString inPlace = look(w, *m_frame);
        w.cmdLoad_Click();
        // Without this check the test would also pass if both looks had failed to find the
        // document.
        QVERIFY(RepositoryTree::treeText(w).contains(QLatin1String("B:B-1")));
        QCOMPARE(inPlace, look(w, *m_frame));
    }

    // Another instance's write, or a register that keeps no count: everything is read again.
    void othersWritesRebuildEverything_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("another instance wrote") << R"(INSERT INTO "Detail" VALUES ('B-2', '', '', '', 'B'))";
        QTest::newRow("a register without a count") << R"(DROP TABLE "Revision")";
    }

    void othersWritesRebuildEverything()
    {
        QFETCH(QString, other);
        if (m_reg->onServer())
            QSKIP("a server register keeps no count of writes");
        frmManager w;
        w.show();
        QTest::qWait(0);
        RepositoryTree::view(w)->expand(RepositoryTree::typeNode(w, QStringLiteral("Q")));
        // Makes sure Q was read at all, or its being unread after the update would prove nothing.
        QVERIFY(modelOf(w)->typeLoaded(QStringLiteral("Q")));
        if (other.startsWith(QLatin1String("DROP"))) {
            // Past the guard, as a tool of the versions before the count would.
            Database db = openRegister();
            // An authorizer belongs to a single connection, and a null callback removes it from
            // this one only.
            sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
            db.exec(other);
        } else {
            // Goes past the application's write functions, which makes it count as the write of
            // another instance.
            m_reg->exec(other);
        }
        {
            Database db = openRegister();
            Records::insert(db, record(QStringLiteral("A"), QStringLiteral("A-3")));
        }
        rebuildRepository();
        // Q was not written under, so only a rebuild of everything can have dropped its records.
        QVERIFY(!modelOf(w)->typeLoaded(QStringLiteral("Q")));
        // Fits both rows: where the other instance added B-2 the text goes on after B-1, and
        // contains() accepts that.
        QVERIFY(RepositoryTree::treeText(w).contains(QStringLiteral("A:A-1,A-2,A-3 B:B-1")));
        // Once read, the register without a count rebuilds at every write; with one, a
        // write of this window goes in place again.
        RepositoryTree::view(w)->expand(RepositoryTree::typeNode(w, QStringLiteral("Q")));
        {
            Database db = openRegister();
            Records::insert(db, record(QStringLiteral("A"), QStringLiteral("A-4")));
        }
        rebuildRepository();
        // Expected true for the INSERT row, where the count is there and the window has caught up,
        // and false for the DROP row.
        QCOMPARE(modelOf(w)->typeLoaded(QStringLiteral("Q")), !other.contains(QLatin1String("DROP")));
    }

    // A type read after another instance wrote shows what is there now; the next write of
    // this window then reads everything again.
    void aTypeReadAfterAnotherWriteLeadsToARebuild()
    {
        frmManager w;
        w.show();
        QTest::qWait(0);
        // Q has not been opened yet, so its records are first read below, when Q-2 is already
        // there.
        m_reg->exec(R"(INSERT INTO "Detail" VALUES ('Q-2', '', '', '', 'Q'))");
        QCOMPARE(RepositoryTree::childTexts(RepositoryTree::typeNode(w, QStringLiteral("Q"))),
                 QStringList({"Q-1", "Q-2"}));
        // B is read after the foreign write and is up to date, yet it must be dropped as well: the
        // window cannot tell from the count what the other instance changed.
        RepositoryTree::view(w)->expand(RepositoryTree::typeNode(w, QStringLiteral("B")));
        {
            Database db = openRegister();
            Records::insert(db, record(QStringLiteral("A"), QStringLiteral("A-3")));
        }
        rebuildRepository();
        QVERIFY(!modelOf(w)->typeLoaded(QStringLiteral("B")));
    }

private:
    // Made by init() and released by cleanup() around each test row, so no row sees the records or
    // toolbar states of another.
    std::unique_ptr<FakeMainFrame> m_frame;
    std::unique_ptr<TestRegister> m_reg;
};

DOSSIVA_TEST(InPlaceTest)
#include "test_inplace.moc"
