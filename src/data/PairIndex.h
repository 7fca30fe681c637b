#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <QHash>

#include <optional>
#include <utility>
#include <vector>

class Database;
class Statement;

// An index of texts by their overlapping pairs of case-folded code points, in an ordinary
// table of ours: for each term (a pair, and whatever the caller adds to it) the ascending
// ids of the documents holding it, each with the places (modulo 8) where the pair starts.
// A text of n >= 2 code points is found among the documents holding all its pairs at places
// that line up. The index only narrows a search: its answers are candidates to be checked
// against the documents themselves, so that a stale or damaged index can only miss.
namespace PairIndex {

// A pair of code points as one number (each at most U+10FFFF: 21 bits).
inline qint64 pairOf(uint first, uint second)
{
    return (qint64(first & 0x1FFFFF) << 21) | qint64(second & 0x1FFFFF);
}

// The distinct pairs of a folded text, each with the bit (place % 8) set for every place it
// starts at; in no particular order.
struct Pair {
    qint64 pair;
    quint8 places;
};
void pairsOf(const QList<uint> &folded, std::vector<Pair> &out);

// Whether the places of a text's pairs line up: `places[j]` are the places of the pair that
// starts at offset j of the searched text. True when one start fits all.
bool linedUp(const std::vector<quint8> &placesByOffset);

// ---- posting lists ----

struct Entry {
    qint64 id;
    quint8 places; // never 0
};

// A chunk is one row: its key is at most its first id, the ids ascend within it and stay
// below the next chunk's key. Its bytes: per entry the id's distance from the one before
// (from the key for the first; at least 1 after it) as a LEB128 number, then the places.
// A chunk takes no more entries once it holds MaxChunkBytes: it stays on one page of the
// engine's (4 KB pages) and a write rewrites little.
constexpr int MaxChunkBytes = 900;

// Appends an entry after `lastId` (the key when the chunk is empty).
void append(QByteArray &chunk, qint64 lastId, const Entry &entry);
QByteArray encode(qint64 key, const std::vector<Entry> &entries);

// The entries of a chunk, strictly: nothing (false) for any fault: a truncated or overlong
// number, ids that do not ascend or pass the largest, places of 0, more bytes than a chunk
// may hold. `out` gets the entries appended.
bool decode(qint64 key, QByteArrayView chunk, std::vector<Entry> &out);

// One table of posting lists: (Term INTEGER, Chunk INTEGER, Ids BLOB), keyed by both.
QString createStatement(const QString &table);

// The reads and writes of one table on one connection, each statement prepared once; writes
// inside the caller's transaction.
class Table {
public:
    Table(Database &db, const QString &name);
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // Adds entries to a term (ascending ids): a new document's id goes at the end of the
    // term's last chunk, read, extended and written back.
    void add(qint64 term, const std::vector<Entry> &entries);
    // Removes one document's id from a term, where it is.
    void remove(qint64 term, qint64 id);
    void clear();

    // The first chunks of a term, at most `chunks` of them (0: all), appended to `out`.
    enum class Read { Whole, Partial, Damaged };
    Read read(qint64 term, int chunks, std::vector<Entry> &out);
    // The last chunks of a term, at most `chunks` of them, appended to `out` in ascending
    // order; false for a damaged one.
    bool readLast(qint64 term, int chunks, std::vector<Entry> &out);

    // The places of the term in document `id` (0: not there; nothing: a damaged chunk). Ids
    // asked in ascending order read each chunk once.
    std::optional<quint8> find(qint64 term, qint64 id);

private:
    struct Statements;
    // The statements more than one operation uses, prepared once and reset.
    Statement &chunkAt(qint64 term, qint64 id);
    Statement &dropChunk(qint64 term, qint64 key);
    Statement &putChunk();
    Database &m_db;
    QString m_name;
    Statements *m_statements;
};

// A document's terms, each with its places.
using Terms = std::vector<std::pair<qint64, quint8>>;

// Documents added in ascending order, their entries gathered per term (encoded as in a
// chunk, a few bytes each) and written a batch at a time, inside the caller's transaction:
// a rebuild writes each term's list in few passes.
class Batch {
public:
    Batch(Database &db, const QString &table) : m_table(db, table) {}
    void add(qint64 id, const Terms &terms);
    void flush();

private:
    struct Pending {
        qint64 first = 0;
        qint64 last = -1;
        QByteArray bytes;
    };
    Table m_table;
    QHash<qint64, Pending> m_pending;
    qsizetype m_bytes = 0;
};

// Adds the ids of `more` to `into`, both ascending.
void unite(std::vector<qint64> &into, const std::vector<qint64> &more);

// The documents holding `termsByOffset[j]` for every offset j at places that line up (one
// start s with the term of offset j at place s + j), ascending; nothing when a chunk does
// not decode. `largest`: the largest id a document may have, for the estimates.
std::optional<std::vector<qint64>> holding(Table &table, const std::vector<qint64> &termsByOffset, qint64 largest);

} // namespace PairIndex
