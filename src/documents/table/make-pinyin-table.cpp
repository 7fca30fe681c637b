// Builds the pinyin table compiled into the program from the Unicode Han database's
// readings file (Unihan_Readings.txt, plain or .bz2):
//   make-pinyin-table Unihan_Readings.txt[.bz2] OUTPUT.cpp
// Every Mandarin reading the database lists counts (kMandarin, kHanyuPinyin, kXHC1983,
// kTGHZ2013, kHanyuPinlu), toneless; ü is written both "v" and "u", as people type it.
#include <bzlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool readAll(const char *path, std::string &out)
{
    const size_t length = std::strlen(path);
    if (length > 4 && std::strcmp(path + length - 4, ".bz2") == 0) {
        FILE *file = std::fopen(path, "rb");
        if (!file)
            return false;
        int error = BZ_OK;
        BZFILE *bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
        char buffer[1 << 16];
        while (error == BZ_OK) {
            const int got = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
            if (got > 0)
                out.append(buffer, size_t(got));
        }
        BZ2_bzReadClose(nullptr, bz);
        std::fclose(file);
        return error == BZ_STREAM_END;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    out = all.str();
    return true;
}

std::vector<char32_t> decode(const std::string &s)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + size_t(k) < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

// A toneless spelling in plain letters; "" when the reading holds anything else.
// `umlaut` is what ü becomes.
std::string toneless(const std::string &reading, char umlaut)
{
    std::string out;
    for (const char32_t c : decode(reading)) {
        if (c >= 'a' && c <= 'z') {
            out += char(c);
            continue;
        }
        if (c >= 0x300 && c <= 0x36F) { // combining tone marks
            continue;
        }
        switch (c) {
        case U'ā':
        case U'á':
        case U'ǎ':
        case U'à':
            out += 'a';
            break;
        case U'ē':
        case U'é':
        case U'ě':
        case U'è':
        case U'ê':
        case U'ế':
        case U'ề':
            out += 'e';
            break;
        case U'ī':
        case U'í':
        case U'ǐ':
        case U'ì':
            out += 'i';
            break;
        case U'ō':
        case U'ó':
        case U'ǒ':
        case U'ò':
            out += 'o';
            break;
        case U'ū':
        case U'ú':
        case U'ǔ':
        case U'ù':
            out += 'u';
            break;
        case U'ü':
        case U'ǖ':
        case U'ǘ':
        case U'ǚ':
        case U'ǜ':
            out += umlaut;
            break;
        case U'ḿ':
            out += 'm';
            break;
        case U'ń':
        case U'ň':
        case U'ǹ':
            out += 'n';
            break;
        default:
            return {};
        }
    }
    return out;
}

// The readings in one field value: entries split by blanks, each "locations:readings" or
// "reading(count)", readings split by commas.
std::vector<std::string> readingsOf(const std::string &value)
{
    std::vector<std::string> out;
    std::istringstream entries(value);
    std::string entry;
    while (entries >> entry) {
        const size_t colon = entry.rfind(':');
        if (colon != std::string::npos)
            entry = entry.substr(colon + 1);
        const size_t paren = entry.find('(');
        if (paren != std::string::npos)
            entry = entry.substr(0, paren);
        std::istringstream parts(entry);
        std::string part;
        while (std::getline(parts, part, ','))
            if (!part.empty())
                out.push_back(part);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-pinyin-table Unihan_Readings.txt[.bz2] OUTPUT.cpp\n");
        return 2;
    }
    std::string data;
    if (!readAll(argv[1], data)) {
        std::fprintf(stderr, "make-pinyin-table: cannot read %s\n", argv[1]);
        return 1;
    }
    static const std::set<std::string> fields = {"kMandarin", "kHanyuPinyin", "kXHC1983", "kTGHZ2013",
                                                 "kHanyuPinlu"};
    std::map<char32_t, std::set<std::string>> readings;
    std::istringstream lines(data);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 3 || line[0] != 'U' || line[1] != '+')
            continue;
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            continue;
        if (!fields.count(line.substr(tab1 + 1, tab2 - tab1 - 1)))
            continue;
        const char32_t cp = char32_t(std::stoul(line.substr(2, tab1 - 2), nullptr, 16));
        for (const std::string &reading : readingsOf(line.substr(tab2 + 1))) {
            for (const char umlaut : {'v', 'u'}) {
                const std::string plain = toneless(reading, umlaut);
                if (!plain.empty())
                    readings[cp].insert(plain);
            }
        }
    }
    if (readings.size() < 20000) {
        std::fprintf(stderr, "make-pinyin-table: only %zu characters with readings\n", readings.size());
        return 1;
    }

    // Syllables by number; sets of syllables by number; two-level page table by code point.
    std::set<std::string> syllableSet;
    for (const auto &[cp, set] : readings)
        syllableSet.insert(set.begin(), set.end());
    const std::vector<std::string> syllables(syllableSet.begin(), syllableSet.end());
    std::map<std::string, int> syllableId;
    for (size_t i = 0; i < syllables.size(); ++i)
        syllableId[syllables[i]] = int(i);

    std::map<std::vector<int>, int> setId;
    std::vector<int> setData; // per set: count, ids
    std::vector<int> setOffset;
    std::map<char32_t, int> charSet;
    for (const auto &[cp, set] : readings) {
        std::vector<int> ids;
        for (const std::string &s : set)
            ids.push_back(syllableId[s]);
        auto found = setId.find(ids);
        if (found == setId.end()) {
            found = setId.emplace(ids, int(setOffset.size())).first;
            setOffset.push_back(int(setData.size()));
            setData.push_back(int(ids.size()));
            setData.insert(setData.end(), ids.begin(), ids.end());
        }
        charSet[cp] = found->second + 1; // 0: no readings
    }
    const char32_t last = readings.rbegin()->first;
    const size_t pageCount = size_t(last >> 8) + 1;
    std::vector<int> pageIndex(pageCount, -1);
    std::vector<int> pages;
    for (size_t page = 0; page < pageCount; ++page) {
        std::vector<int> cells(256, 0);
        bool any = false;
        for (int low = 0; low < 256; ++low) {
            const auto it = charSet.find(char32_t(page << 8 | size_t(low)));
            if (it != charSet.end()) {
                cells[size_t(low)] = it->second;
                any = true;
            }
        }
        if (!any)
            continue;
        pageIndex[page] = int(pages.size() / 256);
        pages.insert(pages.end(), cells.begin(), cells.end());
    }

    std::ofstream out(argv[2]);
    out << "// Generated by make-pinyin-table from the Unicode Han database; do not edit.\n"
           "#include \"documents/PinyinTable.h\"\n\nnamespace PinyinTable {\n\n";
    out << "const int SyllableCount = " << syllables.size() << ";\n";
    out << "const char *const Syllables[] = {";
    for (size_t i = 0; i < syllables.size(); ++i)
        out << (i % 12 == 0 ? "\n  " : " ") << '"' << syllables[i] << "\",";
    out << "\n};\n";
    const auto array = [&out](const char *type, const char *name, const std::vector<int> &values) {
        out << "const " << type << ' ' << name << "[] = {";
        for (size_t i = 0; i < values.size(); ++i)
            out << (i % 20 == 0 ? "\n  " : "") << values[i] << ',';
        out << "\n};\n";
    };
    array("unsigned short", "SetData", setData);
    array("unsigned int", "SetOffset", setOffset);
    std::vector<int> index(pageIndex.size());
    for (size_t i = 0; i < pageIndex.size(); ++i)
        index[i] = pageIndex[i] < 0 ? 0xFFFF : pageIndex[i];
    out << "const unsigned int PageCount = " << pageCount << ";\n";
    array("unsigned short", "PageIndex", index);
    array("unsigned short", "Pages", pages);
    out << "\n} // namespace PinyinTable\n";
    if (!out) {
        std::fprintf(stderr, "make-pinyin-table: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("pinyin table: %zu characters, %zu syllables, %zu reading sets, %zu pages\n", readings.size(),
                syllables.size(), setOffset.size(), pages.size() / 256);
    return 0;
}
