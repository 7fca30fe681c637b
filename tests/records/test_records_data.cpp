/*
 * Runs the register's write functions directly on a database connection and compares the stored
 * rows before and after. Each test function with a _data twin runs once for each row that twin
 * adds, and takes its values from there with QFETCH. The tests fill a register through the
 * fixture, open a connection with openRegister(), write on it, and then check both the answer and
 * what the register holds. Where another instance has to interfere, its write is made first on a
 * connection of its own.
 */
#include "RecordsFixture.h"

#include "app/Register.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"

#include <QTest>

#include <functional>

using Write = Records::Write;

// The register writes on their own: the engine is the last guard, and a write refused
// anywhere inside leaves the register as it was.
class RecordsDataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(200); }

    void refusedWritesChangeNothing_data()
    {
        // An index into the writes array of the test function, so the rows here and the lambdas
        // there must stay in the same order.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("duplicate"); // reported as Duplicate rather than thrown
        QTest::newRow("insert, number of another type in other case") << 0 << true;
        QTest::newRow("replace, onto another record's number") << 1 << true;
        QTest::newRow("replace, type gone (refused at commit)") << 2 << false;
        QTest::newRow("replace, blank number (refused after the delete)") << 3 << false;
        // The false is not compared for this row: ArchiveTypes::add answers Exists, and the test
        // returns before it looks at duplicate.
        QTest::newRow("add type, other case") << 4 << false;
    }
    void refusedWritesChangeNothing()
    {
        QFETCH(int, which);
        QFETCH(bool, duplicate);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("h-1"), QStringLiteral("a.doc"));
        // The writes below use "l-1", which differs from this number only in letter case and is
        // filed under the other type, so the clash has to be found across both.
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("L-1"));
        const QStringList before = fx.everything();
        // The file is "b.doc" where the stored record has "a.doc", so a replace that went through
        // would show in the comparison with before.
        const auto record = [](const QString &number, const QString &type) {
            return Records::Record{number, QStringLiteral("b.doc"), QString(), QString(), type};
        };
        // Each lambda answers true only for the refusal it expects, while an exception passes
        // through to the caller. A write that wrongly succeeds gives false without a throw, which
        // fails one of the checks at the end.
        const std::function<bool(Database &)> writes[] = {
            [&](Database &db) {
                return Records::insert(db, record(QStringLiteral("l-1"), QStringLiteral("合同"))) ==
                       Write::Duplicate;
            },
            [&](Database &db) {
                return Records::replace(db, QStringLiteral("合同"), QStringLiteral("h-1"),
                                        record(QStringLiteral("l-1"), QStringLiteral("合同"))) ==
                       Write::Duplicate;
            },
            [&](Database &db) {
                // The number stays h-1, so the missing type is the only thing that can refuse this
                // write.
                return Records::replace(db, QStringLiteral("合同"), QStringLiteral("h-1"),
                                        record(QStringLiteral("h-1"), QStringLiteral("Gone"))) ==
                       Write::Duplicate;
            },
            [&](Database &db) {
                // The old row is already deleted when the blank number is refused, so the
                // comparison with before shows whether h-1 came back.
                return Records::replace(db, QStringLiteral("合同"), QStringLiteral("h-1"),
                                        record(QStringLiteral("  "), QStringLiteral("合同"))) ==
                       Write::Duplicate;
            },
            [&](Database &db) {
                return ArchiveTypes::add(db, QStringLiteral("LETTERS")) == ArchiveTypes::Write::Exists;
            },
        };
        // Opened outside the try, so that a DatabaseError from opening is not taken for a refused
        // write.
        Database db = openRegister();
        bool reported = false;
        bool thrown = false;
        try {
            reported = writes[which](db);
        } catch (const DatabaseError &) {
            thrown = true;
        }
        // Checked first and for every row: however the write was refused, the register must read
        // as it did.
        QCOMPARE(fx.everything(), before);
        if (which == 4) {
            QVERIFY(reported);
            return;
        }
        // Exactly one of the two must have happened. A throw leaves reported at false, so a row
        // with duplicate false passes only if the exception came.
        QCOMPARE(reported, duplicate);
        QCOMPARE(thrown, !duplicate);
    }

    // A modify, a rename or a type delete writes onto exactly the row it opened; when another
    // instance deleted, renamed or renumbered it meanwhile, Gone and nothing written, not
    // even to the trail.
    void writesFindWhatWasOpened_data()
    {
        // What the other instance does first: 0 nothing, 1 deletes the record, 2 renames its type,
        // 3 renumbers it to h-2, 4 removes the type.
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<int>("write"); // 0 Records::replace, 1 ArchiveTypes::rename, 2 ArchiveTypes::remove
        // Holds a value of Records::Write when write is 0 and of ArchiveTypes::Write otherwise,
        // hence the plain int.
        QTest::addColumn<int>("written");
        QTest::newRow("modify, nothing meanwhile") << 0 << 0 << int(Write::Done);
        QTest::newRow("modify, record deleted") << 1 << 0 << int(Write::Gone);
        QTest::newRow("modify, its type renamed") << 2 << 0 << int(Write::Gone);
        QTest::newRow("modify, its number changed") << 3 << 0 << int(Write::Gone);
        QTest::newRow("rename, type deleted") << 4 << 1 << int(ArchiveTypes::Write::Gone);
        QTest::newRow("rename, type renamed") << 2 << 1 << int(ArchiveTypes::Write::Gone);
        QTest::newRow("type delete, type deleted") << 4 << 2 << int(ArchiveTypes::Write::Gone);
        QTest::newRow("type delete, type renamed") << 2 << 2 << int(ArchiveTypes::Write::Gone);
    }
    void writesFindWhatWasOpened()
    {
        QFETCH(int, meanwhile);
        QFETCH(int, write);
        QFETCH(int, written);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("h-1"), QStringLiteral("a.doc"));
        {
            // Scoped so that the other instance's connection is gone before the snapshot is taken
            // and the write under test begins.
            Database other = openRegister();
            switch (meanwhile) {
            case 1:
                Repository::deleteRecord(other, QStringLiteral("合同"), QStringLiteral("h-1"));
                break;
            case 2:
                ArchiveTypes::rename(other, QStringLiteral("合同"), QStringLiteral("协议"));
                break;
            case 3:
                Records::replace(other, QStringLiteral("合同"), QStringLiteral("h-1"),
                                 {QStringLiteral("h-2"), {}, {}, {}, QStringLiteral("合同")});
                break;
            case 4:
                ArchiveTypes::remove(other, QStringLiteral("合同"));
                break;
            }
        }
        // Adds the number of audit rows to the contents, so that a write answering Gone is also
        // caught if it left an entry in the trail.
        const auto state = [&fx] {
            return fx.everything() << fx.reg.column(QStringLiteral(R"(SELECT count(*) FROM "Audit")"));
        };
        // Taken after the other instance's write, whose changes and audit rows are thus part of
        // the starting point.
        const QStringList before = state();
        Database db = openRegister();
        int answer = -1;
        // All three writes name the type and number as they were first opened, even if the other
        // instance has changed them since.
        if (write == 0)
            answer = int(Records::replace(
                db, QStringLiteral("合同"), QStringLiteral("h-1"),
                {QStringLiteral("h-1"), QStringLiteral("b.doc"), {}, {}, QStringLiteral("合同")}));
        else if (write == 1)
            answer = int(ArchiveTypes::rename(db, QStringLiteral("合同"), QStringLiteral("新类")));
        else
            answer = int(ArchiveTypes::remove(db, QStringLiteral("合同")));
        QCOMPARE(answer, written);
        // Only the undisturbed modify may change something: the file goes from a.doc to b.doc, and
        // the row reads number, file, two empty fields, type.
        if (meanwhile == 0)
            QCOMPARE(fx.everything().last(), QStringLiteral("h-1|b.doc|||合同"));
        else
            QCOMPARE(state(), before);
    }

    // The rename keeps the type's key itself; whatever it answers, its connection goes on
    // refusing a record under a type that is not there.
    void theRenamesConnectionKeepsCheckingTypes_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("answer");
        QTest::newRow("done") << QStringLiteral("新类") << int(ArchiveTypes::Write::Done);
        QTest::newRow("another letter case") << QStringLiteral("LETTERS") << int(ArchiveTypes::Write::Done);
        QTest::newRow("name taken") << QStringLiteral("合同") << int(ArchiveTypes::Write::Exists);
        // The empty name marks the row in which the type to rename does not exist; the test then
        // puts in a source and a target name of its own.
        QTest::newRow("type gone") << QString() << int(ArchiveTypes::Write::Gone);
    }
    void theRenamesConnectionKeepsCheckingTypes()
    {
        QFETCH(QString, newName);
        QFETCH(int, answer);
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("合同"), QStringLiteral("h-1"));
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("L-1"));
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("L-2"));
        Database db = openRegister();
        const QString from = newName.isEmpty() ? QStringLiteral("无此类") : QStringLiteral("Letters");
        QCOMPARE(int(ArchiveTypes::rename(db, from, newName.isEmpty() ? QStringLiteral("新类") : newName)), answer);
        // Taken after the rename, so that it holds the rename's result and only the refused
        // replace is measured against it.
        const QStringList after = fx.everything();
        // 合同 and h-1 are there in every row, because the rename starts from Letters or from a
        // missing type. The unknown target type is therefore the only reason for the refusal,
        // which must come as a constraint error on the connection that did the rename.
        QCOMPARE(failureOf([&] {
                     Records::replace(db, QStringLiteral("合同"), QStringLiteral("h-1"),
                                      {QStringLiteral("h-1"), {}, {}, {}, QStringLiteral("无此类")});
                 }),
                 DatabaseError::Kind::Constraint);
        QCOMPARE(fx.everything(), after);
        // After a rename that was done, both records must be found under the new name.
        if (answer == int(ArchiveTypes::Write::Done))
            QCOMPARE(fx.reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ?)"), {newName}),
                     (QStringList{QStringLiteral("L-1"), QStringLiteral("L-2")}));
    }

    // ArchiveTypes::add answers Exists for LETTERS beside Letters, but a rename must not take the
    // type's own old name for a taken one.
    void renameToAnotherLetterCaseKeepsTheRecords()
    {
        RecordsFixture fx;
        fx.reg.addRecord(QStringLiteral("Letters"), QStringLiteral("L-1"));
        Database db = openRegister();
        QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("Letters"), QStringLiteral("LETTERS")),
                 ArchiveTypes::Write::Done);
        QCOMPARE(fx.reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog" WHERE "Name" = 'LETTERS')")).size(), 1);
        // QStringList compares with letter case, so the record must carry the new spelling itself
        // and not merely match it in a query.
        QCOMPARE(fx.reg.column(QStringLiteral(R"(SELECT "Name" FROM "Detail")")), QStringList{QStringLiteral("LETTERS")});
    }
};

DOSSIVA_TEST(RecordsDataTest)
#include "test_records_data.moc"
