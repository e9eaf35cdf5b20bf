// Jet files as the converters read them: every value type, Japanese text in
// both versions, Null kept apart from zero, files that are not databases
// refused, and the reader program that reads them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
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
  EXPECT_EQ(data.damagedRows, 0u);
  EXPECT_EQ(data.unreadPages, 0u);
  EXPECT_TRUE(data.Gives("ItemNo", platform::jet::JetUse::Number));
  EXPECT_TRUE(data.Gives("ThumbDateTime", platform::jet::JetUse::Date));
  EXPECT_FALSE(data.Gives("ItemNo", platform::jet::JetUse::Date));
  EXPECT_TRUE(data.Gives("Note", platform::jet::JetUse::Text));
  EXPECT_FALSE(data.Gives("ThumbData", platform::jet::JetUse::Text));
  EXPECT_TRUE(data.Gives("ThumbData", platform::jet::JetUse::Bytes));
  EXPECT_FALSE(data.Gives("Missing", platform::jet::JetUse::Number));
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

// A table of forty rows over several pages, each row with a long value of
// its own bytes.
JetLayout WriteForty(JetVersion version, const std::string& posix) {
  CJetWriter w(version);
  JetTable& t = w.AddTable(
      "Docs", {{"ItemNo", JetType::Long}, {"Title", JetType::Text}, {"Data", JetType::LongBinary}});
  for (int i = 0; i < 40; ++i) {
    JetBytes data(100, static_cast<unsigned char>(i));
    data[0] = 0xA5;
    data[1] = static_cast<unsigned char>(i);
    t.rows.push_back({int64_t{i}, std::string("doc") + std::to_string(i), data});
  }
  w.AddTable("After", {{"A", JetType::Long}}).rows.push_back({int64_t{1}});
  return w.Write(posix);
}

unsigned Get16(const std::vector<unsigned char>& b, size_t at) { return b[at] | b[at + 1] << 8; }
void Put16(std::vector<unsigned char>& b, size_t at, unsigned v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}

class JetDamage : public ::testing::TestWithParam<JetVersion> {};

// What the library passes over without a word is counted: rows a damaged
// page or slot hides, rows the table's own count holds beyond those read,
// long values cut short and pages that are no pages of the table. A usage
// map the library would walk into nothing reads as no row at all.
TEST_P(JetDamage, RowsAndPagesThatCannotBeReadAreCounted) {
  const bool jet3 = GetParam() == JetVersion::Jet3;
  const size_t countAt = jet3 ? 8 : 12;       // rows on a data page, their offsets after
  const size_t tableRowsAt = jet3 ? 12 : 16;  // the table's own row count
  CTempFolder dir;
  const JetLayout layout = WriteForty(GetParam(), dir.Posix("good.mdb"));
  const std::vector<unsigned char> good = ReadBytes(dir.Posix("good.mdb"));
  const JetLayout::Table& docs = layout.tables.at("Docs");
  ASSERT_GE(docs.data.size(), 2u);
  const size_t page = layout.pageSize;
  const size_t first = docs.data[0] * page;
  const unsigned firstPageRows = Get16(good, first + countAt);
  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;
    size_t damagedRows, unreadPages;
  } cases[] = {
      {"whole", [](auto&) {}, 0, 0},
      {"a data page zeroed",
       [&](auto& b) { std::fill(b.begin() + first, b.begin() + first + page, 0); }, firstPageRows,
       1},
      {"a data page of another table", [&](auto& b) { b[first + 4] ^= 0x01; }, firstPageRows, 1},
      {"a row marked deleted", [&](auto& b) { b[first + countAt + 2 + 2 * 3 + 1] |= 0x40; }, 1, 0},
      {"the table counting more rows",
       [&](auto& b) { b[docs.definition * page + tableRowsAt] += 5; }, 5, 0},
      {"a long value declaring more bytes than it holds",
       [&](auto& b) {
         // The value of row 7 starts after its header of twelve bytes.
         const unsigned char value[2] = {0xA5, 7};
         auto at = std::search(b.begin() + first, b.begin() + first + page, value, value + 2);
         ASSERT_NE(at, b.begin() + first + page);
         at[-12] += 1;
       },
       1, 0},
      {"the usage map emptied",
       [&](auto& b) {
         // The table's map is the third row of page 1: it ends where the
         // second begins.
         Put16(b, page + countAt + 2 + 2 * 2, Get16(b, page + countAt + 2 + 2 * 1));
       },
       40, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes = good;
    c.damage(bytes);
    WriteBytes(dir.Posix("d.mdb"), bytes);
    std::string error;
    auto db = CJetFile::Open(dir.Win("d.mdb"), error);
    ASSERT_TRUE(db) << error;
    JetTableData data;
    ASSERT_TRUE(db->ReadTable("Docs", data, error)) << error;
    EXPECT_EQ(data.damagedRows, c.damagedRows);
    EXPECT_EQ(data.unreadPages, c.unreadPages);
    // The other table is read as it is.
    ASSERT_TRUE(db->ReadTable("After", data, error)) << error;
    EXPECT_EQ(data.rows.size(), 1u);
    EXPECT_EQ(data.damagedRows + data.unreadPages, 0u);
  }
  // A catalog whose usage map the library would walk into nothing: the
  // file is refused.
  std::vector<unsigned char> bytes = good;
  Put16(bytes, page + countAt + 2, static_cast<unsigned>(page));
  WriteBytes(dir.Posix("c.mdb"), bytes);
  std::string error;
  EXPECT_FALSE(CJetFile::Open(dir.Win("c.mdb"), error));
}

INSTANTIATE_TEST_SUITE_P(Versions, JetDamage, ::testing::Values(JetVersion::Jet3, JetVersion::Jet4),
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

// The processes this one started that still run.
std::set<pid_t> Children() {
  std::set<pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state parent ...": the name may hold anything but ends
    // at the last ")".
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    if (std::atoi(stat.c_str() + close + 4) == getpid()) children.insert(pid);
  }
  closedir(proc);
  return children;
}

// Where a link of /proc leads; empty when it cannot be read.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// An open file is read by the reader program of the program folder,
// started afresh for it: not a copy of the calling program (whose other
// threads may hold locks the library would then wait on for ever), and
// holding none of the caller's descriptors.
TEST(JetReaderProcess, IsTheReaderProgramHoldingNothingOfTheCaller) {
  CTempFolder dir;
  CJetWriter w(JetVersion::Jet4);
  w.AddTable("T", {{"A", JetType::Long}}).rows.push_back({int64_t{1}});
  w.Write(dir.Posix("a.mdb"));
  WriteBytes(dir.Posix("held"), {1});
  const int held = open(dir.Posix("held").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::set<pid_t> before = Children();
  std::string error;
  std::unique_ptr<CJetFile> file = CJetFile::Open(dir.Win("a.mdb"), error);
  ASSERT_TRUE(file) << error;
  std::vector<pid_t> started;
  for (pid_t pid : Children())
    if (!before.count(pid)) started.push_back(pid);
  ASSERT_EQ(1u, started.size());
  const std::string proc = "/proc/" + std::to_string(started[0]);
  const std::string exe = LinkTarget(proc + "/exe");
  EXPECT_EQ("quilljetread", exe.substr(exe.rfind('/') + 1)) << exe;
  std::vector<std::string> open;
  if (DIR* fds = opendir((proc + "/fd").c_str())) {
    while (const dirent* entry = readdir(fds))
      if (entry->d_name[0] != '.') open.push_back(LinkTarget(proc + "/fd/" + entry->d_name));
    closedir(fds);
  }
  EXPECT_FALSE(open.empty());
  char* heldPath = realpath(dir.Posix("held").c_str(), nullptr);
  ASSERT_NE(nullptr, heldPath);
  EXPECT_EQ(0, std::count(open.begin(), open.end(), std::string(heldPath)))
      << "the caller's file is open in the reader";
  std::free(heldPath);
  close(held);
  // The file is read through it, and it ends with the file.
  JetTableData table;
  ASSERT_TRUE(file->ReadTable("T", table, error)) << error;
  ASSERT_EQ(1u, table.rows.size());
  EXPECT_EQ(1, table.rows[0][0].integer);
  file.reset();
  EXPECT_EQ(0u, Children().count(started[0]));
}

}  // namespace
}  // namespace quillary::testing
