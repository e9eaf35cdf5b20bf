// Opening and closing a desktop's database, the repairs made at every open,
// and compaction.
#include "store/desktop_db.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/catalog.h"
#include "platform/db/connection_impl.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "store/db_password.h"
#include "store/desktop_files.h"
#include "tests/platform/db/fault_vfs.h"
#include "tests/store/kill_testing.h"
#include "tests/store/store_testing.h"
#include "tests/support/cp932_testing.h"

namespace {

using storetest::Scalar;

class DesktopDbTest : public ::testing::Test {
 protected:
  void SetUp() override { storetest::DeletePasswordSetting(); }

  std::string LinkSource(CDesktopDb& db) {
    CAdoCatalog catalog;
    catalog.SetActiveConnection(*db.MainConnection());
    CDbValue source;
    EXPECT_TRUE(catalog.GetTableProperty("ThumbMST", kPropLinkDatasource, source));
    return source.AsText();
  }

  storetest::Desktop m_desktop;
};

TEST_F(DesktopDbTest, OpenLinksTheThumbnailsRegistersAndMakesTheSearchTables) {
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), false)) << db.GetErrorText();
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(db.GetErrorCode(), 0);
  EXPECT_EQ(db.GetMainDbPath(), m_desktop.Main());
  EXPECT_EQ(db.GetLocalDbPath(), m_desktop.Local());
  EXPECT_SJIS_EQ(m_desktop.Thumb(), LinkSource(db));

  std::string client = db.GetClientName();
  EXPECT_NE(client.find('@'), std::string::npos);
  EXPECT_EQ(client.find_first_of(".!'[]"), std::string::npos);
  EXPECT_EQ(db.GetHitTableName(), "_" + client + "h");
  EXPECT_EQ(db.GetWorkTableName(), "_" + client + "w");
  CAdoConnection& c = *db.MainConnection();
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM [" + db.GetHitTableName() + "]"), 0);
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM [" + db.GetWorkTableName() + "]"), 0);
  EXPECT_EQ(Scalar(c, "SELECT ID FROM [Connection]"), db.GetUserID());

  // The thumbnail rows go into the thumbnail file through the main connection.
  ASSERT_TRUE(
      c.Execute("INSERT INTO ThumbMST SELECT 1 AS ItemNo, 39000.5 AS ThumbDateTime, "
                "10 AS ThumbSizeX, 10 AS ThumbSizeY, NULL AS ThumbData"));
  EXPECT_TRUE(db.Close());
  EXPECT_FALSE(db.IsOpen());
  CAdoConnection thumb;
  ASSERT_TRUE(thumb.Open(m_desktop.Thumb().c_str(), adModeRead, GetDesktopDbPassword().c_str()));
  EXPECT_EQ(Scalar(thumb, "SELECT Count(*) FROM ThumbMST"), 1);
}

TEST_F(DesktopDbTest, CloseOnAnUnopenedObjectAnswersNotOpen) {
  CDesktopDb db;
  EXPECT_FALSE(db.Close());
  EXPECT_EQ(db.GetErrorCode(), -1);
  EXPECT_SJIS_EQ(kDbNotOpenText, db.GetErrorText());
  EXPECT_FALSE(db.CloseLocalDb());
  EXPECT_EQ(db.GetLocalErrorCode(), -1);
  EXPECT_FALSE(db.RegisterConnection());
  EXPECT_FALSE(db.ReleaseAllLocks());
}

TEST_F(DesktopDbTest, ASecondOpenOfTheSameClientCreatesNothingAndFreesItsLocks) {
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), false));
  LONG user = db.GetUserID();
  CAdoConnection& c = *db.MainConnection();
  ASSERT_TRUE(c.Execute(
      ("INSERT INTO [" + db.GetHitTableName() + "] SELECT 5 AS ItemNo, 1 AS ExtFlag").c_str()));
  ASSERT_TRUE(c.Execute(("INSERT INTO ItemLock SELECT 5 AS ItemNo, " + std::to_string(user) +
                         " AS UserID , 39000.000000 AS LockDate")
                            .c_str()));
  ASSERT_TRUE(
      c.Execute("INSERT INTO FolderLock SELECT 2 AS FolderNo, 999 AS UserID , 0 AS LockDate"));
  // A second lock row for the same document is refused.
  EXPECT_FALSE(c.Execute("INSERT INTO ItemLock SELECT 5 AS ItemNo, 999 AS UserID , 0 AS LockDate"));
  db.Close();

  ASSERT_TRUE(db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), false));
  CAdoConnection& again = *db.MainConnection();
  EXPECT_EQ(db.GetUserID(), user);
  EXPECT_EQ(Scalar(again, "SELECT Count(*) FROM [Connection]"), 1);
  // The search results of the last session are still there.
  EXPECT_EQ(Scalar(again, "SELECT Count(*) FROM [" + db.GetHitTableName() + "]"), 1);
  // The client's own leftover lock is gone, another client's stays.
  EXPECT_EQ(Scalar(again, "SELECT Count(*) FROM ItemLock"), 0);
  EXPECT_EQ(Scalar(again, "SELECT Count(*) FROM FolderLock"), 1);
}

TEST_F(DesktopDbTest, ACopiedDesktopIsRelinkedAndACaseOnlyDifferenceIsLeftAlone) {
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), false));
  ASSERT_TRUE(db.MainConnection()->Execute(
      "INSERT INTO ThumbMST SELECT 1 AS ItemNo, 1 AS ThumbDateTime, 1 AS ThumbSizeX, 1 AS "
      "ThumbSizeY, NULL AS ThumbData"));
  db.Close();

  storetest::TempFolder copy;
  for (const char* name : {"qx7.mdb", "qx7thumb.mdb"}) {
    storetest::CopyFile(m_desktop.folder.Posix(name), copy.Posix(name));
  }
  std::string copyMain = copy.Win("qx7.mdb"), copyThumb = copy.Win("qx7thumb.mdb");
  ASSERT_TRUE(db.OpenDesktopDb("", copyMain, false)) << db.GetErrorText();
  EXPECT_SJIS_EQ(copyThumb, LinkSource(db));
  ASSERT_TRUE(db.MainConnection()->Execute("DELETE FROM ThumbMST"));
  db.Close();
  // The copy's thumbnails were deleted; the original's are untouched.
  CAdoConnection original;
  ASSERT_TRUE(original.Open(m_desktop.Thumb().c_str(), adModeRead, GetDesktopDbPassword().c_str()));
  EXPECT_EQ(Scalar(original, "SELECT Count(*) FROM ThumbMST"), 1);

  // A link that names the right file in other letters stays as it is.
  std::string upper = copy.Win("") + "\\QX7THUMB.MDB";
  {
    CAdoConnection c;
    ASSERT_TRUE(c.Open(copyMain.c_str(), adModeReadWrite, GetDesktopDbPassword().c_str()));
    CAdoCatalog catalog;
    catalog.SetActiveConnection(c);
    ASSERT_TRUE(catalog.SetTableProperty("ThumbMST", kPropLinkDatasource, CDbValue::Text(upper)));
  }
  ASSERT_TRUE(db.OpenDesktopDb("", copyMain, false));
  EXPECT_SJIS_EQ(upper, LinkSource(db));
}

TEST_F(DesktopDbTest, AMainFileWithoutTheLinkGetsIt) {
  auto dropLink = [&] {
    CAdoConnection c;
    ASSERT_TRUE(c.Open(m_desktop.Main().c_str(), adModeReadWrite, GetDesktopDbPassword().c_str()));
    CAdoCatalog catalog;
    catalog.SetActiveConnection(c);
    ASSERT_TRUE(catalog.DeleteTable("ThumbMST"));
  };
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false));
  db.Close();
  dropLink();
  ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false));
  EXPECT_SJIS_EQ(m_desktop.Thumb(), LinkSource(db));
  db.Close();

  // Without the thumbnail file the link cannot be made and the open fails.
  dropLink();
  std::filesystem::remove(m_desktop.folder.Posix("qx7thumb.mdb"));
  EXPECT_FALSE(db.OpenDesktopDb("", m_desktop.Main(), false));
  EXPECT_EQ(db.GetErrorCode(), static_cast<LONG>(0x80004005));
  EXPECT_FALSE(db.GetErrorText().empty());
}

// A desktop's first opening links the thumbnail file and writes the link,
// a commit of both files. Killed once that commit's super-journal was
// written, before any journal named it, it leaves the super-journal behind
// and the main file without the link (rolled back). The next opening is a
// first one again: it removes the stale super-journal once the thumbnail
// file is linked, before anything else is filed, not at a later opening.
TEST_F(DesktopDbTest, AFirstOpeningKilledInItsCommitOfBothFilesIsCleanedUpByTheNext) {
  const auto superJournals = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_desktop.folder.Posix())) {
      const std::string name = entry.path().filename().string();
      if (name.find("-mj") != std::string::npos) names.push_back(name);
    }
    return names;
  };
  const killtest::ChildOutcome child = killtest::RunChild(
      [this](const std::function<void()>& ready) {
        faultvfs::Install();
        faultvfs::Watch([](faultvfs::FileRole role, faultvfs::Step step, const char*) {
          if (role == faultvfs::FileRole::SuperJournal && step == faultvfs::Step::Synced)
            raise(SIGKILL);
        });
        ready();
        CDesktopDb db;
        db.OpenDesktopDb("", m_desktop.Main(), false);
        return 2;  // the kill never came
      },
      -1);
  ASSERT_TRUE(child.killed) << "exit code " << child.exitCode;
  ASSERT_EQ(1u, superJournals().size());

  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
  EXPECT_SJIS_EQ(m_desktop.Thumb(), LinkSource(db));
  EXPECT_EQ(std::vector<std::string>{}, superJournals());
  // The thumbnail file is written through the link.
  CAdoConnection& c = *db.MainConnection();
  ASSERT_TRUE(
      c.Execute("INSERT INTO ThumbMST SELECT 1 AS ItemNo, 39000.5 AS ThumbDateTime, "
                "10 AS ThumbSizeX, 10 AS ThumbSizeY, NULL AS ThumbData"));
  EXPECT_EQ(Scalar(c, "SELECT Count(*) FROM ThumbMST"), 1);
  EXPECT_EQ(std::vector<std::string>{}, superJournals());
}

TEST_F(DesktopDbTest, ReadOnlyFilesAreMadeWritable) {
  for (const char* name : {"qx7.mdb", "qx7thumb.mdb", "LocalDB/Local001.mdb"}) {
    std::string path = storetest::WinPath(m_desktop.folder.Posix(name));
    ASSERT_TRUE(SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(GetFileAttributes(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  }
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb(m_desktop.Local(), m_desktop.Main(), true)) << db.GetErrorText();
  for (const char* name : {"qx7.mdb", "qx7thumb.mdb", "LocalDB/Local001.mdb"}) {
    std::string path = storetest::WinPath(m_desktop.folder.Posix(name));
    EXPECT_FALSE(GetFileAttributes(path.c_str()) & FILE_ATTRIBUTE_READONLY) << name;
  }
  EXPECT_TRUE(db.GetUseLocal());
  EXPECT_EQ(db.GetLocalErrorCode(), 0);
  EXPECT_TRUE(db.CloseLocalDb());
}

TEST_F(DesktopDbTest, OpensThatFailLeaveTheFilesAsTheyWere) {
  CDesktopDb db;
  // A missing main file fails before the database is touched: no error text.
  EXPECT_FALSE(db.OpenDesktopDb("", m_desktop.folder.Win("missing.mdb"), false));
  EXPECT_EQ(db.GetErrorCode(), 0);
  EXPECT_TRUE(db.GetErrorText().empty());

  auto before = storetest::ReadFile(m_desktop.folder.Posix("qx7.mdb"));
  // Another password in the setting than the files carry.
  storetest::SetPasswordSetting("other");
  EXPECT_FALSE(db.OpenDesktopDb("", m_desktop.Main(), false));
  EXPECT_EQ(db.GetErrorCode(), static_cast<LONG>(0x80040E4D));
  EXPECT_FALSE(db.IsOpen());
  storetest::DeletePasswordSetting();
  EXPECT_EQ(storetest::ReadFile(m_desktop.folder.Posix("qx7.mdb")), before);

  // A damaged main file.
  auto damaged = before;
  damaged.resize(damaged.size() / 2 + 100);
  storetest::WriteFile(m_desktop.folder.Posix("qx7.mdb"), damaged);
  EXPECT_FALSE(db.OpenDesktopDb("", m_desktop.Main(), false));
  EXPECT_NE(db.GetErrorCode(), 0);
  EXPECT_FALSE(db.GetErrorText().empty());
  EXPECT_EQ(storetest::ReadFile(m_desktop.folder.Posix("qx7.mdb")), damaged);

  // A main file another program holds without sharing it for writing.
  storetest::WriteFile(m_desktop.folder.Posix("qx7.mdb"), before);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t holder = fork();
  if (holder == 0) {
    HANDLE file = CreateFile(m_desktop.Main().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    char byte = file != INVALID_HANDLE_VALUE ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    if (read(done[0], &byte, 1) != 1) _exit(1);
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  CDesktopDb fresh;
  EXPECT_FALSE(fresh.OpenDesktopDb("", m_desktop.Main(), false));
  EXPECT_EQ(fresh.GetErrorCode(), 0);
  EXPECT_TRUE(fresh.GetErrorText().empty());
  char go = 1;
  ASSERT_EQ(write(done[1], &go, 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
}

TEST_F(DesktopDbTest, ALocalFileThatDoesNotOpenDoesNotFailTheOpen) {
  CDesktopDb db;
  ASSERT_TRUE(
      db.OpenDesktopDb(m_desktop.folder.Win("LocalDB/Local999.mdb"), m_desktop.Main(), true));
  EXPECT_TRUE(db.GetUseLocal());
  EXPECT_NE(db.GetLocalErrorCode(), 0);
  EXPECT_FALSE(db.GetLocalErrorText().empty());
  EXPECT_TRUE(db.Close());
}

TEST_F(DesktopDbTest, CompactionReplacesAnOldBackupAndRestoresTheFileOnFailure) {
  {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false));
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(db.MainConnection()->Execute(
          "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'doc' AS Title"));
    }
    ASSERT_TRUE(db.MainConnection()->Execute("DELETE FROM ItemMST WHERE ItemNo > 10"));
  }
  std::string backup = m_desktop.folder.Posix("qx7.mdb.bk");
  storetest::WriteFile(backup, {'o', 'l', 'd'});
  auto before = storetest::ReadFile(m_desktop.folder.Posix("qx7.mdb"));

  CDesktopDb db;
  ASSERT_TRUE(CompactDesktopDb(db, m_desktop.Main())) << db.GetErrorText();
  EXPECT_EQ(storetest::ReadFile(backup), before);
  ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
  EXPECT_EQ(Scalar(*db.MainConnection(), "SELECT Count(*) FROM ItemMST"), 10);
  ASSERT_TRUE(db.MainConnection()->Execute(
      "INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, 'new' AS Title"));
  EXPECT_EQ(Scalar(*db.MainConnection(), "SELECT ItemNo FROM ItemMST WHERE Title = 'new'"), 31);
  db.Close();

  // A file the engine cannot compact (here: another password) is put back.
  auto current = storetest::ReadFile(m_desktop.folder.Posix("qx7.mdb"));
  storetest::SetPasswordSetting("other");
  EXPECT_FALSE(CompactDesktopDb(db, m_desktop.Main()));
  EXPECT_EQ(db.GetErrorCode(), static_cast<LONG>(0x80040E4D));
  storetest::DeletePasswordSetting();
  EXPECT_EQ(storetest::ReadFile(m_desktop.folder.Posix("qx7.mdb")), current);
}

// A desktop file that a crash left in the middle of a write (the file
// half-changed, its journal beside it) is compacted from its last committed
// state, never from the half-written pages.
TEST_F(DesktopDbTest, CompactionStartsFromTheLastCommittedStateAfterACrash) {
  const std::string main = m_desktop.folder.Posix("qx7.mdb");
  const std::string journal = main + "-journal";
  std::vector<unsigned char> crashedFile, crashedJournal;
  {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false));
    CAdoConnection& c = *db.MainConnection();
    ASSERT_EQ(c.BeginTrans(), 1);
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(c.Execute(("INSERT INTO ItemMST(FolderNo, Title) SELECT 1 AS FolderNo, '" +
                             std::string(200, 'd') + "' AS Title")
                                .c_str()));
    }
    ASSERT_TRUE(c.CommitTrans());
    // A tiny cache makes the engine write changed pages into the file before
    // the commit, as a long transaction does.
    ASSERT_EQ(sqlite3_exec(c.Impl()->db, "PRAGMA cache_size = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(c.BeginTrans(), 1);
    ASSERT_TRUE(c.Execute("UPDATE ItemMST SET Title = 'half'"));
    ASSERT_TRUE(c.Execute("DELETE FROM ItemMST WHERE ItemNo > 100"));
    crashedFile = storetest::ReadFile(main);
    crashedJournal = storetest::ReadFile(journal);
    ASSERT_GT(crashedJournal.size(), 8u);
    ASSERT_NE(crashedJournal[0], 0) << "the changes never reached the file";
    ASSERT_TRUE(c.RollbackTrans());
  }
  storetest::WriteFile(main, crashedFile);
  storetest::WriteFile(journal, crashedJournal);

  CDesktopDb db;
  ASSERT_TRUE(CompactDesktopDb(db, m_desktop.Main())) << db.GetErrorText();
  ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
  const long long committed = Scalar(*db.MainConnection(), "SELECT Count(*) FROM ItemMST");
  EXPECT_GE(committed, 2000);
  EXPECT_EQ(Scalar(*db.MainConnection(), "SELECT Count(*) FROM ItemMST WHERE Title = 'half'"), 0);
  db.Close();
}

// What an earlier version kept of a deleted document (its text,
// annotations, place and thumbnail under a number no document row has any
// more) goes at the compaction, and nothing else does: afterwards no file
// of the desktop's folder, the backups beside the files included, holds a
// byte of it.
TEST_F(DesktopDbTest, CompactionRemovesWhatDocumentsThatAreGoneLeftBehind) {
  const std::string goneText = "消えた議事録の本文", goneNote = "消えた注釈の行";
  const std::vector<BYTE> gonePicture = {'G', 'O', 'N', 'E', '-', 'P', 'I', 'C'};
  LONG kept = 0, gone = 0;
  {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
    for (LONG* number : {&kept, &gone}) {
      const bool isGone = number == &gone;
      ItemRecord row;
      row.FolderNo = 1;
      row.Title = isGone ? "gone" : "kept";
      row.Ext = "txt";
      row.ItemType = 2;
      ASSERT_TRUE(db.AddItem(row)) << db.GetErrorText();
      *number = row.ItemNo;
      ThumbRecord thumb;
      thumb.ItemNo = row.ItemNo;
      thumb.ThumbDateTime = 39000.5;
      thumb.ThumbSizeX = thumb.ThumbSizeY = 8;
      thumb.ThumbData = isGone ? gonePicture : std::vector<BYTE>{'K', 'E', 'P', 'T'};
      ASSERT_TRUE(db.WriteThumbnail(thumb)) << db.GetErrorText();
      ASSERT_TRUE(db.WriteThumbPos(ThumbPosRecord{row.ItemNo, 0, 4, 4})) << db.GetErrorText();
      TextRecord text{row.ItemNo, COleDateTime(39200.5), isGone ? goneText : "残る本文"};
      ASSERT_TRUE(db.WriteText(text)) << db.GetErrorText();
      AnnRecord notes;
      notes.ItemNo = row.ItemNo;
      notes.Lines = {isGone ? goneNote : "残る注釈"};
      ASSERT_TRUE(db.WriteAnnotations(notes)) << db.GetErrorText();
    }
    // An earlier version's deletion: the document's row alone.
    ASSERT_TRUE(db.MainConnection()->Execute(
        ("DELETE FROM ItemMST WHERE ItemNo = " + std::to_string(gone)).c_str()));
  }

  CDesktopDb db;
  ASSERT_TRUE(CompactDesktopDb(db, m_desktop.Main())) << db.GetErrorText();
  // The thumbnail file has no document rows to judge by: it is compacted as
  // it is.
  ASSERT_TRUE(CompactDesktopDb(db, m_desktop.Thumb())) << db.GetErrorText();
  ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false)) << db.GetErrorText();
  for (const char* table : {"ItemMST", "ThumbMST", "ThumbPos", "TextMST", "AnnMST"}) {
    EXPECT_EQ(Scalar(*db.MainConnection(), std::string("SELECT Count(*) FROM ") + table), 1)
        << table;
    EXPECT_EQ(Scalar(*db.MainConnection(), std::string("SELECT ItemNo FROM ") + table), kept)
        << table;
  }
  db.Close();
  for (const auto& entry : std::filesystem::directory_iterator(m_desktop.folder.Posix())) {
    if (!entry.is_regular_file()) continue;
    const std::vector<unsigned char> bytes = storetest::ReadFile(entry.path().string());
    for (const std::string& what :
         {goneText, goneNote, std::string(gonePicture.begin(), gonePicture.end())}) {
      EXPECT_EQ(std::search(bytes.begin(), bytes.end(), what.begin(), what.end()), bytes.end())
          << entry.path() << " holds " << platform::text::ToUtf8Lossy(what);
    }
  }
}

TEST_F(DesktopDbTest, TextsOfAddedRowsAndQuotedTitles) {
  CDesktopDb db;
  ASSERT_TRUE(db.OpenDesktopDb("", m_desktop.Main(), false));
  CAdoConnection& c = *db.MainConnection();
  const std::string title =
      "it's \x81\x66"
      "mine\x81\x66";  // "it's ’mine’"
  {
    CAdoRecordset rs;
    ASSERT_TRUE(rs.Open("ItemMST", c, adOpenDynamic, adLockOptimistic, adCmdTable));
    ASSERT_TRUE(rs.AddNew());
    rs.SetField(1L, CDbValue::Integer(1));
    rs.SetField(5L, TextOrNull(title));
    rs.SetField(6L, TextOrNull("pdf"));
    rs.SetField(9L, TextOrNull(""));  // an empty Creator
    ASSERT_TRUE(rs.Update());
  }
  std::string quoted = title;
  QuoteSqlLiteral(quoted);
  CAdoRecordset rs;
  ASSERT_TRUE(rs.Open(
      ("SELECT * FROM ItemMST WHERE FolderNo = 1 AND Title = '" + quoted + "'").c_str(), c));
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_TRUE(rs.GetField(9L).IsNull());
  EXPECT_EQ(TextFromValue(rs.GetField(9L)), "");
  EXPECT_SJIS_EQ(title, TextFromValue(rs.GetField(5L)));
}

}  // namespace
