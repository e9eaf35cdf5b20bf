// Folder moves in desktops that others write: a receiving folder that is a
// symbolic link, or that is moved away and replaced by a link just as the
// folder goes in, never takes the folder or its documents out of the
// desktop, and the rows stay with the files. A copy or a source folder
// swapped for another folder at the wrong moment is never taken for the
// moved folder, and the move keeps its record until the next open can
// finish or undo it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// The intent records waiting in a desktop's settings folder.
int RecordsIn(const fs::path& settings) {
  int count = 0;
  if (fs::exists(settings))
    for (const auto& entry : fs::directory_iterator(settings))
      count += entry.path().extension() == ".qxi";
  return count;
}

// The documents of the folder row `path` as an open of the desktop whose
// management file is `main` finds them; -1 without the row.
int RowsOf(const std::string& main, const std::string& path) {
  CDesktopDb db;
  EXPECT_TRUE(db.OpenDesktopDb("", main, false));
  FolderRecord row;
  EXPECT_TRUE(FindFolderRow(db, path, row));
  const int count = row.FolderNo == 0 ? -1 : CountItems(db, row.FolderNo);
  db.Close();
  return count;
}

class FolderMoveLinkTest : public StoreTest {
 protected:
  void TearDown() override {
    stephooks::Clear();
    StoreTest::TearDown();
  }
  // Two local desktops `a` and `b`, each with the row of a folder "recv"
  // (not its directory), and in `a` the folder "top" of kDocuments
  // documents, with a sub-folder "inner" of as many when asked.
  void MakeDesktops(const std::string& a, const std::string& b, bool inner) {
    const LONG numberA = AddLocalDesktop(a);
    const LONG numberB = AddLocalDesktop(b);
    OpenWithRoot(KIND_LOCAL_DESKTOP, numberB);
    FolderRecord recvB;
    recvB.Path = "recv";
    ASSERT_TRUE(Db().AddFolder(recvB));
    OpenWithRoot(KIND_LOCAL_DESKTOP, numberA);
    FolderRecord recvA;
    recvA.Path = "recv";
    ASSERT_TRUE(Db().AddFolder(recvA));
    std::vector<std::string> paths = {"top"};
    if (inner) paths.push_back("top\\inner");
    for (const std::string& path : paths) {
      FolderRecord folder;
      folder.Path = path;
      ASSERT_TRUE(Db().AddFolder(folder));
      const std::string dir = Px(a + "/" + (path == "top" ? "top" : "top/inner"));
      MakeDir(dir);
      for (int i = 0; i < kDocuments; ++i) {
        const std::string name = "doc" + std::to_string(i) + ".txt";
        MakeFile(dir + "/" + name, path + " document " + std::to_string(i));
        AddItemRow(folder.FolderNo, name);
      }
    }
    Store().CloseDesktop(KIND_LOCAL_DESKTOP);
  }
  // Moves "top" of desktop `a` into "recv" of desktop `b`; the step hooks
  // go after the move.
  void MoveTopBetween(const std::string& a, const std::string& b, FolderMoveResult* result) {
    CDesktopDb sourceDb, targetDb;
    ASSERT_TRUE(sourceDb.OpenDesktopDb("", Win(a) + "\\qx7.mdb", false));
    ASSERT_TRUE(targetDb.OpenDesktopDb("", Win(b) + "\\qx7.mdb", false));
    *result =
        MoveFolderToDesktop(sourceDb, Win(a) + "\\", "top", targetDb, Win(b) + "\\recv\\", "recv");
    stephooks::Clear();
    sourceDb.Close();
    targetDb.Close();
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
    const std::string mainA = Win(a) + "\\qx7.mdb", mainB = Win(b) + "\\qx7.mdb";
    MakeDesktops(a, b, false);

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

// The folder is swapped for another one by someone who can write the
// desktops, at the rename that puts its copy in place:
// - the copy is moved aside and another folder takes its staging name, so
//   that the rename puts that folder in place: no row follows it, the
//   folder stays whole where it was, and since the copy cannot be taken
//   back, the record stays;
// - the source folder is moved aside and another folder takes its name:
//   the move is done, but the source cannot be proven and removed, so the
//   record stays.
// Either way the next open leaves both desktops as they are while the swap
// lasts, and once the folders are back it finishes what the move began.
TEST_F(FolderMoveLinkTest, AFolderSwappedDuringAMoveBetweenDesktopsKeepsItsRecord) {
  struct Case {
    const char* name;
    bool copySwapped;  // else the source folder
  };
  const Case cases[] = {{"the copy swapped", true}, {"the source swapped", false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "s" + std::to_string(round++);
    const std::string a = "a" + tag, b = "b" + tag;
    const std::string mainA = Win(a) + "\\qx7.mdb", mainB = Win(b) + "\\qx7.mdb";
    MakeDesktops(a, b, true);
    MakeDir(Px(b + "/recv"));

    // The swap, and its end: the folders put back as they were.
    const std::string recvDir = Px(b + "/recv"), aside = Px(b + "/recv/aside");
    const std::string source = Px(a + "/top"), sourceAside = Px(a + "/top-aside");
    std::string staging;
    stephooks::BeforeRename([&](const char* newName) {
      if (fs::path(newName).filename() != "top") return false;
      for (const auto& entry : fs::directory_iterator(recvDir))
        if (entry.path().filename().string().rfind(".~qx", 0) == 0) staging = entry.path();
      if (c.copySwapped) {
        fs::rename(staging, aside);
        MakeDir(staging);
        MakeFile(staging + "/other.txt", "someone else's");
      } else {
        fs::rename(source, sourceAside);
        MakeDir(source);
        MakeFile(source + "/other.txt", "someone else's");
      }
      return true;
    });
    FolderMoveResult result;
    ASSERT_NO_FATAL_FAILURE(MoveTopBetween(a, b, &result));
    ASSERT_FALSE(staging.empty());
    EXPECT_EQ(result,
              c.copySwapped ? FolderMoveResult::Failed : FolderMoveResult::SourceNotRemoved);
    const fs::path recordA = fs::path(Px(a + "/_qx7setting")), recordB = Px(b + "/_qx7setting");
    const auto records = RecordsIn;
    EXPECT_EQ(records(recordA), 1);
    EXPECT_EQ(records(recordB), 1);
    // The rows stay with one whole folder: in the source while the copy
    // did not go in, in the target once it did.
    const auto rowsOf = RowsOf;
    // While the swap lasts each open leaves everything as it is.
    for (int open = 0; open < 2; ++open) {
      EXPECT_EQ(rowsOf(mainA, "top"), c.copySwapped ? kDocuments : -1);
      EXPECT_EQ(rowsOf(mainB, "recv\\top"), c.copySwapped ? -1 : kDocuments);
    }
    EXPECT_EQ(records(recordA), 1);
    EXPECT_EQ(records(recordB), 1);
    if (c.copySwapped) {
      EXPECT_TRUE(PosixExists(source + "/doc0.txt"));
      EXPECT_TRUE(PosixExists(aside + "/inner/doc0.txt"));
      EXPECT_TRUE(PosixExists(Px(b + "/recv/top/other.txt")));
      fs::remove_all(Px(b + "/recv/top"));
      fs::rename(aside, Px(b + "/recv/top"));
    } else {
      EXPECT_TRUE(PosixExists(sourceAside + "/inner/doc0.txt"));
      EXPECT_TRUE(PosixExists(source + "/other.txt"));
      EXPECT_TRUE(PosixExists(Px(b + "/recv/top/inner/doc0.txt")));
      fs::remove_all(source);
      fs::rename(sourceAside, source);
    }
    // Once the folders are back, the next open finishes the work: the copy
    // taken back, or the source removed.
    EXPECT_EQ(rowsOf(mainA, "top"), c.copySwapped ? kDocuments : -1);
    EXPECT_EQ(records(recordA), 0);
    EXPECT_EQ(records(recordB), 0);
    EXPECT_EQ(PosixExists(source), c.copySwapped);
    EXPECT_EQ(PosixExists(Px(b + "/recv/top")), !c.copySwapped);
    EXPECT_EQ(rowsOf(mainB, "recv\\top"), c.copySwapped ? -1 : kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
      const std::string doc = "/top/inner/doc" + std::to_string(i) + ".txt";
      EXPECT_TRUE(PosixExists(c.copySwapped ? Px(a + doc) : Px(b + "/recv" + doc))) << i;
    }
  }
}

// The source folder of a move between desktops is swapped for a link while
// the move removes it, after its copy and rows went into the other desktop:
// what it emptied is gone, but the folder is not where it was proven, so
// the move keeps its record, and nothing outside is touched. While the swap
// lasts each open leaves it as it is; once the folder is back, the next
// open removes it.
TEST_F(FolderMoveLinkTest, ASourceSwappedForALinkWhileItIsRemovedKeepsItsRecord) {
  const std::string a = "ra", b = "rb", outside = Px("routside");
  const std::string mainA = Win(a) + "\\qx7.mdb", mainB = Win(b) + "\\qx7.mdb";
  MakeDesktops(a, b, true);
  MakeDir(Px(b + "/recv"));
  MakeFile(outside + "/doc0.txt", "someone else's");
  const std::string source = Px(a + "/top"), aside = Px(a + "/top-aside");
  bool swapped = false;
  stephooks::BeforeUnlink([&](const char* name) {
    if (fs::path(name).filename().string().rfind("doc", 0) != 0) return false;
    fs::rename(source, aside);
    fs::create_directory_symlink(outside, source);
    swapped = true;
    return true;
  });
  FolderMoveResult result;
  ASSERT_NO_FATAL_FAILURE(MoveTopBetween(a, b, &result));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(result, FolderMoveResult::SourceNotRemoved);
  const fs::path recordA = Px(a + "/_qx7setting"), recordB = Px(b + "/_qx7setting");
  for (int open = 0; open < 2; ++open) {
    EXPECT_EQ(RowsOf(mainA, "top"), -1);
    EXPECT_EQ(RowsOf(mainB, "recv\\top"), kDocuments);
  }
  EXPECT_EQ(RecordsIn(recordA), 1);
  EXPECT_EQ(RecordsIn(recordB), 1);
  EXPECT_TRUE(fs::is_symlink(source));
  EXPECT_TRUE(PosixExists(outside + "/doc0.txt"));

  fs::remove(source);
  fs::rename(aside, source);
  EXPECT_EQ(RowsOf(mainB, "recv\\top"), kDocuments);
  EXPECT_EQ(RecordsIn(recordA), 0);
  EXPECT_EQ(RecordsIn(recordB), 0);
  EXPECT_FALSE(PosixExists(source));
  for (int i = 0; i < kDocuments; ++i) {
    const std::string doc = "/recv/top/inner/doc" + std::to_string(i) + ".txt";
    EXPECT_TRUE(PosixExists(Px(b + doc))) << i;
  }
  EXPECT_TRUE(PosixExists(outside + "/doc0.txt"));
}

// A move inside one desktop whose receiving folder is swapped for another
// folder as the folder goes in, and whose folder then cannot go back
// because another folder took its old place meanwhile: the folder is in
// neither of its places, so the move keeps its record, and the next open
// leaves everything as it is while the swap lasts. Once the folders are
// back, the next open puts the folder back where its rows say it is.
TEST_F(FolderMoveLinkTest, AFolderThatCannotGoBackInsideADesktopKeepsItsRecord) {
  const std::string a = "w", b = "w-other";
  const std::string main = Win(a) + "\\qx7.mdb";
  MakeDesktops(a, b, false);
  const std::string source = Px(a + "/top"), recv = Px(a + "/recv"),
                    recvAside = Px(a + "/recv-aside");
  MakeDir(recv);
  int renames = 0;
  stephooks::BeforeRename([&](const char* newName) {
    if (fs::path(newName).filename() != "top") return false;
    if (++renames == 1) {
      // The folder goes in: the receiving folder is swapped.
      fs::rename(recv, recvAside);
      MakeDir(recv);
      return false;
    }
    // The folder goes back: its old place is taken.
    MakeDir(source);
    MakeFile(source + "/other.txt", "someone else's");
    return true;
  });
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb("", main, false));
  const FolderMoveResult result =
      MoveFolderWithinDesktop(db, Win(a) + "\\", "top", Win(a) + "\\recv\\", "recv");
  stephooks::Clear();
  db.Close();
  EXPECT_EQ(renames, 2);
  EXPECT_EQ(result, FolderMoveResult::TargetMissing);
  const fs::path settings = Px(a + "/_qx7setting");
  const auto records = [&] { return RecordsIn(settings); };
  EXPECT_EQ(records(), 1);
  const auto rowsOf = [&](const std::string& path) { return RowsOf(main, path); };
  // While the swap lasts each open leaves everything as it is.
  for (int open = 0; open < 2; ++open) EXPECT_EQ(rowsOf("top"), kDocuments);
  EXPECT_EQ(records(), 1);
  EXPECT_TRUE(PosixExists(recvAside + "/top/doc0.txt"));
  EXPECT_TRUE(PosixExists(source + "/other.txt"));

  // The folders back: the folder goes back to where its rows are.
  fs::remove_all(source);
  fs::remove_all(recv);
  fs::rename(recvAside, recv);
  EXPECT_EQ(rowsOf("top"), kDocuments);
  EXPECT_EQ(records(), 0);
  EXPECT_FALSE(PosixExists(recv + "/top"));
  for (int i = 0; i < kDocuments; ++i)
    EXPECT_TRUE(PosixExists(source + "/doc" + std::to_string(i) + ".txt")) << i;
}

}  // namespace
}  // namespace fstest
