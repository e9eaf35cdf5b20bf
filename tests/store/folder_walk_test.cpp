// Walks that register many folders: their rows are saved together in
// transactions, a stopped walk keeps what it registered, and the folder rows
// read once for a walk stay right while rows change during it.
#include <functional>
#include <string>
#include <vector>

#include "tests/store/filing_store_testing.h"

namespace fstest {
namespace {

class FolderWalkTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_number = AddLocalDesktop("desk");
    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, m_number);
  }

  // Wraps the import hook: `before` runs before each file is registered.
  void BeforeEachImport(std::function<bool(const FolderRecord&, const std::string&)> before) {
    FilingStoreHooks hooks = Store().Hooks();
    auto import = hooks.importFileToFolder;
    hooks.importFileToFolder =
        [import, before](CDesktopDb* db, FolderRecord& folder, const std::string& directory,
                         const std::string& name, LONG& count, int limit, int mode) {
          if (before(folder, name)) return true;
          return import(db, folder, directory, name, count, limit, mode);
        };
    Store().SetHooks(hooks);
  }

  LONG AddFolderRow(const std::string& path) {
    FolderRecord row = FolderOf(path);
    EXPECT_TRUE(Db().AddFolder(row)) << Db().GetErrorText();
    return row.FolderNo;
  }

  // The row of a path, without adding one.
  LONG RowOf(const std::string& path) {
    FolderRecord row = FolderOf(path);
    return Store().FindFolderByPath(nullptr, row, true) == 0 ? row.FolderNo : 0;
  }

  long Level() { return Db().MainConnection()->GetTransactionLevel(); }

  LONG m_number = 0;
  FolderRecord m_root;
};

TEST_F(FolderWalkTest, RowsChangedDuringAWalkAreFoundAsTheyAreNow) {
  for (const char* file :
       {"desk/top.pdf", "desk/a/a1.pdf", "desk/a/b/b1.pdf", "desk/c/c1.pdf", "desk/d/d1.pdf"})
    MakeFile(Px(file));
  // "A" stands for the folder "a" (paths compare without case); a second
  // row of the same path comes later and is never the one used.
  const LONG a = AddFolderRow("A");
  const LONG second = AddFolderRow("a");
  const LONG b = AddFolderRow("a\\b");
  const LONG c = AddFolderRow("c");
  // While the first file is registered (the walk has read the rows), the
  // program's own actions change rows: one deleted, one renamed, one added.
  LONG d = 0;
  BeforeEachImport([&](const FolderRecord&, const std::string& name) {
    if (name == "top.pdf") {
      EXPECT_TRUE(Db().DeleteFolder(b));
      FolderRecord renamed = FolderOf("c-old");
      renamed.FolderNo = c;
      EXPECT_TRUE(Db().UpdateFolder(renamed));
      d = AddFolderRow("d");
    }
    return false;
  });
  FolderRecord root = m_root;
  EXPECT_FALSE(Store().ScanFolderFiles(nullptr, root));
  EXPECT_EQ(0, Level());

  // (A folder below "a" takes its path from the row found for "a".)
  EXPECT_EQ((std::vector<std::string>{"", "A", "A\\b", "a", "c", "c-old", "d"}), FolderPaths());
  EXPECT_EQ((std::vector<std::string>{"a1.pdf"}), ItemNames(a));
  EXPECT_TRUE(ItemNames(second).empty());
  const LONG newB = RowOf("a\\b"), newC = RowOf("c");
  EXPECT_NE(b, newB);
  EXPECT_NE(c, newC);
  EXPECT_EQ((std::vector<std::string>{"b1.pdf"}), ItemNames(newB));
  EXPECT_EQ((std::vector<std::string>{"c1.pdf"}), ItemNames(newC));
  EXPECT_TRUE(ItemNames(c).empty());
  EXPECT_EQ((std::vector<std::string>{"d1.pdf"}), ItemNames(d));
  EXPECT_EQ((std::vector<std::string>{"top.pdf"}), ItemNames(m_root.FolderNo));
}

TEST_F(FolderWalkTest, AWalkSavesItsRowsTogetherAndKeepsThemWhenStopped) {
  for (const char* folder : {"desk/x", "desk/y"}) {
    for (int i = 0; i < 4; ++i)
      MakeFile(Px(std::string(folder) + "/f" + std::to_string(i) + ".pdf"));
  }
  // Every file after the first is registered inside the walk's transaction.
  int imports = 0, insideTransaction = 0;
  int stopAfter = 1 << 30;
  BeforeEachImport([&](const FolderRecord&, const std::string&) {
    if (Level() > 0) ++insideTransaction;
    return ++imports > stopAfter;
  });
  FolderRecord root = m_root;
  EXPECT_FALSE(Store().ScanFolderFiles(nullptr, root));
  EXPECT_EQ(8, imports);
  EXPECT_EQ(8, insideTransaction);
  EXPECT_EQ(0, Level());
  EXPECT_EQ(4u, ItemNames(RowOf("x")).size());
  EXPECT_EQ(4u, ItemNames(RowOf("y")).size());

  // Stopped by the import halfway through the second folder: the rows
  // registered before stay, and no transaction is left open.
  for (const char* folder : {"desk/x", "desk/y"}) {
    for (int i = 4; i < 8; ++i)
      MakeFile(Px(std::string(folder) + "/f" + std::to_string(i) + ".pdf"));
  }
  imports = 0;
  stopAfter = 6;
  root = m_root;
  EXPECT_TRUE(Store().ScanFolderFiles(nullptr, root));
  EXPECT_EQ(0, Level());
  EXPECT_EQ(8u, ItemNames(RowOf("x")).size());
  EXPECT_EQ(6u, ItemNames(RowOf("y")).size());

  // One folder synchronised alone, stopped after one file.
  MakeFile(Px("desk/x/late.pdf"));
  MakeFile(Px("desk/x/later.pdf"));
  imports = 0;
  stopAfter = 1;
  FolderRecord x = FolderOf("x");
  EXPECT_TRUE(Store().SyncFolderWithDisk(nullptr, x, 1));
  EXPECT_EQ(0, Level());
  EXPECT_EQ(9u, ItemNames(RowOf("x")).size());
}

TEST_F(FolderWalkTest, AWalkInsideTheCallersTransactionLeavesItToTheCaller) {
  MakeFile(Px("desk/x/one.pdf"));
  MakeFile(Px("desk/two.pdf"));
  CAdoConnection& connection = *Db().MainConnection();
  ASSERT_EQ(1, connection.BeginTrans());
  FolderRecord root = m_root;
  EXPECT_FALSE(Store().ScanFolderFiles(nullptr, root));
  EXPECT_EQ(1, Level());
  ASSERT_TRUE(connection.RollbackTrans());
  EXPECT_EQ(0, RowOf("x"));
  EXPECT_TRUE(ItemNames(m_root.FolderNo).empty());
}

}  // namespace
}  // namespace fstest
