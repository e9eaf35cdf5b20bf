// The web viewer's server on 127.0.0.1 with desktops the store made: the
// pages of each state, paging, search, order, locked documents, the
// document window and its refusals. Texts here are UTF-8, as the pages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "convertercmd/run_convert.h"
#include "platform/db/ado.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/canvas.h"
#include "platform/imaging/io.h"
#include "store/db_password.h"
#include "store/desktop_db.h"
#include "tests/converter/fixtures.h"
#include "tests/platform/fs/step_hooks.h"
#include "tests/support/pipe_watch.h"
#include "tests/support/sjis_names.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/office_convert.h"
#include "webviewer/pages.h"
#include "webviewer/web_server.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

// Last: its resolver headers define macros the platform headers use as names.
#include <httplib.h>

namespace {

using webtest::DocSpec;
using webtest::TestDesktop;

std::string Find(const std::string& text, const std::string& pattern, int group = 1) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return std::string();
  return m[group];
}

std::string KeyOf(const std::string& page) {
  return Find(page, "name=\"qs\" value=\"([0-9a-f]+)\"");
}

// "%E5%86%99" as the bytes it stands for.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
        std::isxdigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::UsePrivateHome();
    SetSettings("", true);
  }
  void TearDown() override {
    if (m_server) m_server->Stop();
    m_server.reset();
    SetOfficeProgram("soffice");
  }

  void SetSettings(const std::string& password, bool download) {
    WebSettingsValues values;
    values.PasswordHash = HashWebPassword(password);
    values.DownloadAllowed = download;
    TWebSettings::Instance().Set(values);
  }

  void StartServer(DWORD timeoutMs = 10 * 60 * 1000) {
    TWebServerOptions options;
    options.Address = "127.0.0.1";
    options.Port = 0;
    options.FilesFolder = webtest::ProgramFolderWin() + "Files\\";
    options.CacheFolder = quillary::testing::ZPath(m_cache.Posix()) + "\\";
    options.SessionTimeoutMs = timeoutMs;
    m_server = std::make_unique<TWebServer>(options);
    ASSERT_TRUE(m_server->Start());
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->Port());
    m_client->set_read_timeout(60, 0);
  }

  // A new top session's first page.
  std::string Open(const std::string& path = "/") {
    auto res = m_client->Get(path.c_str());
    EXPECT_TRUE(res);
    if (!res) return std::string();
    KeepCookie(*res);
    m_status = res->status;
    const std::string key = Find(res->body, "name=\"qs\" value=\"([0-9a-f]+)\"");
    if (!key.empty()) m_key = key;
    return res->body;
  }

  // An event of the page's form.
  httplib::Result Post(const std::string& event, const std::string& arg = "",
                       httplib::Params fields = {}) {
    fields.emplace("qs", m_key);
    fields.emplace("ev", event);
    fields.emplace("arg", arg);
    return m_client->Post("/", fields);
  }
  // The whole answer to an event of the page's form, as it travels.
  std::string PostRaw(const std::string& event) {
    const int s = webtest::ConnectToLoopback(m_server->Port());
    if (s < 0) return std::string();
    const std::string body = "qs=" + m_key + "&ev=" + event + "&arg=";
    const std::string request =
        "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string answer;
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[16384];
      for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    }
    close(s);
    return answer;
  }
  std::string PostPage(const std::string& event, const std::string& arg = "",
                       httplib::Params fields = {}) {
    auto res = Post(event, arg, std::move(fields));
    EXPECT_TRUE(res);
    return res ? res->body : std::string();
  }
  // The cookie an answer sets, as a browser keeps it ("name=value").
  void KeepCookie(const httplib::Response& res) {
    const std::string cookie = res.get_header_value("Set-Cookie");
    if (!cookie.empty()) m_cookie = cookie.substr(0, cookie.find(';'));
  }
  // A GET that carries the cookie kept last.
  httplib::Result GetWithCookie(const std::string& path) {
    return m_client->Get(path.c_str(), {{"Cookie", m_cookie}});
  }

  void Register(const std::vector<const TestDesktop*>& desktops) {
    std::vector<std::string> paths;
    for (auto* d : desktops) paths.push_back(d->MainWin());
    webtest::RegisterDesktops(paths);
  }

  quillary::testing::CTempFolder m_cache{"qwebcache"};
  std::unique_ptr<TWebServer> m_server;
  std::unique_ptr<httplib::Client> m_client;
  std::string m_key;
  std::string m_cookie;
  int m_status = 0;
};

DocSpec Doc(const std::string& title, const std::string& ext = "pdf") {
  DocSpec d;
  d.Title = title;
  d.Ext = ext;
  return d;
}

TEST_F(ServerTest, PagesOfEachPasswordState) {
  TestDesktop desk("書類");
  desk.AddDoc(desk.RootFolder(), Doc("見積書"));
  desk.Close();
  Register({&desk});
  StartServer();

  // No password: the main page at once, with the desktop and its folder.
  std::string page = Open();
  EXPECT_NE(page.find("<title>Quillary Webビューワー</title>"), std::string::npos);
  EXPECT_NE(page.find("　フォルダ - 書類"), std::string::npos);
  EXPECT_NE(page.find("見積書.pdf"), std::string::npos);
  EXPECT_EQ(page.find("パスワードを入力してください"), std::string::npos);

  // A password: new sessions start on the password page; a wrong letter
  // case and an empty entry are refused, the right entry shows the main page.
  SetSettings("Secret", true);
  page = Open();
  EXPECT_NE(page.find("パスワードを入力してください"), std::string::npos);
  EXPECT_EQ(page.find("見積書"), std::string::npos);
  for (const char* wrong : {"secret", "SECRET", ""}) {
    page = PostPage("submit", "", {{"password", wrong}});
    EXPECT_NE(page.find("パスワードが違います。"), std::string::npos) << wrong;
    EXPECT_EQ(page.find("見積書"), std::string::npos) << wrong;
    m_key = KeyOf(page);  // each entry with the key of the page before it
  }
  page = PostPage("submit", "", {{"password", "Secret"}});
  EXPECT_EQ(page.find("パスワードが違います。"), std::string::npos);
  EXPECT_NE(page.find("見積書.pdf"), std::string::npos);

  // A password cleared while a password page is open: the empty entry passes.
  Open();
  SetSettings("", true);
  page = PostPage("submit", "", {{"password", ""}});
  EXPECT_NE(page.find("見積書.pdf"), std::string::npos);
}

// The key of a password page is good for one entry: sent again, even with
// the right password, it opens nothing; the page after a wrong entry has a
// new key.
TEST_F(ServerTest, ALoginKeyIsGoodForOneEntry) {
  TestDesktop desk("書類");
  desk.Close();
  Register({&desk});
  SetSettings("Secret", true);
  StartServer();
  Open();
  const std::string first = m_key;
  const std::string wrong = PostPage("submit", "", {{"password", "wrong"}});
  EXPECT_NE(wrong.find("パスワードが違います。"), std::string::npos);
  const std::string second = KeyOf(wrong);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  // The first key again, now with the right password: it was used up.
  m_key = first;
  auto res = Post("submit", "", {{"password", "Secret"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  // The second key opens one session, once.
  m_key = second;
  EXPECT_NE(PostPage("submit", "", {{"password", "Secret"}}).find("フォルダ - 書類"),
            std::string::npos);
  res = Post("submit", "", {{"password", "Secret"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(m_server->Controller().SessionCount(), 1u);
}

TEST_F(ServerTest, PagingTextsFor45And40Documents) {
  for (int count : {45, 40}) {
    SCOPED_TRACE(count);
    TestDesktop desk;
    for (int i = 1; i <= count; ++i) {
      DocSpec d = Doc("doc" + std::to_string(i));
      d.WriteFile = false;
      desk.AddDoc(desk.RootFolder(), d);
    }
    desk.Close();
    Register({&desk});
    StartServer();
    std::string page = Open();
    const std::string total = std::to_string(count);
    EXPECT_NE(page.find(">" + total + " 件中 1-20 件目</option>"), std::string::npos);
    EXPECT_NE(page.find(">" + total + " 件中 21-40 件目</option>"), std::string::npos);
    EXPECT_EQ(CountOf(page, "件中"), count == 45 ? 3 : 2);
    EXPECT_NE(page.find("prevG.gif"), std::string::npos);
    EXPECT_NE(page.find("\"Files/next.gif"), std::string::npos);
    // Twenty document captions on the first page.
    EXPECT_EQ(CountOf(page, ".pdf</td>"), 20);
    page = PostPage("next");
    if (count == 45) {
      EXPECT_NE(page.find(">45 件中 41-45 件目</option>"), std::string::npos);
      page = PostPage("next");
      EXPECT_NE(page.find("<option value=\"2\" selected>45 件中 41-45 件目"), std::string::npos);
      EXPECT_EQ(CountOf(page, ".pdf</td>"), 5);
    }
    // The last page: "次へ" disabled, "前へ" enabled.
    EXPECT_NE(page.find("nextG.gif"), std::string::npos);
    EXPECT_NE(page.find("\"Files/prev.gif"), std::string::npos);
    EXPECT_EQ(page.find("fire('next')"), std::string::npos);
    m_server->Stop();
  }
}

// Another page of the same list reads the list again only when the
// desktop's database changed meanwhile: what the main program adds or
// removes shows on the next page asked for, in every window, whichever
// read the list before.
TEST_F(ServerTest, TheListShowsWhatChangedInTheDesktopOnTheNextPage) {
  TestDesktop desk;
  for (int i = 1; i <= 25; ++i) {
    DocSpec d = Doc("doc" + std::to_string(i));
    d.WriteFile = false;
    desk.AddDoc(desk.RootFolder(), d);
  }
  Register({&desk});
  StartServer();
  std::string page = Open();
  const std::string other = m_key;  // another window of the same list
  page = Open();
  EXPECT_NE(page.find(">25 件中 21-25 件目</option>"), std::string::npos);
  page = PostPage("next");
  EXPECT_EQ(CountOf(page, ".pdf</td>"), 5);
  page = PostPage("prev");
  EXPECT_EQ(CountOf(page, ".pdf</td>"), 20);
  // The main program files a document (its connection stays open).
  DocSpec added = Doc("added");
  added.WriteFile = false;
  desk.AddDoc(desk.RootFolder(), added);
  page = PostPage("next");
  EXPECT_NE(page.find(">26 件中 21-26 件目</option>"), std::string::npos);
  EXPECT_EQ(CountOf(page, ".pdf</td>"), 6);
  EXPECT_NE(page.find(">added.pdf</td>"), std::string::npos);
  m_key = other;
  page = PostPage("next");
  EXPECT_NE(page.find(">26 件中 21-26 件目</option>"), std::string::npos);
  EXPECT_NE(page.find(">added.pdf</td>"), std::string::npos);
  desk.Close();
}

TEST_F(ServerTest, ThumbnailModeFillsTheLastLineAndListModeHasHeaders) {
  TestDesktop desk;
  for (int i = 1; i <= 6; ++i) desk.AddDoc(desk.RootFolder(), Doc("d" + std::to_string(i)));
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  // Two lines of two rows each: four documents, then two and two blanks.
  EXPECT_NE(page.find("id=\"g1_3_3\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"g1_4_0\""), std::string::npos);
  EXPECT_NE(page.find("id=\"g1_2_2\" nowrap> </td>"), std::string::npos);
  // The second line's rows are shaded.
  EXPECT_EQ(CountOf(page, "<tr style=\"background:#F0F8FF\">"), 2);
  // List mode (the link "小" under "リスト："): a header row and a row each.
  page = PostPage("view", "3");
  EXPECT_NE(page.find(">ファイル名</td>"), std::string::npos);
  EXPECT_NE(page.find(">参照日</td>"), std::string::npos);
  EXPECT_NE(page.find(">正式発行日</td>"), std::string::npos);
  EXPECT_NE(page.find("id=\"g1_6_1\""), std::string::npos);
  EXPECT_NE(page.find("<span class=\"lnkoff\" id=\"IWLink4\">小</span>"), std::string::npos);
}

TEST_F(ServerTest, NaturalTitleOrder) {
  TestDesktop desk;
  for (const char* t : {"Scan 10", "a1", "Scan 2", "a01", "b"})
    desk.AddDoc(desk.RootFolder(), Doc(t));
  desk.Close();
  Register({&desk});
  StartServer();
  Open();
  std::string page = PostPage("sort", "", {{"sort", "5"}});  // タイトル - 昇順
  const size_t a01 = page.find(">a01.pdf<"), a1 = page.find(">a1.pdf<");
  const size_t s2 = page.find(">Scan 2.pdf<"), s10 = page.find(">Scan 10.pdf<");
  ASSERT_NE(s10, std::string::npos);
  EXPECT_LT(a01, a1);
  EXPECT_LT(a1, page.find(">b.pdf<"));
  EXPECT_LT(s2, s10);
  page = PostPage("sort", "", {{"sort", "4"}});  // タイトル - 降順
  EXPECT_GT(page.find(">Scan 2.pdf<"), page.find(">Scan 10.pdf<"));
}

TEST_F(ServerTest, SearchIsCaseAndWidthBlindAndListsStacksOfMatchingPages) {
  TestDesktop desk;
  desk.AddDoc(desk.RootFolder(), Doc("スキャン資料"));  // full-width katakana
  desk.AddDoc(desk.RootFolder(), Doc("report", "PDF"));
  DocSpec byText = Doc("memo", "txt");
  byText.Text = "本文に ＱＵＩＬＬ と書いてある";
  desk.AddDoc(desk.RootFolder(), byText);
  DocSpec byCreator = Doc("who", "doc");
  byCreator.Creator = "Tanaka";
  desk.AddDoc(desk.RootFolder(), byCreator);
  DocSpec byComment = Doc("note", "xls");
  byComment.Comment = "要確認";
  desk.AddDoc(desk.RootFolder(), byComment);
  desk.AddStack(desk.RootFolder(), "束", {Doc("一枚目", "jpg"), Doc("請求書ページ", "jpg")}, 1);
  desk.Close();
  Register({&desk});
  // The viewer only reads the desktop: its files stay byte for byte.
  const auto mainBefore = quillary::testing::ReadBytes(desk.Posix("qx7.mdb"));
  const auto thumbBefore = quillary::testing::ReadBytes(desk.Posix("qx7thumb.mdb"));
  StartServer();
  Open();

  struct Case {
    const char* query;
    std::vector<const char*> found;
  } cases[] = {
      {"ｽｷｬﾝ", {"スキャン資料.pdf"}},
      {"pdf", {"スキャン資料.pdf", "report.PDF"}},
      {"quill", {"memo.txt"}},
      {"TANAKA", {"who.doc"}},
      {"要確認", {"note.xls"}},
      {"請求書", {"<B>束</B>"}},
      {"ｽｷｬﾝ  tanaka", {"スキャン資料.pdf", "who.doc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = PostPage("search", "", {{"search", c.query}});
    EXPECT_NE(page.find(std::string("　検索 - ") + c.query), std::string::npos);
    const std::string total = std::to_string(c.found.size());
    EXPECT_NE(page.find(">" + total + " 件中 1-" + total + " 件目<"), std::string::npos);
    for (const char* f : c.found) EXPECT_NE(page.find(f), std::string::npos) << f;
  }
  // The stack is listed with its current page, never the matching page.
  std::string page = PostPage("search", "", {{"search", "請求書"}});
  EXPECT_NE(page.find("StackIcon.gif"), std::string::npos);
  EXPECT_EQ(page.find("請求書ページ.jpg"), std::string::npos);
  EXPECT_NE(page.find("一枚目.jpg"), std::string::npos);
  // A click on a folder clears the search.
  page = PostPage("node", "0");
  EXPECT_NE(page.find("　フォルダ - desk"), std::string::npos);
  EXPECT_NE(page.find(">6 件中 1-6 件目<"), std::string::npos);
  m_server->Stop();
  EXPECT_EQ(quillary::testing::ReadBytes(desk.Posix("qx7.mdb")), mainBefore);
  EXPECT_EQ(quillary::testing::ReadBytes(desk.Posix("qx7thumb.mdb")), thumbBefore);
}

// A full-width word with the long-vowel mark finds its half-width form,
// and the other way round.
TEST_F(ServerTest, SearchFindsKatakanaWithTheLongVowelMarkInEitherWidth) {
  TestDesktop desk;
  desk.AddDoc(desk.RootFolder(), Doc("ﾚｼｰﾄ控え", "jpg"));
  desk.AddDoc(desk.RootFolder(), Doc("コーヒー代", "pdf"));
  desk.Close();
  Register({&desk});
  StartServer();
  Open();
  struct Case {
    const char* query;
    const char* found;
  } cases[] = {{"レシート", "ﾚｼｰﾄ控え.jpg"}, {"ｺｰﾋｰ", "コーヒー代.pdf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string page = PostPage("search", "", {{"search", c.query}});
    EXPECT_NE(page.find(">1 件中 1-1 件目<"), std::string::npos);
    EXPECT_NE(page.find(c.found), std::string::npos);
  }
}

TEST_F(ServerTest, SearchCountsEveryHitInThePageTotal) {
  TestDesktop desk;
  for (int i = 0; i < 25; ++i) {
    DocSpec d = Doc("hit" + std::to_string(i));
    d.WriteFile = false;
    desk.AddDoc(desk.RootFolder(), d);
  }
  desk.AddDoc(desk.RootFolder(), Doc("other"));
  desk.Close();
  Register({&desk});
  StartServer();
  Open();
  std::string page = PostPage("search", "", {{"search", "HIT"}});
  EXPECT_NE(page.find(">25 件中 21-25 件目<"), std::string::npos);
}

// The search box takes 256 characters, and so does the server from a form
// that sends more (no browser does): the text is cut as the box cuts it,
// a double-byte character counted as one and never split, and what lies
// beyond is not searched for.
TEST_F(ServerTest, ASearchTakesWhatTheSearchBoxTakes) {
  TestDesktop desk;
  desk.AddDoc(desk.RootFolder(), Doc("hit"));
  desk.AddDoc(desk.RootFolder(), Doc("請求書"));
  desk.Close();
  Register({&desk});
  StartServer();
  EXPECT_NE(Open().find("name=\"search\" id=\"search\" maxlength=\"256\""), std::string::npos);
  auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  struct TCase {
    std::string what, sent, taken;
    int hits;
  } cases[] = {
      {"256 characters", repeated("a", 255) + "請", repeated("a", 255) + "請", 0},
      {"longer, ASCII", repeated("b", 300), repeated("b", 256), 0},
      {"longer, double-byte", repeated("請求書", 100), repeated("請求書", 85) + "請", 0},
      {"a word within the box", "hit," + repeated("x", 300), "hit," + repeated("x", 252), 1},
      {"a word beyond it", repeated("x", 255) + ",hit", repeated("x", 255) + ",", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = PostPage("search", "", {{"search", c.sent}});
    EXPECT_NE(page.find("value=\"" + c.taken + "\">"), std::string::npos);
    EXPECT_NE(page.find("　検索 - " + c.taken + "<"), std::string::npos);
    EXPECT_NE(page.find(c.hits ? ">1 件中 1-1 件目<" : ">レコードなし<"), std::string::npos);
  }
}

// One client floods the server with searches, each a text of its own:
// texts of 100,000 bytes (the box takes 256 characters of them), then
// short ones each shown in every order, every one finding all 20,000
// documents of a desktop. The lists the sessions share stay within their
// bound whatever the searches, and a reader's page beside them is answered
// with its list; a list that went is read again.
TEST_F(ServerTest, FloodsOfLongAndShortSearchesKeepTheSharedListsWithinTheirBound) {
  TestDesktop desk;
  desk.AddDocs(desk.RootFolder(), 20000, [](int i) {
    DocSpec d = Doc("doc" + std::to_string(i));
    d.WriteFile = false;
    return d;
  });
  desk.Close();
  Register({&desk});
  StartServer();
  Open();
  const std::string reader = m_key;
  Open();
  const std::string flooder = m_key;
  auto readerPage = [&] {
    m_key = reader;
    const std::string page = PostPage("next");
    m_key = flooder;
    return page;
  };
  size_t most = 0;
  for (int i = 0; i < 20; ++i) {
    // A word every document holds, and one of its own within the box.
    std::string text = "doc,long" + std::to_string(i) + ",";
    text.resize(100000, 'x');
    const std::string page = PostPage("search", "", {{"search", text}});
    ASSERT_NE(page.find(">20000 件中 1-20 件目<"), std::string::npos) << i;
    most = std::max(most, TIWMainFrm::SharedListBytes());
  }
  EXPECT_LE(most, TIWMainFrm::kMostSharedListBytes);
  std::string page = readerPage();
  EXPECT_NE(page.find(" selected>20000 件中 21-40 件目<"), std::string::npos);
  EXPECT_NE(page.find(">doc25.pdf</td>"), std::string::npos);
  for (int i = 0; i < 60; ++i) {
    const std::string text = "doc,short" + std::to_string(i);
    std::string page = PostPage("search", "", {{"search", text}});
    ASSERT_NE(page.find(">20000 件中 1-20 件目<"), std::string::npos) << i;
    for (int sort = 1; sort < 6; ++sort) {
      page = PostPage("sort", "", {{"search", text}, {"sort", std::to_string(sort)}});
      ASSERT_NE(page.find(">20000 件中 1-20 件目<"), std::string::npos) << i << " " << sort;
      most = std::max(most, TIWMainFrm::SharedListBytes());
    }
  }
  EXPECT_LE(most, TIWMainFrm::kMostSharedListBytes);
  // The bound was reached: lists went.
  EXPECT_GT(most, TIWMainFrm::kMostSharedListBytes * 3 / 4);
  page = readerPage();
  EXPECT_NE(page.find(" selected>20000 件中 41-60 件目<"), std::string::npos);
  EXPECT_NE(page.find(">doc45.pdf</td>"), std::string::npos);
  const std::string again = PostPage("search", "", {{"search", "doc,short0"}});
  EXPECT_NE(again.find(">20000 件中 1-20 件目<"), std::string::npos);
  EXPECT_NE(again.find(">doc0.pdf<"), std::string::npos);
}

// What a session holds once its pages were made does not follow the size
// of its folder or of its search: a session of a folder of 4,000 documents
// that turned a page, searched for a word every document holds and turned
// a page of the hits holds what one of a folder of 40 documents holds (the
// heap's bytes in use after it, the lists the sessions share already read
// by an earlier session of the same desktop).
TEST_F(ServerTest, ASessionHoldsAsMuchForAFolderOfThousandsAsForAFewDocuments) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the heap is the sanitizer's";
#endif
  auto held = [&](int documents) -> long {
    TestDesktop desk("desk");
    desk.AddDocs(desk.RootFolder(), documents, [](int i) {
      char title[16];
      std::snprintf(title, sizeof title, "doc%05d", i);
      DocSpec d = Doc(title);
      d.WriteFile = false;
      return d;
    });
    desk.Close();
    Register({&desk});
    auto visit = [] {
      auto session = std::make_unique<TWebSession>();
      session->MainFrm = std::make_unique<TIWMainFrm>(*session);
      TIWMainFrm& frm = *session->MainFrm;
      frm.IWAppFormCreate();
      frm.PrevNext(true);
      frm.Search("doc");
      frm.PrevNext(true);
      EXPECT_FALSE(frm.Render().empty());
      session->User.ReleaseConnection();
      return session;
    };
    visit();
    const size_t before = mallinfo2().uordblks;
    auto session = visit();
    const long bytes = static_cast<long>(mallinfo2().uordblks - before);
    EXPECT_GT(bytes, 0);
    return bytes;
  };
  const long few = held(40);
  const long thousands = held(4000);
  // The heap's own steps make a few KB either way; the earlier sessions
  // held about 10 bytes more for each document.
  EXPECT_LE(thousands, few + 4096) << few << " bytes for 40 documents";
}

TEST_F(ServerTest, HtmlInTitlesAndCommentsShowsAsText) {
  TestDesktop desk;
  DocSpec d = Doc("<b>bold</b>&\"x'");
  d.Comment = "<script>alert(1)</script>";
  d.WriteFile = false;
  desk.AddDoc(desk.RootFolder(), d);
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  EXPECT_NE(page.find("&lt;b&gt;bold&lt;/b&gt;&amp;&quot;x&#39;.pdf"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<b>bold</b>"), std::string::npos);
  EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
  // The search text comes back escaped as well.
  page = PostPage("search", "", {{"search", "\"><script>x()</script>"}});
  EXPECT_EQ(page.find("<script>x()"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;script&gt;x()"), std::string::npos);
}

TEST_F(ServerTest, EncryptedDocumentsAreLockedAndNeverLinkedOrSent) {
  TestDesktop desk;
  DocSpec locked = Doc("secret");
  locked.ExtFlag = 1;
  locked.Thumb = webtest::MakeJpeg(40, 30);
  const long lockedNo = desk.AddDoc(desk.RootFolder(), locked);
  const long openNo = desk.AddDoc(desk.RootFolder(), Doc("open"));
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  EXPECT_NE(page.find("<IMG SRC=\"Files/Lock.gif\"  BORDER=\"1\" WIDTH=\"32\" />"),
            std::string::npos);
  EXPECT_EQ(page.find("iid=" + std::to_string(lockedNo) + "\""), std::string::npos);
  const std::string link =
      Find(page, "href=\"(/\\?sid=\\d+&did=-?\\d+&iid=" + std::to_string(openNo) + ")\"");
  ASSERT_FALSE(link.empty());
  // The same link with the locked document's number is refused.
  const std::string guessed =
      std::regex_replace(link, std::regex("iid=\\d+"), "iid=" + std::to_string(lockedNo));
  auto res = m_client->Get(guessed.c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_NE(res->body.find("アイテムが見つかりません。"), std::string::npos);
  EXPECT_EQ(res->body.find("fire('timer1')"), std::string::npos);
}

// The document window sends the file as a download, with the content type
// of its extension and under its own name (in the plain form and in the
// UTF-8 form that browsers take, so that a Japanese name arrives whole),
// its bytes as they are; a PDF or a picture too, and a web page stored in
// a desktop is never shown among the server's own pages.
TEST_F(ServerTest, DocumentWindowSendsTheFileWithItsContentType) {
  TestDesktop desk;
  desk.AddFolder("sub");
  const long sub = desk.AddFolder("sub/inner");
  DocSpec pdf = Doc("請求書 2024", "PDF");
  pdf.FileBytes = "%PDF-1.4 test";
  const long pdfNo = desk.AddDoc(sub, pdf, "sub/inner");
  DocSpec noExt = Doc("readme", "");
  noExt.FileBytes = "plain";
  const long noExtNo = desk.AddDoc(desk.RootFolder(), noExt);
  DocSpec photo = Doc("写真", "jpg");
  photo.FileBytes = webtest::MakeJpeg(8, 8);
  const long photoNo = desk.AddDoc(desk.RootFolder(), photo);
  DocSpec web = Doc("page", "htm");
  web.FileBytes = "<script>alert(1)</script>";
  const long webNo = desk.AddDoc(desk.RootFolder(), web);
  DocSpec odd = Doc("50%済", "txt");
  odd.FileBytes = std::string("a\0b", 3);
  const long oddNo = desk.AddDoc(desk.RootFolder(), odd);
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  const std::string sid = Find(page, "sid=(\\d+)&did");
  const std::string did = Find(page, "did=(-?\\d+)&iid");
  ASSERT_FALSE(sid.empty());

  struct Case {
    long item;
    std::string type, name, plain, bytes;
  } cases[] = {
      {pdfNo, "application/pdf", "請求書 2024.pdf", "___ 2024.pdf", "%PDF-1.4 test"},
      {photoNo, "image/jpeg", "写真.jpg", "__.jpg", photo.FileBytes},
      {noExtNo, "application/octet-stream", "readme", "readme", "plain"},
      {webNo, "text/html", "page.htm", "page.htm", web.FileBytes},
      {oddNo, "text/plain", "50%済.txt", "50__.txt", odd.FileBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string notice = Open("/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(c.item));
    EXPECT_EQ(m_status, 200);
    EXPECT_NE(notice.find("fire('timer1')"), std::string::npos);
    // The head as it travels (the HTTP library decodes the headers' values).
    const std::string answer = PostRaw("timer1");
    const size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << answer;
    const std::string head = answer.substr(0, end + 2);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_EQ(Find(head, "\r\nContent-Type: ([^\r]*)\r\n"), c.type) << head;
    const std::string disposition = Find(head, "\r\nContent-Disposition: ([^\r]*)\r\n");
    EXPECT_EQ(disposition.rfind("attachment;", 0), 0u) << head;
    EXPECT_EQ(Find(disposition, "; filename=\"([ -~]*)\""), c.plain) << disposition;
    const std::string encoded =
        Find(disposition, "; filename\\*=UTF-8''([!#$&+.^_`|~0-9A-Za-z%-]*)$");
    EXPECT_EQ(PercentDecoded(encoded), c.name) << disposition;
    EXPECT_EQ(answer.substr(end + 4), c.bytes);
  }
  // A live sid and did without iid: the "not found" notice, and the
  // document window ends; the live list keeps only the top session.
  std::string notice = Open("/?sid=" + sid + "&did=" + did);
  EXPECT_NE(notice.find("アイテムが見つかりません。変更または削除されています。"),
            std::string::npos);
  EXPECT_EQ(m_server->Controller().LiveList().size(), 1u);
  // A did of no registered desktop: the same notice.
  notice = Open("/?sid=" + sid + "&did=12345&iid=" + std::to_string(pdfNo));
  EXPECT_NE(notice.find("アイテムが見つかりません。"), std::string::npos);
}

// Pipes under documents' names, in the desktop's folder and in a folder of
// it, filed or not, with a link to one: the folder page lists the rows, and
// a document whose file is a pipe is not sent; no page waits in a pipe's
// opening.
TEST_F(ServerTest, APipeUnderADocumentsNameHoldsNoPageAndIsNotSent) {
  TestDesktop desk;
  const long sub = desk.AddFolder("sub");
  DocSpec plain = Doc("plain", "txt");
  plain.FileBytes = "plain";
  desk.AddDoc(desk.RootFolder(), plain);
  DocSpec report = Doc("report", "txt");
  report.WriteFile = false;
  const long reportNo = desk.AddDoc(desk.RootFolder(), report);
  DocSpec inner = Doc("inner", "txt");
  inner.WriteFile = false;
  const long innerNo = desk.AddDoc(sub, inner, "sub");
  const std::vector<std::string> pipes = {desk.Posix("report.txt"), desk.Posix("sub/inner.txt"),
                                          desk.Posix("loose.txt")};
  for (const std::string& pipe : pipes) ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  std::filesystem::create_symlink(pipes[2], desk.Posix("link.txt"));
  desk.Close();
  Register({&desk});
  StartServer();
  quillary::testing::CPipeWatch watch(pipes);
  const std::string page = Open();
  EXPECT_EQ(m_status, 200);
  EXPECT_NE(page.find(">plain.txt</td>"), std::string::npos);
  EXPECT_NE(page.find(">report.txt</td>"), std::string::npos);
  EXPECT_EQ(page.find("loose.txt"), std::string::npos);
  const std::string sid = Find(page, "sid=(\\d+)&did");
  const std::string did = Find(page, "did=(-?\\d+)&iid");
  ASSERT_FALSE(sid.empty());
  for (const long item : {reportNo, innerNo}) {
    SCOPED_TRACE(item);
    Open("/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(item));
    const std::string answer = PostRaw("timer1");
    EXPECT_EQ(answer.find("Content-Disposition: attachment"), std::string::npos) << answer;
  }
  EXPECT_FALSE(watch.Stop()) << "a page waited in a pipe's opening";
}

TEST_F(ServerTest, DocumentRequestsWithoutAValidSessionAreRefused) {
  TestDesktop desk;
  const long item = desk.AddDoc(desk.RootFolder(), Doc("doc"));
  desk.Close();
  Register({&desk});
  SetSettings("pw", true);
  StartServer();
  std::string page = Open();
  // The password page makes no session: no sid stands for it.
  EXPECT_NE(page.find("パスワードを入力してください"), std::string::npos);
  EXPECT_TRUE(m_server->Controller().LiveList().empty());
  const std::string did = std::to_string(ElfHash(desk.MainWin()));
  const std::string tail = "&did=" + did + "&iid=" + std::to_string(item);

  // Passed the password: the document opens for this client...
  page = PostPage("submit", "", {{"password", "pw"}});
  const std::string liveSid = Find(page, "sid=(\\d+)&did");
  ASSERT_FALSE(liveSid.empty());

  // ...never with a missing, malformed or guessed sid: those show the
  // password page...
  for (const std::string& bad : {std::string("/?did=") + did + "&iid=1", "/?sid=abc" + tail,
                                 "/?sid=12345" + tail, "/?sid=" + liveSid + "0" + tail}) {
    SCOPED_TRACE(bad);
    page = Open(bad);
    EXPECT_NE(page.find("パスワードを入力してください"), std::string::npos);
    EXPECT_EQ(page.find("fire('timer1')"), std::string::npos);
  }
  EXPECT_EQ(m_server->Controller().LiveList().size(), 1u);
  page = Open("/?sid=" + liveSid + tail);
  EXPECT_NE(page.find("fire('timer1')"), std::string::npos);

  // ...but not for another client address.
  {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_server->Port()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string request =
        "GET /?sid=" + liveSid + tail + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
    close(s);
    EXPECT_NE(answer.find("パスワードを入力してください"), std::string::npos);
    EXPECT_EQ(answer.find("fire('timer1')"), std::string::npos);
  }
}

TEST_F(ServerTest, AStaleSessionOpensANewTopSession) {
  TestDesktop desk;
  const long item = desk.AddDoc(desk.RootFolder(), Doc("doc"));
  desk.Close();
  Register({&desk});
  StartServer(1000);
  std::string page = Open();
  const std::string link =
      Find(page, "href=\"(/\\?sid=\\d+&did=-?\\d+&iid=" + std::to_string(item) + ")\"");
  ASSERT_FALSE(link.empty());
  const std::string staleKey = m_key;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  page = Open(link);
  EXPECT_NE(page.find("　フォルダ - desk"), std::string::npos);
  EXPECT_EQ(page.find("fire('timer1')"), std::string::npos);
  EXPECT_EQ(m_server->Controller().LiveList().size(), 1u);
  // A form post of a timed-out session is sent back to "/".
  m_key = staleKey;
  auto res = Post("node", "0");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
}

TEST_F(ServerTest, DownloadSwitchedOffHidesLinksAndRefusesDocuments) {
  TestDesktop desk;
  const long item = desk.AddDoc(desk.RootFolder(), Doc("doc", "doc"));
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  const std::string sid = Find(page, "sid=(\\d+)&did");
  const std::string did = Find(page, "did=(-?\\d+)&iid");
  ASSERT_FALSE(sid.empty());
  EXPECT_NE(page.find("html.gif"), std::string::npos);  // the conversion link of a .doc
  SetSettings("", false);
  page = PostPage("node", "0");
  EXPECT_EQ(page.find("iid="), std::string::npos);
  EXPECT_EQ(page.find("cursor: pointer"), std::string::npos);
  for (const std::string& we : {std::string(""), std::string("&we=1")}) {
    auto res = m_client->Get(
        ("/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(item) + we).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body.find("fire('timer1')"), std::string::npos);
  }
}

TEST_F(ServerTest, ConversionWithoutAnOfficeSuiteAnswersTheFailurePage) {
  SetOfficeProgram("quillweb-no-office-suite-here");
  TestDesktop desk;
  const long doc = desk.AddDoc(desk.RootFolder(), Doc("letter", "DOC"));
  const long pdf = desk.AddDoc(desk.RootFolder(), Doc("scan", "pdf"));
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  const std::string sid = Find(page, "sid=(\\d+)&did");
  const std::string did = Find(page, "did=(-?\\d+)&iid");
  for (long item : {doc, pdf}) {
    SCOPED_TRACE(item);
    std::string notice =
        Open("/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(item) + "&we=1");
    EXPECT_NE(notice.find("HTML変換処理中です。しばらくお待ちください。"), std::string::npos);
    auto res = Post("timer1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("style=\"color:red\""), std::string::npos);
    // What this system needs to convert.
    EXPECT_NE(res->body.find("指定したファイルをHTMLに変換できませんでした。HTMLに変換できるのは"
                             "Word、Excel、PowerPointの文書で、サーバー側にLibreOfficeが"
                             "インストールされている必要があります。"),
              std::string::npos);
    EXPECT_EQ(res->body.find("Microsoft"), std::string::npos);
    // The document window ended with that page.
    res = Post("timer1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
  }
}

TEST_F(ServerTest, ThumbnailsAreDecodedIntoTheSessionCache) {
  TestDesktop desk;
  DocSpec wide = Doc("wide");
  wide.Thumb = webtest::MakeJpeg(60, 40);
  const long wideNo = desk.AddDoc(desk.RootFolder(), wide);
  DocSpec tall = Doc("tall");
  tall.Thumb = webtest::MakePng(30, 50);
  const long tallNo = desk.AddDoc(desk.RootFolder(), tall);
  DocSpec raw = Doc("raw");
  raw.Thumb = "not a picture";
  raw.ThumbX = 20;
  raw.ThumbY = 20;
  const long rawNo = desk.AddDoc(desk.RootFolder(), raw);
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  const std::string did = std::to_string(ElfHash(desk.MainWin()));
  const std::string cache = Find(page, "SRC=\"(/sc/[0-9a-f]+/)");
  ASSERT_FALSE(cache.empty());
  EXPECT_NE(
      page.find(cache + did + "_" + std::to_string(wideNo) + ".jpg\" BORDER=\"1\" WIDTH=\"140\""),
      std::string::npos);
  EXPECT_NE(
      page.find(cache + did + "_" + std::to_string(tallNo) + ".png\" BORDER=\"1\" HEIGHT=\"140\""),
      std::string::npos);
  // Neither JPEG nor PNG: the raw bytes under no extension, a square by height.
  EXPECT_NE(page.find(cache + did + "_" + std::to_string(rawNo) + "\" BORDER=\"1\" HEIGHT=\"140\""),
            std::string::npos);
  auto res = m_client->Get((cache + did + "_" + std::to_string(wideNo) + ".jpg").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, wide.Thumb);
  // Static pictures: names without regard to case; nothing outside the folder.
  EXPECT_EQ(m_client->Get("/Files/logo.JPG")->status, 200);
  EXPECT_EQ(m_client->Get("/Files/..%2Fqx7.mdb")->status, 404);
  EXPECT_EQ(m_client->Get((cache + "..%2F..%2Fx").c_str())->status, 404);
}

// The thumbnail writes of a page and the removal of its session's folder
// at the server's end, each held before a step: the page before it puts a
// thumbnail in place, the removal before it takes the folder away. Whenever
// the removal is about to take it away, the page writes once more first; a
// page held while no removal comes (the end waits for its write) is let go
// after a while, and every step once the end is over.
class CPageAndRemoval {
 public:
  explicit CPageAndRemoval(const std::string& folderName) {
    const std::string inside = "/" + folderName + "/";
    stephooks::BeforeRename([this, inside](const char* to) {
      if (std::string(to).find(inside) != std::string::npos) Hold(m_page);
      return false;
    });
    stephooks::BeforeUnlink([this, folderName](const char* name) {
      std::string path = name;
      while (!path.empty() && path.back() == '/') path.pop_back();
      if (path.substr(path.rfind('/') + 1) == folderName) Hold(m_removal);
      return false;
    });
  }
  ~CPageAndRemoval() {
    stephooks::Clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free = true;
    m_changed.notify_all();
  }
  bool AwaitPage(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return Await(lock, ms, [this] { return m_page.held; });
  }
  // Interleaves the two until `over` (the page answered and the end
  // returned), a minute at most.
  void Drive(const std::function<bool()>& over) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (int round = 0; round < 60 && !over(); ++round) {
      if (Await(lock, 2000, [this] { return m_removal.held; })) {
        if (m_page.held) Let(lock, m_page, true);
        Let(lock, m_removal, false);
      } else if (m_page.held) {
        Let(lock, m_page, false);
      }
    }
    m_free = true;
    m_changed.notify_all();
  }

 private:
  struct TStep {
    bool held = false;
    int holds = 0;
    int go = 0;
  };
  void Hold(TStep& step) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_free) return;
    step.held = true;
    ++step.holds;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return step.go > 0 || m_free; });
    if (step.go > 0) --step.go;
    step.held = false;
    m_changed.notify_all();
  }
  // Lets the step go on and waits until it did; with `once`, until it is
  // held again (it made one step), a few seconds at most.
  void Let(std::unique_lock<std::mutex>& lock, TStep& step, bool once) {
    const int holds = step.holds;
    ++step.go;
    m_changed.notify_all();
    Await(lock, 3000, [&] { return !step.held || step.holds != holds; });
    if (once) Await(lock, 3000, [&] { return step.holds != holds; });
  }
  bool Await(std::unique_lock<std::mutex>& lock, int ms, const std::function<bool()>& done) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (done()) return true;
      m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    return done();
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  TStep m_page, m_removal;
  bool m_free = false;
};

// A page that writes its thumbnails while the server ends as the program
// does: the cache folder goes all the same, and nothing comes back after
// it, however the page's writes and the folder's removal meet.
TEST_F(ServerTest, APageWrittenWhileTheServerEndsLeavesNoCacheFolder) {
  TestDesktop desk;
  for (int i = 0; i < 2; ++i) {
    DocSpec d = Doc("root" + std::to_string(i));
    d.Thumb = webtest::MakeJpeg(40 + i, 30);
    desk.AddDoc(desk.RootFolder(), d);
  }
  const long folder = desk.AddFolder("photos");
  for (int i = 0; i < 6; ++i) {
    DocSpec d = Doc("photo" + std::to_string(i));
    d.Thumb = webtest::MakeJpeg(30, 40 + i);
    desk.AddDoc(folder, d, "photos");
  }
  desk.Close();
  Register({&desk});
  StartServer();
  // The first page made the session's folder for its thumbnails.
  Open();
  const std::string id = m_server->Controller().FindSession(m_key, "127.0.0.1")->CacheId;
  ASSERT_TRUE(std::filesystem::exists(m_cache.Posix(id)));
  {
    CPageAndRemoval steps(id);
    std::atomic<bool> answered{false}, ended{false};
    std::thread page([&] {
      Post("node", "1");
      answered = true;
    });
    ASSERT_TRUE(steps.AwaitPage(30000));
    std::thread end([&] {
      m_server->EndWithProgram();
      ended = true;
    });
    steps.Drive([&] { return answered && ended; });
    page.join();
    end.join();
  }
  // The end's removal runs on beside the end, a moment at most.
  for (int i = 0; i < 100 && std::filesystem::exists(m_cache.Posix()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(std::filesystem::exists(m_cache.Posix()));
}

// One session browses two desktops whose documents have the same numbers
// but other pictures, in turn and again: every picture served is its own
// document's. A thumbnail the main program made again between two pages is
// served as it is now.
TEST_F(ServerTest, EachDesktopShowsItsOwnThumbnailsAsTheyAreNow) {
  TestDesktop first("deskA");
  TestDesktop second("deskB", first);
  std::map<std::string, std::string> pictures;  // by title
  std::map<std::string, long> items;
  for (int i = 1; i <= 3; ++i) {
    for (TestDesktop* desk : {&first, &second}) {
      const std::string title = (desk == &first ? "a" : "b") + std::to_string(i);
      DocSpec d = Doc(title, "jpg");
      d.Thumb = desk == &first ? webtest::MakeJpeg(40 + i, 30) : webtest::MakeJpeg(30, 60 + i);
      d.WriteFile = false;
      items[title] = desk->AddDoc(desk->RootFolder(), d);
      pictures[title] = d.Thumb;
    }
  }
  ASSERT_EQ(items["a1"], items["b1"]);  // the same numbers
  second.Close();
  Register({&first, &second});
  StartServer();
  // The pictures of a page by their documents' titles, each as served.
  auto served = [&](const std::string& page) {
    std::map<std::string, std::string> found;
    const std::regex cell(
        "<td id=\"g1_[0-9]+_[0-9]+\"[^>]* title=\"([ab][0-9])\\.jpg[^\"]*\"[^>]*>"
        "<SPAN[^>]*>(?:<a [^>]*>)?<IMG SRC=\"(/sc/[^\"]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), cell);
         it != std::sregex_iterator(); ++it) {
      auto res = m_client->Get((*it)[2].str().c_str());
      found[(*it)[1]] = res && res->status == 200 ? res->body : "(not served)";
    }
    return found;
  };
  auto expect = [&](const std::string& page, char desk) {
    const auto found = served(page);
    EXPECT_EQ(found.size(), 3u) << page;
    for (const auto& [title, bytes] : found) {
      EXPECT_EQ(title[0], desk);
      EXPECT_TRUE(bytes == pictures[title]) << title << " shows another picture";
    }
  };
  {
    SCOPED_TRACE("the first desktop");
    expect(Open(), 'a');
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect(PostPage("desk", "", {{"desk", "1"}}), 'b');
    expect(PostPage("desk", "", {{"desk", "1"}}), 'b');  // the same page again
    expect(PostPage("desk", "", {{"desk", "0"}}), 'a');
  }
  // The main program makes the first document's picture again, twice; the
  // page after each shows it as it is then.
  for (int width : {70, 90}) {
    SCOPED_TRACE(width);
    pictures["a1"] = webtest::MakeJpeg(width, 30);
    first.ChangeThumb(items["a1"], pictures["a1"]);
    expect(PostPage("node", "0"), 'a');
    expect(PostPage("desk", "", {{"desk", "1"}}), 'b');
    expect(PostPage("desk", "", {{"desk", "0"}}), 'a');
  }
  first.Close();
}

// Writes a desktop's database file anew as a compaction or a conversion
// does: a copy beside it is changed, then takes its place by a rename.
void WriteAnew(const std::string& posix, const std::function<void(CAdoConnection&)>& change) {
  const std::string copy = posix + ".new";
  std::filesystem::copy_file(posix, copy);
  CAdoConnection c;
  ASSERT_TRUE(c.Open(quillary::testing::ZPath(copy).c_str(), adModeReadWrite,
                     GetDesktopDbPassword().c_str()));
  change(c);
  c.Close();
  std::filesystem::rename(copy, posix);
}

// Other picture bytes for a document's thumbnail row.
void SetThumbBytes(CAdoConnection& thumbFile, long itemNo, const std::string& bytes) {
  CAdoRecordset rs;
  const std::string sql = "SELECT * FROM ThumbMST WHERE ItemNo=" + std::to_string(itemNo);
  ASSERT_TRUE(rs.Open(sql.c_str(), thumbFile, adOpenDynamic, adLockOptimistic, adCmdText));
  ASSERT_FALSE(rs.IsEOF());
  ASSERT_TRUE(rs.SetField(4L, CDbValue::Bytes(bytes.data(), bytes.size())));
  ASSERT_TRUE(rs.Update());
  rs.Close();
}

// The pictures of a page's document cells (titles "<letters><digit>.jpg")
// by title, each as served; a cell showing a picture not made for it (the
// placeholder) names that picture.
std::map<std::string, std::string> ServedPictures(httplib::Client& client,
                                                  const std::string& page) {
  std::map<std::string, std::string> found;
  const std::regex cell(
      "<td id=\"g1_[0-9]+_[0-9]+\"[^>]* title=\"([a-z]+[0-9])\\.jpg[^\"]*\"[^>]*>"
      "<SPAN[^>]*>(?:<a [^>]*>)?<IMG SRC=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator();
       ++it) {
    const std::string src = (*it)[2];
    if (src.rfind("/sc/", 0) != 0) {
      found[(*it)[1]] = "(" + src + ")";
      continue;
    }
    auto res = client.Get(src.c_str());
    found[(*it)[1]] = res && res->status == 200 ? res->body : "(not served)";
  }
  return found;
}

// Desktops of the older version converted by the command-line converter
// (management files of version 5 whose documents have JPEG thumbnails),
// and a copy of one in another folder, whose main file still links the
// thumbnail file it was copied from, each beside a desktop the store made.
// Every folder of each shows its own documents' pictures, byte for byte,
// before and after the main program opened the desktops (which points
// their links at their own thumbnail files), in one session and in fresh
// ones.
TEST_F(ServerTest, ConvertedAndCopiedDesktopsShowTheirOwnThumbnails) {
  namespace fs = std::filesystem;
  TestDesktop made("deskA");
  const fs::path root = fs::path(made.Posix()).parent_path();
  // Pictures by desktop and title.
  std::map<std::string, std::map<std::string, std::string>> pictures;
  for (int i = 1; i <= 2; ++i) {
    DocSpec d = Doc("a" + std::to_string(i), "jpg");
    d.Thumb = webtest::MakeJpeg(40 + i, 30);
    d.WriteFile = false;
    made.AddDoc(made.RootFolder(), d);
    pictures["deskA"][d.Title] = d.Thumb;
  }
  made.Close();
  // The older desktop: two documents in its own folder, one in "sub".
  quillary::testing::MgmtDesktop old;
  old.version = 5;
  old.longValuesOnPages = true;
  old.folders = {{1, "", true, 0}, {2, "sub", false, 0}};
  old.items = {{10, 1, "b1", "jpg", 5}, {11, 1, "b2", "jpg", 5}, {12, 2, "b3", "jpg", 5}};
  for (const auto& item : old.items) {
    const std::string jpeg = webtest::MakeJpeg(97 - item.itemNo, 73);
    ASSERT_NE(jpeg.find('\0'), std::string::npos);  // JPEG bytes hold zero bytes
    old.thumbs.push_back({item.itemNo, quillary::testing::JetBytes(jpeg.begin(), jpeg.end())});
    pictures["deskB"][item.title] = jpeg;
  }
  const fs::path converted = root / "deskB";
  fs::create_directories(converted / "sub");
  quillary::testing::WriteMgmtFile((converted / "qx5.mdb").string(), old);
  std::ofstream(converted / "local.mdb").close();
  std::string templates;
  ASSERT_TRUE(platform::fs::ToPosixPath(webtest::ProgramFolderWin() + "db", templates));
  for (const char* name : {"qx7.mdb", "qx7thumb.mdb"})
    fs::copy_file(fs::path(templates) / name, converted / name);
  CConvertProgress progress;
  ASSERT_EQ(RunDoConvert(quillary::testing::ZPath(converted.string()) + "\\", progress, progress),
            CONVERT_OK);
  const auto mainOf = [&](const fs::path& folder) {
    return quillary::testing::ZPath((folder / "qx7.mdb").string());
  };
  // The copy, whose thumbnail file then gets pictures of its own.
  const fs::path copy = root / "deskC";
  fs::copy(converted, copy, fs::copy_options::recursive);
  std::map<long, std::string> titles;  // by the converted documents' numbers
  {
    CAdoConnection c;
    ASSERT_TRUE(c.Open(mainOf(copy).c_str(), adModeRead, GetDesktopDbPassword().c_str()));
    CAdoRecordset rs;
    ASSERT_TRUE(
        rs.Open("SELECT ItemNo, Title FROM ItemMST", c, adOpenStatic, adLockReadOnly, adCmdText));
    for (; !rs.IsEOF(); rs.MoveNext()) titles[rs.GetField(0L).AsLong()] = rs.GetField(1L).AsText();
    rs.Close();
    c.Close();
  }
  ASSERT_EQ(titles.size(), 3u);
  WriteAnew((copy / "qx7thumb.mdb").string(), [&](CAdoConnection& c) {
    for (const auto& [no, title] : titles) {
      pictures["deskC"][title] = webtest::MakeJpeg(60, 80 + static_cast<int>(no));
      SetThumbBytes(c, no, pictures["deskC"][title]);
    }
  });
  webtest::RegisterDesktops({made.MainWin(), mainOf(converted), mainOf(copy)});
  StartServer();

  // Each desktop in the list's order, its own folder and then its folder
  // "sub" where it has one: the titles shown there.
  const struct {
    const char* desk;
    std::vector<std::string> top, sub;
  } desktops[] = {{"deskA", {"a1", "a2"}, {}},
                  {"deskB", {"b1", "b2"}, {"b3"}},
                  {"deskC", {"b1", "b2"}, {"b3"}}};
  const auto expect = [&](const std::string& page, const char* desk,
                          const std::vector<std::string>& shown) {
    SCOPED_TRACE(desk);
    const auto served = ServedPictures(*m_client, page);
    EXPECT_EQ(served.size(), shown.size()) << page;
    for (const std::string& title : shown) {
      const auto it = served.find(title);
      ASSERT_NE(it, served.end()) << title << " is not shown";
      EXPECT_TRUE(it->second == pictures[desk][title])
          << title << " shows " << (it->second.rfind("(", 0) == 0 ? it->second : "another picture");
    }
  };
  const auto browse = [&](bool fresh) {
    if (fresh) {
      expect(Open(), "deskA", desktops[0].top);
    } else {
      expect(PostPage("desk", "", {{"desk", "0"}}), "deskA", desktops[0].top);
    }
    for (int d = 1; d < 3; ++d) {
      expect(PostPage("desk", "", {{"desk", std::to_string(d)}}), desktops[d].desk,
             desktops[d].top);
      expect(PostPage("node", "1"), desktops[d].desk, desktops[d].sub);
    }
  };
  {
    SCOPED_TRACE("as converted and copied");
    browse(true);
    browse(false);
  }
  // The main program opens the two desktops.
  for (const fs::path& folder : {converted, copy}) {
    CDesktopDb db;
    ASSERT_TRUE(db.OpenDesktopDb("", mainOf(folder), false)) << db.GetErrorText();
    db.Close();
  }
  {
    SCOPED_TRACE("after the main program opened them");
    browse(false);
    browse(true);
  }
}

// The main program writes a desktop's files anew (a compaction, a
// conversion over it) while the server keeps connections from earlier
// pages: a later page, in the same session or a fresh one, shows the files
// as they are now.
TEST_F(ServerTest, FilesWrittenAnewAreShownAsTheyAreNow) {
  TestDesktop desk;
  DocSpec doc = Doc("d1", "jpg");
  doc.Thumb = webtest::MakeJpeg(50, 30);
  const long item = desk.AddDoc(desk.RootFolder(), doc);
  desk.Close();
  Register({&desk});
  StartServer();
  std::map<std::string, std::string> served = ServedPictures(*m_client, Open());
  ASSERT_EQ(served.size(), 1u);
  EXPECT_TRUE(served["d1"] == doc.Thumb);
  const std::string other = webtest::MakeJpeg(30, 50);
  WriteAnew(desk.Posix("qx7thumb.mdb"), [&](CAdoConnection& c) { SetThumbBytes(c, item, other); });
  WriteAnew(desk.Posix("qx7.mdb"), [&](CAdoConnection& c) {
    const std::string sql = "UPDATE ItemMST SET Title='e1' WHERE ItemNo=" + std::to_string(item);
    ASSERT_TRUE(c.Execute(sql.c_str()));
  });
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "a fresh session" : "the same session");
    served = ServedPictures(*m_client, fresh ? Open() : PostPage("node", "0"));
    ASSERT_EQ(served.size(), 1u);
    EXPECT_TRUE(served["e1"] == other) << "the title or the picture as they were";
  }
}

// A document no picture was made of (a Word file of the newer kind, whose
// import makes none) shows the placeholder picture, served as a picture:
// the drawing of a page, not a crossed box, which is what a browser shows
// for a picture that did not load.
TEST_F(ServerTest, ADocumentWithoutAPictureShowsTheDrawingOfAPage) {
  TestDesktop desk;
  desk.AddDoc(desk.RootFolder(), Doc("報告書", "docx"));
  desk.Close();
  Register({&desk});
  StartServer();
  const std::string page = Open();
  // Its cell, the only document's.
  EXPECT_NE(page.find("<IMG SRC=\"Files/Noimage.jpg\""), std::string::npos) << page;
  auto res = m_client->Get("/Files/Noimage.jpg");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
  platform::imaging::CImage picture;
  ASSERT_EQ(platform::imaging::LoadMemory(reinterpret_cast<const std::uint8_t*>(res->body.data()),
                                          res->body.size(), 24, 0, picture),
            0);
  platform::imaging::CImageCanvas canvas(picture);
  ASSERT_TRUE(canvas.Ok());
  const int w = canvas.Width(), h = canvas.Height();
  int dark[2] = {0, 0}, points = 0;
  for (int i = w / 8; i < w - w / 8; ++i, ++points) {
    const int y = i * h / w;
    for (int d = 0; d < 2; ++d) {
      const platform::imaging::Colour c = canvas.GetPixel(d == 0 ? i : w - 1 - i, y);
      const int grey = ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3;
      if (grey < 0xA0) ++dark[d];
    }
  }
  EXPECT_LT(dark[0], points / 4);
  EXPECT_LT(dark[1], points / 4);
}

// Desktops, folders and documents whose names end in the byte of "\" in
// CP932 are shown and sent under their whole names.
TEST_F(ServerTest, NamesEndingInTheBackslashByteAreShownAndSentWhole) {
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    const std::string n = name;
    SCOPED_TRACE(n);
    TestDesktop desk(n);
    const long folder = desk.AddFolder(n);
    DocSpec doc = Doc(n);
    doc.FileBytes = "bytes of " + n;
    const long item = desk.AddDoc(folder, doc, n);
    desk.AddDoc(desk.RootFolder(), Doc(n + "2"));
    desk.Close();
    Register({&desk});
    StartServer();
    std::string page = Open();
    EXPECT_NE(page.find("　フォルダ - " + n), std::string::npos);
    EXPECT_NE(page.find(">" + n + "</a>"), std::string::npos);
    EXPECT_NE(page.find(n + "2.pdf"), std::string::npos);
    const std::string sid = Find(page, "sid=(\\d+)&did");
    const std::string did = Find(page, "did=(-?\\d+)&iid");
    ASSERT_FALSE(sid.empty());
    Open("/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(item));
    auto res = Post("timer1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, doc.FileBytes);
    EXPECT_NE(res->get_header_value("Content-Disposition").find(n + ".pdf"), std::string::npos);
    m_server->Stop();
    m_server.reset();
  }
}

TEST_F(ServerTest, FolderTreeHoldsFoldersWithRowsOnDiskInNaturalOrder) {
  TestDesktop desk;
  desk.AddFolder("f10");
  desk.AddFolder("f2");
  desk.AddFolder("f2/inner");
  desk.AddFolder("norow", false);
  desk.AddFolder("nodisk", true, false);
  desk.Close();
  Register({&desk});
  StartServer();
  std::string page = Open();
  const size_t f2 = page.find(">f2</a>"), inner = page.find(">inner</a>"),
               f10 = page.find(">f10</a>");
  ASSERT_NE(f10, std::string::npos);
  EXPECT_LT(f2, inner);
  EXPECT_LT(inner, f10);
  EXPECT_EQ(page.find(">norow</a>"), std::string::npos);
  EXPECT_EQ(page.find(">nodisk</a>"), std::string::npos);
}

// A row names its document's file by its folder row and title, and anyone
// who can write a title can write "..\..\etc\passwd": every route that turns
// a row into a file (the list's click, the document window, the conversion)
// sends only files that lie inside the desktop's folder, links resolved.
TEST_F(ServerTest, RowsThatLeadOutOfTheDesktopFolderSendNothing) {
  TestDesktop desk;
  const std::string secret = "SECRET-BYTES-OF-ANOTHER-FOLDER";
  auto write = [](const std::string& path, const std::string& text) {
    quillary::testing::WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
  };
  write(desk.Posix("../secret.doc"), secret);
  write(desk.Posix("../outer/inner.doc"), secret);
  std::filesystem::create_symlink(desk.Posix("../secret.doc"), desk.Posix("planted.doc"));
  // A document that is where it belongs, converted and sent as before.
  DocSpec good = Doc("letter", "doc");
  good.FileBytes = "GOOD-LETTER";
  const long goodNo = desk.AddDoc(desk.RootFolder(), good);
  const long outer = desk.AddFolder("../outer", true, false);
  auto escaping = [&](const std::string& title, long folder) {
    DocSpec d = Doc(title, "doc");
    d.Comment = "escape";
    d.WriteFile = false;
    return desk.AddDoc(folder, d);
  };
  const struct {
    const char* what;
    long item;
  } cases[] = {
      {"a title with \"..\\\"", escaping("..\\secret", desk.RootFolder())},
      {"a title deep down to the root",
       escaping("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd", desk.RootFolder())},
      {"a link inside the desktop folder", escaping("planted", desk.RootFolder())},
      {"a folder row outside", escaping("inner", outer)},
  };
  desk.Close();
  Register({&desk});
  // The stand-in office suite writes the source's bytes as the page.
  const std::string office = m_cache.Posix("office.sh");
  write(office,
        "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
        "b=$(basename \"$1\"); cat \"$1\" > \"$out/${b%.*}.html\"\n");
  chmod(office.c_str(), 0755);
  SetOfficeProgram(office);
  StartServer();
  std::string page = Open();
  const std::string sid = Find(page, "sid=(\\d+)&did");
  const std::string did = Find(page, "did=(-?\\d+)&iid");
  ASSERT_FALSE(sid.empty());
  const std::string top = m_key;
  PostPage("view", "3");  // a list: a click on a picture sends the file

  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list's click (the search lists them all).
    m_key = top;
    const std::string list = PostPage("search", "", {{"search", "escape"}});
    const std::string row =
        Find(list,
             "id=\"g1_(\\d+)_0\"[^>]*onclick=\"fire\\('cell','1,\\d+,0'\\)\"[^\\n]*"
             "iid=" +
                 std::to_string(c.item) + "\"");
    ASSERT_FALSE(row.empty());
    auto res = Post("cell", "1," + row + ",0");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body.find(secret), std::string::npos);
    EXPECT_EQ(res->body.find("root:"), std::string::npos);
    // The document window.
    const std::string window = "/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(c.item);
    Open(window);
    res = Post("timer1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body.find(secret), std::string::npos);
    EXPECT_EQ(res->body.find("root:"), std::string::npos);
    // The conversion.
    Open(window + "&we=1");
    res = Post("timer1");
    ASSERT_TRUE(res);
    EXPECT_NE(res->status, 302);
    EXPECT_EQ(res->body.find(secret), std::string::npos);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("lies outside its desktop's folder"), std::string::npos) << log;

  // The document inside is converted and its page sent.
  Open("/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(goodNo) + "&we=1");
  auto res = Post("timer1");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302);
  const std::string converted = res->get_header_value("Location");
  res = GetWithCookie(converted);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "GOOD-LETTER");
}

// A GET on a raw connection from the loopback address `from`, with
// `cookie` when one is given: the status.
int StatusFrom(int port, const std::string& from, const std::string& path,
               const std::string& cookie = std::string()) {
  const int s = webtest::ConnectToLoopback(port, from);
  if (s < 0) return -1;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                              (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") +
                              "\r\n";
  send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  close(s);
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : -1;
}

std::string PercentEncoded(const std::string& text) {
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '/') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// A converted document, its page and the pictures beside it, is served to
// the client of the session whose link opened its window alone (its
// address and its cookie), while that session lives: not to another
// address, nor to another session of the same address that has the
// address of the page, nor under another session's cache, nor after the
// session ended.
TEST_F(ServerTest, AConvertedDocumentIsServedToItsSessionsClientOnly) {
  TestDesktop desk;
  DocSpec letter = Doc("手紙", "doc");
  letter.FileBytes = "CONVERTED-LETTER";
  letter.Thumb = webtest::MakeJpeg(20, 20);  // the list shows the session's cache address
  const long item = desk.AddDoc(desk.RootFolder(), letter);
  desk.Close();
  Register({&desk});
  // The stand-in office suite writes a page with the source's bytes and a
  // picture named after the source, as the real one names them.
  const std::string office = m_cache.Posix("office.sh");
  const std::string script =
      "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
      "b=$(basename \"$1\"); b=${b%.*}\nprintf PICTURE > \"$out/${b}_html_1.png\"\n"
      "{ cat \"$1\"; printf \"<img src=\\\"%s_html_1.png\\\">\" \"$b\"; } > \"$out/$b.html\"\n";
  quillary::testing::WriteBytes(office, std::vector<unsigned char>(script.begin(), script.end()));
  chmod(office.c_str(), 0755);
  SetOfficeProgram(office);
  StartServer();
  const int port = m_server->Port();
  std::string page = Open();
  const std::string top = m_key;
  const std::string cookie = m_cookie;
  ASSERT_FALSE(cookie.empty());
  const std::string sid = Find(page, "sid=(\\d+)&did");
  const std::string did = Find(page, "did=(-?\\d+)&iid");
  ASSERT_FALSE(sid.empty());
  Open("/?sid=" + sid + "&did=" + did + "&iid=" + std::to_string(item) + "&we=1");
  auto res = Post("timer1");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302);
  const std::string converted = res->get_header_value("Location");
  const std::string folder = Find(converted, "^(/cache/[0-9a-f]+/[0-9a-f]+/)index\\.html$");
  ASSERT_FALSE(folder.empty()) << converted;
  res = GetWithCookie(converted);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body.rfind("CONVERTED-LETTER", 0), 0u);
  const std::string picture = folder + PercentEncoded(Find(res->body, "<img src=\"([^\"]+)\">"));
  res = GetWithCookie(picture);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << picture;
  EXPECT_EQ(res->body, "PICTURE");
  // The cookie goes back to this session's conversions only, and never to
  // scripts.
  auto first = m_client->Get("/");
  ASSERT_TRUE(first);
  const std::string set = first->get_header_value("Set-Cookie");
  EXPECT_NE(set.find("; Path=/cache/" + Find(first->body, "SRC=\"/sc/([0-9a-f]+)/") + "/;"),
            std::string::npos)
      << set;
  EXPECT_NE(set.find("; HttpOnly"), std::string::npos) << set;
  EXPECT_NE(set.find("; SameSite=Strict"), std::string::npos) << set;

  EXPECT_EQ(StatusFrom(port, "127.0.0.1", converted, cookie), 200);
  EXPECT_EQ(StatusFrom(port, "127.0.0.2", converted, cookie), 404);
  EXPECT_EQ(StatusFrom(port, "127.0.0.2", picture, cookie), 404);
  // Another session of the same address that has the address: without the
  // cookie, with its own, with one made up.
  const std::string other = Find(Open(), "SRC=\"/sc/([0-9a-f]+)/");
  ASSERT_FALSE(other.empty());
  for (const std::string& without :
       {std::string(), m_cookie, std::string("qc=") + std::string(32, '0')}) {
    SCOPED_TRACE(without);
    EXPECT_EQ(StatusFrom(port, "127.0.0.1", converted, without), 404);
    EXPECT_EQ(StatusFrom(port, "127.0.0.1", picture, without), 404);
  }
  // Under the cache of another session of the same client.
  const std::string elsewhere = "/cache/" + other + converted.substr(converted.find('/', 7));
  EXPECT_EQ(StatusFrom(port, "127.0.0.1", elsewhere, cookie), 404);
  EXPECT_EQ(StatusFrom(port, "127.0.0.1", elsewhere, m_cookie), 404);
  // The session ended.
  auto& controller = m_server->Controller();
  controller.CloseSession(controller.FindSession(top, "127.0.0.1"));
  EXPECT_EQ(StatusFrom(port, "127.0.0.1", converted, cookie), 404);
}

// The log holds none of the secret parts of the addresses of a session's
// files: neither what the office suite prints (it names the folders of the
// conversion) nor the server's own lines about a conversion that failed or
// a request for those addresses; and an escape a request typed is logged
// apart from an escaped line break.
TEST_F(ServerTest, TheLogHoldsNoSecretAddressAndKeepsTypedEscapesApart) {
  TestDesktop desk;
  DocSpec letter = Doc("手紙", "doc");
  letter.Thumb = webtest::MakeJpeg(20, 20);
  const long item = desk.AddDoc(desk.RootFolder(), letter);
  desk.Close();
  Register({&desk});
  // A stand-in office suite that says what it converts where, as the real
  // one does, on both of its outputs; it fails when told to.
  const std::string office = m_cache.Posix("office.sh");
  const std::string fails = m_cache.Posix("fails");
  const std::string script =
      "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
      "echo \"convert $1 -> $out\"; echo \"convert $1 -> $out\" >&2\n"
      "[ -e " +
      fails + " ] && exit 1\nb=$(basename \"$1\"); echo page > \"$out/${b%.*}.html\"\n";
  quillary::testing::WriteBytes(office, std::vector<unsigned char>(script.begin(), script.end()));
  chmod(office.c_str(), 0755);
  SetOfficeProgram(office);
  StartServer();
  std::string page = Open();
  const std::string cacheId = Find(page, "SRC=\"/sc/([0-9a-f]+)/");
  const std::string thumbnail = Find(page, "SRC=\"(/sc/[0-9a-f]+/[^\"]+)\"");
  const std::string window = "/?sid=" + Find(page, "sid=(\\d+)&did") +
                             "&did=" + Find(page, "did=(-?\\d+)&iid") +
                             "&iid=" + std::to_string(item) + "&we=1";
  ASSERT_FALSE(cacheId.empty());
  const int port = m_server->Port();
  auto rangeRefused = [&](const std::string& path) {
    const int s = webtest::ConnectToLoopback(port);
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " + m_cookie +
                                "\r\nRange: bytes=0-9,5-15\r\n\r\n";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    while (recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    close(s);
  };

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Open(window);
  auto res = Post("timer1");
  const std::string converted = res ? res->get_header_value("Location") : std::string();
  quillary::testing::WriteBytes(fails, {1});
  Open(window);
  auto failed = Post("timer1");
  rangeRefused(converted);
  rangeRefused(thumbnail);
  rangeRefused("/Files/typed%5Cx0a");
  const std::string log =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(Find(converted, "^/cache/([0-9a-f]+)/"), cacheId) << converted;
  const std::string folder = Find(converted, "^/cache/[0-9a-f]+/([0-9a-f]+)/");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->body.find("HTMLに変換できませんでした"), std::string::npos);
  EXPECT_NE(log.find("could not be converted"), std::string::npos) << log;
  EXPECT_NE(log.find("/cache/.../index.html"), std::string::npos) << log;
  EXPECT_EQ(log.find(cacheId), std::string::npos) << log;
  EXPECT_EQ(log.find(folder), std::string::npos) << log;
  EXPECT_NE(log.find("typed\\\\x0a"), std::string::npos) << log;
}

}  // namespace
