// A network desktop on a Samba share served on 127.0.0.1 by the test, with
// a session bus and gvfs of the test's own. The server, the session and the
// test itself run in a network of their own, whose loopback nothing outside
// reaches: the server's port 445 is its own, whatever listens on the
// machine's. The test runs again in a child process that starts with that
// session's environment; where the machine has no Samba or gvfs, or the test
// does not run as root (which the server needs), it is skipped with the
// reason.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/file_utils.h"
#include "platform/fs/wnet.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/winuser.h"
#include "tests/store/filing_store_children.h"
#include "tests/store/filing_store_testing.h"
#include "tests/support/cp932_testing.h"

extern char** environ;

namespace fstest {
namespace {

constexpr const char* kDesktop = "\\\\127.0.0.1\\docs\\desk\\qx7.mdb";

bool PortFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return free;
}

// Moves this process (and what it starts from now on) into a network of its
// own holding only a loopback, which is brought up. Empty when done; else why
// not.
std::string OwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    return std::string("no network of its own could be made for the server (") +
           std::strerror(errno) + ")";
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool up = false;
  if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) close(fd);
  return up ? std::string() : "the loopback of the server's own network did not come up";
}

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // A process group of its own: the server signals its whole group when it
  // ends.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// The Samba server and the session bus of one test, in the test's folder.
class CShareServer {
 public:
  explicit CShareServer(const std::string& root) : m_root(root) {}
  ~CShareServer() {
    if (m_busPid > 0) kill(m_busPid, SIGTERM);
    Stop(m_smbd);
    // gvfs's FUSE folder goes with the session.
    Shell("umount -l '" + m_root + "/rt/gvfs' >/dev/null 2>&1");
  }

  // Empty when the server runs; else why it cannot.
  std::string Start() {
    if (Shell("command -v smbd >/dev/null && command -v dbus-daemon >/dev/null && "
              "test -x /usr/libexec/gvfsd-fuse") != 0) {
      return "Samba, the session bus or gvfs's FUSE folder is not installed "
             "(tools/install-deps test)";
    }
    if (geteuid() != 0) {
      return "a normal user cannot run smbd, which serves the test's share as root: run the "
             "tests as root to include this one";
    }
    // A network of this test's own: the server's port is not the machine's
    // port 445, which a Samba server of the machine or another test run may
    // hold, and nothing outside this test can connect to it.
    if (std::string why = OwnNetwork(); !why.empty()) return why;
    if (!PortFree(445)) return "port 445 of the test's own network is taken";
    for (const char* sub :
         {"run", "lock", "state", "cache", "private", "share/desk", "open", "rt"}) {
      std::filesystem::create_directories(m_root + "/" + sub);
    }
    std::filesystem::permissions(m_root + "/rt", std::filesystem::perms::owner_all);
    std::ofstream(m_root + "/smb.conf")
        << "[global]\n  server role = standalone server\n  interfaces = 127.0.0.1\n"
           "  bind interfaces only = yes\n  smb ports = 445\n  disable netbios = yes\n"
           "  pid directory = "
        << m_root << "/run\n  lock directory = " << m_root
        << "/lock\n  state directory = " << m_root << "/state\n  cache directory = " << m_root
        << "/cache\n  private dir = " << m_root << "/private\n  ncalrpc dir = " << m_root
        << "/run/ncalrpc\n  log file = " << m_root << "/log.%m\n  map to guest = Bad User\n"
        << "  passdb backend = tdbsam:" << m_root << "/private/passdb.tdb\n"
        << "[docs]\n  path = " << m_root << "/share\n  read only = no\n  force user = root\n"
        << "[open]\n  path = " << m_root << "/open\n  guest ok = yes\n  force user = root\n";
    if (Shell("(echo secret; echo secret) | smbpasswd -c '" + m_root +
              "/smb.conf' -a -s root >/dev/null 2>&1") != 0) {
      return "smbpasswd refused the test user";
    }
    m_smbd = Spawn(
        {"smbd", "-s", m_root + "/smb.conf", "-F", "--no-process-group", "--debug-stdout", "-d0"},
        m_root + "/smbd.log");
    for (int i = 0; i < 100 && !Listening(445); ++i) usleep(50000);
    if (!Listening(445)) return "smbd did not start";
    const std::string bus = m_root + "/bus";
    if (Shell("XDG_RUNTIME_DIR='" + m_root +
              "/rt' dbus-daemon --session --fork "
              "--print-address=3 --print-pid=4 3>'" +
              bus + "' 4>'" + bus + ".pid'") != 0) {
      return "no session bus";
    }
    std::ifstream(bus) >> m_busAddress;
    pid_t busPid = -1;
    if (!(std::ifstream(bus + ".pid") >> busPid) || busPid <= 0 || m_busAddress.empty()) {
      return "the session bus did not report itself";
    }
    m_busPid = busPid;
    return {};
  }

  std::vector<std::string> Environment() const {
    return {"QX_NET_SESSION=1", "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress,
            "XDG_RUNTIME_DIR=" + m_root + "/rt", "QX_KEEP_RUNTIME_DIR=1",
            "QX_SHARE=" + m_root + "/share"};
  }

 private:
  std::string m_root;
  pid_t m_smbd = -1;
  pid_t m_busPid = -1;
  std::string m_busAddress;
};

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
