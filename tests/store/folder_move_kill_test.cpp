// Folder moves killed at random moments: a child process carries a folder
// of 30 documents in sub-folders (with a stack and texts) into another
// desktop, then into a folder of that desktop and out again, and is killed
// (SIGKILL) somewhere on the way. After every round both desktops are
// opened again, which recovers what the child left, and the folder must be
// whole in exactly one place: its rows in one desktop, its directory where
// those rows say, every row with its file and every file with its row,
// nothing left under a staging name, no record left over.
//
// The rounds: QUILLARY_KILL_ROUNDS (default 30) kills.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "store/folder_transfer.h"
#include "tests/store/filing_store_testing.h"
#include "tests/store/kill_testing.h"

namespace fstest {
namespace {

namespace fs = std::filesystem;
using platform::text::ToUtf8Lossy;

constexpr int kDocuments = 30;

int KillRounds() {
  const char* text = std::getenv("QUILLARY_KILL_ROUNDS");
  const int rounds = text ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 30;
}

// Every file below a desktop folder (relative UTF-8 paths), but the
// database files and the settings folder; staging entries are counted.
void Files(const fs::path& root, std::set<std::string>& files, int& staging) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".~qx", 0) == 0 || name.rfind("..~qx", 0) == 0) ++staging;
    if (name == "_qx7setting") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || name.rfind("qx7", 0) == 0) continue;
    files.insert(fs::relative(it->path(), root).string());
  }
}

int Records(const fs::path& root) {
  int records = 0;
  if (!fs::exists(root / "_qx7setting")) return 0;
  for (const auto& entry : fs::directory_iterator(root / "_qx7setting"))
    if (entry.path().filename().string().rfind("intent-", 0) == 0) ++records;
  return records;
}

class FolderMoveKillTest : public StoreTest {};

TEST_F(FolderMoveKillTest, AFolderMovedBetweenDesktopsAndKilledIsWholeInOnePlace) {
  const LONG numberA = AddLocalDesktop("a");
  const LONG numberB = AddLocalDesktop("b");
  struct Place {
    std::string main, dir, posix;
  };
  const Place places[2] = {{Win("a") + "\\qx7.mdb", Win("a") + "\\", Px("a")},
                           {Win("b") + "\\qx7.mdb", Win("b") + "\\", Px("b")}};
  for (LONG number : {numberB, numberA}) {
    OpenWithRoot(KIND_LOCAL_DESKTOP, number);
    FolderRecord shelf;
    shelf.Path = "shelf";
    ASSERT_TRUE(Db().AddFolder(shelf));
    MakeDir(places[number == numberA ? 0 : 1].posix + "/shelf");
  }
  // In A: "top" with two sub-folders, ten documents in each of the three,
  // a stack of three pages in "top\s1" and a text for every document.
  {
    std::vector<LONG> stackPages;
    for (const char* path : {"top", "top\\s1", "top\\s2"}) {
      FolderRecord folder;
      folder.Path = path;
      ASSERT_TRUE(Db().AddFolder(folder));
      std::string posix = Px("a/") + path;
      std::replace(posix.begin(), posix.end(), '\\', '/');
      MakeDir(posix);
      for (int i = 0; i < kDocuments / 3; ++i) {
        const std::string name = "文書" + std::to_string(i) + ".txt";
        MakeFile(posix + "/" + ToUtf8Lossy(name), std::string(2000 + i * 300, 'a' + i));
        const LONG itemNo = AddItemRow(folder.FolderNo, name);
        TextRecord text;
        text.ItemNo = itemNo;
        text.TextData = "本文 " + name;
        ASSERT_TRUE(Db().WriteText(text));
        if (std::string(path) == "top\\s1" && i < 3) stackPages.push_back(itemNo);
      }
      if (std::string(path) == "top\\s1") {
        ItemRecord stack;
        stack.Title = "束";
        stack.ItemType = 1;
        stack.FolderNo = folder.FolderNo;
        stack.PageNo = 1;
        ASSERT_TRUE(Db().StackItems(stackPages.data(), 3, stack)) << Db().GetErrorText();
      }
    }
  }
  Store().CloseDesktop(KIND_LOCAL_DESKTOP);

  // Where the folder is: its desktop and whether it lies in "shelf".
  int at = 0;
  bool shelved = false;
  const killtest::ChildWork move = [&](const std::function<void()>& ready) {
    CDesktopDb dbs[2];
    for (int i = 0; i < 2; ++i) {
      if (!dbs[i].OpenDesktopDb("", places[i].main, false)) return 2;
    }
    ready();
    int here = at;
    std::string path = shelved ? "shelf\\top" : "top";
    if (shelved) {
      if (MoveFolderWithinDesktop(dbs[here], places[here].dir + "shelf\\", path, places[here].dir,
                                  "") != FolderMoveResult::Done)
        return 3;
      path = "top";
    }
    const int there = 1 - here;
    if (MoveFolderToDesktop(dbs[here], places[here].dir, path, dbs[there], places[there].dir, "") !=
        FolderMoveResult::Done)
      return 4;
    if (MoveFolderWithinDesktop(dbs[there], places[there].dir, "top", places[there].dir + "shelf\\",
                                "shelf") != FolderMoveResult::Done)
      return 5;
    return 0;
  };
  int bad = 0, inside = 0;
  const auto check = [&](const std::string& round) {
    const bool before = HasFailure();
    if (Records(places[0].posix) + Records(places[1].posix) > 0) ++inside;
    int rowsFound = 0, documents = 0, stacks = 0;
    for (int i = 0; i < 2; ++i) {
      CDesktopDb db;
      EXPECT_TRUE(db.OpenDesktopDb("", places[i].main, false)) << round;
      if (!db.IsOpen()) continue;
      const std::string where = round + " in " + "ab"[i];
      // The folder's rows, and every document row with its file.
      std::set<std::string> files;
      int staging = 0;
      Files(places[i].posix, files, staging);
      EXPECT_EQ(staging, 0) << where << ": something is left under a staging name";
      EXPECT_EQ(Records(places[i].posix), 0) << where << ": an intent record is left";
      std::vector<FolderRecord> folders;
      EXPECT_TRUE(db.OpenFolderCursor());
      for (;;) {
        FolderRecord row;
        LONG end = 0;
        if (!db.FetchFolder(row, &end) || end) break;
        folders.push_back(row);
      }
      db.CloseFolderCursor();
      for (const FolderRecord& folder : folders) {
        const std::string path = ToUtf8Lossy(folder.Path);
        if (path == "top" || path == "shelf/top" || path == "shelf\\top") {
          ++rowsFound;
          at = i;
          shelved = path != "top";
          EXPECT_TRUE(fs::is_directory(places[i].posix + "/" + (shelved ? "shelf/top" : "top")))
              << where << ": the folder's rows without its directory";
        }
        std::vector<ItemRecord> items;
        EXPECT_TRUE(db.OpenFolderItems(folder.FolderNo));
        for (;;) {
          ItemRecord item;
          LONG end = 0;
          if (!db.FetchItem(item, &end) || end) break;
          items.push_back(item);
        }
        db.CloseItemCursor();
        for (const ItemRecord& item : items) {
          if (item.ItemType == 1) {
            ++stacks;
            EXPECT_EQ(db.CountStackPages(item.ItemNo), 3) << where;
            continue;
          }
          ++documents;
          std::string file = path.empty() ? "" : path + "/";
          std::replace(file.begin(), file.end(), '\\', '/');
          file += ToUtf8Lossy(item.Title + "." + item.Ext);
          EXPECT_EQ(files.erase(file), 1u) << where << ": a row without its file: " << file;
        }
      }
      for (const std::string& file : files)
        ADD_FAILURE() << where << ": a file without a row: " << file;
      // No directory of the folder where no rows say it is.
      for (const char* dir : {"top", "shelf/top"}) {
        if (!fs::exists(places[i].posix + "/" + dir)) continue;
        bool named = false;
        for (const FolderRecord& folder : folders) {
          std::string path = ToUtf8Lossy(folder.Path);
          std::replace(path.begin(), path.end(), '\\', '/');
          named = named || path == dir;
        }
        EXPECT_TRUE(named) << where << ": a directory without its rows: " << dir;
      }
      db.Close();
    }
    EXPECT_EQ(rowsFound, 1) << round << ": the folder is in " << rowsFound << " places";
    EXPECT_EQ(documents, kDocuments) << round;
    EXPECT_EQ(stacks, 1) << round;
    if (!before && HasFailure()) ++bad;
    return bad == 0;
  };
  const int kills = KillRounds();
  const killtest::SweepCounts counts = killtest::KillSweep(20261216, kills, kills * 4, move, check);
  std::printf("folder moves: %d kills (%d inside a move), %d runs finished, %d bad rounds\n",
              counts.killed, inside, counts.finished, bad);
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace fstest
