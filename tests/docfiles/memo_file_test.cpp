/*
 * Checks how memo text is read into a MemoRecord, from a string and from a file, and how its dates
 * are parsed. Dates are day numbers counted from 1899/12/30, with the time of day as a fraction.
 * The string and file tests share one sample memo with awkward lines: junk after a number, a bad
 * date, padding, a second equals sign, and text after the count.
 */
#include "docfiles/memo_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "docfiles_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

// A memo as the memo program writes it: CR LF lines, Shift-JIS.
const char kMemo[] =
    "[memo]\r\n"
    "color=3\r\n"
    "alert=-1x\r\n"
    "createTime=2006/05/12 10:23:45\r\n"
    "officialTime=2006年5月1日\r\n"
    "modifyTime=not a date\r\n"
    "memo1=  買い物リスト \t\r\n"
    "memo2=牛乳=2本\r\n"
    "other=ignored\r\n"
    "memoCount=2\r\n"
    "memo3=after the count\r\n";

TEST(MemoFileTest, ReadsFieldsAndTextUpToTheCount) {
  MemoRecord record;
  // Text already in the record must be replaced, not added to, so the text expected below has no
  // trace of it.
  record.m_text = "left over";
  ReadMemoText(kMemo, record);

  EXPECT_EQ(record.m_color, 3);
  EXPECT_EQ(record.m_alert, -1);
  // Blanks and tabs around memo1 are trimmed, memo2 is split at its first equals sign only, and
  // memo3 is dropped because it follows memoCount.
  EXPECT_SJIS_EQ("買い物リスト\r\n牛乳=2本\r\n", record.m_text);
  ASSERT_TRUE(record.m_createTime.m_valid);
  // 2006-05-12 is day 38849; 10:23:45 is 37425 seconds into it.
  EXPECT_NEAR(record.m_createTime.m_date, 38849 + 37425.0 / 86400.0, 1e-9);
  ASSERT_TRUE(record.m_officialTime.m_valid);
  EXPECT_DOUBLE_EQ(record.m_officialTime.m_date, 38838.0);
  EXPECT_FALSE(record.m_modifyTime.m_valid);
}

TEST(MemoFileTest, AbsentLinesKeepTheRecordsValues) {
  MemoRecord record;
  EXPECT_EQ(record.m_color, 0);
  EXPECT_TRUE(record.m_createTime.m_valid);
  EXPECT_EQ(record.m_createTime.m_date, 0.0);

  // Values other than the defaults show that a missing line leaves its field alone rather than
  // resetting it.
  record.m_color = 7;
  record.m_alert = 2;
  record.m_createTime.m_date = 100.5;
  ReadMemoText("memo1=only text\r\nmemoCount=1\r\n", record);
  EXPECT_EQ(record.m_color, 7);
  EXPECT_EQ(record.m_alert, 2);
  EXPECT_EQ(record.m_createTime.m_date, 100.5);
  EXPECT_SJIS_EQ("only text\r\n", record.m_text);
}

struct DateCase {
  const char* text;
  bool valid;
  double expected;
};

class MemoDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(MemoDateTest, Parses) {
  double date = -12345.0;
  EXPECT_EQ(ParseMemoDateTime(GetParam().text, date), GetParam().valid) << GetParam().text;
  if (GetParam().valid) {
    EXPECT_NEAR(date, GetParam().expected, 1e-9) << GetParam().text;
  }
}

// Two-digit years land in either century: 06 gives 2006 and 99 gives 1999. 12:00 AM is midnight,
// so it adds no fraction, and a time without a date counts from day 0.
INSTANTIATE_TEST_SUITE_P(
    Dates, MemoDateTest,
    ::testing::Values(DateCase{"1899/12/30", true, 0.0}, DateCase{"1900-01-01", true, 2.0},
                      DateCase{"2000.2.29 12:00", true, 36585.5},
                      DateCase{" 2006/05/12 18:00:00\r\n", true, 38849.75},
                      DateCase{"06/05/12", true, 38849.0}, DateCase{"99/12/31", true, 36525.0},
                      DateCase{"2006年5月12日 6時30分", true, 38849 + 6.5 / 24},
                      DateCase{"2006/5/12 午後1:00", true, 38849 + 13.0 / 24},
                      DateCase{"2006/5/12 12:00 AM", true, 38849.0},
                      DateCase{"10:30", true, 10.5 / 24},
                      // Before the epoch the time of day still counts away from zero.
                      DateCase{"1899/12/29 06:00", true, -1.25}, DateCase{"2001/2/29", false, 0},
                      DateCase{"2006/13/01", false, 0}, DateCase{"2006/05/12 24:00", false, 0},
                      DateCase{"2006/05/12 x", false, 0}, DateCase{"", false, 0},
                      DateCase{"0050/1/1", false, 0}, DateCase{"12345/1/1", false, 0}));

TEST(MemoFileTest, ReadMemoFileReadsAShiftJisFile) {
  docfiles_testing::CTempFolder dir;
  dir.Write("a.QXMEMO", kMemo);
  MemoRecord record;
  ASSERT_TRUE(ReadMemoFile(dir.Win("a.QXMEMO").c_str(), record));
  EXPECT_EQ(record.m_color, 3);
  EXPECT_SJIS_EQ("買い物リスト\r\n牛乳=2本\r\n", record.m_text);

  record.m_text = "stale";
  EXPECT_FALSE(ReadMemoFile(dir.Win("missing.QXMEMO").c_str(), record));
  EXPECT_TRUE(record.m_text.empty());
}

}  // namespace
