// A desktop survives a crash in the middle of its compaction, an unreadable
// main file is put back from its backup, and refusals carry their codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "store/desktop_db.h"
#include "tests/store/kill_testing.h"
#include "tests/store/store_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

namespace fs = std::filesystem;
using storetest::Scalar;

constexpr long long kRows = 3000;

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { storetest::DeletePasswordSetting(); }

  // A desktop of kRows documents, a third of them deleted again (so the
  // compaction has pages to give back) and as many added.
  void FillDesktop() {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
    CAdoConnection& c = *db.MainConnection();
    ASSERT_EQ(c.BeginTrans(), 1);
    const std::string insert =
        "INSERT INTO ItemMST(FolderNo, Title, Comment) SELECT 1 AS "
        "FolderNo, 'document' AS Title, '" +
        std::string(300, 'c') + "' AS Comment";
    for (long long i = 0; i < kRows + kRows / 3; ++i) ASSERT_TRUE(c.Execute(insert.c_str()));
    ASSERT_TRUE(c.Execute("DELETE FROM ItemMST WHERE ItemNo % 4 = 0"));
    ASSERT_TRUE(c.CommitTrans());
    m_rows = Scalar(c, "SELECT Count(*) FROM ItemMST");
    ASSERT_GE(m_rows, kRows);
    db.Close();
  }

  // Opens the desktop as a user would after the crash: it must open, with
  // every row.
  void ExpectEveryRow(const std::string& when) {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << when << ": " << db.GetErrorText();
    EXPECT_EQ(Scalar(*db.MainConnection(), "SELECT Count(*) FROM ItemMST"), m_rows) << when;
    db.Close();
  }

  // The compaction, as the work of a child process.
  killtest::ChildWork Compaction() {
    return [this](const std::function<void()>& ready) {
      ready();
      CDesktopDb db;
      return CompactDesktopDb(db, m_desktop.Main()) ? 0 : 1;
    };
  }

  storetest::Desktop m_desktop;
  long long m_rows = 0;
};

TEST_F(CrashSafetyTest, ACompactionKilledAtAnyMomentLosesNoRow) {
  FillDesktop();
  if (HasFatalFailure()) return;
  const killtest::SweepCounts counts =
      killtest::KillSweep(20261213, 50, 300, Compaction(), [this](const std::string& round) {
        ExpectEveryRow(round);
        return !HasFailure();
      });
  std::printf("compaction: %d kills, %d runs finished before their kill\n", counts.killed,
              counts.finished);
  if (HasFailure()) return;
  EXPECT_GE(counts.killed, 50);
  // Whatever the kills left behind, the next compaction completes.
  ASSERT_EQ(killtest::RunChild(Compaction(), -1).exitCode, 0);
  ExpectEveryRow("after the last compaction");
  EXPECT_TRUE(fs::exists(m_desktop.folder.Posix("qx7.mdb.bk")));
  EXPECT_FALSE(fs::exists(m_desktop.folder.Posix("qx7.mdb.compacting")));
}

// A main file that is gone or unreadable beside a sound backup (what an
// older compaction left when it was killed) is put back at the open, which
// says so; an unreadable file is kept aside, never deleted.
TEST_F(CrashSafetyTest, AnOpenPutsBackTheBackupOfAMissingOrUnreadableFile) {
  FillDesktop();
  if (HasFatalFailure()) return;
  const std::string main = m_desktop.folder.Posix("qx7.mdb");
  const std::string backup = main + ".bk";
  const auto sound = storetest::ReadFile(main);
  struct Case {
    const char* name;
    bool present;
    size_t keep;  // bytes of the main file left (a cut-short file)
  };
  const Case cases[] = {
      {"missing", false, 0},
      {"empty", true, 0},
      {"cut short", true, 3000},
      {"half written", true, 4096 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storetest::WriteFile(backup, sound);
    fs::remove(main);
    fs::remove(main + ".damaged");
    if (c.present)
      storetest::WriteFile(main, std::vector<unsigned char>(sound.begin(), sound.begin() + c.keep));
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
    EXPECT_TRUE(db.WasRestoredFromBackup());
    EXPECT_EQ(db.GetErrorCode(), 0);
    EXPECT_NE(db.GetErrorText().find("バックアップから復元"), std::string::npos);
    EXPECT_EQ(Scalar(*db.MainConnection(), "SELECT Count(*) FROM ItemMST"), m_rows);
    db.Close();
    EXPECT_EQ(fs::exists(main + ".damaged"), c.present);
    EXPECT_FALSE(fs::exists(backup));
  }

  // A sound file is never replaced, and a backup that is not sound is never
  // put back.
  storetest::WriteFile(backup, {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});
  {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
    EXPECT_FALSE(db.WasRestoredFromBackup());
  }
  fs::remove(main);
  CDesktopDb db;
  EXPECT_FALSE(db.OpenDesktopDb("", m_desktop.Main(), false));
  EXPECT_FALSE(fs::exists(main));
  EXPECT_EQ(storetest::ReadFile(backup).size(), 8u);
}

// A compaction whose last rename fails (here: a folder holds the backup's
// name) answers with the file system's error and leaves the file as it was.
TEST_F(CrashSafetyTest, AFailedRenameAnswersWithAnErrorCode) {
  FillDesktop();
  if (HasFatalFailure()) return;
  const std::string backup = m_desktop.folder.Posix("qx7.mdb.bk");
  fs::create_directories(backup + "/inside");
  CDesktopDb db;
  EXPECT_FALSE(CompactDesktopDb(db, m_desktop.Main()));
  EXPECT_NE(db.GetErrorCode(), 0);
  EXPECT_FALSE(db.GetErrorText().empty());
  EXPECT_TRUE(fs::is_directory(backup));
  EXPECT_FALSE(fs::exists(m_desktop.folder.Posix("qx7.mdb.compacting")));
  ExpectEveryRow("after the failed compaction");
}

TEST_F(CrashSafetyTest, AFolderUnderTheMainFilesNameIsRefusedWithAccessDenied) {
  const std::string folder = m_desktop.folder.Win("folder.mdb");
  fs::create_directories(m_desktop.folder.Posix("folder.mdb"));
  CDesktopDb db;
  EXPECT_FALSE(db.OpenDesktopDb("", folder, false));
  EXPECT_EQ(db.GetErrorCode(), 5);  // ERROR_ACCESS_DENIED
  EXPECT_FALSE(db.GetErrorText().empty());
  EXPECT_FALSE(db.IsOpen());
}

TEST(ClientNameTest, OnlyWholeCharactersAreReplaced) {
  struct Case {
    const char* user;
    const char* computer;
    const char* expected;
  };
  const Case cases[] = {
      {"a.b", "PC!1", "a_b@PC_1"},
      {"it's", "[X]", "it_s@_X_"},
      // The second bytes of "ゼ" (0x83 0x5B) and "ゾ" (0x83 0x5D) are no
      // brackets; "ダ" (0x83 0x5F) is another character.
      {"ゼゾ", "PC", "ゼゾ@PC"},
      {"\x83\x5B.", "PC", "\x83\x5B_@PC"},
      // A lead byte at the very end stands alone.
      {"name", "PC\x83", "name@PC\x83"},
  };
  for (const Case& c : cases) {
    EXPECT_SJIS_EQ(c.expected, MakeClientName(c.user, c.computer));
  }
  EXPECT_NE(MakeClientName("ゼゾ", "PC"), MakeClientName("ダダ", "PC"));
}

}  // namespace
