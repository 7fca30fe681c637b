/*
 * Turns the four fields of each Detail row into numbered terms and keeps, per term, the rows
 * holding it, in a table of pairs and one of pinyin. Either table may be absent, so every write
 * first asks which are kept and does nothing when neither is. Inserts go through Batches, which
 * must be flushed at the end, while deletions work out the terms again from the stored text.
 * Searches here use the pairs alone and give candidates, not matches.
 */
#include "data/TextIndex.h"

#include "data/Database.h"
#include "data/PairIndex.h"
#include "data/PinyinIndex.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace TextIndex {

namespace {

using PairIndex::Entry;

constexpr int Fields = 4;

// The order of these columns fixes the field numbers 0 to 3 inside the stored terms: changing it
// would make existing terms point to the wrong field.
QString fieldList()
{
    return QStringLiteral(R"("档案号", "文件名", "文件说明", "参考说明")");
}

// A pair in one field.
qint64 termOf(qint64 pair, int field)
{
    // The low two bits hold the field, enough for four: pair 5 in field 2 gives 5 * 4 + 2 = 22.
    // The same pair in another field is thus another term.
    return (pair << 2) | field;
}

// The terms of a record with their places, into `out` (term -> places).
void termsOf(const std::array<QByteArrayView, Fields> &fields, PairIndex::Terms &out)
{
    out.clear();
    thread_local QList<uint> folded;
    thread_local std::vector<PairIndex::Pair> pairs;
    for (int f = 0; f < Fields; ++f) {
        // Folded as the Like folds a stored text.
        TextMatch::fold(fields[size_t(f)].data(), int(fields[size_t(f)].size()), folded);
        PairIndex::pairsOf(folded, pairs);
        for (const PairIndex::Pair &pair : pairs)
            out.emplace_back(termOf(pair.pair, f), pair.places);
    }
}

// The pinyin terms of a record, into `out`.
void pinyinTermsOf(const std::array<QByteArrayView, Fields> &fields, PairIndex::Terms &out)
{
    // Cleared once, before the four fields share the one list.
    out.clear();
    for (int f = 0; f < Fields; ++f)
        PinyinIndex::termsOf(fields[size_t(f)], f, out);
}

// The tables the register keeps: the pairs and the pinyin, each kept alike.
struct Kept {
    explicit Kept(Database &db) : pairs(present(db)), pinyin(PinyinIndex::present(db)) {}
    bool pairs;
    bool pinyin;
};

// Records added in order to both tables.
class Batches {
public:
    Batches(Database &db, const Kept &kept)
    {
        // A table the register lacks leaves its batch empty, and add() and flush() pass over it.
        if (kept.pairs)
            m_pairs.emplace(db, Table);
        if (kept.pinyin)
            m_pinyin.emplace(db, PinyinIndex::Table);
    }

    void add(qint64 row, const std::array<QByteArrayView, Fields> &fields)
    {
        if (m_pairs) {
            // Both tables use the one buffer in turn: each filling clears it first, so the pairs
            // must be handed over before the pinyin terms are made.
            termsOf(fields, m_terms);
            m_pairs->add(row, m_terms);
        }
        if (m_pinyin) {
            pinyinTermsOf(fields, m_terms);
            m_pinyin->add(row, m_terms);
        }
    }

    void flush()
    {
        if (m_pairs)
            m_pairs->flush();
        if (m_pinyin)
            m_pinyin->flush();
    }

private:
    std::optional<PairIndex::Batch> m_pairs;
    std::optional<PairIndex::Batch> m_pinyin;
    PairIndex::Terms m_terms;
};

void addRows(Database &db, const Kept &kept, Statement &rows)
{
    Batches batches(db, kept);
    // Expects the row number in column 0 and the four fields in columns 1 to 4, in the order of
    // fieldList().
    while (rows.next())
        batches.add(rows.integer(0), {rows.utf8(1), rows.utf8(2), rows.utf8(3), rows.utf8(4)});
    batches.flush();
}

qint64 largestRow(Database &db)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT max(rowid) FROM "Detail")"));
    // On an empty table max() still gives one row, holding NULL, hence the second test.
    return statement.next() && !statement.isNull(0) ? statement.integer(0) : 0;
}

// One field's candidates: the records holding every pair of the text in this field, at
// places that line up.
std::optional<std::vector<qint64>> fieldCandidates(PairIndex::Table &table, const QList<uint> &folded, int field,
                                                   qint64 largest)
{
    // The position in this list is the pair's offset in the searched text: "abcd" gives ab at 0,
    // bc at 1 and cd at 2. Holding all three isn't enough, as their places must differ by the same
    // offsets.
    std::vector<qint64> termsByOffset;
    for (qsizetype j = 0; j + 1 < folded.size(); ++j)
        termsByOffset.push_back(termOf(PairIndex::pairOf(folded[j], folded[j + 1]), field));
    return PairIndex::holding(table, termsByOffset, largest);
}

} // namespace

QString createStatement()
{
    return PairIndex::createStatement(Table);
}

bool present(Database &db)
{
    return db.hasTable(Table);
}

bool kept(Database &db)
{
    const Kept tables(db);
    return tables.pairs || tables.pinyin;
}

bool answers(const QString &text)
{
    // Counted in folded code points, not QString units: a single character stored as a surrogate
    // pair counts as one and makes no pair to look up.
    return TextMatch::fold(text).size() >= 2 && !text.contains(QChar(0)) && !text.startsWith(QChar(0xFEFF));
}

std::optional<std::vector<qint64>> candidates(Database &db, const QString &text, const QList<int> &fields)
{
    // No value means the index can't tell, unlike an empty list, which means that no record can
    // match.
    if (!answers(text) || !present(db))
        return std::nullopt;
    const QList<uint> folded = TextMatch::fold(text);
    const qint64 largest = largestRow(db);
    PairIndex::Table table(db, Table);
    std::vector<qint64> all;
    for (const int field : fields) {
        // A field number above 3 would spill into the bits of the pair and look up another term.
        if (field < 0 || field >= Fields)
            continue;
        const std::optional<std::vector<qint64>> found = fieldCandidates(table, folded, field, largest);
        // One unreadable field voids the whole answer, since the rows found in the others might be
        // too few.
        if (!found)
            return std::nullopt;
        // A match in any one chosen field is enough, so the fields' rows are united, not
        // intersected.
        PairIndex::unite(all, *found);
    }
    return all;
}

void addRecord(Database &db, qint64 row, const std::array<QString, 4> &fields)
{
    const Kept kept(db);
    if (!kept.pairs && !kept.pinyin)
        return;
    // These arrays own the bytes that the views given to add() point into, so they must outlive
    // that call.
    const std::array<QByteArray, Fields> utf8{fields[0].toUtf8(), fields[1].toUtf8(), fields[2].toUtf8(),
                                              fields[3].toUtf8()};
    Batches batches(db, kept);
    batches.add(row, {utf8[0], utf8[1], utf8[2], utf8[3]});
    batches.flush();
}

void removeRecords(Database &db, const QString &type, const QString &number)
{
    const Kept kept(db);
    if (!kept.pairs && !kept.pinyin)
        return;
    Statement rows = db.prepare(QStringLiteral(R"(SELECT rowid, )") + fieldList() +
                                    QStringLiteral(R"( FROM "Detail" WHERE "Name" = ?1 AND "档案号" = ?2)"),
                                {type, number});
    // Per record its terms in each table.
    std::vector<std::pair<qint64, std::array<PairIndex::Terms, 2>>> records;
    // The terms of all matching records are gathered before the first removal. They come from the
    // text still in Detail, which is why this has to run before the rows are deleted.
    while (rows.next()) {
        records.emplace_back(rows.integer(0), std::array<PairIndex::Terms, 2>());
        const std::array<QByteArrayView, Fields> fields{rows.utf8(1), rows.utf8(2), rows.utf8(3), rows.utf8(4)};
        if (kept.pairs)
            termsOf(fields, records.back().second[0]);
        if (kept.pinyin)
            pinyinTermsOf(fields, records.back().second[1]);
    }
    // For a table that isn't kept the term lists stayed empty, so its loop below removes nothing.
    PairIndex::Table pairs(db, Table);
    PairIndex::Table pinyin(db, PinyinIndex::Table);
    for (const auto &[row, terms] : records) {
        for (const auto &term : terms[0])
            pairs.remove(term.first, row);
        for (const auto &term : terms[1])
            pinyin.remove(term.first, row);
    }
}

qint64 lastRow(Database &db)
{
    // An empty Detail gives -1, so that addRecordsAfter() then takes up a first row numbered 0 or
    // 1 as well.
    Statement statement = db.prepare(QStringLiteral(R"(SELECT max(rowid) FROM "Detail")"));
    return statement.next() && !statement.isNull(0) ? statement.integer(0) : -1;
}

void addRecordsAfter(Database &db, qint64 after)
{
    const Kept kept(db);
    if (!kept.pairs && !kept.pinyin)
        return;
    // After a row of the largest number the engine numbers new rows below it, anywhere.
    if (after == std::numeric_limits<qint64>::max()) {
        // This doesn't loop: rebuild() calls back with the smallest number, not the largest.
        rebuild(db);
        return;
    }
    Statement rows = db.prepare(QStringLiteral(R"(SELECT rowid, )") + fieldList() +
                                QStringLiteral(R"( FROM "Detail" WHERE rowid > ? ORDER BY rowid)"));
    rows.bind(1, after);
    addRows(db, kept, rows);
}

void rebuild(Database &db)
{
    const Kept kept(db);
    // Emptied first, as the rows added below would otherwise join the entries already there.
    if (kept.pairs)
        PairIndex::Table(db, Table).clear();
    if (kept.pinyin) {
        PairIndex::Table(db, PinyinIndex::Table).clear();
        PinyinIndex::mark(db);
    }
    // Starting from 0 would leave out rows with negative numbers.
    addRecordsAfter(db, std::numeric_limits<qint64>::min());
}

} // namespace TextIndex
