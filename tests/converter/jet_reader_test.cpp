// Jet files as the converters read them: every value type, Japanese text in
// both versions, Null kept apart from zero, files that are not databases
// refused, and the reader program that reads them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/jet/jet_file.h"
#include "tests/converter/jet_writer.h"
#include "tests/converter/slow_reader.h"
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

// Long values kept on pages of their own come whole: a chain of pieces, one
// piece, and a memo longer than the library renders a text. The file is read
// off the calling thread, which waits in the wait it gave.
TEST_P(JetReader, LongValuesKeptOnPagesComeWhole) {
  CTempFolder dir;
  CJetWriter w(GetParam());
  JetTable& t = w.AddTable(
      "Docs", {{"No", JetType::Long}, {"Data", JetType::LongBinary}, {"Note", JetType::Memo}});
  t.longValuesOnPages = true;
  t.longValuePiece = 900;
  JetBytes chained(5000);
  for (size_t i = 0; i < chained.size(); ++i) chained[i] = static_cast<unsigned char>(i * 13);
  std::string longNote;
  for (int i = 0; i < 6000; ++i) longNote += "文書";
  t.rows.push_back({int64_t{1}, chained, longNote});
  t.rows.push_back({int64_t{2}, JetBytes{0, 0x5C, 0xFF}, std::string("メモ欄")});
  t.rows.push_back({int64_t{3}, std::monostate{}, std::monostate{}});
  w.Write(dir.Posix("long.mdb"));

  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  std::string error;
  auto db = CJetFile::Open(dir.Win("long.mdb"), error, [&] {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    return true;
  });
  ASSERT_TRUE(db) << error;
  JetTableData data;
  ASSERT_TRUE(db->ReadTable("Docs", data, error)) << error;
  EXPECT_FALSE(elsewhere) << "the wait ran off the calling thread";
  ASSERT_EQ(data.rows.size(), 3u);
  EXPECT_EQ(data.rows[0][1].bytes, chained);
  EXPECT_EQ(data.rows[0][2].text.size(), longNote.size());
  EXPECT_TRUE(data.rows[0][2].text == longNote);
  EXPECT_EQ(data.rows[1][1].bytes, (std::vector<unsigned char>{0, 0x5C, 0xFF}));
  EXPECT_SJIS_EQ(data.rows[1][2].text, "メモ欄");
  EXPECT_TRUE(data.rows[2][1].isNull);
  EXPECT_TRUE(data.rows[2][2].isNull);
  EXPECT_EQ(data.damagedRows, 0u);
  EXPECT_EQ(data.unreadPages, 0u);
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

// `bytes` written as a file of `dir` and opened, its table "Docs" read into
// `data`; null (and the test failed) when that cannot be done.
std::unique_ptr<CJetFile> ReadDocs(const CTempFolder& dir, const std::vector<unsigned char>& bytes,
                                   JetTableData& data) {
  WriteBytes(dir.Posix("d.mdb"), bytes);
  std::string error;
  std::unique_ptr<CJetFile> db = CJetFile::Open(dir.Win("d.mdb"), error);
  if (!db || !db->ReadTable("Docs", data, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return db;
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
      {"the table counting more rows than the file can hold",
       [&](auto& b) {
         for (int i = 0; i < 4; ++i) b[docs.definition * page + tableRowsAt + i] = 0xFF;
       },
       0, 1},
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
    JetTableData data;
    const auto db = ReadDocs(dir, bytes, data);
    if (!db) continue;
    EXPECT_EQ(data.damagedRows, c.damagedRows);
    EXPECT_EQ(data.unreadPages, c.unreadPages);
    // The other table is read as it is.
    std::string error;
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

// Forty rows over several pages, each with a long binary and a memo kept
// on pages of their own, in chains of a few pieces.
JetLayout WriteFortyLong(JetVersion version, const std::string& posix) {
  CJetWriter w(version);
  JetTable& t = w.AddTable(
      "Docs", {{"No", JetType::Long}, {"Data", JetType::LongBinary}, {"Note", JetType::Memo}});
  t.longValuesOnPages = true;
  t.longValuePiece = 600;
  for (int i = 0; i < 40; ++i) {
    JetBytes data(1500, static_cast<unsigned char>(i));
    std::string note;
    for (int k = 0; k < 100; ++k) note += "控" + std::to_string(i);
    t.rows.push_back({int64_t{i}, data, note});
  }
  return w.Write(posix);
}

// A piece of a long value is handed out once: rows that name the pieces of
// another row's value, or a chain that comes back to a piece it read, end
// there and count as damaged, while every other value comes whole.
TEST_P(JetDamage, LongValuePiecesAreReadOnce) {
  CTempFolder dir;
  const JetLayout layout = WriteFortyLong(GetParam(), dir.Posix("good.mdb"));
  const std::vector<unsigned char> good = ReadBytes(dir.Posix("good.mdb"));
  const struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;
    std::set<int> damagedData, damagedNotes;  // rows whose value ends short
  } cases[] = {
      {"whole", [](auto&) {}, {}, {}},
      {"every row's long binary names the first row's pieces",
       [&](auto& b) { ShareFirstLongValue(b, layout, "Docs", 0); },
       [] {
         std::set<int> rows;
         for (int i = 1; i < 40; ++i) rows.insert(i);
         return rows;
       }(),
       {}},
      {"every row's memo names the first row's pieces",
       [&](auto& b) { ShareFirstLongValue(b, layout, "Docs", 1); },
       {},
       [] {
         std::set<int> rows;
         for (int i = 1; i < 40; ++i) rows.insert(i);
         return rows;
       }()},
      {"a chain that comes back to its first piece",
       [&](auto& b) { LoopLongValue(b, layout, "Docs", 7, 0); },
       {7},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes = good;
    c.damage(bytes);
    JetTableData data;
    if (!ReadDocs(dir, bytes, data)) continue;
    ASSERT_EQ(data.rows.size(), 40u);
    std::set<int> damaged = c.damagedData;
    damaged.insert(c.damagedNotes.begin(), c.damagedNotes.end());
    EXPECT_EQ(data.damagedRows, damaged.size());
    for (int i = 0; i < 40; ++i) {
      const auto& row = data.rows[i];
      // Each row's values are its own, whole, unless damaged.
      if (!c.damagedData.count(i)) {
        EXPECT_EQ(row[1].bytes, JetBytes(1500, static_cast<unsigned char>(i))) << i;
      }
      std::string note;
      for (int k = 0; k < 100; ++k) note += "控" + std::to_string(i);
      if (!c.damagedNotes.count(i)) {
        EXPECT_SJIS_EQ(row[2].text, note) << i;
      }
    }
  }
}

// The program's and the reader's memory while a table is read, and what the
// read gave, measured in a process of its own.
struct Measured {
  bool read = false;
  std::size_t rows = 0;
  std::size_t damagedRows = 0;
  long programKb = 0;  // the most the reading process held
  long readerKb = 0;   // the most the reader program held
  char error[256] = {};
};

Measured MeasureRead(const std::string& win, const std::string& table) {
  Measured m;
  int result[2];
  if (pipe(result) != 0) return m;
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    {
      std::string error;
      auto db = CJetFile::Open(win, error);
      JetTableData data;
      if (db) m.read = db->ReadTable(table, data, error);
      m.rows = data.rows.size();
      m.damagedRows = data.damagedRows;
      std::snprintf(m.error, sizeof m.error, "%s", error.c_str());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    m.programKb = usage.ru_maxrss;
    getrusage(RUSAGE_CHILDREN, &usage);
    m.readerKb = usage.ru_maxrss;
    const ssize_t written = write(result[1], &m, sizeof m);
    _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
  }
  close(result[1]);
  Measured answer;
  if (read(result[0], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer)) m = answer;
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return m;
}

// A file whose rows all name one long value costs what the file holds,
// not its rows times that value: the first row has it, the others are
// counted as damaged. Written with 2,000 rows and a value of 100 KB, it
// would otherwise bring some 200 MB.
TEST(JetReaderBounds, RowsNamingOneValueCostTheFileNotRowsTimesTheValue) {
  CTempFolder dir;
  CJetWriter w(JetVersion::Jet4);
  JetTable& t =
      w.AddTable("ThumbMST", {{"ItemNo", JetType::Long}, {"ThumbData", JetType::LongBinary}});
  t.longValuesOnPages = true;
  t.longValuePiece = 4000;
  t.rows.push_back({int64_t{0}, JetBytes(100000, 0x5A)});
  for (int i = 1; i < 2000; ++i) t.rows.push_back({int64_t{i}, JetBytes{1}});
  const JetLayout layout = w.Write(dir.Posix("shared.mdb"));
  std::vector<unsigned char> bytes = ReadBytes(dir.Posix("shared.mdb"));
  ShareFirstLongValue(bytes, layout, "ThumbMST", 0);
  WriteBytes(dir.Posix("shared.mdb"), bytes);

  const Measured m = MeasureRead(dir.Win("shared.mdb"), "ThumbMST");
  std::printf(
      "%zu bytes, 2000 rows naming one value: the reading process held %ld KB, the "
      "reader %ld KB\n",
      bytes.size(), m.programKb, m.readerKb);
  ASSERT_TRUE(m.read) << m.error;
  EXPECT_EQ(m.rows, 2000u);
  EXPECT_EQ(m.damagedRows, 1999u);
  EXPECT_LT(m.programKb, 96 * 1024) << "the reading process held " << m.programKb << " KB";
  EXPECT_LT(m.readerKb, 96 * 1024) << "the reader held " << m.readerKb << " KB";
}

// A file whose pages list one row over and over would bring far more than a
// sound file of its size can hold: the table is refused as damaged, named,
// before the program holds it.
TEST(JetReaderBounds, ATableBringingMoreThanItsFileCanHoldIsRefused) {
  CTempFolder dir;
  CJetWriter w(JetVersion::Jet4);
  JetTable& t = w.AddTable("Notes", {{"No", JetType::Long}, {"Body", JetType::Text}});
  for (int i = 0; i < 400; ++i) t.rows.push_back({int64_t{i}, std::string(975, 'a' + i % 26)});
  w.AddTable("After", {{"A", JetType::Long}}).rows.push_back({int64_t{1}});
  const JetLayout layout = w.Write(dir.Posix("repeated.mdb"));
  std::vector<unsigned char> bytes = ReadBytes(dir.Posix("repeated.mdb"));
  const size_t listed = RepeatFirstRows(bytes, layout, "Notes");
  ASSERT_GT(listed * 975, 100u * bytes.size()) << "the damage lists too few rows to tell";
  WriteBytes(dir.Posix("repeated.mdb"), bytes);

  const Measured m = MeasureRead(dir.Win("repeated.mdb"), "Notes");
  std::printf("%zu bytes listing rows %zu times: the reading process held %ld KB\n", bytes.size(),
              listed, m.programKb);
  EXPECT_FALSE(m.read) << m.rows << " rows read";
  EXPECT_SJIS_EQ(m.error, "テーブルが壊れています: Notes");
  EXPECT_LT(m.programKb, 96 * 1024) << "the reading process held " << m.programKb << " KB";
}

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

// What the reading library prints about a damaged file reaches neither this
// program's standard error nor the user's terminal: it is counted.
TEST(JetReaderProcess, TheLibrarysMessagesAreCountedNotShown) {
  CTempFolder dir;
  const JetLayout layout = WriteForty(JetVersion::Jet4, dir.Posix("d.mdb"));
  std::vector<unsigned char> bytes = ReadBytes(dir.Posix("d.mdb"));
  // A page the table's usage map lists that belongs to another table.
  bytes[layout.tables.at("Docs").data[0] * layout.pageSize + 4] ^= 0x01;
  WriteBytes(dir.Posix("d.mdb"), bytes);
  std::fflush(stderr);
  const int saved = dup(2);
  const int caught = open(dir.Posix("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(caught, 0);
  dup2(caught, 2);
  std::string error;
  std::uint64_t messages = 0;
  bool read = false;
  {
    auto db = CJetFile::Open(dir.Win("d.mdb"), error);
    JetTableData data;
    read = db && db->ReadTable("Docs", data, error);
    if (db) messages = db->LibraryMessages();
  }
  dup2(saved, 2);
  close(saved);
  close(caught);
  ASSERT_TRUE(read) << error;
  const std::vector<unsigned char> shown = ReadBytes(dir.Posix("stderr"));
  EXPECT_TRUE(shown.empty()) << std::string(shown.begin(), shown.end());
  EXPECT_GT(messages, 0u);
}

// A file opened with a wait is read while the calling thread waits in it:
// a reader that takes its time lets the wait run, and a wait that answers
// false ends the read at once, and the reader with it.
TEST(JetReaderWait, TheWaitRunsWhileTheReaderWorksAndCanEndIt) {
  CTempFolder dir;
  CJetWriter w(JetVersion::Jet4);
  w.AddTable("T", {{"A", JetType::Long}}).rows.push_back({int64_t{7}});
  w.Write(dir.Posix("slow.mdb"));
  w.Write(dir.Posix("stuck.mdb"));
  CSlowReaderFolder programs("stuck", 1);
  programs.Use();
  {
    int waits = 0;
    std::string error;
    auto db = CJetFile::Open(dir.Win("slow.mdb"), error, [&] {
      ++waits;
      return true;
    });
    ASSERT_TRUE(db) << error;
    EXPECT_GT(waits, 0);
    JetTableData data;
    ASSERT_TRUE(db->ReadTable("T", data, error)) << error;
    ASSERT_EQ(data.rows.size(), 1u);
    EXPECT_EQ(data.rows[0][0].integer, 7);
  }
  const std::set<pid_t> before = Children();
  int waits = 0;
  std::string error;
  EXPECT_FALSE(CJetFile::Open(dir.Win("stuck.mdb"), error, [&] { return ++waits < 5; }));
  EXPECT_SJIS_EQ(error, platform::jet::kJetCancelled);
  EXPECT_EQ(waits, 5);
  EXPECT_EQ(Children(), before) << "the reader still runs";
}

}  // namespace
}  // namespace quillary::testing
