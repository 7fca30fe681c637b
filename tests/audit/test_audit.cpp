/*
 * Checks the trail of who changed what in a register: the row that a write leaves, the refusal of
 * statements that would alter the trail, and the window that lists, narrows and exports it. Most
 * tests write through one connection that carries an operator and a computer, then read back
 * through another connection or through frmAudit. The window lists as soon as it is built, so the
 * rows, the authority and the scripted messages must be in place before that. The handlers are
 * then mostly called directly, after the boxes have been set.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/Register.h"
#include "audit/AuditExport.h"
#include "audit/frmAudit.h"
#include "data/Audit.h"
#include "data/ConfigTable.h"
#include "data/ConnectString.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/UserTable.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

namespace {

// Who writes when a test names nobody else; the tests that use addRows give another operator, so
// the two sorts of rows can be told apart.
const AuditContext Clerk{QStringLiteral("李四"), QStringLiteral("pc-7")};

// Opens a connection of its own on each call. The context is set before the connection is handed
// out, because a row takes its operator and computer from the connection that writes it.
Database openAs(const TestRegister &reg, const AuditContext &who = Clerk)
{
    Database db = Database::open(reg.path(), ConnectString::make(reg.databasePassword()));
    db.setAuditContext(who);
    return db;
}

// An empty filter, and a cap of 1000 that lies far above the few rows of the tests that call this.
// The newest row comes first, so last() gives the oldest.
QList<Audit::Row> trail(const TestRegister &reg)
{
    Database db = openAs(reg);
    return Audit::read(db, {}, 1000);
}

// A register as the versions before the audit trail made it.
void dropTheTrail(const TestRegister &reg)
{
    Database db = openAs(reg);
    // SQLite asks the authorizer while it compiles a statement. It is taken off this one
    // connection, which would otherwise refuse the DROP, and the connection closes with the
    // function, so later ones keep theirs.
    sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
    db.exec(QStringLiteral(R"(DROP TABLE "Audit")"));
}

// Writes rows with the subjects "[t] 0" up to "[t] count-1", all in one transaction, so that they
// land together and 700 rows do not cost 700 commits.
void addRows(const TestRegister &reg, int count, const QString &operatorName)
{
    Database db = openAs(reg, {operatorName, QStringLiteral("pc")});
    Transaction transaction(db);
    for (int i = 0; i < count; ++i)
        Audit::record(db, {Audit::Kind::RecordAdd, QStringLiteral("[t] %1").arg(i), QString(), QString()});
    transaction.commit();
}

// A write to carry out and the row it must leave. The values before and after are JSON text, and
// an empty string stands where there is no such side, as before an addition or after a deletion.
struct Write {
    std::function<void(Database &)> run;
    QString kind;
    QString subject;
    QString before;
    QString after;
};

} // namespace

class AuditTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        clearSettings();
        AppState::reset();
        forgetRegister();
        appState().CurrentAuthority = QStringLiteral("超级权限");
    }

    void everyWriteLeavesItsRow_data()
    {
        // The table carries just an index into writes(), since a Write holds a function and is not
        // a type that the test table knows.
        QTest::addColumn<int>("write");
        for (int i = 0; i < int(writes().size()); ++i)
            QTest::addRow("%s", qPrintable(writes()[i].kind + QLatin1Char(' ') + writes()[i].subject)) << i;
    }

    // Each write of the program, with who did it, where, and the values before and after.
    void everyWriteLeavesItsRow()
    {
        QFETCH(int, write);
        const Write &w = writes()[write];
        TestRegister reg;
        // The starting point for each entry of writes(): one type with one record. The line break
        // in the description shows how such text is stored in the trail.
        reg.addType(QStringLiteral("公文"));
        reg.addRecord(QStringLiteral("公文"), QStringLiteral("A-1"), QStringLiteral("a.pdf"), QStringLiteral("说明\n两行"),
                      QStringLiteral("参考"));
        {
            // The connection is closed before the trail is read, so what the other connection sees
            // is what really reached the register.
            Database db = openAs(reg);
            w.run(db);
        }
        const QList<Audit::Row> rows = trail(reg);
        // Exactly one row for one action, also where a type is deleted together with the record in
        // it.
        QCOMPARE(rows.size(), 1);
        const Audit::Row &row = rows.first();
        QCOMPARE(row.kind, w.kind);
        QCOMPARE(row.subject, w.subject);
        QCOMPARE(row.before, w.before);
        QCOMPARE(row.after, w.after);
        QCOMPARE(row.operatorName, Clerk.operatorName);
        QCOMPARE(row.computer, Clerk.computer);
        // The stored time is in UTC. Ten minutes of leeway are plenty for a slow run, while a
        // local time stored by mistake would be off by the whole zone offset in most zones.
        QVERIFY(qAbs(row.at.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }

    // A write refused or rolled back leaves no row: the row is part of the write.
    void aWriteThatDoesNotLandLeavesNoRow()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("公文"));
        reg.addRecord(QStringLiteral("公文"), QStringLiteral("A-1"));
        {
            Database db = openAs(reg);
            // The stored number is A-1: numbers that differ only in letter case count as the same.
            QCOMPARE(Records::insert(db, {QStringLiteral("a-1"), {}, {}, {}, QStringLiteral("公文")}),
                     Records::Write::Duplicate);
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("公文")), ArchiveTypes::Write::Exists);
            // Never committed. It is destroyed before the connection declared above it, and so
            // rolls back the operator together with the row for it.
            Transaction abandoned(db);
            UserTable::insert(db, {QStringLiteral("王五"), QStringLiteral("x"), QStringLiteral("只能添加")});
        }
        QCOMPARE(trail(reg).size(), 0);
    }

    // No statement edits or deletes a row of the trail, nor adds one but its own.
    void theTrailIsAppendOnly_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("update") << R"(UPDATE "Audit" SET "Operator" = 'x')";
        QTest::newRow("delete") << R"(DELETE FROM "Audit")";
        QTest::newRow("drop") << R"(DROP TABLE "Audit")";
        QTest::newRow("alter") << R"(ALTER TABLE "Audit" RENAME TO "Gone")";
        QTest::newRow("insert") << R"(INSERT INTO "Audit" ("At", "Operator", "Computer", "Kind", "Subject", "Before", "After") VALUES ('', '', '', '', '', '', ''))";
        // Gives the first row's key, so that letting it through would overwrite that row without
        // any UPDATE or DELETE.
        QTest::newRow("replace a row")
            << R"(INSERT OR REPLACE INTO "Audit" VALUES (1, '', '', '', '', '', '', ''))";
        // Table names ignore letter case in SQL, so a guard that compares them exactly would let
        // this one pass.
        QTest::newRow("letter case") << R"(delete from audit)";
    }

    void theTrailIsAppendOnly()
    {
        QFETCH(QString, statement);
        TestRegister reg;
        addRows(reg, 2, QStringLiteral("admin"));
        Database db = openAs(reg);
        try {
            // The refusal may come from the statement or from the commit; both throw a
            // DatabaseError and end in the catch. QFAIL does not throw but returns, so a statement
            // that runs cannot be taken for a refusal.
            Transaction transaction(db);
            db.exec(statement);
            transaction.commit();
            QFAIL("the statement ran");
        } catch (const DatabaseError &) {
        }
        const QList<Audit::Row> rows = trail(reg);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].operatorName, QStringLiteral("admin"));
    }

    // The program creates nothing in an older register: it is written as before, and the
    // tool adds the trail.
    void aRegisterWithoutTheTrailIsWrittenAsBeforeUntilUpgraded()
    {
        TestRegister reg;
        dropTheTrail(reg);
        {
            Database db = openAs(reg);
            QCOMPARE(ArchiveTypes::add(db, QStringLiteral("公文")), ArchiveTypes::Write::Done);
            // The write succeeded, yet it must not have created the missing table on the side.
            QVERIFY(!db.hasTable(Audit::Table));
        }
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")")), QStringList{QStringLiteral("公文")});

        ScriptedMessages msgs;
        // Expected when the window is built, which finds no trail to list.
        msgs.expect(QStringLiteral("该数据库是用早期版本建立的，还没有操作记录。\n请用 dossiva-db upgrade 为它加上操作记录。"));
        {
            frmAudit window;
            QCOMPARE(window.rowsShown(), 0);
        }
        QVERIFY(msgs.allAnswered());

        // The second run finds the trail already there and must still end with exit code 0, so
        // that running the upgrade again does no harm.
        for (int run = 0; run < 2; ++run)
            QCOMPARE(QProcess::execute(QStringLiteral(DOSSIVA_DB_TOOL), {QStringLiteral("upgrade"), reg.path()}), 0);
        {
            Database db = openAs(reg);
            QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("公文"), QStringLiteral("合同")), ArchiveTypes::Write::Done);
        }
        // Only the rename is there: the type added before the upgrade gets no row afterwards.
        QCOMPARE(trail(reg).size(), 1);
    }

    // The windows' writes act as the operator logged in, on this computer.
    void theWindowsActAsTheOperatorLoggedIn()
    {
        TestRegister reg;
        // Set before openRegister, which is given no name and has to take the operator from the
        // application's state.
        appState().CurrentOperator = QStringLiteral("张三");
        {
            Database db = openRegister();
            ArchiveTypes::add(db, QStringLiteral("公文"));
        }
        // value(0) gives an empty row when the trail is empty, so the test then fails on a
        // comparison instead of reading past the list.
        const Audit::Row row = trail(reg).value(0);
        QCOMPARE(row.operatorName, QStringLiteral("张三"));
        QCOMPARE(row.computer, QSysInfo::machineHostName());
    }

    void onlyTheSuperAuthorityOpensTheWindow()
    {
        TestRegister reg;
        appState().CurrentAuthority = QStringLiteral("可以修改");
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("只有超级权限的操作员才能查看操作记录！"));
        Commands::openAuditTrail();
        QVERIFY(msgs.allAnswered());
        // The command stops before it makes a window, so there is none to be found, not even an
        // empty one.
        QVERIFY(!Windows::findInner(QStringLiteral("frmAudit")));
    }

    // Below the super authority every handler refuses by itself, the window's load included:
    // no row, no operator's name, no file.
    void everyHandlerRefusesBelowTheSuperAuthority_data()
    {
        QTest::addColumn<QString>("authority");
        for (const char *level : {"只能添加", "不能修改", "可以修改"})
            QTest::newRow(level) << QString::fromUtf8(level);
    }
    void everyHandlerRefusesBelowTheSuperAuthority()
    {
        QFETCH(QString, authority);
        TestRegister reg;
        addRows(reg, 3, QStringLiteral("甲"));
        appState().CurrentAuthority = authority;
        const QString refusal = QStringLiteral("只有超级权限的操作员才能查看操作记录！");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("trail.csv"));
        ScriptedDesktop desktop;
        // A file name lies ready, so an export that went ahead would have somewhere to write. The
        // empty list of calls further down shows that it was not even asked for.
        desktop.fileNames << path;
        ScriptedMessages msgs;
        // Three refusals: one as the window loads, one from the query and one from the export.
        msgs.expect(refusal).expect(refusal).expect(refusal);
        frmAudit window;
        window.cmdQuery_Click();
        window.cmdExport_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("cmbOperator"))->findText(QStringLiteral("甲")), -1);
        QCOMPARE(window.rowsShown(), 0);
        // No rows shown could also mean a page still to be fetched; this rules out that rows wait
        // behind the empty grid.
        QVERIFY(!window.grid()->model()->canFetchMore({}));
        QVERIFY(desktop.calls.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // A narrowing changed since the last query is listed before the export, so that the
    // file holds what the window shows.
    void theExportMatchesTheListing()
    {
        TestRegister reg;
        addRows(reg, 2, QStringLiteral("甲"));
        addRows(reg, 3, QStringLiteral("乙"));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("trail.csv"));
        ScriptedDesktop desktop;
        desktop.fileNames << path;
        ScriptedMessages msgs;
        // The message counts 2 records although the window first lists 5, as the export has to
        // follow the operator chosen after that.
        msgs.expect(QStringLiteral("操作记录已经导出到：\n") + path + QStringLiteral("\n\n共 2 条记录。"));
        frmAudit window;
        QCOMPARE(window.rowsMatching(), qint64(5));
        auto *operators = window.findChild<QComboBox *>(QStringLiteral("cmbOperator"));
        // Only the choice changes and no query is run, so the listing is out of date when the
        // export starts.
        operators->setCurrentIndex(operators->findText(QStringLiteral("甲")));
        window.cmdExport_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(window.rowsMatching(), qint64(2));
        QCOMPARE(window.grid()->model()->index(1, 1).data().toString(), QStringLiteral("甲"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Three line ends: the header and the two rows.
        QCOMPARE(file.readAll().count("\r\n"), 3);
    }

    // The export is a CSV file by its name: a name chosen without the ending gets it, so that
    // no other file (the register itself, a backup beside it) is ever replaced by the trail.
    void theExportIsNamedAsCsv_data()
    {
        QTest::addColumn<QString>("chosen");  // in the register's folder; "File.Mdb" is the register
        QTest::addColumn<QString>("written");
        QTest::newRow("the register") << "File.Mdb" << "File.Mdb.csv";
        QTest::newRow("a backup") << "File-20261201-080000.Mdb" << "File-20261201-080000.Mdb.csv";
        QTest::newRow("no ending") << "trail" << "trail.csv";
        // The ending is recognised whatever its letter case, so no second one is added.
        QTest::newRow("the ending in capitals") << "trail.CSV" << "trail.CSV";
    }
    void theExportIsNamedAsCsv()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        TestRegister reg;
        addRows(reg, 2, QStringLiteral("甲"));
        const QDir folder = QFileInfo(reg.path()).dir();
        const QString backup = folder.filePath(QStringLiteral("File-20261201-080000.Mdb"));
        // A real copy of the register, so that the row which chooses this name has a file that
        // could be lost.
        QVERIFY(QFile::copy(reg.path(), backup));
        // Gives empty bytes for a file that cannot be opened, so a missing export fails the check
        // for its leading mark.
        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray registerBytes = bytesOf(reg.path());
        const QByteArray backupBytes = bytesOf(backup);
        ScriptedDesktop desktop;
        desktop.fileNames << folder.filePath(chosen);
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("操作记录已经导出到：\n") + folder.filePath(written) + QStringLiteral("\n\n共 2 条记录。"));
        frmAudit window;
        window.cmdExport_Click();
        QVERIFY(msgs.allAnswered());
        // The three bytes that mark a file as UTF-8 stand at its start.
        QVERIFY(bytesOf(folder.filePath(written)).startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytesOf(reg.path()), registerBytes);
        QCOMPARE(bytesOf(backup), backupBytes);
    }

    // A link chosen as the file leads to the file it names, and never into the register.
    void theExportFollowsALinkButNeverIntoTheRegister_data()
    {
        QTest::addColumn<bool>("toRegister");
        QTest::newRow("a link to a file") << false;
        QTest::newRow("a link to the register") << true;
    }

    void theExportFollowsALinkButNeverIntoTheRegister()
    {
        QFETCH(bool, toRegister);
        TestRegister reg;
        if (reg.onServer())
            QSKIP("a register on a server has no file to link to");
        addRows(reg, 2, QStringLiteral("甲"));
        const QDir folder = QFileInfo(reg.path()).dir();
        // The link's own name ends in .csv in both cases, so the rule on names cannot help here;
        // the export has to look at where the link leads.
        const QString named = toRegister ? reg.path() : folder.filePath(QStringLiteral("named.csv"));
        const QString link = folder.filePath(QStringLiteral("trail.csv"));
        QVERIFY(QFile::link(named, link));
        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray registerBytes = bytesOf(reg.path());
        ScriptedDesktop desktop;
        desktop.fileNames << link;
        ScriptedMessages msgs;
        // Both messages name the link that was chosen, not the file behind it.
        msgs.expect(toRegister ? QStringLiteral("不能写入文件：\n") + link
                               : QStringLiteral("操作记录已经导出到：\n") + link + QStringLiteral("\n\n共 2 条记录。"));
        frmAudit window;
        window.cmdExport_Click();
        QVERIFY(msgs.allAnswered());
        QCOMPARE(bytesOf(reg.path()), registerBytes);
        // The link must still be one. Writing a new file and moving it over the chosen name would
        // replace the link and leave the file it names untouched.
        QVERIFY(QFileInfo(link).isSymLink());
        if (!toRegister)
            QVERIFY(bytesOf(named).startsWith("\xEF\xBB\xBF"));
    }

    // Dates at the ends of what the boxes offer; the order of the two does not matter.
    void datesAtTheirEdges_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<qint64>("rows");
        // Taken from a fresh date box and not written out, so the test goes right to the ends that
        // such a box allows.
        const QDate first = QDateEdit().minimumDate();
        const QDate last = QDateEdit().maximumDate();
        const QDate today = QDate::currentDate();
        QTest::newRow("yesterday to the last day") << today.addDays(-1) << last << qint64(4);
        // The later date stands in the first box, and the four rows of today must still be found.
        QTest::newRow("the last day to today") << last << today << qint64(4);
        QTest::newRow("first to last day") << first << last << qint64(4);
        // The last day a box can hold leaves no room for a later one, which matters where the end
        // of a range is worked out as the start of the next day.
        QTest::newRow("only the last day") << last << last << qint64(0);
        QTest::newRow("only the first day") << first << first << qint64(0);
        // The same day in both boxes means that whole day, not an empty span.
        QTest::newRow("only today") << today << today << qint64(4);
    }
    void datesAtTheirEdges()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(qint64, rows);
        TestRegister reg;
        addRows(reg, 4, QStringLiteral("甲"));
        frmAudit window;
        window.findChild<QCheckBox *>(QStringLiteral("chkDate"))->setChecked(true);
        window.findChild<QDateEdit *>(QStringLiteral("dtpFrom"))->setDate(from);
        window.findChild<QDateEdit *>(QStringLiteral("dtpTo"))->setDate(to);
        window.cmdQuery_Click();
        QCOMPARE(window.rowsMatching(), rows);
        // The number matching and the number loaded agree here only because four rows fit on one
        // page.
        QCOMPARE(window.rowsShown(), int(rows));
    }

    // Newest first, narrowed by operator, kind and date; a long trail a page at a time.
    void theWindowListsNarrowsAndPages()
    {
        TestRegister reg;
        // More than one page of 500. The one row added next by someone else is the newest and
        // brings the total to 701.
        addRows(reg, 700, QStringLiteral("甲"));
        {
            Database db = openAs(reg, {QStringLiteral("乙"), QStringLiteral("pc")});
            ArchiveTypes::add(db, QStringLiteral("公文"));
        }
        frmAudit window;
        window.show();
        auto *grid = window.grid();
        QCOMPARE(window.rowsMatching(), qint64(701));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblCount"))->text(), QStringLiteral("共 701 条记录"));
        // Column 1 holds the operator, 3 the kind and 4 the subject. Row 0 is the row written
        // last; row 1 is "[t] 699", the last of the 700 numbered from 0.
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("乙"));
        QCOMPARE(grid->model()->index(0, 3).data().toString(), QStringLiteral("添加档案类型"));
        QCOMPARE(grid->model()->index(1, 4).data().toString(), QStringLiteral("[t] 699"));
        QCOMPARE(window.rowsShown(), 500);
        // Does what a view does when it is scrolled to the end: the second page brings the other
        // 201 rows.
        grid->model()->fetchMore({});
        QCOMPARE(window.rowsShown(), 701);

        auto *operators = window.findChild<QComboBox *>(QStringLiteral("cmbOperator"));
        QCOMPARE(operators->count(), 3); // 全部操作员, 甲, 乙
        operators->setCurrentIndex(operators->findText(QStringLiteral("乙")));
        window.cmdQuery_Click();
        QCOMPARE(window.rowsMatching(), qint64(1));

        // Entry 0 stands for all operators. It is put back so that the next query narrows by kind
        // alone.
        operators->setCurrentIndex(0);
        auto *kinds = window.findChild<QComboBox *>(QStringLiteral("cmbKind"));
        // findText looks for the whole text by default, so this does not hit the longer kind that
        // begins with the same characters.
        kinds->setCurrentIndex(kinds->findText(QStringLiteral("添加档案")));
        window.cmdQuery_Click();
        QCOMPARE(window.rowsMatching(), qint64(700));

        kinds->setCurrentIndex(0);
        window.findChild<QCheckBox *>(QStringLiteral("chkDate"))->setChecked(true);
        auto *from = window.findChild<QDateEdit *>(QStringLiteral("dtpFrom"));
        auto *to = window.findChild<QDateEdit *>(QStringLiteral("dtpTo"));
        // All rows were written today, so a span that ends yesterday finds none, and moving its
        // end to today finds all 701.
        from->setDate(QDate::currentDate().addDays(-3));
        to->setDate(QDate::currentDate().addDays(-1));
        window.cmdQuery_Click();
        QCOMPARE(window.rowsMatching(), qint64(0));
        to->setDate(QDate::currentDate());
        window.cmdQuery_Click();
        QCOMPARE(window.rowsMatching(), qint64(701));
    }

    // Enter lists what the boxes narrow, as the button drawn as the default one does; Esc
    // closes the window, as in the other inner windows.
    void enterQueriesAndEscapeCloses_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter in the kind box") << QStringLiteral("cmbKind") << int(Qt::Key_Return) << false;
        // The keypad's Enter is a key code of its own and has to be handled beside the main one.
        QTest::newRow("keypad Enter in the operator box") << QStringLiteral("cmbOperator") << int(Qt::Key_Enter)
                                                          << false;
        QTest::newRow("Enter on the date check box") << QStringLiteral("chkDate") << int(Qt::Key_Return) << false;
        QTest::newRow("Esc in the kind box") << QStringLiteral("cmbKind") << int(Qt::Key_Escape) << true;
        QTest::newRow("Esc in the grid") << QStringLiteral("Grid1") << int(Qt::Key_Escape) << true;
    }
    void enterQueriesAndEscapeCloses()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, closes);
        TestRegister reg;
        addRows(reg, 2, QStringLiteral("甲"));
        {
            Database db = openAs(reg, {QStringLiteral("乙"), QStringLiteral("pc")});
            ArchiveTypes::add(db, QStringLiteral("公文"));
        }
        // Made on the heap because Esc makes the window close and delete itself; the QPointer then
        // turns null, which is how the test sees it.
        QPointer<frmAudit> window = new frmAudit;
        window->show();
        QCOMPARE(window->rowsMatching(), qint64(3));
        auto *kinds = window->findChild<QComboBox *>(QStringLiteral("cmbKind"));
        // Narrows the list without a query, so the count can fall from 3 to 1 only if the key runs
        // one.
        kinds->setCurrentIndex(kinds->findText(QStringLiteral("添加档案类型")));
        QWidget *target = window->findChild<QWidget *>(focus);
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key));
        // A window that closes this way is deleted later, from the event loop, which does not run
        // here. Such pending deletions are therefore carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window.isNull(), closes);
        if (closes)
            return;
        QCOMPARE(window->rowsMatching(), qint64(1));
        // Enter left the window open and nothing else owns it.
        delete window.data();
    }

    // The export: a mark for UTF-8, the header, every row the narrowing lets through.
    void theWindowExportsWhatItLists()
    {
        TestRegister reg;
        {
            Database db = openAs(reg);
            // The comma in the name forces quotes around the fields that hold it.
            ArchiveTypes::add(db, QStringLiteral("公文, 合同"));
        }
        // Rows of another operator, which the narrowing must keep out of the file.
        addRows(reg, 3, QStringLiteral("甲"));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("trail.csv"));
        ScriptedDesktop desktop;
        desktop.fileNames << path;
        ScriptedMessages msgs;
        msgs.expect(QStringLiteral("操作记录已经导出到：\n") + path + QStringLiteral("\n\n共 1 条记录。"));
        frmAudit window;
        auto *operators = window.findChild<QComboBox *>(QStringLiteral("cmbOperator"));
        operators->setCurrentIndex(operators->findText(Clerk.operatorName));
        window.cmdExport_Click();
        QVERIFY(msgs.allAnswered());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The newest row comes first and this one was written before the others, so it is the
        // last. Its time is read back because the test cannot know the exact second.
        const Audit::Row row = trail(reg).last();
        // Times are written in local time. Fields with a comma are quoted and the quotes inside
        // them doubled; the empty value before the change leaves two commas side by side.
        const QByteArray expected =
            QByteArray("\xEF\xBB\xBF") + QStringLiteral("时间,操作员,计算机,类别,内容,修改前,修改后\r\n").toUtf8()
            + row.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8()
            + QStringLiteral(",李四,pc-7,添加档案类型,\"[公文, 合同]\",,\"{\"\"类型\"\":\"\"公文, 合同\"\",\"\"档案数\"\":\"\"0\"\"}\"\r\n")
                  .toUtf8();
        QCOMPARE(bytes, expected);
    }

private:
    // Built once, on the first call, and then kept, so the index in the test table and the
    // reference held by the test stay valid. Each entry starts from the one type and one record
    // that everyWriteLeavesItsRow puts in.
    static const QList<Write> &writes()
    {
        // In a raw string the \n stays a backslash and an n: the line break is stored in its
        // escaped JSON form, not as a real break.
        const QString a1 = QStringLiteral(
            R"({"档案号":"A-1","文件名":"a.pdf","文件说明":"说明\n两行","参考说明":"参考","类型":"公文"})");
        const QString b2 = QStringLiteral(R"({"档案号":"B-2","文件名":"","文件说明":"","参考说明":"","类型":"公文"})");
        static const QList<Write> list{
            {[](Database &db) { Records::insert(db, {QStringLiteral("B-2"), {}, {}, {}, QStringLiteral("公文")}); },
             QStringLiteral("record.add"), QStringLiteral("[公文] B-2"), QString(), b2},
            {[](Database &db) {
                 // The record gets a new number. The subject names it by its old one, while the
                 // new number appears only in the values after the change.
                 Records::replace(db, QStringLiteral("公文"), QStringLiteral("A-1"),
                                  {QStringLiteral("B-2"), {}, {}, {}, QStringLiteral("公文")});
             },
             QStringLiteral("record.modify"), QStringLiteral("[公文] A-1"), a1, b2},
            {[](Database &db) { Repository::deleteRecord(db, QStringLiteral("公文"), QStringLiteral("A-1")); },
             QStringLiteral("record.delete"), QStringLiteral("[公文] A-1"), a1, QString()},
            {[](Database &db) { ArchiveTypes::add(db, QStringLiteral("合同")); }, QStringLiteral("type.add"),
             QStringLiteral("[合同]"), QString(), QStringLiteral(R"({"类型":"合同","档案数":"0"})")},
            {[](Database &db) { ArchiveTypes::rename(db, QStringLiteral("公文"), QStringLiteral("合同")); },
             QStringLiteral("type.rename"), QStringLiteral("[公文] → [合同]"),
             QStringLiteral(R"({"类型":"公文","档案数":"1"})"), QStringLiteral(R"({"类型":"合同","档案数":"1"})")},
            {[](Database &db) { ArchiveTypes::remove(db, QStringLiteral("公文")); }, QStringLiteral("type.delete"),
             QStringLiteral("[公文] 及其 1 条档案"), QStringLiteral(R"({"类型":"公文","档案数":"1"})"), QString()},
            {[](Database &db) {
                 // The values before are all empty but still listed by name, so the row shows that
                 // the company's details had not been filled in.
                 ConfigTable::replace(db, {QStringLiteral("某公司"), QStringLiteral("地址"), QStringLiteral("电话"),
                                           QStringLiteral("传真"), QStringLiteral("人"), QString()});
             },
             QStringLiteral("company"), QStringLiteral("公司信息"),
             QStringLiteral(R"({"公司名称":"","公司地址":"","公司电话":"","公司传真":"","负责人":"","桌面图片路径":""})"),
             QStringLiteral(
                 R"({"公司名称":"某公司","公司地址":"地址","公司电话":"电话","公司传真":"传真","负责人":"人","桌面图片路径":""})")},
            {[](Database &db) {
                 Transaction transaction(db);
                 // The second value, the password's, appears nowhere in the expected row: the
                 // trail shows only the name and the authority.
                 UserTable::insert(db, {QStringLiteral("王五"), QStringLiteral("secret-hash"), QStringLiteral("只能添加")});
                 transaction.commit();
             },
             QStringLiteral("operator.add"), QStringLiteral("[王五]"), QString(),
             QStringLiteral(R"({"操作员":"王五","权限":"只能添加"})")},
            {[](Database &db) {
                 Transaction transaction(db);
                 // Written in capitals while the stored name is small. The operator is found all
                 // the same, and the row carries the name as stored.
                 UserTable::remove(db, QStringLiteral("ADMIN"));
                 transaction.commit();
             },
             QStringLiteral("operator.delete"), QStringLiteral("[admin]"),
             QStringLiteral(R"({"操作员":"admin","权限":"超级权限"})"), QString()},
        };
        return list;
    }
};

// The generated moc file has to be included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
DOSSIVA_TEST(AuditTest)
#include "test_audit.moc"
