#pragma once

// The readings table generated at build time from the Unicode Han database (see
// table/make-pinyin-table.cpp). Code point -> page (PageIndex, 0xFFFF none) -> cell
// (Pages, 0 none, else set + 1) -> set (SetOffset into SetData: count, syllable numbers).
namespace PinyinTable {

extern const int SyllableCount;
extern const char *const Syllables[];
extern const unsigned short SetData[];
extern const unsigned int SetOffset[];
extern const unsigned int PageCount;
extern const unsigned short PageIndex[];
extern const unsigned short Pages[];

} // namespace PinyinTable
