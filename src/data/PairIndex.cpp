#include "data/PairIndex.h"

#include "data/Database.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace PairIndex {

void pairsOf(const QList<uint> &folded, std::vector<Pair> &out)
{
    out.clear();
    if (folded.size() < 2)
        return;
    QHash<qint64, qsizetype> seen;
    for (qsizetype i = 0; i + 1 < folded.size(); ++i) {
        const qint64 pair = pairOf(folded[i], folded[i + 1]);
        const auto bit = quint8(1u << (i % 8));
        const auto it = seen.constFind(pair);
        if (it != seen.constEnd()) {
            out[size_t(it.value())].places |= bit;
        } else {
            seen.insert(pair, qsizetype(out.size()));
            out.push_back({pair, bit});
        }
    }
}

bool linedUp(const std::vector<quint8> &placesByOffset)
{
    // Start s fits when the pair at offset j is at a place = s + j (mod 8): turn each set of
    // places back by its offset, and some start must remain in all of them.
    unsigned starts = 0xFF;
    for (size_t j = 0; j < placesByOffset.size() && starts; ++j) {
        const unsigned places = placesByOffset[j];
        const unsigned shift = unsigned(j % 8);
        starts &= ((places >> shift) | (places << (8 - shift))) & 0xFF;
    }
    return starts != 0;
}

// ---- chunks ----

namespace {

void putNumber(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.append(char(value));
}

// A LEB128 number of at most 64 bits, from `at`; false when cut short or longer.
bool takeNumber(QByteArrayView bytes, qsizetype &at, quint64 &value)
{
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= bytes.size())
            return false;
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        const quint64 bits = byte & 0x7F;
        // The tenth byte may hold the top bit only.
        if (shift == 63 && bits > 1)
            return false;
        value |= bits << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

constexpr qint64 LargestId = std::numeric_limits<qint64>::max();

} // namespace

void append(QByteArray &chunk, qint64 lastId, const Entry &entry)
{
    putNumber(chunk, quint64(entry.id - lastId));
    chunk.append(char(entry.places));
}

QByteArray encode(qint64 key, const std::vector<Entry> &entries)
{
    QByteArray chunk;
    qint64 last = key;
    for (const Entry &entry : entries) {
        append(chunk, last, entry);
        last = entry.id;
    }
    return chunk;
}

bool decode(qint64 key, QByteArrayView chunk, std::vector<Entry> &out)
{
    // A written chunk stops growing past MaxChunkBytes by one entry at most.
    if (key < 0 || chunk.size() > MaxChunkBytes + 12)
        return false;
    const size_t before = out.size();
    qint64 last = key;
    qsizetype at = 0;
    bool sound = !chunk.isEmpty();
    while (sound && at < chunk.size()) {
        quint64 distance = 0;
        const bool first = out.size() == before;
        sound = takeNumber(chunk, at, distance) && at < chunk.size() && (first || distance > 0)
                && distance <= quint64(LargestId - last);
        if (!sound)
            break;
        const auto places = static_cast<quint8>(chunk[at++]);
        sound = places != 0;
        last += qint64(distance);
        out.push_back({last, places});
    }
    if (!sound)
        out.resize(before);
    return sound;
}

// ---- the table ----

QString createStatement(const QString &table)
{
    return QStringLiteral(R"sql(CREATE TABLE "%1" (
  "Term" INTEGER NOT NULL,
  "Chunk" INTEGER NOT NULL,
  "Ids" BLOB NOT NULL,
  PRIMARY KEY ("Term", "Chunk")
) WITHOUT ROWID)sql")
        .arg(table);
}

struct Table::Statements {
    std::optional<Statement> at;     // the chunk an id falls in
    std::optional<Statement> first;  // a term's first chunk
    std::optional<Statement> all;    // a term's chunks in order
    std::optional<Statement> last;   // a term's last chunks, the last first
    std::optional<Statement> next;   // the key of the chunk after one
    std::optional<Statement> put;    // a chunk written (new or anew)
    std::optional<Statement> drop;   // a chunk removed
    struct Cached {
        qint64 key = -1;
        qint64 next = 0; // the next chunk's key
        std::vector<Entry> entries;
    };
    QHash<qint64, Cached> found; // find(): per term the chunk read last
};

Table::Table(Database &db, const QString &name) : m_db(db), m_name(name), m_statements(new Statements) {}

Table::~Table()
{
    delete m_statements;
}

namespace {

Statement &prepared(Database &db, std::optional<Statement> &slot, const QString &sql)
{
    if (!slot)
        slot.emplace(db.prepare(sql));
    slot->reset();
    return *slot;
}

} // namespace

Statement &Table::chunkAt(qint64 term, qint64 id)
{
    Statement &at = prepared(m_db, m_statements->at,
                             QStringLiteral(R"(SELECT "Chunk", "Ids" FROM "%1" WHERE "Term" = ?1 AND "Chunk" <= ?2 )"
                                            R"(ORDER BY "Chunk" DESC LIMIT 1)")
                                 .arg(m_name));
    at.bind(1, term).bind(2, id);
    return at;
}

Statement &Table::dropChunk(qint64 term, qint64 key)
{
    Statement &drop = prepared(m_db, m_statements->drop,
                               QStringLiteral(R"(DELETE FROM "%1" WHERE "Term" = ?1 AND "Chunk" = ?2)").arg(m_name));
    drop.bind(1, term).bind(2, key);
    return drop;
}

Statement &Table::putChunk()
{
    return prepared(m_db, m_statements->put,
                    QStringLiteral(R"(INSERT OR REPLACE INTO "%1" ("Term", "Chunk", "Ids") VALUES (?1, ?2, ?3))")
                        .arg(m_name));
}

void Table::add(qint64 term, const std::vector<Entry> &entries)
{
    if (entries.empty())
        return;
    // The chunk the last entry falls in: when it starts after the first entry, the entries
    // span chunks, and go one by one.
    Statement &at = chunkAt(term, entries.back().id);
    qint64 key = entries.front().id;
    std::vector<Entry> held;
    bool found = false;
    if (at.next()) {
        key = at.integer(0);
        if (key > entries.front().id) {
            at.reset();
            for (const Entry &entry : entries)
                add(term, {entry});
            return;
        }
        found = decode(key, at.bytes(1), held);
        at.reset();
    } else {
        // Before every chunk: the first one takes it, under a new key.
        Statement &first = prepared(
            m_db, m_statements->first,
            QStringLiteral(R"(SELECT "Chunk", "Ids" FROM "%1" WHERE "Term" = ?1 ORDER BY "Chunk" LIMIT 1)").arg(m_name));
        first.bind(1, term);
        if (first.next()) {
            key = first.integer(0);
            found = decode(key, first.bytes(1), held);
        }
        first.reset();
    }
    const qint64 oldKey = key;
    if (found) {
        // A new document's id is past every one held: the common case appends.
        if (entries.front().id > held.back().id) {
            held.insert(held.end(), entries.begin(), entries.end());
        } else {
            for (const Entry &entry : entries) {
                const auto it = std::lower_bound(held.begin(), held.end(), entry.id,
                                                 [](const Entry &e, qint64 id) { return e.id < id; });
                if (it != held.end() && it->id == entry.id)
                    it->places |= entry.places;
                else
                    held.insert(it, entry);
            }
        }
        key = std::min(key, held.front().id);
    } else {
        // None, or a damaged one, which the new entries replace.
        held = entries;
        key = std::min(key, held.front().id);
    }

    if (key != oldKey)
        dropChunk(term, oldKey).exec();
    Statement &put = putChunk();
    // Written in chunks of at most MaxChunkBytes, each keyed by its first id.
    size_t begin = 0;
    while (begin < held.size()) {
        QByteArray bytes;
        const qint64 chunkKey = begin == 0 ? key : held[begin].id;
        qint64 last = chunkKey;
        size_t end = begin;
        while (end < held.size() && bytes.size() < MaxChunkBytes) {
            append(bytes, last, held[end]);
            last = held[end].id;
            ++end;
        }
        put.reset();
        put.bind(1, term).bind(2, chunkKey).bindBlob(3, bytes);
        put.exec();
        begin = end;
    }
    m_statements->found.remove(term);
}

void Table::remove(qint64 term, qint64 id)
{
    Statement &at = chunkAt(term, id);
    if (!at.next())
        return;
    const qint64 key = at.integer(0);
    std::vector<Entry> held;
    const bool sound = decode(key, at.bytes(1), held);
    at.reset();
    const auto it = std::find_if(held.begin(), held.end(), [id](const Entry &e) { return e.id == id; });
    if (sound && it == held.end())
        return;
    if (sound)
        held.erase(it);
    m_statements->found.remove(term);
    if (!sound || held.empty()) {
        // A damaged chunk goes too: its documents are found without it, if at all.
        dropChunk(term, key).exec();
        return;
    }
    Statement &put = putChunk();
    put.bind(1, term).bind(2, key).bindBlob(3, encode(key, held));
    put.exec();
}

void Table::clear()
{
    m_db.exec(QStringLiteral(R"(DELETE FROM "%1")").arg(m_name));
    m_statements->found.clear();
}

Table::Read Table::read(qint64 term, int chunks, std::vector<Entry> &out)
{
    Statement &all = prepared(
        m_db, m_statements->all,
        QStringLiteral(R"(SELECT "Chunk", "Ids" FROM "%1" WHERE "Term" = ?1 ORDER BY "Chunk")").arg(m_name));
    all.bind(1, term);
    int taken = 0;
    qint64 last = -1;
    while (all.next()) {
        if (chunks > 0 && taken == chunks) {
            all.reset();
            return Read::Partial;
        }
        const qint64 key = all.integer(0);
        // Chunks follow one another: each starts past the one before.
        if (key <= last || !decode(key, all.bytes(1), out)) {
            all.reset();
            return Read::Damaged;
        }
        last = out.back().id;
        ++taken;
    }
    all.reset();
    return Read::Whole;
}

bool Table::readLast(qint64 term, int chunks, std::vector<Entry> &out)
{
    Statement &last = prepared(
        m_db, m_statements->last,
        QStringLiteral(R"(SELECT "Chunk", "Ids" FROM "%1" WHERE "Term" = ?1 ORDER BY "Chunk" DESC LIMIT ?2)").arg(m_name));
    last.bind(1, term).bind(2, qint64(chunks));
    std::vector<std::vector<Entry>> read;
    qint64 before = LargestId;
    while (last.next()) {
        const qint64 key = last.integer(0);
        read.emplace_back();
        if (!decode(key, last.bytes(1), read.back()) || read.back().back().id >= before) {
            last.reset();
            return false;
        }
        before = key;
    }
    last.reset();
    for (auto chunk = read.rbegin(); chunk != read.rend(); ++chunk)
        out.insert(out.end(), chunk->begin(), chunk->end());
    return true;
}

std::optional<quint8> Table::find(qint64 term, qint64 id)
{
    Statements::Cached &cached = m_statements->found[term];
    // The chunk read last answers for every id below the next chunk's key.
    if (cached.key < 0 || id < cached.key || id >= cached.next) {
        Statement &at = chunkAt(term, id);
        if (!at.next())
            return quint8(0);
        const qint64 key = at.integer(0);
        cached.entries.clear();
        cached.key = -1;
        if (!decode(key, at.bytes(1), cached.entries))
            return std::nullopt;
        at.reset();
        Statement &next = prepared(
            m_db, m_statements->next,
            QStringLiteral(R"(SELECT "Chunk" FROM "%1" WHERE "Term" = ?1 AND "Chunk" > ?2 ORDER BY "Chunk" LIMIT 1)")
                .arg(m_name));
        next.bind(1, term).bind(2, key);
        cached.next = next.next() ? next.integer(0) : LargestId;
        next.reset();
        cached.key = key;
    }
    const auto it = std::lower_bound(cached.entries.begin(), cached.entries.end(), id,
                                     [](const Entry &e, qint64 wanted) { return e.id < wanted; });
    return it != cached.entries.end() && it->id == id ? it->places : quint8(0);
}

void Batch::add(qint64 id, const Terms &terms)
{
    for (const auto &[term, places] : terms) {
        Pending &pending = m_pending[term];
        if (!pending.bytes.isEmpty() && pending.last >= id) {
            // Out of order: what was gathered goes first.
            flush();
            add(id, terms);
            return;
        }
        const qsizetype before = pending.bytes.size();
        if (pending.bytes.isEmpty())
            pending.first = id;
        append(pending.bytes, pending.bytes.isEmpty() ? id : pending.last, {id, places});
        pending.last = id;
        m_bytes += pending.bytes.size() - before;
    }
    // A bounded batch: memory stays flat however many documents come.
    if (m_bytes >= 48 * 1024 * 1024)
        flush();
}

void Batch::flush()
{
    std::vector<qint64> terms;
    terms.reserve(size_t(m_pending.size()));
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        terms.push_back(it.key());
    // In key order: the table's pages are written in one sweep.
    std::sort(terms.begin(), terms.end());
    std::vector<Entry> entries;
    for (const qint64 term : terms) {
        const Pending &pending = m_pending[term];
        entries.clear();
        qint64 last = pending.first;
        qsizetype at = 0;
        quint64 distance = 0;
        while (at < pending.bytes.size() && takeNumber(pending.bytes, at, distance)) {
            last += qint64(distance);
            entries.push_back({last, static_cast<quint8>(pending.bytes[at++])});
        }
        m_table.add(term, entries);
    }
    m_pending.clear();
    m_bytes = 0;
}

void unite(std::vector<qint64> &into, const std::vector<qint64> &more)
{
    std::vector<qint64> merged;
    merged.reserve(into.size() + more.size());
    std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged));
    into.swap(merged);
}

std::optional<std::vector<qint64>> holding(Table &table, const std::vector<qint64> &termsByOffset, qint64 largest)
{
    if (termsByOffset.empty())
        return std::nullopt;
    // The distinct terms, and which one stands at each offset.
    std::vector<qint64> distinct;
    std::vector<size_t> termAt;
    for (const qint64 term : termsByOffset) {
        const auto it = std::find(distinct.begin(), distinct.end(), term);
        termAt.push_back(size_t(it - distinct.begin()));
        if (it == distinct.end())
            distinct.push_back(term);
    }

    // A look at the start of each term's list tells how many documents hold it, about.
    constexpr int Probe = 3;
    struct Term {
        qint64 term;
        Table::Read read;
        std::vector<Entry> start;
        double estimate;
    };
    std::vector<Term> terms;
    for (const qint64 wanted : distinct) {
        Term term{wanted, Table::Read::Whole, {}, 0};
        term.read = table.read(term.term, Probe, term.start);
        if (term.read == Table::Read::Damaged)
            return std::nullopt;
        if (term.start.empty())
            return std::vector<qint64>();
        if (term.read == Table::Read::Whole) {
            term.estimate = double(term.start.size());
        } else {
            // As dense as its first and its last chunks are, on average: a term common among
            // the first documents only is not taken for one in every document.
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

    // The rarest read whole; every other looked up for each document still in.
    Term &rarest = terms[order.front()];
    if (rarest.read == Table::Read::Partial) {
        rarest.start.clear();
        if (table.read(rarest.term, 0, rarest.start) != Table::Read::Whole)
            return std::nullopt;
    }
    const size_t count = terms.size();
    std::vector<qint64> ids;
    // Per document, by distinct term, the places it is at; every place while it is unread.
    std::vector<quint8> places;
    ids.reserve(rarest.start.size());
    places.reserve(rarest.start.size() * count);
    for (const Entry &entry : rarest.start) {
        ids.push_back(entry.id);
        places.insert(places.end(), count, quint8(0xFF));
        places[places.size() - count + order.front()] = entry.places;
    }
    std::vector<quint8> byOffset(termAt.size());
    const auto linedUpAt = [&](size_t document) {
        for (size_t j = 0; j < termAt.size(); ++j)
            byOffset[j] = places[document * count + termAt[j]];
        return linedUp(byOffset);
    };
    for (size_t k = 1; k < order.size() && !ids.empty(); ++k) {
        const size_t which = order[k];
        Term &term = terms[which];
        size_t kept = 0;
        size_t at = 0; // a whole list is walked beside the documents
        for (size_t i = 0; i < ids.size(); ++i) {
            quint8 found = 0;
            if (term.read == Table::Read::Whole) {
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
            // Out as soon as the terms read cannot line up: fewer documents to look up next.
            if (linedUpAt(kept))
                ++kept;
        }
        ids.resize(kept);
        places.resize(kept * count);
    }

    std::vector<qint64> out;
    for (size_t i = 0; i < ids.size(); ++i)
        if (linedUpAt(i))
            out.push_back(ids[i]);
    return out;
}

} // namespace PairIndex
