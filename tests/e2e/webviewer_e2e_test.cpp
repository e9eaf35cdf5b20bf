// quillweb as its users start it: the real program with a private home on
// the test's display, a later start handing "/terminate" and "/config" to
// the running one, a port already in use, and the pages in a real headless
// Chromium driven over WebDriver on 127.0.0.1, with screenshots kept in the
// test folder's "screenshots/webviewer". Texts here are UTF-8.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/ui/winuser.h"
#include "tests/support/free_port.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"

// Last: its resolver headers define macros the platform headers use as names.
#include <httplib.h>

namespace {

namespace fs = std::filesystem;
using webtest::DocSpec;
using webtest::TestDesktop;

std::string ProgramDir() {
  const char* dir = getenv("QUILLARY_PROGRAM_DIR");
  return dir ? dir : ".";
}

// What a child gets besides its arguments: a limit of open files,
// environment variables to remove and to set, a session of its own (no
// terminal, as a service or a session without a desktop starts it), and a
// program to run it through.
struct ChildSetup {
  rlim_t OpenFiles = 0;      // 0: inherited
  rlim_t OpenFilesHard = 0;  // the hard limit beside it (0: the same)
  std::vector<std::string> Unset;
  std::vector<std::pair<std::string, std::string>> Set;
  bool NewSession = false;
  std::vector<std::string> Through;
};

// A child process with its standard error in a file.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& errFile,
        const ChildSetup& setup = ChildSetup())
      : m_err(errFile) {
    m_pid = fork();
    if (m_pid == 0) {
      const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      dup2(fd, 1);
      if (setup.OpenFiles) {
        // The child starts with its standard files only: files of the test
        // above the limit would leave it no number to open its own.
        close_range(3, ~0U, 0);
        rlimit limit{setup.OpenFiles, setup.OpenFilesHard ? setup.OpenFilesHard : setup.OpenFiles};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      for (const auto& name : setup.Unset) unsetenv(name.c_str());
      for (const auto& [name, value] : setup.Set) setenv(name.c_str(), value.c_str(), 1);
      if (setup.NewSession) setsid();
      std::vector<char*> args;
      for (const auto& a : setup.Through) args.push_back(const_cast<char*>(a.c_str()));
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (m_pid > 0 && !m_done) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // The exit code, or -1 when it did not end within the time.
  int Wait(int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_done = true;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_code;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  bool Running() { return !m_done && Wait(0) == -1; }
  void Signal(int signal) {
    if (m_pid > 0 && !m_done) kill(m_pid, signal);
  }
  std::string Log() const {
    std::ifstream in(m_err);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t m_pid = -1;
  bool m_done = false;
  int m_code = -1;
  std::string m_err;
};

bool WaitFor(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited <= ms; waited += 100) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool Answers(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1, 0);
  auto res = client.Get("/Files/logo.jpg");
  return res && res->status == 200;
}

// The system's message for an error as the program's messages are: in
// Japanese where the C library has the translation, UTF-8.
std::string SystemText(int error) {
  const char* language = getenv("LANGUAGE");
  const std::string saved = language ? language : "";
  setenv("LANGUAGE", "ja", 1);
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string text = utf8 ? strerror_l(error, utf8) : strerror(error);
  if (utf8) freelocale(utf8);
  if (language) {
    setenv("LANGUAGE", saved.c_str(), 1);
  } else {
    unsetenv("LANGUAGE");
  }
  return text;
}

// The tray hint as the log shows it: a line of the log for each of its
// lines.
std::string HintInLog(const std::string& hint) {
  std::string lines = "quillweb: ";
  for (size_t i = 0; i < hint.size(); ++i) {
    if (hint.compare(i, 2, "\r\n") == 0) {
      lines += "\nquillweb: ";
      ++i;
    } else {
      lines += hint[i];
    }
  }
  return lines + "\n";
}

class WebViewerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::UsePrivateHome();
    m_port = quillary::testing::FreeServerPort();
    webtest::SetWebPort(m_port);
    fs::create_directories(m_logs.Posix());
  }
  std::unique_ptr<Child> Start(const std::vector<std::string>& args, const std::string& log,
                               const ChildSetup& setup = ChildSetup()) {
    std::vector<std::string> argv{ProgramDir() + "/quillweb"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, m_logs.Posix(log), setup);
  }
  quillary::testing::CTempFolder m_logs{"qwebe2e"};
  int m_port = 0;
};

TEST_F(WebViewerE2E, TerminateAndConfigFromASecondStart) {
  auto server = Start({}, "first.log");
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
  // The server listens before it writes its state into the log.
  const std::string running = HintInLog("Quillary Webビューワーサーバー\r\n正常動作中");
  EXPECT_TRUE(WaitFor([&] { return server->Log().find(running) != std::string::npos; }, 20000))
      << server->Log();

  // "/config" from a second start: it ends, the running one shows its
  // settings window and keeps serving.
  auto config = Start({"/config"}, "config.log");
  EXPECT_EQ(config->Wait(20000), 0) << config->Log();
  HWND settings = nullptr;
  EXPECT_TRUE(
      WaitFor([&] { return (settings = FindWindow("TConfigFrm", nullptr)) != nullptr; }, 10000));
  // Its cancel button hides it without ending a server that was started:
  // once the button's work is done (the sent message is answered), the
  // server still takes the next message.
  LRESULT answer = 0;
  EXPECT_TRUE(settings &&
              platform::ipc::SendRemoteMessage(settings, WM_COMMAND, IDCANCEL, 0, 20000, &answer))
      << GetLastError();
  EXPECT_TRUE(settings &&
              platform::ipc::SendRemoteMessage(settings, WM_COMMAND, IDCANCEL, 0, 20000, &answer))
      << GetLastError();
  EXPECT_TRUE(server->Running());
  EXPECT_TRUE(Answers(m_port));

  // "/TERMINATE" in capitals, from a start without a display (it hands
  // over before it would open one): both end.
  ChildSetup noDisplay;
  noDisplay.Unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  auto terminate = Start({"/TERMINATE"}, "terminate.log", noDisplay);
  EXPECT_EQ(terminate->Wait(20000), 0) << terminate->Log();
  EXPECT_EQ(server->Wait(20000), 0) << server->Log();
  EXPECT_FALSE(Answers(m_port));
}

TEST_F(WebViewerE2E, ConfigOnlyRunShowsTheSettingsAndOpensNoPort) {
  auto config = Start({"/config"}, "config-only.log");
  HWND settings = nullptr;
  ASSERT_TRUE(
      WaitFor([&] { return (settings = FindWindow("TConfigFrm", nullptr)) != nullptr; }, 20000))
      << config->Log();
  EXPECT_FALSE(Answers(m_port));
  // Showing the window stored all four values.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\WebViewer", 0,
                         KEY_READ, &key),
            ERROR_SUCCESS);
  for (const char* name : {"password", "EnableDownload", "EnableConvWE", "port"}) {
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
        << name;
  }
  RegCloseKey(key);
  // Cancel ends a settings-only run.
  platform::ipc::PostRemoteMessage(settings, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(config->Wait(20000), 0) << config->Log();
}

TEST_F(WebViewerE2E, PortInUseIsShownInTheTrayHintAndNotChanged) {
  // The blocker takes a port the system picks on every address: a port
  // picked beforehand may meanwhile be the local end of another test's
  // connection. The server is then set to that port.
  const int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(blocker, 4), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &length), 0);
  m_port = ntohs(a.sin_port);
  webtest::SetWebPort(m_port);
  auto server = Start({}, "port.log");
  const std::string hint = HintInLog(
      "Quillary Webビューワーサーバー\r\nサーバーは動作していません。設定を見直してください。"
      "\r\n(指定のポートはすでに使われています。)");
  EXPECT_TRUE(WaitFor([&] { return server->Log().find(hint) != std::string::npos; }, 20000))
      << server->Log();
  // The system's message reaches the log as the system wrote it.
  EXPECT_NE(server->Log().find("port " + std::to_string(m_port) + " cannot be bound (" +
                               SystemText(EADDRINUSE) + ")"),
            std::string::npos)
      << server->Log();
  // The program runs on with its menu; the port setting is unchanged.
  EXPECT_TRUE(server->Running());
  TConfigModel model;
  model.LoadSettings();
  EXPECT_EQ(model.PortValue, m_port);
  close(blocker);
  auto terminate = Start({"/terminate"}, "terminate.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(server->Wait(20000), 0);
}

// The local address a TCP port listens on ("127.0.0.1", "0.0.0.0"), from
// the kernel's table; empty when nothing listens on it.
std::string ListeningAddress(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state != "0A" || local.size() != 13 || local.substr(9) != wanted) continue;
    const unsigned long raw = std::stoul(local.substr(0, 8), nullptr, 16);
    in_addr address{};
    address.s_addr = static_cast<in_addr_t>(raw);
    return inet_ntoa(address);
  }
  return std::string();
}

// The server's cache folders in the programs' temporary folder.
int CacheFoldersLeft() {
  int count = 0;
  const char* tmp = getenv("TMPDIR");
  const fs::path temp = fs::path(tmp ? tmp : "/tmp") / ("quillary-" + std::to_string(geteuid()));
  if (!fs::exists(temp)) return 0;
  for (const auto& e : fs::directory_iterator(temp)) {
    if (e.path().filename().string().rfind("quillweb-", 0) == 0) ++count;
  }
  return count;
}

// Until the pages have a password or the network was allowed, a fresh
// installation answers this computer only.
TEST_F(WebViewerE2E, ListensOnThisComputerOnlyUntilAPasswordIsSet) {
  auto server = Start({}, "local.log");
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
  EXPECT_EQ(ListeningAddress(m_port), "127.0.0.1");
  // The server may answer before its line about the address is written.
  EXPECT_TRUE(WaitFor([&] { return server->Log().find("127.0.0.1") != std::string::npos; }, 20000))
      << server->Log();
  auto terminate = Start({"/terminate"}, "terminate-local.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(server->Wait(20000), 0);

  webtest::SetWebPassword("Pass-1");
  webtest::SetWebPort(m_port);
  auto open = Start({}, "network.log");
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << open->Log();
  EXPECT_EQ(ListeningAddress(m_port), "0.0.0.0");
  terminate = Start({"/terminate"}, "terminate-network.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(open->Wait(20000), 0);
}

// Clients that each open a connection, ask for a page, read the answer to
// its end and start again, all at once from one address (one thread
// polling every connection).
class CFlood {
 public:
  CFlood(int port, int clients, std::string marker)
      : m_port(port), m_clients(clients), m_marker(std::move(marker)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~CFlood() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Pages of the desktop, refusals at the door (503 at once), error
  // answers, and connections that ended without an answer.
  long Pages() const { return m_pages; }
  long Busy() const { return m_busy; }
  long Errors() const { return m_errors; }
  long Dropped() const { return m_dropped; }
  std::string SampleError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sample;
  }

 private:
  struct Connection {
    int fd = -1;
    bool sent = false;
    std::string in;
  };
  void Open(Connection& c) {
    c = Connection();
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      close(c.fd);
      c.fd = -1;
    }
  }
  void Finish(Connection& c) {
    if (c.in.empty()) {
      ++m_dropped;
    } else if (c.in.rfind("HTTP/1.1 200", 0) == 0 && c.in.find(m_marker) != std::string::npos) {
      ++m_pages;
    } else if (c.in.rfind("HTTP/1.1 503", 0) == 0 &&
               c.in.find("Retry-After") != std::string::npos) {
      ++m_busy;
    } else {
      ++m_errors;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sample = c.in.substr(0, 600);
    }
    close(c.fd);
    c.fd = -1;
  }
  void Run() {
    std::vector<Connection> connections(static_cast<size_t>(m_clients));
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::vector<pollfd> polls;
    while (!m_stop) {
      polls.clear();
      for (auto& c : connections) {
        if (c.fd < 0) Open(c);
        polls.push_back({c.fd, static_cast<short>(c.sent ? POLLIN : POLLOUT), 0});
      }
      if (poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (size_t i = 0; i < connections.size(); ++i) {
        Connection& c = connections[i];
        const short events = polls[i].revents;
        if (c.fd < 0 || events == 0) continue;
        if (!c.sent) {
          if ((events & (POLLERR | POLLHUP)) ||
              send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) {
            Finish(c);
            continue;
          }
          c.sent = true;
          continue;
        }
        char buffer[65536];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          c.in.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
          Finish(c);
        }
      }
    }
    for (auto& c : connections) {
      if (c.fd >= 0) close(c.fd);
    }
  }

  const int m_port;
  const int m_clients;
  const std::string m_marker;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_pages{0}, m_busy{0}, m_errors{0}, m_dropped{0};
  mutable std::mutex m_mutex;
  std::string m_sample;
  std::thread m_thread;
};

// The session folders in the running server's cache folder.
int SessionFolders() {
  const char* tmp = getenv("TMPDIR");
  const fs::path temp = fs::path(tmp ? tmp : "/tmp") / ("quillary-" + std::to_string(geteuid()));
  int count = 0;
  std::error_code error;
  for (const auto& cache : fs::directory_iterator(temp, error)) {
    if (cache.path().filename().string().rfind("quillweb-", 0) != 0) continue;
    for (const auto& e : fs::directory_iterator(cache.path(), error)) {
      if (e.is_directory(error) && e.path().filename() != "server") ++count;
    }
  }
  return count;
}

// A thousand clients at once against the server at the usual limit of
// 1024 open files, on a desktop of 200 documents: every answer is the page
// or a refusal at the door (never "the desktop cannot be opened"), the
// session folders stay within the bound of sessions, and "/terminate" ends
// the server while the clients go on, its cache folder gone before it ended
// (on a busy machine that takes seconds, never the minute that only a file
// system that stopped answering would take).
TEST_F(WebViewerE2E, AThousandClientsAtTheFileLimitGetPagesOrARefusalAndTerminateEndsIt) {
  TestDesktop desk("経理");
  for (int f = 0; f < 4; ++f) {
    const std::string folder = "20" + std::to_string(20 + f);
    const long no = desk.AddFolder(folder);
    for (int i = 0; i < 50; ++i) {
      DocSpec d;
      d.Title = "請求書 " + std::to_string(f * 50 + i);
      d.Ext = "pdf";
      d.Thumb = webtest::MakeJpeg(40 + i % 7, 56);
      d.WriteFile = false;
      desk.AddDoc(f == 0 ? desk.RootFolder() : no, d, f == 0 ? "" : folder);
    }
  }
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  // The clients need a file each.
  constexpr int kClients = 1000;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < kClients + 200) GTEST_SKIP() << "this process may not open enough files";
  const rlimit own = limit;
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
  setrlimit(RLIMIT_NOFILE, &limit);
  ChildSetup setup;
  setup.OpenFiles = 1024;
  auto server = Start({}, "thousand.log", setup);
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();

  CFlood flood(m_port, kClients, "2023");
  int mostFolders = 0;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mostFolders = std::max(mostFolders, SessionFolders());
  }
  const auto asked = std::chrono::steady_clock::now();
  auto terminate = Start({"/terminate"}, "terminate-thousand.log");
  EXPECT_EQ(terminate->Wait(20000), 0) << terminate->Log();
  const auto handedOver = std::chrono::steady_clock::now();
  const int code = server->Wait(20000);
  const auto ended = std::chrono::steady_clock::now();
  flood.Stop();
  setrlimit(RLIMIT_NOFILE, &own);
  EXPECT_EQ(code, 0) << server->Log();
  const auto endMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(ended - handedOver).count();
  EXPECT_LE(endMs, 15000)
      << "the /terminate start took "
      << std::chrono::duration_cast<std::chrono::milliseconds>(handedOver - asked).count() << " ms";
  EXPECT_GT(flood.Pages(), 100);
  EXPECT_EQ(flood.Errors(), 0) << flood.SampleError();
  // The bound of sessions, and the sessions whose request still runs.
  EXPECT_LE(mostFolders, static_cast<int>(TIWServerController::kDefaultMaxSessions) + 32);
  EXPECT_EQ(server->Log().find("cannot be opened"), std::string::npos) << server->Log();
  EXPECT_EQ(CacheFoldersLeft(), 0) << server->Log();
  std::printf(
      "%ld pages, %ld refused at the door, %ld dropped; at most %d session folders; ended in %lld "
      "ms\n",
      flood.Pages(), flood.Busy(), flood.Dropped(), mostFolders, static_cast<long long>(endMs));
}

// The server sizes its connections by its open-file limit, which it raises
// to the hard limit at its start: started with a session's soft limit on
// Debian (1,024) below a hard limit of 4,096, it takes the connections of
// a start with 4,096 for both, more than 1,024 files could ever carry, and
// its start line says so.
TEST_F(WebViewerE2E, TheOpenFileLimitIsRaisedToTheHardOneAndSizesTheConnections) {
  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < 4096) GTEST_SKIP() << "this process may not open 4,096 files";
  struct TStart {
    rlim_t soft, hard;
    long connections = 0, perAddress = 0, limit = 0;
  } starts[] = {{4096, 4096}, {1024, 4096}};
  const std::regex line(
      "up to ([0-9]+) connections at once, ([0-9]+) from one address, [0-9]+ downloads from one "
      "address \\(open-file limit ([0-9]+)\\)");
  for (TStart& start : starts) {
    SCOPED_TRACE("soft limit " + std::to_string(start.soft));
    ChildSetup setup;
    setup.OpenFiles = start.soft;
    setup.OpenFilesHard = start.hard;
    auto server = Start({}, "limit.log", setup);
    ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
    std::smatch m;
    const std::string log = server->Log();
    ASSERT_TRUE(std::regex_search(log, m, line)) << log;
    start.connections = std::stol(m[1]);
    start.perAddress = std::stol(m[2]);
    start.limit = std::stol(m[3]);
    auto terminate = Start({"/terminate"}, "terminate-limit.log");
    EXPECT_EQ(terminate->Wait(20000), 0) << terminate->Log();
    EXPECT_EQ(server->Wait(20000), 0) << server->Log();
  }
  const TStart& fixed = starts[0];
  const TStart& raised = starts[1];
  std::printf("4,096 files: %ld connections, %ld from one address; 1,024 raised: %ld, %ld\n",
              fixed.connections, fixed.perAddress, raised.connections, raised.perAddress);
  EXPECT_EQ(raised.limit, 4096);
  EXPECT_GT(raised.connections, 1024);
  // The files open at its start may differ by a few between two starts.
  EXPECT_NEAR(raised.connections, fixed.connections, 8);
  EXPECT_EQ(raised.perAddress, raised.connections / 4);
}

// The system's request to end the server (a service stopped, a session
// that ends) ends it as "/terminate" does: its cache folder goes with it.
TEST_F(WebViewerE2E, TheSystemsRequestToEndRemovesTheCacheFolder) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    auto server = Start({}, "signal.log");
    ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
    EXPECT_EQ(CacheFoldersLeft(), 1);
    server->Signal(signal);
    EXPECT_EQ(server->Wait(20000), 0) << server->Log();
    EXPECT_EQ(CacheFoldersLeft(), 0);
  }
}

// An X server that resets when its last client leaves (Xvfb or Xorg
// without -noreset, as a service or a session without a desktop runs them):
// the program, started in a session of its own, connects without the
// server's clients ever falling to none (a reset then would leave the
// toolkit no display), and starts every time.
TEST_F(WebViewerE2E, StartsEveryTimeOnAnXServerThatResetsWhenItsLastClientLeaves) {
  const std::string audit = m_logs.Posix("xserver.log");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t xserver = fork();
  if (xserver == 0) {
    const int fd = open(audit.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(ready[0]);
    const std::string displayFd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-nolisten", "tcp", "-audit", "4",
           "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  ASSERT_FALSE(number.empty()) << "the X server did not start";
  ChildSetup setup;
  setup.Set = {{"DISPLAY", ":" + number}};
  setup.NewSession = true;
  size_t seen = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("start " + std::to_string(round + 1));
    auto server = Start({}, "own-display.log", setup);
    EXPECT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
    // The X server's clients, as its audit log counts them, from the first
    // connection of this start until the server answered.
    std::ifstream in(audit);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str().substr(std::min(seen, text.str().size()));
    int clients = 0;
    bool connected = false, fellToNone = false;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find(" connected from ") != std::string::npos) {
        ++clients;
        connected = true;
      } else if (line.find(" disconnected") != std::string::npos && connected) {
        if (--clients == 0) fellToNone = true;
      }
    }
    EXPECT_TRUE(connected);
    EXPECT_FALSE(fellToNone) << log;
    auto terminate = Start({"/terminate"}, "own-display-terminate.log", setup);
    EXPECT_EQ(terminate->Wait(20000), 0) << terminate->Log();
    EXPECT_EQ(server->Wait(20000), 0) << server->Log();
    // What the two left in the log (both leaving) is not looked at again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    seen = fs::file_size(audit);
  }
  kill(xserver, SIGTERM);
  waitpid(xserver, nullptr, 0);
}

// A server that was killed leaves its cache folder; the next start removes it.
TEST_F(WebViewerE2E, TheNextStartRemovesTheCacheFolderOfAKilledServer) {
  {
    auto killed = Start({}, "killed.log");
    ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << killed->Log();
    EXPECT_EQ(CacheFoldersLeft(), 1);
  }  // killed here
  EXPECT_TRUE(WaitFor([&] { return !Answers(m_port); }, 10000));
  EXPECT_EQ(CacheFoldersLeft(), 1);
  auto server = Start({}, "after-kill.log");
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
  EXPECT_EQ(CacheFoldersLeft(), 1);
  auto terminate = Start({"/terminate"}, "terminate-after-kill.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(server->Wait(20000), 0);
  EXPECT_EQ(CacheFoldersLeft(), 0);
}

TEST_F(WebViewerE2E, WithoutADisplayItEndsWithItsOwnMessage) {
  ChildSetup setup;
  setup.Unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  auto server = Start({}, "no-display.log", setup);
  EXPECT_EQ(server->Wait(20000), 1) << server->Log();
  EXPECT_NE(server->Log().find("the window system cannot be reached"), std::string::npos)
      << server->Log();
  EXPECT_FALSE(Answers(m_port));
}

// A port the user has no right to take is named as such, not as a port in
// use, with the system's message in the log as the system wrote it; the
// untouched default port gives way to one a user may take. As root the
// program runs without the right to the low ports.
TEST_F(WebViewerE2E, APortWithoutTheRightToItIsNamedOrTheDefaultGivesWay) {
  int unprivileged = 1024;
  std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> unprivileged;
  if (unprivileged <= 80) GTEST_SKIP() << "every port may be taken here";
  if (!quillary::testing::ServerPortFree(kUserWebPort))
    GTEST_SKIP() << "port " << kUserWebPort << " is taken here";
  ChildSetup setup;
  if (geteuid() == 0) {
    setup.Through = {"/usr/bin/setpriv", "--inh-caps=-net_bind_service",
                     "--bounding-set=-net_bind_service"};
  }
  const std::string denied = "(" + SystemText(EACCES) + ")";

  // A port the user chose: named, nothing else taken.
  webtest::SetWebPort(1);
  auto server = Start({}, "denied.log", setup);
  const std::string hint = "(指定のポートを使う権限がありません。)";
  EXPECT_TRUE(WaitFor([&] { return server->Log().find(hint) != std::string::npos; }, 20000))
      << server->Log();
  EXPECT_NE(server->Log().find("port 1 cannot be bound " + denied), std::string::npos)
      << server->Log();
  EXPECT_EQ(server->Log().find("すでに使われています"), std::string::npos);
  EXPECT_FALSE(Answers(kUserWebPort));
  auto terminate = Start({"/terminate"}, "terminate-denied.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(server->Wait(20000), 0);

  // The default port: the server takes the user's port instead and says so.
  webtest::SetWebPort(kDefaultWebPort);
  server = Start({}, "default-denied.log", setup);
  EXPECT_TRUE(WaitFor([&] { return Answers(kUserWebPort); }, 20000)) << server->Log();
  // The server listens before it writes its state into the log.
  EXPECT_TRUE(WaitFor([&] { return server->Log().find("正常動作中") != std::string::npos; }, 20000))
      << server->Log();
  EXPECT_NE(server->Log().find("port 80 cannot be bound " + denied), std::string::npos)
      << server->Log();
  EXPECT_NE(server->Log().find("port 8080 is used instead"), std::string::npos) << server->Log();
  terminate = Start({"/terminate"}, "terminate-default-denied.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(server->Wait(20000), 0);
}

// ---- WebDriver ----

std::string JsonEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string JsonUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 't')
      out += '\t';
    else if (c == 'u' && i + 4 < s.size()) {
      unsigned cp = std::stoul(s.substr(i + 1, 4), nullptr, 16);
      i += 4;
      if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\') {
        const unsigned lo = std::stoul(s.substr(i + 3, 4), nullptr, 16);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 6;
      }
      if (cp < 0x80)
        out += static_cast<char>(cp);
      else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string Base64Decode(const std::string& in) {
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (unsigned char c : in) {
    const size_t p = chars.find(static_cast<char>(c));
    if (p == std::string::npos) continue;
    val = (val << 6) + static_cast<int>(p);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

class CWebDriver {
 public:
  explicit CWebDriver(int port) : m_client("127.0.0.1", port) { m_client.set_read_timeout(60, 0); }
  // A browser with its profile and its downloads in folders of the test's.
  bool NewSession(const std::string& profile, const std::string& downloads) {
    const std::string body =
        R"({"capabilities":{"alwaysMatch":{"browserName":"chrome","goog:chromeOptions":{)"
        R"("binary":"/usr/bin/chromium","args":["--headless=new","--no-sandbox","--disable-gpu",)"
        R"("--window-size=1280,900","--lang=ja","--user-data-dir=)" +
        JsonEscape(profile) + R"("],"prefs":{"download.default_directory":")" +
        JsonEscape(downloads) + R"(","download.prompt_for_download":false}}}}})";
    auto res = m_client.Post("/session", body, "application/json");
    if (!res) return false;
    std::smatch m;
    if (!std::regex_search(res->body, m, std::regex(R"re("sessionId"\s*:\s*"([^"]+)")re"))) {
      m_lastError = res->body;
      return false;
    }
    m_session = "/session/" + m[1].str();
    return true;
  }
  ~CWebDriver() {
    if (!m_session.empty()) m_client.Delete(m_session.c_str());
  }
  std::string Call(const char* method, const std::string& path, const std::string& body = "{}") {
    const std::string url = m_session + path;
    httplib::Result res = std::string(method) == "GET"
                              ? m_client.Get(url.c_str())
                              : m_client.Post(url.c_str(), body, "application/json");
    return res ? res->body : std::string();
  }
  // The text of the answer's "value" (a JSON string), read by hand: a
  // page's source is too long for a regular expression.
  std::string Value(const std::string& json) {
    size_t p = json.find("\"value\"");
    if (p == std::string::npos) return std::string();
    p = json.find(':', p);
    while (p != std::string::npos && p < json.size() && json[p] != '"') {
      if (json[p] != ':' && json[p] != ' ') return std::string();
      ++p;
    }
    if (p == std::string::npos || p >= json.size()) return std::string();
    std::string raw;
    for (size_t i = p + 1; i < json.size(); ++i) {
      if (json[i] == '\\' && i + 1 < json.size()) {
        raw += json[i];
        raw += json[++i];
      } else if (json[i] == '"') {
        break;
      } else {
        raw += json[i];
      }
    }
    return JsonUnescape(raw);
  }
  void Go(const std::string& url) { Call("POST", "/url", R"({"url":")" + url + R"("})"); }
  // The element's id; asked again for a while when the page is still
  // loading after a post.
  std::string Element(const std::string& css) {
    std::string id;
    WaitFor(
        [&] {
          const std::string json =
              Call("POST", "/element",
                   R"({"using":"css selector","value":")" + JsonEscape(css) + R"("})");
          std::smatch m;
          if (std::regex_search(
                  json, m,
                  std::regex(R"re("element-6066-11e4-a52e-4f735466cecf"\s*:\s*"([^"]+)")re"))) {
            id = m[1];
          }
          return !id.empty();
        },
        10000);
    return id;
  }
  void Click(const std::string& css) {
    const std::string id = Element(css);
    ASSERT_FALSE(id.empty()) << css;
    Call("POST", "/element/" + id + "/click");
  }
  void Type(const std::string& css, const std::string& text) {
    const std::string id = Element(css);
    ASSERT_FALSE(id.empty()) << css;
    Call("POST", "/element/" + id + "/clear");
    Call("POST", "/element/" + id + "/value", R"({"text":")" + JsonEscape(text) + R"("})");
  }
  void Select(const std::string& css) { Click(css); }
  std::string Source() { return Value(Call("GET", "/source")); }
  // The value of a script run in the page, as JSON text.
  std::string Run(const std::string& script) {
    const std::string json =
        Call("POST", "/execute/sync", R"({"script":")" + JsonEscape(script) + R"(","args":[]})");
    std::smatch m;
    return std::regex_search(json, m, std::regex(R"re("value"\s*:\s*([^,}]+))re")) ? m[1].str()
                                                                                   : json;
  }
  // The page source once it holds `text` (a page posted by a click may
  // still be loading); the last source read when it never does.
  std::string SourceWith(const std::string& text) {
    std::string source;
    WaitFor([&] { return (source = Source()).find(text) != std::string::npos; }, 15000);
    return source;
  }
  std::string Text(const std::string& css) {
    const std::string id = Element(css);
    return id.empty() ? std::string() : Value(Call("GET", "/element/" + id + "/text"));
  }
  void Screenshot(const std::string& file) {
    const std::string data = Value(Call("GET", "/screenshot"));
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << Base64Decode(data);
  }
  std::vector<std::string> Windows() {
    const std::string json = Call("GET", "/window/handles");
    std::vector<std::string> handles;
    std::regex re(R"re("([0-9A-Fa-f]{8,})")re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), re); it != std::sregex_iterator();
         ++it) {
      handles.push_back((*it)[1]);
    }
    return handles;
  }
  void SwitchTo(const std::string& handle) {
    Call("POST", "/window", R"({"handle":")" + handle + R"("})");
  }
  const std::string& LastError() const { return m_lastError; }

 private:
  httplib::Client m_client;
  std::string m_session;
  std::string m_lastError;
};

TEST_F(WebViewerE2E, ChromiumBrowsesTheDesktops) {
  if (!fs::exists("/usr/bin/chromium") || !fs::exists("/usr/bin/chromedriver")) {
    GTEST_SKIP() << "chromium and chromium-driver are not installed (tools/install-deps test)";
  }
  TestDesktop desk("経理");
  desk.AddFolder("2024");
  const long year = desk.AddFolder("2024/請求書");
  for (int i = 1; i <= 23; ++i) {
    DocSpec d;
    d.Title = "請求書 " + std::to_string(i);
    d.Ext = "pdf";
    d.Thumb = webtest::MakeJpeg(80 + i, 100);
    d.AccessDate = 45000 + i;
    d.FileBytes = "%PDF-1.4 " + std::to_string(i);
    desk.AddDoc(year, d, "2024/請求書");
  }
  DocSpec locked;
  locked.Title = "機密";
  locked.Ext = "pdf";
  locked.ExtFlag = 1;
  desk.AddDoc(desk.RootFolder(), locked);
  DocSpec memo;
  memo.Title = "<i>メモ</i>";
  memo.Ext = "txt";
  memo.Comment = "スキャン済み";
  memo.Thumb = webtest::MakePng(90, 60);
  desk.AddDoc(desk.RootFolder(), memo);
  std::vector<DocSpec> pages(3);
  for (int i = 0; i < 3; ++i) {
    pages[i].Title = "ページ" + std::to_string(i + 1);
    pages[i].Ext = "jpg";
    pages[i].Thumb = webtest::MakeJpeg(70, 100);
  }
  desk.AddStack(desk.RootFolder(), "契約書の束", pages, 2);
  // A document no picture was made of: the page shows the picture of a
  // document without one.
  DocSpec report;
  report.Title = "報告書";
  report.Ext = "docx";
  desk.AddDoc(desk.RootFolder(), report);
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  webtest::SetWebPassword("Pass-1");

  auto server = Start({}, "chromium-server.log");
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
  const int driverPort = quillary::testing::FreeServerPort();
  // The browser runs in a UTF-8 locale, as a user's does: without one
  // (a shell without LANG, or with LC_ALL=C) it cannot write a download's Japanese name and
  // saves it as "download".
  ChildSetup utf8;
  utf8.Set = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  Child driver({"/usr/bin/chromedriver", "--port=" + std::to_string(driverPort)},
               m_logs.Posix("chromedriver.log"), utf8);
  ASSERT_TRUE(WaitFor(
      [&] {
        httplib::Client c("127.0.0.1", driverPort);
        auto r = c.Get("/status");
        return r && r->body.find("\"ready\":true") != std::string::npos;
      },
      20000));
  CWebDriver web(driverPort);
  const std::string downloads = m_logs.Posix("downloads");
  fs::create_directories(downloads);
  ASSERT_TRUE(web.NewSession(m_logs.Posix("chromium-profile"), downloads)) << web.LastError();
  const std::string shots = fs::current_path().string() + "/screenshots/webviewer/";
  const std::string base = "http://127.0.0.1:" + std::to_string(m_port) + "/";

  // The password page; a wrong letter case is refused.
  web.Go(base);
  EXPECT_EQ(web.Text("body > form > div > div:first-child"), "パスワードを入力してください");
  web.Type("#password", "pass-1");
  web.Click("#ok");
  EXPECT_NE(web.SourceWith("パスワードが違います。").find("パスワードが違います。"),
            std::string::npos);
  web.Screenshot(shots + "01_password_refused.png");
  web.Type("#password", "Pass-1");
  web.Click("#ok");
  std::string page = web.SourceWith("　フォルダ - 経理");
  EXPECT_NE(page.find("　フォルダ - 経理"), std::string::npos);
  EXPECT_NE(page.find("Lock.gif"), std::string::npos);
  EXPECT_NE(page.find("StackIcon.gif"), std::string::npos);
  EXPECT_NE(page.find("&lt;i&gt;メモ&lt;/i&gt;.txt"), std::string::npos);
  // Every picture of the page is drawn, that of the document without a
  // picture of its own too.
  EXPECT_NE(page.find("報告書.docx"), std::string::npos);
  EXPECT_TRUE(WaitFor(
      [&] {
        return web.Run(
                   "return Array.from(document.images).every(function(i){"
                   "return i.complete && i.naturalWidth > 0;});") == "true";
      },
      10000))
      << web.Run(
             "return Array.from(document.images).filter(function(i){"
             "return !(i.complete && i.naturalWidth > 0);}).map(function(i){"
             "return i.src;}).join(' ');");
  web.Screenshot(shots + "02_desktop_root.png");

  // The stack's pages in the side panel.
  web.Click("td[onclick*='cell'] img[src*='/sc/']");
  EXPECT_NE(web.SourceWith("スタック - 契約書の束").find("スタック - 契約書の束"),
            std::string::npos);
  web.Screenshot(shots + "03_stack_panel.png");

  // The folder with 23 documents: two pages; the second page; title order.
  web.Click("#node2");
  EXPECT_NE(web.SourceWith(">23 件中 1-20 件目<").find("フォルダ - 請求書"), std::string::npos);
  web.Screenshot(shots + "04_folder_page1.png");
  web.Click("#next");
  EXPECT_NE(
      web.SourceWith("selected=\"\">23 件中 21-23 件目<").find("selected=\"\">23 件中 21-23 件目<"),
      std::string::npos);
  web.Screenshot(shots + "05_folder_page2.png");
  web.Click("#sort option[value='5']");
  page = web.SourceWith("selected=\"\">タイトル - 昇順<");
  EXPECT_LT(page.find(">請求書 2.pdf<"), page.find(">請求書 10.pdf<"));
  EXPECT_NE(page.find("selected=\"\">23 件中 1-20 件目<"), std::string::npos);
  web.Click("#IWLink5");  // リスト：中
  web.Screenshot(shots + "06_list_by_title.png");

  // A search, width-blind: half-width katakana finds the comment.
  web.Type("#search", "ｽｷｬﾝ");
  web.Click("#searchButton");
  page = web.SourceWith("検索 - ｽｷｬﾝ");
  EXPECT_NE(page.find("検索 - ｽｷｬﾝ"), std::string::npos);
  EXPECT_NE(page.find(">1 件中 1-1 件目<"), std::string::npos);
  web.Screenshot(shots + "07_search.png");

  // A document link opens the document window.
  web.Click("#node2");
  web.Click("#IWLink2");  // サムネイル：中
  // The click on a picture goes to the page that shows the new view.
  web.SourceWith("class=\"lnkoff\" id=\"IWLink2\"");
  const auto before = web.Windows();
  web.Click("a[target='_blank'] img");
  ASSERT_TRUE(WaitFor([&] { return web.Windows().size() > before.size(); }, 10000));
  for (const auto& h : web.Windows()) {
    if (std::find(before.begin(), before.end(), h) == before.end()) web.SwitchTo(h);
  }
  // The window sends the PDF as a download: it arrives under its Japanese
  // name with its bytes, and the window keeps its page.
  std::string arrived;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& entry : fs::directory_iterator(downloads)) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("請求書 ", 0) == 0 && entry.path().extension() == ".pdf") {
            arrived = name;
            return true;
          }
        }
        return false;
      },
      15000))
      << [&] {
           std::string names = "downloads:";
           for (const auto& entry : fs::directory_iterator(downloads))
             names += " [" + entry.path().filename().string() + "]";
           return names;
         }()
      << "\n"
      << web.Source();
  const std::string number = arrived.substr(std::string("請求書 ").size(),
                                            arrived.size() - std::string("請求書 .pdf").size());
  const std::string sent = "%PDF-1.4 " + number;
  // The browser may hold the name with an empty file while the download
  // is still under way beside it.
  const std::vector<unsigned char> bytes(sent.begin(), sent.end());
  WaitFor([&] { return quillary::testing::ReadBytes(downloads + "/" + arrived) == bytes; }, 15000);
  EXPECT_EQ(quillary::testing::ReadBytes(downloads + "/" + arrived), bytes) << arrived;
  EXPECT_EQ(web.Run("return document.contentType;"), "\"text/html\"");
  web.Screenshot(shots + "08_document_window.png");
  EXPECT_TRUE(server->Running());
}

}  // namespace
