// The web viewer's server under load and attack, on 127.0.0.1: many
// visitors, clients that send their requests a byte at a time, password
// guessing, large documents and byte-range floods. Texts here are UTF-8.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/http/server.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/pages.h"
#include "webviewer/password_gate.h"
#include "webviewer/web_server.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

// Last: its resolver headers define macros the platform headers use as names.
#include <httplib.h>

namespace {

namespace fs = std::filesystem;
using webtest::DocSpec;
using webtest::TestDesktop;

std::string Find(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return std::string();
  return m[1];
}

int OpenFiles() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

bool SendAll(int s, const std::string& bytes) {
  return send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// One answer (head and body by its length, or up to the end of the
// connection), waiting at most 30 seconds.
std::string ReadAnswer(int s, int waitMs = 30000) {
  std::string in;
  size_t want = std::string::npos;
  for (int waited = 0; waited < waitMs && in.size() < want;) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      waited += 100;
      continue;
    }
    char buffer[16384];
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in.append(buffer, static_cast<size_t>(n));
    const size_t end = in.find("\r\n\r\n");
    if (want == std::string::npos && end != std::string::npos) {
      std::smatch m;
      const std::string head = in.substr(0, end);
      if (std::regex_search(head, m, std::regex("Content-Length: ([0-9]+)", std::regex::icase))) {
        want = end + 4 + std::stoul(m[1]);
      }
    }
  }
  return in;
}

// The answers on many connections, read side by side. It waits as long as
// `progress` (a count the server raises as it works) goes on rising, and
// gives up after 30 seconds in which neither it rose nor an answer came:
// a busy machine only makes it slower.
std::vector<std::string> ReadAnswers(const std::vector<int>& sockets,
                                     const std::function<unsigned long long()>& progress) {
  std::vector<std::string> in(sockets.size());
  std::vector<size_t> want(sockets.size(), std::string::npos);
  std::vector<bool> done(sockets.size(), false);
  size_t left = sockets.size();
  unsigned long long seen = progress();
  for (int idle = 0; left > 0 && idle < 30000;) {
    std::vector<pollfd> polled;
    std::vector<size_t> which;
    for (size_t i = 0; i < sockets.size(); ++i) {
      if (done[i]) continue;
      polled.push_back({sockets[i], POLLIN, 0});
      which.push_back(i);
    }
    const int ready = poll(polled.data(), polled.size(), 100);
    const unsigned long long now = progress();
    if (ready <= 0 && now == seen) {
      idle += 100;
      continue;
    }
    idle = 0;
    seen = now;
    for (size_t k = 0; k < polled.size(); ++k) {
      if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const size_t i = which[k];
      char buffer[16384];
      const ssize_t n = recv(sockets[i], buffer, sizeof buffer, 0);
      if (n > 0) in[i].append(buffer, static_cast<size_t>(n));
      const size_t end = in[i].find("\r\n\r\n");
      if (want[i] == std::string::npos && end != std::string::npos) {
        std::smatch m;
        const std::string head = in[i].substr(0, end);
        if (std::regex_search(head, m, std::regex("Content-Length: ([0-9]+)", std::regex::icase))) {
          want[i] = end + 4 + std::stoul(m[1]);
        }
      }
      if (n <= 0 || in[i].size() >= want[i]) {
        done[i] = true;
        --left;
      }
    }
  }
  return in;
}

// Whether the server has closed the connection: after what it answered,
// the connection reads its end (or fails).
bool ClosedByServer(int s) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

// A request on a new connection from `from`, and its answer; the
// connection stays open in `s`. A connection the server closed before any
// byte of an answer is one whose request had not come: the server answers
// every request that came (with 503 when it cannot serve it), and closes a
// connection that has sent nothing when a newcomer needs its place. Beside
// a flood whose connections take places by the hundred a second, on a
// machine too busy to run this client between its connect and its send,
// that happens now and then: the request is made again on a new
// connection, as the user of a browser reloads.
std::string AskOnNewConnection(int port, const std::string& from, const std::string& request,
                               int& s) {
  std::string answer;
  for (int tries = 0; tries < 10 && answer.empty(); ++tries) {
    if (s >= 0) close(s);
    s = webtest::ConnectToLoopback(port, from);
    if (s >= 0 && SendAll(s, request)) answer = ReadAnswer(s);
  }
  return answer;
}

// A form posted on a raw connection.
std::string FormPost(const std::string& body) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A stored password that no entry matches, whose check costs `passes`
// passes over 64 MB (the usual hash takes two): entries wait at the gate
// long enough to be seen waiting.
std::string CostlyUnmatchableHash(int passes) {
  return "$argon2id$v=19$m=65536,t=" + std::to_string(passes) + ",p=1$c29tZXNhbHRzb21lc2FsdA$" +
         std::string(43, 'A');
}

// Room for as many connections as the test makes with the server in the
// same process (two files each).
void RaiseOpenFiles(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

DocSpec Doc(const std::string& title, const std::string& ext = "pdf") {
  DocSpec d;
  d.Title = title;
  d.Ext = ext;
  return d;
}

// Connections held from addresses of their own, `perAddress` each, that
// send nothing and are made again `pauseMs` after the server closed them:
// the clients of a spread flood, driven by one thread.
class CReconnectingHolders {
 public:
  CReconnectingHolders(int port, const std::vector<std::string>& addresses, int perAddress,
                       int pauseMs = 0)
      : m_port(port), m_pauseMs(pauseMs) {
    for (const std::string& address : addresses) {
      for (int i = 0; i < perAddress; ++i) m_from.push_back(address);
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~CReconnectingHolders() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  unsigned long long Connects() const { return m_connects; }
  // The connections it holds open now.
  size_t Held() const { return m_held; }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<int> fds(m_from.size(), -1);
    std::vector<Clock::time_point> closed(fds.size());
    std::vector<pollfd> polled(fds.size());
    while (!m_stop) {
      const auto now = Clock::now();
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0 && now - closed[i] >= std::chrono::milliseconds(m_pauseMs)) {
          fds[i] = webtest::ConnectToLoopback(m_port, m_from[i], false);
          if (fds[i] >= 0) {
            ++m_connects;
            ++m_held;
          }
        }
        polled[i] = {fds[i], POLLIN | POLLRDHUP, 0};
      }
      if (poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
          continue;
        }
        // What the server says before it closes (a refusal) is read and
        // dropped; its end makes the connection again.
        if (ClosedByServer(fds[i])) {
          close(fds[i]);
          --m_held;
          fds[i] = -1;
          closed[i] = Clock::now();
        }
      }
    }
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  const int m_port;
  const int m_pauseMs;
  std::vector<std::string> m_from;
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned long long> m_connects{0};
  std::atomic<size_t> m_held{0};
  std::thread m_thread;
};

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::UsePrivateHome();
    SetSettings("");
  }
  void TearDown() override {
    if (m_server) m_server->Stop();
    m_server.reset();
    CDesktopPool::Instance().Clear();
  }

  // A request on a new connection from `from`, and its answer.
  static std::string AskOnce(int port, const std::string& from, const std::string& request) {
    int s = -1;
    const std::string answer = AskOnNewConnection(port, from, request, s);
    if (s >= 0) close(s);
    return answer;
  }
  // The status line of an answer.
  static std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
  }
  // Documents 見積書0, 見積書1 ... of the desktop's root, each file with
  // bytes of its own; their item numbers.
  static std::vector<long> AddDocuments(TestDesktop& desk, int count) {
    std::vector<long> items;
    for (int i = 0; i < count; ++i) {
      DocSpec d = Doc("見積書" + std::to_string(i));
      d.FileBytes = "document " + std::to_string(i);
      items.push_back(desk.AddDoc(desk.RootFolder(), d));
    }
    return items;
  }

  // `count` documents of AddDocuments in the desktop, which the server then
  // serves; the desktop's id in the pages' addresses.
  static std::string ServeDocuments(TestDesktop& desk, int count, std::vector<long>* items) {
    *items = AddDocuments(desk, count);
    desk.Close();
    webtest::RegisterDesktops({desk.MainWin()});
    return std::to_string(ElfHash(desk.MainWin()));
  }

  // The server with a table of `maxSessions`, with the password "Secret" or
  // none; its port.
  int StartWithTable(bool password, size_t maxSessions) {
    SetSettings(password ? "Secret" : "");
    TWebServerOptions options;
    options.MaxSessions = maxSessions;
    StartServer(options);
    return m_server ? m_server->Port() : 0;
  }

  void SetSettings(const std::string& password) {
    WebSettingsValues values;
    values.PasswordHash = HashWebPassword(password);
    values.DownloadAllowed = true;
    TWebSettings::Instance().Set(values);
  }

  void StartServer(const TWebServerOptions& base = TWebServerOptions()) {
    TWebServerOptions options = base;
    options.Address = "127.0.0.1";
    options.Port = 0;
    options.FilesFolder = webtest::ProgramFolderWin() + "Files\\";
    options.CacheFolder = quillary::testing::ZPath(m_cache.Posix("server")) + "\\";
    m_server = std::make_unique<TWebServer>(options);
    ASSERT_TRUE(m_server->Start());
  }
  // A server whose password takes long to check and never matches; its port.
  int StartBehindACostlyPassword() {
    WebSettingsValues values;
    values.PasswordHash = CostlyUnmatchableHash(16);
    TWebSettings::Instance().Set(values);
    StartServer();
    return m_server->Port();
  }
  std::unique_ptr<httplib::Client> Client(int timeoutSeconds = 60) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", m_server->Port());
    client->set_read_timeout(timeoutSeconds, 0);
    client->set_connection_timeout(timeoutSeconds, 0);
    return client;
  }
  static std::string KeyOf(const std::string& page) {
    return Find(page, "name=\"qs\" value=\"([0-9a-f]+)\"");
  }
  // Each guesser connects from an address of its own in <net>.1, .2, ...,
  // fetches the password page and posts a wrong password with its key; the
  // answers are left to be read.
  static void StartGuessers(int port, const std::string& net, int count,
                            std::vector<int>* sockets) {
    for (int i = 0; i < count; ++i) {
      const int s = webtest::ConnectToLoopback(port, net + std::to_string(i + 1));
      ASSERT_GE(s, 0);
      ASSERT_TRUE(SendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
      const std::string key = KeyOf(ReadAnswer(s));
      ASSERT_FALSE(key.empty());
      sockets->push_back(s);
      ASSERT_TRUE(
          SendAll(s, FormPost("qs=" + key + "&ev=submit&password=guess" + std::to_string(i))));
    }
  }
  // A password page fetched on a new connection from `from`; the
  // connection and the page's key.
  static int PasswordPageFrom(int port, const std::string& from, std::string& key) {
    const int s = webtest::ConnectToLoopback(port, from);
    if (s < 0) return s;
    SendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    key = KeyOf(ReadAnswer(s));
    return s;
  }
  static httplib::Result Post(httplib::Client& client, const std::string& key,
                              const std::string& event, httplib::Params fields = {}) {
    fields.emplace("qs", key);
    fields.emplace("ev", event);
    return client.Post("/", fields);
  }

  // A user of the tests of the session table: its address, its main
  // page's key and sid, and the keys of the document windows it opened.
  struct TUser {
    std::string from, key, sid;
    std::vector<std::string> windows;
  };
  // A request of `from` on a new connection that closes after its answer
  // (an answer without a body, a keep-alive's, has no length to end it).
  static std::string AskClosing(int port, const std::string& from, std::string request) {
    request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
    return AskOnce(port, from, request);
  }
  // A new main page of `from`, through the password page with a password.
  static TUser MainPageOf(int port, const std::string& from, bool password) {
    TUser user;
    user.from = from;
    std::string page = AskClosing(port, from, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    if (password) {
      page = AskClosing(port, from, FormPost("qs=" + KeyOf(page) + "&ev=submit&password=Secret"));
    }
    user.key = KeyOf(page);
    user.sid = Find(page, "sid=(\\d+)&did");
    return user;
  }
  // Opens the document `item` (of those made by AddDocuments, number `n`
  // among them) from the user's main page as a browser does: the window's
  // page, then its timer's post, answered with the document. True when the
  // document came (the window's key kept with the user); else `failure`
  // says what came instead.
  static bool OpenDocument(int port, const std::string& did, TUser& user, long item, size_t n,
                           std::string& failure) {
    const std::string window =
        AskClosing(port, user.from,
                   "GET /?sid=" + user.sid + "&did=" + did + "&iid=" + std::to_string(item) +
                       " HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answer =
        AskClosing(port, user.from, FormPost("qs=" + KeyOf(window) + "&ev=timer1&arg="));
    const std::string bytes = "document " + std::to_string(n);
    if (StatusLine(answer) == "HTTP/1.1 200 OK" && answer.size() >= bytes.size() &&
        answer.compare(answer.size() - bytes.size(), bytes.size(), bytes) == 0) {
      user.windows.push_back(KeyOf(window));
      return true;
    }
    failure = StatusLine(window) + " / " + StatusLine(answer);
    return false;
  }
  // Whether the session of `key` is live: its page's keep-alive is
  // answered with no content (that of a session that went with the way to
  // the start). A keep-alive tells nothing of what its user does.
  static bool Answers(int port, const std::string& from, const std::string& key) {
    return StatusLine(AskClosing(port, from, FormPost("qs=" + key + "&ev=keepalive"))) ==
           "HTTP/1.1 204 No Content";
  }
  // The users' main pages and windows that no longer answer, each named.
  static std::string Unanswered(int port, const std::vector<TUser>& users) {
    std::string gone;
    for (const TUser& user : users) {
      if (!Answers(port, user.from, user.key)) gone += " main page of " + user.from;
      for (size_t w = 0; w < user.windows.size(); ++w) {
        if (!Answers(port, user.from, user.windows[w])) {
          gone += " window " + std::to_string(w) + " of " + user.from;
        }
      }
    }
    return gone;
  }
  // Each user's main page answers a click with the desktop's folders.
  static void ExpectClicksAnswered(int port, const std::vector<TUser>& users) {
    for (const TUser& user : users) {
      const std::string page =
          AskClosing(port, user.from, FormPost("qs=" + user.key + "&ev=sort&sort=1"));
      EXPECT_EQ(StatusLine(page), "HTTP/1.1 200 OK") << user.from;
      EXPECT_NE(page.find("フォルダ - 書類"), std::string::npos) << user.from;
    }
  }

  quillary::testing::CTempFolder m_cache{"qwebload"};
  std::unique_ptr<TWebServer> m_server;
};

TEST_F(LoadTest, VisitsHoldNoDatabaseFilesAndLiveSessionsAreBounded) {
  TestDesktop desk("書類");
  const long folder = desk.AddFolder("請求書");
  desk.AddDoc(folder, Doc("見積書"), "請求書");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebServerOptions options;
  options.MaxSessions = 8;
  StartServer(options);
  auto client = Client();

  ASSERT_TRUE(client->Get("/"));  // the first visit opens what stays open
  const int before = OpenFiles();
  std::string page;
  for (int i = 0; i < 60; ++i) {
    auto res = client->Get("/");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    page = res->body;
  }
  // Every visit still shows the tree; sixty visits one after another hold
  // no database file each (they take turns with one pooled connection),
  // and only the bound of sessions stays.
  EXPECT_NE(page.find("請求書"), std::string::npos);
  EXPECT_LE(OpenFiles() - before, 8);
  EXPECT_LE(CDesktopPool::Instance().IdleCount(), 2u);
  EXPECT_LE(m_server->Controller().SessionCount(), 8u);
  // The session folders of the sessions that went are gone as well.
  int folders = 0;
  for (const auto& e : fs::directory_iterator(m_cache.Posix("server"))) {
    if (e.is_directory() && e.path().filename() != "server") ++folders;
  }
  EXPECT_LE(folders, 8);

  // A HEAD request makes no session.
  const size_t sessions = m_server->Controller().SessionCount();
  auto head = client->Head("/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(m_server->Controller().SessionCount(), sessions);
}

// Once the bound of sessions is reached, a new visitor pushes out first a
// session that never did anything past its first page, then one that never
// passed the password page, and only then a session in use.
TEST_F(LoadTest, NewVisitorsPushOutUnusedSessionsBeforeSessionsInUse) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password ? "with a password" : "without a password");
    SetSettings(password ? "Secret" : "");
    TWebServerOptions options;
    options.MaxSessions = 3;
    StartServer(options);
    auto client = Client();
    // A user who works in the pages (and passed the password page).
    std::string user = KeyOf(client->Get("/")->body);
    if (password) {
      auto res = Post(*client, user, "submit", {{"password", "Secret"}});
      ASSERT_TRUE(res);
      ASSERT_NE(res->body.find("フォルダ - 書類"), std::string::npos);
      user = KeyOf(res->body);
    }
    ASSERT_EQ(Post(*client, user, "sort", {{"sort", "1"}})->status, 200);
    // A guesser: its wrong entry, like the password page, makes no session.
    if (password) {
      const std::string guesser = KeyOf(client->Get("/")->body);
      auto res = Post(*client, guesser, "submit", {{"password", "wrong"}});
      ASSERT_TRUE(res);
      EXPECT_NE(res->body.find("パスワードが違います。"), std::string::npos);
      EXPECT_EQ(m_server->Controller().SessionCount(), 1u);
    }
    // Thirty visitors that never do anything else.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(client->Get("/"));
    EXPECT_LE(m_server->Controller().SessionCount(), password ? 1u : 3u);
    auto res = Post(*client, user, "sort", {{"sort", "2"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("フォルダ - 書類"), std::string::npos);
    if (password) {
      // A second user logs in; visitors push out neither.
      const std::string second = KeyOf(client->Get("/")->body);
      res = Post(*client, second, "submit", {{"password", "Secret"}});
      ASSERT_TRUE(res);
      const std::string secondUser = KeyOf(res->body);
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(client->Get("/"));
      EXPECT_TRUE(m_server->Controller().FindSession(user, "127.0.0.1"));
      EXPECT_TRUE(m_server->Controller().FindSession(secondUser, "127.0.0.1"));
    }
    m_server->Stop();
    m_server.reset();
  }
}

// Document requests that are refused (no live session of this client that
// passed the password page) make no session: however many come, they push
// out no user's.
TEST_F(LoadTest, RefusedDocumentRequestsPushOutNoSession) {
  TestDesktop desk("書類");
  desk.AddDoc(desk.RootFolder(), Doc("見積書"));
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  TWebServerOptions options;
  options.MaxSessions = 1;
  StartServer(options);
  auto client = Client();
  auto res = Post(*client, KeyOf(client->Get("/")->body), "submit", {{"password", "Secret"}});
  ASSERT_TRUE(res);
  const std::string user = KeyOf(res->body);
  const std::string sid = Find(res->body, "sid=(\\d+)&did");
  ASSERT_FALSE(sid.empty());
  for (const std::string& refused :
       {std::string("/?sid=12345&did=1&iid=1"), "/?sid=" + sid + "0&did=1&iid=1"}) {
    SCOPED_TRACE(refused);
    res = client->Get(refused);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("パスワードを入力してください"), std::string::npos);
  }
  EXPECT_EQ(m_server->Controller().SessionCount(), 1u);
  res = Post(*client, user, "sort", {{"sort", "1"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Each document a user opens is a window of its own, a session for ten
// minutes: users who open more documents than a table of 256 holds
// (sixteen users twenty each, one user three hundred) get every document
// they open, and keep their main pages, though none of those posted since
// its login (their keep-alive comes every few minutes): opening a document
// is its user's doing on the page, so an address gives up its older
// windows first.
TEST_F(LoadTest, DocumentWindowsBeyondTheBoundOfSessionsLeaveEveryUsersMainPage) {
  TestDesktop desk("書類");
  const std::vector<long> items = AddDocuments(desk, 20);
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  const std::string did = std::to_string(ElfHash(desk.MainWin()));
  const auto ask = AskOnce;
  const auto status = StatusLine;
  const struct { int users, documents; } cases[] = {{16, 20}, {1, 300}};
  constexpr size_t kTable = 256;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.users) + " users x " + std::to_string(c.documents));
    TWebServerOptions options;
    options.MaxSessions = kTable;
    StartServer(options);
    ASSERT_EQ(m_server->Controller().SessionCount(), 0u);
    const int port = m_server->Port();
    struct TUser {
      std::string from, key, sid;
    };
    std::vector<TUser> users;
    for (int u = 0; u < c.users; ++u) {
      TUser user;
      user.from = "127.0.70." + std::to_string(u + 1);
      std::string loginKey;
      close(PasswordPageFrom(port, user.from, loginKey));
      const std::string page =
          ask(port, user.from, FormPost("qs=" + loginKey + "&ev=submit&password=Secret"));
      user.key = KeyOf(page);
      user.sid = Find(page, "sid=(\\d+)&did");
      ASSERT_FALSE(user.sid.empty()) << page;
      users.push_back(user);
    }
    int opened = 0, refused = 0;
    std::string sample;
    for (int n = 0; n < c.documents; ++n) {
      for (const TUser& user : users) {
        const size_t item = static_cast<size_t>(n) % items.size();
        const std::string window =
            ask(port, user.from,
                "GET /?sid=" + user.sid + "&did=" + did + "&iid=" + std::to_string(items[item]) +
                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string answer =
            ask(port, user.from, FormPost("qs=" + KeyOf(window) + "&ev=timer1&arg="));
        const std::string bytes = "document " + std::to_string(item);
        if (status(answer) == "HTTP/1.1 200 OK" && answer.size() >= bytes.size() &&
            answer.compare(answer.size() - bytes.size(), bytes.size(), bytes) == 0) {
          ++opened;
        } else {
          ++refused;
          if (sample.empty()) sample = status(window) + " / " + status(answer);
        }
      }
    }
    EXPECT_EQ(opened, c.users * c.documents) << refused << " not opened, the first: " << sample;
    EXPECT_LE(m_server->Controller().SessionCount(), kTable);
    for (const TUser& user : users) {
      const std::string page = ask(port, user.from, FormPost("qs=" + user.key + "&ev=sort&sort=1"));
      EXPECT_EQ(status(page), "HTTP/1.1 200 OK") << user.from;
      EXPECT_NE(page.find("フォルダ - 書類"), std::string::npos) << user.from;
    }
    m_server->Stop();
    m_server.reset();
  }
}

// One client that reloads the start page again and again (without a
// password every visit is a main page), or logs in again and again (with
// one), beyond the bound of sessions: its new main pages take the places of
// its own, so a user who came before it, and has not posted since, keeps
// the main page and opens every document.
TEST_F(LoadTest, OneClientsReloadsAndLoginsLeaveTheSessionsToTheOthers) {
  TestDesktop desk("書類");
  std::vector<long> items;
  const std::string did = ServeDocuments(desk, 4, &items);
  const auto ask = AskOnce;
  const auto status = StatusLine;
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password ? "logins" : "reloads of the start page");
    const size_t table = 16;
    const int port = StartWithTable(password, table);
    // A main page of `from`: its key and sid.
    auto mainPage = [&](const std::string& from) {
      std::string page = ask(port, from, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
      if (password)
        page = ask(port, from, FormPost("qs=" + KeyOf(page) + "&ev=submit&password=Secret"));
      return std::make_pair(KeyOf(page), Find(page, "sid=(\\d+)&did"));
    };
    const std::string user = "127.0.71.1";
    const auto [userKey, userSid] = mainPage(user);
    ASSERT_FALSE(userSid.empty());
    for (int i = 0; i < 40; ++i) ASSERT_FALSE(mainPage("127.0.72.1").second.empty()) << i;
    EXPECT_LE(m_server->Controller().SessionCount(), table);
    int opened = 0;
    std::string sample;
    for (int n = 0; n < 12; ++n) {
      const size_t item = static_cast<size_t>(n) % items.size();
      const std::string window =
          ask(port, user,
              "GET /?sid=" + userSid + "&did=" + did + "&iid=" + std::to_string(items[item]) +
                  " HTTP/1.1\r\nHost: x\r\n\r\n");
      const std::string answer =
          ask(port, user, FormPost("qs=" + KeyOf(window) + "&ev=timer1&arg="));
      const std::string bytes = "document " + std::to_string(item);
      if (status(answer) == "HTTP/1.1 200 OK" && answer.size() >= bytes.size() &&
          answer.compare(answer.size() - bytes.size(), bytes.size(), bytes) == 0) {
        ++opened;
      } else if (sample.empty()) {
        sample = status(window) + " / " + status(answer);
      }
    }
    EXPECT_EQ(opened, 12) << "the first not opened: " << sample;
    const std::string page = ask(port, user, FormPost("qs=" + userKey + "&ev=sort&sort=1"));
    EXPECT_EQ(status(page), "HTTP/1.1 200 OK");
    EXPECT_NE(page.find("フォルダ - 書類"), std::string::npos);
    m_server->Stop();
    m_server.reset();
  }
}

// One client that opens main pages again and again and sends each page's
// own keep-alive once (as every main page does after eight minutes),
// without a password and with one (a login each): once the table (48) is
// full, the client's address holds the most and gives up its own pages.
// Three users who opened five documents each keep every window and main
// page while it comes, and the five documents each opens afterwards come.
TEST_F(LoadTest, OneClientsKeepAlivesLeaveTheUsersWindowsAndMainPages) {
  TestDesktop desk("書類");
  std::vector<long> items;
  const std::string did = ServeDocuments(desk, 10, &items);
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password ? "logins" : "visits of the start page");
    const size_t table = 48;
    const int port = StartWithTable(password, table);
    std::vector<TUser> users;
    std::string failure;
    for (int u = 0; u < 3; ++u) {
      users.push_back(MainPageOf(port, "127.0.74." + std::to_string(u + 1), password));
      ASSERT_FALSE(users.back().sid.empty());
      for (size_t n = 0; n < 5; ++n) {
        ASSERT_TRUE(OpenDocument(port, did, users.back(), items[n], n, failure)) << failure;
      }
    }
    for (int i = 0; i < 40; ++i) {
      const TUser page = MainPageOf(port, "127.0.75.1", password);
      ASSERT_FALSE(page.sid.empty()) << i;
      EXPECT_TRUE(Answers(port, page.from, page.key)) << i;
      if (i % 10 == 9) {
        EXPECT_EQ(Unanswered(port, users), "") << "after " << i + 1 << " pages";
      }
    }
    EXPECT_LE(m_server->Controller().SessionCount(), table);
    for (TUser& user : users) {
      for (size_t n = 5; n < 10; ++n) {
        EXPECT_TRUE(OpenDocument(port, did, user, items[n], n, failure)) << user.from << failure;
      }
    }
    EXPECT_EQ(Unanswered(port, users), "");
    ExpectClicksAnswered(port, users);
    m_server->Stop();
    m_server.reset();
  }
}

// A client that opens main pages from four addresses in turn (300 on a
// table of 128), and from sixteen (600 on a table of 384), and clicks once
// on each, beside three users who clicked on their main pages and keep
// twelve document windows each: once the table is full, each of the
// client's addresses holds more than any user's, so its pages go, never a
// user's page or window, and the users' new windows open. Below the bound
// an address keeps all its pages, however many: the first of 70 main
// pages of one address still answers.
TEST_F(LoadTest, AClientThatClicksOnEachPageFromManyAddressesLeavesTheReadersWindows) {
  TestDesktop desk("書類");
  std::vector<long> items;
  const std::string did = ServeDocuments(desk, 24, &items);
  const struct {
    int addresses, pages;
    size_t table;
  } cases[] = {{4, 300, 128}, {16, 600, 384}};
  for (const auto& c : cases) {
    const int addresses = c.addresses;
    const size_t table = c.table;
    SCOPED_TRACE(std::to_string(addresses) + " addresses");
    const int port = StartWithTable(false, table);
    std::vector<TUser> users;
    std::string failure;
    for (int u = 0; u < 3; ++u) {
      users.push_back(MainPageOf(port, "127.0.76." + std::to_string(u + 1), false));
      ASSERT_FALSE(users.back().sid.empty());
      ExpectClicksAnswered(port, {users.back()});
      for (size_t n = 0; n < 12; ++n) {
        ASSERT_TRUE(OpenDocument(port, did, users.back(), items[n], n, failure)) << failure;
      }
    }
    for (int i = 0; i < c.pages; ++i) {
      const TUser page =
          MainPageOf(port, "127.0.75." + std::to_string(i % addresses + 1), false);
      ASSERT_FALSE(page.sid.empty()) << i;
      EXPECT_EQ(StatusLine(AskClosing(port, page.from,
                                      FormPost("qs=" + page.key + "&ev=sort&sort=1"))),
                "HTTP/1.1 200 OK")
          << i;
      if (i % 100 == 99) {
        EXPECT_EQ(Unanswered(port, users), "") << "after " << i + 1 << " pages";
      }
    }
    EXPECT_EQ(m_server->Controller().SessionCount(), table);
    for (TUser& user : users) {
      for (size_t n = 12; n < 15; ++n) {
        EXPECT_TRUE(OpenDocument(port, did, user, items[n], n, failure)) << user.from << failure;
      }
    }
    EXPECT_EQ(Unanswered(port, users), "");
    m_server->Stop();
    m_server.reset();
  }
  StartServer();
  const int port = m_server->Port();
  const TUser first = MainPageOf(port, "127.0.76.100", false);
  for (int i = 0; i < 69; ++i) ASSERT_FALSE(MainPageOf(port, first.from, false).sid.empty()) << i;
  EXPECT_EQ(m_server->Controller().SessionCount(), 70u);
  EXPECT_TRUE(Answers(port, first.from, first.key));
}

// An office behind one address (its router) beside a client of another
// address that opened 300 main pages and sent each page's keep-alive: 40
// users each come, click and open one document, once the client filled
// the table (256). The client's address holds the most throughout, so its
// pages go: every office user's page and window answers at the end, and
// the client keeps what the office left free.
TEST_F(LoadTest, AnOfficeBehindOneAddressLosesNothingToAnotherAddresssIdlePages) {
  TestDesktop desk("書類");
  std::vector<long> items;
  const std::string did = ServeDocuments(desk, 4, &items);
  const size_t table = 256;
  const int port = StartWithTable(false, table);
  std::vector<TUser> pages;
  for (int i = 0; i < 300; ++i) {
    pages.push_back(MainPageOf(port, "127.0.75.1", false));
    ASSERT_FALSE(pages.back().sid.empty()) << i;
    EXPECT_TRUE(Answers(port, pages.back().from, pages.back().key)) << i;
  }
  std::vector<TUser> office;
  std::string failure;
  int opened = 0;
  for (size_t i = 0; i < 40; ++i) {
    office.push_back(MainPageOf(port, "127.0.77.1", false));
    ASSERT_FALSE(office.back().sid.empty()) << i;
    ExpectClicksAnswered(port, {office.back()});
    opened += OpenDocument(port, did, office.back(), items[i % 4], i % 4, failure);
  }
  EXPECT_EQ(opened, 40) << failure;
  EXPECT_EQ(Unanswered(port, office), "");
  size_t kept = 0;
  for (const TUser& page : pages) kept += Answers(port, page.from, page.key);
  EXPECT_EQ(kept, table - 80);
}

// Visitors who arrive in six waves of 60, each from an address of its own,
// and click once on their page after their whole wave came, beside three
// users who keep twelve document windows each: the table as the server
// has it holds them all, so every visitor's click finds its page and every
// user's page and window answers while they come and after.
TEST_F(LoadTest, VisitorsWhoArriveInWavesKeepTheirPagesBesideTheReadersWindows) {
  TestDesktop desk("書類");
  std::vector<long> items;
  const std::string did = ServeDocuments(desk, 24, &items);
  StartServer();
  const int port = m_server->Port();
  std::vector<TUser> users;
  std::string failure;
  for (int u = 0; u < 3; ++u) {
    users.push_back(MainPageOf(port, "127.0.77." + std::to_string(u + 1), false));
    ASSERT_FALSE(users.back().sid.empty());
    for (size_t n = 0; n < 12; ++n) {
      ASSERT_TRUE(OpenDocument(port, did, users.back(), items[n], n, failure)) << failure;
    }
  }
  int clicked = 0;
  for (int wave = 0; wave < 6; ++wave) {
    std::vector<TUser> visitors;
    for (int i = 0; i < 60; ++i) {
      visitors.push_back(MainPageOf(
          port, "127.0." + std::to_string(78 + wave) + "." + std::to_string(i + 1), false));
      ASSERT_FALSE(visitors.back().sid.empty()) << wave << " " << i;
    }
    for (const TUser& visitor : visitors) {
      const std::string page =
          AskClosing(port, visitor.from, FormPost("qs=" + visitor.key + "&ev=sort&sort=1"));
      clicked += page.find("フォルダ - 書類") != std::string::npos;
    }
    EXPECT_EQ(Unanswered(port, users), "") << "after wave " << wave + 1;
  }
  EXPECT_EQ(clicked, 360);
  for (TUser& user : users) {
    for (size_t n = 12; n < 24; ++n) {
      EXPECT_TRUE(OpenDocument(port, did, user, items[n], n, failure)) << user.from << failure;
    }
  }
  EXPECT_EQ(Unanswered(port, users), "");
  ExpectClicksAnswered(port, users);
}

// The key a session had before its password was given opens nothing once
// it was accepted.
TEST_F(LoadTest, TheSessionKeyIsRenewedWhenThePasswordIsAccepted) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  StartServer();
  auto client = Client();
  const std::string before = KeyOf(client->Get("/")->body);
  auto res = Post(*client, before, "submit", {{"password", "Secret"}});
  ASSERT_TRUE(res);
  ASSERT_NE(res->body.find("フォルダ - 書類"), std::string::npos);
  const std::string after = KeyOf(res->body);
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after, before);
  res = Post(*client, before, "sort", {{"sort", "1"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  res = Post(*client, after, "sort", {{"sort", "1"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A desktop whose database is damaged is shown as such in the tree, and
// the intact desktop after it is reached through the list.
TEST_F(LoadTest, ADamagedDesktopIsShownAsSuchAndTheOthersWork) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {{"garbage", std::vector<unsigned char>(4096, 'x')},
               {"an empty file", std::vector<unsigned char>()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDesktop damaged("壊れた");
    TestDesktop intact("経理", damaged);
    intact.AddFolder("2024");
    damaged.Close();
    intact.Close();
    quillary::testing::WriteBytes(damaged.Posix("qx7.mdb"), c.bytes);
    webtest::RegisterDesktops({damaged.MainWin(), intact.MainWin()});
    StartServer();
    auto client = Client();
    testing::internal::CaptureStderr();
    auto res = client->Get("/");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("壊れた（開けません）"), std::string::npos);
    EXPECT_NE(log.find("cannot be opened"), std::string::npos) << log;
    // The node of a desktop that cannot be opened leads nowhere.
    const std::string key = KeyOf(res->body);
    res = Post(*client, key, "node", {{"arg", "0"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The second desktop of the list shows its folders.
    res = Post(*client, key, "desk", {{"desk", "1"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("フォルダ - 経理"), std::string::npos);
    EXPECT_NE(res->body.find(">2024<"), std::string::npos);
    m_server->Stop();
    m_server.reset();
    CDesktopPool::Instance().Clear();
  }
}

// Clients that send their requests a byte at a time, and clients that
// connect and say nothing, hold no thread of the server: an ordinary client
// is served while every one of them is still connected (none was cut yet),
// and later each is ended when its head or body overruns its time.
TEST_F(LoadTest, DribblingAndIdleClientsNeitherStallTheServerNorStayConnected) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebServerOptions options;
  options.Threads = 4;
  options.HeaderTimeoutMs = 6000;
  options.BodyTimeoutMs = 6000;
  StartServer(options);
  const int port = m_server->Port();
  const std::string key = KeyOf(Client()->Get("/")->body);

  // From addresses of their own, as a crowd would come.
  std::vector<int> bodies, heads, idle;
  for (int i = 0; i < 24; ++i) {
    const int s = webtest::ConnectToLoopback(port, "127.0.2." + std::to_string(i + 1));
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s,
                        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
                        "application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n"
                        "qs=" +
                            key + "&ev=sort&"));
    bodies.push_back(s);
  }
  for (int i = 0; i < 48; ++i) {
    const int s = webtest::ConnectToLoopback(port, "127.0.3." + std::to_string(i + 1));
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET / HT"));
    heads.push_back(s);
  }
  for (int i = 0; i < 48; ++i) {
    const int s = webtest::ConnectToLoopback(port, "127.0.4." + std::to_string(i + 1));
    ASSERT_GE(s, 0);
    idle.push_back(s);
  }
  std::atomic<bool> stop{false};
  std::thread dribbler([&] {
    while (!stop) {
      for (int s : bodies) SendAll(s, "a");
      for (int s : heads) SendAll(s, "T");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });

  // An ordinary visitor gets its pages and files, before any of the others
  // was cut.
  auto client = Client(30);
  for (int i = 0; i < 5; ++i) {
    auto page = client->Get("/");
    auto file = client->Get("/Files/Noimage.jpg");
    EXPECT_TRUE(page && page->status == 200 &&
                page->body.find("フォルダ - 書類") != std::string::npos);
    EXPECT_TRUE(file && file->status == 200);
  }
  EXPECT_EQ(m_server->SlowConnectionsCut(), 0u);

  // Every one of them is ended by the server.
  bool allClosed = false;
  for (int i = 0; i < 200 && !allClosed; ++i) {
    allClosed = true;
    for (const auto* list : {&bodies, &heads, &idle}) {
      for (int s : *list) allClosed = allClosed && ClosedByServer(s);
    }
    if (!allClosed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  dribbler.join();
  EXPECT_TRUE(allClosed);
  EXPECT_GE(m_server->SlowConnectionsCut(), bodies.size() + heads.size() + idle.size());
  for (const auto* list : {&bodies, &heads, &idle}) {
    for (int s : *list) close(s);
  }
}

// The connections are bounded per client address and in all: beyond the
// bound of an address a connection is answered 503 at once; beyond the
// bound of all, a newcomer takes the place of the connection that waited
// longest without a request, and a user past the password page keeps his.
TEST_F(LoadTest, ConnectionsAreBoundedPerAddressAndInAll) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  TWebServerOptions options;
  options.MaxConnections = 12;
  options.MaxConnectionsPerAddress = 8;
  StartServer(options);
  const int port = m_server->Port();
  auto waitOpen = [this](size_t count) {
    for (int i = 0; i < 100 && m_server->OpenConnections() != count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return m_server->OpenConnections();
  };
  // A user logs in on a connection of his own and keeps it.
  const int user = webtest::ConnectToLoopback(port, "127.0.5.9");
  ASSERT_GE(user, 0);
  ASSERT_TRUE(SendAll(user, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string body = "qs=" + KeyOf(ReadAnswer(user)) + "&ev=submit&password=Secret";
  ASSERT_TRUE(SendAll(user,
                      "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
                      "application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
  const std::string key = KeyOf(ReadAnswer(user));
  ASSERT_FALSE(key.empty());
  // Eight from one address are taken; the ninth is refused.
  std::vector<int> first;
  for (int i = 0; i < 8; ++i) first.push_back(webtest::ConnectToLoopback(port, "127.0.5.1"));
  EXPECT_EQ(waitOpen(9), 9u);
  const int ninth = webtest::ConnectToLoopback(port, "127.0.5.1");
  ASSERT_GE(ninth, 0);
  // It is told in words to try again in a moment.
  const std::string refusal = ReadAnswer(ninth);
  EXPECT_NE(refusal.find("503 Service Unavailable"), std::string::npos);
  EXPECT_NE(refusal.find("サーバーが混み合っています。"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("しばらくしてから再試行してください。"), std::string::npos);
  close(ninth);
  EXPECT_EQ(m_server->ConnectionsRefused(), 1u);
  // Another address gets the rest of the bound...
  std::vector<int> second;
  for (int i = 0; i < 3; ++i) second.push_back(webtest::ConnectToLoopback(port, "127.0.5.2"));
  EXPECT_EQ(waitOpen(12), 12u);
  // ... and newcomers take the places of those that sent nothing (on each
  // event loop the one connected first); the user stays.
  std::vector<int> newcomers;
  for (int i = 0; i < 3; ++i) {
    const int newcomer = webtest::ConnectToLoopback(port, "127.0.5.3");
    SendAll(newcomer, "GET /Files/Noimage.jpg HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(ReadAnswer(newcomer).find("200 OK"), std::string::npos);
    newcomers.push_back(newcomer);
  }
  std::vector<int> silent = first;
  silent.insert(silent.end(), second.begin(), second.end());
  size_t closed = 0;
  for (int i = 0; i < 100 && closed < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closed = 0;
    for (int s : silent) closed += ClosedByServer(s) ? 1 : 0;
  }
  EXPECT_EQ(closed, 3u);
  EXPECT_EQ(m_server->ConnectionsRefused(), 1u);
  ASSERT_TRUE(SendAll(user, "GET /Files/Noimage.jpg HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(ReadAnswer(user).find("200 OK"), std::string::npos);
  close(user);
  for (int s : newcomers) close(s);
  for (int s : first) close(s);
  for (int s : second) close(s);
}

// A form up to the configured limit is taken (a 9,000-character search);
// above it the answer is 413 with a page that says what happened.
TEST_F(LoadTest, FormBodiesUpToTheConfiguredLimitAreTakenAndLargerOnesGetAPage) {
  TestDesktop desk("書類");
  desk.AddDoc(desk.RootFolder(), Doc("見積書"));
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebServerOptions options;
  options.MaxBodyBytes = 64 * 1024;
  StartServer(options);
  auto client = Client();
  const std::string key = KeyOf(client->Get("/")->body);
  auto res = Post(*client, key, "search", {{"search", std::string(9000, 'a')}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("検索 - aaaa"), std::string::npos);
  res = Post(*client, key, "search", {{"search", std::string(70 * 1024, 'a')}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_NE(res->body.find("送信されたデータが大きすぎる"), std::string::npos);
}

TEST(PasswordGate, ChecksAreBoundedInAllAndPerAddressAndFewerFailuresGoFirst) {
  CPasswordGate gate(2, 4, std::chrono::milliseconds(5000));
  std::mutex mutex;
  std::map<std::string, int> running;
  int most = 0, mostOfOne = 0, total = 0;
  auto check = [&](const std::string& address) {
    return [&, address] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++total;
        most = std::max(most, ++running["all"]);
        mostOfOne = std::max(mostOfOne, ++running[address]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::lock_guard<std::mutex> lock(mutex);
      --running["all"];
      --running[address];
      return false;
    };
  };
  // As many entries of an address as may wait at once.
  std::vector<std::thread> clients;
  for (int i = 0; i < 9; ++i) {
    const std::string address = "10.0.0." + std::to_string(i % 3);
    clients.emplace_back([&, address] { gate.Check(address, check(address)); });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(total, 9);
  EXPECT_EQ(most, 2);
  EXPECT_EQ(mostOfOne, 1);

  // While a queue of entries of an address that failed waits, the first
  // entry of an address that never failed goes first.
  CPasswordGate one(1, 100, std::chrono::milliseconds(0));
  std::vector<std::string> order;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 3; ++i) one.Check("10.0.1.9", [] { return false; });
  std::atomic<int> done{0};
  auto submit = [&](const std::string& address, bool block) {
    CPasswordGate::TEntry entry;
    entry.Address = address;
    entry.Check = [&, address, block] {
      if (block) released.wait();
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(address);
      return false;
    };
    entry.Done = [&](CPasswordGate::Result) { ++done; };
    one.Submit(std::move(entry));
  };
  submit("10.0.1.1", true);  // holds the only check thread
  for (int i = 0; i < 100 && one.Waiting() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  submit("10.0.1.9", false);
  submit("10.0.1.9", false);
  submit("10.0.1.2", false);  // a new address, queued last
  release.set_value();
  for (int i = 0; i < 200 && done < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[1], "10.0.1.2");
}

// Guessers on many addresses, each with its first entry: the entry of an
// address whose password passed lately goes before all of theirs.
TEST(PasswordGate, AnAddressThatPassedLatelyGoesBeforeGuessersFirstEntries) {
  CPasswordGate gate(1, 4, std::chrono::milliseconds(500));
  ASSERT_EQ(gate.Check("10.0.0.1", [] { return true; }), CPasswordGate::Result::Passed);
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  auto submit = [&](const std::string& address, bool block) {
    CPasswordGate::TEntry entry;
    entry.Address = address;
    entry.Check = [&, address, block] {
      if (block) released.wait();
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(address);
      return false;
    };
    entry.Done = [&](CPasswordGate::Result) { ++done; };
    gate.Submit(std::move(entry));
  };
  submit("10.0.9.0", true);  // holds the gate while the others queue
  while (gate.Waiting() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 1; i <= 20; ++i) submit("10.0.9." + std::to_string(i), false);
  submit("10.0.0.1", false);
  release.set_value();
  while (done < 22) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(order.size(), 22u);
  EXPECT_EQ(order[1], "10.0.0.1");
}

TEST(PasswordGate, AFailingAddressWaitsButItsUserAndTheFirstEntryAfterTheWaitGetThrough) {
  using namespace std::chrono;
  CPasswordGate gate(2, 4, milliseconds(400));
  const std::string address = "192.0.2.1";
  // The user opened the page before the guessing began.
  const auto userStart = CPasswordGate::Clock::now();
  std::this_thread::sleep_for(milliseconds(5));
  // A few failures cost nothing; then the address waits.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gate.Check(address, [] { return false; }), CPasswordGate::Result::Failed);
  }
  EXPECT_EQ(gate.WaitLeft(address).count(), 0);
  EXPECT_EQ(gate.Check(address, [] { return false; }), CPasswordGate::Result::Failed);
  EXPECT_GT(gate.WaitLeft(address).count(), 0);
  EXPECT_EQ(gate.WaitLeft("192.0.2.2").count(), 0);  // other addresses are not held up

  // During the wait the user's right password is checked at once.
  EXPECT_EQ(gate.Check(
                address, [] { return true; }, userStart, 0),
            CPasswordGate::Result::Passed);
  for (int i = 0; i < 5; ++i) gate.Check(address, [] { return false; });
  ASSERT_GT(gate.WaitLeft(address).count(), 0);

  // Of the new sessions' entries, the first is checked when the wait ends;
  // the others are refused unchecked.
  std::atomic<int> checked{0};
  std::promise<CPasswordGate::Result> first;
  CPasswordGate::TEntry entry;
  entry.Address = address;
  entry.Check = [&] {
    ++checked;
    return true;
  };
  entry.Done = [&](CPasswordGate::Result r) { first.set_value(r); };
  const auto submitted = steady_clock::now();
  gate.Submit(std::move(entry));
  EXPECT_EQ(gate.Check(address, [&] { return ++checked > 0; }), CPasswordGate::Result::TooSoon);
  EXPECT_EQ(first.get_future().get(), CPasswordGate::Result::Passed);
  EXPECT_GE(steady_clock::now() - submitted, milliseconds(300));
  EXPECT_EQ(checked, 1);
  // A success forgets the failures before it.
  EXPECT_EQ(gate.WaitLeft(address).count(), 0);

  // The wait doubles with each further failure, up to a minute.
  EXPECT_EQ(gate.DelayAfter(4).count(), 0);
  EXPECT_EQ(gate.DelayAfter(5).count(), 400);
  EXPECT_EQ(gate.DelayAfter(6).count(), 800);
  EXPECT_EQ(gate.DelayAfter(40).count(), 60000);
}

// A key made before an address began to fail is trusted during its wait
// once: sent again after it failed, it waits like any other entry.
TEST(PasswordGate, AKeyWhosePasswordFailedIsNotTrustedAgainDuringTheWait) {
  using namespace std::chrono;
  CPasswordGate gate(1, 0, milliseconds(60000));
  const std::string address = "192.0.2.7";
  const auto keyMade = CPasswordGate::Clock::now();
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(gate.Check(address, [] { return false; }), CPasswordGate::Result::Failed);
  ASSERT_GT(gate.WaitLeft(address).count(), 0);
  auto withKey = [&](const std::string& id, bool right) {
    CPasswordGate::TEntry entry;
    entry.Address = address;
    entry.SessionStart = keyMade;
    entry.KeyId = id;
    entry.Check = [right] { return right; };
    auto result = std::make_shared<std::promise<CPasswordGate::Result>>();
    entry.Done = [result](CPasswordGate::Result r) { result->set_value(r); };
    gate.Submit(std::move(entry));
    return result->get_future();
  };
  EXPECT_EQ(withKey("k1", false).get(), CPasswordGate::Result::Failed);
  // Sent again: the first entry of the wait is kept for its end, the next
  // is refused unchecked.
  auto kept = withKey("k1", true);
  EXPECT_EQ(withKey("k1", true).get(), CPasswordGate::Result::TooSoon);
  EXPECT_EQ(gate.ChecksRun(), 2u);
  // A key made before the failures that never failed is checked at once;
  // its success ends the wait, and the kept entry is checked then.
  EXPECT_EQ(withKey("k2", true).get(), CPasswordGate::Result::Passed);
  EXPECT_EQ(kept.get(), CPasswordGate::Result::Passed);
}

// The end of the gate does not wait for a check in progress: the entries
// that wait are answered at once, and the check's own answer comes when it
// is done.
TEST(PasswordGate, AnAbandonedGateLeavesItsRunningCheckToEndOnItsOwn) {
  // Left in memory: its thread may still use it after the test.
  auto* gate = new CPasswordGate(1, 4, std::chrono::milliseconds(500));
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  auto checked = std::make_shared<std::promise<CPasswordGate::Result>>();
  CPasswordGate::TEntry running;
  running.Address = "10.0.0.1";
  running.Check = [&started, released] {
    started.set_value();
    released.wait();
    return true;
  };
  running.Done = [checked](CPasswordGate::Result r) { checked->set_value(r); };
  gate->Submit(std::move(running));
  started.get_future().wait();
  std::promise<CPasswordGate::Result> waiting;
  CPasswordGate::TEntry queued;
  queued.Address = "10.0.0.2";
  queued.Check = [] { return true; };
  queued.Done = [&waiting](CPasswordGate::Result r) { waiting.set_value(r); };
  gate->Submit(std::move(queued));
  EXPECT_EQ(gate->ChecksRunning(), 1);

  gate->Abandon();  // returns while the check is held
  EXPECT_EQ(waiting.get_future().get(), CPasswordGate::Result::TooSoon);
  auto answer = checked->get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(answer.get(), CPasswordGate::Result::Passed);
}

// An entry made to wait for a gate held by a check that waits for
// `released`; the order of the checks is kept in `order`.
struct TGateProbe {
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  std::vector<CPasswordGate::Result> results;

  void Submit(CPasswordGate& gate, const std::string& address, bool block = false,
              size_t bytes = 0) {
    CPasswordGate::TEntry entry;
    entry.Address = address;
    entry.Bytes = bytes;
    entry.Check = [this, address, block, f = released] {
      if (block) f.wait();
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(address);
      return false;
    };
    entry.Done = [this](CPasswordGate::Result r) {
      std::lock_guard<std::mutex> lock(mutex);
      results.push_back(r);
      ++done;
    };
    gate.Submit(std::move(entry));
  }
  // Holds the gate's only check until Release.
  void Hold(CPasswordGate& gate, const std::string& address) {
    Submit(gate, address, true);
    while (gate.Waiting() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void ReleaseAndWait(int count) {
    release.set_value();
    while (done < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  size_t Count(CPasswordGate::Result r) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(std::count(results.begin(), results.end(), r));
  }
};

// The gate takes turns between addresses, not entries, and between
// networks before addresses: a user's first entry waits for a check or
// two, not behind the first guesses of hundreds of addresses of a few
// networks, those that came before it and those that came after it alike.
TEST(PasswordGate, AUsersFirstEntryIsNotBuriedUnderManyAddressesFirstGuesses) {
  CPasswordGate gate(1, 4, std::chrono::milliseconds(500));
  TGateProbe probe;
  probe.Hold(gate, "10.1.0.250");
  for (int i = 1; i <= 150; ++i) {
    probe.Submit(gate, "10.1.0." + std::to_string(i));
    probe.Submit(gate, "10.1.1." + std::to_string(i));
  }
  probe.Submit(gate, "192.0.2.10");
  for (int i = 1; i <= 200; ++i) probe.Submit(gate, "10.1.2." + std::to_string(i));
  probe.ReleaseAndWait(502);
  ASSERT_EQ(probe.order.size(), 502u);
  const auto user = std::find(probe.order.begin(), probe.order.end(), "192.0.2.10");
  EXPECT_LE(user - probe.order.begin(), 4);
}

// What waits is bounded: a few entries of one address (more are refused at
// once, unchecked, to be sent again later) and the bytes of all entries.
TEST(PasswordGate, EntriesOfOneAddressAndTheBytesWaitingAreBounded) {
  constexpr size_t kBytes = 64 * 1024;
  CPasswordGate gate(1, 4, std::chrono::milliseconds(500), kBytes);
  TGateProbe probe;
  probe.Hold(gate, "10.0.0.1");
  for (int i = 0; i < 6; ++i) probe.Submit(gate, "10.0.0.2");
  EXPECT_EQ(gate.WaitingOf("10.0.0.2"), CPasswordGate::kMostWaitingPerAddress);
  EXPECT_EQ(probe.Count(CPasswordGate::Result::Busy), 6 - CPasswordGate::kMostWaitingPerAddress);
  // A large entry does not fit beside the others; a small one does.
  probe.Submit(gate, "10.0.0.3", false, kBytes);
  EXPECT_EQ(probe.Count(CPasswordGate::Result::Busy), 7 - CPasswordGate::kMostWaitingPerAddress);
  probe.Submit(gate, "10.0.0.4", false, 1000);
  EXPECT_EQ(gate.WaitingOf("10.0.0.4"), 1u);
  EXPECT_LE(gate.WaitingBytes(), kBytes);
  probe.ReleaseAndWait(9);
  EXPECT_EQ(probe.Count(CPasswordGate::Result::Failed), 2 + CPasswordGate::kMostWaitingPerAddress);
  EXPECT_EQ(gate.WaitingBytes(), 0u);
}

// A full gate makes room for a newcomer's first entry: it takes the place
// of an entry of an address with more waiting (guessers keep a few each,
// and a newcomer with several gets one fewer in than they have); the
// newcomer is checked once each network that came before it had a turn.
TEST(PasswordGate, AFullGateMakesRoomForANewcomersFirstEntry) {
  CPasswordGate gate(1, 4, std::chrono::milliseconds(500));
  TGateProbe probe;
  probe.Hold(gate, "10.2.0.250");
  for (int i = 1; i <= 341; ++i) {
    const std::string address = "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    for (int k = 0; k < 3; ++k) probe.Submit(gate, address);
  }
  probe.Submit(gate, "10.2.2.99");
  EXPECT_EQ(gate.Waiting(), 1024u);
  EXPECT_EQ(probe.Count(CPasswordGate::Result::Busy), 0u);
  for (int k = 0; k < 3; ++k) probe.Submit(gate, "10.3.0.1");
  EXPECT_EQ(gate.WaitingOf("10.3.0.1"), 2u);
  EXPECT_EQ(probe.Count(CPasswordGate::Result::Busy), 3u);  // two pushed out, one refused
  probe.Submit(gate, "192.0.2.10");
  EXPECT_EQ(gate.WaitingOf("192.0.2.10"), 1u);
  EXPECT_EQ(gate.Waiting(), 1024u);
  EXPECT_EQ(probe.Count(CPasswordGate::Result::Busy), 4u);
  probe.ReleaseAndWait(1 + 341 * 3 + 1 + 3 + 1);
  const auto user = std::find(probe.order.begin(), probe.order.end(), "192.0.2.10");
  ASSERT_NE(user, probe.order.end());
  EXPECT_LE(user - probe.order.begin(), 5);
}

// Guessers that each send from a network never seen before look like new
// users, and a user's first entry like theirs: which of them is checked
// next is drawn, so a user who comes after 200 of them is checked as soon,
// on average, as one in their midst (in arrival order it would be checked
// last, every time). While they wait, a user whose network had a turn
// before still gets one of every three checks.
TEST(PasswordGate, NetworksNeverSeenAreCheckedInRandomOrderAndSeenOnesKeepAShare) {
  constexpr int kGuessers = 200;
  auto orderOf = [](const std::string& held, const std::string& user) {
    CPasswordGate gate(1, 4, std::chrono::milliseconds(500));
    TGateProbe probe;
    probe.Hold(gate, held);
    for (int i = 0; i < kGuessers; ++i) {
      probe.Submit(gate,
                   "10." + std::to_string(10 + i / 250) + "." + std::to_string(i % 250) + ".1");
    }
    probe.Submit(gate, user);
    probe.ReleaseAndWait(kGuessers + 2);
    std::lock_guard<std::mutex> lock(probe.mutex);
    return std::find(probe.order.begin(), probe.order.end(), user) - probe.order.begin();
  };
  // A user from a network never seen: where it comes among the guessers,
  // over a few rounds (on average half-way; last would be 201).
  long sum = 0;
  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) sum += orderOf("10.9.9.9", "192.0.2.10");
  EXPECT_LT(sum / kRounds, kGuessers * 3 / 4);
  // A user whose network had a turn (the check that held the gate).
  for (int round = 0; round < 4; ++round) EXPECT_LE(orderOf("192.0.2.9", "192.0.2.10"), 3);
}

TEST(PasswordGate, NetworksOfAddresses) {
  const struct {
    const char* address;
    const char* network;
  } cases[] = {
      {"127.0.2.7", "127.0.2"},
      {"192.0.2.255", "192.0.2"},
      {"::ffff:10.9.8.7", "10.9.8"},
      {"2001:db8:0:1::5", "2001:db8:0:1"},
      {"2001:DB8:0000:0001:aaaa:bbbb:cccc:dddd", "2001:db8:0:1"},
      {"::1", "0:0:0:0"},
      {"fe80::", "fe80:0:0:0"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkOfAddress(c.address), c.network) << c.address;
}

// Clients guessing the password from many addresses: their waiting entries
// hold no thread, a few checks run at a time, and an ordinary client gets
// its files and pages meanwhile; a user's right password gets through.
TEST_F(LoadTest, GuessersFromManyAddressesNeitherStallPagesNorBlockALogin) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  TWebServerOptions options;
  options.Threads = 4;
  StartServer(options);
  const int port = m_server->Port();

  // 48 guessers, each from an address of its own, each with a session.
  constexpr int kGuessers = 48;
  std::vector<int> sockets;
  ASSERT_NO_FATAL_FAILURE(StartGuessers(port, "127.0.6.", kGuessers, &sockets));
  // Meanwhile an ordinary client is served, before the guesses are done.
  auto client = Client(30);
  for (int i = 0; i < 3; ++i) {
    auto file = client->Get("/Files/Noimage.jpg");
    auto page = client->Get("/");
    EXPECT_TRUE(file && file->status == 200);
    EXPECT_TRUE(page && page->body.find("パスワードを入力してください") != std::string::npos);
  }
  EXPECT_LT(m_server->PasswordChecksRun(), static_cast<unsigned long long>(kGuessers));
  // A user from an address of its own gets in.
  const std::string key = KeyOf(client->Get("/")->body);
  auto res = Post(*client, key, "submit", {{"password", "Secret"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("フォルダ - 書類"), std::string::npos);
  // Every guess is answered as a wrong password.
  for (const std::string& answer :
       ReadAnswers(sockets, [this] { return m_server->PasswordChecksRun(); })) {
    EXPECT_NE(answer.find("パスワードが違います。"), std::string::npos);
  }
  for (int s : sockets) close(s);
}

// A user's login between its password page and its password, while
// visitors and guessers from many addresses, each looking like a new user,
// come in far more than the sessions the server keeps: the password page
// holds nothing that they could push out, the user's entry is not queued
// behind all of their first guesses, and only the user gets a session.
TEST_F(LoadTest, ALoginSucceedsWhileGuessersFromManyAddressesOutnumberTheSessions) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  TWebServerOptions options;
  options.Threads = 4;
  options.MaxSessions = 4;
  StartServer(options);
  const int port = m_server->Port();
  auto client = Client();
  const std::string key = KeyOf(client->Get("/")->body);
  ASSERT_FALSE(key.empty());

  constexpr int kGuessers = 64;
  std::vector<int> sockets;
  ASSERT_NO_FATAL_FAILURE(StartGuessers(port, "127.0.7.", kGuessers, &sockets));
  auto res = Post(*client, key, "submit", {{"password", "Secret"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("フォルダ - 書類"), std::string::npos);
  const std::string user = KeyOf(res->body);
  EXPECT_NE(user, key);
  EXPECT_LT(m_server->PasswordChecksRun(), static_cast<unsigned long long>(kGuessers));
  for (const std::string& answer :
       ReadAnswers(sockets, [this] { return m_server->PasswordChecksRun(); })) {
    EXPECT_NE(answer.find("パスワードが違います。"), std::string::npos);
  }
  for (int s : sockets) close(s);
  EXPECT_EQ(m_server->Controller().SessionCount(), 1u);
  EXPECT_TRUE(m_server->Controller().FindSession(user, "127.0.0.1"));
}

// A user's first login while guessers on 500 addresses send their first
// guesses, before it and after it: the user's entry waits for a few checks,
// not for the guesses of hundreds of addresses.
TEST_F(LoadTest, AUsersFirstLoginWaitsForAFewChecksAmidAGuesserBurst) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  RaiseOpenFiles(4096);
  StartServer();
  const int port = m_server->Port();
  auto client = Client();
  const std::string key = KeyOf(client->Get("/")->body);
  ASSERT_FALSE(key.empty());

  std::vector<int> sockets;
  auto guess = [&](const std::string& from) {
    std::string page;
    const int s = PasswordPageFrom(port, from, page);
    ASSERT_GE(s, 0);
    sockets.push_back(s);
    ASSERT_FALSE(page.empty());
    ASSERT_TRUE(SendAll(s, FormPost("qs=" + page + "&ev=submit&password=guess")));
  };
  for (int i = 1; i <= 150; ++i) {
    ASSERT_NO_FATAL_FAILURE(guess("127.0.11." + std::to_string(i)));
    ASSERT_NO_FATAL_FAILURE(guess("127.0.12." + std::to_string(i)));
  }
  std::atomic<unsigned long long> before{0}, after{0};
  std::string answer;
  std::thread user([&] {
    before = m_server->PasswordChecksRun();
    auto res = Post(*client, key, "submit", {{"password", "Secret"}});
    after = m_server->PasswordChecksRun();
    if (res) answer = res->body;
  });
  for (int i = 1; i <= 200; ++i) {
    guess("127.0.15." + std::to_string(i));
    if (HasFatalFailure()) break;
  }
  user.join();
  EXPECT_NE(answer.find("フォルダ - 書類"), std::string::npos);
  // The checks running when it came, its own, and those started meanwhile.
  EXPECT_LE(after - before, 8u);
  for (int s : sockets) close(s);
}

// Guessers on hundreds of addresses fill the gate with posts (three each,
// their clients waiting for the answers): a user's first password still
// gets in and is checked after a few others. The flood is sized to the
// server: each network sends no more posts than the server lets one
// network have waiting, and guessers come until the gate is full (its
// checks take some meanwhile, more on a slow machine). Each of the
// guessers' networks had its turn before (a user from a network never seen
// is otherwise drawn at random among those never seen).
TEST_F(LoadTest, AUsersFirstEntryIsCheckedWhenGuessersFillTheGate) {
  WebSettingsValues values;
  values.PasswordHash = CostlyUnmatchableHash(16);
  TWebSettings::Instance().Set(values);
  // The guessers stay connected (a post whose client left is dropped): the
  // process holds their sockets and the server's.
  RaiseOpenFiles(8192);
  StartServer();
  const int port = m_server->Port();
  constexpr size_t kGate = 1024;  // the entries the gate holds waiting
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const size_t room = std::min<size_t>(m_server->MaxConnections(), files.rlim_cur / 2) - 64;
  const size_t mostAddresses = std::min<size_t>(room / 3, 1000);
  const size_t perNetwork = std::min<size_t>(250, m_server->MaxLaterPerNetwork() / 3);
  const size_t networks = perNetwork ? (mostAddresses + perNetwork - 1) / perNetwork : 0;
  if (mostAddresses * 3 < kGate + 64 || networks == 0 || networks > 32) {
    GTEST_SKIP() << "the file limit leaves room for " << room << " guessers' connections and "
                 << perNetwork << " addresses of a network only";
  }
  std::vector<int> guessers;
  auto guess = [&](const std::string& from) {
    std::string key;
    const int s = PasswordPageFrom(port, from, key);
    ASSERT_GE(s, 0);
    guessers.push_back(s);
    ASSERT_FALSE(key.empty());
    ASSERT_TRUE(SendAll(s, FormPost("qs=" + key + "&ev=submit&password=guess")));
  };
  // Waits while `progress` rises, until `done`; false when it stopped rising
  // for 30 seconds first.
  auto waitFor = [](const std::function<bool()>& done,
                    const std::function<unsigned long long()>& progress) {
    unsigned long long seen = progress();
    for (int idle = 0; !done(); idle += 10) {
      if (idle >= 30000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const unsigned long long now = progress();
      if (now != seen) idle = 0;
      seen = now;
    }
    return true;
  };
  // A guess from each network, each checked.
  for (size_t n = 0; n < networks; ++n) {
    ASSERT_NO_FATAL_FAILURE(guess("127.1." + std::to_string(n) + ".254"));
  }
  ASSERT_TRUE(waitFor([&] { return m_server->PasswordChecksRun() >= networks; },
                      [this] { return m_server->PasswordChecksRun(); }));
  for (size_t i = 0; i < mostAddresses && m_server->PasswordEntriesWaiting() < kGate; ++i) {
    const std::string from =
        "127.1." + std::to_string(i / perNetwork) + "." + std::to_string(i % perNetwork + 1);
    for (int k = 0; k < 3; ++k) ASSERT_NO_FATAL_FAILURE(guess(from));
  }
  // The posts on their way reach the gate: waited for as long as they go
  // on coming.
  ASSERT_TRUE(waitFor([&] { return m_server->PasswordEntriesWaiting() >= kGate; },
                      [this] { return m_server->PasswordEntriesWaiting(); }))
      << m_server->PasswordEntriesWaiting() << " waiting of " << guessers.size() << " posts";
  auto client = Client();
  const std::string key = KeyOf(client->Get("/")->body);
  const unsigned long long before = m_server->PasswordChecksRun();
  auto res = Post(*client, key, "submit", {{"password", "mine"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("パスワードが違います。"), std::string::npos)  // it was checked
      << res->status << " " << res->body;
  EXPECT_LE(m_server->PasswordChecksRun() - before, 4u);
  for (int s : guessers) close(s);
}

// Posts whose clients hang up before their turn are dropped unchecked: a
// burst of guessers that post and leave costs a check or two, not one each,
// and a user who comes after them is checked.
TEST_F(LoadTest, PostsWhoseClientsLeftBeforeTheirTurnAreNotChecked) {
  const int port = StartBehindACostlyPassword();
  constexpr int kGuessers = 40;
  for (int i = 0; i < kGuessers; ++i) {
    std::string key;
    const int s = PasswordPageFrom(port, "127.0.22." + std::to_string(i + 1), key);
    ASSERT_GE(s, 0);
    ASSERT_FALSE(key.empty());
    ASSERT_TRUE(SendAll(s, FormPost("qs=" + key + "&ev=submit&password=guess")));
    close(s);
  }
  for (int i = 0; i < 6000 && m_server->PasswordEntriesWaiting() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(m_server->PasswordEntriesWaiting(), 0u);
  const unsigned long long checked = m_server->PasswordChecksRun();
  EXPECT_LE(checked, 4u);
  auto client = Client();
  const std::string key = KeyOf(client->Get("/")->body);
  auto res = Post(*client, key, "submit", {{"password", "mine"}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("パスワードが違います。"), std::string::npos);
  EXPECT_EQ(m_server->PasswordChecksRun(), checked + 1);
}

// Posts of one address beyond a few that wait for their check are refused
// at once, with a page that says to send the password again later; those
// that wait are checked in turn.
TEST_F(LoadTest, PostsOfOneAddressBeyondAFewWaitingAreRefusedAtOnce) {
  const int port = StartBehindACostlyPassword();
  constexpr size_t kPosts = 10;
  std::vector<int> sockets;
  std::vector<std::string> posts;
  for (size_t i = 0; i < kPosts; ++i) {
    std::string key;
    const int s = PasswordPageFrom(port, "127.0.13.1", key);
    ASSERT_GE(s, 0);
    sockets.push_back(s);
    ASSERT_FALSE(key.empty());
    posts.push_back(FormPost("qs=" + key + "&ev=submit&password=guess" + std::to_string(i)));
  }
  for (size_t i = 0; i < kPosts; ++i) ASSERT_TRUE(SendAll(sockets[i], posts[i]));
  size_t wrong = 0, unchecked = 0;
  for (const std::string& answer :
       ReadAnswers(sockets, [this] { return m_server->PasswordChecksRun(); })) {
    if (answer.find("パスワードが違います。") != std::string::npos) ++wrong;
    if (answer.find(
            "パスワードを確認できませんでした。しばらくしてから、もう一度入力してください。") !=
        std::string::npos) {
      ++unchecked;
      EXPECT_FALSE(KeyOf(answer).empty());  // a new key to send it again with
    }
  }
  EXPECT_EQ(wrong + unchecked, kPosts);
  // One check running and a few waiting.
  EXPECT_LE(wrong, CPasswordGate::kMostWaitingPerAddress + 1);
  EXPECT_EQ(m_server->PasswordChecksRun(), wrong);
  for (int s : sockets) close(s);
}

// A password longer than any the settings take is answered at once as
// wrong, never checked nor held for the gate: 64 addresses posting 1 MB
// passwords leave nothing waiting. The longest the settings take is
// checked.
TEST_F(LoadTest, PasswordsLongerThanAnySettingAreAnsweredAtOnceUnchecked) {
  SetSettings("Secret");
  StartServer();
  const int port = m_server->Port();
  const std::string huge(1000 * 1000, 'p');
  std::vector<int> sockets;
  for (int i = 1; i <= 64; ++i) {
    std::string key;
    const int s = PasswordPageFrom(port, "127.0.14." + std::to_string(i), key);
    ASSERT_GE(s, 0);
    sockets.push_back(s);
    ASSERT_TRUE(SendAll(s, FormPost("qs=" + key + "&ev=submit&password=" + huge)));
  }
  for (const std::string& answer :
       ReadAnswers(sockets, [this] { return m_server->PasswordChecksRun(); })) {
    EXPECT_NE(answer.find("パスワードが違います。"), std::string::npos);
  }
  for (int s : sockets) close(s);
  EXPECT_EQ(m_server->PasswordChecksRun(), 0u);

  auto client = Client();
  std::string longest;
  for (size_t i = 0; i < kMostWebPasswordChars; ++i) longest += "あ";
  auto res = Post(*client, KeyOf(client->Get("/")->body), "submit", {{"password", longest}});
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("パスワードが違います。"), std::string::npos);
  EXPECT_EQ(m_server->PasswordChecksRun(), 1u);
}

// Control characters in what a request sends (here its path, in the log
// of a refused range) are escaped: no request writes a line of its own.
TEST_F(LoadTest, NoRequestWritesALineOfItsOwnIntoTheLog) {
  StartServer();
  const int s = webtest::ConnectToLoopback(m_server->Port());
  ASSERT_GE(s, 0);
  testing::internal::CaptureStderr();
  SendAll(s,
          "GET /Files/x%0d%0aquillweb:%20forged%1b%5b2J HTTP/1.1\r\nHost: x\r\n"
          "Range: bytes=0-9,5-15\r\n\r\n");
  const std::string answer = ReadAnswer(s);
  close(s);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer.rfind("HTTP/1.1 416", 0), 0u) << answer;
  EXPECT_NE(log.find("x\\x0d\\x0aquillweb: forged\\x1b[2J from 127.0.0.1"), std::string::npos)
      << log;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("quillweb: forged", 0), std::string::npos) << line;
  }
}

TEST_F(LoadTest, DocumentsAreStreamedFromTheirFiles) {
  TestDesktop desk("書類");
  DocSpec big = Doc("大きな図面");
  big.FileBytes.assign(6 * 1024 * 1024 + 123, '\0');
  for (size_t i = 0; i < big.FileBytes.size(); ++i) big.FileBytes[i] = static_cast<char>(i * 7);
  desk.AddDoc(desk.RootFolder(), big);
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});

  // The page answers the file by its path; no byte of it is in memory.
  TWebSession session;
  TIWMainFrm frm(session);
  frm.IWAppFormCreate();
  frm.ViewLink(3);  // a list: its picture cells answer a click with the file
  TWebResponse answer;
  int row = -1, column = -1;
  for (int r = 0; r < frm.ItemGrid().RowCount() && row < 0; ++r) {
    for (int c = 0; c < frm.ItemGrid().ColumnCount() && row < 0; ++c) {
      if (frm.ItemGrid().Cell(r, c).Clickable) row = r, column = c;
    }
  }
  ASSERT_GE(row, 0);
  frm.CellClick(1, row, column, answer);
  session.User.ReleaseConnection();
  ASSERT_EQ(answer.What, TWebResponse::kFile);
  EXPECT_TRUE(answer.Body.empty());
  EXPECT_NE(answer.FilePath.find(webtest::Sjis("大きな図面.pdf")), std::string::npos);

  // Through the server, whole and as one range.
  StartServer();
  auto client = Client();
  const std::string key = KeyOf(client->Get("/")->body);
  ASSERT_TRUE(Post(*client, key, "view", {{"arg", "3"}}));
  const std::string cell = "1," + std::to_string(row) + "," + std::to_string(column);
  auto res = Post(*client, key, "cell", {{"arg", cell}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The list's click downloads it; the main page stays in its window.
  EXPECT_EQ(res->get_header_value("Content-Disposition").rfind("attachment;", 0), 0u);
  EXPECT_EQ(res->body.size(), big.FileBytes.size());
  EXPECT_TRUE(res->body == big.FileBytes);
}

// Requests as clients no browser is send them: each gets its answer (or
// the status that refuses it) and the connection ends where it should.
TEST_F(LoadTest, EveryKindOfRequestGetsItsAnswerOrItsRefusal) {
  StartServer();
  struct Case {
    const char* what;
    std::string request;
    bool halfClose;
    const char* status;
  } cases[] = {
      {"HTTP/1.0", "GET /Files/Noimage.jpg HTTP/1.0\r\n\r\n", false, "HTTP/1.0 200"},
      {"sent, then the sending side closed", "GET /Files/Noimage.jpg HTTP/1.1\r\nHost: x\r\n\r\n",
       true, "HTTP/1.1 200"},
      {"no request line", "GARBAGE\r\n\r\n", false, "HTTP/1.1 400"},
      {"a folded header", "GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", false, "HTTP/1.1 400"},
      {"a head too large",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", false,
       "HTTP/1.1 431"},
      {"a body without its length",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false,
       "HTTP/1.1 411"},
      {"another method", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", false, "HTTP/1.1 405"},
      {"no such page", "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false,
       "HTTP/1.1 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int s = webtest::ConnectToLoopback(m_server->Port());
    ASSERT_GE(s, 0);
    SendAll(s, c.request);
    if (c.halfClose) shutdown(s, SHUT_WR);
    EXPECT_EQ(ReadAnswer(s).rfind(c.status, 0), 0u);
    // The server ends the connection after it.
    bool closed = false;
    for (int i = 0; i < 100 && !(closed = ClosedByServer(s)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(closed);
    close(s);
  }
}

TEST_F(LoadTest, OverlappingOrExcessiveByteRangesAreRefused) {
  StartServer();
  auto client = Client();
  auto whole = client->Get("/Files/Noimage.jpg");
  ASSERT_TRUE(whole && whole->status == 200);
  ASSERT_GT(whole->body.size(), 40u);

  std::string flood = "bytes=0-0";
  for (int i = 1; i < 2000; ++i) flood += ",0-0";
  struct Case {
    const char* what;
    std::string range;
    int status;
  } cases[] = {
      {"one range", "bytes=0-9", 206},
      {"a suffix alone", "bytes=-5", 206},
      {"two apart", "bytes=0-9,20-29", 206},
      {"overlapping", "bytes=0-9,5-15", 416},
      {"open end overlapping", "bytes=10-,20-29", 416},
      {"a suffix beside another", "bytes=0-3,-5", 416},
      {"too many",
       "bytes=0-0,2-2,4-4,6-6,8-8,10-10,12-12,14-14,16-16,18-18,20-20,22-22,24-24,"
       "26-26,28-28,30-30,32-32",
       416},
      {"2000 times the first byte", flood, 416},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = client->Get("/Files/Noimage.jpg", {{"Range", c.range}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 416) {
      EXPECT_LT(res->body.size(), 1024u);
    }
    if (c.range == "bytes=0-9") {
      EXPECT_EQ(res->body, whole->body.substr(0, 10));
    }
  }
}

// The program's end takes the cache folder with the sessions' thumbnails
// but leaves the sessions themselves to the end of the process.
TEST_F(LoadTest, TheProgramsEndRemovesTheCacheFolderAndLeavesTheSessions) {
  TestDesktop desk("書類");
  for (int i = 0; i < 6; ++i) {
    DocSpec d = Doc("見積書 " + std::to_string(i));
    d.Thumb = webtest::MakeJpeg(40, 56);
    d.WriteFile = false;
    desk.AddDoc(desk.RootFolder(), d, "");
  }
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebSettings::Instance().Set(WebSettingsValues());
  StartServer();
  std::vector<std::weak_ptr<TWebSession>> sessions;
  for (int i = 0; i < 3; ++i) {
    auto client = Client();
    auto page = client->Get("/");
    ASSERT_TRUE(page && page->status == 200);
    auto session = m_server->Controller().FindSession(KeyOf(page->body), "127.0.0.1");
    ASSERT_TRUE(session);
    sessions.push_back(session);
  }
  size_t thumbnails = 0;
  for (const auto& e : fs::recursive_directory_iterator(m_cache.Posix("server"))) {
    if (e.path().extension() == ".jpg") ++thumbnails;
  }
  ASSERT_GT(thumbnails, 0u);
  m_server->EndWithProgram();
  EXPECT_FALSE(fs::exists(m_cache.Posix("server")));
  for (const auto& session : sessions) EXPECT_FALSE(session.expired());
}

TEST_F(LoadTest, CacheFoldersGoAtTheEndAndThoseOfKilledServersAtTheNextStart) {
  const std::string temp = quillary::testing::ZPath(m_cache.Posix()) + "\\";
  // A server that was killed left its folder (and its lock file, unheld).
  fs::create_directories(m_cache.Posix("quillweb-dead/abc"));
  quillary::testing::WriteBytes(m_cache.Posix("quillweb-dead/in-use.lock"), {});
  quillary::testing::WriteBytes(m_cache.Posix("quillweb-dead/abc/1_2.jpg"), {1, 2, 3});
  fs::create_directories(m_cache.Posix("quillweb-nolock"));
  fs::create_directories(m_cache.Posix("other"));
  {
    TIWServerController live(temp + "quillweb-live\\");
    live.NewSession(TSessionParams(), "127.0.0.1");
    testing::internal::CaptureStderr();
    RemoveStaleCacheFolders(temp, "quillweb-");
    // The log names the folder as the user finds it on this system.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find(m_cache.Posix("quillweb-dead"))) << log;
    EXPECT_EQ(std::string::npos, log.find("Z:\\")) << log;
    EXPECT_FALSE(fs::exists(m_cache.Posix("quillweb-dead")));
    EXPECT_FALSE(fs::exists(m_cache.Posix("quillweb-nolock")));
    EXPECT_TRUE(fs::exists(m_cache.Posix("quillweb-live/in-use.lock")));
    EXPECT_TRUE(fs::exists(m_cache.Posix("other")));
  }
  EXPECT_FALSE(fs::exists(m_cache.Posix("quillweb-live")));
}

// A user logs in while clients from many addresses fill the connection
// table and connect again a moment after one of theirs was closed for
// room: the post whose password is being checked, or waits for its check
// (a second or so: the stored password's hash is a costly one), keeps its
// connection, the room coming from connections that sent nothing, and the
// answer is the main page; with one connection per address and with two
// (the user then holding two as well).
TEST_F(LoadTest, ALoginIsNotClosedForRoomWhileSpreadClientsReconnect) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  char costly[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str(costly, "Secret", 6, 8, 64 << 20), 0);
  WebSettingsValues values;
  values.PasswordHash = costly;
  TWebSettings::Instance().Set(values);
  const struct {
    const char* what;
    int perAddress;
  } cases[] = {{"one connection per address", 1}, {"two connections per address", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWebServerOptions options;
    options.MaxConnections = 48;
    StartServer(options);
    const int port = m_server->Port();
    std::vector<std::string> addresses;
    for (int i = 1; i <= 120; ++i) addresses.push_back("127.0.40." + std::to_string(i));
    CReconnectingHolders holders(port, addresses, c.perAddress, 1000);
    // The table is full and its places change hands all the time.
    const unsigned long long evicted = m_server->ConnectionsEvicted();
    for (int i = 0; i < 1000 && m_server->ConnectionsEvicted() < evicted + 200; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(m_server->ConnectionsEvicted(), evicted + 200);
    for (int user = 1; user <= 3; ++user) {
      SCOPED_TRACE("user " + std::to_string(user));
      const std::string from = "127.0.41." + std::to_string(user);
      // The second connection of the user: a picture asked for a moment
      // before, its connection kept open.
      int second = -1;
      if (c.perAddress == 2) {
        const std::string picture = AskOnNewConnection(
            port, from, "GET /Files/Noimage.jpg HTTP/1.1\r\nHost: x\r\n\r\n", second);
        EXPECT_NE(picture.find("200 OK"), std::string::npos) << picture.substr(0, 200);
      }
      // The password page; the password is posted on a connection of its
      // own, as a browser does once the flood closed the idle one.
      int s = -1;
      const std::string key =
          KeyOf(AskOnNewConnection(port, from, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", s));
      close(s);
      ASSERT_FALSE(key.empty());
      s = -1;
      const std::string answer =
          AskOnNewConnection(port, from, FormPost("qs=" + key + "&ev=submit&password=Secret"), s);
      EXPECT_NE(answer.find("フォルダ - 書類"), std::string::npos) << answer.substr(0, 200);
      close(s);
      if (second >= 0) close(second);
    }
    holders.Stop();
    m_server->Stop();
    m_server.reset();
  }
}

// The open files of this process, by what they are: sockets, and files
// whose path ends in `name`.
struct TOpenFiles {
  size_t sockets = 0;
  size_t named = 0;
};
TOpenFiles CountOpenFiles(const std::string& name = std::string()) {
  TOpenFiles count;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return count;
  char target[4096];
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string what(target, static_cast<size_t>(n));
    if (what.rfind("socket:", 0) == 0) ++count.sockets;
    if (!name.empty() && what.size() >= name.size() &&
        what.compare(what.size() - name.size(), name.size(), name) == 0) {
      ++count.named;
    }
  }
  closedir(dir);
  return count;
}

// Connections from `addresses`, each made again as soon as the server
// closes it, in a child process of their own (so that every socket of this
// process is the server's); stopped by killing it.
pid_t ForkReconnectingHolders(int port, const std::vector<std::string>& addresses) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<int> fds(addresses.size(), -1);
  std::vector<pollfd> polled(fds.size());
  for (;;) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0) fds[i] = webtest::ConnectToLoopback(port, addresses[i], false);
      polled[i] = {fds[i], POLLIN | POLLRDHUP, 0};
    }
    if (poll(polled.data(), polled.size(), 20) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] >= 0 && (polled[i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) &&
          ClosedByServer(fds[i])) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
}

// Every file the connections hold is counted against the bound of open
// files: a client flood that connects again as fast as it is closed (the
// places change hands thousands of times a second, on every event loop)
// and downloads whose clients do not read (each holding its socket and the
// document's file) stay within the bound, in all and per address; the
// downloads beyond it, or beyond what an address may stream at once, are
// answered 503 or 429 at once. The count is the system's:
// the sockets of this process and the document files it holds open.
TEST_F(LoadTest, TheConnectionsFilesStayWithinTheBound) {
  TestDesktop desk("書類");
  DocSpec big = Doc("大きな図面");
  big.FileBytes.assign(16 << 20, 'd');
  desk.AddDoc(desk.RootFolder(), big);
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  RaiseOpenFiles(4096);
  // The loops that can make room for each other.
  const size_t slack = platform::http::CServer::kOverBound + 4;

  {
    SCOPED_TRACE("clients that connect again at once");
    TWebServerOptions options;
    options.MaxConnections = 48;
    StartServer(options);
    const size_t before = CountOpenFiles().sockets;
    std::vector<std::string> addresses;
    for (int i = 0; i < 500; ++i) {
      addresses.push_back("127.0." + std::to_string(42 + i / 250) + "." +
                          std::to_string(i % 250 + 1));
    }
    const pid_t holders = ForkReconnectingHolders(m_server->Port(), addresses);
    size_t most = 0;
    for (int i = 0; i < 400; ++i) {
      most = std::max(most, CountOpenFiles().sockets - before);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const unsigned long long evicted = m_server->ConnectionsEvicted();
    kill(holders, SIGKILL);
    waitpid(holders, nullptr, 0);
    EXPECT_GT(evicted, 1000u);
    EXPECT_LE(most, options.MaxConnections + slack);
    m_server->Stop();
    m_server.reset();
  }

  const struct {
    const char* what;
    size_t bound, perAddress;
  } cases[] = {{"the bound of all", 40, 100}, {"the bound of an address", 100, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWebServerOptions options;
    options.MaxConnections = c.bound;
    options.MaxConnectionsPerAddress = c.perAddress;
    StartServer(options);
    auto client = Client();
    const std::string key = KeyOf(client->Get("/")->body);
    const std::string list = Post(*client, key, "view", {{"arg", "3"}})->body;
    const std::string cell = Find(list, "fire\\('cell','(1,\\d+,\\d+)'\\)");
    ASSERT_FALSE(cell.empty());
    client.reset();
    // One download after another, each read up to its status line only.
    const size_t before = CountOpenFiles().sockets;
    constexpr size_t kDownloads = 60;
    std::vector<int> downloads;
    size_t sending = 0, refused = 0;
    for (size_t i = 0; i < kDownloads; ++i) {
      const int s = webtest::ConnectToLoopback(m_server->Port());
      ASSERT_GE(s, 0);
      downloads.push_back(s);
      ASSERT_TRUE(SendAll(s, FormPost("qs=" + key + "&ev=cell&arg=" + cell)));
      char status[13] = {};
      ASSERT_EQ(recv(s, status, 12, MSG_WAITALL), 12);
      sending += std::string(status) == "HTTP/1.1 200" ? 1 : 0;
      refused += std::string(status) == "HTTP/1.1 503" || std::string(status) == "HTTP/1.1 429";
    }
    const TOpenFiles open = CountOpenFiles("大きな図面.pdf");
    const size_t serverSockets = open.sockets - before - kDownloads;
    const size_t bound = std::min(c.bound, c.perAddress);
    EXPECT_LE(serverSockets + open.named, bound + slack)
        << serverSockets << " sockets, " << open.named << " documents";
    EXPECT_EQ(sending + refused, kDownloads);
    // As many as the files allow (two each), or as the address may stream.
    EXPECT_GE(sending, std::min(bound / 2 - 1, m_server->MaxDownloadsPerAddress()));
    for (int s : downloads) close(s);
    m_server->Stop();
    m_server.reset();
  }
}

// A connection from `from` whose client reads slowly: its socket takes a
// few kilobytes at a time, so an answer larger than that stalls on the
// server's side until it reads on. -1 when it could not be made.
int SlowReaderFrom(int port, const std::string& from) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int small = 4096;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The head of an answer (up to its blank line), and what came after it;
// with `whole`, its body too (by its length), after what was read of it
// before (`in`). Waits 30 seconds at most.
std::string ReadHead(int s, bool whole = false, std::string in = std::string()) {
  auto done = [&in, whole] {
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    if (!whole) return true;
    const std::string length = Find(in.substr(0, end), "\r\nContent-Length: ([0-9]+)");
    return in.size() >= end + 4 + (length.empty() ? 0 : std::stoul(length));
  };
  for (int waited = 0; waited < 30000 && !done();) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      waited += 100;
      continue;
    }
    char buffer[1024];
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in.append(buffer, static_cast<size_t>(n));
  }
  return in;
}

// Clients that download a large document from several addresses and read
// slowly (each download holding its socket and the document's file for as
// long as its client likes) take part of the server's connections only:
// an address streams a few documents at once, and its next download is
// refused with 429 (it asks for too many), as is a download from another
// address of a network that streams as many; beyond the bound of all, a
// download is told to try again later (503). A newcomer's page and its
// picture are answered meanwhile.
TEST_F(LoadTest, SlowDownloadsLeaveRoomForANewcomersPage) {
  TestDesktop desk("書類");
  DocSpec big = Doc("大きな図面");
  big.FileBytes.assign(8 << 20, 'd');
  big.Thumb = webtest::MakeJpeg(40, 30);
  desk.AddDoc(desk.RootFolder(), big);
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebServerOptions options;
  options.MaxConnections = 160;
  // The downloads stall as long as the test holds them.
  options.WriteTimeoutMs = 10 * 60 * 1000;
  StartServer(options);
  const int port = m_server->Port();
  const size_t perAddress = m_server->MaxDownloadsPerAddress();
  ASSERT_GE(perAddress, 2u);

  // A session of `from` in list mode, and the cell whose click downloads.
  auto openList = [port](const std::string& from, std::string& key, std::string& cell) {
    const int s = webtest::ConnectToLoopback(port, from);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    key = KeyOf(ReadAnswer(s));
    ASSERT_FALSE(key.empty());
    ASSERT_TRUE(SendAll(s, FormPost("qs=" + key + "&ev=view&arg=3")));
    cell = Find(ReadAnswer(s), "fire\\('cell','(1,\\d+,\\d+)'\\)");
    ASSERT_FALSE(cell.empty());
    close(s);
  };
  std::vector<int> held;
  // Downloads from `from`, one after another, each held unread once its
  // head came, until one is refused or `most` were made; the statuses.
  auto download = [&](const std::string& from, size_t most) {
    std::vector<std::string> statuses;
    std::string key, cell;
    openList(from, key, cell);
    for (size_t i = 0; i < most && !HasFatalFailure(); ++i) {
      const int s = SlowReaderFrom(port, from);
      if (s < 0) {
        statuses.push_back("(no connection)");
        break;
      }
      held.push_back(s);
      SendAll(s, FormPost("qs=" + key + "&ev=cell&arg=" + cell));
      const std::string head = ReadHead(s);
      statuses.push_back(head.substr(0, head.find("\r\n")));
      if (statuses.back() != "HTTP/1.1 200 OK") {
        if (statuses.back() == "HTTP/1.1 429 Too Many Requests") {
          const std::string answer = ReadHead(s, true, head);
          EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
          EXPECT_NE(answer.find("同時にダウンロードできる数を超えています。"), std::string::npos)
              << answer;
        }
        break;
      }
    }
    return statuses;
  };
  const std::vector<std::string> kept(perAddress, "HTTP/1.1 200 OK");
  auto keptThen = [&](const std::string& refusal) {
    std::vector<std::string> statuses = kept;
    statuses.push_back(refusal);
    return statuses;
  };
  // Addresses of networks of their own each stream their few, then are
  // told they ask for too many; another address of such a network at once.
  size_t streaming = 0;
  int network = 61;
  for (; streaming + perAddress <= m_server->MaxDownloads() && network < 61 + 8; ++network) {
    const std::string from = "127.0." + std::to_string(network) + ".1";
    SCOPED_TRACE(from);
    EXPECT_EQ(download(from, 3 * perAddress), keptThen("HTTP/1.1 429 Too Many Requests"));
    streaming += perAddress;
    if (network == 61) {
      EXPECT_EQ(download("127.0.61.2", 3 * perAddress),
                std::vector<std::string>{"HTTP/1.1 429 Too Many Requests"});
    }
  }
  EXPECT_GE(network, 61 + 2);
  // Beyond the bound of all: try again later.
  if (streaming == m_server->MaxDownloads()) {
    EXPECT_EQ(download("127.0." + std::to_string(network) + ".1", 3 * perAddress),
              std::vector<std::string>{"HTTP/1.1 503 Service Unavailable"});
  }

  // A newcomer gets its page and its picture.
  auto client = Client();
  auto page = client->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string picture = Find(page->body, "SRC=\"(/sc/[0-9a-f]+/[^\"]+)\"");
  ASSERT_FALSE(picture.empty()) << page->body;
  auto res = client->Get(picture.c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, big.Thumb);
  res = client->Get("/Files/Noimage.jpg");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  for (int s : held) close(s);
}

// Login keys used from `from` on one connection while `more` (given the
// keys used so far) says so: password pages and entries longer than any
// password, each answered with the next key (a key burner). The keys used.
long BurnLoginKeys(int port, const std::string& from, const std::function<bool(long)>& more) {
  const std::string entry = "&ev=submit&password=" + std::string(kMostPasswordBytes + 1, 'p');
  int s = -1;
  std::string key;
  long used = 0;
  while (more(used)) {
    if (s < 0) s = webtest::ConnectToLoopback(port, from);
    if (s < 0) {
      ADD_FAILURE() << "no connection from " << from;
      break;
    }
    const std::string answer =
        key.empty() ? (SendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n") ? ReadAnswer(s) : "")
                    : (SendAll(s, FormPost("qs=" + key + entry)) ? ReadAnswer(s) : "");
    if (!key.empty() && !answer.empty()) ++used;
    key = Find(answer, "name=\"qs\" value=\"([0-9a-f]+)\"");
    if (answer.empty() || answer.find("Connection: close") != std::string::npos) {
      close(s);
      s = -1;
    }
  }
  if (s >= 0) close(s);
  return used;
}

// A client that uses up login keys as fast as it can, from one address,
// from many addresses of a network or from many networks, voids no other
// client's key: users who opened their password page before log in with it
// afterwards, from another network and from the burners' own.
TEST_F(LoadTest, AKeyBurnerVoidsNoOtherClientsLoginKey) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  auto range = [](int network, int first, int count) {
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i) {
      addresses.push_back("127.0." + std::to_string(network + (first + i) / 250) + "." +
                          std::to_string((first + i) % 250 + 1));
    }
    return addresses;
  };
  const struct {
    const char* what;
    std::vector<std::string> burners;
    int keys;  // of each burner
  } cases[] = {
      {"one address", {"127.0.51.1"}, 2000},
      {"a hundred addresses of a network", range(51, 99, 100), 20},
      {"two hundred addresses on eight networks", range(60, 0, 200), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWebServerOptions options;
    options.MostUsedLoginKeys = 1024;  // kept by an address: 16, by a network: 64
    // Keys at once, however fast they are asked for: what is tried is the
    // table of used keys.
    options.LoginPageIntervalMs = 0;
    StartServer(options);
    const int port = m_server->Port();
    const std::vector<std::string> users = {"127.0.50.1", "127.0.51.7"};
    std::vector<std::string> held;
    for (const std::string& user : users) {
      std::string key;
      close(PasswordPageFrom(port, user, key));
      ASSERT_FALSE(key.empty());
      held.push_back(key);
    }
    for (const std::string& burner : c.burners) {
      BurnLoginKeys(port, burner, [&](long used) { return used < c.keys; });
    }
    for (size_t i = 0; i < users.size(); ++i) {
      SCOPED_TRACE(users[i]);
      const int s = webtest::ConnectToLoopback(port, users[i]);
      ASSERT_GE(s, 0);
      ASSERT_TRUE(SendAll(s, FormPost("qs=" + held[i] + "&ev=submit&password=Secret")));
      const std::string answer = ReadAnswer(s);
      close(s);
      EXPECT_NE(answer.find("フォルダ - 書類"), std::string::npos) << answer.substr(0, 200);
    }
    m_server->Stop();
    m_server.reset();
  }
}

// A client that asks for login keys as fast as it can from one address
// gets the first few at once; its next request then waits for its turn
// (holding no thread), while a user from another address gets its password
// page and logs in.
TEST_F(LoadTest, AKeyBurnerWaitsForItsTurnWhileAUserLogsIn) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  TWebServerOptions options;
  options.LoginPageIntervalMs = 60 * 1000;
  StartServer(options);
  const int port = m_server->Port();
  const std::string burner = "127.0.59.1";
  // A password page, and an entry longer than any password for each
  // further key but the last of the first few, which another page takes.
  EXPECT_EQ(BurnLoginKeys(port, burner, [](long used) { return used + 2 < CKeyPace::kBurst; }),
            static_cast<long>(CKeyPace::kBurst) - 2);
  std::string key;
  const int s = PasswordPageFrom(port, burner, key);
  ASSERT_FALSE(key.empty());
  ASSERT_TRUE(SendAll(s, FormPost("qs=" + key + "&ev=submit&password=" +
                                  std::string(kMostPasswordBytes + 1, 'p'))));
  std::string userKey;
  close(PasswordPageFrom(port, "127.0.60.1", userKey));
  ASSERT_FALSE(userKey.empty());
  int user = -1;
  const std::string page = AskOnNewConnection(
      port, "127.0.60.1", FormPost("qs=" + userKey + "&ev=submit&password=Secret"), user);
  close(user);
  EXPECT_NE(page.find("フォルダ - 書類"), std::string::npos) << page.substr(0, 200);
  char byte = 0;
  errno = 0;
  EXPECT_EQ(recv(s, &byte, 1, MSG_DONTWAIT), -1) << "the burner was answered";
  EXPECT_EQ(errno, EAGAIN);
  close(s);
}

// Many clients behind one address (an office behind one router) ask for
// password pages at once, far faster than the address's pace: those that
// find the address's answers all waiting are told at once that the server
// is busy, and take no turn. Once they are all answered, a user of that
// address waits for no more than the pages given and queued before it (the
// address's first pages and those that waited), a fraction of a second
// here; had each refused page taken a turn, it would wait over a minute.
TEST_F(LoadTest, PasswordPagesRefusedAtOnceTakeNoTurnOfTheirAddress) {
  SetSettings("Secret");
  StartServer();
  const int port = m_server->Port();
  const std::string office = "127.0.62.1";
  constexpr int kClients = 16;
  constexpr int kPages = 1024;  // asked for by the clients together
  std::atomic<int> asked{0};
  std::atomic<int> pages{0};
  std::atomic<int> busy{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      int s = -1;
      while (asked++ < kPages) {
        if (s < 0) s = webtest::ConnectToLoopback(port, office);
        const std::string answer =
            s >= 0 && SendAll(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n") ? ReadAnswer(s) : "";
        if (answer.rfind("HTTP/1.1 503", 0) == 0) ++busy;
        if (!KeyOf(answer).empty()) ++pages;
        if (answer.empty() || answer.find("Connection: close") != std::string::npos) {
          if (s >= 0) close(s);
          s = -1;
        }
      }
      if (s >= 0) close(s);
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(pages + busy, kPages);
  EXPECT_GT(busy, kPages / 2);
  std::string key;
  const int user = PasswordPageFrom(port, office, key);
  EXPECT_FALSE(key.empty()) << "no password page for the user within 30 s";
  if (user >= 0) close(user);
}

// A client that asks for login keys as fast as it can, from one address,
// beside the users of an office network who log in one after another, the
// server and all of them on one processor: the users' password checks take
// most of it, and the burner, answered at a user's pace, takes next to
// nothing from them. Every user gets in.
TEST_F(LoadTest, UsersLogInBesideAKeyBurnerOnOneProcessor) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  RaiseOpenFiles(4096);
  webtest::COneBusyProcessor processor(0);
  ASSERT_TRUE(processor.Ready());
  TWebServerOptions options;
  options.MaxConnections = 620;  // what the usual limit of 1024 open files leaves the program
  StartServer(options);
  const int port = m_server->Port();
  std::atomic<bool> stop{false};
  std::atomic<long> keys{0};
  std::thread burner([&] {
    BurnLoginKeys(port, "127.0.59.1", [&](long used) {
      keys = used;
      return !stop;
    });
  });
  for (int i = 0; i < 6000 && keys < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  constexpr int kUsers = 48;
  std::vector<std::string> answers(kUsers);
  std::vector<std::thread> users;
  for (int u = 0; u < kUsers; ++u) {
    users.emplace_back([&, u] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250 * u));
      const std::string from = "127.0.60." + std::to_string(u + 1);
      std::string key;
      const int page = PasswordPageFrom(port, from, key);
      if (page >= 0) close(page);
      int s = -1;
      answers[u] = key.empty()
                       ? std::string("no password page")
                       : AskOnNewConnection(
                             port, from, FormPost("qs=" + key + "&ev=submit&password=Secret"), s);
      if (s >= 0) close(s);
    });
  }
  for (auto& t : users) t.join();
  const long burned = keys;
  stop = true;
  burner.join();
  int in = 0;
  std::string other;
  for (const std::string& answer : answers) {
    if (answer.find("フォルダ - 書類") != std::string::npos) {
      ++in;
    } else if (other.empty()) {
      other = answer.substr(0, answer.find("\r\n")) +
              (answer.find("もう一度入力してください") != std::string::npos
                   ? " (the page asks to try again)"
                   : "");
    }
  }
  EXPECT_EQ(in, kUsers) << "one that did not get in got: " << other;
  std::printf("%d of %d users in; the burner used %ld keys\n", in, kUsers, burned);
}

// Guessers that each post from a network never seen before are taken at
// random, as new users are: users who come after 30 of them, each from a
// new network too, are not checked after all of them (in arrival order
// every one of them would be). The stored password's hash is a costly one
// (half a second or so a check), so that most guessers still wait when the
// users come, however slow the machine.
TEST_F(LoadTest, UsersFromNewNetworksAreNotCheckedAfterEveryGuesserBeforeThem) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  char costly[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str(costly, "Secret", 6, 8, 64 << 20), 0);
  WebSettingsValues values;
  values.PasswordHash = costly;
  TWebSettings::Instance().Set(values);
  RaiseOpenFiles(4096);
  StartServer();
  const int port = m_server->Port();
  constexpr int kGuessers = 30;
  std::vector<int> guessers;
  for (int i = 0; i < kGuessers; ++i) {
    std::string key;
    const int s = PasswordPageFrom(port, "127.0." + std::to_string(70 + i) + ".1", key);
    ASSERT_GE(s, 0);
    guessers.push_back(s);
    ASSERT_TRUE(SendAll(s, FormPost("qs=" + key + "&ev=submit&password=guess")));
  }
  for (int i = 0; i < 500 && m_server->PasswordEntriesWaiting() < kGuessers - 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  constexpr int kUsers = 5;
  std::vector<unsigned long long> checked(kUsers, 0);
  std::vector<std::thread> users;
  for (int u = 0; u < kUsers; ++u) {
    std::string key;
    close(PasswordPageFrom(port, "127.0." + std::to_string(140 + u) + ".1", key));
    ASSERT_FALSE(key.empty());
    users.emplace_back([&, u, key] {
      const int s = webtest::ConnectToLoopback(port, "127.0." + std::to_string(140 + u) + ".1");
      if (s < 0) return;
      SendAll(s, FormPost("qs=" + key + "&ev=submit&password=Secret"));
      // Checked in random order among the guessers' entries, each a costly
      // check: on a loaded machine that may take longer than a page's
      // usual wait, never longer than the wait of an entry for its check
      // (answered then in any case).
      if (ReadAnswer(s, 90 * 1000).find("フォルダ - 書類") != std::string::npos) {
        checked[u] = m_server->PasswordChecksRun();
      }
      close(s);
    });
  }
  for (auto& t : users) t.join();
  for (int s : guessers) close(s);
  for (int u = 0; u < kUsers; ++u) EXPECT_GT(checked[u], 0u) << "user " << u;
  EXPECT_LE(*std::min_element(checked.begin(), checked.end()),
            static_cast<unsigned long long>(kGuessers));
}

// Password flooders: from each of `addresses`, `perAddress` clients that
// each fetch the password page, post a wrong password with its key on the
// same connection, read the answer, hang up and begin again on a new
// connection 100 ms later; one thread drives them all.
class CPasswordFlooders {
 public:
  CPasswordFlooders(int port, const std::vector<std::string>& addresses, int perAddress)
      : m_port(port) {
    for (const std::string& address : addresses) {
      for (int i = 0; i < perAddress; ++i) m_from.push_back(address);
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~CPasswordFlooders() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // The answers to their posts so far.
  unsigned long long Posts() const { return m_posts; }

 private:
  struct TClient {
    int fd = -1;
    bool posting = false;  // the post went out (else the page is asked for)
    std::string out;
    size_t sent = 0;
    std::string in;
    std::chrono::steady_clock::time_point resume;
  };
  // Whether `in` holds a whole answer (by its length).
  static bool Whole(const std::string& in) {
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string length = Find(in.substr(0, end), "\r\nContent-Length: ([0-9]+)");
    return !length.empty() && in.size() >= end + 4 + std::stoul(length);
  }
  void Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<TClient> clients(m_from.size());
    std::vector<pollfd> polled;
    std::vector<size_t> which;
    auto end = [](TClient& c, Clock::duration pause) {
      if (c.fd >= 0) close(c.fd);
      c = TClient();
      c.resume = Clock::now() + pause;
    };
    while (!m_stop) {
      const auto now = Clock::now();
      polled.clear();
      which.clear();
      for (size_t i = 0; i < clients.size(); ++i) {
        TClient& c = clients[i];
        if (c.fd < 0 && now >= c.resume) {
          c.fd = webtest::ConnectToLoopback(m_port, m_from[i], false);
          c.out = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
          if (c.fd < 0) c.resume = now + std::chrono::milliseconds(100);
        }
        if (c.fd < 0) continue;
        polled.push_back({c.fd, static_cast<short>(c.sent < c.out.size() ? POLLOUT : POLLIN), 0});
        which.push_back(i);
      }
      if (poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (size_t k = 0; k < polled.size(); ++k) {
        if (polled[k].revents == 0) continue;
        TClient& c = clients[which[k]];
        if (c.sent < c.out.size()) {
          const ssize_t n =
              send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            c.sent += static_cast<size_t>(n);
          } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            end(c, std::chrono::milliseconds(100));
          }
          continue;
        }
        char buffer[16384];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) c.in.append(buffer, static_cast<size_t>(n));
        const bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        if (!closed && !Whole(c.in)) continue;
        if (c.posting) {
          if (!c.in.empty()) ++m_posts;
          end(c, std::chrono::milliseconds(100));
          continue;
        }
        const std::string key = Find(c.in, "name=\"qs\" value=\"([0-9a-f]+)\"");
        if (closed || key.empty()) {
          end(c, std::chrono::milliseconds(100));
          continue;
        }
        c.posting = true;
        c.out = FormPost("qs=" + key + "&ev=submit&password=wrong");
        c.sent = 0;
        c.in.clear();
      }
    }
    for (TClient& c : clients) {
      if (c.fd >= 0) close(c.fd);
    }
  }

  const int m_port;
  std::vector<std::string> m_from;
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned long long> m_posts{0};
  std::thread m_thread;
};

// Password flooders on eight addresses of one network, each holding 161
// connections that post a wrong password again and again, fill the table
// and the gate, with the server and them on one processor that busy
// processes use as well (as a build's on a small machine): the event loop
// gets little of it, the request threads (which run lower) less. A
// newcomer of the flooders' network and one of another still get every
// password page and static picture they ask for, each on a new connection:
// those cost nothing. (How long they take is measured by the web viewer's
// benchmark; the slowest is printed here.)
TEST_F(LoadTest, PagesAndPicturesAreAnsweredBesidePasswordFloodersOnABusyProcessor) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  // The clients' sockets and the server's, in this process.
  RaiseOpenFiles(8192);
  webtest::COneBusyProcessor processor(16);
  ASSERT_TRUE(processor.Ready());
  TWebServerOptions options;
  options.MaxConnections = 620;  // what the usual limit of 1024 open files leaves the program
  // The flooders' pages at once, however fast they ask: their posts fill
  // the table and the gate.
  options.LoginPageIntervalMs = 0;
  StartServer(options);
  const int port = m_server->Port();
  ASSERT_EQ(m_server->LoopThreads(), 1);
  std::vector<std::string> addresses;
  for (int i = 1; i <= 8; ++i) addresses.push_back("127.0.80." + std::to_string(i));
  CPasswordFlooders flooders(port, addresses, 161);
  // The flood is under way: its posts are answered.
  for (int i = 0; i < 6000 && flooders.Posts() < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(flooders.Posts(), 500u);
  const struct {
    const char* what;
    std::string from;
  } newcomers[] = {{"a newcomer of the flooders' network", "127.0.80.200"},
                   {"a newcomer of another network", "127.0.81.1"}};
  // Each newcomer's answers: the path, the status line and the seconds.
  std::vector<std::vector<std::tuple<std::string, std::string, double>>> got(std::size(newcomers));
  std::vector<std::thread> threads;
  for (size_t n = 0; n < std::size(newcomers); ++n) {
    threads.emplace_back([&, n] {
      for (int round = 0; round < 10; ++round) {
        for (const char* path : {"/", "/Files/Noimage.jpg"}) {
          const auto start = std::chrono::steady_clock::now();
          int s = -1;
          const std::string answer = AskOnNewConnection(
              port, newcomers[n].from,
              std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", s);
          if (s >= 0) close(s);
          got[n].emplace_back(
              path, answer.substr(0, answer.find("\r\n")),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  }
  for (auto& t : threads) t.join();
  flooders.Stop();
  for (size_t n = 0; n < std::size(newcomers); ++n) {
    SCOPED_TRACE(newcomers[n].what);
    double slowest = 0;
    for (const auto& [path, status, seconds] : got[n]) {
      EXPECT_EQ(status, "HTTP/1.1 200 OK") << path;
      slowest = std::max(slowest, seconds);
    }
    std::printf("%s: %zu answers, the slowest in %.2f s\n", newcomers[n].what, got[n].size(),
                slowest);
  }
}

// The niceness in a thread's "stat" file (the kernel's view).
int NicenessIn(const fs::path& stat) {
  std::ifstream in(stat);
  std::string line;
  std::getline(in, line);
  // Past the name in parentheses: the state (field 3), then on to 19.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19 && fields >> field; ++i) {
    if (i == 19) return std::stoi(field);
  }
  return 0;
}

// The niceness of each thread of this process.
std::vector<int> ThreadNiceness() {
  std::vector<int> nice;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    nice.push_back(NicenessIn(task.path() / "stat"));
  }
  return nice;
}

// Under a flood on a busy machine the program's own threads (its window,
// its end, a later start handing over "/terminate") come before the pages:
// the server's request threads run below the other threads.
TEST_F(LoadTest, TheRequestThreadsRunBelowTheProgramsOwnThreads) {
  const int own = NicenessIn("/proc/thread-self/stat");
  TWebServerOptions options;
  options.Threads = 6;
  StartServer(options);
  // Each request thread lowers itself as it starts, which may be a moment
  // after the server answers.
  std::vector<int> nice;
  long lower = 0;
  for (int i = 0; i < 500 && lower < 6; ++i) {
    if (i > 0) usleep(10 * 1000);
    nice = ThreadNiceness();
    lower = std::count_if(nice.begin(), nice.end(), [own](int n) { return n > own; });
  }
  EXPECT_GE(lower, 6);
  // The rest, the event loops among them, run as the program does.
  EXPECT_GE(std::count(nice.begin(), nice.end(), own), 2);
}

}  // namespace
