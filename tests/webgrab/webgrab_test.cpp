// The page saver against a real web server on 127.0.0.1: a page becomes one
// MHT file holding its pictures and style sheet; a server that never
// answers or a file too large for the disk fails within the wait and leaves
// nothing behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/text/cp932.h"
#include "tests/support/sjis_names.h"
#include "tests/support/temp_folder.h"
#include "webgrab/page_grab.h"

namespace {

using quillary::testing::CTempFolder;

const char kPng[] = "\x89PNG\r\n\x1a\nPICTURE-BYTES-1234";
constexpr int kManyPictures = 20000;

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
    // A body that goes on far beyond any limit (it ends at 160 MB so that
    // a fetch without a limit ends as well).
    m_server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      ++m_endlessRequests;
      res.set_chunked_content_provider("image/png", [this](size_t offset, httplib::DataSink& sink) {
        if (m_stopping || offset >= (160u << 20)) {
          sink.done();
          return true;
        }
        static const std::string chunk(1 << 16, 'x');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // 256 KB of gzip that unpacks to 256 MB of zeros.
    m_server.Get("/bomb.png", [](const httplib::Request&, httplib::Response& res) {
      static const std::string packed = GzipOfZeros(256u << 20);
      res.set_header("Content-Encoding", "gzip");
      res.set_content(packed, "image/png");
    });
    m_server.Get("/grab/page.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><body><img src=\"/bomb.png\"><img src=\"/endless\">"
          "<img src=\"/site/img/a.png\"></body></html>",
          "text/html");
    });
    m_server.Get("/to-page", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(Link("/grab/page.html"));
    });
    // A page with more pictures than can be fetched in the time given.
    m_server.Get("/many/page.html", [](const httplib::Request&, httplib::Response& res) {
      std::string page = "<html><head><title>many</title></head><body class=\"x\">";
      for (int i = 0; i < kManyPictures; ++i) {
        page += "<img src=\"img/" + std::to_string(i) + ".png\">\n";
      }
      res.set_content(page + "</body></html>", "text/html");
    });
    m_server.Get(R"(/many/img/(\d+)\.png)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kPng, sizeof kPng - 1), "image/png");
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
  static std::string GzipOfZeros(size_t size) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    for (size_t done = 0; done < size; done += zeros.size()) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      z.avail_in = static_cast<uInt>(zeros.size());
      const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, flush);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
  }

 public:
  int EndlessRequests() const { return m_endlessRequests; }

 private:
  std::atomic<int> m_endlessRequests{0};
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
  // A file announced larger than the disk, with no limit of its own.
  webgrab::FetchOptions options;
  options.deadline = webgrab::NowMs() + 10000;
  options.maxBytes = 0;
  EXPECT_EQ(webgrab::FetchResult::DiskFull,
            webgrab::FetchToFile(server.Link("/huge.png"), temp.Win("huge.png"), options));
  EXPECT_EQ(webgrab::FetchResult::HttpError,
            webgrab::FetchToFile(server.Link("/nothing.png"), temp.Win("n.png"), options));
  // Only the web is fetched.
  EXPECT_EQ(webgrab::FetchResult::BadLink,
            webgrab::FetchToFile("file:///etc/hostname", temp.Win("h.txt"), options));
  EXPECT_TRUE(Entries(temp.Posix()).empty());
}

TEST(WebGrabTest, EndlessAndPackedBodiesStopAtTheSizeLimitAndLeaveNothing) {
  WebServer server;
  CTempFolder temp;
  webgrab::FetchOptions options;  // the default limit
  options.deadline = webgrab::NowMs() + 20000;
  EXPECT_EQ(webgrab::FetchResult::TooLarge,
            webgrab::FetchToFile(server.Link("/endless"), temp.Win("e.png"), options));
  EXPECT_EQ(webgrab::FetchResult::TooLarge,
            webgrab::FetchToFile(server.Link("/bomb.png"), temp.Win("b.png"), options));
  std::string body = "left over";
  EXPECT_EQ(webgrab::FetchResult::TooLarge,
            webgrab::FetchToMemory(server.Link("/endless"), &body, options));
  EXPECT_LE(body.size(), webgrab::kDefaultMaxBytes);
  EXPECT_TRUE(Entries(temp.Posix()).empty());

  // The page grabber leaves out the files beyond its total and keeps the rest.
  std::string mht;
  ASSERT_EQ(webgrab::FetchResult::Ok, webgrab::SavePage(server.Link("/grab/page.html"), temp.Win(),
                                                        webgrab::NowMs() + 20000, &mht, 1 << 20));
  EXPECT_EQ((std::vector<std::string>{"page.mht"}), Entries(temp.Posix()));
  const std::string text = ReadAll(temp.Posix("page.mht"));
  EXPECT_NE(std::string::npos, text.find("iVBORw0KGgpQSUNUVVJFLUJZVEVTLTEyMzQ="));
  EXPECT_LT(text.size(), 1u << 20);
}

TEST(WebGrabTest, LocalAddressesAreReachedOnlyFromThisMachine) {
  WebServer server;
  CTempFolder temp;
  // Refused: no connection is made and nothing is written.
  webgrab::FetchOptions refuse;
  refuse.deadline = webgrab::NowMs() + 10000;
  refuse.refuseLocalAddresses = true;
  EXPECT_EQ(webgrab::FetchResult::NetworkError,
            webgrab::FetchToFile(server.Link("/endless"), temp.Win("r.png"), refuse));
  EXPECT_EQ(0, server.EndlessRequests());
  EXPECT_TRUE(Entries(temp.Posix()).empty());
  // A page on this machine, reached through a redirection of its own, may
  // use files of this machine.
  bool local = false;
  webgrab::FetchOptions options;
  options.deadline = webgrab::NowMs() + 10000;
  options.firstWasLocal = &local;
  std::string body;
  EXPECT_EQ(webgrab::FetchResult::Ok,
            webgrab::FetchToMemory(server.Link("/to-page"), &body, options));
  EXPECT_TRUE(local);
  EXPECT_NE(std::string::npos, body.find("/bomb.png"));

  const struct {
    const char* address;
    bool local;
  } kCases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"169.254.169.254", true},
      {"0.0.0.0", true},
      {"::1", true},
      {"fe80::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:169.254.1.1", true},
      {"::", true},
      {"10.0.0.1", false},
      {"192.168.1.1", false},
      {"8.8.8.8", false},
      {"2001:db8::1", false},
      {"::ffff:8.8.8.8", false},
      {"169.253.0.1", false},
  };
  for (const auto& c : kCases) {
    sockaddr_storage storage{};
    if (std::string(c.address).find(':') != std::string::npos) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      ASSERT_EQ(1, inet_pton(AF_INET6, c.address, &in6->sin6_addr)) << c.address;
    } else {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      ASSERT_EQ(1, inet_pton(AF_INET, c.address, &in->sin_addr)) << c.address;
    }
    EXPECT_EQ(c.local, webgrab::IsLocalAddress(reinterpret_cast<sockaddr*>(&storage))) << c.address;
  }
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

// The bytes of a base64 text (line breaks skipped).
std::string FromBase64(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const size_t digit = kDigits.find(c);
    if (digit == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// A page with more pictures than arrive in the time: the deadline covers
// the whole job (fetching, packing, removing the work files), and the page
// is saved with what arrived and says so; the pictures left out keep their
// links to the web.
TEST(WebGrabTest, APageCutAtTheDeadlineIsSavedWithWhatArrivedAndSaysSo) {
  WebServer server;
  CTempFolder temp;
  const long long deadline = webgrab::NowMs() + 4000;
  std::string mht;
  testing::internal::CaptureStderr();
  const webgrab::FetchResult result =
      webgrab::SavePage(server.Link("/many/page.html"), temp.Win(), deadline, &mht);
  const long long ended = webgrab::NowMs();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(webgrab::FetchResult::Ok, result);
  // Within the time (with room for a moment the machine was busy; the
  // caller waits five seconds beyond it).
  EXPECT_LE(ended, deadline + 1000) << ended - deadline << " ms late";
  EXPECT_EQ((std::vector<std::string>{"page.mht"}), Entries(temp.Posix()));
  EXPECT_NE(log.find("the time ran out"), std::string::npos) << log;
  // The page part (the first base64 body) holds the note and, for the
  // pictures left out, their links to the web.
  const std::string text = ReadAll(temp.Posix("page.mht"));
  const size_t part = text.find("Content-Transfer-Encoding: base64");
  ASSERT_NE(part, std::string::npos);
  const size_t body = text.find("\r\n\r\n", part);
  const size_t end = text.find("\r\n------", body);
  const std::string page = FromBase64(text.substr(body, end - body));
  EXPECT_NE(page.find("<body class=\"x\"><div"), std::string::npos);
  // "時間内に取得できなかったため" as character references.
  EXPECT_NE(page.find("&#26178;&#38291;&#20869;&#12395;&#21462;&#24471;"), std::string::npos)
      << page.substr(0, 400);
  EXPECT_NE(page.find(server.Link("/many/img/" + std::to_string(kManyPictures - 1) + ".png")),
            std::string::npos);
  EXPECT_NE(text.find("Content-Type: image/png"), std::string::npos);
}

}  // namespace
