// quillweb as its users start it: the real program with a private home on
// the test's display, a later start handing "/terminate" and "/config" to
// the running one, a port already in use, and the pages in a real headless
// Chromium driven over WebDriver on 127.0.0.1, with screenshots kept in the
// test folder's "screenshots/webviewer". Texts here are UTF-8.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/ui/winuser.h"
#include "tests/webviewer/web_testing.h"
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

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

void SetPortSetting(int port) {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Veltrasoft\\Quillfile7\\WebViewer", 0, nullptr, 0,
                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const double value = port;
  RegSetValueEx(key, "port", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), 8);
  RegCloseKey(key);
}

// What a child gets besides its arguments: a limit of open files, and
// environment variables to remove.
struct ChildSetup {
  rlim_t OpenFiles = 0;  // 0: inherited
  std::vector<std::string> Unset;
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
        rlimit limit{setup.OpenFiles, setup.OpenFiles};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      for (const auto& name : setup.Unset) unsetenv(name.c_str());
      std::vector<char*> args;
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

class WebViewerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::UsePrivateHome();
    m_port = FreePort();
    SetPortSetting(m_port);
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
  EXPECT_NE(server->Log().find("Quillary Webビューワーサーバー\r\n正常動作中"), std::string::npos);

  // "/config" from a second start: it ends, the running one shows its
  // settings window and keeps serving.
  auto config = Start({"/config"}, "config.log");
  EXPECT_EQ(config->Wait(20000), 0) << config->Log();
  HWND settings = nullptr;
  EXPECT_TRUE(
      WaitFor([&] { return (settings = FindWindow("TConfigFrm", nullptr)) != nullptr; }, 10000));
  // Its cancel button hides it without ending a server that was started.
  if (settings) platform::ipc::PostRemoteMessage(settings, WM_COMMAND, IDCANCEL, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(server->Running());
  EXPECT_TRUE(Answers(m_port));

  // "/TERMINATE" in capitals: both end.
  auto terminate = Start({"/TERMINATE"}, "terminate.log");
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
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(m_port));
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(blocker, 4), 0);
  auto server = Start({}, "port.log");
  const std::string hint =
      "Quillary Webビューワーサーバー\r\nサーバーは動作していません。設定を見直してください。"
      "\r\n(指定のポートはすでに使われています。)";
  EXPECT_TRUE(WaitFor([&] { return server->Log().find(hint) != std::string::npos; }, 20000))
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
  EXPECT_NE(server->Log().find("127.0.0.1"), std::string::npos) << server->Log();
  auto terminate = Start({"/terminate"}, "terminate-local.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(server->Wait(20000), 0);

  webtest::SetWebPassword("Pass-1");
  SetPortSetting(m_port);
  auto open = Start({}, "network.log");
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << open->Log();
  EXPECT_EQ(ListeningAddress(m_port), "0.0.0.0");
  terminate = Start({"/terminate"}, "terminate-network.log");
  EXPECT_EQ(terminate->Wait(20000), 0);
  EXPECT_EQ(open->Wait(20000), 0);
}

// Hundreds of visitors under a small limit of open files: every page still
// shows the desktop, "/terminate" still ends the server, and its cache
// folder goes with it.
TEST_F(WebViewerE2E, ManyVisitorsNeitherExhaustFilesNorLoseTheTerminate) {
  TestDesktop desk("経理");
  desk.AddFolder("2024");
  desk.AddDoc(desk.RootFolder(), DocSpec{"見積書", "pdf"});
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  ChildSetup setup;
  setup.OpenFiles = 256;
  auto server = Start({}, "visitors.log", setup);
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
  EXPECT_EQ(CacheFoldersLeft(), 1);
  httplib::Client client("127.0.0.1", m_port);
  client.set_read_timeout(30, 0);
  int served = 0;
  for (int i = 0; i < 400; ++i) {
    auto res = client.Get("/");
    if (res && res->status == 200 && res->body.find("2024") != std::string::npos) ++served;
  }
  EXPECT_EQ(served, 400) << server->Log();
  auto terminate = Start({"/terminate"}, "terminate-visitors.log");
  EXPECT_EQ(terminate->Wait(20000), 0) << terminate->Log();
  EXPECT_EQ(server->Wait(20000), 0) << server->Log();
  EXPECT_EQ(CacheFoldersLeft(), 0);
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

// A port the user has no right to take is named as such, not as a port in use.
TEST_F(WebViewerE2E, APortWithoutTheRightToItIsNamedAsSuch) {
  int unprivileged = 1024;
  std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> unprivileged;
  if (geteuid() == 0 || unprivileged <= 1) {
    GTEST_SKIP() << "every port may be taken here (root, or no privileged ports)";
  }
  SetPortSetting(1);
  auto server = Start({}, "denied.log");
  const std::string hint = "(指定のポートを使う権限がありません。)";
  EXPECT_TRUE(WaitFor([&] { return server->Log().find(hint) != std::string::npos; }, 20000))
      << server->Log();
  EXPECT_EQ(server->Log().find("すでに使われています"), std::string::npos);
  auto terminate = Start({"/terminate"}, "terminate-denied.log");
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
  bool NewSession(const std::string& profile) {
    const std::string body =
        R"({"capabilities":{"alwaysMatch":{"browserName":"chrome","goog:chromeOptions":{)"
        R"("binary":"/usr/bin/chromium","args":["--headless=new","--no-sandbox","--disable-gpu",)"
        R"("--window-size=1280,900","--lang=ja","--user-data-dir=)" +
        JsonEscape(profile) + R"("]}}}})";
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
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  webtest::SetWebPassword("Pass-1");

  auto server = Start({}, "chromium-server.log");
  ASSERT_TRUE(WaitFor([&] { return Answers(m_port); }, 20000)) << server->Log();
  const int driverPort = FreePort();
  Child driver({"/usr/bin/chromedriver", "--port=" + std::to_string(driverPort)},
               m_logs.Posix("chromedriver.log"));
  ASSERT_TRUE(WaitFor(
      [&] {
        httplib::Client c("127.0.0.1", driverPort);
        auto r = c.Get("/status");
        return r && r->body.find("\"ready\":true") != std::string::npos;
      },
      20000));
  CWebDriver web(driverPort);
  ASSERT_TRUE(web.NewSession(m_logs.Posix("chromium-profile"))) << web.LastError();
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
  const auto before = web.Windows();
  web.Click("a[target='_blank'] img");
  ASSERT_TRUE(WaitFor([&] { return web.Windows().size() > before.size(); }, 10000));
  for (const auto& h : web.Windows()) {
    if (std::find(before.begin(), before.end(), h) == before.end()) web.SwitchTo(h);
  }
  EXPECT_EQ(web.Value(web.Call("GET", "/title")), "Quillary Webビューワー");
  web.Screenshot(shots + "08_document_window.png");
  EXPECT_TRUE(server->Running());
}

}  // namespace
