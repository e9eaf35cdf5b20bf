// A network desktop on a Samba share served on 127.0.0.1 by the test, with
// a session bus and gvfs of the test's own (CShareServer, in a network of
// the test's own). The test runs again in a child process that starts with
// that session's environment; where the machine has no Samba or gvfs, or the
// test does not run as root (which the server needs), it is skipped with
// the reason.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/file_utils.h"
#include "platform/fs/wnet.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/winuser.h"
#include "tests/store/filing_store_children.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/cp932_testing.h"

namespace fstest {
namespace {

constexpr const char* kDesktop = "\\\\127.0.0.1\\docs\\desk\\qx7.mdb";

class NetworkDesktopTest : public StoreTest {
 protected:
  // Runs the test again in the session of a share server; true when this
  // run is the one inside.
  bool Inside() {
    if (std::getenv("QX_NET_SESSION")) return true;
    CShareServer server(Px("smb"));
    const std::string why = server.Start();
    if (!why.empty()) {
      m_skipReason = why;
      return false;
    }
    for (const char* name : {"qx7.mdb", "qx7thumb.mdb"}) {
      std::filesystem::copy_file(std::string(std::getenv("QUILLARY_PROGRAM_DIR")) + "/db/" + name,
                                 Px("smb/share/desk/") + name);
    }
    MakeFile(Px("smb/share/desk/a.pdf"));
    MakeFile(Px("smb/open/readme.txt"));
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string output;
    const int code =
        RunSelf({std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                server.Environment(), &output);
    EXPECT_EQ(0, code) << output;
    return false;
  }

  std::string m_skipReason;
};

TEST_F(NetworkDesktopTest, OpenWithALoginAndRefuseWrongOnes) {
  if (!Inside()) {
    if (!m_skipReason.empty()) GTEST_SKIP() << m_skipReason;
    return;
  }
  const LONG number = AddDesktop(KIND_NETWORK_DESKTOP, kDesktop, 0, "'127.0.0.1' の docs");
  std::vector<std::string> titles;
  std::vector<std::pair<std::string, std::string>> answers = {{"root", "wrong"},
                                                              {"root", "secret"}};
  FilingStoreHooks hooks = Store().Hooks();
  hooks.askLogin = [&](const std::string& title, std::string& user, std::string& password) {
    titles.push_back(title);
    if (titles.size() > answers.size()) return false;
    user = answers[titles.size() - 1].first;
    password = answers[titles.size() - 1].second;
    return true;
  };
  Store().SetHooks(hooks);

  // The share lets no guest in: the login is asked for, the second works
  // and the share stays connected.
  const bool opened = Store().OpenDesktop(KIND_NETWORK_DESKTOP, number, 0);
  ASSERT_EQ(2u, titles.size());
  EXPECT_SJIS_EQ("'127.0.0.1' の docs へのログイン", titles[0]);
  EXPECT_TRUE(FolderHasEntries("\\\\127.0.0.1\\docs\\desk"));
  const std::string share = std::getenv("QX_SHARE");
  EXPECT_TRUE(std::filesystem::is_directory(share + "/desk/_qx7setting"));
  EXPECT_TRUE(std::filesystem::is_empty(share + "/desk/_qx7setting"));  // its lock was given back
  EXPECT_TRUE(Shown().empty());
  // gvfs's FUSE folder lets the database read but not write its file; a
  // kernel SMB mount with byte-range locks does both.
  if (opened) {
    EXPECT_TRUE(Db().GetUseLocal());
    FolderRecord root = OpenWithRoot(KIND_NETWORK_DESKTOP, number);
    EXPECT_FALSE(Store().SyncFolderWithDisk(nullptr, root, 1));
    EXPECT_EQ((std::vector<std::string>{"a.pdf"}), ItemNames(root.FolderNo));
    Store().CloseDesktop(0);
  } else {
    std::printf("note: the database cannot be written through gvfs's FUSE folder\n");
    EXPECT_FALSE(Db().IsOpen());
  }
  // Opening again over the connection in place asks for nothing.
  Store().OpenDesktop(KIND_NETWORK_DESKTOP, number, 0);
  EXPECT_EQ(2u, titles.size());
  Store().CloseDesktop(0);

  // Three wrong logins: told once, no desktop.
  ASSERT_EQ(NO_ERROR, WNetCancelConnection2("\\\\127.0.0.1\\docs", 0, TRUE));
  titles.clear();
  answers = {{"root", "bad1"}, {"root", "bad2"}, {"root", "bad3"}};
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(Store().OpenDesktop(KIND_NETWORK_DESKTOP, number, 0));
  EXPECT_EQ(3u, titles.size());
  auto shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("アクセスできません。", shown[0]);

  // A guest connection to another share of the server conflicts with the
  // login: declining ends the open, accepting cancels the server's
  // connections and connects again.
  NETRESOURCE open;
  open.dwType = RESOURCETYPE_DISK;
  char openShare[] = "\\\\127.0.0.1\\open";
  open.lpRemoteName = openShare;
  ASSERT_EQ(NO_ERROR, WNetAddConnection2(&open, nullptr, nullptr, 0));
  ASSERT_TRUE(FolderHasEntries(openShare));
  for (int answer : {IDNO, IDYES}) {
    titles.clear();
    answers = {{"root", "secret"}};
    platform::ui::ScriptMessageBox(answer);
    Store().OpenDesktop(KIND_NETWORK_DESKTOP, number, 0);
    EXPECT_EQ(1u, titles.size());
    shown = Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_SJIS_EQ("競合する接続が見つかりました。切断しますか？", shown[0]);
    EXPECT_EQ(answer == IDYES, FolderHasEntries("\\\\127.0.0.1\\docs\\desk"));
    EXPECT_EQ(answer == IDNO, FolderHasEntries(openShare));
  }
  Store().CloseDesktop(0);

  // A server that cannot be reached.
  const LONG nowhere = AddDesktop(KIND_NETWORK_DESKTOP, "\\\\127.0.0.2\\docs\\desk\\qx7.mdb");
  titles.clear();
  platform::ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(Store().OpenDesktop(KIND_NETWORK_DESKTOP, nowhere, 0));
  EXPECT_TRUE(titles.empty());
  shown = Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_SJIS_EQ("ネットワークパスが存在していません。", shown[0]);
}

// Resolving a conflicting connection cancels the shares of that server
// only, never those of a server whose name merely starts alike.
TEST(ServerConnections, OnlySharesOfTheSameServerMatch) {
  const struct {
    const char* remote;
    bool matches;
  } cases[] = {
      {"\\\\fs\\docs", true},    {"\\\\FS\\other", true}, {"\\\\fs", true},
      {"\\\\fs2\\docs", false},  {"\\\\f", false},        {"\\\\127.0.0.10\\docs", false},
      {"\\\\fs表\\docs", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.matches, store::detail::IsOnServerOf(c.remote, "\\\\fs\\docs\\desk")) << c.remote;
  }
  EXPECT_TRUE(store::detail::IsOnServerOf("\\\\127.0.0.1\\docs", "\\\\127.0.0.1\\x"));
  EXPECT_FALSE(store::detail::IsOnServerOf("\\\\127.0.0.10\\docs", "\\\\127.0.0.1\\x"));
}

}  // namespace
}  // namespace fstest
