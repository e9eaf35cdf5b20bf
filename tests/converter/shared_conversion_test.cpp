// The conversion of a shared (network) desktop of versions 4 to 6: each
// user's thumbnail positions and cached thumbnails live in that user's
// local database, so they are read from there and written into the new
// desktop's local database; a local database that cannot be read stops the
// conversion with its message and is never deleted.
#include <gtest/gtest.h>

#include <fstream>

#include "converter/mgmt_conversion.h"
#include "store/desktop_db.h"
#include "tests/converter/fixtures.h"
#include "tests/converter/jet_writer.h"
#include "tests/store/store_testing.h"
#include "tests/support/cp932_testing.h"

namespace quillary::testing {
namespace {

struct Recorder : CConvertProgress {
  std::vector<std::string> errors;
  bool Update(const std::string&) override { return true; }
  void Error(const std::string& text) override { errors.push_back(text); }
};

MgmtDesktop SharedDesktop() {
  MgmtDesktop m;
  m.version = 5;
  m.folders = {{1, "", true, 0}};
  m.items = {{10, 1, "請求書", "PPS", 4}, {11, 1, "メモ", "rtf", 3}};
  m.thumbs = {{10, {9, 8, 7}}, {11, {1, 1}}};
  m.positions = {{10, {3, 4}}, {11, {5, 6}}};
  return m;
}

// This user's local database: its own positions, and a cached thumbnail
// newer than the shared one for the memo.
void WriteLocalFile(const std::string& posix) {
  CJetWriter local(JetVersion::Jet4);
  local
      .AddTable(
          "ThumbPos",
          {{"ItemNo", JetType::Long}, {"ThumbPosX", JetType::Long}, {"ThumbPosY", JetType::Long}})
      .rows = {{int64_t{10}, int64_t{31}, int64_t{41}}, {int64_t{11}, int64_t{32}, int64_t{42}}};
  local
      .AddTable("ThumbCache", {{"ItemNo", JetType::Long},
                               {"ThumbDateTime", JetType::Date},
                               {"ThumbSizeX", JetType::Long},
                               {"ThumbSizeY", JetType::Long},
                               {"ThumbData", JetType::LongBinary}})
      .rows = {{int64_t{11}, 39462.5, int64_t{80}, int64_t{60}, JetBytes{4, 4, 4, 4}}};
  local.Write(posix);
}

struct Read {
  ItemRecord item;
  ThumbRecord thumb;
  ThumbPosRecord position;
};

Read ReadDocument(CDesktopDb& db, const std::string& title) {
  Read r;
  FolderRecord root;
  EXPECT_TRUE(db.OpenFolderCursor());
  LONG end = 0;
  EXPECT_TRUE(db.FetchFolder(root, &end));
  db.CloseFolderCursor();
  EXPECT_TRUE(db.OpenFolderItems(root.FolderNo));
  for (;;) {
    ItemRecord i;
    if (!db.FetchItem(i, &end) || end) break;
    if (i.Title == title) r.item = i;
  }
  db.CloseItemCursor();
  LONG found = 0;
  r.thumb.ItemNo = r.position.ItemNo = r.item.ItemNo;
  EXPECT_TRUE(db.ReadThumbnail(r.thumb, &found));
  EXPECT_TRUE(found) << title;
  EXPECT_TRUE(db.ReadLocalThumbPos(r.position, &found));
  EXPECT_TRUE(found) << title;
  return r;
}

TEST(SharedMgmtConversion, PositionsAndCachedThumbnailsComeFromTheLocalDatabase) {
  storetest::Desktop d;
  WriteMgmtFile(d.folder.Posix("qx5.mdb"), SharedDesktop());
  WriteLocalFile(d.folder.Posix("local.mdb"));
  const std::vector<unsigned char> oldLocal = ReadBytes(d.folder.Posix("local.mdb"));
  Recorder progress;
  ConvertCounts counts;
  ASSERT_EQ(ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("local.mdb"),
                               d.Local(), nullptr, true, false, progress, &counts),
            CONVERT_OK)
      << (progress.errors.empty() ? "" : progress.errors[0]);
  EXPECT_EQ(counts.items, 2);

  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(d.Local(), d.Main(), true)) << db.GetErrorText();
  const Read bill = ReadDocument(db, "請求書");
  EXPECT_EQ(bill.position.ThumbPosX, 31);
  EXPECT_EQ(bill.position.ThumbPosY, 41);
  EXPECT_EQ(bill.thumb.ThumbData, (std::vector<BYTE>{9, 8, 7}));
  const Read memo = ReadDocument(db, "メモ");
  EXPECT_EQ(memo.position.ThumbPosX, 32);
  EXPECT_EQ(memo.thumb.ThumbData, (std::vector<BYTE>{4, 4, 4, 4}));
  EXPECT_EQ(memo.thumb.ThumbSizeX, 80);
  // The user's cached thumbnail is in the new local database too.
  ThumbRecord local;
  local.ItemNo = memo.item.ItemNo;
  LONG found = 0;
  ASSERT_TRUE(db.ReadLocalThumbnail(local, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(local.ThumbData, (std::vector<BYTE>{4, 4, 4, 4}));
  db.Close();
  EXPECT_EQ(ReadBytes(d.folder.Posix("local.mdb")), oldLocal);
}

TEST(SharedMgmtConversion, AnUnreadableLocalDatabaseStopsTheRunAndStays) {
  storetest::Desktop d;
  WriteMgmtFile(d.folder.Posix("qx5.mdb"), SharedDesktop());
  // Locked or damaged: not a database this side can read.
  std::ofstream(d.folder.Posix("local.mdb"), std::ios::binary) << std::string(4096, 'x');
  const std::vector<unsigned char> before = ReadBytes(d.folder.Posix("local.mdb"));
  Recorder progress;
  EXPECT_EQ(ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("local.mdb"),
                               d.Local(), nullptr, true, false, progress),
            CONVERT_OPEN_FAILED);
  ASSERT_GE(progress.errors.size(), 2u);
  EXPECT_SJIS_EQ("管理ファイルが何らかの原因で壊れました。", progress.errors[0]);
  EXPECT_SJIS_EQ("旧データベースのオープンが出来ませんでした。\n" + d.folder.Posix("local.mdb") +
                     "\nデータベースの形式が正しくありません。",
                 progress.errors.back());
  EXPECT_EQ(ReadBytes(d.folder.Posix("local.mdb")), before);

  // A missing local database is told before anything is opened.
  Recorder missing;
  EXPECT_EQ(ConvertMgmtDesktop(d.folder.Win("qx5.mdb"), d.Main(), d.folder.Win("none.mdb"),
                               d.Local(), nullptr, true, false, missing),
            CONVERT_LOCAL_MISSING);
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_SJIS_EQ("ローカル管理データベースが見つかりません。", missing.errors[0]);
}

}  // namespace
}  // namespace quillary::testing
