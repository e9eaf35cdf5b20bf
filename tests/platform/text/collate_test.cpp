/*
 * Checks CompareString on CP932 text: first the order it gives under different flags, then how
 * counts limit the comparison, then what it refuses. The first and last tests walk tables of
 * cases, so a new case is a new row. A refusal returns 0, which is none of the ordering results,
 * and sets the last error.
 */
#include "platform/text/collate.h"

#include <gtest/gtest.h>

#include "tests/support/cp932_testing.h"

namespace {

using quillary::testing::DescribeCp932;

constexpr DWORD kIgnoreWidthCase = NORM_IGNOREWIDTH | NORM_IGNORECASE;

struct CompareCase {
  const char* a;
  const char* b;
  DWORD flags;
  // One of the CSTR_ values, for a as compared with b; 0 would mean a refused call.
  int expected;
};

// Narrow literals are CP932 at run time.
const CompareCase kCases[] = {
    {"abc", "ABC", kIgnoreWidthCase, CSTR_EQUAL},
    {"abc", "ABC", NORM_IGNOREWIDTH, CSTR_LESS_THAN},
    {"ａｂｃ", "ABC", kIgnoreWidthCase, CSTR_EQUAL},
    {"ａｂｃ", "abc", NORM_IGNORECASE, CSTR_GREATER_THAN},
    {"ｶﾞｲﾄﾞ", "ガイド", kIgnoreWidthCase, CSTR_EQUAL},
    {"あ", "ア", kIgnoreWidthCase, CSTR_LESS_THAN},
    {"あ", "ア", kIgnoreWidthCase | NORM_IGNOREKANATYPE, CSTR_EQUAL},
    {"か", "が", kIgnoreWidthCase, CSTR_LESS_THAN},
    // Symbols, digits, Latin letters, kana, kanji.
    {"_", "0", kIgnoreWidthCase, CSTR_LESS_THAN},
    {"9", "a", kIgnoreWidthCase, CSTR_LESS_THAN},
    {"z", "あ", kIgnoreWidthCase, CSTR_LESS_THAN},
    {"ん", "亜", kIgnoreWidthCase, CSTR_LESS_THAN},
    {"いぬ", "アイ", kIgnoreWidthCase, CSTR_GREATER_THAN},
    {"", "", kIgnoreWidthCase, CSTR_EQUAL},
    {"", "a", kIgnoreWidthCase, CSTR_LESS_THAN},
};

TEST(CompareString, OrdersJapaneseTextIgnoringWhatTheFlagsSay) {
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, CompareString(LOCALE_USER_DEFAULT, c.flags, c.a, -1, c.b, -1))
        << DescribeCp932(c.a) << " / " << DescribeCp932(c.b) << " flags " << std::hex << c.flags;
  }
}

TEST(CompareString, CountsLimitTheTexts) {
  // With a count of 3 both texts are abc; with 4 the last characters, X and Y, decide.
  EXPECT_EQ(CSTR_EQUAL, CompareString(LOCALE_USER_DEFAULT, 0, "abcX", 3, "abcY", 3));
  EXPECT_EQ(CSTR_LESS_THAN, CompareString(LOCALE_USER_DEFAULT, 0, "abcX", 4, "abcY", 4));
}

TEST(CompareString, RefusesWhatItCannotCompare) {
  const struct {
    LCID locale;
    DWORD flags;
    const char* a;
    int count;
  } kBad[] = {
      {0x0409, 0, "a", -1},                 // another language
      {LOCALE_USER_DEFAULT, 0x4, "a", -1},  // a flag this layer does not offer
      {LOCALE_USER_DEFAULT, 0, nullptr, -1},
      {LOCALE_USER_DEFAULT, 0, "a", -2},
      {LOCALE_USER_DEFAULT, 0, "\x82", -1},  // a lead byte without its trail byte
  };
  for (const auto& c : kBad) {
    // Clears the error left by the row before, so that each row has to set ERROR_INVALID_PARAMETER
    // itself.
    SetLastError(0);
    EXPECT_EQ(0, CompareString(c.locale, c.flags, c.a, c.count, "a", -1));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  }
}

}  // namespace
