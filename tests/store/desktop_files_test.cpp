// Name rules of a desktop's files, quoting of SQL literals, and how dates and
// texts travel between records and fields.
#include "store/desktop_files.h"

#include <gtest/gtest.h>

#include "store/records.h"
#include "tests/support/cp932_testing.h"

namespace {

TEST(DesktopFiles, QuoteSqlLiteral) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"it's", "it''s"},
      {"''", "''''"},
      {"\x81\x66quoted\x81\x66", "[\x81\x66]quoted[\x81\x66]"},  // "’quoted’"
      {"a'\x81\x66", "a''[\x81\x66]"},
      // "メ" ends in the byte 0x81: with the "f" after it that is no apostrophe.
      {"\x83\x81"
       "f",
       "\x83\x81"
       "f"},
      // "ソ" ends in 0x5C, which is no backslash either.
      {"\x83\x5C'", "\x83\x5C''"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    QuoteSqlLiteral(text);
    EXPECT_SJIS_EQ(c.out, text);
  }
}

TEST(DesktopFiles, NameRules) {
  EXPECT_EQ(GetThumbnailDbPath("C:\\d\\qx7.mdb"), "C:\\d\\qx7thumb.mdb");
  EXPECT_EQ(GetThumbnailDbPath("C:\\a.b\\qx7.mdb"), "C:\\a.b\\qx7thumb.mdb");
  EXPECT_EQ(GetThumbnailDbPath("C:\\RemovableDB\\1234-ABCD.mdb"),
            "C:\\RemovableDB\\1234-ABCDthumb.mdb");
  EXPECT_EQ(GetThumbnailDbPath("C:\\d\\noext"), "C:\\d\\noextthumb.mdb");
  EXPECT_EQ(GetLocalDbPath("C:\\data\\", "Local001.mdb"), "C:\\data\\LocalDB\\Local001.mdb");
  EXPECT_EQ(GetCompactionBackupPath("C:\\d\\qx7.mdb"), "C:\\d\\qx7.mdb.bk");
  EXPECT_EQ(GetTemplatePath("C:\\prog\\", kThumbTemplateName), "C:\\prog\\db\\qx7thumb.mdb");
  EXPECT_EQ(MakeRemovableDbName(0x1234ABCD), "1234-ABCD.mdb");
  EXPECT_EQ(MakeRemovableDbName(0x00000A0B), "0000-0A0B.mdb");
  EXPECT_EQ(MakeLocalDbName(7), "Local007.mdb");
  EXPECT_EQ(MakeHitTableName("taro@PC_1"), "_taro@PC_1h");
  EXPECT_EQ(MakeWorkTableName("taro@PC_1"), "_taro@PC_1w");
}

TEST(DesktopFiles, DatesAndTextsInFields) {
  EXPECT_EQ(FormatSqlDate(39000.5), "39000.500000");
  EXPECT_EQ(FormatSqlDate(0), "0.000000");
  EXPECT_EQ(FormatSqlDate(-1.25), "-1.250000");

  COleDateTime date = DateFromValue(CDbValue::Null());
  EXPECT_EQ(date.GetStatus(), COleDateTime::invalid);
  date = DateFromValue(CDbValue::Date(39000.25));
  EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(date.m_dt, 39000.25);
  EXPECT_EQ(DateValue(date).GetKind(), CDbValue::kDate);

  EXPECT_TRUE(TextOrNull("").IsNull());
  EXPECT_EQ(TextOrNull("x").AsText(), "x");
  EXPECT_EQ(TextFromValue(CDbValue::Null()), "");
  EXPECT_EQ(TextFromValue(CDbValue::Text("")), "");

  std::vector<BYTE> bytes = {1, 2, 3};
  CopyVariantBytes(bytes, CDbValue::Bytes(nullptr, 0));
  EXPECT_TRUE(bytes.empty());
  CopyVariantBytes(bytes, CDbValue::Bytes("\0a", 2));
  EXPECT_EQ(bytes, (std::vector<BYTE>{0, 'a'}));
  CopyVariantBytes(bytes, CDbValue::Null());
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
