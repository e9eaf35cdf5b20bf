// Super-journals: the list of journals that a commit across the main file
// and an attached one keeps until it is done. One that a journal still
// names is kept until the engine rolls that journal back; one that nothing
// names is removed when a connection that writes the files opens, and only
// a regular file of the engine's own name whose every journal is one of the
// connection's files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "tests/platform/db/db_testing.h"
#include "tests/platform/db/fault_vfs.h"

namespace {

namespace fs = std::filesystem;
using dbtest::Exec;
using dbtest::LastError;
using dbtest::Scalar;

// Runs `work` in a forked child; whether the child was killed (SIGKILL).
bool KilledInChild(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> SuperJournals(const dbtest::TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Posix())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("main.mdb-mj", 0) == 0) names.push_back(name);
  }
  return names;
}

class SuperJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { dbtest::CreateDesktop(m_folder); }

  bool Open(CAdoConnection& c) {
    return c.Open(m_folder.Win("main.mdb").c_str(), adModeReadWrite, dbtest::kPassword);
  }

  dbtest::TempFolder m_folder;
};

// A commit killed while the thumbnail file was written, both journals
// naming the super-journal, and opened again while the thumbnail file is
// away (its journal left in its place): the main file is rolled back, and
// the super-journal stays, since the thumbnail file's journal names it.
// Once the file is back, the next open rolls it back too, and the engine
// removes the super-journal.
TEST_F(SuperJournalTest, OneThatAJournalStillNamesStaysUntilThatJournalIsRolledBack) {
  const bool killed = KilledInChild([this] {
    faultvfs::Install();
    bool superJournal = false;
    faultvfs::Watch([&](faultvfs::FileRole role, faultvfs::Step step, const char* path) {
      if (role == faultvfs::FileRole::SuperJournal && step == faultvfs::Step::Synced)
        superJournal = true;
      const std::string file = path;
      if (superJournal && role == faultvfs::FileRole::Database && step == faultvfs::Step::Write &&
          file.size() > 13 && file.compare(file.size() - 13, 13, "mainthumb.mdb") == 0)
        raise(SIGKILL);
    });
    CAdoConnection c;
    if (!Open(c) || c.BeginTrans() != 1) return 2;
    if (!c.Execute("INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'doc' AS Title") ||
        !c.Execute("INSERT INTO ThumbMST SELECT 1 AS ItemNo, 39000.5 AS ThumbDateTime, 8 AS "
                   "ThumbSizeX, 6 AS ThumbSizeY, NULL AS ThumbData"))
      return 3;
    c.CommitTrans();
    return 4;
  });
  ASSERT_TRUE(killed);
  ASSERT_EQ(1u, SuperJournals(m_folder).size());
  ASSERT_TRUE(fs::exists(m_folder.Posix("mainthumb.mdb-journal")));

  fs::rename(m_folder.Posix("mainthumb.mdb"), m_folder.Posix("away.mdb"));
  {
    CAdoConnection c;
    ASSERT_TRUE(Open(c)) << LastError(c);
    EXPECT_EQ(0, Scalar(c, "SELECT Count(*) FROM ItemMST"));
  }
  EXPECT_EQ(1u, SuperJournals(m_folder).size());
  EXPECT_TRUE(fs::exists(m_folder.Posix("mainthumb.mdb-journal")));

  fs::rename(m_folder.Posix("away.mdb"), m_folder.Posix("mainthumb.mdb"));
  CAdoConnection c;
  ASSERT_TRUE(Open(c)) << LastError(c);
  EXPECT_EQ(0, Scalar(c, "SELECT Count(*) FROM ItemMST"));
  EXPECT_EQ(0, Scalar(c, "SELECT Count(*) FROM ThumbMST"));
  EXPECT_TRUE(SuperJournals(m_folder).empty());
  EXPECT_FALSE(fs::exists(m_folder.Posix("mainthumb.mdb-journal")));
}

// What lies under a super-journal's name beside the main file when a
// connection opens: only a stale one of the engine's own name that lists
// the connection's journals alone goes; a link (and what it points to), a
// FIFO, one that lists another file's journal, and names the engine never
// gives stay.
TEST_F(SuperJournalTest, OnlyAStaleRegularFileOfTheEnginesNameListingTheConnectionsJournalsGoes) {
  const std::string main = fs::canonical(m_folder.Posix("main.mdb")).string();
  const std::string thumb = fs::canonical(m_folder.Posix("mainthumb.mdb")).string();
  const auto list = [](const std::vector<std::string>& journals) {
    std::string text;
    for (const std::string& journal : journals) text += journal + '\0';
    return text;
  };
  dbtest::TempFolder outside;
  const std::string target = outside.Posix("target");
  std::ofstream(target) << list({main + "-journal"});
  struct Plant {
    const char* name;
    enum { File, Link, Fifo } kind;
    std::string content;
    bool goes;
  };
  const Plant plants[] = {
      {"main.mdb-mj0A1B2C9D3", Plant::File, list({main + "-journal", thumb + "-journal"}), true},
      {"main.mdb-mj4E5F6A9B7", Plant::File, "", true},
      {"main.mdb-mj1A2B3C4D", Plant::File, list({main + "-journal"}), true},
      {"main.mdb-mj0000009AA", Plant::File, list({main + "-journal", "/elsewhere/x.mdb-journal"}),
       false},
      {"main.mdb-mj0000009BB", Plant::Link, "", false},
      {"main.mdb-mj0000009CC", Plant::Fifo, "", false},
      {"main.mdb-mj00000G9DD", Plant::File, "", false},
      {"main.mdb-MJ0000009EE", Plant::File, "", false},
      {"Main.mdb-mj0000009FF", Plant::File, "", false},
      {"main.mdb-mj000009A", Plant::File, "", false},
  };
  for (const Plant& plant : plants) {
    const std::string path = m_folder.Posix(plant.name);
    if (plant.kind == Plant::File) std::ofstream(path, std::ios::binary) << plant.content;
    if (plant.kind == Plant::Link) fs::create_symlink(target, path);
    if (plant.kind == Plant::Fifo) {
      ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    }
  }
  CAdoConnection c;
  ASSERT_TRUE(Open(c)) << LastError(c);
  for (const Plant& plant : plants) {
    const bool left = fs::exists(fs::symlink_status(m_folder.Posix(plant.name)));
    EXPECT_NE(plant.goes, left) << plant.name;
  }
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(1, Scalar(c, "SELECT 1"));
}

}  // namespace
