// Locale comparison of texts as CompareString makes it. The program's
// locale is Japanese: the default locales compare with the Japanese
// collation (kana in syllabary order, symbols before digits before letters
// before kana before kanji).
#pragma once

#include <cstddef>

#include "platform/win/winerror.h"
#include "platform/win/wintypes.h"

using LCID = DWORD;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_JAPANESE = 0x0411;  // MAKELCID(LANG_JAPANESE, SORT_DEFAULT)

constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;
constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Compares two CP932 texts; a count of -1 reads up to the terminating NUL.
// NORM_IGNORECASE: letters of every script compare equal to their other
// case; NORM_IGNOREWIDTH: full-width and half-width forms of a character
// (Latin letters, digits, symbols, katakana with their sound marks) compare
// equal; NORM_IGNOREKANATYPE: hiragana and katakana compare equal. Without
// the width flag, texts that differ in any character are never equal.
// Returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 with
// ERROR_INVALID_PARAMETER for a locale other than the default and Japanese
// ones, for any other flag, for a null text or a negative count
// other than -1, and for a text that is not valid CP932.
int CompareString(LCID locale, DWORD flags, LPCSTR string1, int count1, LPCSTR string2, int count2);

// The C library's byte comparisons without regard to the case of ASCII
// letters (at most `count` bytes for the second): below, at or above 0.
int _stricmp(const char* string1, const char* string2);
int _strnicmp(const char* string1, const char* string2, std::size_t count);
