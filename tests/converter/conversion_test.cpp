// Older desktops converted into new desktops that the store then opens and
// reads row by row: folders, stacks and their pages, documents, thumbnails,
// texts, annotations and Japanese names; damaged sources refused or
// reported with what was skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "converter/mgmt_conversion.h"
#include "converter/stack_conversion.h"
#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "tests/converter/fixtures.h"
#include "tests/converter/slow_reader.h"
#include "tests/store/store_testing.h"
#include "tests/support/cp932_testing.h"

namespace quillary::testing {
namespace {

struct Recorder : CConvertProgress {
  std::vector<std::string> errors, notes, shown;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;  // done, total
  int cancelAfter = -1;
  int updates = 0;
  void Steps(std::uint64_t done, std::uint64_t total) override { steps.push_back({done, total}); }
  // The steps told go forward, never past their total, and end at it.
  void ExpectStepsToTheEnd(std::uint64_t total) const {
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].second, total);
      EXPECT_LE(steps[i].first, total);
      if (i > 0) {
        EXPECT_GE(steps[i].first, steps[i - 1].first);
      }
    }
    EXPECT_EQ(steps.front().first, 0u);
    EXPECT_EQ(steps.back().first, total);
  }
  bool Update(const std::string& text) override {
    shown.push_back(text);
    return cancelAfter < 0 || ++updates <= cancelAfter;
  }
  void Error(const std::string& text) override { errors.push_back(text); }
  void Note(const std::string& text) override { notes.push_back(text); }
};

// What the store reads back from a converted desktop.
struct Converted {
  std::map<std::string, FolderRecord> folders;           // by Path
  std::map<std::string, ItemRecord> items;               // by Path + "|" + Title
  std::map<std::string, std::vector<ItemRecord>> pages;  // by stack Title
};

void WriteText(const std::string& posix, const std::string& bytes) {
  std::ofstream(posix, std::ios::binary) << bytes;
}

Converted ReadBack(CDesktopDb& db) {
  Converted c;
  EXPECT_TRUE(db.OpenFolderCursor());
  std::vector<FolderRecord> folders;
  for (;;) {
    FolderRecord f;
    LONG end = 0;
    if (!db.FetchFolder(f, &end) || end) break;
    folders.push_back(f);
  }
  db.CloseFolderCursor();
  for (const auto& f : folders) {
    c.folders[f.Path] = f;
    EXPECT_TRUE(db.OpenFolderItems(f.FolderNo));
    std::vector<ItemRecord> items;
    for (;;) {
      ItemRecord i;
      LONG end = 0;
      if (!db.FetchItem(i, &end) || end) break;
      items.push_back(i);
    }
    db.CloseItemCursor();
    for (const auto& i : items) {
      c.items[f.Path + "|" + i.Title] = i;
      if (i.ItemType != 1) continue;
      EXPECT_TRUE(db.OpenStackPages(i.ItemNo));
      for (;;) {
        ItemRecord p;
        LONG end = 0;
        if (!db.FetchItem(p, &end) || end) break;
        c.pages[i.Title].push_back(p);
      }
      db.CloseItemCursor();
    }
  }
  return c;
}

// Every document row of a converted desktop (stacks, their pages and the
// others), and how many of them have a text that is not empty.
struct Rows {
  int items = 0;
  int texts = 0;
};
Rows CountRows(CDesktopDb& db) {
  Rows rows;
  std::vector<LONG> numbers;
  EXPECT_TRUE(db.OpenFolderCursor());
  std::vector<LONG> folders;
  for (;;) {
    FolderRecord f;
    LONG end = 0;
    if (!db.FetchFolder(f, &end) || end) break;
    folders.push_back(f.FolderNo);
  }
  db.CloseFolderCursor();
  // A folder's rows are its stacks, their pages and its other documents.
  for (LONG folder : folders) {
    EXPECT_TRUE(db.OpenFolderItems(folder));
    for (;;) {
      ItemRecord i;
      LONG end = 0;
      if (!db.FetchItem(i, &end) || end) break;
      numbers.push_back(i.ItemNo);
    }
    db.CloseItemCursor();
  }
  rows.items = static_cast<int>(numbers.size());
  for (LONG no : numbers) {
    TextRecord text;
    text.ItemNo = no;
    LONG found = 0;
    if (db.ReadText(text, &found) && found && !text.TextData.empty()) ++rows.texts;
  }
  return rows;
}

// Pages of a written file set to zero.
void ZeroPages(const std::string& posix, size_t pageSize, const std::vector<uint32_t>& pages) {
  std::vector<unsigned char> bytes = ReadBytes(posix);
  for (uint32_t page : pages)
    std::fill(bytes.begin() + page * pageSize, bytes.begin() + (page + 1) * pageSize, 0);
  WriteBytes(posix, bytes);
}

StackFolder RootFolder() {
  StackFolder f;
  f.stacks = {{1, "会議資料", 2, 5, 6}};
  f.docs = {{11, "議事録.txt", "txt", 1, 1},
            {12, "出席者.txt", "txt", 1, 2},
            {31, "見積書ソ.txt", "txt", 0, 0, 0, 1, "", 20080102, 7, 8},
            {32, "写真.pdf", "pdf", 0, 0, 1, 0, "", 0, 0, 0},
            {33, "DATA.MDB", "MDB"},
            {34, "報告.doc", "doc", 0, 0, 0, 3, "txt"}};
  f.thumbs = {{32, {0xFF, 0xD8, 0x5C, 0x00, 0xFF, 0xD9}}, {11, {1, 2, 3}}};
  f.creators = {{31, "山田"}};
  f.keywords = {{31, "見積"}};
  f.comments = {{31, "至急\x01確認"}};
  f.boxes = {{32, 0, 0, "注記"}, {32, 1, 7, ""}};
  return f;
}

TEST(StackConversion, DesktopConvertsIntoANewDesktopTheStoreReads) {
  storetest::Desktop d;
  const std::string root = d.folder.Posix();
  WriteStackFolder(root, RootFolder());
  WriteText(d.folder.Posix(*platform::text::ToUtf8("見積書ソ.txt")),
            "見積金額");  // CP932 bytes of the literal
  WriteText(d.folder.Posix(*platform::text::ToUtf8("報告.doc.txt")), "報告本文\r");
  WriteText(d.folder.Posix("info.ini"), "[Quillstart]\r\nCleanUp=2608\r\n");
  mkdir(d.folder.Posix("docs").c_str(), 0755);
  StackFolder docs;
  docs.docs = {{1, "仕様.txt", "txt"}};
  WriteStackFolder(d.folder.Posix("docs"), docs);
  mkdir(d.folder.Posix(".hidden").c_str(), 0755);
  WriteStackFolder(d.folder.Posix(".hidden"), docs);
  mkdir(d.folder.Posix("LocalDB").c_str(), 0755);

  Recorder progress;
  LONG flags = -1;
  ConvertCounts counts;
  ASSERT_EQ(
      ConvertStackDesktop(d.folder.Win() + "\\", d.Local(), &flags, false, 1, progress, &counts),
      CONVERT_OK)
      << (progress.errors.empty() ? "" : progress.errors[0]);
  EXPECT_EQ(flags, 0xA0);
  EXPECT_TRUE(progress.errors.empty());
  // The progress counts the folders walked (the desktop's, "docs" and
  // "LocalDB"; not the hidden one) as they are converted.
  progress.ExpectStepsToTheEnd(3);
  // The progress names each folder as the user knows it.
  EXPECT_NE(std::find(progress.shown.begin(), progress.shown.end(),
                      d.folder.Posix("docs") + " \nを処理中です。"),
            progress.shown.end());
  for (const std::string& text : progress.shown) EXPECT_NE(text.rfind("Z:", 0), 0u) << text;

  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false)) << db.GetErrorText();
  Converted c = ReadBack(db);
  // The hidden folder and the LocalDB folder (no database) give no row.
  ASSERT_EQ(c.folders.size(), 2u);
  EXPECT_EQ(c.folders[""].Desktop != 0, true);
  EXPECT_EQ(c.folders[""].ExtFlag, 0xA0);
  EXPECT_EQ(c.folders["DOCS"].Desktop, 0);
  EXPECT_TRUE(c.items.count("DOCS|仕様"));

  const ItemRecord& stack = c.items["|会議資料"];
  EXPECT_EQ(stack.ItemType, 1);
  EXPECT_EQ(stack.PageNo, 2);
  ASSERT_EQ(c.pages["会議資料"].size(), 2u);
  EXPECT_SJIS_EQ(c.pages["会議資料"][0].Title, "議事録");
  EXPECT_EQ(c.pages["会議資料"][1].PageNo, 2);

  ASSERT_TRUE(c.items.count("|見積書ソ"));
  const ItemRecord& doc = c.items["|見積書ソ"];
  EXPECT_EQ(doc.ItemType, 0);
  EXPECT_SJIS_EQ(doc.Ext, "txt");
  EXPECT_SJIS_EQ(doc.Creator, "山田");
  EXPECT_SJIS_EQ(doc.Comment, "見積至急'確認");
  EXPECT_DOUBLE_EQ(doc.ItemDateTime.m_dt, 39449.0);  // 2008-01-02
  EXPECT_FALSE(c.items.count("|DATA"));
  EXPECT_EQ(c.items["|写真"].ItemType, 5);  // an image document, whatever its extension
  EXPECT_EQ(c.items["|報告"].ItemType, 2);

  TextRecord text;
  LONG found = 0;
  text.ItemNo = doc.ItemNo;
  ASSERT_TRUE(db.ReadText(text, &found));
  EXPECT_TRUE(found);
  EXPECT_NE(text.TextData.find("見積金額"), std::string::npos);
  text.ItemNo = c.items["|報告"].ItemNo;
  ASSERT_TRUE(db.ReadText(text, &found));
  EXPECT_SJIS_EQ(text.TextData, "報告本文\r\n");
  EXPECT_DOUBLE_EQ(text.TextDateTime.m_dt, 0.0);

  ThumbRecord thumb;
  thumb.ItemNo = c.items["|写真"].ItemNo;
  ASSERT_TRUE(db.ReadThumbnail(thumb, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(thumb.ThumbData, (std::vector<BYTE>{0xFF, 0xD8, 0x5C, 0x00, 0xFF, 0xD9}));
  EXPECT_EQ(thumb.ThumbSizeX, 96);
  EXPECT_DOUBLE_EQ(thumb.ThumbDateTime.m_dt, 0.0);  // annotated: the picture is made anew
  thumb.ItemNo = c.pages["会議資料"][0].ItemNo;
  ASSERT_TRUE(db.ReadThumbnail(thumb, &found));
  EXPECT_TRUE(found);
  EXPECT_DOUBLE_EQ(thumb.ThumbDateTime.m_dt, 39000.25);

  AnnRecord ann;
  ann.ItemNo = c.items["|写真"].ItemNo;
  ASSERT_TRUE(db.ReadAnnotations(ann));
  ASSERT_EQ(ann.Lines.size(), 2u);
  AnnotationItem box;
  ASSERT_TRUE(ParseAnnotationLine(ann.Lines[0].c_str(), box));
  EXPECT_EQ(box.Option, 1);  // a text box always gets option 1
  EXPECT_SJIS_EQ(box.Text, "注記");
  ASSERT_TRUE(ParseAnnotationLine(ann.Lines[1].c_str(), box));
  EXPECT_EQ(box.Option, 7);

  ThumbPosRecord pos;
  pos.ItemNo = doc.ItemNo;
  ASSERT_TRUE(db.ReadThumbPos(pos, &found));
  EXPECT_EQ(pos.ThumbPosX, 7);
  EXPECT_EQ(pos.ThumbPosY, 8);
  db.Close();
}

TEST(StackConversion, FoldersAreVisitedDepthFirstInUpperCase) {
  CTempFolder dir;
  for (const char* f : {"b", "a", "a/c", ".x"}) mkdir(dir.Posix(f).c_str(), 0755);
  auto folders = CollectConvertFolders(dir.Win());
  std::vector<std::string> expected = {dir.Win(), dir.Win() + "\\A", dir.Win() + "\\A\\C",
                                       dir.Win() + "\\B"};
  EXPECT_EQ(folders, expected);
}

TEST(StackConversion, DamagedRowsAndMissingSourcesAreReported) {
  {
    storetest::Desktop d;
    // A row without its number, and a stack that counts three page rows
    // numbered 1, 2 and 4: the fourth page would be lost without a word.
    StackFolder f = RootFolder();
    f.damagedRow = true;
    f.stacks.push_back({2, "欠番"});
    f.docs.push_back({21, "p1.pdf", "pdf", 2, 1});
    f.docs.push_back({22, "p2.pdf", "pdf", 2, 2});
    f.docs.push_back({24, "p4.pdf", "pdf", 2, 4});
    WriteStackFolder(d.folder.Posix(), f);
    Recorder progress;
    ConvertCounts counts;
    EXPECT_EQ(
        ConvertStackDesktop(d.folder.Win() + "\\", d.Local(), nullptr, false, 1, progress, &counts),
        CONVERT_ROWS_SKIPPED);
    EXPECT_EQ(counts.skippedRows, 2);
    ASSERT_EQ(progress.errors.size(), 1u);
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false));
    EXPECT_EQ(ReadBack(db).pages["欠番"].size(), 2u);
    db.Close();
  }
  {
    // A folder whose database is not a database.
    storetest::Desktop d;
    WriteText(d.folder.Posix("info.mdb"), std::string(4096, 'x'));
    Recorder progress;
    ConvertCounts counts;
    EXPECT_EQ(
        ConvertStackDesktop(d.folder.Win() + "\\", d.Local(), nullptr, false, 1, progress, &counts),
        CONVERT_ROWS_SKIPPED);
    EXPECT_EQ(counts.skippedFolders, 1);
  }
  Recorder progress;
  EXPECT_EQ(ConvertStackDesktop("Z:\\no\\such\\folder\\", "Z:\\x.mdb", nullptr, false, 1, progress),
            CONVERT_OLD_FILES_MISSING);
}

TEST(StackConversion, BlankTitlesTakeTheDefaultTitleAndTheRunSucceeds) {
  storetest::Desktop d;
  StackFolder f = RootFolder();
  f.stacks.push_back({3, " "});
  f.docs.push_back({41, "p.txt", "txt", 3, 1});
  f.docs.push_back({42, "README", "txt"});  // no dot: no title before it
  WriteStackFolder(d.folder.Posix(), f);
  Recorder progress;
  ConvertCounts counts;
  ASSERT_EQ(
      ConvertStackDesktop(d.folder.Win() + "\\", d.Local(), nullptr, false, 1, progress, &counts),
      CONVERT_OK)
      << (progress.errors.empty() ? "" : progress.errors[0]);
  EXPECT_EQ(counts.retitledRows, 2);
  ASSERT_EQ(progress.notes.size(), 1u);
  EXPECT_NE(progress.notes[0].find("2件"), std::string::npos);
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false));
  Converted c = ReadBack(db);
  ASSERT_EQ(c.pages["無題"].size(), 1u);
  EXPECT_SJIS_EQ(c.pages["無題"][0].Title, "p");
  EXPECT_SJIS_EQ(c.items["|無題"].Ext, c.items["|無題"].ItemType == 1 ? "" : "txt");
  EXPECT_EQ(CountRows(db).items, 9);
  db.Close();
}

// Rows the folder's database holds that never reach the new desktop fail
// the run with their counts: a page of a stack the folder does not have,
// rows of a page that cannot be read.
TEST(StackConversion, RowsNeverReachedOrUnreadFailTheRun) {
  struct Case {
    const char* name;
    bool pageOfNoStack, itemPagesZeroed;
    int skippedRows, unreadRows;
  } cases[] = {{"a page of no stack", true, false, 1, 0},
               {"the document pages unreadable", false, true, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storetest::Desktop d;
    StackFolder f = RootFolder();
    if (c.pageOfNoStack) f.docs.push_back({43, "x.txt", "txt", 7, 1});
    const JetLayout layout = WriteStackFolder(d.folder.Posix(), f);
    if (c.itemPagesZeroed)
      ZeroPages(d.folder.Posix("info.mdb"), layout.pageSize, layout.tables.at("ItemMST").data);
    Recorder progress;
    ConvertCounts counts;
    EXPECT_EQ(
        ConvertStackDesktop(d.folder.Win() + "\\", d.Local(), nullptr, false, 1, progress, &counts),
        CONVERT_ROWS_SKIPPED);
    EXPECT_EQ(counts.skippedRows, c.skippedRows);
    EXPECT_EQ(counts.unreadRows, c.unreadRows);
    EXPECT_EQ(counts.unreadPages, c.itemPagesZeroed ? 1 : 0);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_EQ(progress.errors[0], DescribeSkipped(counts));
  }
}

TEST(StackConversion, CancelStopsTheRun) {
  storetest::Desktop d;
  WriteStackFolder(d.folder.Posix(), RootFolder());
  Recorder progress;
  progress.cancelAfter = 3;
  EXPECT_EQ(ConvertStackDesktop(d.folder.Win() + "\\", d.Local(), nullptr, false, 1, progress),
            CONVERT_CANCELLED);
}

MgmtDesktop OldDesktop(long version) {
  MgmtDesktop m;
  m.version = version;
  m.folders = {{1, "", true, 5}, {2, "書類\x01控", false, 0}};
  m.items = {{10, 1, "請求書", "PPS", 4},      {11, 1, "メモ", "rtf", 3},
             {12, 2, "設計", "doc", 4},        {20, 2, "束", "", 1},
             {21, 2, "頁一", "jtt", 0, 20, 1}, {22, 2, "頁二", "csv", 0, 20, 2},
             {23, 2, "頁三", "ppt", 0, 20, 3}};
  m.items[0].creator = "佐藤";
  m.thumbs = {{10, {9, 8, 7}}};
  m.texts = {{10, "本文テキスト"}};
  m.positions = {{10, {3, 4}}};
  m.annotations = {{12, "0,1,2,3,4,,10,400,0,0,0,128,49,0,0,0,1,メモ"}};
  return m;
}

class MgmtConversion : public ::testing::TestWithParam<long> {};

TEST_P(MgmtConversion, EveryOlderVersionConvertsRowByRow) {
  const long version = GetParam();
  storetest::Desktop d;
  WriteMgmtFile(d.folder.Posix("qx5.mdb"), OldDesktop(version));
  WriteText(d.folder.Posix("local.mdb"), "");
  Recorder progress;
  LONG color = -1;
  ConvertCounts counts;
  const std::string oldMain = d.folder.Win("qx5.mdb");
  ASSERT_EQ(ConvertMgmtDesktop(oldMain, d.Main(), d.folder.Win("local.mdb"), "", &color, false,
                               true, progress, &counts),
            CONVERT_OK)
      << (progress.errors.empty() ? "" : progress.errors[0]);
  EXPECT_EQ(color, 5);
  EXPECT_EQ(counts.items, 7);
  // The progress counts the documents and pages as they are converted.
  progress.ExpectStepsToTheEnd(7);
  const std::vector<unsigned char> before = ReadBytes(d.folder.Posix("qx5.mdb"));

  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false)) << db.GetErrorText();
  Converted c = ReadBack(db);
  ASSERT_EQ(c.folders.size(), 2u);
  EXPECT_TRUE(c.folders.count("書類'控"));
  EXPECT_EQ(c.items["|請求書"].ItemType, 4);
  EXPECT_SJIS_EQ(c.items["|請求書"].Creator, "佐藤");
  EXPECT_EQ(c.items["|メモ"].ItemType, 0);
  EXPECT_EQ(c.items["書類'控|設計"].ItemType, 4);
  const auto& pages = c.pages["束"];
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].MotherItemNo, c.items["書類'控|束"].ItemNo);
  // The schema steps a file of this version still needed.
  EXPECT_EQ(pages[0].ItemType, version <= 4 ? 4 : 0);  // jtt
  EXPECT_EQ(pages[1].ItemType, version <= 3 ? 4 : 0);  // csv
  EXPECT_EQ(pages[2].ItemType, version <= 2 ? 4 : 0);  // ppt
  EXPECT_DOUBLE_EQ(pages[0].AccessDateTime.m_dt, 39462.5);

  const LONG no = c.items["|請求書"].ItemNo;
  ThumbRecord thumb;
  thumb.ItemNo = no;
  LONG found = 0;
  ASSERT_TRUE(db.ReadThumbnail(thumb, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(thumb.ThumbData, (std::vector<BYTE>{9, 8, 7}));
  TextRecord text;
  text.ItemNo = no;
  ASSERT_TRUE(db.ReadText(text, &found));
  EXPECT_SJIS_EQ(text.TextData, "本文テキスト");
  ThumbPosRecord pos;
  pos.ItemNo = no;
  ASSERT_TRUE(db.ReadThumbPos(pos, &found));
  if (version >= 2) {
    EXPECT_EQ(pos.ThumbPosX, 3);
  }
  // A document without a text row still gets one, empty.
  text.ItemNo = c.items["|メモ"].ItemNo;
  ASSERT_TRUE(db.ReadText(text, &found));
  EXPECT_TRUE(found);
  EXPECT_TRUE(text.TextData.empty());
  AnnRecord ann;
  ann.ItemNo = c.items["書類'控|設計"].ItemNo;
  ASSERT_TRUE(db.ReadAnnotations(ann));
  ASSERT_EQ(ann.Lines.size(), 1u);
  AnnotationItem box;
  ASSERT_TRUE(ParseAnnotationLine(ann.Lines[0].c_str(), box));
  EXPECT_EQ(box.Option & 1, version <= 2 ? 1 : 0);
  db.Close();
  // The old file is only read.
  EXPECT_EQ(ReadBytes(d.folder.Posix("qx5.mdb")), before);
}

INSTANTIATE_TEST_SUITE_P(Versions, MgmtConversion, ::testing::Values(2L, 3L, 4L, 5L));

// Version 1 keeps its thumbnail positions in the local database; the
// upgrade takes them from there, and without them the file is refused
// rather than converted half-upgraded.
TEST(MgmtConversionVersion1, PositionsComeFromTheLocalDatabaseOrTheRunStops) {
  const struct {
    const char* name;
    bool localIsDatabase;
    int result;
  } cases[] = {{"local database", true, CONVERT_OK},
               {"local file unreadable", false, CONVERT_OPEN_FAILED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storetest::Desktop d;
    WriteMgmtFile(d.folder.Posix("qx5.mdb"), OldDesktop(1));
    if (c.localIsDatabase) {
      CJetWriter local(JetVersion::Jet4);
      local
          .AddTable("ThumbPos", {{"ItemNo", JetType::Long},
                                 {"ThumbPosX", JetType::Long},
                                 {"ThumbPosY", JetType::Long}})
          .rows.push_back({int64_t{10}, int64_t{31}, int64_t{41}});
      local.Write(d.folder.Posix("local.mdb"));
    } else {
      WriteText(d.folder.Posix("local.mdb"), "not a database");
    }
    const std::vector<unsigned char> before = ReadBytes(d.folder.Posix("qx5.mdb"));
    Recorder progress;
    ASSERT_EQ(ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("local.mdb"), "",
                                 nullptr, false, true, progress),
              c.result);
    EXPECT_EQ(ReadBytes(d.folder.Posix("qx5.mdb")), before);
    if (c.result != CONVERT_OK) continue;
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false));
    Converted converted = ReadBack(db);
    ThumbPosRecord pos;
    pos.ItemNo = converted.items["|請求書"].ItemNo;
    LONG found = 0;
    ASSERT_TRUE(db.ReadThumbPos(pos, &found));
    EXPECT_EQ(pos.ThumbPosX, 31);
    EXPECT_EQ(pos.ThumbPosY, 41);
    db.Close();
  }
}

// The management file of the desktop's folder, with an empty local file
// beside it, converted into the desktop's new main file alone.
int ConvertInPlace(const storetest::Desktop& d, Recorder& progress, ConvertCounts& counts) {
  WriteText(d.folder.Posix("local.mdb"), "");
  return ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("local.mdb"), "",
                            nullptr, false, true, progress, &counts);
}

// Forty documents, each with a text, in three folders.
MgmtDesktop FortyDocuments() {
  MgmtDesktop m;
  m.folders = {{1, "", true, 0}, {2, "a", false, 0}, {3, "b", false, 0}};
  for (long i = 0; i < 40; ++i) {
    m.items.push_back({100 + i, 1 + i % 3, "doc" + std::to_string(i), "txt"});
    m.texts.push_back({100 + i, "text of document " + std::to_string(i)});
  }
  return m;
}

// Tables that cannot be read whole fail the run with what could not be
// read; a table without a column the reader binds cannot be read at all.
TEST(MgmtConversionDamage, TablesThatCannotBeReadWholeFailTheRun) {
  struct Case {
    const char* name;
    const char* table;
    bool allPages;
    int result;
    int unreadPages;
  } cases[] = {
      {"the document pages unreadable", "ItemMST", true, CONVERT_ROWS_SKIPPED, -1},
      {"a text page zeroed", "TextMST", false, CONVERT_ROWS_SKIPPED, 1},
      {"the text column's name damaged", "TextMST", false, CONVERT_OPEN_FAILED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storetest::Desktop d;
    const std::string file = d.folder.Posix("qx5.mdb");
    const JetLayout layout = WriteMgmtFile(file, FortyDocuments());
    const JetLayout::Table& table = layout.tables.at(c.table);
    if (c.result == CONVERT_OPEN_FAILED) {
      // "TextData" in UCS-2 on the table's definition page.
      std::vector<unsigned char> bytes = ReadBytes(file);
      const std::string name = "TextData";
      std::vector<unsigned char> ucs2;
      for (char ch : name) ucs2.insert(ucs2.end(), {static_cast<unsigned char>(ch), 0});
      const auto begin = bytes.begin() + table.definition * layout.pageSize;
      auto at = std::search(begin, begin + layout.pageSize, ucs2.begin(), ucs2.end());
      ASSERT_NE(at, begin + layout.pageSize);
      at[8] = 'X';  // "TextXata"
      WriteBytes(file, bytes);
    } else {
      ZeroPages(file, layout.pageSize,
                c.allPages ? table.data : std::vector<uint32_t>{table.data[0]});
    }
    Recorder progress;
    ConvertCounts counts;
    EXPECT_EQ(ConvertInPlace(d, progress, counts), c.result);
    if (c.result != CONVERT_ROWS_SKIPPED) continue;
    EXPECT_GT(counts.unreadRows, 0);
    if (c.allPages) {
      EXPECT_EQ(counts.unreadRows, 40);
    }
    EXPECT_EQ(counts.unreadPages,
              c.unreadPages < 0 ? static_cast<int>(table.data.size()) : c.unreadPages);
    ASSERT_FALSE(progress.errors.empty());
    EXPECT_EQ(progress.errors.back(), DescribeSkipped(counts));
    EXPECT_NE(progress.errors.back().find("読み込めなかった行"), std::string::npos);
  }
}

// A management file whose texts name one another's pieces, whose table
// counts more rows than the file can hold, or whose pages list one row over
// and over (more than a sound file of its size can hold) fails the run with
// sound counts and the file named; nothing of it is taken for whole.
TEST(MgmtConversionDamage, FilesHoldingLessThanTheySayFailTheRunNamingTheFile) {
  MgmtDesktop longTitles = FortyDocuments();
  longTitles.items.clear();
  for (long i = 0; i < 200; ++i)
    longTitles.items.push_back({100 + i, 1, std::string(975, 'a' + i % 26), "txt"});
  struct Case {
    const char* name;
    MgmtDesktop desktop;
    std::function<void(std::vector<unsigned char>&, const JetLayout&)> damage;
    int result;
    std::uint64_t unreadRows, unreadPages;
    const char* said;  // in the message, after the file's name
  } cases[] = {
      {"every text names the first text's pieces", FortyDocuments(),
       [](auto& b, const auto& layout) { ShareFirstLongValue(b, layout, "TextMST", 0); },
       CONVERT_ROWS_SKIPPED, 39, 0, ""},
      {"the documents counting more rows than the file can hold", FortyDocuments(),
       [](auto& b, const auto& layout) {
         const size_t count = layout.tables.at("ItemMST").definition * layout.pageSize + 16;
         std::fill_n(b.begin() + count, 4, 0xFF);
       },
       CONVERT_ROWS_SKIPPED, 0, 1, ""},
      {"the documents' pages listing one row over and over", longTitles,
       [](auto& b, const auto& layout) { RepeatFirstRows(b, layout, "ItemMST"); },
       CONVERT_OPEN_FAILED, 0, 0, "\nテーブルが壊れています: ItemMST"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    storetest::Desktop d;
    const std::string file = d.folder.Posix("qx5.mdb");
    c.desktop.longValuesOnPages = true;
    const JetLayout layout = WriteMgmtFile(file, c.desktop);
    std::vector<unsigned char> bytes = ReadBytes(file);
    c.damage(bytes, layout);
    WriteBytes(file, bytes);
    Recorder progress;
    ConvertCounts counts;
    EXPECT_EQ(ConvertInPlace(d, progress, counts), c.result);
    ASSERT_FALSE(progress.errors.empty());
    const std::string& told = progress.errors.back();
    EXPECT_NE(told.find("\n" + file + c.said), std::string::npos) << told;
    if (c.result != CONVERT_ROWS_SKIPPED) continue;
    EXPECT_EQ(counts.unreadRows, c.unreadRows);
    EXPECT_EQ(counts.unreadPages, c.unreadPages);
    EXPECT_EQ(told, DescribeSkipped(counts));
    EXPECT_EQ(counts.damagedFiles, std::vector<std::string>{file});
  }
}

// A read of the old files that takes long is cancelled from the progress
// while it waits: the run ends as cancelled, without a message, whether
// the management file or a folder's database after another is read.
TEST(ConversionCancel, AReadTakingLongIsCancelledFromTheProgress) {
  struct Waiting : Recorder {
    int waits = 0;
    bool Wait() override {
      // Cancelled a few waits after the slow file's folder was shown.
      if (shown.empty() || shown.back().find("STUCK") == std::string::npos) return true;
      return ++waits < 3;
    }
  };
  CSlowReaderFolder programs("STUCK");
  programs.Use();
  {
    storetest::Desktop d;
    std::filesystem::create_directory(d.folder.Posix("STUCK"));
    WriteMgmtFile(d.folder.Posix("STUCK/qx5.mdb"), OldDesktop(5));
    WriteText(d.folder.Posix("STUCK/local.mdb"), "");
    Waiting progress;
    EXPECT_EQ(
        ConvertMgmtDesktop(d.folder.Win("STUCK\\qx5.mdb"), d.Main(),
                           d.folder.Win("STUCK\\local.mdb"), "", nullptr, false, true, progress),
        CONVERT_CANCELLED);
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(progress.waits, 3);
  }
  {
    storetest::Desktop d;
    WriteStackFolder(d.folder.Posix(), RootFolder());
    std::filesystem::create_directory(d.folder.Posix("STUCK"));
    WriteStackFolder(d.folder.Posix("STUCK"), RootFolder());
    Waiting progress;
    EXPECT_EQ(ConvertStackDesktop(d.folder.Win() + "\\", d.Local(), nullptr, false, 1, progress),
              CONVERT_CANCELLED);
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(progress.waits, 3);
  }
}

// Random bits of the management file flipped, as a failing disk or copy
// would: a run either fails or brings every document over. (What a flip
// changes inside a value, a title's letter or a text's, cannot be told.)
TEST(MgmtConversionDamage, FlippedBitsNeverConvertIntoFewerDocuments) {
  CTempFolder source;
  WriteMgmtFile(source.Posix("qx5.mdb"), FortyDocuments());
  const std::vector<unsigned char> good = ReadBytes(source.Posix("qx5.mdb"));
  int whole = 0, refused = 0, textsLost = 0;
  for (unsigned seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes = good;
    for (int n = 0; n < 64; ++n) {
      const size_t bit = random() % (bytes.size() * 8);
      bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    }
    storetest::Desktop d;
    WriteBytes(d.folder.Posix("qx5.mdb"), bytes);
    WriteText(d.folder.Posix("local.mdb"), "");
    Recorder progress;
    const int result =
        ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("local.mdb"), "",
                           nullptr, false, true, progress);
    if (result != CONVERT_OK) {
      ++refused;
      continue;
    }
    ++whole;
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false));
    const Rows rows = CountRows(db);
    EXPECT_EQ(rows.items, 40);
    textsLost += 40 - rows.texts;
    db.Close();
  }
  std::printf(
      "60 files with 64 bits flipped: %d converted whole, %d refused; %d texts lost in "
      "the converted ones\n",
      whole, refused, textsLost);
}

// Documents of no folder and pages of no stack are not in the new desktop:
// they are counted.
TEST(MgmtConversionDamage, DocumentsOfNoFolderAndPagesOfNoStackAreCounted) {
  storetest::Desktop d;
  MgmtDesktop m = OldDesktop(5);
  m.items.push_back({40, 9, "迷子", "txt"});
  m.items.push_back({41, 2, "孤児", "txt", 0, 99, 1});
  m.items.push_back({42, 2, "四頁", "txt", 0, 20, 5});  // the stack has three pages
  WriteMgmtFile(d.folder.Posix("qx5.mdb"), m);
  WriteText(d.folder.Posix("local.mdb"), "");
  Recorder progress;
  ConvertCounts counts;
  EXPECT_EQ(ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("local.mdb"), "",
                               nullptr, false, true, progress, &counts),
            CONVERT_ROWS_SKIPPED);
  EXPECT_EQ(counts.items, 7);
  EXPECT_EQ(counts.skippedRows, 3);
}

// A blank title is the only fault of its row: the row comes over with the
// default title, and the run succeeds and says so.
TEST(MgmtConversion, BlankTitlesTakeTheDefaultTitle) {
  storetest::Desktop d;
  MgmtDesktop m = OldDesktop(5);
  m.items[1].title = "  ";   // メモ.rtf
  m.items[5].title.clear();  // the second page of 束, Null
  WriteMgmtFile(d.folder.Posix("qx5.mdb"), m);
  WriteText(d.folder.Posix("local.mdb"), "");
  Recorder progress;
  ConvertCounts counts;
  ASSERT_EQ(ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("local.mdb"), "",
                               nullptr, false, true, progress, &counts),
            CONVERT_OK)
      << (progress.errors.empty() ? "" : progress.errors[0]);
  EXPECT_EQ(counts.items, 7);
  EXPECT_EQ(counts.retitledRows, 2);
  ASSERT_EQ(progress.notes.size(), 1u);
  EXPECT_EQ(progress.notes[0], DescribeRetitled(counts));
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), false));
  Converted c = ReadBack(db);
  EXPECT_SJIS_EQ(c.items["|無題"].Ext, "rtf");
  ASSERT_EQ(c.pages["束"].size(), 3u);
  EXPECT_SJIS_EQ(c.pages["束"][1].Title, "無題");
  db.Close();
}

TEST(MgmtConversionRefuses, MissingDamagedAndForeignSources) {
  storetest::Desktop d;
  WriteText(d.folder.Posix("local.mdb"), "");
  const std::string oldMain = d.folder.Win("qx5.mdb");
  const std::string local = d.folder.Win("local.mdb");
  {
    Recorder progress;
    EXPECT_EQ(ConvertMgmtDesktop(oldMain, d.Main(), local, "", nullptr, false, true, progress),
              CONVERT_DB_MISSING);
  }
  {
    WriteText(d.folder.Posix("qx5.mdb"), std::string(8192, 'x'));
    Recorder progress;
    EXPECT_EQ(ConvertMgmtDesktop(oldMain, d.Main(), local, "", nullptr, false, true, progress),
              CONVERT_OPEN_FAILED);
    ASSERT_FALSE(progress.errors.empty());
    // The file is named, with why it could not be read.
    EXPECT_SJIS_EQ(progress.errors.back(), "旧データベースのオープンが出来ませんでした。\n" +
                                               d.folder.Posix("qx5.mdb") +
                                               "\nデータベースの形式が正しくありません。");
  }
  {
    MgmtDesktop m = OldDesktop(5);
    m.damagedRow = true;
    WriteMgmtFile(d.folder.Posix("qx5.mdb"), m);
    Recorder progress;
    ConvertCounts counts;
    EXPECT_EQ(
        ConvertMgmtDesktop(oldMain, d.Main(), local, "", nullptr, false, true, progress, &counts),
        CONVERT_ROWS_SKIPPED);
    EXPECT_EQ(counts.skippedRows, 1);
  }
}

}  // namespace
}  // namespace quillary::testing
