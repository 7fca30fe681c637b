/*
 * Finds text by its pinyin. termsOf turns the readings of a text's characters into numeric terms
 * for a PairIndex table, and ways cuts a query of Latin letters into the sequences of the same
 * terms that can match it; candidates looks each sequence up with PairIndex::holding and unites
 * the ids. Both sides build their terms with the same helpers, so a change of the term layout
 * needs the table refilled. A row under IdentityTerm holds a hash of the readings: mark writes it,
 * and candidates gives no answer while it differs from the current one.
 */
#include "data/PinyinIndex.h"

#include "data/Database.h"
#include "data/TextIndex.h"
#include "documents/Pinyin.h"
#include "documents/PinyinTable.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace PinyinIndex {

namespace {

// The row of the readings table's name: a term no text makes.
constexpr qint64 IdentityTerm = -1;

// Initials joins the first letters of two neighbours, Reading a whole reading with the neighbour's
// first letter; Alone is one reading by itself, so that a character with no neighbour is found
// too. The values are part of stored terms.
enum Kind : qint64 { Initials = 1, Reading = 2, Alone = 3 };

int letter(char c)
{
    return c - 'a';
}

// A reading as a number, its letters in base 27: any length up to 12 fits.
qint64 readingCode(const char *reading, size_t length)
{
    qint64 code = 0;
    // Adding 1 keeps a leading a from vanishing as a zero digit: "a" gives 1, "aa" 28 and "an" 1 *
    // 27 + 14 = 41.
    for (size_t i = 0; i < length; ++i)
        code = code * 27 + (letter(reading[i]) + 1);
    return code;
}

// From the low end: 2 bits of field (0 to 3), 5 of next (0 to 25), 45 of first, then the kind from
// bit 52. A value beyond its range would spill into its neighbour and make another term. Within
// the ranges the result is positive, so it cannot meet IdentityTerm.
qint64 termOf(Kind kind, qint64 first, int next, int field)
{
    return ((((kind << 50) | (first << 5) | next)) << 2) | field;
}

qint64 initialsTerm(char first, char next, int field)
{
    return termOf(Initials, letter(first), letter(next), field);
}

qint64 readingTerm(const char *reading, size_t length, char next, int field)
{
    return termOf(Reading, readingCode(reading, length), letter(next), field);
}

qint64 aloneTerm(const char *reading, size_t length, int field)
{
    return termOf(Alone, readingCode(reading, length), 0, field);
}

QByteArray identity()
{
    static const QByteArray id = [] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Each string is hashed with its terminating zero, so that "xi", "an" does not hash like
        // "xian".
        for (int i = 0; i < PinyinTable::SyllableCount; ++i)
            hash.addData(QByteArrayView(PinyinTable::Syllables[i], qsizetype(std::strlen(PinyinTable::Syllables[i]) + 1)));
        // Every character's readings, in code point order.
        for (char32_t c = 0; c <= 0x3FFFF; ++c) {
            const Pinyin::Readings r = Pinyin::readings(c);
            if (r.isEmpty())
                continue;
            const quint32 point = c;
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(&point), sizeof point));
            for (int i = 0; i < r.count; ++i)
                hash.addData(QByteArrayView(r[i], qsizetype(std::strlen(r[i]) + 1)));
        }
        return hash.result().left(16);
    }();
    return id;
}

// The distinct first letters of a character's readings.
QByteArray firstLetters(const Pinyin::Readings &r)
{
    QByteArray letters;
    for (int i = 0; i < r.count; ++i)
        if (!letters.contains(r[i][0]))
            letters += r[i][0];
    return letters;
}

// Every reading, and which begin with a given text.
struct Syllables {
    std::vector<QByteArray> all;
    bool anyBeginsWith(QByteArrayView start) const
    {
        return std::any_of(all.begin(), all.end(), [&](const QByteArray &s) { return s.startsWith(start); });
    }
};

const Syllables &syllables()
{
    static const Syllables table = [] {
        Syllables s;
        for (int i = 0; i < PinyinTable::SyllableCount; ++i)
            s.all.emplace_back(PinyinTable::Syllables[i]);
        return s;
    }();
    return table;
}

} // namespace

QString createStatement()
{
    return PairIndex::createStatement(Table);
}

// Vouches for the rows without looking at them, so it belongs with a fill made from the current
// readings. The row's fixed key lets a new hash replace the old one.
void mark(Database &db)
{
    Statement statement = db.prepare(
        QStringLiteral(R"(INSERT OR REPLACE INTO "%1" ("Term", "Chunk", "Ids") VALUES (?1, 0, ?2))").arg(Table));
    statement.bind(1, IdentityTerm).bindBlob(2, identity());
    statement.exec();
}

bool present(Database &db)
{
    return db.hasTable(Table);
}

bool usable(Database &db)
{
    // Looked for first, since a statement on a missing table cannot be prepared.
    if (!present(db))
        return false;
    Statement statement = db.prepare(
        QStringLiteral(R"(SELECT "Ids" FROM "%1" WHERE "Term" = ?1 AND "Chunk" = 0)").arg(Table));
    statement.bind(1, IdentityTerm);
    return statement.next() && statement.bytes(0) == identity();
}

void termsOf(QByteArrayView utf8, int field, PairIndex::Terms &out)
{
    thread_local std::vector<Pinyin::Readings> chars;
    chars.clear();
    Pinyin::decode(utf8.data(), utf8.size(), [](char32_t c) {
        // A character without readings still takes a slot, so that places count characters and a
        // space between two characters keeps them from being paired.
        chars.push_back(c < 0x80 ? Pinyin::Readings() : Pinyin::readings(c));
        return true;
    });
    const size_t before = out.size();
    const auto add = [&out](qint64 term, size_t place) { out.emplace_back(term, quint8(1u << (place % 8))); };
    for (size_t i = 0; i < chars.size(); ++i) {
        const Pinyin::Readings &r = chars[i];
        if (r.isEmpty())
            continue;
        for (int k = 0; k < r.count; ++k)
            add(aloneTerm(r[k], std::strlen(r[k]), field), i);
        // With no next letter to join, the Alone terms are all this character gives.
        if (i + 1 == chars.size() || chars[i + 1].isEmpty())
            continue;
        const QByteArray next = firstLetters(chars[i + 1]);
        const QByteArray first = firstLetters(r);
        for (const char g : next) {
            for (const char f : first)
                add(initialsTerm(f, g, field), i);
            for (int k = 0; k < r.count; ++k)
                add(readingTerm(r[k], std::strlen(r[k]), g, field), i);
        }
    }
    // One entry per term, its places together.
    std::sort(out.begin() + qsizetype(before), out.end());
    // Merging starts at `before`, so entries the caller already had stay as they are. A term at
    // places 1 and 3 becomes one entry with bits 2 | 8 = 10; places 1 and 9 share a bit.
    size_t kept = before;
    for (size_t i = before; i < out.size(); ++i) {
        if (kept > before && out[kept - 1].first == out[i].first)
            out[kept - 1].second |= out[i].second;
        else
            out[kept++] = out[i];
    }
    out.resize(kept);
}

// A way holds the terms of consecutive characters, so an index in it is the offset
// PairIndex::holding expects. An empty list means that the query cannot be cut; nullopt means too
// many ways.
std::optional<std::vector<std::vector<qint64>>> ways(const QByteArray &query, int field, int most)
{
    const Syllables &table = syllables();
    const qsizetype n = query.size();
    std::vector<std::vector<qint64>> found;
    std::vector<qint64> terms;
    bool tooMany = false;
    // A way's first terms alone find all it finds and more: the rest narrows little.
    constexpr size_t Kept = 4;
    const auto emit = [&](std::vector<qint64> way) {
        if (std::find(found.begin(), found.end(), way) == found.end())
            found.push_back(std::move(way));
        tooMany = tooMany || found.size() > 4096;
    };
    // zh, ch or sh as a piece of its own, with more of the query after it.
    const auto twoLetterInitial = [&table](QByteArrayView rest) {
        return rest.size() > 2 && rest[1] == 'h' && (rest[0] == 'z' || rest[0] == 'c' || rest[0] == 's') &&
               table.anyBeginsWith(rest.first(2));
    };
    // Whether the query can be cut into pieces from `j` on, by the same rules as below.
    std::vector<char> finishes(size_t(n + 1), 0);
    // Runs from the end because each entry depends on later ones. Pieces before the last leave at
    // least one letter, so the entry at n is not consulted.
    for (qsizetype j = n - 1; j >= 0; --j) {
        const QByteArrayView rest = QByteArrayView(query).sliced(j);
        const qsizetype left = n - j;
        bool can = table.anyBeginsWith(rest);
        if (left >= 2 && table.anyBeginsWith(rest.first(1)))
            can = can || finishes[size_t(j + 1)];
        if (twoLetterInitial(rest))
            can = can || finishes[size_t(j + 2)];
        for (const QByteArray &s : table.all)
            if (s.size() >= 2 && s.size() < left && rest.startsWith(s))
                can = can || finishes[size_t(j + s.size())];
        finishes[size_t(j)] = can;
    }
    // From a piece starting at `j`, with the terms of the pieces before it.
    const auto cut = [&](const auto &self, qsizetype j) -> void {
        if (tooMany)
            return;
        if (terms.size() == Kept) {
            // Deeper pieces would add no terms, so this lookup replaces the recursion through
            // every cut of the rest, while a query with an impossible tail still gives nothing.
            if (finishes[size_t(j)])
                emit(terms);
            return;
        }
        const QByteArrayView rest = QByteArrayView(query).sliced(j);
        // The last piece: any beginning of a reading.
        if (table.anyBeginsWith(rest)) {
            if (terms.empty()) {
                for (const QByteArray &s : table.all)
                    if (s.startsWith(rest))
                        emit({aloneTerm(s.constData(), size_t(s.size()), field)});
            } else {
                // The last term already carries this piece's first letter; its other letters are
                // left to the check of the documents.
                emit(terms);
            }
        }
        const qsizetype left = n - j;
        if (left < 2)
            return;
        // A first letter, or zh, ch, sh.
        if (table.anyBeginsWith(rest.first(1))) {
            // The next letter may begin no reading; then the call below emits nothing and the term
            // is dropped.
            terms.push_back(initialsTerm(rest[0], rest[1], field));
            self(self, j + 1);
            terms.pop_back();
        }
        if (twoLetterInitial(rest)) {
            // Terms hold single first letters, so zh is looked up as z: "zhg" gives the pair z, g.
            terms.push_back(initialsTerm(rest[0], rest[2], field));
            self(self, j + 2);
            terms.pop_back();
        }
        // A whole reading (one of a single letter is its first letter, above).
        for (const QByteArray &s : table.all) {
            if (s.size() < 2 || s.size() >= left || !rest.startsWith(s))
                continue;
            terms.push_back(readingTerm(s.constData(), size_t(s.size()), rest[s.size()], field));
            self(self, j + s.size());
            terms.pop_back();
        }
    };
    if (n > 0)
        cut(cut, 0);
    if (tooMany)
        return std::nullopt;
    // A way that begins with another's terms finds nothing that one does not.
    std::sort(found.begin(), found.end());
    std::vector<std::vector<qint64>> ways;
    for (std::vector<qint64> &way : found) {
        // Sorting puts a sequence ahead of longer ones that begin with it, so the ways kept so far
        // suffice: {5} drops {5, 9}.
        const bool covered = std::any_of(ways.begin(), ways.end(), [&way](const std::vector<qint64> &shorter) {
            return shorter.size() <= way.size() && std::equal(shorter.begin(), shorter.end(), way.begin());
        });
        if (!covered)
            ways.push_back(std::move(way));
    }
    if (int(ways.size()) > most)
        return std::nullopt;
    return ways;
}

// nullopt means that the index cannot answer; an empty list means that it found no candidates.
std::optional<std::vector<qint64>> candidates(Database &db, const QByteArray &query, const QList<int> &fields)
{
    if (query.isEmpty() || !usable(db))
        return std::nullopt;
    const qint64 largest = std::max<qint64>(TextIndex::lastRow(db), 0);
    PairIndex::Table table(db, Table);
    std::vector<qint64> all;
    for (const int field : fields) {
        // The field is part of each term, so the query is cut anew for each one.
        const std::optional<std::vector<std::vector<qint64>>> cuts = ways(query, field);
        if (!cuts)
            return std::nullopt;
        for (const std::vector<qint64> &way : *cuts) {
            const std::optional<std::vector<qint64>> rows = PairIndex::holding(table, way, largest);
            // One undecodable chunk voids the whole answer; the ids gathered so far would
            // otherwise pass for complete.
            if (!rows)
                return std::nullopt;
            PairIndex::unite(all, *rows);
        }
    }
    return all;
}

} // namespace PinyinIndex
