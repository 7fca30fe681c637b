// The indexes of the documents' text and of the pinyin: a search through them finds what the
// full condition finds over every row, they are kept by every write, and a register without
// them, or with a damaged one, is searched without them.
#include "TestSupport.h"

#include "data/ConnectString.h"
#include "data/Database.h"
#include "data/DocumentIndex.h"
#include "data/PairIndex.h"
#include "data/PinyinIndex.h"
#include "data/Records.h"
#include "data/Repository.h"
#include "documents/DocumentStore.h"
#include "documents/Pinyin.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// With this list a record can be found either by its own fields or by the words of its pages.
const QStringList WithDocuments = Repository::searchableFields() + QStringList{Repository::DocumentsField};

// Each call opens a connection of its own to the register's file, closed when the returned
// Database goes out of scope.
Database open(const TestRegister &reg)
{
    return Database::open(reg.path(), ConnectString::make(reg.databasePassword()));
}

// The length is passed with each code point, so 0 becomes a real character in the string and does
// not end it. A code point above U+FFFF becomes two UTF-16 units: text({0x20000}) has size 2.
QString text(std::initializer_list<char32_t> codes)
{
    QString t;
    for (const char32_t c : codes)
        t += QString::fromUcs4(&c, 1);
    return t;
}

// The next waiting file read as these pages.
void storeNext(Database &db, const QList<DocumentStore::Page> &pages, const QString &record = {})
{
    // A QVERIFY or QCOMPARE that fails in here returns from this helper only; the failure is
    // recorded, but the calling test goes on.
    const std::optional<DocumentStore::Entry> entry = DocumentStore::claim(db, QStringLiteral("test/1"));
    QVERIFY(entry);
    // An empty record means that whichever file comes next will do. A caller names the record
    // where the order of the queue is part of what it tests.
    if (!record.isEmpty())
        QCOMPARE(entry->record, record);
    QVERIFY(DocumentStore::store(db, *entry, QStringLiteral("test/1"), pages));
}

// "type:records type:records" as the repository shows a search.
QString found(Database &db, const Repository::Search &search)
{
    // A type without hits keeps its name and colon, so a search that finds nothing in A and B
    // gives "A: B:". The expected strings in the tests count on that.
    QStringList parts;
    for (const Repository::TypeRecords &type : Repository::readTree(db, search))
        parts << type.type + QLatin1Char(':') + type.records.join(QLatin1Char(','));
    return parts.join(QLatin1Char(' '));
}

// The same by the search's full condition over every row, one type at a time.
QString byCondition(Database &db, const Repository::Search &search)
{
    // The condition's own values take the first parameter numbers and the type's name takes the
    // one after them: with two values it is ?3.
    const Repository::SearchCondition condition = Repository::searchCondition(search);
    const int type = int(condition.values.size()) + 1;
    QStringList parts;
    // The result can equal that of found() only if both list the types in the same order and the
    // records of a type by rowid, hence the ORDER BY in the statement. The condition's SQL is put
    // in by the last arg(), so a per cent sign inside it is not taken for a place marker.
    for (const QString &name : ArchiveTypes::names(db)) {
        Statement statement = db.prepare(
            QStringLiteral(R"(SELECT "档案号" FROM "Detail" WHERE "Name" = ?%1 AND (%2) ORDER BY rowid)")
                .arg(type)
                .arg(condition.sql));
        // Parameters count from 1 and the list from 0, so value i goes to ?i+1.
        for (qsizetype i = 0; i < condition.values.size(); ++i)
            statement.bind(int(i + 1), condition.values[i]);
        statement.bind(type, name);
        QStringList records;
        while (statement.next())
            records << statement.text(0);
        parts << name + QLatin1Char(':') + records.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(' '));
}

// The index's entries term by term, every chunk decoded, without those of pages gone (a
// type's delete leaves them, and a search checks them away).
QMap<qint64, QList<QPair<qint64, int>>> entries(Database &db)
{
    // The ids of the pages that still exist are gathered first, so that entries left over from
    // deleted pages do not count as a difference.
    QSet<qint64> pages;
    {
        Statement statement = db.prepare(QStringLiteral(R"(SELECT rowid FROM "DocumentText")"));
        while (statement.next())
            pages.insert(statement.integer(0));
    }
    QMap<qint64, QList<QPair<qint64, int>>> held;
    // Reading by term and then by chunk joins a term's chunks into one list in a fixed order. Two
    // indexes that cut the same entries into chunks differently therefore still compare equal.
    Statement statement =
        db.prepare(QStringLiteral(R"(SELECT "Term", "Chunk", "Ids" FROM "DocumentPairs" ORDER BY "Term", "Chunk")"));
    while (statement.next()) {
        std::vector<PairIndex::Entry> chunk;
        // Only indexes the program wrote itself are read here, so a chunk that fails to decode
        // ends the whole run instead of being compared as if it were empty.
        if (!PairIndex::decode(statement.integer(1), statement.bytes(2), chunk))
            qFatal("a chunk the program wrote does not decode");
        for (const PairIndex::Entry &entry : chunk)
            if (pages.contains(entry.id))
                held[statement.integer(0)].append({entry.id, int(entry.places)});
    }
    return held;
}

// The index holds what one made anew from the pages holds.
void checkIndex(Database &db)
{
    // The entries have to be read before the rebuild, which replaces them.
    const auto held = entries(db);
    // Without a commit the rebuilt index is dropped at the end of the function, and the test goes
    // on with the one its writes have kept. If the rebuild stayed, each check would mend the index
    // and later checks would no longer show what the earlier writes left behind.
    Transaction transaction(db); // rolled back
    DocumentIndex::rebuild(db);
    QCOMPARE(held, entries(db));
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. Every test makes its own TestRegister, so none depends on
// what another wrote.
class TestSearchIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Random pages of tricky characters, random searches: through the index the repository
    // finds what the full condition finds over every row.
    void randomSearchesAgreeWithTheFullCondition()
    {
        // The pool is small so that searches hit often. It holds letters whose case mapping is
        // unusual (the Kelvin sign lowers to k, sigma has two small forms, sharp s has a capital),
        // the wildcards of LIKE and a backslash, pairs of surrogates, a byte order mark and NUL.
        const QList<char32_t> pool = {'a', 'A', 'k', 'K', 0x212A, 0xDF, 0x1E9E, 0x3A3, 0x3C3, 0x3C2, '%', '_', '\\',
                                      ' ', '\'', 0x6863, 0x6848, 0x9986, 0x94F6, 0x884C, 0x4E2D, 0x20000, 0x10400,
                                      0x10428, 0xFEFF, 0xFFFD, 0, '1'};
        // The fixed seed gives the same pages and searches on every run, so a failure can be
        // repeated. A draw added or removed anywhere shifts all the draws after it.
        QRandomGenerator random(20261222);
        const auto randomText = [&](int most) {
            QString t;
            // bounded() excludes its upper limit, so randomText(3) gives 0 to 3 code points, and
            // an empty text is among the cases.
            const int length = random.bounded(most + 1);
            for (int i = 0; i < length; ++i)
                t += text({pool[random.bounded(int(pool.size()))]});
            return t;
        };
        TestRegister reg;
        for (const char *type : {"甲", "乙"})
            reg.addType(QString::fromUtf8(type));
        Database db = open(reg);
        // pagesOf[i] holds the page texts of record i and stays empty for a record without a file,
        // so the searches can be cut from text that was really stored.
        QList<QStringList> pagesOf;
        for (int i = 0; i < 120; ++i) {
            const QString number = QStringLiteral("N%1").arg(i);
            // Every tenth record has no file name and so gets no pages: 12 of the 120. The types
            // alternate, which puts 60 records in each.
            QCOMPARE(Records::insert(db, {number, i % 10 == 9 ? QString() : QStringLiteral("f%1.txt").arg(i),
                                          randomText(3), {}, QStringList{"甲", "乙"}[i % 2]}),
                     Records::Write::Done);
            QStringList texts;
            if (i % 10 != 9) {
                QList<DocumentStore::Page> pages;
                // The limit is drawn again at each check. Page 1 always passes, page 2 passes on a
                // draw of 1 or 2, page 3 only on a 2, and page 4 never, so a file has one to three
                // pages.
                for (int page = 1; page <= 1 + random.bounded(3); ++page) {
                    pages.append({page, randomText(30)});
                    texts << pages.last().text;
                }
                // Each file is stored before the next record is inserted, so the one waiting must
                // be this record's, and the name passed along checks it.
                storeNext(db, pages, number);
            }
            pagesOf << texts;
        }
        // Pages that are no proper UTF-8, as a file written elsewhere may hold.
        reg.exec(QStringLiteral(R"(UPDATE "DocumentText" SET "Text" = CAST(X'61e4b8' || X'e6a1a3e6a188' AS TEXT) WHERE rowid % 30 = 1)"));
        // These updates write to the table directly, past DocumentStore, while pagesOf keeps the
        // earlier texts. A search cut from a replaced page may therefore find nothing, which is
        // fine, as only the agreement of the two ways is tested.
        reg.exec(QStringLiteral(R"(UPDATE "DocumentText" SET "Text" = CAST(X'efbbbf6162ff' AS TEXT) WHERE rowid % 30 = 2)"));
        QVERIFY(DocumentIndex::present(db));
        // Counts the searches the index could answer. Without it the test would also pass if every
        // search fell back to the full condition.
        int narrowed = 0;
        for (int i = 0; i < 400; ++i) {
            QString search;
            // Even rounds cut the search from a stored page, so that hits are likely; odd rounds
            // make one up, which mostly tests that nothing wrong is found.
            if (i % 2 == 0) {
                const QStringList &texts = pagesOf[random.bounded(int(pagesOf.size()))];
                const QString source = texts.isEmpty() ? QString() : texts[random.bounded(int(texts.size()))];
                const int from = source.isEmpty() ? 0 : random.bounded(int(source.size()));
                // The cut counts UTF-16 units, not characters, so it may begin or end inside a
                // surrogate pair and search for half of one.
                search = source.mid(from, 1 + random.bounded(5));
            } else {
                search = randomText(4);
            }
            if (search.trimmed().isEmpty())
                continue;
            QStringList fields{Repository::DocumentsField};
            // The documents are searched in every round, and each field of the record joins with a
            // chance of one in three, so hits from both sources are mixed in one search.
            for (const QString &field : Repository::searchableFields())
                if (random.bounded(3) == 0)
                    fields << field;
            const Repository::Search s{search, fields};
            if (DocumentIndex::candidates(db, search))
                ++narrowed;
            const QString expected = byCondition(db, s);
            if (found(db, s) != expected)
                QFAIL(qPrintable(QStringLiteral("search for %1 (U+%2…) in %3: the repository found %4, the condition %5")
                                     .arg(search, QString::number(search.at(0).unicode(), 16),
                                          fields.join(QLatin1Char(',')), found(db, s), expected)));
        }
        // At least 101 of the 400 rounds must have gone through the index for the agreement to say
        // anything about it.
        QVERIFY(narrowed > 100);
    }

    // Every write of the text keeps the index in its own transaction.
    void everyWriteKeepsTheIndex()
    {
        TestRegister reg;
        reg.addType(QStringLiteral("A"));
        reg.addType(QStringLiteral("B"));
        Database db = open(reg);
        const auto search = [&db](const char *what) {
            return found(db, {QString::fromUtf8(what), WithDocuments});
        };
        // The type is the first letter of the number, so A-1 and A-2 go to A and B-1 to B.
        for (const char *number : {"A-1", "A-2", "B-1"})
            QCOMPARE(Records::insert(db, {QString::fromLatin1(number), QStringLiteral("f.txt"), {}, {},
                                          QString::fromLatin1(number).left(1)}),
                     Records::Write::Done);
        // The files are claimed in the order their records were inserted: these two pages go to
        // A-1, the next to A-2 and the last to B-1. The search for 档案馆 below depends on it.
        storeNext(db, {{1, QStringLiteral("本公司档案馆收到来函")}, {2, QStringLiteral("合同文本")}});
        storeNext(db, {{1, QStringLiteral("银行账目")}});
        storeNext(db, {{1, QStringLiteral("档案馆的银行")}});
        checkIndex(db);
        QCOMPARE(search("档案馆"), QStringLiteral("A:A-1 B:B-1"));
        // Read again: the new pages stand in for the old.
        DocumentStore::queueAll(db);
        {
            Transaction transaction(db);
            // The number is given in lower case although the record is A-2, so the queue must
            // match it whatever its case.
            DocumentStore::queue(db, QStringLiteral("a-2"), QStringLiteral("g.txt"));
            transaction.commit();
        }
        // Only A-2 held these words. Queuing the one record takes its old text out of the search
        // at once, before the new file is read.
        QCOMPARE(search("银行账目"), QStringLiteral("A: B:"));
        // queueAll has put the other files in the queue as well, yet the record queued singly must
        // come first.
        storeNext(db, {{1, QStringLiteral("收到合同")}}, QStringLiteral("a-2"));
        checkIndex(db);
        // A-1 is found by the second page of its first reading: queueAll asks for a new reading
        // but leaves the old text searchable until then. A-2 is found by its new page.
        QCOMPARE(search("合同"), QStringLiteral("A:A-1,A-2 B:"));
        // A modified record's text goes with it until its file is read again.
        QCOMPARE(Records::replace(db, QStringLiteral("A"), QStringLiteral("A-1"),
                                  {QStringLiteral("A-3"), QStringLiteral("f.txt"), {}, {}, QStringLiteral("A")}),
                 Records::Write::Done);
        checkIndex(db);
        // A-1 is now A-3 and its pages are gone, so only A-2 is left until the next file is
        // stored.
        QCOMPARE(search("合同"), QStringLiteral("A:A-2 B:"));
        storeNext(db, {{1, QStringLiteral("新的合同")}}, QStringLiteral("A-3"));
        QCOMPARE(search("合同"), QStringLiteral("A:A-2,A-3 B:"));
        // A delete refused for another type's record keeps its text found.
        QCOMPARE(Repository::deleteRecord(db, QStringLiteral("A"), QStringLiteral("B-1")), 0);
        checkIndex(db);
        QCOMPARE(Repository::deleteRecord(db, QStringLiteral("A"), QStringLiteral("A-2")), 1);
        checkIndex(db);
        QCOMPARE(search("合同"), QStringLiteral("A:A-3 B:"));
        QCOMPARE(ArchiveTypes::rename(db, QStringLiteral("B"), QStringLiteral("C")), ArchiveTypes::Write::Done);
        QCOMPARE(search("档案馆"), QStringLiteral("A: C:B-1"));
        ArchiveTypes::remove(db, QStringLiteral("A"));
        checkIndex(db);
        QCOMPARE(search("合同"), QStringLiteral("C:"));
        // A record of the number again, with other words, is found by those alone.
        QCOMPARE(Records::insert(db, {QStringLiteral("A-3"), QStringLiteral("h.txt"), {}, {}, QStringLiteral("C")}),
                 Records::Write::Done);
        storeNext(db, {{1, QStringLiteral("市政府")}}, QStringLiteral("A-3"));
        checkIndex(db);
        // Deleting type A may have left entries of the former A-3 in the index. They must not lead
        // to the new record of that number, whose only page says something else.
        QCOMPARE(search("合同"), QStringLiteral("C:"));
        QCOMPARE(search("政府"), QStringLiteral("C:A-3"));
    }

    // Chunks written by someone else: any that does not decode sends the search past the
    // index; others can make it miss, never find what the pages do not hold.
    void aDamagedIndexOnlyMisses_data()
    {
        // The column names must be those fetched in the test. "misses" says whether at least one
        // of its searches finds less than the full condition does.
        QTest::addColumn<QString>("craft");
        QTest::addColumn<bool>("misses");
        QTest::newRow("chunks that do not decode") << R"(UPDATE "DocumentPairs" SET "Ids" = X'ff')" << false;
        // With every page a candidate for every term held, the search must still drop the pages
        // without the words, so the result stays exact. craftIndex supplies the value for ?1.
        QTest::newRow("every page under every term") << R"(UPDATE "DocumentPairs" SET "Ids" = ?1, "Chunk" = 0)" << false;
        // With half of the terms gone the index still decodes, so the search trusts what is left
        // of it and overlooks records.
        QTest::newRow("chunks gone") << R"(DELETE FROM "DocumentPairs" WHERE "Term" % 2 = 0)" << true;
    }

    void aDamagedIndexOnlyMisses()
    {
        QFETCH(QString, craft);
        QFETCH(bool, misses);
        TestRegister reg;
        reg.addType(QStringLiteral("甲"));
        Database db = open(reg);
        const QStringList words{QStringLiteral("档案馆"), QStringLiteral("银行"), QStringLiteral("合同文本"),
                                QStringLiteral("Price 50%")};
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(Records::insert(db, {QStringLiteral("R%1").arg(i), QStringLiteral("f.txt"), {}, {},
                                          QStringLiteral("甲")}),
                     Records::Write::Done);
            // Each word comes up on every fourth record, followed by a running number: R0 reads
            // 档案馆，第0页 and R5 reads 银行，第5页.
            storeNext(db, {{1, words[i % 4] + QStringLiteral("，第%1页").arg(i)}});
        }
        craftIndex(db, craft, 20);
        bool missed = false;
        // The searches cover a word, a run across the word and the text after it, other letter
        // case, a single character and a text that no page holds. 第1 stands on R1 and on R10 to
        // R19, eleven pages.
        for (const char *what : {"档案馆", "银行", "文本，第", "price 5", "第1", "页", "zz"}) {
            const Repository::Search search{QString::fromUtf8(what), {Repository::DocumentsField}};
            const QString expected = byCondition(db, search);
            const QString ours = found(db, search);
            if (ours == expected)
                continue;
            missed = true;
            // A shorter result is allowed, but each number in it must also be in the expected one.
            // Both are split into whole numbers, so R1 does not pass because R10 was expected.
            for (const QString &number : ours.mid(ours.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                QVERIFY(expected.split(QRegularExpression(QStringLiteral("[:,]"))).contains(number));
        }
        // Compared once over all searches: a damaged index that should miss has to do so at least
        // once, and the others not at all.
        QCOMPARE(missed, misses);
    }

    // Records of Han characters with several readings, written one save at a time, and
    // queries of Latin letters cut from their readings (whole, first letters, zh ch sh,
    // a reading begun) or made at random: the pinyin index names every record the matcher
    // finds, and the repository finds what the full condition finds.
    void pinyinSearchesAgreeWithTheFullCondition()
    {
        // The last two forms of code point in the list, given in hex, lie beyond U+FFFF, so the
        // index must also cope with characters of two UTF-16 units.
        const QList<char32_t> han = {U'档', U'案', U'馆', U'银', U'行', U'重', U'绿', U'长', U'的', U'说', U'中',
                                     U'国', U'大', U'合', U'同', U'书', U'记', 0x20000, 0x2A6D6, U'和', U'会'};
        const QList<char32_t> other = {'a', 'D', 'g', 'K', ' ', '\'', '1', U'，', 0x10400};
        QRandomGenerator random(1222);
        const auto randomText = [&](int most) {
            QString t;
            const int length = random.bounded(most + 1);
            // One character in five comes from the other list, which breaks up the runs of Han
            // characters with letters, spaces and marks.
            for (int i = 0; i < length; ++i)
                t += text({random.bounded(5) == 0 ? other[random.bounded(int(other.size()))]
                                                  : han[random.bounded(int(han.size()))]});
            return t;
        };
        TestRegister reg;
        const QStringList types{QStringLiteral("档案"), QStringLiteral("银行"), QStringLiteral("Zh甲")};
        for (const QString &type : types)
            reg.addType(type);
        Database db = open(reg);
        // The first two records are fixed so that the given queries below have something to hit:
        // zgyh is the first letters of 中国银行, and danganguan spells out 档案馆.
        QList<Records::Record> records{{QStringLiteral("K1"), QStringLiteral("档案馆"), QStringLiteral("中国银行"),
                                        QStringLiteral("重庆绿色"), types[0]},
                                       {QStringLiteral("K2"), QStringLiteral("长城"), QStringLiteral("说书 D g"),
                                        QStringLiteral("会和"), types[1]}};
        for (const Records::Record &r : records)
            QCOMPARE(Records::insert(db, r), Records::Write::Done);
        // The count starts at 2 because the two fixed records hold places 0 and 1, so records[i]
        // and the number N<i> stay in step.
        for (int i = 2; i < 150; ++i) {
            records.append({QStringLiteral("N%1").arg(i) + randomText(2), randomText(4), randomText(8), randomText(5),
                            types[i % 3]});
            QCOMPARE(Records::insert(db, records.last()), Records::Write::Done);
        }
        // Some modified, some deleted: the index follows.
        for (int i = 0; i < 150; i += 7) {
            Records::Record changed = records[i];
            changed.description = randomText(8);
            QCOMPARE(Records::replace(db, changed.type, records[i].number, changed), Records::Write::Done);
            // The list must follow the register, since later deletes and the cut queries read from
            // it.
            records[i] = changed;
        }
        // Deleted records stay in the list, so some queries are cut from text the register no
        // longer holds, and the index must not bring those records back.
        for (int i = 3; i < 150; i += 11)
            QCOMPARE(Repository::deleteRecord(db, records[i].type, records[i].number), 1);
        QVERIFY(PinyinIndex::usable(db));

        // A query cut from the readings of a run of characters.
        const auto cutFrom = [&](const QString &source) {
            const QList<uint> points = source.toUcs4();
            QString query;
            int from = points.isEmpty() ? 0 : random.bounded(int(points.size()));
            // The limit is drawn again at each step: the first character always passes and a fifth
            // never does, so a query comes from one to four characters.
            for (int k = from; k < points.size() && k < from + 1 + random.bounded(4); ++k) {
                const Pinyin::Readings r = Pinyin::readings(points[k]);
                // A character without a reading ends the run. If it is the first one the query
                // stays empty, and the caller makes up letters instead.
                if (r.isEmpty())
                    break;
                // Any of the readings may be taken, so 行 can be asked for as hang or as xing, and
                // the index must know both.
                const QString reading = QString::fromLatin1(r[random.bounded(r.count)]);
                // For zhong the four ways give zhong, z, zh, or a beginning of one to five
                // letters. For dang the third way gives just d, as its second letter is no h.
                switch (random.bounded(4)) {
                case 0: query += reading; break;
                case 1: query += reading.left(1); break;
                case 2: query += reading.left(reading.size() > 2 && reading[1] == QLatin1Char('h') ? 2 : 1); break;
                default: query += reading.left(1 + random.bounded(int(reading.size()))); break;
                }
                if (random.bounded(5) == 0)
                    query += QLatin1Char(random.bounded(2) ? ' ' : '\'');
            }
            return random.bounded(3) == 0 ? query.toUpper() : query;
        };
        // Each way of cutting, then queries at random.
        const QStringList given{"zhg", "dag", "danganguan", "dangan", "dang", "d", "zh", "yinhang", "YinXing",
                                "zgyh", "zhongguo", "cql", "chongqinglu", "lvse", "chch", "xi'an", "shsh", "huih"};
        int narrowed = 0;
        for (int i = 0; i < 300 + given.size(); ++i) {
            const Records::Record &r = records[random.bounded(int(records.size()))];
            // The given queries come first. After them every third round leaves the search empty,
            // to be filled with random letters below, and the other two cut it from a random field
            // of a random record.
            QString search = i < given.size() ? given[i]
                             : i % 3 == 2   ? QString()
                                            : cutFrom(QStringList{r.number, r.fileName, r.description, r.notes}[random.bounded(4)]);
            if (search.isEmpty()) {
                // The limit is drawn again each time, which gives one to five letters and never
                // none.
                for (int k = 0; k <= random.bounded(5); ++k)
                    search += QLatin1Char(char('a' + random.bounded(26)));
            }
            const QByteArray query = Pinyin::queryForm(search);
            if (query.isEmpty())
                continue;
            QStringList fields;
            QList<int> positions;
            // A position is the field's place in searchableFields(), and the index is asked by
            // position. The given queries search all four fields; the others leave each out with a
            // chance of one in three.
            for (int f = 0; f < 4; ++f) {
                if (i < given.size() || random.bounded(3) != 0) {
                    fields << Repository::searchableFields()[f];
                    positions << f;
                }
            }
            if (fields.isEmpty())
                continue;
            // Every record the matcher finds in a chosen field is among the index's.
            if (const std::optional<std::vector<qint64>> rows = PinyinIndex::candidates(db, query, positions)) {
                ++narrowed;
                // The four columns stand in the order of the positions, so field f is column 1 + f
                // after the rowid.
                Statement all = db.prepare(QStringLiteral(R"(SELECT rowid, "档案号", "文件名", "文件说明", "参考说明" FROM "Detail")"));
                while (all.next()) {
                    for (const int f : positions) {
                        // The binary search needs the rows in ascending order. Only a missing row
                        // fails here; rows named needlessly are allowed, and the comparison with
                        // the full condition below shows that they are dropped.
                        if (Pinyin::matches(query, all.text(1 + f)) &&
                            !std::binary_search(rows->begin(), rows->end(), all.integer(0)))
                            QFAIL(qPrintable(QStringLiteral("%1 matches %2 of %3, not named by the index")
                                                 .arg(search, all.text(1 + f), all.text(1))));
                    }
                }
            }
            const Repository::Search s{search, fields};
            const QString expected = byCondition(db, s);
            if (found(db, s) != expected)
                QFAIL(qPrintable(QStringLiteral("search for %1 in %2: the repository found %3, the condition %4")
                                     .arg(search, fields.join(QLatin1Char(',')), found(db, s), expected)));
        }
        // Of the 318 rounds, 18 given and 300 made, more than 150 must have been answered by the
        // index.
        QVERIFY(narrowed > 150);
    }

    // A pinyin index that does not decode, or was made with other readings, is not read; the
    // upgrade makes the latter anew.
    void aPinyinIndexThatCannotBeReadIsNotRead_data()
    {
        QTest::addColumn<QString>("craft");
        QTest::addColumn<bool>("usable");
        // Term -1 names the readings the index was made with, and this row leaves it alone. The
        // index therefore still counts as usable, and the damage shows only when a chunk is read.
        QTest::newRow("chunks that do not decode") << R"(UPDATE "DetailPinyin" SET "Ids" = X'ff' WHERE "Term" >= 0)" << true;
        QTest::newRow("other readings") << R"(UPDATE "DetailPinyin" SET "Ids" = X'00' WHERE "Term" = -1)" << false;
        QTest::newRow("no readings named") << R"(DELETE FROM "DetailPinyin" WHERE "Term" = -1)" << false;
    }

    void aPinyinIndexThatCannotBeReadIsNotRead()
    {
        QFETCH(QString, craft);
        QFETCH(bool, usable);
        TestRegister reg;
        reg.addType(QStringLiteral("甲"));
        Database db = open(reg);
        const QStringList words{QStringLiteral("档案馆"), QStringLiteral("银行"), QStringLiteral("合同文本")};
        // Each word goes to every third record: 档案馆 to R0, R3, R6 and R9, and 银行 to R1, R4, R7 and
        // R10. Those are the results expected of dag and yh.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(Records::insert(db, {QStringLiteral("R%1").arg(i), {}, words[i % 3], {}, QStringLiteral("甲")}),
                     Records::Write::Done);
        const Repository::Search search{QStringLiteral("dag"), Repository::searchableFields()};
        const QString expected = QStringLiteral("甲:R0,R3,R6,R9");
        // The same search is made before the damage, so that a later difference can only come from
        // it.
        QCOMPARE(found(db, search), expected);
        {
            Transaction transaction(db);
            db.prepare(craft).exec();
            transaction.commit();
        }
        QCOMPARE(PinyinIndex::usable(db), usable);
        // In all three cases no candidates come back, as distinct from an empty list, which would
        // mean that nothing matches. That sends the search to the full condition and keeps the
        // result the same.
        QVERIFY(!PinyinIndex::candidates(db, "dag", {0, 1, 2, 3}));
        QCOMPARE(found(db, search), expected);
        QCOMPARE(found(db, {QStringLiteral("yh"), Repository::searchableFields()}), QStringLiteral("甲:R1,R4,R7,R10"));
        if (!usable) {
            // The table is there, so nothing is reported as added, yet the same call makes its
            // contents anew with the present readings.
            QVERIFY(db.addMissingObjects().isEmpty());
            QVERIFY(PinyinIndex::usable(db));
            QVERIFY(PinyinIndex::candidates(db, "dag", {0, 1, 2, 3}));
            QCOMPARE(found(db, search), expected);
        }
    }

    // A register made before the index is searched without it, and the upgrade makes it.
    void aRegisterWithoutTheIndex()
    {
        TestRegister reg(TestRegister::Shape::Earlier);
        reg.addType(QStringLiteral("甲"));
        {
            // The block closes this connection before the register is opened again for the
            // upgrade.
            Database db = open(reg);
            QVERIFY(!DocumentIndex::present(db));
            QCOMPARE(Records::insert(db, {QStringLiteral("R-1"), QStringLiteral("f.txt"), QStringLiteral("说明"), {},
                                          QStringLiteral("甲")}),
                     Records::Write::Done);
            storeNext(db, {{1, QStringLiteral("本公司档案馆收到来函")}});
            QVERIFY(!DocumentIndex::candidates(db, QStringLiteral("档案馆")));
            QCOMPARE(found(db, {QStringLiteral("档案馆"), WithDocuments}), QStringLiteral("甲:R-1"));
            // Storing a page must not create the table on the way; only addMissingObjects does
            // that.
            QCOMPARE(db.tableNames().contains(QStringLiteral("DocumentPairs")), false);
        }
        Database db = open(reg);
        QVERIFY(db.addMissingObjects().contains(QStringLiteral("DocumentPairs")));
        const std::optional<std::vector<qint64>> rows = DocumentIndex::candidates(db, QStringLiteral("档案馆"));
        // The upgrade has to index the pages already stored, and the one page there is the only
        // candidate.
        QVERIFY(rows && rows->size() == 1);
        QCOMPARE(found(db, {QStringLiteral("档案馆"), WithDocuments}), QStringLiteral("甲:R-1"));
        // 来信 shares its first character with 来函 on the page, but does not stand there itself.
        QCOMPARE(found(db, {QStringLiteral("来信"), WithDocuments}), QStringLiteral("甲:"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included below, after the class is complete.
DOSSIVA_TEST(TestSearchIndex)
#include "test_search_index.moc"
