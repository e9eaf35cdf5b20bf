// Several processes on one file: writers wait for each other's locks instead
// of failing at once, and give up after the time-out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/db/ado.h"
#include "tests/platform/db/db_testing.h"

namespace {

using dbtest::LastError;
using dbtest::Scalar;

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::CreateDatabase(m_folder.Win("shared.mdb"),
                           {"CREATE TABLE Hits (ID COUNTER, Writer LONG, Stamp DATETIME)",
                            "CREATE TABLE ItemLock (ItemNo LONG CONSTRAINT PrimaryKey PRIMARY KEY, "
                            "UserID LONG, LockDate DATETIME)"});
  }

  // Runs `body` in a child process; its result is the child's exit status.
  template <typename Body>
  pid_t Spawn(Body body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
  }

  static bool Succeeded(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Writes `count` rows, one transaction each, with a read before the write
  // as the program's operations do.
  bool WriteRows(int writer, int count) {
    CAdoConnection c;
    if (!c.Open(m_folder.Win("shared.mdb").c_str(), adModeReadWrite, dbtest::kPassword))
      return false;
    for (int i = 0; i < count; ++i) {
      if (c.BeginTrans() != 1) return false;
      CAdoRecordset rs;
      if (!rs.Open("SELECT Count(*) FROM Hits", c)) return false;
      rs.Close();
      std::string sql = "INSERT INTO Hits(Writer, Stamp) SELECT " + std::to_string(writer) +
                        " AS Writer, 39000.5 AS Stamp";
      if (!c.Execute(sql.c_str()) || !c.CommitTrans()) return false;
      // And one statement that commits by itself.
      if (!c.Execute(
              ("UPDATE Hits SET Stamp = 39001 WHERE Writer = " + std::to_string(writer)).c_str()))
        return false;
    }
    return true;
  }

  // Whether another process holds any of the engine's locks on a file: run
  // in a child, which asks the kernel without touching the engine.
  bool OthersHoldALock(const std::string& posix) {
    pid_t pid = Spawn([&] {
      int fd = open(posix.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return false;
      struct flock probe {};
      probe.l_type = F_WRLCK;
      probe.l_whence = SEEK_SET;
      probe.l_start = 0x40000000;  // the pending, reserved and shared bytes
      probe.l_len = 512;
      bool locked = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
      close(fd);
      return locked;
    });
    return Succeeded(pid);
  }

  dbtest::TempFolder m_folder;
};

TEST_F(ConcurrencyTest, TwoProcessesWritingWaitForEachOther) {
  pid_t a = Spawn([&] { return WriteRows(1, 60); });
  pid_t b = Spawn([&] { return WriteRows(2, 60); });
  EXPECT_TRUE(Succeeded(a));
  EXPECT_TRUE(Succeeded(b));
  CAdoConnection c;
  ASSERT_TRUE(c.Open(m_folder.Win("shared.mdb").c_str(), adModeRead, dbtest::kPassword));
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM Hits WHERE Writer = 1"), 60);
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM Hits WHERE Writer = 2"), 60);
}

TEST_F(ConcurrencyTest, AWriterWaitsForALongTransactionAndGivesUpAfterItsTimeOut) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child holds a write transaction for 600 ms.
  pid_t holder = Spawn([&] {
    CAdoConnection c;
    if (!c.Open(m_folder.Win("shared.mdb").c_str(), adModeReadWrite, dbtest::kPassword))
      return false;
    if (c.BeginTrans() != 1) return false;
    c.Execute("INSERT INTO ItemLock SELECT 1 AS ItemNo, 1 AS UserID , 39000 AS LockDate");
    char one = 1;
    if (write(ready[1], &one, 1) != 1) return false;
    usleep(600 * 1000);
    return c.CommitTrans();
  });
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);

  CAdoConnection impatient;
  impatient.SetBusyTimeout(50);
  ASSERT_TRUE(
      impatient.Open(m_folder.Win("shared.mdb").c_str(), adModeReadWrite, dbtest::kPassword))
      << LastError(impatient);
  EXPECT_FALSE(
      impatient.Execute("INSERT INTO ItemLock SELECT 2 AS ItemNo, 2 AS UserID , 0 AS LockDate"));
  EXPECT_EQ(impatient.GetErrors().at(0).NativeError, 3218);

  CAdoConnection patient;
  patient.SetBusyTimeout(10000);
  ASSERT_TRUE(patient.Open(m_folder.Win("shared.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  // Waits for the holder's commit, then finds its lock row.
  EXPECT_FALSE(
      patient.Execute("INSERT INTO ItemLock SELECT 1 AS ItemNo, 2 AS UserID , 0 AS LockDate"));
  EXPECT_EQ(patient.GetErrors().at(0).NativeError, 3022);
  EXPECT_TRUE(
      patient.Execute("INSERT INTO ItemLock SELECT 2 AS ItemNo, 2 AS UserID , 0 AS LockDate"));
  EXPECT_TRUE(Succeeded(holder));
  close(ready[0]);
  close(ready[1]);
}

TEST_F(ConcurrencyTest, OpeningAFileAgainKeepsTheLocksOfATransactionOnIt) {
  // The thumbnail file is reached through the main file's link and opened
  // on its own too; either connection may be in a transaction meanwhile.
  dbtest::TempFolder desktop;
  dbtest::CreateDesktop(desktop);
  const struct {
    const char* written;  // the file the transaction writes
    const char* opened;   // the file another connection then opens
  } cases[] = {
      {"main.mdb", "main.mdb"},
      {"mainthumb.mdb", "mainthumb.mdb"},
      {"mainthumb.mdb", "main.mdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.written) + " then " + c.opened);
    CAdoConnection writer;
    ASSERT_TRUE(writer.Open(desktop.Win("main.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
    ASSERT_EQ(writer.BeginTrans(), 1);
    dbtest::Exec(writer, std::string(c.written) == "main.mdb"
                             ? "INSERT INTO ItemLock SELECT 1 AS ItemNo, 1 AS UserID, 0 AS LockDate"
                             : "INSERT INTO ThumbMST SELECT 1 AS ItemNo, 0 AS ThumbDateTime, 1 AS "
                               "ThumbSizeX, 1 AS ThumbSizeY, NULL AS ThumbData");
    ASSERT_TRUE(OthersHoldALock(desktop.Posix(c.written)));

    CAdoConnection reader;
    ASSERT_TRUE(reader.Open(desktop.Win(c.opened).c_str(), adModeRead, dbtest::kPassword))
        << LastError(reader);
    // Another process must still find the file locked, or it could write
    // into the middle of the transaction.
    EXPECT_TRUE(OthersHoldALock(desktop.Posix(c.written)));
    reader.Close();
    EXPECT_TRUE(OthersHoldALock(desktop.Posix(c.written)));
    EXPECT_TRUE(writer.RollbackTrans());
  }
}

}  // namespace
