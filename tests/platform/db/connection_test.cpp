// Opening database files: passwords, files that are not sound databases,
// read-only and exclusive modes, transactions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/db/ado.h"
#include "platform/db/catalog.h"
#include "platform/db/connection_impl.h"
#include "tests/platform/db/db_testing.h"

namespace {

using dbtest::Exec;
using dbtest::LastError;
using dbtest::Scalar;

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::CreateDatabase(m_folder.Win("a.mdb"), {"CREATE TABLE T (ID COUNTER, Name TEXT(50))",
                                                   "INSERT INTO T(Name) SELECT 'one' AS Name"});
  }
  dbtest::TempFolder m_folder;
};

TEST_F(ConnectionTest, PasswordIsCheckedAndNotKeptInTheClear) {
  CAdoConnection c;
  EXPECT_FALSE(c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, "wrong"));
  ASSERT_EQ(c.GetErrors().size(), 1u);
  EXPECT_EQ(c.GetErrors()[0].Number, static_cast<HRESULT>(0x80040E4D));
  EXPECT_EQ(c.GetErrors()[0].NativeError, 3031);
  EXPECT_EQ(c.GetState(), adStateClosed);
  EXPECT_FALSE(c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, ""));

  ASSERT_TRUE(c.OpenConnectionString(
      ("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_folder.Win("a.mdb") +
       ";Jet OLEDB:Database Password=" + dbtest::kPassword + ";")
          .c_str()))
      << LastError(c);
  EXPECT_EQ(c.GetState(), adStateOpen);
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM T"), 1);
  c.Close();

  std::vector<unsigned char> bytes = dbtest::ReadFile(m_folder.Posix("a.mdb"));
  std::string password = dbtest::kPassword;
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), password.begin(), password.end()), bytes.end());

  // A quoted data source may hold ";".
  std::filesystem::create_directory(m_folder.Posix("a;b"));
  dbtest::CreateDatabase(m_folder.Win("a;b/q.mdb"), {});
  ASSERT_TRUE(c.OpenConnectionString(("Data Source=\"" + m_folder.Win("a;b/q.mdb") +
                                      "\";Jet OLEDB:Database Password=" + dbtest::kPassword)
                                         .c_str()))
      << LastError(c);
  c.Close();

  // A file made without a password opens with any.
  dbtest::CreateDatabase(m_folder.Win("open.mdb"), {}, "");
  EXPECT_TRUE(c.Open(m_folder.Win("open.mdb").c_str(), adModeReadWrite, "anything"));
}

TEST_F(ConnectionTest, FilesThatAreNoSoundDatabaseAreRefusedUntouched) {
  std::vector<unsigned char> good = dbtest::ReadFile(m_folder.Posix("a.mdb"));
  std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<unsigned char> badHeader = good;
  badHeader[16] = 0x03;  // page size 0x0310 is no power of two
  std::vector<unsigned char> garbage(8192, 0x5A);
  std::vector<unsigned char> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  std::vector<unsigned char> foreign = good;
  foreign[68] = foreign[69] = foreign[70] = foreign[71] = 0;  // another program's SQLite file

  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"truncated.mdb", truncated}, {"header.mdb", badHeader}, {"garbage.mdb", garbage},
      {"text.mdb", text},           {"empty.mdb", {}},         {"foreign.mdb", foreign},
  };
  for (const auto& c : cases) {
    dbtest::WriteFile(m_folder.Posix(c.name), c.bytes);
    CAdoConnection db;
    EXPECT_FALSE(db.Open(m_folder.Win(c.name).c_str(), adModeReadWrite, dbtest::kPassword))
        << c.name;
    ASSERT_EQ(db.GetErrors().size(), 1u);
    EXPECT_EQ(db.GetErrors()[0].NativeError, 3343) << c.name;
    EXPECT_EQ(dbtest::ReadFile(m_folder.Posix(c.name)), c.bytes) << c.name;
    EXPECT_TRUE(dbtest::ReadFile(m_folder.Posix(std::string(c.name) + "-journal")).empty());
  }

  CAdoConnection db;
  EXPECT_FALSE(db.Open(m_folder.Win("missing.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  EXPECT_EQ(db.GetErrors().at(0).NativeError, 3024);
  EXPECT_TRUE(dbtest::ReadFile(m_folder.Posix("missing.mdb")).empty());
  EXPECT_FALSE(db.Open(m_folder.Win("").c_str(), adModeReadWrite, dbtest::kPassword));
  EXPECT_EQ(db.GetErrors().at(0).NativeError, 3051);
}

// A pipe or a folder planted under the name of the engine's journal or
// log beside a database is no file of the engine's: the database is not
// opened (a pipe would hold the opening forever, waiting for a writer), and
// it opens as before once the name is free again.
TEST_F(ConnectionTest, APipeOrAFolderUnderTheJournalsOrTheLogsNameIsRefusedNotWaitedFor) {
  const struct {
    const char* suffix;
    bool pipe;
  } plants[] = {{"-journal", true}, {"-journal", false}, {"-wal", true}, {"-wal", false}};
  for (const auto& plant : plants) {
    const std::string name = std::string("a.mdb") + plant.suffix;
    const std::string path = m_folder.Posix(name);
    ASSERT_EQ(0, plant.pipe ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700)) << name;
    // Opened in a child, which is ended if it still waits after 20 s.
    const pid_t child = fork();
    if (child == 0) {
      CAdoConnection c;
      const bool opened =
          c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword) &&
          Scalar(c, "SELECT Count(*) FROM T") == 1;
      _exit(opened ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    bool ended = false;
    for (int tenths = 0; tenths < 200 && !ended; ++tenths) {
      ended = waitpid(child, &status, WNOHANG) == child;
      if (!ended) usleep(100000);
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << name << ": the opening waited for the pipe";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 1) << name << ": opened";
    ASSERT_TRUE(plant.pipe ? unlink(path.c_str()) == 0 : rmdir(path.c_str()) == 0) << name;
    CAdoConnection c;
    ASSERT_TRUE(c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword))
        << name << ": " << LastError(c);
    EXPECT_EQ(1, Scalar(c, "SELECT Count(*) FROM T")) << name;
  }
}

// A file left with an unfinished write (the journal of a transaction whose
// process died) is sound: the next writer puts it right. A read-only open
// cannot, and must say so instead of calling the file unrecognisable.
TEST_F(ConnectionTest, AFileWithAnUnfinishedWriteIsNotReportedDamaged) {
  {
    CAdoConnection c;
    ASSERT_TRUE(c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
    ASSERT_EQ(c.BeginTrans(), 1);
    const std::string filler =
        "INSERT INTO T(Name) SELECT 'filler" + std::string(200, '.') + "' AS Name";
    for (int i = 0; i < 2000; ++i) Exec(c, filler);
    ASSERT_TRUE(c.CommitTrans());
    // A small cache makes the engine write changed pages into the file
    // before the commit, as a long transaction does.
    ASSERT_EQ(sqlite3_exec(c.Impl()->db, "PRAGMA cache_size = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(c.BeginTrans(), 1);
    Exec(c, "UPDATE T SET Name = 'changed'");
    Exec(c, "DELETE FROM T WHERE Name <> 'one'");
    // The state a crash leaves: the half-written file and its journal.
    std::vector<unsigned char> journal = dbtest::ReadFile(m_folder.Posix("a.mdb-journal"));
    ASSERT_GT(journal.size(), 8u);
    ASSERT_NE(journal[0], 0) << "the changes never reached the file";
    dbtest::WriteFile(m_folder.Posix("crash.mdb"), dbtest::ReadFile(m_folder.Posix("a.mdb")));
    dbtest::WriteFile(m_folder.Posix("crash.mdb-journal"), journal);
    ASSERT_TRUE(c.RollbackTrans());
  }
  const std::vector<unsigned char> before = dbtest::ReadFile(m_folder.Posix("crash.mdb"));

  CAdoConnection reader;
  EXPECT_FALSE(reader.Open(m_folder.Win("crash.mdb").c_str(), adModeRead, dbtest::kPassword));
  ASSERT_EQ(reader.GetErrors().size(), 1u);
  EXPECT_EQ(reader.GetErrors()[0].NativeError, 3051) << LastError(reader);
  EXPECT_EQ(dbtest::ReadFile(m_folder.Posix("crash.mdb")), before);

  // A writer rolls the unfinished transaction back; then readers get in.
  CAdoConnection writer;
  ASSERT_TRUE(writer.Open(m_folder.Win("crash.mdb").c_str(), adModeReadWrite, dbtest::kPassword))
      << LastError(writer);
  EXPECT_EQ(Scalar(writer, "SELECT Count(*) FROM T WHERE Name Like 'filler%'"), 2000);
  writer.Close();
  ASSERT_TRUE(reader.Open(m_folder.Win("crash.mdb").c_str(), adModeRead, dbtest::kPassword))
      << LastError(reader);
  EXPECT_EQ(Scalar(reader, "SELECT Count(*) FROM T"), 2001);
}

TEST_F(ConnectionTest, ReadOnlyModeReadsAndRefusesChanges) {
  CAdoConnection c;
  c.SetMode(adModeRead);
  ASSERT_TRUE(c.Open(m_folder.Win("a.mdb").c_str(), dbtest::kPassword));
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM T"), 1);
  EXPECT_FALSE(c.Execute("DELETE FROM T"));
  EXPECT_EQ(c.GetErrors().at(0).NativeError, 3027);
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open("T", c, adOpenDynamic, adLockOptimistic, adCmdTable));
  ASSERT_TRUE(rs.AddNew());
  rs.SetField(1L, CDbValue::Text("two"));
  EXPECT_FALSE(rs.Update());
  EXPECT_EQ(c.GetErrors().at(0).NativeError, 3027);
}

TEST_F(ConnectionTest, ExclusiveModeKeepsOthersOut) {
  CAdoConnection exclusive;
  ASSERT_TRUE(
      exclusive.Open(m_folder.Win("a.mdb").c_str(), adModeShareExclusive, dbtest::kPassword))
      << LastError(exclusive);
  CAdoConnection other;
  other.SetBusyTimeout(100);
  EXPECT_FALSE(other.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  EXPECT_EQ(other.GetErrors().at(0).NativeError, 3045);
  Exec(exclusive, "INSERT INTO T(Name) SELECT 'two' AS Name");
  exclusive.Close();
  ASSERT_TRUE(other.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  EXPECT_EQ(Scalar(other, "SELECT Count(*) FROM T"), 2);
}

// The connection's temporary tables are no part of the file: writing them
// neither waits for another writer of the file nor changes the file.
TEST_F(ConnectionTest, TemporaryTablesAreWrittenWhileAnotherConnectionWritesTheFile) {
  CAdoConnection writer;
  ASSERT_TRUE(writer.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  CAdoConnection c;
  ASSERT_TRUE(c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  c.SetBusyTimeout(100);
  const std::vector<unsigned char> before = dbtest::ReadFile(m_folder.Posix("a.mdb"));

  ASSERT_EQ(writer.BeginTrans(), 1);
  Exec(writer, "INSERT INTO T(Name) SELECT 'two' AS Name");
  Exec(c, "CREATE TEMP TABLE W (ID LONG)");
  Exec(c, "INSERT INTO W(ID) SELECT ID FROM T");
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM W"), 1);
  Exec(c, "DELETE FROM W");
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM W"), 0);
  // A write of the file itself still waits for the writer and gives up.
  EXPECT_FALSE(c.Execute("INSERT INTO T(Name) SELECT 'three' AS Name"));
  EXPECT_TRUE(writer.RollbackTrans());
  EXPECT_EQ(dbtest::ReadFile(m_folder.Posix("a.mdb")), before);
}

TEST_F(ConnectionTest, TransactionsCommitRollBackAndNest) {
  CAdoConnection c;
  ASSERT_TRUE(c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
  EXPECT_FALSE(c.CommitTrans());
  EXPECT_EQ(c.GetErrors().at(0).NativeError, 3034);

  EXPECT_EQ(c.BeginTrans(), 1);
  Exec(c, "INSERT INTO T(Name) SELECT 'two' AS Name");
  EXPECT_EQ(c.BeginTrans(), 2);
  Exec(c, "INSERT INTO T(Name) SELECT 'three' AS Name");
  EXPECT_TRUE(c.RollbackTrans());
  EXPECT_TRUE(c.CommitTrans());
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM T"), 2);

  EXPECT_EQ(c.BeginTrans(), 1);
  Exec(c, "DELETE FROM T");
  EXPECT_TRUE(c.RollbackTrans());
  EXPECT_EQ(c.GetTransactionLevel(), 0);
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM T"), 2);

  // A counter handed out inside a rolled-back transaction is not a gap that
  // matters; numbers already committed are never handed out again.
  Exec(c, "DELETE FROM T");
  Exec(c, "INSERT INTO T(Name) SELECT 'four' AS Name");
  EXPECT_GE(Scalar(c, "SELECT ID FROM T"), 3);
}

// When the engine ends a transaction on its own (the disk filled up, an
// I/O error), the statements the caller still sends for that unit of work
// must not be committed one by one: they fail, CommitTrans fails, and
// RollbackTrans closes the transaction, so nothing of the unit lands.
TEST_F(ConnectionTest, ATransactionTheEngineEndedCommitsNothingOfItsWork) {
  const std::string big =
      "INSERT INTO T(Name) SELECT '" + std::string(64 * 1024, 'x') + "' AS Name";
  for (int nesting : {1, 2}) {
    SCOPED_TRACE(nesting);
    CAdoConnection c;
    ASSERT_TRUE(c.Open(m_folder.Win("a.mdb").c_str(), adModeReadWrite, dbtest::kPassword));
    sqlite3* db = c.Impl()->db;
    for (int level = 1; level <= nesting; ++level) ASSERT_EQ(c.BeginTrans(), level);
    Exec(c, "INSERT INTO T(Name) SELECT 'two' AS Name");

    // The file may not grow: the next row fills the "disk", and the engine
    // rolls the whole transaction back.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(c.Execute(big.c_str()));
    EXPECT_EQ(c.GetErrors().at(0).NativeError, 3183);
    ASSERT_TRUE(sqlite3_get_autocommit(db)) << "the engine kept the transaction";
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA max_page_count = 1000000", nullptr, nullptr, nullptr),
              SQLITE_OK);

    // The rest of the unit of work fails, through every way of writing.
    EXPECT_FALSE(c.Execute("INSERT INTO T(Name) SELECT 'three' AS Name"));
    EXPECT_EQ(c.GetErrors().at(0).NativeError, 3183);
    {
      CAdoRecordset rs;
      ASSERT_TRUE(rs.Open("T", c, adOpenDynamic, adLockOptimistic, adCmdTable)) << LastError(c);
      ASSERT_TRUE(rs.AddNew());
      ASSERT_TRUE(rs.SetField(1L, CDbValue::Text("four")));
      EXPECT_FALSE(rs.Update());
      rs.CancelUpdate();
      // Reads of the unit would see the file without its own changes.
      CAdoRecordset read;
      EXPECT_FALSE(read.Open("SELECT * FROM T", c, adOpenForwardOnly, adLockReadOnly, adCmdText));
    }
    EXPECT_EQ(c.BeginTrans(), 0);
    EXPECT_EQ(c.GetTransactionLevel(), nesting);
    EXPECT_FALSE(c.CommitTrans());
    EXPECT_EQ(c.GetErrors().at(0).NativeError, 3183);
    for (int level = nesting; level >= 1; --level) {
      EXPECT_TRUE(c.RollbackTrans()) << LastError(c);
      EXPECT_EQ(c.GetTransactionLevel(), level - 1);
    }

    // Nothing of the unit reached the file, and the connection works again.
    EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM T"), 1);
    ASSERT_EQ(c.BeginTrans(), 1);
    Exec(c, "INSERT INTO T(Name) SELECT 'five' AS Name");
    EXPECT_TRUE(c.CommitTrans()) << LastError(c);
    EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM T WHERE Name = 'five'"), 1);
    Exec(c, "DELETE FROM T WHERE Name = 'five'");
  }
}

TEST_F(ConnectionTest, CreateRefusesAnExistingFile) {
  CAdoError error;
  EXPECT_FALSE(CAdoCatalog::Create(m_folder.Win("a.mdb").c_str(), "x", &error));
  EXPECT_EQ(error.NativeError, 3204);
  EXPECT_FALSE(CAdoCatalog::Create(m_folder.Win("no/such/folder.mdb").c_str(), "x", &error));
  EXPECT_EQ(error.NativeError, 3024);
}

}  // namespace
