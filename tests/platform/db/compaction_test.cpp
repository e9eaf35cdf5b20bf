// Compacting a database file where it lies, and putting its backup back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/catalog.h"
#include "tests/platform/db/db_testing.h"

namespace {

namespace fs = std::filesystem;
using dbtest::Exec;
using dbtest::Scalar;

class CompactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::CreateDesktop(m_folder);
    CAdoConnection c;
    ASSERT_TRUE(c.Open(Main().c_str(), adModeReadWrite, dbtest::kPassword));
    ASSERT_EQ(c.BeginTrans(), 1);
    for (int i = 0; i < 400; ++i) {
      Exec(c, "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, '" +
                  std::string(200, 'x') + "' AS Title");
    }
    Exec(c, "DELETE FROM ItemMST WHERE ItemNo > 100");
    ASSERT_TRUE(c.CommitTrans());
  }
  std::string Main() const { return m_folder.Win("main.mdb"); }
  std::string Backup() const { return m_folder.Win("main.mdb.bk"); }
  std::string Px(const char* name) const { return m_folder.Posix(name); }

  dbtest::TempFolder m_folder;
};

TEST_F(CompactionTest, TheCopyTakesTheNameAndTheOriginalBecomesTheBackup) {
  const auto original = dbtest::ReadFile(Px("main.mdb"));
  // An empty journal of a writer that died before writing it does not stop
  // the compaction.
  dbtest::WriteFile(Px("main.mdb-journal"), {});
  dbtest::WriteFile(Px("main.mdb.bk"), {'o', 'l', 'd'});

  CAdoError error;
  ASSERT_TRUE(CompactDatabaseFile(Main().c_str(), Backup().c_str(), dbtest::kPassword, &error))
      << error.Description;
  EXPECT_EQ(dbtest::ReadFile(Px("main.mdb.bk")), original);
  EXPECT_LT(fs::file_size(Px("main.mdb")), original.size());
  for (const char* gone : {"main.mdb.compacting", "main.mdb.compacting-journal", "main.mdb.bk.new",
                           "main.mdb-journal"})
    EXPECT_FALSE(fs::exists(Px(gone))) << gone;

  CAdoConnection c;
  ASSERT_TRUE(c.Open(Main().c_str(), adModeReadWrite, dbtest::kPassword));
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ItemMST"), 100);
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ThumbMST"), 0);  // the link survives
  c.Close();
  CAdoConnection wrong;
  EXPECT_FALSE(wrong.Open(Main().c_str(), adModeReadWrite, "other"));

  // Another password: nothing is touched.
  const auto compacted = dbtest::ReadFile(Px("main.mdb"));
  EXPECT_FALSE(CompactDatabaseFile(Main().c_str(), Backup().c_str(), "other", &error));
  EXPECT_EQ(error.Number, static_cast<HRESULT>(0x80040E4D));
  EXPECT_EQ(dbtest::ReadFile(Px("main.mdb")), compacted);
  EXPECT_EQ(dbtest::ReadFile(Px("main.mdb.bk")), original);
}

// A file under the name of one of the compaction's work files was not made
// by it (a compaction that died may have left it, or it is the user's): the
// compaction refuses and names it, and every file stays as it was.
TEST_F(CompactionTest, AFileUnderAWorkFilesNameStopsTheCompactionUntouched) {
  const auto original = dbtest::ReadFile(Px("main.mdb"));
  const std::vector<unsigned char> users = {'m', 'i', 'n', 'e'};
  const auto names = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(m_folder.Posix("")))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const char* work :
       {"main.mdb.compacting", "main.mdb.compacting-journal", "main.mdb.bk.new"}) {
    SCOPED_TRACE(work);
    std::vector<std::string> expected = names();
    expected.push_back(work);
    std::sort(expected.begin(), expected.end());
    dbtest::WriteFile(Px(work), users);
    CAdoError error;
    EXPECT_FALSE(CompactDatabaseFile(Main().c_str(), Backup().c_str(), dbtest::kPassword, &error));
    EXPECT_NE(std::string::npos, error.Description.find(Px(work))) << error.Description;
    EXPECT_EQ(dbtest::ReadFile(Px(work)), users);
    EXPECT_EQ(dbtest::ReadFile(Px("main.mdb")), original);
    EXPECT_FALSE(fs::exists(Px("main.mdb.bk")));
    EXPECT_EQ(expected, names());
    fs::remove(Px(work));
  }
  // A link under the copy's name is not followed.
  fs::create_symlink(Px("elsewhere"), Px("main.mdb.compacting"));
  CAdoError error;
  EXPECT_FALSE(CompactDatabaseFile(Main().c_str(), Backup().c_str(), dbtest::kPassword, &error));
  EXPECT_FALSE(fs::exists(Px("elsewhere")));
  fs::remove(Px("main.mdb.compacting"));
  EXPECT_TRUE(CompactDatabaseFile(Main().c_str(), Backup().c_str(), dbtest::kPassword, &error))
      << error.Description;
  EXPECT_EQ(dbtest::ReadFile(Px("main.mdb.bk")), original);
}

TEST_F(CompactionTest, ABackupIsPutBackOnlyForAFileThatCannotBeRead) {
  const auto sound = dbtest::ReadFile(Px("main.mdb"));
  CAdoError error;
  // No backup, or a readable file: nothing to do.
  EXPECT_EQ(RestoreDatabaseFromBackup(Main().c_str(), Backup().c_str(), &error),
            BackupRestore::NotNeeded);
  dbtest::WriteFile(Px("main.mdb.bk"), sound);
  EXPECT_EQ(RestoreDatabaseFromBackup(Main().c_str(), Backup().c_str(), &error),
            BackupRestore::NotNeeded);

  // Gone, with a journal of the file that was there.
  fs::remove(Px("main.mdb"));
  dbtest::WriteFile(Px("main.mdb-journal"), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(RestoreDatabaseFromBackup(Main().c_str(), Backup().c_str(), &error),
            BackupRestore::Restored);
  EXPECT_EQ(dbtest::ReadFile(Px("main.mdb")), sound);
  EXPECT_FALSE(fs::exists(Px("main.mdb-journal")));
  EXPECT_FALSE(fs::exists(Px("main.mdb.bk")));

  // A file under the name the unreadable file would be kept under, or its
  // journal, is not replaced: the file and its journal are kept aside under
  // the next free name.
  const std::vector<unsigned char> users = {'m', 'i', 'n', 'e'};
  const std::vector<unsigned char> unreadable(4096, 'z');
  const std::vector<unsigned char> journal = {1, 2, 3};
  fs::remove(Px("main.mdb.damaged-journal"));  // the journal put aside above
  for (const char* taken : {"main.mdb.damaged", "main.mdb.damaged-journal"}) {
    SCOPED_TRACE(taken);
    dbtest::WriteFile(Px("main.mdb"), unreadable);
    dbtest::WriteFile(Px("main.mdb-journal"), journal);
    dbtest::WriteFile(Px("main.mdb.bk"), sound);
    dbtest::WriteFile(Px(taken), users);
    EXPECT_EQ(RestoreDatabaseFromBackup(Main().c_str(), Backup().c_str(), &error),
              BackupRestore::Restored)
        << error.Description;
    EXPECT_EQ(dbtest::ReadFile(Px("main.mdb")), sound);
    EXPECT_EQ(dbtest::ReadFile(Px(taken)), users);
    EXPECT_EQ(dbtest::ReadFile(Px("main.mdb.damaged.1")), unreadable);
    EXPECT_EQ(dbtest::ReadFile(Px("main.mdb.damaged.1-journal")), journal);
    EXPECT_FALSE(fs::exists(Px("main.mdb-journal")));
    for (const char* name : {taken, "main.mdb.damaged.1", "main.mdb.damaged.1-journal"})
      fs::remove(Px(name));
  }
  dbtest::WriteFile(Px("main.mdb.bk"), sound);

  // A backup that is not sound is left where it is.
  fs::remove(Px("main.mdb"));
  dbtest::WriteFile(Px("main.mdb.bk"),
                    std::vector<unsigned char>(sound.begin(), sound.begin() + 100));
  EXPECT_EQ(RestoreDatabaseFromBackup(Main().c_str(), Backup().c_str(), &error),
            BackupRestore::NotNeeded);
  EXPECT_FALSE(fs::exists(Px("main.mdb")));
}

}  // namespace
