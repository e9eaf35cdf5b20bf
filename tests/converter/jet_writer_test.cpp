// The fixture writer's files as the reading tools see them: every table is
// listed and every row exported with its values, in both file versions.
#include "tests/converter/jet_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/text/cp932.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace quillary::testing {
namespace {

// Builds small databases with the fixture writer and checks what the mdbtools commands print for
// them. A test adds tables to a CJetWriter, fills their rows, writes the file into a temporary
// folder and then runs the tools on it through the shell. Expected texts go through U8 before they
// are compared with that output. The test parameter is the file version, so one test body covers
// both Jet 3 and Jet 4.
std::string Output(const std::string& command) {
  // The redirection joins the last command of a pipeline: with "| wc -l" it is the error output of
  // wc that is caught, not that of mdb-export.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (pipe && fgets(buf, sizeof buf, pipe)) out += buf;
  if (pipe) pclose(pipe);
  return out;
}

// The tools print UTF-8; the literals here are CP932.
std::string U8(const char* cp932) { return platform::text::ToUtf8(cp932).value(); }

class JetFixtures : public ::testing::TestWithParam<JetVersion> {};

TEST_P(JetFixtures, ToolsListTablesAndExportRows) {
  QUILLARY_SKIP_WITHOUT_TOOL("mdb-export", "mdbtools");
  CTempFolder dir;
  CJetWriter w(GetParam());
  JetTable& items = w.AddTable("ItemMST", {{"ItemNo", JetType::Long},
                                           {"ItemTitle", JetType::Text},
                                           {"StackNo", JetType::Long},
                                           {"Flag", JetType::Bool},
                                           {"When", JetType::Date},
                                           {"Data", JetType::LongBinary}});
  // The date is 39448 days after 30 December 1899, which is 2008-01-01; the Null StackNo is
  // exported as an empty field.
  items.rows.push_back({int64_t{1}, std::string("見積書.doc"), std::monostate{}, int64_t{1},
                        39448.0, JetBytes{1, 2, 3}});
  items.rows.push_back({int64_t{2}, std::string("ソ表.txt"), int64_t{7}, int64_t{0},
                        std::monostate{}, std::monostate{}});
  // The writer keeps its tables in a vector, so adding one may move the others: finish with
  // `items` before this call.
  JetTable& stacks =
      w.AddTable("StackMST", {{"StackNo", JetType::Long}, {"StackTitle", JetType::Text}});
  // These rows need more than one data page in either version, so the count also covers going from
  // page to page.
  for (int i = 1; i <= 300; ++i)
    stacks.rows.push_back({int64_t{i}, std::string("束") + std::to_string(i)});
  const std::string file = dir.Posix("info.mdb");
  w.Write(file);

  std::string tables = Output("mdb-tables -1 '" + file + "'");
  EXPECT_NE(tables.find("ItemMST"), std::string::npos) << tables;
  EXPECT_NE(tables.find("StackMST"), std::string::npos) << tables;

  std::string rows = Output("mdb-export -b hex -T '%Y-%m-%d' '" + file + "' ItemMST");
  EXPECT_NE(rows.find(U8("1,\"見積書.doc\",,1,\"2008-01-01\",\"010203\"")), std::string::npos)
      << rows;
  // A backslash-trail character (0x835C) must survive the code page.
  EXPECT_NE(rows.find(U8("2,\"ソ表.txt\",7,0,,")), std::string::npos) << rows;

  // -H leaves out the header line, so the line count is the row count.
  std::string many = Output("mdb-export -H '" + file + "' StackMST | wc -l");
  EXPECT_EQ(std::stoi(many), 300) << many;
  std::string last = Output("mdb-export -H '" + file + "' StackMST | tail -1");
  EXPECT_EQ(last, U8("300,\"束300\"\n"));
}

// Long values kept on pages of their own, as one piece or as a chain of
// pieces, come out of the tools whole.
TEST_P(JetFixtures, ToolsReadLongValuesKeptOnPages) {
  QUILLARY_SKIP_WITHOUT_TOOL("mdb-export", "mdbtools");
  CTempFolder dir;
  CJetWriter w(GetParam());
  JetTable& docs = w.AddTable(
      "Docs", {{"No", JetType::Long}, {"Data", JetType::LongBinary}, {"Note", JetType::Memo}});
  docs.longValuesOnPages = true;
  docs.longValuePiece = 700;
  // In pieces of 700 bytes this makes a chain of four: 700, 700, 700 and 400.
  JetBytes chained(2500);
  // The pattern repeats after 256 bytes, which does not divide 700, so pieces start differently
  // (the second with 0x24) and a swap would show.
  for (size_t i = 0; i < chained.size(); ++i) chained[i] = static_cast<unsigned char>(i * 7);
  std::string note;
  // This gives 730 bytes in CP932 and 980 in UCS-2, so the memo needs two pieces in both versions.
  for (int i = 0; i < 120; ++i) note += "メモ" + std::to_string(i);
  docs.rows.push_back({int64_t{1}, chained, note});
  docs.rows.push_back({int64_t{2}, JetBytes{0xAB, 0xCD}, std::string("短い")});
  docs.rows.push_back({int64_t{3}, std::monostate{}, std::monostate{}});
  const std::string file = dir.Posix("long.mdb");
  const JetLayout layout = w.Write(file);
  const auto& headers = layout.tables.at("Docs").longValueHeaders;
  ASSERT_EQ(headers.size(), 3u);
  // Row 3 has Null in both long columns, hence no header offsets.
  EXPECT_EQ(headers[2], (std::vector<size_t>{0, 0}));

  std::string hex;
  for (unsigned char b : chained) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  const std::string rows = Output("mdb-export -H -b hex '" + file + "' Docs");
  EXPECT_NE(rows.find("1,\"" + hex + "\",\"" + U8(note.c_str()) + "\""), std::string::npos) << rows;
  EXPECT_NE(rows.find("2,\"ABCD\",\"" + U8("短い") + "\""), std::string::npos) << rows;
  EXPECT_NE(rows.find("3,,"), std::string::npos) << rows;
}

INSTANTIATE_TEST_SUITE_P(Versions, JetFixtures,
                         ::testing::Values(JetVersion::Jet3, JetVersion::Jet4),
                         [](const auto& info) {
                           // The name becomes part of the test's name, where googletest accepts
                           // letters, digits and underscores.
                           return info.param == JetVersion::Jet3 ? "Jet3" : "Jet4";
                         });

}  // namespace
}  // namespace quillary::testing
