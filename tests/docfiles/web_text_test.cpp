/*
 * Checks the line converters to Shift_JIS, the quoted-printable and Base64 decoders, the caseless
 * search and the guess of an HTML page's character set. The converters share one signature, so a
 * single test body runs a table of them through a function pointer and compares both the return
 * value and the text. The detector keeps state from line to line: each case feeds a new one until
 * it reports that it is done, then asks for the result.
 */
#include "docfiles/web_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docfiles_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using Converter = bool (*)(const char*, std::size_t, char*, std::size_t);

struct ConvertCase {
  const char* name;
  Converter convert;
  // Carries its own length, so a case can hold a zero byte: "ab\0cd" goes in as 5 bytes and must
  // stop after "ab".
  std::string input;
  std::string expected;
  bool fits = true;
  // Counts the closing zero: with 4, "abcdef" is cut to "abc", and fits is then false while
  // expected holds the part that was written.
  std::size_t capacity = 256;
};

// A u8 literal is made of char8_t, which does not convert to const char*; the cast keeps its UTF-8
// bytes as they are.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class LineConversionTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(LineConversionTest, ConvertsOneLine) {
  const ConvertCase& c = GetParam();
  // Filled with a byte other than zero, so the text read back ends at the zero the converter wrote
  // and not at one that was there before.
  std::vector<char> out(c.capacity, '\x7F');
  EXPECT_EQ(c.convert(c.input.data(), c.input.size(), out.data(), out.size()), c.fits);
  EXPECT_SJIS_EQ(c.expected, std::string(out.data()));
}

const std::string kEsc = "\x1B";

// Where a hex escape is followed by a digit, the literal is split, since "\xA5" joined to "1,980"
// would take the 1 into the escape. Cuts fall between characters: for UTF-8 a capacity of 5 allows
// 3 bytes, so the first two-byte character fits and the second does not. A valid character without
// a Shift_JIS form gives one "?", a broken UTF-8 sequence one for each of its bytes here. Base64
// drops an unfinished group: "QUJDQQ" gives "ABC", while "QQ==" gives "A".
INSTANTIATE_TEST_SUITE_P(
    Decoders, LineConversionTest,
    ::testing::Values(
        // ISO-2022-JP: "あ" is 24 22 in JIS X 0208, "漢字" 34 41 3B 7A.
        ConvertCase{"JisKana", JisToSjis, kEsc + "$B$\"" + kEsc + "(Babc\r\n", "あabc\r\n"},
        ConvertCase{"JisKanji", JisToSjis, "x" + kEsc + "$B4A;z" + kEsc + "(B", "x漢字"},
        ConvertCase{"JisOldSetAndRoman", JisToSjis, kEsc + "$@$\"" + kEsc + "(Jz", "あz"},
        ConvertCase{"JisLineEndInsideDoubleByte", JisToSjis, kEsc + "$B$\"\r\n", "あ\r\n"},
        ConvertCase{"JisOtherEscapeCopied", JisToSjis, kEsc + "(Iab", kEsc + "(Iab"},
        ConvertCase{"JisStopsAtZero", JisToSjis, std::string("ab\0cd", 5), "ab"},
        ConvertCase{"JisCutWholeCharacter", JisToSjis, kEsc + "$B$\"$\"", "あ", false, 4},
        // EUC-JP.
        ConvertCase{"EucKana", EucToSjis, "\xA4\xA2z", "あz"},
        ConvertCase{"EucHalfWidthKana", EucToSjis, "\x8E\xB1\x8E\xB2", "\xB1\xB2"},
        ConvertCase{"EucSupplementaryHasNoForm", EucToSjis, "\x8F\xB0\xA1x", "?x"},
        ConvertCase{"EucLoneLeadCopied", EucToSjis, "a\xA4", "a\xA4"},
        // UTF-8: at most capacity - 2 bytes are written.
        ConvertCase{"Utf8Japanese", Utf8ToSjis, U8(u8"日本語 text"), "日本語 text"},
        ConvertCase{"Utf8Unmappable", Utf8ToSjis, "\xC3\xA9t\xF0\x9F\x98\x80", "?t?"},
        ConvertCase{"Utf8Malformed", Utf8ToSjis, "a\xE3\x81z", "a??z"},
        ConvertCase{"Utf8CutKeepsTwoSpare", Utf8ToSjis, U8(u8"あいう"), "あ", false, 5},
        // Text keeps a price's yen sign and an overline as Windows converts
        // them (0x5C and 0x7E), and the single bytes only Windows' table has.
        ConvertCase{"Utf8YenAndOverline", Utf8ToSjis,
                    "\xC2\xA5"
                    "1,980 \xE2\x80\xBE",
                    "\x5C"
                    "1,980 \x7E"},
        ConvertCase{"Utf8WindowsSingleBytes", Utf8ToSjis, "\xEF\xA3\xB0\xC2\x80", "\xA0\x80"},
        // Decimal character references.
        ConvertCase{"RefJapanese", DecodeCharRefsToSjis, "&#12354;&#65;", "あA"},
        ConvertCase{"RefSixDigitsStays", DecodeCharRefsToSjis, "&#123456;", "&#123456;"},
        ConvertCase{"RefWithoutSemicolon", DecodeCharRefsToSjis, "&#12354 x", "&#12354 x"},
        ConvertCase{"RefHexStays", DecodeCharRefsToSjis, "&#x3042;", "&#x3042;"},
        ConvertCase{"RefZeroStays", DecodeCharRefsToSjis, "&#0;z", "&#0;z"},
        ConvertCase{"RefNamedStays", DecodeCharRefsToSjis, "&amp;&#;", "&amp;&#;"},
        ConvertCase{"RefUnmappable", DecodeCharRefsToSjis, "&#9731;", "?"},
        ConvertCase{"RefYenAndOverline", DecodeCharRefsToSjis, "&#165;500&#8254;",
                    "\x5C"
                    "500~"},
        // Quoted-printable.
        ConvertCase{"QpEscapes", DecodeQuotedPrintableLine, "=41=3Db\n", "A=b\n"},
        ConvertCase{"QpSoftBreak", DecodeQuotedPrintableLine, "abc=\r\n", "abc"},
        ConvertCase{"QpSoftBreakAtEnd", DecodeQuotedPrintableLine, "abc=", "abc"},
        ConvertCase{"QpMalformedCopied", DecodeQuotedPrintableLine, "=ZZ=e3=4", "=ZZ=e3=4"},
        ConvertCase{"QpCut", DecodeQuotedPrintableLine, "abcdef", "abc", false, 4},
        // Base64.
        ConvertCase{"B64Whole", DecodeBase64Line, "QUJD\r\n", "ABC"},
        ConvertCase{"B64NoLineEnd", DecodeBase64Line, "QUJDRA==", "ABCD"},
        ConvertCase{"B64OnePad", DecodeBase64Line, "QUI=", "AB"},
        ConvertCase{"B64TwoPads", DecodeBase64Line, "QQ==\n", "A"},
        ConvertCase{"B64SkipsForeign", DecodeBase64Line, "QU\tJ*D", "ABC"},
        ConvertCase{"B64PartialGroupDropped", DecodeBase64Line, "QUJDQQ", "ABC"},
        ConvertCase{"B64Cut", DecodeBase64Line, "QUJDREVG", "AB", false, 3}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

TEST(WebTextTest, FindNoCaseIgnoresAsciiCaseOnly) {
  EXPECT_EQ(FindNoCase("<META http-equiv>", "<meta"), 0);
  EXPECT_EQ(FindNoCase("a Content-TYPE b", "content-type"), 2);
  EXPECT_EQ(FindNoCase("ab", "abc"), -1);
  EXPECT_EQ(FindNoCase("abc", ""), 0);
  // Full-width letters are not folded.
  EXPECT_EQ(FindNoCase("ＡＢ", "ａｂ"), -1);

  // Shift_JIS stores 表 as 95 5C; both bytes must come through unchanged, with lowering going on
  // behind them.
  std::string s = "ABC表xyZ";
  LowerAsciiInPlace(s);
  EXPECT_SJIS_EQ("abc表xyz", s);
}

struct DetectCase {
  const char* name;
  std::vector<std::string> lines;
  HtmlCharsetCode expected;
};

class CharsetDetectionTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(CharsetDetectionTest, Detects) {
  CHtmlCharsetDetector detector;
  for (const std::string& line : GetParam().lines) {
    // True means the answer is settled, and the remaining lines are not fed. Running out of lines
    // is valid too: Result then decides from what was seen.
    if (detector.FeedLine(line)) break;
  }
  EXPECT_EQ(detector.Result(), GetParam().expected);
}

// A declaration outweighs the bytes, but counts only inside a meta tag or a comment. Without one
// the bytes decide: A4 A2 can be EUC-JP or half-width kana in Shift_JIS and is taken as EUC, until
// 82 A0 turns the answer to Shift_JIS, because 82 does not start a character in EUC-JP.
// ISO-2022-JP needs the switch to double-byte and the switch back.
INSTANTIATE_TEST_SUITE_P(
    Pages, CharsetDetectionTest,
    ::testing::Values(
        DetectCase{"NoDeclarationAscii", {"<html>\n", "hello\n"}, HTML_CHARSET_PLAIN},
        DetectCase{"SjisDeclarationBeatsEucBytes",
                   {"<META content=\"text/html; charset=Shift_JIS\">\n", "\xA4\xA2\xA4\xA4\n"},
                   HTML_CHARSET_SJIS},
        DetectCase{"Iso8859Declaration",
                   {"<meta charset=\"ISO-8859-1\">\n", "\x82\xA0\n"},
                   HTML_CHARSET_PLAIN},
        DetectCase{"EucDeclarationEnds", {"<meta charset=x-euc-jp>\n"}, HTML_CHARSET_EUC},
        DetectCase{"JisDeclarationEnds", {"<meta charset=iso-2022-jp>\n"}, HTML_CHARSET_JIS},
        DetectCase{"Utf8Declaration", {"<meta charset=\"utf-8\">\n"}, HTML_CHARSET_UTF8},
        DetectCase{"CommentDeclaration", {"<!-- MIME charset=euc-jp -->\n"}, HTML_CHARSET_EUC},
        DetectCase{"CharsetOutsideMetaIgnored", {"<p>charset=euc-jp</p>\n"}, HTML_CHARSET_PLAIN},
        DetectCase{"HighBytesWithoutLeadIsEuc", {"\xA4\xA2\xA4\xA4\n"}, HTML_CHARSET_EUC},
        DetectCase{"HighBytesWithLeadIsSjis", {"\xA4\xA2\n", "\x82\xA0\n"}, HTML_CHARSET_SJIS},
        DetectCase{"JisNeedsBothSwitches", {"\x1B$B$\"\x1B(B\n"}, HTML_CHARSET_JIS},
        DetectCase{"JisInOnlyIsPlain", {"\x1B$B$\"\n"}, HTML_CHARSET_PLAIN}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(WebTextTest, DetectHtmlCharsetReadsTheFile) {
  docfiles_testing::CTempFolder dir;
  // The declaration stands on the third line and in capitals, so the file must be read past its
  // start and the name matched without regard to case.
  dir.Write("euc.htm",
            "<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
            "content=\"text/html; charset=EUC-JP\">\n</head>\n");
  dir.Write("plain.htm", "<html><body>no declaration</body></html>\n");
  EXPECT_EQ(DetectHtmlCharset(dir.Win("euc.htm").c_str()), HTML_CHARSET_EUC);
  EXPECT_EQ(DetectHtmlCharset(dir.Win("plain.htm").c_str()), HTML_CHARSET_PLAIN);
  // A file that cannot be opened gives the same answer as a page without a declaration; callers
  // cannot tell them apart.
  EXPECT_EQ(DetectHtmlCharset(dir.Win("missing.htm").c_str()), HTML_CHARSET_PLAIN);
}

}  // namespace
