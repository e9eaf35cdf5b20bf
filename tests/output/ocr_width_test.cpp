#include "output/ocr_width.h"

#include <gtest/gtest.h>

#include "tests/support/cp932_testing.h"

namespace {

TEST(OcrWidth, ToHalfWidth) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ガ", "\xB6\xDE"},
      {"「テスト」。", "\xA2\xC3\xBD\xC4\xA3\xA1"},
      {"”ＡＢ”", "\"AB\""},
      {"ひらがな", "ひらがな"},
      {"パヴヮワヰヱヵヶ", "\xCA\xDF\xB3\xDE\xDC\xDC\xB2\xB4\xB6\xB9"},
      {"ー、・゛゜", "\xB0\xA4\xA5\xDE\xDF"},
      {"１２３　ａｂｃ￥￣", "123 abc\\~"},
      {"漢字※", "漢字※"},  // characters without a single-byte form stay
      {"a\tb\r\n", "a\tb\r\n"},
  };
  for (const auto& c : cases) EXPECT_SJIS_EQ(ToHalfWidthText(c.in), c.out);
}

TEST(OcrWidth, ToFullWidth) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xB6\xDE", "ガ"},
      {"\xA5", "\xA5"},  // the half-width middle dot is kept
      {"\\", "￥"},
      {"~", "￣"},
      {"\t\r\n", "\t\r\n"},
      {"\xCA\xDF\xCA\xDE\xCA", "パバハ"},
      {"\xB3\xDE\xDC\xA6\xDD\xB0", "ヴワヲンー"},
      {"\xA1\xA2\xA3\xA4\xDE", "。「」、゛"},
      {"A1 z", "Ａ１　ｚ"},
      {"\x7F\xFD", "\x7F\xFD"},
      {"漢字", "漢字"},
  };
  for (const auto& c : cases) EXPECT_SJIS_EQ(ToFullWidthText(c.in), c.out);
}

TEST(OcrWidth, EveryKatakanaRoundTrips) {
  // The two tables must agree: a full-width katakana turned half-width and
  // back is itself, except the letters that have no half-width form of their own.
  for (int trail = 0x40; trail <= 0x96; ++trail) {
    if (trail == 0x7F) continue;
    const std::string full{'\x83', static_cast<char>(trail)};
    const std::string back = ToFullWidthText(ToHalfWidthText(full));
    const bool approximate =
        full == "ヮ" || full == "ヰ" || full == "ヱ" || full == "ヵ" || full == "ヶ";
    if (!approximate) {
      EXPECT_SJIS_EQ(back, full);
    }
  }
}

}  // namespace
