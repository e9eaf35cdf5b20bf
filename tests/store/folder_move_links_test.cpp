// Folder moves in desktops that others write: a receiving folder that is a
// symbolic link, or that is moved away and replaced by a link just as the
// folder goes in, never takes the folder or its documents out of the
// desktop, and the rows stay with the files.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/desktop_db.h"
#include "store/folder_transfer.h"
#include "tests/platform/fs/step_hooks.h"
#include "tests/store/filing_store_testing.h"

namespace fstest {
namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 3;

int CountItems(CDesktopDb& db, LONG folderNo) {
  int count = 0;
  EXPECT_TRUE(db.OpenFolderItems(folderNo));
  for (;;) {
    ItemRecord item;
    LONG end = 0;
    if (!db.FetchItem(item, &end) || end) break;
    ++count;
  }
  db.CloseItemCursor();
  return count;
}

class FolderMoveLinkTest : public StoreTest {
 protected:
  void TearDown() override {
    stephooks::Clear();
    StoreTest::TearDown();
  }
};

TEST_F(FolderMoveLinkTest, AReceivingFolderThatIsOrBecomesALinkIsNeverEntered) {
  struct Case {
    const char* name;
    bool between;  // into the other desktop
    bool swap;     // a real folder, swapped for a link as the folder goes in
  };
  const Case cases[] = {{"within, a link", false, false},
                        {"within, swapped", false, true},
                        {"between, a link", true, false},
                        {"between, swapped", true, true}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(round++);
    const std::string a = "a" + tag, b = "b" + tag, outside = Px("outside" + tag);
    const LONG numberA = AddLocalDesktop(a);
    const LONG numberB = AddLocalDesktop(b);
    const std::string mainA = Win(a) + "\\qx7.mdb", mainB = Win(b) + "\\qx7.mdb";
    OpenWithRoot(KIND_LOCAL_DESKTOP, numberB);
    FolderRecord recvB;
    recvB.Path = "recv";
    ASSERT_TRUE(Db().AddFolder(recvB));
    OpenWithRoot(KIND_LOCAL_DESKTOP, numberA);
    FolderRecord top, recvA;
    top.Path = "top";
    recvA.Path = "recv";
    ASSERT_TRUE(Db().AddFolder(top));
    ASSERT_TRUE(Db().AddFolder(recvA));
    MakeDir(Px(a + "/top"));
    for (int i = 0; i < kDocuments; ++i) {
      const std::string name = "doc" + std::to_string(i) + ".txt";
      MakeFile(Px(a + "/top/" + name), "document " + std::to_string(i));
      AddItemRow(top.FolderNo, name);
    }
    Store().CloseDesktop(KIND_LOCAL_DESKTOP);

    const std::string recv = Px((c.between ? b : a) + "/recv");
    MakeDir(outside + "/recv");
    if (c.swap) {
      MakeDir(recv);
      stephooks::BeforeRename([&](const char* newName) {
        if (fs::path(newName).filename() != "top") return false;
        fs::rename(recv, outside + "/recv-moved");
        fs::create_directory_symlink(outside + "/recv-moved", recv);
        return true;
      });
    } else {
      fs::create_directory_symlink(outside + "/recv", recv);
    }

    CDesktopDb source, target;
    ASSERT_TRUE(source.OpenDesktopDb("", mainA, false));
    ASSERT_TRUE(target.OpenDesktopDb("", mainB, false));
    const FolderMoveResult result =
        c.between
            ? MoveFolderToDesktop(source, Win(a) + "\\", "top", target, Win(b) + "\\recv\\", "recv")
            : MoveFolderWithinDesktop(source, Win(a) + "\\", "top", Win(a) + "\\recv\\", "recv");
    stephooks::Clear();
    EXPECT_NE(result, FolderMoveResult::Done);
    source.Close();
    target.Close();

    // Nothing reached the folder outside; the folder and its rows are where
    // they were, and the next open finds nothing to recover.
    int outsideEntries = 0;
    for (auto it = fs::recursive_directory_iterator(outside);
         it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename() != "recv" && it->path().filename() != "recv-moved")
        ++outsideEntries;
    EXPECT_EQ(outsideEntries, 0);
    for (int i = 0; i < kDocuments; ++i)
      EXPECT_TRUE(fs::is_regular_file(Px(a + "/top/doc" + std::to_string(i) + ".txt"))) << i;
    for (const auto& [main, moved] : {std::pair{mainA, "top"}, std::pair{mainB, "recv\\top"}}) {
      CDesktopDb db;
      ASSERT_TRUE(db.OpenDesktopDb("", main, false));
      EXPECT_TRUE(db.GetRecoveryNotes().empty());
      FolderRecord row;
      EXPECT_TRUE(FindFolderRow(db, moved, row));
      EXPECT_EQ(row.FolderNo != 0, main == mainA) << moved;
      if (main == mainA) {
        EXPECT_EQ(CountItems(db, row.FolderNo), kDocuments);
      }
      FolderRecord intoRecv;
      EXPECT_TRUE(FindFolderRow(db, "recv\\top", intoRecv));
      EXPECT_EQ(intoRecv.FolderNo, 0);
      db.Close();
    }
  }
}

}  // namespace
}  // namespace fstest
