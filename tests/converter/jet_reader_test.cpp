// Jet files as the converters read them: every value type, Japanese text in
// both versions, Null kept apart from zero, and files that are not
// databases refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/jet/jet_file.h"
#include "tests/converter/jet_writer.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/temp_folder.h"

namespace quillary::testing {
namespace {

using platform::jet::CJetFile;
using platform::jet::JetTableData;

class JetReader : public ::testing::TestWithParam<JetVersion> {};

TEST_P(JetReader, ReadsEveryValueTypeAndJapaneseText) {
  CTempFolder dir;
  CJetWriter w(GetParam());
  JetTable& t = w.AddTable("ItemMST", {{"ItemNo", JetType::Long},
                                       {"ItemTitle", JetType::Text},
                                       {"PageNo", JetType::Int},
                                       {"Hit", JetType::Bool},
                                       {"ThumbDateTime", JetType::Date},
                                       {"ThumbData", JetType::LongBinary},
                                       {"Note", JetType::Memo}});
  t.rows.push_back({int64_t{-5}, std::string("表計算\x01書.xls"), int64_t{3}, int64_t{1}, 36526.5,
                    JetBytes{0, 0x5C, 0xFF}, std::string("メモ欄")});
  t.rows.push_back({int64_t{0}, std::monostate{}, std::monostate{}, int64_t{0}, std::monostate{},
                    std::monostate{}, std::monostate{}});
  w.AddTable("Empty", {{"A", JetType::Long}});
  const std::string file = dir.Posix("a.mdb");
  w.Write(file);

  std::string error;
  auto db = CJetFile::Open(dir.Win("a.mdb"), error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db->IsJet3(), GetParam() == JetVersion::Jet3);
  EXPECT_TRUE(db->HasTable("itemmst"));
  EXPECT_FALSE(db->HasTable("MSysObjects"));

  JetTableData data;
  ASSERT_TRUE(db->ReadTable("ItemMST", data, error)) << error;
  ASSERT_EQ(data.rows.size(), 2u);
  const auto& r = data.rows[0];
  EXPECT_EQ(data.Column("itemtitle"), 1);
  EXPECT_EQ(r[0].integer, -5);
  EXPECT_SJIS_EQ(r[1].text, "表計算\x01書.xls");
  EXPECT_EQ(r[2].integer, 3);
  EXPECT_EQ(r[3].integer, 1);
  EXPECT_DOUBLE_EQ(r[4].number, 36526.5);
  EXPECT_EQ(r[5].bytes, (std::vector<unsigned char>{0, 0x5C, 0xFF}));
  EXPECT_SJIS_EQ(r[6].text, "メモ欄");
  const auto& z = data.rows[1];
  EXPECT_FALSE(z[0].isNull);  // zero is a value
  for (int c : {1, 2, 4, 5, 6}) EXPECT_TRUE(z[c].isNull) << c;
  EXPECT_EQ(z[3].integer, 0);

  ASSERT_TRUE(db->ReadTable("Empty", data, error)) << error;
  EXPECT_TRUE(data.rows.empty());
  EXPECT_FALSE(db->ReadTable("Missing", data, error));
}

INSTANTIATE_TEST_SUITE_P(Versions, JetReader, ::testing::Values(JetVersion::Jet3, JetVersion::Jet4),
                         [](const auto& info) {
                           return info.param == JetVersion::Jet3 ? "Jet3" : "Jet4";
                         });

TEST(JetReaderRefuses, FilesThatAreNotDatabases) {
  CTempFolder dir;
  CJetWriter w(JetVersion::Jet4);
  w.AddTable("T", {{"A", JetType::Long}}).rows.push_back({int64_t{1}});
  w.Write(dir.Posix("good.mdb"));
  std::vector<unsigned char> good = ReadBytes(dir.Posix("good.mdb"));
  std::vector<unsigned char> truncated(good.begin(), good.begin() + 4096 + 100);
  std::vector<unsigned char> foreign(8192, 'x');
  std::vector<unsigned char> future = good;
  future[0x14] = 0x07;  // a version this reader does not know
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {{"truncated", truncated}, {"foreign", foreign}, {"empty", {}}, {"future", future}};
  for (const auto& c : cases) {
    WriteBytes(dir.Posix(c.name), c.bytes);
    std::string error;
    EXPECT_FALSE(CJetFile::Open(dir.Win(c.name), error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  std::string error;
  EXPECT_FALSE(CJetFile::Open(dir.Win("missing.mdb"), error));
}

}  // namespace
}  // namespace quillary::testing
