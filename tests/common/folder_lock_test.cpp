#include "common/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "child_roles.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "common_test_env.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/without_file_rights.h"

namespace {

using common_test::CommonTest;
using common_test::Exists;
using common_test::MakeFile;
using common_test::MakeFolder;
using common_test::Q;
using common_test::ReadWholeFile;
using common_test::ZPath;

class FolderLocks : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    MakeFolder(Q("shared"));
    m_own = MakeLowerSjis(GetUserAtComputer()) + ".lock";
  }
  void TearDown() override {
    SetLockTimeReaderForTesting(nullptr);
    CommonTest::TearDown();
  }

  // Gives the lock files of the folder creation times in seconds; the own
  // lock file is at `ownTime`.
  void SetAges(long long ownTime, std::map<std::string, long long> others) {
    SetLockTimeReaderForTesting(
        [this, ownTime, others](const std::string& path, long long& seconds) {
          const std::string name = path.substr(path.rfind('\\') + 1);
          if (MakeLowerSjis(name) == m_own) {
            seconds = ownTime;
            return true;
          }
          auto it = others.find(name);
          if (it == others.end()) return false;
          seconds = it->second;
          return true;
        });
  }

  std::string Lock(const std::string& name) const { return Q("shared\\" + name); }

  std::string m_own;
};

TEST_F(FolderLocks, AgeDecidesBetweenUsers) {
  const struct {
    long long otherTime;  // the own lock is made at 1000
    bool acquired;
  } kCases[] = {
      {1000 - 60, true},   // 60 s older: stale, deleted
      {1000 - 59, false},  // less than 60 s older: live
      {1000, false},
      {1000 + 5, false},  // made after the own one: live
  };
  for (const auto& c : kCases) {
    MakeFile(Lock("taro@pc1.lock"), "");
    SetAges(1000, {{"taro@pc1.lock", c.otherTime}});
    std::string other;
    EXPECT_EQ(c.acquired, AcquireFolderLock(Q("shared"), &other)) << c.otherTime;
    EXPECT_EQ(c.acquired, Exists(Lock(m_own))) << c.otherTime;
    EXPECT_EQ(!c.acquired, Exists(Lock("taro@pc1.lock"))) << c.otherTime;
    EXPECT_SJIS_EQ(c.acquired ? "" : "taro@pc1", other);
    if (c.acquired) {
      EXPECT_TRUE(ReleaseFolderLock(Q("shared")));
    }
    DeleteFile(Lock("taro@pc1.lock").c_str());
  }
}

TEST_F(FolderLocks, NamesTheOtherUser) {
  MakeFile(Lock(".lock"), "");
  SetAges(1000, {{".lock", 990}});
  std::string other;
  EXPECT_FALSE(AcquireFolderLock(Q("shared"), &other));
  EXPECT_SJIS_EQ("他のユーザー", other);
  EXPECT_FALSE(AcquireFolderLock(Q("shared"), nullptr));  // the name is optional
}

TEST_F(FolderLocks, ReusesTheOwnLockAndReleasesIt) {
  MakeFile(Lock(m_own), "left behind");
  std::string other;
  EXPECT_TRUE(AcquireFolderLock(Q("shared"), &other));
  EXPECT_EQ("", ReadWholeFile(Lock(m_own)));  // truncated, not counted as another user's
  EXPECT_TRUE(ReleaseFolderLock(Q("shared")));
  EXPECT_FALSE(Exists(Lock(m_own)));
  EXPECT_FALSE(ReleaseFolderLock(Q("shared")));  // nothing left to release
  EXPECT_FALSE(ReleaseFolderLock(Q("missing")));
}

TEST_F(FolderLocks, TheLockLandsInTheFolderOfThatCase) {
  // Two folders only a case-sensitive disk can hold side by side.
  ASSERT_EQ(0, mkdir(Px("Docs").c_str(), 0700));
  ASSERT_EQ(0, mkdir(Px("docs").c_str(), 0700));
  const std::string name = platform::text::ToUtf8(m_own).value();
  EXPECT_TRUE(AcquireFolderLock(Q("Docs"), nullptr));
  EXPECT_EQ(0, access(Px("Docs/" + name).c_str(), F_OK));
  EXPECT_NE(0, access(Px("docs/" + name).c_str(), F_OK));
  EXPECT_TRUE(ReleaseFolderLock(Q("Docs")));
  EXPECT_NE(0, access(Px("Docs/" + name).c_str(), F_OK));
}

TEST_F(FolderLocks, WorkGoesOnWhereNoLockCanBeMade) {
  EXPECT_TRUE(AcquireFolderLock(Q("missing"), nullptr));
  chmod(Px("shared").c_str(), 0500);
  {
    quillary::testing::CWithoutFileRights ordinaryUser;
    ASSERT_TRUE(ordinaryUser.Dropped());
    EXPECT_TRUE(AcquireFolderLock(Q("shared"), nullptr));
  }
  chmod(Px("shared").c_str(), 0700);
  EXPECT_FALSE(Exists(Lock(m_own)));  // none could be made
}

std::string ReadText(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The other user is a second process that runs as root on a computer named
// OTHERPC (a user and host namespace of its own), so its lock file differs
// from this process's even for the same login.
TEST_F(FolderLocks, TwoProcessesTakeTurns) {
  const std::string folder = ZPath(Px("shared"));
  const std::string result = Root() + "/other.txt";
  const std::string mine = MakeLowerSjis(GetUserAtComputer());

  ASSERT_TRUE(AcquireFolderLock(folder, nullptr));
  const int refused = common_test::RunChild({"lock", "acquire", folder, result});
  if (refused == common_test::kChildCannotIsolate) {
    ReleaseFolderLock(folder);
    GTEST_SKIP() << "no user namespaces here: a second identity cannot be made";
  }
  EXPECT_EQ(1, refused);
  EXPECT_SJIS_EQ(mine, ReadText(result));
  EXPECT_FALSE(Exists(Lock("root@otherpc.lock")));  // the loser removed its own lock

  ASSERT_TRUE(ReleaseFolderLock(folder));
  EXPECT_EQ(0, common_test::RunChild({"lock", "acquire", folder, result}));
  EXPECT_TRUE(Exists(Lock("root@otherpc.lock")));

  std::string other;
  EXPECT_FALSE(AcquireFolderLock(folder, &other));  // the other lock is younger than 60 s
  EXPECT_SJIS_EQ("root@otherpc", other);
  EXPECT_FALSE(Exists(Lock(m_own)));

  EXPECT_EQ(0, common_test::RunChild({"lock", "release", folder, result}));
  EXPECT_TRUE(AcquireFolderLock(folder, &other));
  EXPECT_TRUE(ReleaseFolderLock(folder));
}

}  // namespace
