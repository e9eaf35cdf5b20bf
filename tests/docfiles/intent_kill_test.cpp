// Kill tests of the operations that change files and rows in several steps:
// a child process imports a multi-page file, or moves a document and a stack
// between two desktops, and is killed at a random moment. After every round
// the desktops are opened again (which recovers what the child left) and
// must hold every document whole in exactly one place: no file without its
// row, no row without its file, no page outside its stack, nothing in both
// desktops, no record left over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "docfiles/doc_import.h"
#include "docfiles/doc_transfer.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_classify.h"
#include "docfiles/import_settings.h"
#include "platform/imaging/image_dc.h"
#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "tests/store/filing_store_testing.h"
#include "tests/store/kill_testing.h"

namespace fstest {
namespace {

namespace fs = std::filesystem;
using platform::text::ToUtf8Lossy;

constexpr int kKills = 50;
constexpr int kPages = 4;

struct Row {
  LONG itemNo = 0;
  std::string title, ext;
  LONG itemType = 0;
  LONG mother = 0;
  LONG folderNo = 0;
};

std::vector<Row> AllRows(CDesktopDb& db) {
  std::vector<Row> rows;
  CAdoRecordset rs;
  const char* sql = "SELECT ItemNo, Title, Ext, ItemType, MotherItemNo, FolderNo FROM ItemMST";
  EXPECT_TRUE(rs.Open(sql, *db.MainConnection(), adOpenForwardOnly, adLockReadOnly, adCmdText));
  while (rs.IsOpen() && !rs.IsEOF()) {
    Row row;
    row.itemNo = rs.GetField(0L).AsLong();
    row.title = rs.GetField(1L).GetKind() == CDbValue::kText ? rs.GetField(1L).AsText() : "";
    row.ext = rs.GetField(2L).GetKind() == CDbValue::kText ? rs.GetField(2L).AsText() : "";
    row.itemType = rs.GetField(3L).AsLong();
    row.mother = rs.GetField(4L).AsLong();
    row.folderNo = rs.GetField(5L).AsLong();
    rows.push_back(row);
    rs.MoveNext();
  }
  return rows;
}

// The document files of a desktop's folder (CP932 names): everything but
// the database files and the settings folder.
std::set<std::string> DocumentFiles(const std::string& posixFolder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(posixFolder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.rfind("qx7", 0) == 0) continue;
    names.insert(platform::text::ToCp932(name).value_or(name));
  }
  return names;
}

// Records left in a desktop's settings folder (set aside ones too).
int RecordsLeft(const std::string& posixFolder) {
  int left = 0;
  const fs::path settings = fs::path(posixFolder) / "_qx7setting";
  if (!fs::exists(settings)) return 0;
  for (const auto& entry : fs::directory_iterator(settings)) {
    if (entry.path().filename().string().rfind("intent-", 0) == 0) ++left;
  }
  return left;
}

// Checks one desktop: every row has its file and every file its row, every
// page lies in a stack of `pages` pages. The rows come back.
std::vector<Row> CheckDesktop(CDesktopDb& db, const std::string& posixFolder, int pages,
                              const std::string& round) {
  const std::vector<Row> rows = AllRows(db);
  std::set<std::string> files = DocumentFiles(posixFolder);
  std::map<LONG, int> stackPages;
  std::set<LONG> stacks;
  for (const Row& row : rows) {
    if (row.itemType == ITEM_STACK) {
      stacks.insert(row.itemNo);
      continue;
    }
    const std::string name = row.title + "." + row.ext;
    EXPECT_EQ(files.erase(name), 1u) << round << ": a row without its file: " << ToUtf8Lossy(name);
    if (pages > 0) {
      EXPECT_NE(row.mother, 0) << round << ": a loose page: " << ToUtf8Lossy(name);
    }
    if (row.mother != 0) ++stackPages[row.mother];
  }
  for (const std::string& name : files)
    ADD_FAILURE() << round << ": a file without a row: " << ToUtf8Lossy(name);
  for (const auto& [stack, count] : stackPages) {
    EXPECT_TRUE(stacks.count(stack)) << round << ": pages of a stack that is gone";
    if (pages > 0) {
      EXPECT_EQ(count, pages) << round << ": a stack with pages missing";
    }
  }
  for (LONG stack : stacks) EXPECT_TRUE(stackPages.count(stack)) << round << ": an empty stack";
  EXPECT_EQ(RecordsLeft(posixFolder), 0) << round << ": an intent record is left";
  return rows;
}

class IntentKillTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    InstallDocumentImport(Store());
    TheImportSettings() = ImportSettings{};
    TheImportSettings().ImportAutoOcr = 0;
    TheImportSettings().ImportAutoRotate = 0;
  }
  void TearDown() override {
    InstallDocumentImport(TheFilingStore());
    StoreTest::TearDown();
  }
};

// A multi-page TIFF of small 1-bit pages.
void MakePages(const std::string& winPath, int pages) {
  CImagingCtrl& c = theImagingCtrl;
  for (int p = 0; p < pages; ++p) {
    ASSERT_EQ(0, c.CreateBitmap(320.0f, 240.0f, 1));
    c.Fill(0xFFFFFF);
    HDC dc = c.GetBitmapDC();
    ASSERT_NE(nullptr, dc);
    RECT bar{20, 40 + p * 20, 300, 60 + p * 20};
    HBRUSH black = CreateSolidBrush(0);
    FillRect(dc, &bar, black);
    DeleteObject(black);
    c.ReleaseBitmapDC();
    ASSERT_EQ(0, c.SaveImageFile(winPath.c_str(), 29, 1, 0, p > 0 ? 1 : 0));
  }
}

TEST_F(IntentKillTest, AnImportKilledAtAnyMomentLeavesWholeStacksOrNothing) {
  const LONG number = AddLocalDesktop("desk");
  FolderRecord root = OpenWithRoot(KIND_LOCAL_DESKTOP, number);
  MakeDir(Px("in"));
  MakePages(Win("in/multi.tif"), kPages);
  if (HasFatalFailure()) return;
  Store().CloseDesktop(KIND_LOCAL_DESKTOP);

  const killtest::ChildWork import = [&](const std::function<void()>& ready) {
    if (!Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0)) return 2;
    ready();
    ImportRequest request;
    request.path = Win("in/multi.tif");
    request.folderPath = Win("desk");
    return ImportFileByKind(request, root) == IMPORT_DONE ? 0 : 3;
  };
  int bad = 0;
  const auto check = [&](const std::string& round) {
    const bool before = HasFailure();
    EXPECT_TRUE(Store().OpenDesktop(KIND_LOCAL_DESKTOP, number, 0)) << round;
    if (Db().IsOpen()) CheckDesktop(Db(), Px("desk"), kPages, round);
    Store().CloseDesktop(KIND_LOCAL_DESKTOP);
    if (!before && HasFailure()) ++bad;
    return bad == 0;
  };
  const killtest::SweepCounts counts = killtest::KillSweep(20261214, kKills, 200, import, check);
  std::printf("multi-page import: %d kills, %d runs finished, %d bad rounds\n", counts.killed,
              counts.finished, bad);
  EXPECT_EQ(bad, 0);
}

// The document and the stack go back and forth between two desktops.
TEST_F(IntentKillTest, AMoveBetweenDesktopsKilledAtAnyMomentLeavesEachDocumentInOnePlace) {
  const LONG numberA = AddLocalDesktop("a");
  const LONG numberB = AddLocalDesktop("b");
  const FolderRecord rootB = OpenWithRoot(KIND_LOCAL_DESKTOP, numberB);
  const FolderRecord rootA = OpenWithRoot(KIND_LOCAL_DESKTOP, numberA);
  // In A: the document "memo.txt" with its text and the stack "束" of three
  // pages.
  MakeFile(Px("a/memo.txt"), "memo");
  const LONG memo = AddItemRow(rootA.FolderNo, "memo.txt");
  TextRecord text;
  text.ItemNo = memo;
  text.TextData = "memo";
  ASSERT_TRUE(Db().WriteText(text));
  std::vector<LONG> pages;
  for (int p = 1; p <= 3; ++p) {
    MakeFile(Px("a/p" + std::to_string(p) + ".txt"), "page");
    pages.push_back(AddItemRow(rootA.FolderNo, "p" + std::to_string(p) + ".txt"));
  }
  ItemRecord stack;
  stack.Title = "束";
  stack.ItemType = ITEM_STACK;
  stack.FolderNo = rootA.FolderNo;
  stack.PageNo = 1;
  ASSERT_TRUE(Db().StackItems(pages.data(), 3, stack)) << Db().GetErrorText();
  Store().CloseDesktop(KIND_LOCAL_DESKTOP);

  struct Place {
    std::string main, dir, posix;
    LONG rootNo;
  };
  const Place places[2] = {{Win("a") + "\\qx7.mdb", Win("a") + "\\", Px("a"), rootA.FolderNo},
                           {Win("b") + "\\qx7.mdb", Win("b") + "\\", Px("b"), rootB.FolderNo}};
  // Where the document and the stack are now, and their numbers there.
  int memoAt = 0, stackAt = 0;
  LONG memoNo = memo, stackNo = stack.ItemNo;

  const killtest::ChildWork move = [&](const std::function<void()>& ready) {
    CDesktopDb dbs[2];
    for (int i = 0; i < 2; ++i) {
      if (!dbs[i].OpenDesktopDb("", places[i].main, false)) return 2;
    }
    ready();
    const Place& memoFrom = places[memoAt];
    const Place& memoTo = places[1 - memoAt];
    if (TransferDocumentToOtherDesktop(dbs[memoAt], dbs[1 - memoAt], true, nullptr, memoFrom.dir,
                                       memoNo, memoTo.rootNo, memoTo.dir, 2000) != TRANSFER_DONE)
      return 3;
    const Place& stackFrom = places[stackAt];
    const Place& stackTo = places[1 - stackAt];
    if (TransferStackToOtherDesktop(dbs[stackAt], dbs[1 - stackAt], true, nullptr, stackFrom.dir,
                                    stackNo, stackTo.rootNo, stackTo.dir, 2000) != TRANSFER_DONE)
      return 4;
    return 0;
  };
  int bad = 0;
  const auto check = [&](const std::string& round) {
    const bool before = HasFailure();
    int memoCount = 0, stackCount = 0;
    for (int i = 0; i < 2; ++i) {
      CDesktopDb db;
      EXPECT_TRUE(db.OpenDesktopDb("", places[i].main, false)) << round;
      if (!db.IsOpen()) continue;
      for (const Row& row : CheckDesktop(db, places[i].posix, 0, round + " in " + "ab"[i])) {
        if (row.title == "memo") {
          ++memoCount;
          memoAt = i;
          memoNo = row.itemNo;
        } else if (row.itemType == ITEM_STACK) {
          ++stackCount;
          stackAt = i;
          stackNo = row.itemNo;
          EXPECT_EQ(db.CountStackPages(row.itemNo), 3) << round;
        } else {
          EXPECT_NE(row.mother, 0) << round << ": a loose page";
        }
      }
      db.Close();
    }
    EXPECT_EQ(memoCount, 1) << round << ": the document is in " << memoCount << " places";
    EXPECT_EQ(stackCount, 1) << round << ": the stack is in " << stackCount << " places";
    if (!before && HasFailure()) ++bad;
    return bad == 0;
  };
  const killtest::SweepCounts counts = killtest::KillSweep(20261215, kKills, 200, move, check);
  std::printf("moves between desktops: %d kills, %d runs finished, %d bad rounds\n", counts.killed,
              counts.finished, bad);
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace fstest
