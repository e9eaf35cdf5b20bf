// Item and folder locks between the clients of a shared desktop: another
// client in this process, and another client in a second process that takes,
// refuses and releases locks and is killed while it holds some.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ole_date.h"
#include "platform/fs/fileapi.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "tests/store/open_desktop_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

// The second computer's client name.
constexpr const char* kPeerName = "peer@OTHERPC";
// The environment variable that makes the test binary the peer process: it
// holds the desktop's main file.
constexpr const char* kPeerVariable = "QUILLARY_LOCK_PEER_DESKTOP";
// The peer's command and reply pipes.
constexpr int kPeerCommandFd = 3;
constexpr int kPeerReplyFd = 4;

// Sets the last access of a file to `seconds` after now, whole seconds, and
// answers that moment as a local date, as the lock dates read it. A moment
// after every write keeps reads from moving it.
COleDateTime SetAccessTime(const std::string& posixPath, const std::string& winPath,
                           long long seconds) {
  struct timespec times[2] = {{time(nullptr) + seconds, 0}, {0, UTIME_OMIT}};
  EXPECT_EQ(utimensat(AT_FDCWD, posixPath.c_str(), times, 0), 0);
  WIN32_FILE_ATTRIBUTE_DATA data;
  FILETIME local;
  SYSTEMTIME st;
  EXPECT_TRUE(GetFileAttributesEx(winPath.c_str(), GetFileExInfoStandard, &data));
  EXPECT_TRUE(FileTimeToLocalFileTime(&data.ftLastAccessTime, &local));
  EXPECT_TRUE(FileTimeToSystemTime(&local, &st));
  return COleDateTime(st);
}

class LocksTest : public opentest::OpenDesktopTest {
 protected:
  void SetUp() override {
    OpenDesktopTest::SetUp();
    // Another client of the same desktop, as from another computer.
    ASSERT_TRUE(m_peer.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), false));
    ASSERT_TRUE(m_peer.RegisterConnectionAsForTesting(kPeerName));
    ASSERT_NE(m_peer.GetUserID(), m_db.GetUserID());
  }

  void InsertLock(const char* table, const char* key, LONG number, LONG user,
                  const std::string& date) {
    Exec(std::string("INSERT INTO ") + table + " SELECT " + std::to_string(number) + " AS " + key +
         ", " + std::to_string(user) + " AS UserID , " + date + " AS LockDate");
  }

  CDesktopDb m_peer;
};

TEST_F(LocksTest, ALockIsTakenOnceAndRefusedToOthersUntilReleased) {
  ASSERT_TRUE(m_db.LockItem(5));
  // Held already: true again without another row.
  EXPECT_TRUE(m_db.LockItemAlias(5));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemLock"), 1);
  EXPECT_EQ(Scalar("SELECT UserID FROM ItemLock WHERE ItemNo = 5"), m_db.GetUserID());

  EXPECT_FALSE(m_peer.LockItem(5));
  EXPECT_EQ(m_peer.GetErrorCode(), 0);
  std::string holder = "stale";
  ASSERT_TRUE(m_peer.GetLockHolderName(5, holder));
  EXPECT_SJIS_EQ(m_db.GetClientName(), holder);
  ASSERT_TRUE(m_peer.GetLockHolderName(6, holder));
  EXPECT_SJIS_EQ("", holder);

  ASSERT_TRUE(m_db.UnlockItem(5));
  EXPECT_TRUE(m_peer.LockItem(5));

  // Folders the same way, in a table of their own.
  ASSERT_TRUE(m_peer.LockFolder(5));
  EXPECT_FALSE(m_db.LockFolder(5));
  EXPECT_TRUE(m_db.LockFolder(6));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM FolderLock"), 2);

  // UnlockItem frees a document whoever holds it; UnlockAllItems only the
  // client's own documents; ReleaseAllLocks its folders too.
  ASSERT_TRUE(m_db.LockItem(7));
  ASSERT_TRUE(m_db.UnlockItem(5));
  ASSERT_TRUE(m_peer.LockItem(8));
  ASSERT_TRUE(m_db.UnlockAllItems());
  EXPECT_EQ(Numbers("SELECT ItemNo FROM ItemLock"), std::vector<LONG>{8});
  ASSERT_TRUE(m_peer.ReleaseAllLocks());
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemLock"), 0);
  EXPECT_EQ(Numbers("SELECT FolderNo FROM FolderLock"), std::vector<LONG>{6});
}

TEST_F(LocksTest, AnotherClientsLockTurnsStaleAfterAnHour) {
  auto before = [](const COleDateTime& date, double seconds) {
    return FormatSqlDate(date.m_dt - seconds / 86400.0);
  };
  // A requester's date at which a lock exactly an hour older is stored a
  // fraction of a second older still (dates keep six decimals of a day).
  COleDateTime own;
  for (int second = 0; second < 60; ++second) {
    own = SetAccessTime(m_desktop.folder.Posix("qx7.mdb"), m_desktop.Main(), 86400 + second);
    if (std::strtod(before(own, 3600).c_str(), nullptr) < own.m_dt - 1.0 / 24) break;
  }
  ASSERT_EQ(own.GetStatus(), COleDateTime::valid);
  const LONG peer = m_peer.GetUserID();
  auto ago = [&](double seconds) { return before(own, seconds); };
  struct Case {
    const char* what;
    std::string holderDate;
    bool granted;
  };
  const Case cases[] = {
      {"ten minutes old", ago(600), false},           {"exactly one hour old", ago(3600), false},
      {"one hour and a second old", ago(3601), true}, {"a day old", ago(86400), true},
      {"taken without a date", "NULL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM ItemLock");
    Exec("DELETE FROM FolderLock");
    InsertLock("ItemLock", "ItemNo", 1, peer, c.holderDate);
    InsertLock("ItemLock", "ItemNo", 2, peer, ago(0));
    InsertLock("FolderLock", "FolderNo", 1, peer, c.holderDate);
    EXPECT_EQ(m_db.LockItem(1), c.granted);
    if (c.granted) {
      // All the holder's document locks went with it; its folder locks stay.
      EXPECT_EQ(Numbers("SELECT ItemNo FROM ItemLock"), std::vector<LONG>{1});
      EXPECT_EQ(Scalar("SELECT UserID FROM ItemLock"), m_db.GetUserID());
      EXPECT_EQ(Scalar("SELECT Count(*) FROM FolderLock WHERE UserID = " + std::to_string(peer)),
                1);
    } else {
      EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemLock WHERE UserID = " + std::to_string(peer)), 2);
    }
    EXPECT_EQ(m_db.LockFolder(1), c.granted);
  }
  // The requester's lock carries its own lock date.
  Exec("DELETE FROM ItemLock");
  ASSERT_TRUE(m_db.LockItem(9));
  EXPECT_EQ(Scalar("SELECT Count(*) FROM ItemLock WHERE ItemNo = 9 AND LockDate = " +
                   FormatSqlDate(own.m_dt)),
            1);
}

TEST_F(LocksTest, ALockRowWithoutAHolderIsRefusedRatherThanRetriedForever) {
  Exec("INSERT INTO ItemLock SELECT 3 AS ItemNo, NULL AS UserID , NULL AS LockDate");
  EXPECT_FALSE(m_db.LockItem(3));
}

TEST_F(LocksTest, OperationsOnAnUnopenedDatabase) {
  CDesktopDb closed;
  std::string name;
  EXPECT_FALSE(closed.LockItem(1));
  EXPECT_EQ(closed.GetErrorCode(), -1);
  EXPECT_FALSE(closed.GetLockHolderName(1, name));
  EXPECT_EQ(closed.GetErrorCode(), -1);
  // The unlock operations only answer false.
  m_db.Close();
  EXPECT_FALSE(m_db.UnlockItem(1));
  EXPECT_FALSE(m_db.UnlockAllItems());
  EXPECT_EQ(m_db.GetErrorCode(), 0);
}

// ---- a second process ----

// The peer: opens the desktop as another computer, answers "ready", then
// works the commands "item N", "folder N", "unlock N", "release" and "quit",
// answering each with 1 or 0.
TEST(LockPeer, DISABLED_Serve) {
  const char* mainPath = std::getenv(kPeerVariable);
  if (!mainPath) GTEST_SKIP() << "run by the two-process test";
  FILE* in = fdopen(kPeerCommandFd, "r");
  FILE* out = fdopen(kPeerReplyFd, "w");
  ASSERT_TRUE(in && out);
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb("", mainPath, false));
  ASSERT_TRUE(db.RegisterConnectionAsForTesting(kPeerName));
  std::fputs("ready\n", out);
  std::fflush(out);
  char line[100];
  while (std::fgets(line, sizeof line, in)) {
    char command[20] = {};
    int number = 0;
    if (std::sscanf(line, "%19s %d", command, &number) < 1) continue;
    const std::string verb = command;
    if (verb == "quit") break;
    bool result = false;
    if (verb == "item") result = db.LockItem(number);
    if (verb == "folder") result = db.LockFolder(number);
    if (verb == "unlock") result = db.UnlockItem(number);
    if (verb == "release") result = db.ReleaseAllLocks();
    std::fputs(result ? "1\n" : "0\n", out);
    std::fflush(out);
  }
}

// The test binary started again as the peer.
class CPeerProcess {
 public:
  // `tempFolder` takes the peer's temporary files, which a killed peer
  // cannot remove itself.
  bool Start(const std::string& mainPath, const std::string& tempFolder) {
    int command[2], reply[2];
    if (pipe2(command, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      // Out of the way of the numbers the peer reads them under first.
      const int commandFd = fcntl(command[0], F_DUPFD_CLOEXEC, 10);
      const int replyFd = fcntl(reply[1], F_DUPFD_CLOEXEC, 10);
      dup2(commandFd, kPeerCommandFd);
      dup2(replyFd, kPeerReplyFd);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      setenv(kPeerVariable, mainPath.c_str(), 1);
      setenv("TMPDIR", tempFolder.c_str(), 1);
      char self[4096] = {};
      if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) _exit(127);
      execl(self, self, "--gtest_filter=LockPeer.DISABLED_Serve", "--gtest_also_run_disabled_tests",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(command[0]);
    close(reply[1]);
    m_commands = fdopen(command[1], "w");
    m_replies = fdopen(reply[0], "r");
    return m_pid > 0 && Read() == "ready";
  }

  // Sends a command; the peer's answer.
  std::string Ask(const std::string& command) {
    std::fprintf(m_commands, "%s\n", command.c_str());
    std::fflush(m_commands);
    return Read();
  }

  void Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  ~CPeerProcess() {
    Kill();
    if (m_commands) std::fclose(m_commands);
    if (m_replies) std::fclose(m_replies);
  }

 private:
  std::string Read() {
    char line[100] = {};
    if (!m_replies || !std::fgets(line, sizeof line, m_replies)) return "(no answer)";
    std::string answer = line;
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

  pid_t m_pid = -1;
  FILE* m_commands = nullptr;
  FILE* m_replies = nullptr;
};

TEST_F(LocksTest, TwoProcessesTakeRefuseAndReleaseLocksAndAKilledOnesLocksGoStale) {
  CPeerProcess other;
  ASSERT_TRUE(other.Start(m_desktop.Main(), m_desktop.folder.Posix()));

  EXPECT_EQ(other.Ask("item 7"), "1");
  EXPECT_EQ(other.Ask("folder 4"), "1");
  EXPECT_FALSE(m_db.LockItem(7));
  EXPECT_FALSE(m_db.LockFolder(4));
  std::string holder;
  ASSERT_TRUE(m_db.GetLockHolderName(7, holder));
  EXPECT_SJIS_EQ(kPeerName, holder);

  ASSERT_TRUE(m_db.LockItem(9));
  EXPECT_EQ(other.Ask("item 9"), "0");
  EXPECT_EQ(other.Ask("unlock 7"), "1");
  EXPECT_TRUE(m_db.LockItem(7));
  EXPECT_EQ(other.Ask("item 7"), "0");
  EXPECT_EQ(other.Ask("release"), "1");
  EXPECT_TRUE(m_db.LockFolder(4));

  EXPECT_EQ(other.Ask("item 8"), "1");
  EXPECT_EQ(other.Ask("item 10"), "1");
  EXPECT_EQ(other.Ask("folder 3"), "1");

  // The peer dies holding documents 8 and 10 and folder 3. Its locks are
  // young: still refused.
  other.Kill();
  EXPECT_FALSE(m_db.LockItem(8));
  EXPECT_FALSE(m_db.LockFolder(3));
  // Two hours on by the shared file's clock the dead client's locks are
  // stale and cleared by the next request of each kind.
  SetAccessTime(m_desktop.folder.Posix("qx7.mdb"), m_desktop.Main(), 2 * 3600);
  EXPECT_TRUE(m_db.LockItem(8));
  EXPECT_EQ(Numbers("SELECT ItemNo FROM ItemLock ORDER BY ItemNo"), (std::vector<LONG>{7, 8, 9}));
  EXPECT_TRUE(m_db.LockFolder(3));
  EXPECT_EQ(Scalar("SELECT UserID FROM FolderLock WHERE FolderNo = 3"), m_db.GetUserID());
}

}  // namespace
