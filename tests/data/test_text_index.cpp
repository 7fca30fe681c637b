#include "TestSupport.h"

#include "data/BulkImport.h"
#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "data/PairIndex.h"
#include "data/Schema.h"
#include "data/TextIndex.h"
#include "documents/Pinyin.h"

#include <QRandomGenerator>
#include <QTest>

#include <limits>
#include <memory>

namespace {

const QString Connect = ConnectString::make(QStringLiteral("kqzpwvtrxmb"));
const QStringList AllFields = Repository::searchableFields();

// Code points as a text; U+FEFF kept wherever it stands.
QString text(std::initializer_list<char32_t> codes)
{
    QString t;
    for (const char32_t c : codes) {
        if (c > 0xFFFF)
            t.append(QChar(QChar::highSurrogate(c))).append(QChar(QChar::lowSurrogate(c)));
        else
            t += QChar(char16_t(c));
    }
    return t;
}

// "type:records type:records" as the repository shows a search.
QString found(Database &db, const Repository::Search &search)
{
    QStringList parts;
    for (const Repository::TypeRecords &type : Repository::readTree(db, search))
        parts << type.type + QLatin1Char(':') + type.records.join(QLatin1Char(','));
    return parts.join(QLatin1Char(' '));
}

// The same by the register's own Like alone, one type at a time.
QString byLike(Database &db, const Repository::Search &search)
{
    QStringList conditions;
    for (const QString &field : AllFields)
        if (search.fields.contains(field))
            conditions << QLatin1Char('"') + field + QStringLiteral("\" LIKE ?2 ESCAPE '\\'");
    QStringList parts;
    for (const QString &type : ArchiveTypes::names(db)) {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ?1 AND ()") +
                                         conditions.join(QStringLiteral(" OR ")) + QStringLiteral(") ORDER BY rowid"));
        statement.bind(1, type).bind(2, TextMatch::containsPattern(search.text));
        QStringList records;
        while (statement.next())
            records << statement.text(0);
        parts << type + QLatin1Char(':') + records.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(' '));
}

// The index's entries, term by term, every chunk decoded.
using Entries = QMap<qint64, QList<QPair<qint64, int>>>;
Entries indexEntries(Database &db)
{
    Entries entries;
    Statement statement = db.prepare(QStringLiteral(R"(SELECT "Term", "Chunk", "Ids" FROM "DetailPairs" ORDER BY "Term", "Chunk")"));
    while (statement.next()) {
        std::vector<PairIndex::Entry> chunk;
        if (!PairIndex::decode(statement.integer(1), statement.bytes(2), chunk))
            qFatal("a chunk the program wrote does not decode");
        if (statement.bytes(2).size() > PairIndex::MaxChunkBytes + 12)
            qFatal("a chunk past its size");
        for (const PairIndex::Entry &entry : chunk)
            entries[statement.integer(0)].append({entry.id, int(entry.places)});
    }
    return entries;
}

// The index holds what one made anew from Detail holds, and of records gone no more than a
// type delete leaves (which a search checks away).
void checkIndex(Database &db)
{
    Entries held = indexEntries(db);
    QSet<qint64> rows;
    {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT rowid FROM "Detail")"));
        while (statement.next())
            rows.insert(statement.integer(0));
    }
    Entries anew;
    {
        Transaction transaction(db); // rolled back
        TextIndex::rebuild(db);
        anew = indexEntries(db);
    }
    for (auto it = held.begin(); it != held.end();) {
        it->removeIf([&rows](const QPair<qint64, int> &entry) { return !rows.contains(entry.first); });
        it = it->isEmpty() ? held.erase(it) : std::next(it);
    }
    QCOMPARE(held, anew);
}

Records::Record record(const QString &type, const QString &number, const QString &file = QString(),
                       const QString &description = QString(), const QString &notes = QString())
{
    return {number, file, description, notes, type};
}

// `count` records in the types Ab and 丙 (every fiftieth of Ab written aB), the index made.
// Every record holds 说明; the first `common` ones hold 说明 1 and 2 more often.
void fillMany(TestRegister &reg, int count, int common)
{
    for (const char *type : {"Ab", "丙"})
        reg.addType(QString::fromUtf8(type));
    Database db = Database::open(reg.path(), Connect);
    Transaction transaction(db);
    Statement insert = db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, '', ?))"));
    for (int i = 0; i < count; ++i) {
        const QString description = i < common ? QStringLiteral("档案说明 %1%2 号").arg(i % 3).arg(i)
                                               : QStringLiteral("档案说明 %1 号").arg(i);
        insert.reset();
        insert.bindAll({QStringLiteral("N-%1").arg(i), QStringLiteral("文件%1.doc").arg(i % 97), description,
                        i % 50 == 7 ? QStringLiteral("aB") : QStringList{"Ab", "丙"}[i % 2]});
        insert.exec();
    }
    TextIndex::rebuild(db);
    transaction.commit();
}

} // namespace

class TextIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The tricky records, in a register with the index and in one of the earlier shape.
    void initTestCase()
    {
        m_present = std::make_unique<TestRegister>(TestRegister::Shape::Present);
        m_earlier = std::make_unique<TestRegister>(TestRegister::Shape::Earlier);
        const QStringList rows = {
            "A", "R1", "Price 50%.doc", "", "",
            "A", "R2", "price 500.doc", "档案说明 12 号", "",
            "A", "R3", "abc", "a_c", "",
            "B", "R4", "", "ärger", "",
            "B", "R5", "x\\y", "", "",
            "B", "R6", "", "档案", "O'Neil",
            "B", "R7", "straße", "", "",
            "B", "R8", "10 km", "", "",
            "B", "R9", "σας", "", "",
            "A", "R10", text({0x10428, 0x10429}), "", "",
            "A", "R11", "a\"b *^: 签", "", "",
            "B", "R13", "", text({'p', 0, 'q', 'r'}), "",
            // A leading mark is no character to the Like; one inside is.
            "B", "R12", "aaaa", text({0xFEFF}) + "yz", "x" + text({0xFEFF}) + "xz"};
        QStringList values;
        for (qsizetype i = 0; i < rows.size(); i += 5)
            values << QStringLiteral("(?%1, ?%2, ?%3, ?%4, ?%5)").arg(i + 2).arg(i + 3).arg(i + 4).arg(i + 5).arg(i + 1);
        for (TestRegister *reg : {m_present.get(), m_earlier.get()}) {
            reg->exec(QStringLiteral(R"(INSERT INTO "Catalog" VALUES ('A'), ('B'))"));
            reg->exec(QStringLiteral(R"(INSERT INTO "Detail" VALUES )") + values.join(QStringLiteral(", ")), rows);
        }
    }

    void cleanupTestCase()
    {
        m_present.reset();
        m_earlier.reset();
    }

    // Tricky texts: what a search finds, the same with the index, without it, and by the Like.
    void searchesFindWhatTheLikeFinds_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("expected");
        const QStringList numbers{QStringLiteral("档案号")};
        const QStringList files{QStringLiteral("文件名")};
        QTest::newRow("letter case") << "PRICE" << AllFields << "A:R1,R2 B:";
        QTest::newRow("beyond ascii") << "ÄRGER" << AllFields << "A: B:R4";
        QTest::newRow("sharp s in either case") << text({0x1E9E}) + QStringLiteral("e") << AllFields << "A: B:R7";
        QTest::newRow("kelvin sign") << text({0x212A}) + QStringLiteral("m") << AllFields << "A: B:R8";
        QTest::newRow("final sigma") << text({0x3A3, 0x391, 0x3A3}) << AllFields << "A: B:R9";
        QTest::newRow("astral letters") << text({0x10400, 0x10401}) << AllFields << "A:R10 B:";
        QTest::newRow("percent literal") << "50%" << AllFields << "A:R1 B:";
        QTest::newRow("underscore literal") << "a_c" << AllFields << "A:R3 B:";
        QTest::newRow("backslash literal") << "x\\y" << AllFields << "A: B:R5";
        QTest::newRow("apostrophe") << "o'neil" << AllFields << "A: B:R6";
        QTest::newRow("double quote") << "a\"b" << AllFields << "A:R11 B:";
        QTest::newRow("operators of the index") << "*^:" << AllFields << "A:R11 B:";
        QTest::newRow("blanks inside") << "说明 12" << AllFields << "A:R2 B:";
        QTest::newRow("Chinese pair") << "档案" << AllFields << "A:R2 B:R6";
        QTest::newRow("repeated letters") << "aaa" << AllFields << "A: B:R12";
        QTest::newRow("longer than the field") << "aaaaa" << AllFields << "A: B:";
        QTest::newRow("not across fields") << "docpr" << AllFields << "A: B:";
        QTest::newRow("byte order mark inside") << text({0xFEFF}) + QStringLiteral("xz") << AllFields << "A: B:R12";
        QTest::newRow("byte order mark leading") << text({0xFEFF}) + QStringLiteral("yz") << AllFields << "A: B:";
        QTest::newRow("zero character inside") << text({'p', 0, 'q'}) << AllFields << "A: B:R13";
        QTest::newRow("after a zero character") << "qr" << AllFields << "A: B:R13";
        QTest::newRow("one letter") << "k" << AllFields << "A: B:R8";
        QTest::newRow("one Chinese character") << "签" << AllFields << "A:R11 B:";
        QTest::newRow("one percent sign") << "%" << AllFields << "A:R1 B:";
        QTest::newRow("one underscore") << "_" << AllFields << "A:R3 B:";
        QTest::newRow("one backslash") << "\\" << AllFields << "A: B:R5";
        QTest::newRow("one kelvin sign") << text({0x212A}) << AllFields << "A: B:R8";
        QTest::newRow("one byte order mark") << text({0xFEFF}) << AllFields << "A: B:R12";
        QTest::newRow("numbers only") << "R1" << numbers << "A:R1,R10,R11 B:R13,R12";
        QTest::newRow("file names only") << "price" << files << "A:R1,R2 B:";
        QTest::newRow("one letter, file names only") << "x" << files << "A: B:R5";
        QTest::newRow("nothing") << "zzz" << AllFields << "A: B:";
    }

    void searchesFindWhatTheLikeFinds()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, fields);
        QFETCH(QString, expected);
        for (TestRegister *reg : {m_present.get(), m_earlier.get()}) {
            Database db = Database::open(reg->path(), Connect);
            QCOMPARE(TextIndex::present(db), reg == m_present.get());
            const Repository::Search s{search, fields};
            QCOMPARE(found(db, s), expected);
            QCOMPARE(byLike(db, s), expected);
        }
    }

    // Random texts of tricky characters, random searches: the index and the letters find what
    // the Like finds.
    void randomSearchesAgreeWithTheLike()
    {
        const QList<char32_t> pool = {'a', 'A', 'b', 'B', 'k', 'K', 0x212A, 0xDF, 0x1E9E, 0x3A3, 0x3C3, 0x3C2,
                                      0x130, 'i', 'I', 0x131, '%', '_', '\\', '\'', '"', ' ', '*', '^', ':', '-',
                                      0x4E2D, 0x6863, 0x6848, 0x10400, 0x10428, 0xFEFF, 0xFFFD, 0, '0', '1'};
        QRandomGenerator random(20261222);
        const auto randomText = [&](int most) {
            QString t;
            const int length = random.bounded(most + 1);
            for (int i = 0; i < length; ++i) {
                t += text({pool[random.bounded(int(pool.size()))]});
            }
            return t;
        };
        for (const auto shape : {TestRegister::Shape::Present, TestRegister::Shape::Earlier}) {
            TestRegister reg(shape);
            for (const char *type : {"甲", "乙", "丙"})
                reg.addType(QString::fromUtf8(type));
            std::vector<Records::Record> records;
            {
                Database db = Database::open(reg.path(), Connect);
                Transaction transaction(db);
                Statement insert = db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, ?, ?, ?, ?))"));
                for (int i = 0; i < 150; ++i) {
                    const Records::Record r = record(QStringList{"甲", "乙", "丙"}[i % 3],
                                                     QStringLiteral("N%1-").arg(i) + randomText(3), randomText(6),
                                                     randomText(6), randomText(4));
                    insert.reset();
                    insert.bindAll({r.number, r.fileName, r.description, r.notes, r.type});
                    insert.exec();
                    records.push_back(r);
                }
                TextIndex::rebuild(db);
                transaction.commit();
            }
            // A few texts that are no proper UTF-8, as a file written elsewhere may hold.
            reg.exec(QStringLiteral(R"(UPDATE "Detail" SET "文件说明" = CAST(X'61e4b8' || X'e4b8ad' AS TEXT) WHERE rowid % 40 = 1)"));
            reg.exec(QStringLiteral(R"(UPDATE "Detail" SET "参考说明" = CAST(X'efbbbf6162ff' AS TEXT) WHERE rowid % 40 = 2)"));
            Database db = Database::open(reg.path(), Connect);
            for (int i = 0; i < 300; ++i) {
                QString search;
                if (i % 2 == 0) {
                    const Records::Record &r = records[size_t(random.bounded(int(records.size())))];
                    const QString source = QStringList{r.number, r.fileName, r.description, r.notes}[random.bounded(4)];
                    const int from = source.isEmpty() ? 0 : random.bounded(int(source.size()));
                    search = source.mid(from, 1 + random.bounded(4));
                } else {
                    search = randomText(4);
                }
                search = search.trimmed();
                // Letters alone also find Han text by its pinyin, which the Like does not.
                if (search.isEmpty() || !Pinyin::queryForm(search).isEmpty())
                    continue;
                QStringList fields;
                for (const QString &field : AllFields)
                    if (random.bounded(3) != 0)
                        fields << field;
                if (fields.isEmpty())
                    fields << AllFields.first();
                const Repository::Search s{search, fields};
                const QString like = byLike(db, s);
                if (found(db, s) != like)
                    QFAIL(qPrintable(QStringLiteral("search for %1 (U+%2…) in %3: the repository found %4, the Like %5")
                                         .arg(search, QString::number(search.at(0).unicode(), 16), fields.join(QLatin1Char(',')),
                                              found(db, s), like)));
            }
        }
    }

    // Every write keeps the index in its own transaction; a write that fails leaves it as it was.
    void everyWriteKeepsTheIndex()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("A"));
        reg.addType(QStringLiteral("B"));
        Database db = Database::open(reg.path(), Connect);
        const Repository::Search price{QStringLiteral("price"), AllFields};
        QCOMPARE(Records::insert(db, record(QStringLiteral("A"), QStringLiteral("A-1"), QStringLiteral("price.doc"))),
                 Records::Write::Done);
        QCOMPARE(Records::insert(db, record(QStringLiteral("B"), QStringLiteral("B-1"), QString(), QStringLiteral("PRICE"))),
                 Records::Write::Done);
        QCOMPARE(Records::insert(db, record(QStringLiteral("a"), QStringLiteral("A-2"), QStringLiteral("no"))),
                 Records::Write::Done);
        checkIndex(db);
        QCOMPARE(found(db, price), QStringLiteral("A:A-1 B:B-1"));
        QCOMPARE(Records::insert(db, record(QStringLiteral("A"), QStringLiteral("a-1"), QStringLiteral("price"))),
                 Records::Write::Duplicate);
        checkIndex(db);
        QCOMPARE(Records::replace(db, QStringLiteral("A"), QStringLiteral("A-1"),
                                  record(QStringLiteral("A"), QStringLiteral("A-3"), QStringLiteral("cost"))),
                 Records::Write::Done);
        checkIndex(db);
        QCOMPARE(found(db, price), QStringLiteral("A: B:B-1"));
        QCOMPARE(found(db, {QStringLiteral("cost"), AllFields}), QStringLiteral("A:A-3 B:"));
        QCOMPARE(Repository::deleteRecord(db, QStringLiteral("B"), QStringLiteral("B-1")), 1);
        checkIndex(db);
        QCOMPARE(found(db, price), QStringLiteral("A: B:"));
        QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("A"), QStringLiteral("C")), ArchiveTypes::Write::Done);
        checkIndex(db);
        QCOMPARE(found(db, {QStringLiteral("cost"), AllFields}), QStringLiteral("C:A-3 B:"));
        ArchiveTypes::remove(db, QStringLiteral("C"));
        checkIndex(db);
        QCOMPARE(found(db, {QStringLiteral("cost"), AllFields}), QStringLiteral("B:"));
        // A type added again after its records went finds none of them.
        QCOMPARE(ArchiveTypes::add(db, QStringLiteral("C")), ArchiveTypes::Write::Done);
        QCOMPARE(found(db, {QStringLiteral("cost"), AllFields}), QStringLiteral("B: C:"));
        // An import, records and a new type in bulk.
        QList<Records::Record> imported = {record(QStringLiteral("D"), QStringLiteral("D-1"), QStringLiteral("cost 2")),
                                           record(QStringLiteral("b"), QStringLiteral("B-2"), QString(), QStringLiteral("COST"))};
        BulkImport::Batch batch;
        batch.newTypes = {QStringLiteral("D")};
        batch.nextRecord = [&imported](Records::Record &next) {
            if (imported.isEmpty())
                return false;
            next = imported.takeFirst();
            return true;
        };
        QCOMPARE(BulkImport::write(db, batch), BulkImport::Outcome::Done);
        checkIndex(db);
        QCOMPARE(found(db, {QStringLiteral("cost"), AllFields}), QStringLiteral("B:B-2 C: D:D-1"));
    }

    // A chunk is read strictly: any fault refuses it whole.
    void chunksDecodeStrictly_data()
    {
        QTest::addColumn<qint64>("key");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qint64>>("ids"); // empty: refused
        QTest::newRow("one at the key") << qint64(7) << QByteArray::fromHex("0001") << QList<qint64>{7};
        QTest::newRow("after the key") << qint64(7) << QByteArray::fromHex("0301 0102") << QList<qint64>{10, 11};
        QTest::newRow("a two-byte distance") << qint64(0) << QByteArray::fromHex("8001 04") << QList<qint64>{128};
        QTest::newRow("up to the largest id") << qint64(0) << QByteArray::fromHex("ffffffffffffffff7f 01")
                                              << QList<qint64>{std::numeric_limits<qint64>::max()};
        QTest::newRow("past the largest id") << qint64(1) << QByteArray::fromHex("ffffffffffffffff7f 01") << QList<qint64>{};
        QTest::newRow("a number of eleven bytes") << qint64(0) << QByteArray::fromHex("8080808080808080808001 01")
                                                  << QList<qint64>{};
        QTest::newRow("a tenth byte over the top bit") << qint64(0) << QByteArray::fromHex("80808080808080808002 01")
                                                       << QList<qint64>{};
        QTest::newRow("cut in a number") << qint64(0) << QByteArray::fromHex("0101 80") << QList<qint64>{};
        QTest::newRow("cut before the places") << qint64(0) << QByteArray::fromHex("0101 05") << QList<qint64>{};
        QTest::newRow("the same id twice") << qint64(0) << QByteArray::fromHex("0501 0001") << QList<qint64>{};
        QTest::newRow("no places") << qint64(0) << QByteArray::fromHex("0500") << QList<qint64>{};
        QTest::newRow("empty") << qint64(0) << QByteArray() << QList<qint64>{};
        QTest::newRow("a negative key") << qint64(-1) << QByteArray::fromHex("0101") << QList<qint64>{};
        QTest::newRow("longer than a chunk") << qint64(0) << QByteArray::fromHex("0101").repeated(PairIndex::MaxChunkBytes)
                                             << QList<qint64>{};
    }

    void chunksDecodeStrictly()
    {
        QFETCH(qint64, key);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qint64>, ids);
        std::vector<PairIndex::Entry> entries{{1, 1}}; // what was there stays
        QCOMPARE(PairIndex::decode(key, bytes, entries), !ids.isEmpty());
        QList<qint64> read;
        for (size_t i = 1; i < entries.size(); ++i)
            read << entries[i].id;
        QCOMPARE(read, ids);
        QCOMPARE(entries.front().id, qint64(1));
    }

    // Thousands of records sharing pairs, added one write at a time, some removed, some added
    // out of order: the chunks split and stay within their size, the index stays sound.
    void chunksSplitAndStaySound()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("A"));
        Database db = Database::open(reg.path(), Connect);
        {
            Transaction transaction(db);
            Statement insert = db.prepare(QStringLiteral(R"(INSERT INTO "Detail" VALUES (?, '档案说明', '', '', 'A'))"));
            for (int i = 0; i < 3000; ++i) {
                insert.reset();
                insert.bind(1, QStringLiteral("N-%1").arg(i));
                insert.exec();
                TextIndex::addRecord(db, db.lastInsertedRow(), {QStringLiteral("N-%1").arg(i), QStringLiteral("档案说明"), {}, {}});
            }
            transaction.commit();
        }
        for (const int i : {0, 1, 1500, 2999, 2998})
            QCOMPARE(Repository::deleteRecord(db, QStringLiteral("A"), QStringLiteral("N-%1").arg(i)), 1);
        checkIndex(db);
        {
            Statement chunks = db.prepare(QStringLiteral(R"(SELECT count(*) FROM "DetailPairs" WHERE "Term" = ?)"));
            chunks.bind(1, (PairIndex::pairOf(0x6863, 0x6848) << 2) | 1); // 档案 in the file name
            QVERIFY(chunks.next());
            QVERIFY(chunks.integer(0) > 1);
        }
        // Rows added again below the ones held: each goes where it belongs.
        {
            Transaction transaction(db);
            for (const qint64 row : {qint64(1), qint64(2), qint64(1501)})
                TextIndex::addRecord(db, row, {QStringLiteral("X"), QStringLiteral("档案说明"), {}, {}});
            transaction.commit();
        }
        const Repository::Search search{QStringLiteral("案说"), AllFields};
        QCOMPARE(found(db, search), byLike(db, search));
        QCOMPARE(Repository::readTree(db, search).first().records.size(), 2995);
    }

    // More records than one statement checks, pairs of many chunks, some common among the
    // first records only, a record whose type is written in another letter case: the index
    // finds what the Like finds, all types and one type alike.
    void manyCandidatesFindWhatTheLikeFinds()
    {
        TestRegister reg;
        fillMany(reg, 2600, 900);
        Database db = Database::open(reg.path(), Connect);
        for (const char *text : {"说明 1", "说明 12", "12", "N-1", "案说明", "明 0", "件1.", "1 号", "N-25"}) {
            for (const QStringList &fields : {AllFields, QStringList{QStringLiteral("文件说明")}}) {
                const Repository::Search search{QString::fromUtf8(text), fields};
                QCOMPARE(found(db, search), byLike(db, search));
                for (const QString &type : {QStringLiteral("Ab"), QStringLiteral("丙")}) {
                    const Repository::TypeRead read = Repository::readType(db, type, search);
                    QVERIFY(read.type);
                    QStringList records = Repository::readNumbers(db, *read.type, search).numbers;
                    QCOMPARE(type + QLatin1Char(':') + records.join(QLatin1Char(',')),
                             byLike(db, search).split(QLatin1Char(' ')).filter(type + QLatin1Char(':')).value(0));
                }
            }
        }
    }

    // Candidates enough to be checked on several threads: the same records in the same order
    // as the Like, also when the other threads cannot open the register (another file stands
    // at its path now) and this connection reads them all itself.
    void manyCandidatesCheckedOnThreadsFindWhatTheLikeFinds()
    {
        TestRegister reg;
        fillMany(reg, 21000, 0);
        Database db = Database::open(reg.path(), Connect);
        QStringList expected;
        for (const char *text : {"说明", "1 号", "n-2"}) {
            const Repository::Search search{QString::fromUtf8(text), AllFields};
            expected << byLike(db, search);
            QCOMPARE(found(db, search), expected.last());
        }
        TestRegister other;
        QVERIFY(QFile::remove(reg.path()));
        QVERIFY(QFile::copy(other.path(), reg.path()));
        int i = 0;
        for (const char *text : {"说明", "1 号", "n-2"})
            QCOMPARE(found(db, Repository::Search{QString::fromUtf8(text), AllFields}), expected[i++]);
    }

    // Rows numbered below zero, as another tool may write them: the index is rebuilt, and a
    // search finds what the Like finds.
    void rowsBelowZeroAreFound()
    {
        TestRegister reg;
        fillMany(reg, 300, 0);
        reg.exec(QStringLiteral(R"(UPDATE "Detail" SET rowid = -rowid WHERE rowid % 3 = 0)"));
        Database db = Database::open(reg.path(), Connect);
        for (const char *text : {"说明 1", "N-2", "号"}) {
            const Repository::Search search{QString::fromUtf8(text), AllFields};
            QCOMPARE(found(db, search), byLike(db, search));
        }
    }

    // A row numbered with the largest number a row may have, as another tool may leave it:
    // the engine numbers the records written after it below it, and a search finds them.
    void recordsWrittenAfterTheLargestRowAreFound()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("甲"));
        reg.addRecord(QStringLiteral("甲"), QStringLiteral("R-0"), QStringLiteral("末行文件"));
        reg.exec(QStringLiteral(R"(UPDATE "Detail" SET rowid = 9223372036854775807)"));
        Database db = Database::open(reg.path(), Connect);
        QCOMPARE(Records::insert(db, record(QStringLiteral("甲"), QStringLiteral("R-1"), QString(),
                                            QStringLiteral("录入说明"))),
                 Records::Write::Done);
        int left = 3;
        BulkImport::Batch batch;
        batch.nextRecord = [&left](Records::Record &next) {
            next = record(QStringLiteral("甲"), QStringLiteral("I-%1").arg(left), QString(),
                          QStringLiteral("导入说明 %1").arg(left));
            return left-- > 0;
        };
        QCOMPARE(BulkImport::write(db, batch), BulkImport::Outcome::Done);
        for (const char *text : {"导入说明", "说明 2", "录入", "末行", "说明"}) {
            const Repository::Search search{QString::fromUtf8(text), AllFields};
            QCOMPARE(found(db, search), byLike(db, search));
        }
        checkIndex(db);
    }

    // Another instance changes records the search found after their type was read: opening
    // the type lists those the search still finds, also when a changed record kept its row
    // (the last one, written anew), and leaves out the others.
    void aTypeOpenedListsWhatTheSearchStillFinds()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("甲"));
        Database db = Database::open(reg.path(), Connect);
        for (const char *number : {"R-1", "R-2", "R-3"})
            QCOMPARE(Records::insert(db, record(QStringLiteral("甲"), QString::fromUtf8(number),
                                                QStringLiteral("报告%1.doc").arg(QString::fromUtf8(number)))),
                     Records::Write::Done);
        const Repository::Search search{QStringLiteral("报告"), AllFields};
        const Repository::TypeRead read = Repository::readType(db, QStringLiteral("甲"), search);
        QVERIFY(read.type);
        QCOMPARE(read.type->matches.size(), 3);
        Database other = Database::open(reg.path(), Connect);
        QCOMPARE(
            Records::replace(other, QStringLiteral("甲"), QStringLiteral("R-3"),
                             record(QStringLiteral("甲"), QStringLiteral("R-4"), QStringLiteral("通知.doc"))),
            Records::Write::Done);
        QCOMPARE(Records::replace(
                     other, QStringLiteral("甲"), QStringLiteral("R-1"),
                     record(QStringLiteral("甲"), QStringLiteral("R-5"), QStringLiteral("报告五.doc"))),
                 Records::Write::Done);
        QCOMPARE(Repository::readNumbers(db, *read.type, search).numbers, QStringList{QStringLiteral("R-2")});
    }

    // A pass over a register of many rows is shared out among threads by ranges of rows: the
    // same records in the same order as the Like, also when the other threads cannot open the
    // register and this connection reads every range itself.
    void aPassOverManyRowsOnThreadsFindsWhatTheLikeFinds()
    {
        TestRegister reg;
        fillMany(reg, 3000, 0);
        // Rows as far apart as years of deletes leave them: 1 to about 120,000.
        reg.exec(QStringLiteral(R"(UPDATE "Detail" SET rowid = rowid + 1000000)"));
        reg.exec(QStringLiteral(R"(UPDATE "Detail" SET rowid = (rowid - 1000000) * 40 - 39)"));
        Database db = Database::open(reg.path(), Connect);
        const QList<const char *> texts{"号", "9", "n", "."};
        QStringList expected;
        for (const char *text : texts) {
            const Repository::Search search{QString::fromUtf8(text), AllFields};
            expected << byLike(db, search);
            QCOMPARE(found(db, search), expected.last());
        }
        QVERIFY(expected.first().count(QLatin1Char(',')) > 2990);
        TestRegister other;
        QVERIFY(QFile::remove(reg.path()));
        QVERIFY(QFile::copy(other.path(), reg.path()));
        for (qsizetype i = 0; i < texts.size(); ++i)
            QCOMPARE(found(db, Repository::Search{QString::fromUtf8(texts[i]), AllFields}), expected[i]);
    }

    // The letters of one character in every case: each code point that folds as it does.
    void sameLetterIsEveryCodePointFoldingAlike()
    {
        for (const uint c : {uint('a'), uint('K'), 0x212Au, 0xDFu, 0x1E9Eu, 0x3C3u, 0x3C2u, 0x130u, 0x131u, 0x53F7u,
                             uint('9'), 0x10400u, 0x10428u, uint('%'), 0u}) {
            QList<uint> expected;
            for (uint u = 0; u <= 0x10FFFF; ++u)
                if ((u < 0xD800 || u > 0xDFFF) && QChar::toCaseFolded(u) == QChar::toCaseFolded(c))
                    expected << u;
            QCOMPARE(TextMatch::sameLetter(c), expected);
        }
    }

    // A term of many chunks: every id asked in ascending order, in a chunk, past its last
    // entry, between chunks, before the first and past the last, gets the places held; the
    // last chunks read give the term's end in order.
    void aTermOfManyChunksAnswersEveryId()
    {
        TestRegister reg;
        Database db = Database::open(reg.path(), Connect);
        Transaction transaction(db); // rolled back
        constexpr qint64 Term = 12345;
        std::vector<PairIndex::Entry> held;
        for (qint64 id = 5; id < 20000; id += 3 + id % 7)
            held.push_back({id, quint8(1u << (id % 8))});
        PairIndex::Table table(db, TextIndex::Table);
        table.add(Term, held);
        table.add(Term + 1, {{7, 1}});
        {
            Statement chunks = db.prepare(QStringLiteral(R"(SELECT count(*) FROM "DetailPairs" WHERE "Term" = ?)"));
            chunks.bind(1, Term);
            QVERIFY(chunks.next());
            QVERIFY(chunks.integer(0) > 3);
        }
        size_t at = 0;
        for (qint64 id = 0; id < 20100; ++id) {
            while (at < held.size() && held[at].id < id)
                ++at;
            const quint8 expected = at < held.size() && held[at].id == id ? held[at].places : 0;
            const std::optional<quint8> found = table.find(Term, id);
            QVERIFY(found);
            QCOMPARE(*found, expected);
        }
        std::vector<PairIndex::Entry> end;
        QVERIFY(table.readLast(Term, 2, end));
        QVERIFY(!end.empty() && end.size() < held.size());
        for (size_t i = 0; i < end.size(); ++i) {
            QCOMPARE(end[i].id, held[held.size() - end.size() + i].id);
            QCOMPARE(end[i].places, held[held.size() - end.size() + i].places);
        }
    }

    // An index written by someone else can make a search miss, never find what is not there;
    // a chunk that does not decode makes the search go without the index.
    void aCraftedIndexOnlyMisses_data()
    {
        QTest::addColumn<QString>("craft");
        QTest::addColumn<bool>("misses");
        QTest::newRow("every row under every term") << R"(UPDATE "DetailPairs" SET "Ids" = ?1, "Chunk" = 0)" << false;
        QTest::newRow("chunks that do not decode") << R"(UPDATE "DetailPairs" SET "Ids" = X'ff')" << false;
        QTest::newRow("chunks under other keys") << R"(UPDATE "DetailPairs" SET "Chunk" = 1000 - "Chunk")" << true;
        QTest::newRow("chunks gone") << R"(DELETE FROM "DetailPairs" WHERE "Term" % 3 = 0)" << true;
    }

    void aCraftedIndexOnlyMisses()
    {
        QFETCH(QString, craft);
        QFETCH(bool, misses);
        TestRegister reg;
        for (const char *type : {"甲", "乙"})
            reg.addType(QString::fromUtf8(type));
        Database db = Database::open(reg.path(), Connect);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(Records::insert(db, record(QStringList{"甲", "乙"}[i % 2], QStringLiteral("R%1").arg(i),
                                                QStringLiteral("文件%1.doc").arg(i % 7),
                                                QStringLiteral("档案说明 %1 号").arg(i % 5))),
                     Records::Write::Done);
        craftIndex(db, craft, 40);
        bool missed = false;
        for (const char *text : {"说明 3", "文件2", "R1", "doc", "档案", "号", "明 4 号", "zz"}) {
            const Repository::Search search{QString::fromUtf8(text), AllFields};
            const QString like = byLike(db, search);
            const QString ours = found(db, search);
            if (ours != like) {
                missed = true;
                // Only fewer: every record named is one the Like names.
                for (const Repository::TypeRecords &type : Repository::readTree(db, search))
                    for (const QString &number : type.records)
                        QVERIFY2(like.contains(type.type + QLatin1Char(':')) &&
                                     like.split(QLatin1Char(' ')).filter(type.type + QLatin1Char(':')).first()
                                         .mid(type.type.size() + 1).split(QLatin1Char(',')).contains(number),
                                 qPrintable(QStringLiteral("%1 found %2 %3").arg(search.text, type.type, number)));
            }
        }
        QCOMPARE(missed, misses);
    }

private:
    std::unique_ptr<TestRegister> m_present;
    std::unique_ptr<TestRegister> m_earlier;
};

DOSSIVA_TEST(TextIndexTest)
#include "test_text_index.moc"
