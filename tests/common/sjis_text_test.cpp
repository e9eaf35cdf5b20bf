#include "common/sjis_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sjis_scan.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/sjis_names.h"

namespace {

using quillary::testing::DescribeCp932;

// Narrow literals are CP932 at run time: "Ｂ" is 0x82 0x61, whose trail byte
// is a lower-case "a"; "表" is 0x95 0x5C, whose trail byte is a backslash.
TEST(SjisCase, ChangesAsciiLettersOnly) {
  const struct {
    const char* text;
    const char* upper;
    const char* lower;
  } kCases[] = {
      {"abcXYZ", "ABCXYZ", "abcxyz"},
      {"Ｂb", "ＢB", "Ｂb"},        // the trail byte 0x61 stays
      {"ｱｲｳAa", "ｱｲｳAA", "ｱｲｳaa"},  // half-width katakana untouched
      {"表a", "表A", "表a"},
      {"a\x82", "A\x82", "a\x82"},  // a lead byte at the end stays as it is
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_SJIS_EQ(c.upper, MakeUpperSjis(c.text));
    EXPECT_SJIS_EQ(c.lower, MakeLowerSjis(c.text));
  }
}

TEST(SjisLastChar, KeepsDoubleByteCharactersWhole) {
  EXPECT_SJIS_EQ("表", GetLastCharSjis("a表"));
  EXPECT_SJIS_EQ("x", GetLastCharSjis("表x"));
  EXPECT_SJIS_EQ("ｱ", GetLastCharSjis("表ｱ"));
  EXPECT_SJIS_EQ("\x82", GetLastCharSjis("a\x82"));
  EXPECT_SJIS_EQ("", GetLastCharSjis(""));
}

TEST(SjisTrim, BlanksAtBothEndsWithoutSplittingCharacters) {
  const struct {
    const char* text;
    const char* blanks;
    const char* trimmed;
  } kCases[] = {
      {" \ta b\t ", " \t", "a b"},
      {"\x81\x40表\x81\x40 ", " ", "表"},  // the ideographic space is a blank
      {"\nx\r", " \t", "\nx\r"},           // only the blanks asked for
      {"a\x81\x81@", " ", "a\x81\x81@"},   // "@" after a double-byte 0x81 0x81 is no space
      {"\x83\x40", " ", "\x83\x40"},       // nor is a character whose trail byte is 0x40
      {"a \x81", " ", "a \x81"},           // a lead byte at the end stays
      {" \x81\x40 ", " ", ""},
      {"", " ", ""},
  };
  for (const auto& c : kCases) EXPECT_SJIS_EQ(c.trimmed, TrimSjisBlanks(c.text, c.blanks));
}

TEST(SjisNaturalOrder, SortsDocumentNames) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } kCases[] = {
      {"file2", "file10", -1}, {"9", "10", -1},    {"A1B2", "A1B10", -1},
      {"x", "x1", -1},         {"a007", "a7", -1},  // equal values: the digits as text decide
      {"ABC", "abc", -1},                           // equal ignoring case: the bytes decide
      {"File2", "file2", -1},                       // likewise, at the very last step
      {"ａｂｃ1", "abc2", -1},  // full-width letters equal their half-width forms
      {"ｶﾞｲﾄﾞ", "ガイド", 1},   // equal ignoring width: 0xB6 sorts after 0x83
      {"b", "a10", 1},         {"abc", "abc", 0},  {"", "", 0},
      {"", "a", -1},           {"x\x82", "x", 1},  // a dangling lead byte is no run, but the bytes
                                                   // differ
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, CompareNamesNatural(c.a, c.b))
        << DescribeCp932(c.a) << " vs " << DescribeCp932(c.b);
    EXPECT_EQ(-c.expected, CompareNamesNatural(c.b, c.a))
        << DescribeCp932(c.b) << " vs " << DescribeCp932(c.a);
  }
}

TEST(SjisNaturalOrder, DigitRunsCompareByValueFirst) {
  EXPECT_EQ(-1, CompareDigitRuns("99", "100"));
  EXPECT_EQ(1, CompareDigitRuns("0010", "9"));
  EXPECT_EQ(-1, CompareDigitRuns("007", "7"));
  EXPECT_EQ(0, CompareDigitRuns("42", "42"));
}

struct SplitCase {
  const char* text;
  char separator;
  int flags;
  int result;
  std::vector<std::string> items;
};

TEST(SjisSplit, QuotedLists) {
  const SplitCase kCases[] = {
      {"a, \"b c\" , d", ',', 0, 0, {"a", "b c", "d"}},
      {"a,,b", ',', 0, 0, {"a", "b"}},
      // Separator 0 means ","; blanks are skipped before an item, all white
      // space is trimmed after it.
      {" a ,\tb\t ", 0, 0, 0, {"a", "\tb"}},
      {"\"b\"c,d", ',', 0, 3, {}},     // a letter after the closing quote
      {"a\"b,c", ',', 0, 3, {}},       // a quote inside an unquoted item
      {"x,\"open", ',', 0, 3, {"x"}},  // unclosed, the earlier item stays
      {"a b,c", ',', SPLIT_NO_BLANK_IN_ITEM, 5, {}},
      {"a b,c", ',', 0, 0, {"a b", "c"}},
      {"表;ソ;能", ';', 0, 0, {"表", "ソ", "能"}},
      {"\"表\"", ',', 0, 0, {"表"}},
      {"a;b\x82", ';', 0, 0, {"a", "b\x82"}},  // a dangling lead byte ends the last item
      {"\"a\x82\"", ',', 0, 3, {}},            // the lead byte takes the closing quote
  };
  for (const auto& c : kCases) {
    std::vector<std::string> items;
    EXPECT_EQ(c.result, SplitQuotedList(c.text, c.separator, &items, c.flags))
        << DescribeCp932(c.text);
    EXPECT_EQ(c.items, items) << DescribeCp932(c.text);
  }
  EXPECT_EQ(0, SplitQuotedList("a,b", ',', nullptr, 0));
}

TEST(SjisSplit, CommandLines) {
  const SplitCase kCases[] = {
      {"\"C:\\Program Files\\q\\quillary.exe\" /Import",
       ' ',
       0,
       0,
       {"C:\\Program Files\\q\\quillary.exe", "/Import"}},
      {"a  b\tc ", ' ', 0, 0, {"a", "b\tc"}},
      {"\"a\"b c", ' ', 0, 0, {"a", "b", "c"}},  // no separator needed after a quote
      {"\"\" x", ' ', 0, 0, {"x"}},
      {"x \"open", ' ', 0, 3, {"x"}},
      {"x\"y", ' ', 0, 3, {}},
      {"\"\x82", ' ', 0, 3, {}},
      {"C:\\表\\a.exe /x", ' ', 0, 0, {"C:\\表\\a.exe", "/x"}},
      // Inside quotes a double quote after an odd run of backslashes is
      // part of the item, and the run is halved; other backslashes stay,
      // and the trail byte of a double-byte character is none.
      {"\"q\\\"uote.txt\" r1.txt", ' ', 0, 0, {"q\"uote.txt", "r1.txt"}},
      {"\"sp \\\"q.txt\"", ' ', 0, 0, {"sp \"q.txt"}},
      {"\"a\\\\\\\"b\"", ' ', 0, 0, {"a\\\"b"}},
      {"\"Z:\\a b\\sub\\\\\" r.txt", ' ', 0, 0, {"Z:\\a b\\sub\\", "r.txt"}},
      {"\"\\\\srv\\share\\表\" x", ' ', 0, 0, {"\\\\srv\\share\\表", "x"}},
      {"\"C:\\a\\\" x", ' ', 0, 3, {}},  // "\"" keeps the quote open
  };
  for (const auto& c : kCases) {
    std::vector<std::string> items;
    EXPECT_EQ(c.result, SplitCommandLine(c.text, &items)) << DescribeCp932(c.text);
    EXPECT_EQ(c.items, items) << DescribeCp932(c.text);
  }
}

}  // namespace

// The path splits every other library uses: a name whose characters end in
// 0x5C comes out whole as file and as folder, and never ends in a "\".
TEST(SjisPathSplit, NamesEndingInTheBackslashByteStayWhole) {
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    const std::string n = name;
    SCOPED_TRACE(DescribeCp932(n));
    EXPECT_SJIS_EQ(n + ".txt", common::FileNameOfPath("C:\\" + n + "\\" + n + ".txt"));
    EXPECT_SJIS_EQ(n + ".txt", common::FileNameOfPath(n + ".txt"));
    EXPECT_SJIS_EQ("C:\\" + n, common::FolderOfPath("C:\\" + n + "\\" + n + ".txt"));
    EXPECT_SJIS_EQ("", common::FolderOfPath(n));
    EXPECT_FALSE(common::EndsWithCharSjis(n, '\\'));
    EXPECT_TRUE(common::EndsWithCharSjis(n + "\\", '\\'));
    EXPECT_EQ(std::string::npos, common::FindSjis(n, '\\'));
  }
  // A lead byte at the very end is a character of its own.
  EXPECT_EQ(1u, common::FindLastSjis("a\\\x95", '\\'));
}
