#include "data/TextIndex.h"

#include "data/Database.h"
#include "data/PairIndex.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace TextIndex {

namespace {

using PairIndex::Entry;

constexpr int Fields = 4;

QString fieldList()
{
    return QStringLiteral(R"("档案号", "文件名", "文件说明", "参考说明")");
}

// A pair in one field.
qint64 termOf(qint64 pair, int field)
{
    return (pair << 2) | field;
}

// The terms of a record with their places, into `out` (term -> places).
void termsOf(const std::array<QByteArrayView, Fields> &fields, std::vector<std::pair<qint64, quint8>> &out)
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

// Records added in order, their entries gathered per term and written a batch at a time.
class Batch {
public:
    explicit Batch(Database &db) : m_table(db, Table) {}

    void add(qint64 row, const std::array<QByteArrayView, Fields> &fields)
    {
        termsOf(fields, m_terms);
        for (const auto &[term, places] : m_terms)
            m_pending[term].push_back({row, places});
        m_entries += m_terms.size();
        // A bounded batch: memory stays flat however many records come.
        if (m_entries >= 2'000'000)
            flush();
    }

    void flush()
    {
        std::vector<qint64> terms;
        terms.reserve(size_t(m_pending.size()));
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
            terms.push_back(it.key());
        // In key order: the table's pages are written in one sweep.
        std::sort(terms.begin(), terms.end());
        for (const qint64 term : terms)
            m_table.add(term, m_pending.value(term));
        m_pending.clear();
        m_entries = 0;
    }

private:
    PairIndex::Table m_table;
    QHash<qint64, std::vector<Entry>> m_pending;
    std::vector<std::pair<qint64, quint8>> m_terms;
    size_t m_entries = 0;
};

void addRows(Database &db, Statement &rows)
{
    Batch batch(db);
    while (rows.next())
        batch.add(rows.integer(0), {rows.utf8(1), rows.utf8(2), rows.utf8(3), rows.utf8(4)});
    batch.flush();
}

qint64 largestRow(Database &db)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT max(rowid) FROM "Detail")"));
    return statement.next() && !statement.isNull(0) ? statement.integer(0) : 0;
}

// One field's candidates: the records holding every pair of the text in this field, at
// places that line up.
std::optional<std::vector<qint64>> fieldCandidates(PairIndex::Table &table, const QList<uint> &folded, int field,
                                                   qint64 largest)
{
    std::vector<PairIndex::Pair> distinct;
    PairIndex::pairsOf(folded, distinct);
    // Which distinct pair starts at each offset of the text.
    std::vector<size_t> pairAt;
    for (qsizetype j = 0; j + 1 < folded.size(); ++j) {
        const qint64 pair = PairIndex::pairOf(folded[j], folded[j + 1]);
        pairAt.push_back(size_t(std::find_if(distinct.begin(), distinct.end(),
                                             [pair](const PairIndex::Pair &p) { return p.pair == pair; }) -
                                distinct.begin()));
    }

    // A look at the start of each pair's list tells how many records hold it, about.
    constexpr int Probe = 3;
    struct Term {
        qint64 term;
        PairIndex::Table::Read read;
        std::vector<Entry> start;
        double estimate;
    };
    std::vector<Term> terms;
    for (const PairIndex::Pair &pair : distinct) {
        Term term{termOf(pair.pair, field), PairIndex::Table::Read::Whole, {}, 0};
        term.read = table.read(term.term, Probe, term.start);
        if (term.read == PairIndex::Table::Read::Damaged)
            return std::nullopt;
        if (term.start.empty())
            return std::vector<qint64>();
        if (term.read == PairIndex::Table::Read::Whole) {
            term.estimate = double(term.start.size());
        } else {
            // As dense as its first and its last chunks are, on average: a pair common among
            // the first records only is not taken for one in every record.
            std::vector<Entry> end;
            if (!table.readLast(term.term, Probe, end) || end.empty())
                return std::nullopt;
            const auto density = [](const std::vector<Entry> &entries) {
                return double(entries.size()) / double(entries.back().id - entries.front().id + 1);
            };
            const double all = double(std::max(largest, end.back().id) - term.start.front().id + 1);
            term.estimate = (density(term.start) + density(end)) / 2 * all;
        }
        terms.push_back(std::move(term));
    }
    std::vector<size_t> order(terms.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return terms[a].estimate < terms[b].estimate; });

    // The rarest read whole; every other looked up for each record still in.
    Term &rarest = terms[order.front()];
    if (rarest.read == PairIndex::Table::Read::Partial) {
        rarest.start.clear();
        if (table.read(rarest.term, 0, rarest.start) != PairIndex::Table::Read::Whole)
            return std::nullopt;
    }
    const size_t count = terms.size();
    std::vector<qint64> ids;
    // Per record, by distinct pair, the places it is at; every place while it is unread.
    std::vector<quint8> places;
    ids.reserve(rarest.start.size());
    places.reserve(rarest.start.size() * count);
    for (const Entry &entry : rarest.start) {
        ids.push_back(entry.id);
        places.insert(places.end(), count, quint8(0xFF));
        places[places.size() - count + order.front()] = entry.places;
    }
    std::vector<quint8> byOffset(pairAt.size());
    const auto linedUp = [&](size_t record) {
        for (size_t j = 0; j < pairAt.size(); ++j)
            byOffset[j] = places[record * count + pairAt[j]];
        return PairIndex::linedUp(byOffset);
    };
    for (size_t k = 1; k < order.size() && !ids.empty(); ++k) {
        const size_t which = order[k];
        Term &term = terms[which];
        size_t kept = 0;
        size_t at = 0; // a whole list is walked beside the records
        for (size_t i = 0; i < ids.size(); ++i) {
            quint8 found = 0;
            if (term.read == PairIndex::Table::Read::Whole) {
                while (at < term.start.size() && term.start[at].id < ids[i])
                    ++at;
                if (at < term.start.size() && term.start[at].id == ids[i])
                    found = term.start[at].places;
            } else {
                const std::optional<quint8> there = table.find(term.term, ids[i]);
                if (!there)
                    return std::nullopt;
                found = *there;
            }
            if (!found)
                continue;
            ids[kept] = ids[i];
            std::copy_n(places.begin() + qsizetype(i * count), count, places.begin() + qsizetype(kept * count));
            places[kept * count + which] = found;
            // Out as soon as the pairs read cannot line up: fewer records to look up next.
            if (linedUp(kept))
                ++kept;
        }
        ids.resize(kept);
        places.resize(kept * count);
    }

    std::vector<qint64> out;
    for (size_t i = 0; i < ids.size(); ++i)
        if (linedUp(i))
            out.push_back(ids[i]);
    return out;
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

bool answers(const QString &text)
{
    return TextMatch::fold(text).size() >= 2 && !text.contains(QChar(0)) && !text.startsWith(QChar(0xFEFF));
}

std::optional<std::vector<qint64>> candidates(Database &db, const QString &text, const QList<int> &fields)
{
    if (!answers(text) || !present(db))
        return std::nullopt;
    const QList<uint> folded = TextMatch::fold(text);
    const qint64 largest = largestRow(db);
    PairIndex::Table table(db, Table);
    std::vector<qint64> all;
    for (const int field : fields) {
        if (field < 0 || field >= Fields)
            continue;
        const std::optional<std::vector<qint64>> found = fieldCandidates(table, folded, field, largest);
        if (!found)
            return std::nullopt;
        std::vector<qint64> merged;
        merged.reserve(all.size() + found->size());
        std::set_union(all.begin(), all.end(), found->begin(), found->end(), std::back_inserter(merged));
        all.swap(merged);
    }
    return all;
}

void addRecord(Database &db, qint64 row, const std::array<QString, 4> &fields)
{
    if (!present(db))
        return;
    const std::array<QByteArray, Fields> utf8{fields[0].toUtf8(), fields[1].toUtf8(), fields[2].toUtf8(),
                                              fields[3].toUtf8()};
    Batch batch(db);
    batch.add(row, {utf8[0], utf8[1], utf8[2], utf8[3]});
    batch.flush();
}

void removeRecords(Database &db, const QString &type, const QString &number)
{
    if (!present(db))
        return;
    Statement rows = db.prepare(QStringLiteral(R"(SELECT rowid, )") + fieldList() +
                                    QStringLiteral(R"( FROM "Detail" WHERE "Name" = ?1 AND "档案号" = ?2)"),
                                {type, number});
    std::vector<std::pair<qint64, std::vector<std::pair<qint64, quint8>>>> records;
    while (rows.next()) {
        records.emplace_back(rows.integer(0), std::vector<std::pair<qint64, quint8>>());
        termsOf({rows.utf8(1), rows.utf8(2), rows.utf8(3), rows.utf8(4)}, records.back().second);
    }
    PairIndex::Table table(db, Table);
    for (const auto &[row, terms] : records)
        for (const auto &term : terms)
            table.remove(term.first, row);
}

qint64 lastRow(Database &db)
{
    Statement statement = db.prepare(QStringLiteral(R"(SELECT max(rowid) FROM "Detail")"));
    return statement.next() && !statement.isNull(0) ? statement.integer(0) : -1;
}

void addRecordsAfter(Database &db, qint64 after)
{
    if (!present(db))
        return;
    Statement rows = db.prepare(QStringLiteral(R"(SELECT rowid, )") + fieldList() +
                                QStringLiteral(R"( FROM "Detail" WHERE rowid > ? ORDER BY rowid)"));
    rows.bind(1, after);
    addRows(db, rows);
}

void rebuild(Database &db)
{
    if (!present(db))
        return;
    PairIndex::Table(db, Table).clear();
    addRecordsAfter(db, std::numeric_limits<qint64>::min());
}

} // namespace TextIndex
