#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Han text found by its pinyin: every reading the Unicode Han database lists for a
// character, toneless. A query of Latin letters matches a run of consecutive Han characters
// when it can be cut into one piece per character, each piece the character's whole
// reading or its initial (the first letter, or zh/ch/sh), and the last piece any beginning
// of a reading: "dag", "danganguan" and "dangang" all find 档案馆.
namespace Pinyin {

// The query as the matcher takes it: ASCII letters folded to lower case, blanks and
// apostrophes (syllable separators, as in "xi'an") dropped. Empty when the text holds
// anything else, or more letters than the matcher follows (64).
QByteArray queryForm(const QString &text);

// The toneless readings of a character, lower case ("hang", "heng", "xing" for 行); none
// for a character without one.
struct Readings {
    const unsigned short *ids = nullptr;
    int count = 0;
    bool isEmpty() const { return count == 0; }
    const char *operator[](int i) const;
};
Readings readings(char32_t c);

// The code points of a stored text (UTF-8) as the matcher reads them, a broken sequence as
// far as it goes; `each` answers false to stop.
template <typename Each> void decode(const char *utf8, qsizetype size, Each &&each)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const unsigned char *end = p + size;
    while (p < end) {
        const unsigned char c = *p++;
        char32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0x80) {
            cp = c & 0x1F;
            extra = 1;
        }
        for (int k = 0; k < extra && p < end; ++k, ++p)
            cp = (cp << 6) | (*p & 0x3F);
        if (!each(cp))
            return;
    }
}

// Whether `query` (a queryForm) matches somewhere in `text`.
bool matches(const QByteArray &query, const QString &text);
bool matches(const QByteArray &query, const char *utf8, qsizetype size);

// Where the first match lies, in UTF-16 units of `text`.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
};
std::optional<Span> find(const QByteArray &query, const QString &text);

} // namespace Pinyin
