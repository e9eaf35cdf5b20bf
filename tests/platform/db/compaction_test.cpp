// Compacting a database file where it lies, and putting its backup back.
#include <gtest/gtest.h>

#include <filesystem>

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
  // What a compaction that died left behind, and an empty journal of a
  // writer that died before writing it: none of it may stop this one.
  dbtest::WriteFile(Px("main.mdb.compacting"), {'h', 'a', 'l', 'f'});
  dbtest::WriteFile(Px("main.mdb.compacting-journal"), {'j'});
  dbtest::WriteFile(Px("main.mdb.bk.new"), {'n'});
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

  // A backup that is not sound is left where it is.
  fs::remove(Px("main.mdb"));
  dbtest::WriteFile(Px("main.mdb.bk"),
                    std::vector<unsigned char>(sound.begin(), sound.begin() + 100));
  EXPECT_EQ(RestoreDatabaseFromBackup(Main().c_str(), Backup().c_str(), &error),
            BackupRestore::NotNeeded);
  EXPECT_FALSE(fs::exists(Px("main.mdb")));
}

}  // namespace
