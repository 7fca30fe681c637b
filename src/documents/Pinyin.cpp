/*
 * Reduces typed text to plain letters and looks for a run of Han characters whose readings spell
 * them, following all ways of cutting the query at once. A query has to come from queryForm, whose
 * length limit lets the matcher keep its open positions as bits of one 64-bit mask. For each
 * character, readings fetches the syllables and step moves the mask over them. matches needs a
 * single pass for its yes or no, while find tries one start after another to learn where the match
 * lies.
 */
#include "documents/Pinyin.h"

#include "documents/PinyinTable.h"

#include <QList>

#include <cstring>

namespace Pinyin {

namespace {

// Positions 0 to 63 each take one bit of a quint64; a longer query would shift past the mask.
constexpr int MaxQuery = 64;

const unsigned char *syllableLengths()
{
    // Built once, even when threads make the first call together, and kept until the program ends,
    // so the pointer stays valid.
    static const auto lengths = [] {
        auto *table = new unsigned char[size_t(PinyinTable::SyllableCount)];
        for (int i = 0; i < PinyinTable::SyllableCount; ++i)
            table[i] = static_cast<unsigned char>(std::strlen(PinyinTable::Syllables[i]));
        return table;
    }();
    return lengths;
}

// Advances the partial matches (bit j: query[0, j) matched up to the last character) over
// one character with readings `r`; true when the query is complete.
bool step(const QByteArray &query, quint64 &states, const Readings &r)
{
    const unsigned char *lengths = syllableLengths();
    const int n = int(query.size());
    quint64 next = 0;
    // Takes the open positions from the lowest up. For "dangang" on 档案馆, "dang" opens 4 and "d"
    // opens 1; from 4, "an" opens 6, where the last "g" begins "guan" and completes the query.
    for (quint64 s = states; s; s &= s - 1) {
        const int j = __builtin_ctzll(s);
        const char *rest = query.constData() + j;
        const int restLength = n - j;
        for (int i = 0; i < r.count; ++i) {
            const char *syllable = PinyinTable::Syllables[r.ids[i]];
            const int length = lengths[r.ids[i]];
            if (syllable[0] != rest[0])
                continue;
            // What is left of the query begins this reading: it ends here.
            if (restLength <= length && std::memcmp(syllable, rest, size_t(restLength)) == 0)
                return true;
            if (length < restLength && std::memcmp(syllable, rest, size_t(length)) == 0)
                next |= quint64(1) << (j + length);
            // The initial stays open beside the whole reading, as later characters decide which
            // cut works. A single remaining letter has already returned above, so this bit stays
            // below n.
            next |= quint64(1) << (j + 1);
            if (length >= 2 && syllable[1] == 'h' && (rest[0] == 'z' || rest[0] == 'c' || rest[0] == 's') &&
                restLength > 2 && rest[1] == 'h')
                next |= quint64(1) << (j + 2);
        }
    }
    states = next;
    return false;
}

// Feeds code points to the matcher; false once the query matched.
struct Runner {
    const QByteArray &query;
    quint64 states = 0;
    bool feed(char32_t c)
    {
        const Readings r = readings(c);
        if (r.isEmpty()) {
            states = 0;
            return true;
        }
        // Reopens position 0 at each character, so a match can begin in the middle of a run.
        states |= 1;
        return !step(query, states, r);
    }
};

} // namespace

const char *Readings::operator[](int i) const
{
    return PinyinTable::Syllables[ids[i]];
}

Readings readings(char32_t c)
{
    const unsigned page = unsigned(c) >> 8;
    if (page >= PinyinTable::PageCount)
        return {};
    const unsigned short index = PinyinTable::PageIndex[page];
    if (index == 0xFFFF)
        return {};
    const unsigned short cell = PinyinTable::Pages[size_t(index) * 256 + (unsigned(c) & 0xFF)];
    if (cell == 0)
        return {};
    // The result points into the static table just past the count: it owns nothing and does not
    // expire.
    const unsigned short *set = PinyinTable::SetData + PinyinTable::SetOffset[cell - 1];
    return {set + 1, int(set[0])};
}

QByteArray queryForm(const QString &text)
{
    QByteArray form;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            form += char(u | 0x20);
        else if (u != ' ' && u != '\'' && u != 0x3000 && u != '\t')
            return {};
    }
    // An overlong query becomes empty, which matches and find answer with no match, instead of
    // being cut short.
    return form.size() > MaxQuery ? QByteArray() : form;
}

bool matches(const QByteArray &query, const char *utf8, qsizetype size)
{
    if (query.isEmpty())
        return false;
    Runner runner{query};
    bool matched = false;
    decode(utf8, size, [&](char32_t c) {
        if (c < 0x80) {
            runner.states = 0; // no Han character is ASCII
            return true;
        }
        matched = !runner.feed(c);
        return !matched;
    });
    return matched;
}

bool matches(const QByteArray &query, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return matches(query, utf8.constData(), utf8.size());
}

std::optional<Span> find(const QByteArray &query, const QString &text)
{
    if (query.isEmpty())
        return std::nullopt;
    // Walked in place: a page may hold 64 MB of text, and a copy of its code points with
    // their offsets would cost twelve bytes for each of its characters.
    const qsizetype size = text.size();
    const auto pointAt = [&text, size](qsizetype i, qsizetype &width) -> char32_t {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            width = 2;
            return QChar::surrogateToUcs4(c, text.at(i + 1));
        }
        width = 1;
        return c.unicode();
    };
    for (qsizetype start = 0, first = 1; start < size; start += first) {
        pointAt(start, first);
        // Only this start is followed, so a hit tells where it began. Each character uses up at
        // least one letter, which ends the walk within query.size() characters.
        quint64 states = 1;
        for (qsizetype k = start, width = 1; k < size; k += width) {
            const Readings r = readings(pointAt(k, width));
            if (r.isEmpty())
                break;
            // For "dag" in 旧档案馆, start is 1 and k is 3 with width 1, giving length 3.
            if (step(query, states, r))
                return Span{start, k + width - start};
            if (states == 0)
                break;
        }
    }
    return std::nullopt;
}

} // namespace Pinyin
