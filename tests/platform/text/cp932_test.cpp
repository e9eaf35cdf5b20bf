#include "platform/text/cp932.h"

#include <gtest/gtest.h>

#include "tests/support/cp932_testing.h"

using platform::text::ConvResult;
using platform::text::Cp932ToUtf8;
using platform::text::Utf8ToCp932;

namespace {

struct RoundTripCase {
  const char8_t* utf8;
  const char* cp932;  // expected bytes
};

// Characters whose second byte is "\" or "|", half-width katakana, and the
// NEC row-13 and IBM extension characters that plain Shift-JIS lacks.
const RoundTripCase kRoundTrips[] = {
    {u8"表", "\x95\x5C"},
    {u8"ソ", "\x83\x5C"},
    {u8"能", "\x94\x5C"},
    {u8"十", "\x8F\x5C"},
    {u8"ポ", "\x83\x7C"},
    {u8"ｱｲｳｴｵﾞ", "\xB1\xB2\xB3\xB4\xB5\xDE"},
    {u8"①", "\x87\x40"},
    {u8"㈱", "\x87\x8A"},
    {u8"髙", "\xFB\xFC"},
    {u8"～", "\x81\x60"},
    {u8"C:\\書類\\表.txt", "C:\\\x8F\x91\x97\xDE\\\x95\x5C.txt"},
    {u8"", ""},
};

TEST(Cp932, RoundTripsJapaneseText) {
  for (const auto& c : kRoundTrips) {
    std::string cp932;
    ASSERT_EQ(ConvResult::Ok, Utf8ToCp932(reinterpret_cast<const char*>(c.utf8), cp932)) << c.cp932;
    EXPECT_SJIS_EQ(c.cp932, cp932);
    std::string back;
    ASSERT_EQ(ConvResult::Ok, Cp932ToUtf8(cp932, back));
    EXPECT_EQ(reinterpret_cast<const char*>(c.utf8), back);
  }
}

TEST(Cp932, ExecCharsetLiteralsAreCp932) {
  // Compiled narrow literals are CP932 bytes; u8 literals stay UTF-8.
  EXPECT_SJIS_EQ("\x95\x5C\x8E\xA6", "表示");
  EXPECT_SJIS_EQ("処理を中止します。",
                 *platform::text::ToCp932(reinterpret_cast<const char*>(u8"処理を中止します。")));
}

TEST(Cp932, RefusesWhatHasNoForm) {
  std::string out = "stale";
  // U+20BB7 has no CP932 form: refused, not replaced by "?".
  EXPECT_EQ(ConvResult::Unmappable, Utf8ToCp932("\xF0\xA0\xAE\xB7.pdf", out));
  EXPECT_TRUE(out.empty());
  // A lead byte cut off at the end of the string.
  EXPECT_EQ(ConvResult::Malformed, Cp932ToUtf8("abc\x95", out));
  EXPECT_TRUE(out.empty());
  // Broken UTF-8 is malformed rather than unmappable.
  EXPECT_EQ(ConvResult::Malformed, Utf8ToCp932("a\xE3\x81", out));
  EXPECT_EQ(ConvResult::Malformed, Utf8ToCp932("a\xFFz", out));
  EXPECT_FALSE(platform::text::IsValidCp932("\x95"));
  EXPECT_TRUE(platform::text::IsValidCp932("表"));
}

TEST(Cp932, LookAlikesWithoutACp932FormAreNotSubstituted) {
  // These have a CP932 look-alike in ASCII: taking it would turn "a¥b" into
  // the path "a\b".
  for (const char8_t* c : {u8"\u00A5", u8"\u203E"}) {
    const std::string name = "a" + std::string(reinterpret_cast<const char*>(c)) + "b.pdf";
    std::string out = "stale";
    EXPECT_EQ(ConvResult::Unmappable, Utf8ToCp932(name, out)) << name;
    EXPECT_TRUE(out.empty()) << name;
    EXPECT_SJIS_EQ("a?b.pdf", platform::text::ToCp932Lossy(name));
  }
  // The characters CP932 does have stay as they are around a refused one.
  EXPECT_SJIS_EQ("表?～ソ",
                 platform::text::ToCp932Lossy(reinterpret_cast<const char*>(u8"表\u00A5～ソ")));

  // Japanese input here types these where Windows has the CP932 character
  // beside them; they take that character.
  const struct {
    const char8_t* typed;
    const char* cp932;
  } kDoubleByte[] = {
      {u8"\u301C", "\x81\x60"}, {u8"\u2212", "\x81\x7C"}, {u8"\u2016", "\x81\x61"},
      {u8"\u2014", "\x81\x5C"}, {u8"\u00A2", "\x81\x91"}, {u8"\u00A3", "\x81\x92"},
      {u8"\u00AC", "\x81\xCA"},
  };
  for (const auto& c : kDoubleByte) {
    const std::string typed = "2006" + std::string(reinterpret_cast<const char*>(c.typed)) + "07";
    std::string out;
    EXPECT_EQ(ConvResult::Ok, Utf8ToCp932(typed, out)) << typed;
    EXPECT_SJIS_EQ("2006" + std::string(c.cp932) + "07", out);
  }
  std::string out;
  EXPECT_EQ(ConvResult::Unmappable,
            Utf8ToCp932(reinterpret_cast<const char*>(u8"\u301C\u00A5"), out));
}

// Windows maps five single bytes that glibc's table refuses; they come back
// as the same bytes, alone, beside other text, and in file names. 0x80 and
// 0xA0 are also trail bytes, where they stay part of their character.
TEST(Cp932, SingleBytesWindowsMapsConvertBothWays) {
  const struct {
    const char* cp932;
    const char* utf8;
  } kCases[] = {
      {"\x80", "\xC2\x80"},                                          // U+0080
      {"\xA0", "\xEF\xA3\xB0"},                                      // U+F8F0
      {"\xFD\xFE\xFF", "\xEF\xA3\xB1\xEF\xA3\xB2\xEF\xA3\xB3"},      // U+F8F1..U+F8F3
      {"a\x80\x95\x5C\xA0z", "a\xC2\x80\xE8\xA1\xA8\xEF\xA3\xB0z"},  // "a" U+0080 "表" U+F8F0 "z"
      {"\x81\x80\x81\xA0", "\xC3\xB7\xE2\x96\xA1"},  // as trail bytes: "÷" and "□"
      {"\xFF\x81\x80\xFD", "\xEF\xA3\xB3\xC3\xB7\xEF\xA3\xB1"},
      {"C:\\\xA0\\\x80.txt", "C:\\\xEF\xA3\xB0\\\xC2\x80.txt"},
  };
  for (const auto& c : kCases) {
    const std::string what = quillary::testing::DescribeCp932(c.cp932);
    std::string utf8;
    ASSERT_EQ(ConvResult::Ok, Cp932ToUtf8(c.cp932, utf8)) << what;
    EXPECT_EQ(c.utf8, utf8) << what;
    std::string back;
    ASSERT_EQ(ConvResult::Ok, Utf8ToCp932(c.utf8, back)) << what;
    EXPECT_SJIS_EQ(c.cp932, back);
    EXPECT_TRUE(platform::text::IsValidCp932(c.cp932)) << what;
  }
  // What is still wrong stays wrong, with the mapped bytes around it.
  std::string out;
  EXPECT_EQ(ConvResult::Malformed, Cp932ToUtf8("\xA0\x85\x40", out));
  EXPECT_EQ(ConvResult::Malformed, Cp932ToUtf8("\x80\x95", out));
  EXPECT_EQ(ConvResult::Unmappable, Utf8ToCp932("\xEF\xA3\xB0\xF0\xA0\xAE\xB7", out));
  EXPECT_EQ("\xEF\xA3\xB0\xEF\xBF\xBD\xC2\x80", platform::text::ToUtf8Lossy("\xA0\x85\x40\x80"));
  EXPECT_SJIS_EQ("\xA0?\x80", platform::text::ToCp932Lossy("\xEF\xA3\xB0\xF0\xA0\xAE\xB7\xC2\x80"));
}

// Text (not names) takes the ASCII look-alikes Windows gives the yen sign and
// the overline, so a price read from a web page keeps its sign.
TEST(Cp932, TextFormTakesTheYenSignAndOverline) {
  const std::string price = reinterpret_cast<const char*>(u8"価格 \u00A51,980 \u203E表");
  std::string out;
  ASSERT_EQ(ConvResult::Ok, platform::text::Utf8ToCp932Text(price, out));
  EXPECT_SJIS_EQ(
      "価格 \x5C"
      "1,980 \x7E表",
      out);
  EXPECT_EQ(out, platform::text::ToCp932Text(price).value_or(""));
  // The strict form, which names and paths use, still refuses them.
  EXPECT_EQ(ConvResult::Unmappable, Utf8ToCp932(price, out));
  // Everything else is as strict as ever, and the single bytes map too.
  EXPECT_EQ(ConvResult::Unmappable,
            platform::text::Utf8ToCp932Text("\xC2\xA5\xF0\xA0\xAE\xB7", out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ConvResult::Malformed, platform::text::Utf8ToCp932Text("\xC2\xA5\xE3\x81", out));
  ASSERT_EQ(ConvResult::Ok, platform::text::Utf8ToCp932Text("\xC2\x80\xC2\xA5", out));
  EXPECT_SJIS_EQ("\x80\x5C", out);
}

TEST(Cp932, LossyFormsReplaceAndContinue) {
  EXPECT_EQ("abc\xEF\xBF\xBD", platform::text::ToUtf8Lossy("abc\x95"));
  EXPECT_SJIS_EQ("?.pdf", platform::text::ToCp932Lossy("\xF0\xA0\xAE\xB7.pdf"));
  EXPECT_EQ(reinterpret_cast<const char*>(u8"表x"), platform::text::ToUtf8Lossy("表x"));
}

TEST(Cp932, AStrayLeadByteIsReplacedWithoutTheCharacterAfterIt) {
  const struct {
    const char* cp932;
    const char8_t* utf8;
  } kCases[] = {
      // A byte that cannot trail a lead byte is a character of its own.
      {"ab\x81 cd", u8"ab\uFFFD cd"},
      {"1\x95\n2", u8"1\uFFFD\n2"},
      {"\x81\x7F", u8"\uFFFD\x7F"},
      {"\xE0\xFD", u8"\uFFFD\xEF\xA3\xB1"},  // 0xFD alone is U+F8F1
      // A pair of the right shape that the table lacks is one character.
      {"\x85\x40x", u8"\uFFFDx"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(reinterpret_cast<const char*>(c.utf8), platform::text::ToUtf8Lossy(c.cp932))
        << quillary::testing::DescribeCp932(c.cp932);
  }
}

TEST(Cp932, LeadBytes) {
  EXPECT_TRUE(platform::text::IsLeadByte(0x81));
  EXPECT_TRUE(platform::text::IsLeadByte(0x9F));
  EXPECT_TRUE(platform::text::IsLeadByte(0xE0));
  EXPECT_TRUE(platform::text::IsLeadByte(0xFC));
  EXPECT_FALSE(platform::text::IsLeadByte(0x5C));
  EXPECT_FALSE(platform::text::IsLeadByte(0xB1));  // half-width katakana
  EXPECT_FALSE(platform::text::IsLeadByte(0xA0));
}

TEST(Cp932, LongTextCrossesBufferBoundaries) {
  std::string utf8;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    utf8 += reinterpret_cast<const char*>(u8"表a");
    expected += "表a";
  }
  std::string cp932;
  ASSERT_EQ(ConvResult::Ok, Utf8ToCp932(utf8, cp932));
  EXPECT_EQ(expected, cp932);
}

}  // namespace
