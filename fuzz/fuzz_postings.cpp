// A chunk of the text index as a register file may hold it: any bytes under any key; the
// same bytes as a stored text the pinyin index reads, and as letters of a query.
#include "data/PairIndex.h"
#include "data/PinyinIndex.h"

#include <QList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first bytes give the chunk's key, the rest its bytes.
    qint64 key = 0;
    const size_t keyBytes = size < sizeof key ? size : sizeof key;
    std::memcpy(&key, data, keyBytes);
    const QByteArrayView chunk(reinterpret_cast<const char *>(data) + keyBytes, qsizetype(size - keyBytes));

    std::vector<PairIndex::Entry> entries;
    if (!PairIndex::decode(key, chunk, entries)) {
        if (!entries.empty())
            std::abort(); // a refused chunk adds nothing
        return 0;
    }
    if (entries.empty() || entries.size() > size_t(chunk.size()) / 2)
        std::abort();
    qint64 last = key;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id < last || (i > 0 && entries[i].id == last) || entries[i].places == 0)
            std::abort();
        last = entries[i].id;
    }
    // Written again, it reads the same.
    std::vector<PairIndex::Entry> again;
    if (!PairIndex::decode(key, PairIndex::encode(key, entries), again) || again.size() != entries.size())
        std::abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (again[i].id != entries[i].id || again[i].places != entries[i].places)
            std::abort();

    // The bytes as code points: their pairs, and whether places line up, never fault.
    QList<uint> folded;
    for (qsizetype i = 0; i + 2 < chunk.size(); i += 3)
        folded.append((uint(uchar(chunk[i])) << 16 | uint(uchar(chunk[i + 1])) << 8 | uchar(chunk[i + 2])) & 0x1FFFFF);
    std::vector<PairIndex::Pair> pairs;
    PairIndex::pairsOf(folded, pairs);
    std::vector<quint8> places;
    for (const PairIndex::Pair &pair : pairs)
        places.push_back(pair.places);
    PairIndex::linedUp(places);

    // A stored text's pinyin terms: each once, each at some place.
    PairIndex::Terms terms;
    PinyinIndex::termsOf(chunk, 3, terms);
    for (size_t i = 0; i < terms.size(); ++i)
        if (terms[i].second == 0 || (terms[i].first & 3) != 3 || (i > 0 && terms[i - 1].first >= terms[i].first))
            std::abort();
    // The bytes as a query of letters: its ways of cutting are few or refused, never endless.
    QByteArray query;
    for (qsizetype i = 0; i < chunk.size() && i < 64; ++i)
        query += char('a' + uchar(chunk[i]) % 26);
    if (const auto ways = PinyinIndex::ways(query, 0))
        for (const std::vector<qint64> &way : *ways)
            if (way.empty() || way.size() > 4)
                std::abort();
    return 0;
}
