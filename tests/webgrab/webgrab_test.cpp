// The page saver against a real web server on 127.0.0.1: a page becomes one
// MHT file holding its pictures and style sheet; a server that never
// answers or a file too large for the disk fails within the wait and leaves
// nothing behind.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"
#include "tests/support/sjis_names.h"
#include "tests/support/temp_folder.h"
#include "webgrab/page_grab.h"

namespace {

using quillary::testing::CTempFolder;

const char kPng[] = "\x89PNG\r\n\x1a\nPICTURE-BYTES-1234";

class WebServer {
 public:
  WebServer() {
    m_server.Get("/site/index.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><link rel=\"stylesheet\" href=\"css/s.css\"></head><body>"
          "<img src='img/a.png'><img src=\"/site/img/a.png\"><img src=\"missing.png\">"
          "<a href=\"next.html\">next</a></body></html>",
          "text/html");
    });
    m_server.Get("/site/css/s.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("body{color:#123456}", "text/css");
    });
    m_server.Get("/site/img/a.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kPng, sizeof kPng - 1), "image/png");
    });
    m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      for (int i = 0; i < 100 && !m_stopping; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      res.set_content("late", "text/html");
    });
    m_server.Get("/huge.png", [](const httplib::Request&, httplib::Response& res) {
      // Announces far more than any disk holds, then sends a little.
      res.set_content_provider(1ULL << 60, "image/png",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 1 << 20) return false;
                                 std::string chunk(4096, 'x');
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~WebServer() {
    m_stopping = true;
    m_server.stop();
    m_thread.join();
  }
  std::string Link(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
};

std::string ReadAll(const std::string& posix) {
  std::ifstream in(posix, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Entries(const std::string& posix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(posix))
    names.push_back(e.path().filename());
  return names;
}

TEST(WebGrabTest, APageBecomesOneMhtHoldingItsPicturesAndStyleSheet) {
  WebServer server;
  CTempFolder temp;
  std::string mht;
  ASSERT_EQ(webgrab::FetchResult::Ok, webgrab::SavePage(server.Link("/site/index.html"), temp.Win(),
                                                        webgrab::NowMs() + 20000, &mht));
  EXPECT_EQ(temp.Win("index.mht"), mht);
  // Only the finished file is left in the folder.
  EXPECT_EQ((std::vector<std::string>{"index.mht"}), Entries(temp.Posix()));
  const std::string text = ReadAll(temp.Posix("index.mht"));
  EXPECT_NE(std::string::npos, text.find("multipart/related"));
  EXPECT_NE(std::string::npos, text.find("Content-Type: image/png"));
  EXPECT_NE(std::string::npos, text.find("Content-Type: text/css"));
  // The picture (fetched once for its two links) and the style sheet, base64.
  EXPECT_NE(std::string::npos, text.find("iVBORw0KGgpQSUNUVVJFLUJZVEVTLTEyMzQ="));
  EXPECT_NE(std::string::npos, text.find("Ym9keXtjb2xvcjojMTIzNDU2fQ=="));
  size_t parts = 0;
  for (size_t at = 0; (at = text.find("Content-Type: image/png", at)) != std::string::npos; ++at) {
    ++parts;
  }
  EXPECT_EQ(1u, parts);
}

// A folder whose name ends in a character with the byte of "\" is the
// folder the page is saved in, given with or without its closing "\".
TEST(WebGrabTest, PagesAreSavedInFoldersNamedWithTheBackslashByte) {
  WebServer server;
  CTempFolder temp;
  for (const char* name : quillary::testing::kTrailBackslashNames) {
    const std::string utf8 = platform::text::ToUtf8(name).value();
    SCOPED_TRACE(utf8);
    for (const char* end : {"", "\\"}) {
      std::filesystem::create_directories(temp.Posix(utf8));
      ASSERT_EQ(webgrab::FetchResult::Ok,
                webgrab::SavePage(server.Link("/site/index.html"), temp.Win(utf8) + end,
                                  webgrab::NowMs() + 20000, nullptr));
      EXPECT_EQ((std::vector<std::string>{"index.mht"}), Entries(temp.Posix(utf8)));
      std::filesystem::remove_all(temp.Posix(utf8));
    }
  }
}

TEST(WebGrabTest, TheProgramSavesThePageWithTheCallersArguments) {
  WebServer server;
  CTempFolder temp;
  std::string line = "\"" + std::string(getenv("QUILLARY_PROGRAM_DIR")) + "/webgrab\" /save \"" +
                     temp.Win() + "\" \"" + server.Link("/site/index.html") + "\"";
  STARTUPINFO startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 30000));
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  EXPECT_EQ(0u, code);
  EXPECT_EQ((std::vector<std::string>{"index.mht"}), Entries(temp.Posix()));
}

TEST(WebGrabTest, FailuresEndWithinTheWaitAndLeaveNothing) {
  WebServer server;
  CTempFolder temp;
  // A server that never answers in time.
  const long long start = webgrab::NowMs();
  EXPECT_EQ(webgrab::FetchResult::Timeout,
            webgrab::SavePage(server.Link("/slow"), temp.Win(), start + 700, nullptr));
  EXPECT_LT(webgrab::NowMs() - start, 3000);
  // A file announced larger than the disk.
  webgrab::FetchOptions options;
  options.deadline = webgrab::NowMs() + 10000;
  EXPECT_EQ(webgrab::FetchResult::DiskFull,
            webgrab::FetchToFile(server.Link("/huge.png"), temp.Win("huge.png"), options));
  EXPECT_EQ(webgrab::FetchResult::HttpError,
            webgrab::FetchToFile(server.Link("/nothing.png"), temp.Win("n.png"), options));
  // Only the web is fetched.
  EXPECT_EQ(webgrab::FetchResult::BadLink,
            webgrab::FetchToFile("file:///etc/hostname", temp.Win("h.txt"), options));
  EXPECT_TRUE(Entries(temp.Posix()).empty());
}

TEST(WebGrabTest, LinksResolveAgainstThePageAndOnlyToTheWeb) {
  const struct {
    const char* reference;
    const char* expected;
  } cases[] = {
      {"img/a.png", "http://h/dir/img/a.png"},
      {"../a.png", "http://h/a.png"},
      {"/x.css", "http://h/x.css"},
      {"//other/y.png", "http://other/y.png"},
      {"https://s/z.png#frag", "https://s/z.png"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, webgrab::ResolveLink("http://h/dir/page.html", c.reference))
        << c.reference;
  }
  EXPECT_EQ("index.mht", webgrab::MhtNameForLink("http://h/a/index.html?x=1"));
  EXPECT_EQ("h.mht", webgrab::MhtNameForLink("http://h/"));
  EXPECT_EQ("example.com.mht", webgrab::MhtNameForLink("http://example.com:8080"));
  EXPECT_EQ("2e2e2fetc2fpasswd.mht", webgrab::MhtNameForLink("http://h/%2e%2e%2fetc%2fpasswd"));
}

}  // namespace
