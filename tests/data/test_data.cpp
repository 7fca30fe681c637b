/*
 * Exercises the database layer on real encrypted register files: opening and its kinds of failure,
 * the schema, the collation and unique rules, transactions, locks, the audit trail's day bounds
 * and the connect string. Most tests build a TestRegister of their own, change it through its
 * helpers or through a Database opened with Connect, then read rows back or compare the Kind of a
 * thrown DatabaseError. Where the engine must not be its own witness, the sqlcipher command-line
 * tool reads or locks the same file from another process. The busy timeout is set once, before the
 * first test, and holds for the whole run.
 */
#include "TestSupport.h"

#include "data/Audit.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <ctime>

#include <unistd.h>

using Kind = DatabaseError::Kind;
// Lets Kind be the type of a column in the _data tables, whose values are stored and fetched
// through Qt's meta-type system. The macro has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(DatabaseError::Kind)

namespace {

const QString Connect = ConnectString::make(QStringLiteral("kqzpwvtrxmb"));

// The opened Database is dropped inside the lambda, so an open that succeeds leaves no connection
// behind to hold the file.
Kind openFailure(const QString &path, const QString &connect = Connect)
{
    return failureOf([&] { Database::open(path, connect); });
}

// True just for a failure of the expected kind. A statement that goes through and one that fails
// for another reason both give false, so a failing QVERIFY around it does not say which of the two
// happened.
bool refused(TestRegister &reg, const QString &sql, const QStringList &values, Kind expected)
{
    try {
        reg.exec(sql, values);
    } catch (const DatabaseError &error) {
        return error.kind() == expected;
    }
    return false;
}

// A failed QVERIFY here returns from this helper alone: the test is marked as failed, but its
// caller runs on. The bytes are flushed when the QFile is destroyed on return, before the caller
// opens the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class DataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Database::setBusyTimeout(200); }

    void opensWithThePasswordAndTheToolCanReadIt()
    {
        TestRegister reg;
        // Twice: the first derives the key from the password, the second reuses it.
        for (int i = 0; i < 2; ++i) {
            // The connection closes at the end of each turn, so the second open starts on a closed
            // register and not beside the first connection.
            Database db = Database::open(reg.path(), Connect);
            QCOMPARE(db.tableNames().size(), 11); // the four, the audit trail, the documents' text and their queue, the count of writes, the three indexes
        }
        QProcess tool;
        tool.start(QStringLiteral("sqlcipher"), {reg.path()});
        // The key has to be given before anything reads the file, and the page size before the
        // first page is decrypted. The tool prints columns joined by '|', hence the form of the
        // expected text.
        tool.write("PRAGMA key='kqzpwvtrxmb';\nPRAGMA cipher_page_size = 4096;\n"
                   "SELECT \"UID\", \"权限\" FROM \"User\";\n");
        // The tool runs until its input ends; without this the wait below would use up its ten
        // seconds and fail.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), QStringLiteral("admin|超级权限"));
        // Without the key the file is unreadable.
        QProcess plain;
        plain.start(QStringLiteral("sqlcipher"), {reg.path(), QStringLiteral("SELECT count(*) FROM sqlite_master;")});
        QVERIFY(plain.waitForFinished(10000));
        QVERIFY(plain.exitCode() != 0);
        QVERIFY(QString::fromUtf8(plain.readAllStandardError()).contains(QStringLiteral("not a database")));
    }

    void schemaHasTheColumnsInOrder()
    {
        TestRegister reg;
        Database db = Database::open(reg.path(), Connect);
        QCOMPARE(db.columnNames(Schema::Catalog), QStringList{"Name"});
        // The order is part of the contract: inserts in these tests name no columns. VALUES
        // ('A-1', '', '', '', 'nowhere') puts the record's type in the fifth place, which has to
        // be "Name".
        QCOMPARE(db.columnNames(Schema::Detail),
                 (QStringList{"档案号", "文件名", "文件说明", "参考说明", "Name"}));
        QCOMPARE(db.columnNames(Schema::Config),
                 (QStringList{"公司名称", "公司地址", "公司电话", "公司传真", "负责人", "桌面图片路径"}));
        QCOMPARE(db.columnNames(Schema::User), (QStringList{"UID", "PWD", "权限"}));
        // A new register already holds its one Config row, so that row is there to be updated
        // without an insert first.
        Statement rows = db.prepare(QStringLiteral(R"(SELECT count(*) FROM "Config")"));
        QVERIFY(rows.next());
        QCOMPARE(rows.text(0), QStringLiteral("1"));
    }

    void badFilesAreDistinctErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Kind>("expected");
        // Drawn anew on each run from the global generator, so the bytes of a failed run do not
        // come back in the next one.
        QByteArray random(8192, '\0');
        for (char &c : random)
            c = char(QRandomGenerator::global()->bounded(256));
        QTest::newRow("random bytes") << random << Kind::WrongPassword;
        QTest::newRow("plain text") << QByteArray("hello, this is not a register\n") << Kind::WrongPassword;
        // SQLite takes a file of no bytes for an empty database whatever the key, so the password
        // cannot be found wrong; what is missing is the register's tables.
        QTest::newRow("empty file") << QByteArray() << Kind::NotARegister;
    }

    void badFilesAreDistinctErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(Kind, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("File.Mdb"));
        writeFile(path, content);
        QCOMPARE(openFailure(path), expected);
    }

    void missingFolderWrongKeyPlainAndTruncated()
    {
        TestRegister reg;
        QCOMPARE(openFailure(reg.folder() + QStringLiteral("/none.Mdb")), Kind::Missing);
        QCOMPARE(openFailure(reg.folder()), Kind::NotAFile);
        QCOMPARE(openFailure(reg.path(), ConnectString::make(QStringLiteral("other"))), Kind::WrongPassword);
        // SQLite itself would open a private temporary database for an empty name, so this has to
        // be turned down as a missing file instead of opening.
        QCOMPARE(openFailure(QString()), Kind::Missing);

        // A plain, unencrypted SQLite file.
        const QString plain = reg.folder() + QStringLiteral("/plain.Mdb");
        QProcess tool;
        // Given no key, the tool writes an ordinary SQLite file. It is told apart from random
        // bytes: NotARegister here, WrongPassword there.
        tool.start(QStringLiteral("sqlcipher"), {plain, QStringLiteral("CREATE TABLE t(x);")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(openFailure(plain), Kind::NotARegister);

        // Cut in the middle of a page: an error, never a crash.
        QFile file(reg.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The length is a multiple of 4096, so half of it is a multiple of 2048, and the extra 100
        // bytes leave a remainder of 100 or 2148: the cut cannot fall on a page's edge. 81920
        // bytes, for example, become 41060, ten pages and 100 bytes.
        file.resize(file.size() / 2 + 100);
        file.close();
        const Kind truncated = openFailure(reg.path());
        QVERIFY(truncated == Kind::NotARegister || truncated == Kind::WrongPassword);
    }

    void registerWithoutATableIsNotARegister()
    {
        TestRegister reg;
        // The password is right and the file is whole, so what is left to refuse is the missing
        // table.
        reg.craft(QStringLiteral(R"(DROP TABLE "Config")"));
        QCOMPARE(openFailure(reg.path()), Kind::NotARegister);
    }

    // The collation on the stored bytes orders exactly as the comparison of the texts
    // decoded: an index the engine built with one must read right with the other.
    void theEngineComparisonEqualsTheTextComparison()
    {
        // '[', '_' and '`' lie between 'Z' and 'a' in ASCII, so they show whether letters are
        // folded up or down. Characters beyond the BMP sort below U+E000 as UTF-16 units but above
        // it as UTF-8 bytes. The last pieces are malformed: a lone lead byte, a lone continuation,
        // an encoded surrogate, a value past U+10FFFF, a cut sequence, an impossible byte and an
        // overlong form.
        const QList<QByteArray> pieces{
            "", "a", "A", "z", "Z", "[", "_", "`", "~", "\x7f", "0", "AR-0001", "ar-0001", "ß", "SS", "ss",
            "\xC4\xB0" /* İ */, "i", "\xC4\xB1" /* ı */, "I", "\xEF\xAC\x81" /* ﬁ */, "FI", "\xCE\xA3", "\xCF\x83",
            "\xCF\x82", "\xC7\x85", "\xC7\x84", "\xC7\x86", "中", "文", "類", "\xF0\x9F\x98\x80", "\xF0\x9D\x90\x80",
            "\xEF\xBB\xBF", "\xEE\x80\x80" /* U+E000 */, "\xEF\xBF\xBD", "\xC3", "\x80", "\xED\xA0\x80",
            "\xF4\x90\x80\x80", "\xE4\xB8", "\xFF", "\xC0\xAF"};
        // The seed is fixed so that a failing pair turns up again on the next run.
        QRandomGenerator random(20261222);
        const auto text = [&] {
            QByteArray t;
            // Gives 0 to 4 parts, so empty texts occur too. About one part in eight is a single
            // raw byte, which breaks sequences in places the list does not foresee.
            const int parts = int(random.bounded(5));
            for (int p = 0; p < parts; ++p) {
                if (random.bounded(8) == 0)
                    t += char(random.bounded(256));
                else
                    t += pieces[random.bounded(int(pieces.size()))];
            }
            return t;
        };
        for (int n = 0; n < 100000; ++n) {
            const QByteArray a = text();
            // One time in three b begins with a, which tests a text against its own continuation.
            // The seam can also change the decoding: an a that ends in C3 followed by 80 reads as
            // one character across it.
            QByteArray b = random.bounded(3) == 0 ? a + text() : text();
            // QByteArray::toUpper changes ASCII letters alone and leaves longer sequences as they
            // are, so this gives pairs that differ at most in ASCII case.
            if (random.bounded(4) == 0)
                b = a.toUpper();
            // fromUtf8 puts U+FFFD for malformed input, so the comparison of bytes has to order
            // such input as if it were replaced the same way. The results are compared as numbers,
            // not just by sign.
            const int expected = TextMatch::compare(QString::fromUtf8(a), QString::fromUtf8(b));
            if (TextMatch::compareUtf8(a, b) != expected)
                QFAIL(qPrintable(QStringLiteral("%1 vs %2").arg(QString::fromLatin1(a.toHex()), QString::fromLatin1(b.toHex()))));
        }
    }

    // Record locks belong to the process: a second connection that read the file's start
    // with a descriptor of its own and closed it would drop the first one's lock, and
    // another instance could write under a backup's snapshot.
    void aSecondConnectionKeepsTheLockOfTheFirst()
    {
        TestRegister reg;
        Database reader = Database::open(reg.path(), Connect);
        reader.exec(QStringLiteral("BEGIN"));
        // BEGIN alone takes no lock; the first row read does. The statement is gone at the end of
        // this line, but the open transaction keeps the shared lock.
        QVERIFY(reader.prepare(QStringLiteral(R"(SELECT count(*) FROM "Catalog")")).next());
        Database second = Database::open(reg.path(), Connect);
        QVERIFY(second.stillAtPath());

        QProcess tool;
        tool.start(QStringLiteral("sqlcipher"), {reg.path()});
        // .bail stops the tool at its first error. Without it the SELECT would run even after
        // BEGIN EXCLUSIVE was refused, and 'taken' would be printed in both cases.
        tool.write(".bail on\nPRAGMA key='kqzpwvtrxmb';\nBEGIN EXCLUSIVE;\nSELECT 'taken';\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
        QVERIFY(!tool.readAllStandardOutput().contains("taken"));
    }

    void readOnlyFileReadsButRefusesWrites()
    {
        TestRegister reg;
        // Root writes to files without write permission: make it immutable instead.
        const bool root = geteuid() == 0;
        if (root && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), reg.path()}) != 0)
            QSKIP("cannot make the file read-only here");
        if (!root)
            QFile::setPermissions(reg.path(), QFile::ReadOwner);
        // Declared after reg and so run before reg is destroyed: an immutable file could not be
        // deleted with its folder. It runs too when a failing check returns early.
        const auto restore = qScopeGuard([&] {
            if (root)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), reg.path()});
        });
        Database db = Database::open(reg.path(), Connect);
        QCOMPARE(db.tableNames().size(), 11); // the four, the audit trail, the documents' text and their queue, the count of writes, the three indexes
        try {
            // Begin, insert and commit all stand inside the try: whichever meets the refusal
            // first, its kind has to be ReadOnly.
            Transaction t(db);
            db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"), {QStringLiteral("x")}).exec();
            t.commit();
            QFAIL("a write to a read-only register went through");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), Kind::ReadOnly);
        }
    }

    void uniqueRulesIgnoreLetterCaseOverUnicode_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("ascii") << "Abc-1" << "aBC-1";
        // SQLite's built-in NOCASE folds the ASCII letters alone; from this row on it would take
        // the two spellings for different values.
        QTest::newRow("latin") << "ÄRZTE" << "ärzte";
        QTest::newRow("greek") << "ΣΟΦΙΑ" << "σοφια";
        QTest::newRow("cyrillic") << "ДЕЛО" << "дело";
        QTest::newRow("fullwidth") << "ＡＢ" << "ａｂ";
    }

    void uniqueRulesIgnoreLetterCaseOverUnicode()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TestRegister reg;
        reg.addType(first);
        QVERIFY(refused(reg, QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"), {second}, Kind::Duplicate));
        reg.addRecord(first, first);
        // The number is respelled but the type is given as it was stored, so the clash of numbers
        // is the one rule broken.
        QVERIFY(refused(reg, QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, '', '', '', ?))"),
                        {second, first}, Kind::Duplicate));
        reg.exec(QStringLiteral(R"(INSERT INTO "User" VALUES (?, '', '可以修改'))"), {first});
        QVERIFY(refused(reg, QStringLiteral(R"(INSERT INTO "User" VALUES (?, '', '可以修改'))"), {second},
                        Kind::Duplicate));
        // '=' follows the same rule.
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "档案号" = ?)"), {second}),
                 QStringList{first});
    }

    void recordsNeedTheirTypeAtCommit()
    {
        TestRegister reg;
        QVERIFY(refused(reg, QStringLiteral(R"(INSERT INTO "Detail" VALUES ('A-1', '', '', '', 'nowhere'))"), {},
                        Kind::Constraint));
        QVERIFY(refused(reg, QStringLiteral(R"(INSERT INTO "Detail" VALUES ('   ', '', '', '', 'x'))"), {},
                        Kind::Constraint));

        reg.addType(QStringLiteral("公文"));
        reg.addRecord(QStringLiteral("公文"), QStringLiteral("A-1"));
        reg.addRecord(QStringLiteral("公文"), QStringLiteral("A-2"));
        // Rename: the type first, then its records, in one transaction.
        Database db = Database::open(reg.path(), Connect);
        {
            // Between the two updates both records name a type that is no longer in "Catalog".
            // That is allowed because the reference is checked at the commit, when they name the
            // new one.
            Transaction t(db);
            db.prepare(QStringLiteral(R"(UPDATE "Catalog" SET "Name" = ? WHERE "Name" = ?)"), {"函件", "公文"}).exec();
            db.prepare(QStringLiteral(R"(UPDATE "Detail" SET "Name" = ? WHERE "Name" = ?)"), {"函件", "公文"}).exec();
            t.commit();
        }
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Detail")")), (QStringList{"函件", "函件"}));
        // Deleting the type alone is refused; with its records it goes through.
        try {
            // The same delete passes in the next block, where the records follow it, so the
            // refusal here falls at the commit. It must leave no transaction open, as the next
            // block begins another on the same connection.
            Transaction t(db);
            db.prepare(QStringLiteral(R"(DELETE FROM "Catalog" WHERE "Name" = ?)"), {"函件"}).exec();
            t.commit();
            QFAIL("a type was deleted under its records");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), Kind::Constraint);
        }
        {
            Transaction t(db);
            db.prepare(QStringLiteral(R"(DELETE FROM "Catalog" WHERE "Name" = ?)"), {"函件"}).exec();
            db.prepare(QStringLiteral(R"(DELETE FROM "Detail" WHERE "Name" = ?)"), {"函件"}).exec();
            t.commit();
        }
        QVERIFY(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Detail")")).isEmpty());
    }

    // What waits for a commit runs after it, and never for a write rolled back (also one
    // whose commit was refused).
    void transactionRollsBackUnlessCommitted()
    {
        TestRegister reg;
        QStringList told;
        // The text is copied into the inner lambda because the parameter is gone by the time it
        // runs; the list is held by reference and has to outlive the connections.
        const auto tell = [&told](const QString &what) { return [&told, what] { told << what; }; };
        {
            // Leaving the block destroys t before db, so the insert is rolled back while the
            // connection is still open.
            Database db = Database::open(reg.path(), Connect);
            Transaction t(db);
            db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"), {QStringLiteral("gone")}).exec();
            db.afterCommit(tell(QStringLiteral("rolled back")));
        }
        QVERIFY(reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog")")).isEmpty());
        reg.addType(QStringLiteral("公文"));
        reg.addRecord(QStringLiteral("公文"), QStringLiteral("A-1"));
        Database db = Database::open(reg.path(), Connect);
        try {
            Transaction t(db);
            db.prepare(QStringLiteral(R"(DELETE FROM "Catalog" WHERE "Name" = ?)"), {"公文"}).exec();
            db.afterCommit(tell(QStringLiteral("refused")));
            t.commit();
            QFAIL("a type was deleted under its records");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), Kind::Constraint);
        }
        {
            Transaction t(db);
            db.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES (?))"), {QStringLiteral("kept")}).exec();
            // reg is not given db, so it looks the row up through a connection of its own. Run
            // before the commit, this would not find the row and would add just "committed:".
            db.afterCommit([&] {
                told << QStringLiteral("committed:") +
                            reg.column(QStringLiteral(R"(SELECT "Name" FROM "Catalog" WHERE "Name" = 'kept')"))
                                .join(QString());
            });
            // Covers three things at once: the callback of the rolled back write, that of the
            // refused commit, and the new one, which is not due yet.
            QVERIFY(told.isEmpty());
            t.commit();
        }
        // With no transaction open there is nothing to wait for: it has run by the time the next
        // line compares.
        db.afterCommit(tell(QStringLiteral("none open")));
        QCOMPARE(told, QStringList({QStringLiteral("committed:kept"), QStringLiteral("none open")}));
    }

    void likeMatchesTextAnywhereLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // The wildcard rows have near matches among the records: an unescaped percent sign in 50%
        // would also find 500, and an unescaped underscore in a_b would also find axb.
        QTest::newRow("percent") << "50%" << QStringList{"50%"};
        QTest::newRow("underscore") << "a_b" << QStringList{"a_b"};
        // The backslash is the escape character itself and has to be doubled in the pattern; taken
        // singly, c\d would look for cd and find nothing.
        QTest::newRow("backslash") << "c\\d" << QStringList{"c\\d"};
        QTest::newRow("letter case") << "ÄB" << QStringList{"xäbx"};
        QTest::newRow("apostrophe") << "o'k" << QStringList{"o'k"};
        QTest::newRow("outside the BMP") << "𠀋" << QStringList{"字𠀋"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }

    void likeMatchesTextAnywhereLiterally()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        TestRegister reg;
        reg.addType(QStringLiteral("t"));
        for (const char *number : {"50%", "500", "a_b", "axb", "c\\d", "xäbx", "o'k", "字𠀋"})
            reg.addRecord(QStringLiteral("t"), QString::fromUtf8(number));
        QCOMPARE(reg.column(QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "档案号" LIKE ? ESCAPE '\')"),
                            {TextMatch::containsPattern(text)}),
                 found);
    }

    // The trail's days at the ends of the calendar, in UTC and west of it: a day after the
    // last one ends after every row, one before the first begins before every row.
    void auditDaysAtTheCalendarsEnds_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("from"); // not valid: no bound
        QTest::addColumn<QDate>("to");
        QTest::addColumn<qint64>("rows");
        const QDate last(9999, 12, 31);
        // The rows are recorded at the present moment, but in another zone the local date can be a
        // day behind the one computed here; a day back still covers them.
        const QDate yesterday = QDate::currentDate().addDays(-1);
        const QDate early(-1, 6, 1);
        // In EST5 local midnight is 05:00 UTC, so the last day ends in the year 10000 by UTC.
        for (const QByteArray zone : {QByteArray("UTC0"), QByteArray("EST5")}) {
            // Hands the row out as a pointer because a plain auto return type would try to copy
            // the QTestData; each use below dereferences it.
            const auto row = [&zone](const char *name) {
                return &QTest::newRow((zone + ": " + name).constData());
            };
            *row("up to the last day") << zone << QDate() << last << qint64(2);
            *row("yesterday to the last day") << zone << yesterday << last << qint64(2);
            *row("on the last day") << zone << last << last << qint64(0);
            *row("after the last day") << zone << last.addDays(1) << QDate() << qint64(0);
            *row("up to a day before the first") << zone << QDate() << early << qint64(0);
            *row("from a day before the first") << zone << early << QDate() << qint64(2);
        }
    }

    void auditDaysAtTheCalendarsEnds()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(qint64, rows);
        const QByteArray before = qgetenv("TZ");
        // The zone belongs to the whole process, so the guard acts also when a failing check
        // returns early. tzset makes the C library read the changed variable.
        const auto restore = qScopeGuard([&before] {
            qputenv("TZ", before);
            tzset();
        });
        qputenv("TZ", zone);
        tzset();
        // Makes sure the zone took effect; otherwise both sets of rows could run in the same one
        // unnoticed.
        QCOMPARE(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toUTC().time().hour(), zone == "UTC0" ? 0 : 5);
        TestRegister reg;
        Database db = Database::open(reg.path(), Connect);
        {
            Transaction transaction(db);
            for (int i = 0; i < 2; ++i)
                Audit::record(db, {Audit::Kind::TypeAdd, QStringLiteral("[甲]"), QString(), QString()});
            transaction.commit();
        }
        Audit::Filter filter;
        if (from.isValid())
            filter.from = from;
        if (to.isValid())
            filter.to = to;
        // Counting and reading have to apply the bounds alike. The limit of 10 lies above the two
        // rows recorded, so it cuts nothing.
        QCOMPARE(Audit::count(db, filter), rows);
        QCOMPARE(qint64(Audit::read(db, filter, 10).size()), rows);
    }

    void busyRegisterIsReportedAfterTheTimeout()
    {
        TestRegister reg;
        Database holder = Database::open(reg.path(), Connect);
        Transaction hold(holder);
        holder.prepare(QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('held'))")).exec();
        Database other = Database::open(reg.path(), Connect);
        try {
            // Nothing else in the try can throw, so the write lock has to be asked for when the
            // transaction begins, not at its first write. Opening the second connection, outside
            // the try, has to work while the lock is held.
            Transaction t(other);
            QFAIL("a second writer got in");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), Kind::Busy);
        }
    }

    void connectStringCarriesThePassword_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("password");
        QTest::newRow("standard") << ";UID=;PWD=kqzpwvtrxmb" << "kqzpwvtrxmb";
        QTest::newRow("empty") << ";UID=;PWD=" << "";
        // What follows PWD= is taken to the end of the string; a semicolon does not end the
        // password.
        QTest::newRow("semicolon inside") << ";UID=;PWD=a;b" << "a;b";
        QTest::newRow("lower case") << ";uid=;pwd=x" << "x";
        QTest::newRow("none") << "garbage" << "";
    }

    void connectStringCarriesThePassword()
    {
        QFETCH(QString, connect);
        QFETCH(QString, password);
        QCOMPARE(ConnectString::password(connect), password);
        // The way there and back has to give the same text, also for an empty password and one
        // with a semicolon.
        QCOMPARE(ConnectString::password(ConnectString::make(password)), password);
    }
};

DOSSIVA_TEST(DataTest)
#include "test_data.moc"
