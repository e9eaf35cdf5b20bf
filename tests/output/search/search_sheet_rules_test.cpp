// The search sheet's rules: word and extension checks, the histories in the
// profile, the period dates and the date range check.
#include "output/search_sheet_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/profile.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace {

// The count is in pieces, not bytes: 64 times あ is 64 characters but 128 bytes in code page 932.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SearchWords, ChecksRefuseWithTheirMessages) {
  const std::string tooLong = "検索文字列が長すぎます。(半角128文字まで)\n入力し直してください。";
  const std::string blank = "検索文字列にスペースは使えません。\n入力し直してください。";
  const std::string quote =
      "検索文字列中に間違った使われ方をされている 「\"」 があります。\n入力し直してください。";
  const std::string many = "検索文字列が多すぎます。(30個まで)\n入力し直してください。";
  // This limit is for a single word: 65 letters stay below the 128 bytes for the whole text and
  // are refused only here.
  const std::string longWord =
      "検索文字列が長すぎます。(全角半角あわせて64文字まで)\n入力し直してください。";
  std::string thirtyOne;
  // Thirty-one single letters with their commas take 61 bytes, so only the number of words can be
  // at fault. Cutting the first two characters leaves thirty words, which pass.
  for (int i = 0; i < 31; ++i) thirtyOne += (i ? "," : "") + std::string("a");
  struct Case {
    std::string text;
    std::string expected;
  };
  // An empty message means that the text is accepted. Two words of 64 letters make 129 bytes with
  // the comma and fail as a whole. The text of 64 あ and one letter breaks both length limits and
  // gets the message for the total, so that check comes first.
  const std::vector<Case> cases = {
      {"", ""},
      {"abc,def", ""},
      {"abc def", blank},
      {"a\"bc", quote},
      {"\"abc", quote},
      {Repeat("a", 64) + "," + Repeat("a", 63), ""},  // 128 bytes
      {Repeat("a", 64) + "," + Repeat("a", 64), tooLong},
      {Repeat("あ", 64), ""},             // 64 characters, 128 bytes
      {Repeat("あ", 64) + "a", tooLong},  // 129 bytes
      {Repeat("a", 65), longWord},
      {thirtyOne, many},
      {thirtyOne.substr(2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_SJIS_EQ(c.expected, CheckSearchWords(c.text));
  }
  // Blanks around a word are trimmed when splitting, while a blank inside a word is refused by the
  // check above.
  EXPECT_EQ((std::vector<std::string>{"abc", "def", "東京"}), SplitSearchWords(" abc , def,東京 "));
  EXPECT_EQ(std::vector<std::string>{}, SplitSearchWords(""));
}

TEST(SearchExtensions, ChecksAndSplitting) {
  const std::string longExt = "拡張子が長すぎます。(半角8文字まで)\n入力し直してください。";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Unlike the search words, an empty extension field is refused. Eight characters are the most
  // allowed.
  const std::vector<Case> cases = {
      {"", "拡張子が入力されていません。"},
      {"jpg,.png,*.tif", ""},
      {"abcdefgh", ""},
      {"abcdefghi", longExt},
      {".abcdefghi", longExt},
      {"a\"b",
       "拡張子中に間違った使われ方をされている 「\"」 があります。\n入力し直してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_SJIS_EQ(c.expected, CheckSearchExtensions(c.text));
  }
  // A leading dot or "*." and the blanks around an entry are removed, so the three ways of writing
  // give plain extensions.
  EXPECT_EQ((std::vector<std::string>{"jpg", "png", "tif"}),
            SplitSearchExtensions("jpg, .png ,*.tif"));
}

TEST(SearchHistory, KeptInTheProfileNewestFirstWithoutRepeats) {
  quillary::testing::CTempFolder home;
  // The profile is kept in the temporary folder until the call at the end of the test, so the test
  // starts without any history.
  quillary::testing::UsePrivateConfig(home.Posix());
  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  EXPECT_TRUE(LoadSearchHistory(profile, kSearchWordHistory).empty());

  SaveSearchHistory(profile, kSearchWordHistory, {}, "東京");
  SaveSearchHistory(profile, kSearchWordHistory, LoadSearchHistory(profile, kSearchWordHistory),
                    "地図");
  SaveSearchHistory(profile, kSearchWordHistory, LoadSearchHistory(profile, kSearchWordHistory),
                    "東京");
  // 東京 was saved, then 地図 in front of it. Saving 東京 again moves it to the front instead of adding
  // a third entry.
  EXPECT_EQ((std::vector<std::string>{"東京", "地図"}),
            LoadSearchHistory(profile, kSearchWordHistory));
  // The default "missing" would come back if the slot had never been written, so the empty string
  // shows that unused slots are written too.
  EXPECT_SJIS_EQ("", profile.GetProfileString("Browser", "SearchWordHistory2", "missing"))
      << "unused slots hold the empty string";

  // Twelve entries go into ten places: e11 down to e2 remain, and the oldest two, e0 and e1, drop
  // out.
  for (int i = 0; i < 12; ++i)
    SaveSearchHistory(profile, kSearchExtentHistory,
                      LoadSearchHistory(profile, kSearchExtentHistory), "e" + std::to_string(i));
  const std::vector<std::string> kept = LoadSearchHistory(profile, kSearchExtentHistory);
  ASSERT_EQ(10u, kept.size());
  EXPECT_EQ("e11", kept.front());
  EXPECT_EQ("e2", kept.back());
  EXPECT_EQ(2u, LoadSearchHistory(profile, kSearchWordHistory).size())
      << "the two histories are apart";
  quillary::testing::ForgetPrivateConfig();
}

TEST(SearchDates, PeriodsCountBackFromToday) {
  struct Case {
    SimpleDate today;
    int period;
    SimpleDate expected;
  };
  // Periods 1 and 2 go back 3 and 7 days, 3 to 5 go back 1, 3 and 6 months, and 6 goes back a
  // year. A day that the target month lacks becomes its last day, as 31 May less three months
  // gives 29 February 2024. Period 0 sets no start and gives all zeros.
  const std::vector<Case> cases = {
      {{2024, 3, 31}, 3, {2024, 2, 29}},  // one month back, leap February
      {{2023, 3, 31}, 3, {2023, 2, 28}},
      {{2024, 1, 15}, 3, {2023, 12, 15}},  // across the year boundary
      {{2024, 5, 31}, 4, {2024, 2, 29}},
      {{2024, 8, 31}, 5, {2024, 2, 29}},
      {{2024, 2, 29}, 6, {2023, 2, 28}},
      {{2024, 3, 2}, 1, {2024, 2, 28}},
      {{2024, 1, 5}, 2, {2023, 12, 29}},
      {{2024, 1, 5}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const SimpleDate got = PeriodStartDate(c.today, c.period);
    EXPECT_EQ(c.expected.year, got.year) << c.period;
    EXPECT_EQ(c.expected.month, got.month) << c.period;
    EXPECT_EQ(c.expected.day, got.day) << c.period;
  }
}

TEST(SearchDates, RangeCheckAndBounds) {
  struct Case {
    DateEdits edits;
    bool ok;
  };
  // Leaving a whole date empty is allowed, but a start with a year and no day is refused. At the
  // end a missing day instead lifts the limit, so an end year before the start year does no harm
  // there.
  const std::vector<Case> cases = {
      {{"", "", "", "", "", ""}, true},
      {{"2024", "2", "29", "", "", ""}, true},
      {{"2023", "2", "29", "", "", ""}, false},
      {{"0", "1", "1", "", "", ""}, false},
      {{"2024", "13", "1", "", "", ""}, false},
      {{"2024", "1", "", "", "", ""}, false},
      {{"2024", "5", "1", "2024", "4", "30"}, false},  // end before start
      {{"2024", "5", "1", "2024", "5", "1"}, true},
      {{"2024", "5", "1", "2000", "1", ""}, true},  // no day: no upper limit
      {{"", "", "", "2024", "4", "31"}, false},
  };
  for (const Case& c : cases) {
    const DateEdits& e = c.edits;
    EXPECT_EQ(c.ok, CheckSearchDates(e))
        << e.startYear << "-" << e.startMonth << "-" << e.startDay << " .. " << e.endYear << "-"
        << e.endMonth << "-" << e.endDay;
  }
  COleDateTime from, to;
  // With no start given, the lower bound is 1 January of the year 100, the earliest date
  // COleDateTime can hold.
  SearchDateRange({"", "", "", "", "", ""}, from, to);
  SYSTEMTIME low{};
  low.wYear = 100;
  low.wMonth = 1;
  low.wDay = 1;
  EXPECT_DOUBLE_EQ(COleDateTime(low).m_dt, from.m_dt);
  SearchDateRange({"2024", "5", "1", "2024", "5", "2"}, from, to);
  SYSTEMTIME may{};
  may.wYear = 2024;
  may.wMonth = 5;
  may.wDay = 1;
  EXPECT_DOUBLE_EQ(COleDateTime(may).m_dt, from.m_dt);
  // The end day counts in full: two days after the start of 1 May is the start of 3 May, and one
  // second less is 23:59:59 on 2 May. The tolerance is about a tenth of a second, so a bound one
  // second off would fail.
  EXPECT_NEAR(COleDateTime(may).m_dt + 2 - 1.0 / 86400, to.m_dt, 1e-6);
}

}  // namespace
