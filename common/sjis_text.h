// Character-level work on Shift-JIS (CP932) texts that never splits a
// double-byte character: ASCII-only case changes, the last character, the
// natural order of document names and the splitting of lists and command
// lines with double quotes.
//
// A lead byte is 0x81-0x9F or 0xE0-0xFC; it and the byte after it are one
// character. Every other byte (ASCII, half-width katakana 0xA1-0xDF) is a
// character by itself. A digit is an ASCII "0" to "9" only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A copy with "a"-"z" made "A"-"Z"; double-byte characters untouched.
std::string MakeUpperSjis(std::string_view text);
// A copy with "A"-"Z" made "a"-"z"; double-byte characters untouched.
std::string MakeLowerSjis(std::string_view text);

// The text without blanks at either end: the single-byte characters listed
// in `blanks` and the ideographic space (0x81 0x40).
std::string TrimSjisBlanks(std::string_view text, std::string_view blanks);

// The last character (one or two bytes); empty for an empty text. A lead
// byte that ends the text is a character of its own.
std::string GetLastCharSjis(std::string_view text);

// Orders two digit runs by value (leading zeros skipped, then the count of
// digits), equal lengths by the locale comparison of the whole texts
// ignoring width and case: -1, 0 or 1.
int CompareDigitRuns(std::string_view a, std::string_view b);

// The display order of document names: -1, 0 or 1. Digit runs compare by
// value ("file2" before "file10", "a007" before "a7"), other runs by the
// locale comparison ignoring width and case; names equal under those rules
// are ordered by their bytes ("ABC" before "abc").
int CompareNamesNatural(std::string_view a, std::string_view b);

// SplitQuotedList flag: an item that holds a blank is an error.
constexpr int SPLIT_NO_BLANK_IN_ITEM = 0x1;

// Splits "a, \"b c\" , d" at `separator` (0 means ","): blanks around items
// are skipped, an item may be enclosed in double quotes (no escaping),
// trailing white space of an unquoted item is removed, empty items are
// dropped. Returns 0; 3 for a stray or unclosed double quote; 5 for a blank
// inside an item when SPLIT_NO_BLANK_IN_ITEM is set. Items found before an
// error stay in `items` (which may be null).
int SplitQuotedList(std::string_view text, char separator, std::vector<std::string>* items,
                    int flags);

// Splits a command line at blanks; an item in double quotes may hold
// blanks and ends at its closing quote. Inside the quotes, backslashes
// before a double quote are halved and an odd one makes the quote part of
// the item, as command lines are written ("a\"b" is a"b, "a b\\" is a b\);
// other backslashes stay. Returns 0, or 3 for a stray or unclosed double
// quote.
int SplitCommandLine(std::string_view text, std::vector<std::string>* items);
