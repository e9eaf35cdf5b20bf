// The web viewer's server under load and attack, on 127.0.0.1: many
// visitors, clients that send their requests a byte at a time, password
// guessing, large documents and byte-range floods. Texts here are UTF-8.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <thread>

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

// A raw connection to the server, for clients no library would be.
int Connect(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool SendAll(int s, const std::string& bytes) {
  return send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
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
  std::unique_ptr<httplib::Client> Client(int timeoutSeconds = 60) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", m_server->Port());
    client->set_read_timeout(timeoutSeconds, 0);
    client->set_connection_timeout(timeoutSeconds, 0);
    return client;
  }
  static std::string KeyOf(const std::string& page) {
    return Find(page, "name=\"qs\" value=\"([0-9a-f]+)\"");
  }
  static httplib::Result Post(httplib::Client& client, const std::string& key,
                              const std::string& event, httplib::Params fields = {}) {
    fields.emplace("qs", key);
    fields.emplace("ev", event);
    return client.Post("/", fields);
  }

  quillary::testing::CTempFolder m_cache{"qwebload"};
  std::unique_ptr<TWebServer> m_server;
};

TEST_F(LoadTest, VisitsHoldNoDatabaseFilesAndLiveSessionsAreBounded) {
  TestDesktop desk("書類");
  const long folder = desk.AddFolder("請求書");
  desk.AddDoc(folder, DocSpec{"見積書", "pdf"}, "請求書");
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

TEST_F(LoadTest, TheBoundEndsSessionsThatNeverPassedThePasswordFirst) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  TWebServerOptions options;
  options.MaxSessions = 3;
  StartServer(options);
  auto client = Client();

  // The oldest session passed the password page; two younger ones did not.
  const std::string opened = KeyOf(client->Get("/")->body);
  auto res = Post(*client, opened, "submit", {{"password", "Secret"}});
  ASSERT_TRUE(res);
  ASSERT_NE(res->body.find("フォルダ - 書類"), std::string::npos);
  const std::string waiting1 = KeyOf(client->Get("/")->body);
  const std::string waiting2 = KeyOf(client->Get("/")->body);
  // A fourth visitor pushes out the oldest of those that never passed.
  const std::string fourth = KeyOf(client->Get("/")->body);
  EXPECT_EQ(m_server->Controller().SessionCount(), 3u);
  EXPECT_TRUE(m_server->Controller().FindSession(opened, "127.0.0.1"));
  EXPECT_FALSE(m_server->Controller().FindSession(waiting1, "127.0.0.1"));
  EXPECT_TRUE(m_server->Controller().FindSession(waiting2, "127.0.0.1"));
  EXPECT_TRUE(m_server->Controller().FindSession(fourth, "127.0.0.1"));
  res = Post(*client, opened, "sort", {{"sort", "1"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(LoadTest, ADesktopThatCannotBeOpenedAnswersTheErrorPageAndALogLine) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  // The desktop is there, but its database is no database.
  quillary::testing::WriteBytes(desk.Posix("qx7.mdb"),
                                std::vector<unsigned char>(4096, static_cast<unsigned char>('x')));
  StartServer();
  auto client = Client();
  testing::internal::CaptureStderr();
  auto res = client->Get("/");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(res);
  EXPECT_GE(res->status, 500);
  EXPECT_NE(res->body.find("サーバーでエラーが発生しました。"), std::string::npos);
  EXPECT_NE(log.find("could not be served"), std::string::npos) << log;
}

// Clients that send their request a byte at a time, far slower than any
// browser: their connections end when the head or the body overruns its
// time, and they never hold a request slot, so an ordinary client is
// served meanwhile.
TEST_F(LoadTest, ClientsDribblingHeadsOrBodiesNeitherStallTheServerNorStayConnected) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebServerOptions options;
  options.Threads = 4;  // 4 request slots and 16 connection threads
  options.HeaderTimeoutMs = 1500;
  options.BodyTimeoutMs = 1500;
  StartServer(options);
  const int port = m_server->Port();
  const std::string key = KeyOf(Client()->Get("/")->body);

  std::vector<int> bodies, heads;
  for (int i = 0; i < 12; ++i) {
    const int s = Connect(port);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s,
                        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
                        "application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n"
                        "qs=" +
                            key + "&ev=sort&"));
    bodies.push_back(s);
  }
  for (int i = 0; i < 24; ++i) {
    const int s = Connect(port);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendAll(s, "GET / HT"));
    heads.push_back(s);
  }
  std::atomic<bool> stop{false};
  std::thread dribbler([&] {
    while (!stop) {
      for (int s : bodies) SendAll(s, "a");
      for (int s : heads) SendAll(s, "T");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });

  // An ordinary visitor gets its pages and files.
  auto client = Client(30);
  auto page = client->Get("/");
  auto file = client->Get("/Files/Noimage.jpg");
  EXPECT_TRUE(page && page->status == 200 &&
              page->body.find("フォルダ - 書類") != std::string::npos);
  EXPECT_TRUE(file && file->status == 200);

  // Every dribbling connection was ended by the server.
  bool allClosed = false;
  for (int i = 0; i < 100 && !allClosed; ++i) {
    allClosed = true;
    for (int s : bodies) allClosed = allClosed && ClosedByServer(s);
    for (int s : heads) allClosed = allClosed && ClosedByServer(s);
    if (!allClosed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  dribbler.join();
  EXPECT_TRUE(allClosed);
  EXPECT_GE(m_server->SlowConnectionsCut(), bodies.size() + heads.size());
  for (int s : bodies) close(s);
  for (int s : heads) close(s);
}

TEST(PasswordGate, AtMostTwoChecksAtATimeAndRisingWaitsForAFailingAddress) {
  // Two at a time, whatever the number of clients.
  CPasswordGate gate(2, 4, std::chrono::milliseconds(5000));
  std::atomic<int> running{0}, most{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&, i] {
      gate.Check("10.0.0." + std::to_string(i), [&] {
        const int now = ++running;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --running;
        return false;
      });
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(most, 2);

  // A few failures cost nothing; then the address waits, and an entry
  // before the wait is over is not checked at all.
  const std::string guesser = "192.0.2.1";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gate.Check(guesser, [] { return false; }), CPasswordGate::Result::Failed);
  }
  EXPECT_EQ(gate.WaitLeft(guesser).count(), 0);
  EXPECT_EQ(gate.Check(guesser, [] { return false; }), CPasswordGate::Result::Failed);
  EXPECT_GT(gate.WaitLeft(guesser).count(), 0);
  bool checked = false;
  EXPECT_EQ(gate.Check(guesser, [&] { return checked = true; }), CPasswordGate::Result::TooSoon);
  EXPECT_FALSE(checked);
  EXPECT_EQ(gate.WaitLeft("192.0.2.2").count(), 0);  // other addresses are not held up

  // The wait doubles with each further failure, up to a minute.
  EXPECT_EQ(gate.DelayAfter(4).count(), 0);
  EXPECT_EQ(gate.DelayAfter(5).count(), 5000);
  EXPECT_EQ(gate.DelayAfter(6).count(), 10000);
  EXPECT_EQ(gate.DelayAfter(40).count(), 60000);

  // A success forgets the failures before it.
  const std::string user = "192.0.2.3";
  for (int i = 0; i < 4; ++i) gate.Check(user, [] { return false; });
  EXPECT_EQ(gate.Check(user, [] { return true; }), CPasswordGate::Result::Passed);
  for (int i = 0; i < 4; ++i) gate.Check(user, [] { return false; });
  EXPECT_EQ(gate.WaitLeft(user).count(), 0);
}

// A client guessing the password from many sessions: only a few of its
// guesses are checked, and an ordinary client gets its files and pages
// while it runs.
TEST_F(LoadTest, PasswordGuessingIsThrottledWhileOthersAreServed) {
  TestDesktop desk("書類");
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  SetSettings("Secret");
  TWebServerOptions options;
  options.Threads = 4;
  StartServer(options);

  std::atomic<int> guesses{0}, refusals{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 12; ++i) {
    guessers.emplace_back([&, i] {
      auto client = Client();
      auto first = client->Get("/");
      if (!first) return;
      const std::string key = KeyOf(first->body);
      for (int n = 0; n < 6 && !stop; ++n) {
        auto res =
            Post(*client, key, "submit", {{"password", "guess" + std::to_string(i * 10 + n)}});
        ++guesses;
        if (res && res->body.find("パスワードが違います。") != std::string::npos) ++refusals;
      }
    });
  }
  auto client = Client(30);
  for (int i = 0; i < 5; ++i) {
    auto file = client->Get("/Files/Noimage.jpg");
    auto page = client->Get("/");
    EXPECT_TRUE(file && file->status == 200);
    EXPECT_TRUE(page && page->body.find("パスワードを入力してください") != std::string::npos);
  }
  for (auto& t : guessers) t.join();
  // Each refused guess reads as a wrong password; most were never hashed.
  EXPECT_EQ(refusals.load(), guesses.load());
  EXPECT_GE(guesses.load(), 60);
  EXPECT_LT(m_server->PasswordChecksRun(), 20u);
}

TEST_F(LoadTest, DocumentsAreStreamedFromTheirFiles) {
  TestDesktop desk("書類");
  DocSpec big{"大きな図面", "pdf"};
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
  EXPECT_EQ(res->body.size(), big.FileBytes.size());
  EXPECT_TRUE(res->body == big.FileBytes);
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
    if (c.status == 416) EXPECT_LT(res->body.size(), 1024u);
    if (c.range == "bytes=0-9") EXPECT_EQ(res->body, whole->body.substr(0, 10));
  }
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
    RemoveStaleCacheFolders(temp, "quillweb-");
    EXPECT_FALSE(fs::exists(m_cache.Posix("quillweb-dead")));
    EXPECT_FALSE(fs::exists(m_cache.Posix("quillweb-nolock")));
    EXPECT_TRUE(fs::exists(m_cache.Posix("quillweb-live/in-use.lock")));
    EXPECT_TRUE(fs::exists(m_cache.Posix("other")));
  }
  EXPECT_FALSE(fs::exists(m_cache.Posix("quillweb-live")));
}

}  // namespace
