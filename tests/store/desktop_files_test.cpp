// Name rules of a desktop's files, quoting of SQL literals, and how dates and
// texts travel between records and fields.
#include "store/desktop_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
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

// The names a document's file of a desktop's root may bear, by name alone,
// and the names it may take anew against the files of its folder: never
// the text of another file there, never a name whose text's name a file
// there has (that file would be taken for its text), while the file's own
// name and text do not count.
TEST(DesktopFiles, ADocumentsFileTakesNoHiddenWorkOrTextName) {
  char pattern[] = "/tmp/qdesktopfilesXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::filesystem::path folder = pattern;
  std::string directory;
  ASSERT_TRUE(platform::fs::ToWindowsPath(folder.string(), directory));
  const std::string main = directory + "\\qx7.mdb";
  for (const char* name : {"請求書.pdf", "memo.txt", "報告.pdf.txt", "a.pdf", "a.pdf.txt"})
    std::ofstream(folder / platform::text::ToUtf8Lossy(name)) << "x";

  using C = DocumentNameClash;
  const struct {
    const char* name;
    const char* current;  // the file's name before, or none
    DocumentNameClash clash;
  } cases[] = {
      {"memo2.txt", "memo.txt", C::kNone},
      {"請求書.pdf.txt", "memo.txt", C::kTextOfAnother},  // the text of 請求書.pdf
      {"請求書.PDF.Txt", "", C::kTextOfAnother},
      {"報告.pdf", "a.pdf", C::kAnotherFileText},  // 報告.pdf.txt would be its text
      {"報告.PDF", "", C::kAnotherFileText},
      {"A.pdf", "a.pdf", C::kNone},            // a.pdf.txt is its own text
      {"memo.txt.txt", "memo.txt", C::kNone},  // no memo.txt is left
      {"報告.pdf", "報告.pdf.txt", C::kNone},  // the file is its own text's name
      {".memo.txt", "memo.txt", C::kHidden},
      {"..txt", "", C::kHidden},
      {"qx7.mdb.compacting", "", C::kReserved},
      {"qx7thumb.MDB.COMPACTING-journal", "", C::kReserved},
      {"qx7.mdb.bk.new", "", C::kReserved},
      {"qx7thumb.mdb.bk.new", "", C::kReserved},
      {"qx7.mdb.damaged", "", C::kReserved},
      {"qx7.mdb.damaged-journal", "", C::kReserved},
      {"qx7.mdb.damaged.1", "", C::kReserved},
      {"QX7THUMB.MDB.DAMAGED.12-journal", "", C::kReserved},
      {"qx7.mdb.damaged.x", "", C::kNone},
      {"qx7conv.mdb", "", C::kReserved},
      {"QX7CONVTHUMB.mdb-journal", "", C::kReserved},
      {"qx7.mdb.compacting.pdf", "", C::kNone},
      {"x.mdb.damaged", "", C::kNone},
      {"qx7.mdb.bk.new.txt", "", C::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.clash, FindDocumentNameClash(main, directory, c.name, c.current));
    EXPECT_EQ(c.clash == C::kNone, MayNameDocumentFile(main, directory, c.name, c.current));
  }
  // By name alone: hidden and work names are no documents' beside the
  // database; below it only hidden names are refused.
  EXPECT_FALSE(IsDocumentFileName(main, directory, ".memo.txt"));
  EXPECT_FALSE(IsDocumentFileName(main, directory + "\\sub", ".memo.txt"));
  EXPECT_FALSE(IsDocumentFileName(main, directory, "qx7.mdb.compacting"));
  EXPECT_TRUE(IsDocumentFileName(main, directory + "\\sub", "qx7.mdb.compacting"));
  EXPECT_TRUE(IsDocumentFileName(main, directory + "\\sub", "qx7conv.mdb"));
  EXPECT_TRUE(IsWithinDesktopFolder(main, directory + "\\sub\\x"));
  EXPECT_TRUE(IsWithinDesktopFolder(main, directory));
  EXPECT_FALSE(IsWithinDesktopFolder(main, directory + "x"));
  EXPECT_FALSE(IsWithinDesktopFolder(main, "Z:\\tmp"));
  std::filesystem::remove_all(folder);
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
