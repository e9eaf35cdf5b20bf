// Sessions on desktops: the current desktop's database is borrowed, any other
// desktop's is opened for the session and closed with it. The filing store
// is played by a stand-in host that keeps a current desktop of its own.
#include "store/desktop_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "common/file_utils.h"
#include "platform/db/catalog.h"
#include "platform/fs/fileapi.h"
#include "store/desktop_files.h"
#include "tests/store/store_testing.h"

namespace {

// Masked with 0xF0 these kinds fall into three places: 0x112 and 0x114 both give 0x10, 0x122 gives
// 0x20 and 0x142 gives 0x40. The first two therefore reach the same registration for a given
// number.
constexpr LONG kLocalDesktop = 0x112;
constexpr LONG kLocalFolder = 0x114;
constexpr LONG kNetworkDesktop = 0x122;
constexpr LONG kRemovableDesktop = 0x142;

class CStandInHost : public CDesktopSessionHost {
 public:
  void GetCurrentDesktop(LONG* kind, LONG* number) override {
    *kind = m_currentKind;
    *number = m_currentNumber;
  }
  // The host keeps ownership: the session tests compare this address to tell a borrowed database
  // from one the session opened itself.
  CDesktopDb* GetCurrentDesktopDb() override { return &m_current; }
  // The pointer leads into the map and stays valid while further desktops are registered, since
  // std::map does not move its entries. An unknown place or number gives null.
  const DesktopRegistration* GetDesktopRegistration(LONG kind, LONG number) override {
    auto found = m_registrations.find({kind & 0xF0, number});
    return found == m_registrations.end() ? nullptr : &found->second;
  }
  // Copies the templates for the files that are missing.
  int CreateDesktopDatabases(const std::string& mainPath, const std::string& localName) override {
    // Counted before any copy can fail, so a count of zero proves that the session never asked for
    // files.
    ++m_createCalls;
    // Only the main path is given; the thumbnail file lands beside it, and the local file goes to
    // LocalDB under the data folder that SetUp chose.
    const std::pair<const char*, std::string> files[] = {
        {"qx7.mdb", mainPath},
        {"qx7thumb.mdb", GetThumbnailDbPath(mainPath)},
        {"qx7local.mdb", GetLocalDbPath(StandardFolders().data, localName)},
    };
    for (const auto& [name, target] : files) {
      const std::string source = storetest::WinPath(storetest::TemplateFile(name));
      // A copy is tried only where the target is missing, so files a desktop already has are kept.
      // CopyFile makes no folders: a missing target folder ends in the answer 1, with the files
      // copied before it left in place.
      if (GetFileAttributes(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
          !CopyFile(source.c_str(), target.c_str(), TRUE))
        return 1;
    }
    return 0;
  }
  // Begin and end move one counter, so zero after an Open means that each wait cursor begun was
  // also ended.
  void BeginWaitCursor() override { ++m_waitCursors; }
  void EndWaitCursor() override { --m_waitCursors; }

  void Register(LONG kind, LONG number, const std::string& mainPath, const std::string& localName) {
    // Registering the same place and number again overwrites the entry instead of adding a second
    // one.
    DesktopRegistration& registration = m_registrations[{kind & 0xF0, number}];
    registration.Path = mainPath;
    registration.LocalDBName = localName;
  }

  LONG m_currentKind = 0;
  LONG m_currentNumber = 0;
  CDesktopDb m_current;
  std::map<std::pair<LONG, LONG>, DesktopRegistration> m_registrations;
  int m_createCalls = 0;
  int m_waitCursors = 0;
};

class DesktopSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StandardFolders().data = m_data.Win() + "\\";
    // The template copies for local files need this folder to be there already.
    std::filesystem::create_directories(m_data.Posix("LocalDB"));
    // The current desktop: local desktop 1.
    m_host.Register(kLocalDesktop, 1, m_current.Main(), "Local001.mdb");
    ASSERT_TRUE(m_host.m_current.OpenDesktopDb(m_current.Local(), m_current.Main(), false));
    m_host.m_currentKind = kLocalDesktop;
    m_host.m_currentNumber = 1;
    m_host.Register(kLocalDesktop, 2, m_other.Main(), "Local002.mdb");
    // From here on sessions find this host, so its current desktop is open and its registrations
    // are filled in first.
    SetDesktopSessionHost(&m_host);
  }
  // The session code holds a bare pointer to m_host, which must be cleared before the fixture's
  // members are destroyed.
  void TearDown() override { SetDesktopSessionHost(nullptr); }

  storetest::TempFolder m_data;
  storetest::Desktop m_current;
  storetest::Desktop m_other;
  // Declared last and so destroyed first: the host's open database goes before the folders that
  // hold its files.
  CStandInHost m_host;
};

TEST_F(DesktopSessionTest, TheCurrentDesktopIsBorrowedAtAnyLevelAndStaysOpen) {
  for (LONG kind : {kLocalDesktop, kLocalFolder}) {
    SCOPED_TRACE(kind);
    {
      CDesktopSession session;
      ASSERT_EQ(session.Open(kind, 1), 0);
      EXPECT_EQ(session.GetDb(), &m_host.m_current);
      EXPECT_TRUE(session.UsesCurrentDesktop());
    }
    // Checked after the session's scope has ended, so it is the destructor that must leave the
    // borrowed database open.
    EXPECT_TRUE(m_host.m_current.IsOpen());
  }
  // Another place with the same number is another desktop.
  CDesktopSession session;
  // 0x142 gives place 0x40, and nothing is registered under 0x40 with number 1. The match with the
  // current desktop's number alone must not lend out its database.
  EXPECT_EQ(session.Open(kRemovableDesktop, 1), -1);
  EXPECT_EQ(session.GetDb(), nullptr);
  EXPECT_EQ(m_host.m_createCalls, 0);
}

TEST_F(DesktopSessionTest, AnotherDesktopIsOpenedForTheSessionAndClosedWithIt) {
  // Locks the same client left in that desktop.
  {
    // This object is gone at the end of the block, so the session below meets the lock rows as
    // leftovers in a closed file.
    CDesktopDb earlier;
    ASSERT_TRUE(earlier.OpenDesktopDb(m_other.Local(), m_other.Main(), false));
    // The locks must carry this client's own number, because opening a desktop frees only those
    // and keeps other clients' locks.
    const std::string id = std::to_string(earlier.GetUserID());
    ASSERT_TRUE(earlier.MainConnection()->Execute(
        ("INSERT INTO ItemLock SELECT 4 AS ItemNo, " + id + " AS UserID , 0 AS LockDate").c_str()));
    ASSERT_TRUE(earlier.MainConnection()->Execute(
        ("INSERT INTO FolderLock SELECT 2 AS FolderNo, " + id + " AS UserID , 0 AS LockDate")
            .c_str()));
  }

  {
    CDesktopSession session;
    ASSERT_EQ(session.Open(kLocalFolder, 2), 0);
    CDesktopDb* db = session.GetDb();
    ASSERT_NE(db, nullptr);
    EXPECT_NE(db, &m_host.m_current);
    EXPECT_FALSE(session.UsesCurrentDesktop());
    EXPECT_TRUE(db->IsOpen());
    EXPECT_FALSE(db->GetUseLocal());
    EXPECT_EQ(db->GetMainDbPath(), m_other.Main());
    // The session's open has already freed both leftover locks.
    EXPECT_EQ(storetest::Scalar(*db->MainConnection(), "SELECT Count(*) FROM ItemLock"), 0);
    EXPECT_EQ(storetest::Scalar(*db->MainConnection(), "SELECT Count(*) FROM FolderLock"), 0);
    EXPECT_TRUE(IsDatabaseFileOpen(m_other.Main().c_str()));
    EXPECT_EQ(m_host.m_waitCursors, 0);

    // Closing by hand and closing by the destructor are checked separately; the second open also
    // uses the desktop kind instead of the folder kind.
    session.Close();
    EXPECT_EQ(session.GetDb(), nullptr);
    EXPECT_FALSE(IsDatabaseFileOpen(m_other.Main().c_str()));
    // The session can be opened again, and its end closes the desktop.
    ASSERT_EQ(session.Open(kLocalDesktop, 2), 0);
  }
  EXPECT_FALSE(IsDatabaseFileOpen(m_other.Main().c_str()));
  EXPECT_TRUE(m_host.m_current.IsOpen());
}

TEST_F(DesktopSessionTest, ALocalDesktopWithoutFilesGetsThemFromTheTemplates) {
  // The folder exists and only the files are missing, unlike desktop 5 in the failure test below,
  // whose folder is absent too.
  storetest::TempFolder empty;
  const std::string main = empty.Win("qx7.mdb");
  m_host.Register(kLocalDesktop, 3, main, "Local003.mdb");
  CDesktopSession session;
  ASSERT_EQ(session.Open(kLocalDesktop, 3), 0);
  // One call makes all three files.
  EXPECT_EQ(m_host.m_createCalls, 1);
  EXPECT_TRUE(std::filesystem::exists(empty.Posix("qx7.mdb")));
  EXPECT_TRUE(std::filesystem::exists(empty.Posix("qx7thumb.mdb")));
  EXPECT_TRUE(std::filesystem::exists(m_data.Posix("LocalDB/Local003.mdb")));
  ASSERT_NE(session.GetDb(), nullptr);
  EXPECT_TRUE(session.GetDb()->IsOpen());
}

TEST_F(DesktopSessionTest, ANetworkDesktopUsesTheUsersLocalFile) {
  storetest::Desktop shared;
  // The local file is put in place by hand, as no templates are copied for a network desktop.
  storetest::CopyFile(storetest::TemplateFile("qx7local.mdb"),
                      m_data.Posix("LocalDB/Local004.mdb"));
  m_host.Register(kNetworkDesktop, 1, shared.Main(), "Local004.mdb");
  CDesktopSession session;
  ASSERT_EQ(session.Open(kNetworkDesktop, 1), 0);
  CDesktopDb* db = session.GetDb();
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(db->GetUseLocal());
  EXPECT_EQ(db->GetLocalDbPath(), m_data.Win("LocalDB\\Local004.mdb"));
  // Network desktops are never made from the templates.
  EXPECT_EQ(m_host.m_createCalls, 0);
  ThumbPosRecord pos{7, 1, 10, 20};
  ASSERT_TRUE(db->WriteThumbPos(pos));
  // The write succeeded and yet the shared main file has no row, so the position went to the
  // user's local file.
  EXPECT_EQ(storetest::Scalar(*db->MainConnection(), "SELECT Count(*) FROM ThumbPos"), 0);
}

TEST_F(DesktopSessionTest, DesktopsThatCannotBeOpenedGiveNoDatabase) {
  storetest::TempFolder gone;
  const std::string missingFolder = gone.Win("nothing\\qx7.mdb");
  m_host.Register(kLocalDesktop, 5, missingFolder, "Local005.mdb");
  m_host.Register(kLocalDesktop, 6, "qx7.mdb", "Local006.mdb");
  m_host.Register(kNetworkDesktop, 2, missingFolder, "Local007.mdb");
  struct Case {
    const char* what;
    LONG kind, number;
  };
  const Case cases[] = {
      {"no such registration", kLocalDesktop, 9},
      {"a local desktop whose folder is gone", kLocalDesktop, 5},
      {"a main file path without a folder", kLocalDesktop, 6},
      {"a network desktop on a share that is not there", kNetworkDesktop, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDesktopSession session;
    EXPECT_EQ(session.Open(c.kind, c.number), -1);
    EXPECT_EQ(session.GetDb(), nullptr);
    // A session without a database also answers true here, so this answer says nothing about
    // whether Open succeeded.
    EXPECT_TRUE(session.UsesCurrentDesktop());
  }
  // The local cases are refused before the host is asked to create anything.
  EXPECT_EQ(m_host.m_createCalls, 0);
  EXPECT_EQ(m_host.m_waitCursors, 0);
  EXPECT_FALSE(std::filesystem::exists(gone.Posix("nothing")));

  // Without a filing store nothing can be opened.
  SetDesktopSessionHost(nullptr);
  // Desktop 2 is registered and opens in an earlier test, so only the missing host can cause this
  // refusal.
  CDesktopSession session;
  EXPECT_EQ(session.Open(kLocalDesktop, 2), -1);
}

}  // namespace
