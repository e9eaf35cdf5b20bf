// quillweb's server against nginx on 127.0.0.1, measured by wrk with 64
// connections: pages that really render (a folder change, a page change of
// a 45-document folder, a search), the sessions' thumbnails and a static
// file, each beside nginx serving the same bytes as static files in the
// same run, the two sides taking turns. Then the server's memory while new
// visitors keep coming (every request a new session) for some minutes.
// Goals: rendered pages at least 0.1x nginx with p99 under 50 ms;
// thumbnails and static files at least 0.5x nginx; memory flat once the
// session bound is reached.
// Run: build/bin/bench_webviewer [seconds a measure, 5] [minutes of visitors, 5]
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/webviewer/web_testing.h"
#include "webviewer/web_server.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"

namespace fs = std::filesystem;

namespace {

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

struct WrkResult {
  double rps = 0;
  double p99ms = 0;
  std::string raw;
};

double ToMs(const std::string& number, const std::string& unit) {
  const double v = std::stod(number);
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  return v;
}

WrkResult Wrk(const std::string& url, const std::string& script, int seconds) {
  WrkResult r;
  std::string command = "wrk -t4 -c64 -d" + std::to_string(seconds) + "s --latency";
  if (!script.empty()) command += " -s " + script;
  r.raw = Run(command + " " + url + " 2>&1");
  std::smatch m;
  if (std::regex_search(r.raw, m, std::regex("Requests/sec:\\s+([0-9.]+)")))
    r.rps = std::stod(m[1]);
  if (std::regex_search(r.raw, m, std::regex("99%\\s+([0-9.]+)(us|ms|s)")))
    r.p99ms = ToMs(m[1], m[2]);
  return r;
}

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::string LuaList(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const auto& item : items) out += "\"" + item + "\",";
  return out + "}";
}

// A wrk script that posts `bodies` in turn (each thread starting at another
// place), or gets `paths` in turn.
void WriteScript(const fs::path& file, const std::vector<std::string>& bodies,
                 const std::vector<std::string>& paths) {
  std::ofstream lua(file);
  lua << "local bodies = " << LuaList(bodies) << "\nlocal paths = " << LuaList(paths)
      << "\nlocal threads = 0\nsetup = function(thread)\n  thread:set(\"n\", threads * 16)\n"
         "  threads = threads + 1\nend\nrequest = function()\n  n = n + 1\n"
         "  if #bodies > 0 then\n"
         "    return wrk.format(\"POST\", \"/\", {[\"Content-Type\"] = "
         "\"application/x-www-form-urlencoded\"}, bodies[(n % #bodies) + 1])\n"
         "  end\n  return wrk.format(\"GET\", paths[(n % #paths) + 1])\nend\n";
}

std::string Key(const std::string& page) {
  std::smatch m;
  return std::regex_search(page, m, std::regex("name=\"qs\" value=\"([0-9a-f]+)\"")) ? m[1].str()
                                                                                     : "";
}

struct Measure {
  std::string name;
  fs::path ourScript;
  fs::path theirScript;
  double goal = 0;         // least ratio to nginx
  double p99GoalMs = 0;    // 0: none
  WrkResult ours, theirs;  // the sums of both turns
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int minutes = argc > 2 ? std::atoi(argv[2]) : 5;
  webtest::UsePrivateHome();
  webtest::TestDesktop desk("bench");
  std::vector<long> folders;
  for (const char* name : {"folder45", "folder20"}) folders.push_back(desk.AddFolder(name));
  for (int i = 1; i <= 45; ++i) {
    webtest::DocSpec d;
    d.Title = "document " + std::to_string(i);
    d.Ext = "pdf";
    d.Comment = i % 3 == 0 ? "receipt" : "invoice";
    d.Thumb = webtest::MakeJpeg(100 + i, 140);
    d.WriteFile = false;
    desk.AddDoc(folders[0], d, "folder45");
    if (i <= 20) desk.AddDoc(folders[1], d, "folder20");
  }
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebSettings::Instance().Set(WebSettingsValues{});

  const fs::path work = fs::path(webtest::PrivateHomeRoot()) / "bench";
  fs::create_directories(work / "www");
  fs::create_directories(work / "cache");
  fs::create_directories(work / "tmp");
  TWebServerOptions options;
  options.Address = "127.0.0.1";
  options.Port = 0;
  options.FilesFolder = webtest::ProgramFolderWin() + "Files\\";
  options.CacheFolder = quillary::testing::ZPath((work / "cache").string()) + "\\";
  TWebServer server(options);
  if (!server.Start()) {
    std::cerr << "the server did not start\n";
    return 1;
  }
  httplib::Client client("127.0.0.1", server.Port());
  const auto form = "application/x-www-form-urlencoded";

  // 64 sessions, one per connection of wrk; the tree's nodes are 0 (the
  // desktop), 1 and 2 (the folders, in natural order).
  std::vector<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    auto res = client.Get("/");
    const std::string key = res ? Key(res->body) : "";
    if (key.empty()) {
      std::cerr << "no session\n";
      return 1;
    }
    keys.push_back(key);
  }
  // The bytes of each kind of page, for nginx; and the event bodies.
  std::vector<std::string> folderBodies, pageBodies, searchBodies;
  for (const auto& k : keys) {
    folderBodies.push_back("qs=" + k + "&ev=node&arg=1");
    folderBodies.push_back("qs=" + k + "&ev=node&arg=2");
  }
  const std::string folderPage = client.Post("/", folderBodies[0], form)->body;
  for (const auto& k : keys) client.Post("/", "qs=" + k + "&ev=node&arg=1", form);
  for (const auto& k : keys) {
    for (int p = 0; p < 3; ++p)
      pageBodies.push_back("qs=" + k + "&ev=page&page=" + std::to_string(p));
  }
  const std::string pagePage = client.Post("/", pageBodies[1], form)->body;
  for (const auto& k : keys) {
    searchBodies.push_back("qs=" + k + "&ev=search&search=receipt");
    searchBodies.push_back("qs=" + k + "&ev=search&search=document+4");
  }
  const std::string searchPage = client.Post("/", searchBodies[0], form)->body;
  // The thumbnails the last page of the first session shows.
  client.Post("/", "qs=" + keys[0] + "&ev=node&arg=1", form);
  const std::string thumbPage = client.Post("/", "qs=" + keys[0] + "&ev=page&page=0", form)->body;
  std::vector<std::string> thumbs, thumbFiles;
  std::regex thumbRe("/sc/[0-9a-f]+/([0-9_]+\\.jpg)");
  for (auto it = std::sregex_iterator(thumbPage.begin(), thumbPage.end(), thumbRe);
       it != std::sregex_iterator(); ++it) {
    thumbs.push_back((*it)[0]);
    const auto res = client.Get((*it)[0].str().c_str());
    if (!res || res->status != 200) continue;
    std::ofstream(work / "www" / (*it)[1].str(), std::ios::binary) << res->body;
    thumbFiles.push_back("/" + (*it)[1].str());
  }
  std::ofstream(work / "www" / "folder.html", std::ios::binary) << folderPage;
  std::ofstream(work / "www" / "page.html", std::ios::binary) << pagePage;
  std::ofstream(work / "www" / "search.html", std::ios::binary) << searchPage;
  const auto logo = client.Get("/Files/Noimage.jpg");
  std::ofstream(work / "www" / "Noimage.jpg", std::ios::binary) << (logo ? logo->body : "");
  std::printf("pages: folder %zu bytes, page change %zu bytes, search %zu bytes; %zu thumbnails\n",
              folderPage.size(), pagePage.size(), searchPage.size(), thumbs.size());
  if (thumbs.empty()) {
    std::cerr << "no thumbnails on the page\n";
    return 1;
  }

  auto measure = [&work](const char* name, const char* script, double goal, double p99) {
    Measure m;
    m.name = name;
    m.ourScript = work / (std::string(script) + ".lua");
    m.theirScript = work / (std::string(script) + "-n.lua");
    m.goal = goal;
    m.p99GoalMs = p99;
    return m;
  };
  // The page changes first: every session still shows the 45 documents.
  std::vector<Measure> measures{
      measure("page change (45 documents)", "page", 0.1, 50),
      measure("folder change", "folder", 0.1, 50), measure("search", "search", 0.1, 50),
      measure("thumbnails", "thumb", 0.5, 0), measure("static file", "static", 0.5, 0)};
  WriteScript(measures[0].ourScript, pageBodies, {});
  WriteScript(measures[0].theirScript, {}, {"/page.html"});
  WriteScript(measures[1].ourScript, folderBodies, {});
  WriteScript(measures[1].theirScript, {}, {"/folder.html"});
  WriteScript(measures[2].ourScript, searchBodies, {});
  WriteScript(measures[2].theirScript, {}, {"/search.html"});
  WriteScript(measures[3].ourScript, {}, thumbs);
  WriteScript(measures[3].theirScript, {}, thumbFiles);
  WriteScript(measures[4].ourScript, {}, {"/Files/Noimage.jpg"});
  WriteScript(measures[4].theirScript, {}, {"/Noimage.jpg"});

  // nginx on another port with the same bytes.
  const int nginxPort = server.Port() + 1;
  const fs::path conf = work / "nginx.conf";
  {
    std::ofstream c(conf);
    if (geteuid() == 0) c << "user root root;\n";
    c << "worker_processes auto;\nerror_log " << (work / "nginx-error.log").string() << ";\npid "
      << (work / "nginx.pid").string()
      << ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
         "  client_body_temp_path "
      << (work / "tmp").string() << ";\n  server {\n    listen 127.0.0.1:" << nginxPort
      << ";\n    root " << (work / "www").string()
      << ";\n    location / { default_type text/html; }\n  }\n}\n";
  }
  const pid_t nginx = fork();
  if (nginx == 0) {
    execl("/usr/sbin/nginx", "nginx", "-p", work.c_str(), "-c", conf.c_str(), "-g", "daemon off;",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const std::string ourBase = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string theirBase = "http://127.0.0.1:" + std::to_string(nginxPort);
  auto add = [](WrkResult& sum, const WrkResult& one) {
    sum.rps += one.rps / 2;
    sum.p99ms = std::max(sum.p99ms, one.p99ms);
    if (one.rps == 0) sum.raw += one.raw;
  };
  // Each measure twice, the sides in turn: ours, nginx, nginx, ours.
  for (auto& m : measures) {
    add(m.ours, Wrk(ourBase, m.ourScript.string(), seconds));
    add(m.theirs, Wrk(theirBase, m.theirScript.string(), seconds));
    add(m.theirs, Wrk(theirBase, m.theirScript.string(), seconds));
    add(m.ours, Wrk(ourBase, m.ourScript.string(), seconds));
  }
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);

  std::printf("\n%-28s %12s %9s %12s %9s %7s  %s\n", "", "quillweb/s", "p99 ms", "nginx/s",
              "p99 ms", "ratio", "goal");
  bool failed = false;
  for (const auto& m : measures) {
    const double ratio = m.theirs.rps > 0 ? m.ours.rps / m.theirs.rps : 0;
    const bool met = ratio >= m.goal && (m.p99GoalMs == 0 || m.ours.p99ms < m.p99GoalMs);
    char goal[64];
    if (m.p99GoalMs > 0) {
      std::snprintf(goal, sizeof goal, ">= %.1fx, p99 < %.0f ms", m.goal, m.p99GoalMs);
    } else {
      std::snprintf(goal, sizeof goal, ">= %.1fx", m.goal);
    }
    std::printf("%-28s %12.0f %9.2f %12.0f %9.2f %7.2f  %s: %s\n", m.name.c_str(), m.ours.rps,
                m.ours.p99ms, m.theirs.rps, m.theirs.p99ms, ratio, goal, met ? "met" : "NOT met");
    if (m.ours.rps == 0 || m.theirs.rps == 0) {
      std::cout << m.ours.raw << "\n" << m.theirs.raw << "\n";
      failed = true;
    }
  }

  // New visitors for some minutes: every request opens a session. The
  // memory must stop growing once the session bound is reached.
  if (minutes > 0) {
    std::printf("\nnew visitors for %d minutes (session bound %zu):\n", minutes,
                options.MaxSessions);
    const fs::path visitors = work / "visit.lua";
    WriteScript(visitors, {}, {"/"});
    const pid_t wrk = fork();
    if (wrk == 0) {
      const std::string duration = std::to_string(minutes * 60) + "s";
      execlp("wrk", "wrk", "-t4", "-c64", ("-d" + duration).c_str(), "-s", visitors.c_str(),
             (ourBase + "/").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::vector<long> curve;
    const int samples = minutes * 6;
    for (int i = 0; i <= samples; ++i) {
      curve.push_back(RssKb());
      std::printf("  %4d s  %8.1f MB  %4zu sessions\n", i * 10, curve.back() / 1024.0,
                  server.Controller().SessionCount());
      std::fflush(stdout);
      if (i < samples) std::this_thread::sleep_for(std::chrono::seconds(10));
    }
    kill(wrk, SIGTERM);
    waitpid(wrk, nullptr, 0);
    // Flat: the last sample within a tenth (and 16 MB) of the one after the
    // first minute.
    const long early = curve[std::min<size_t>(6, curve.size() - 1)];
    const long last = curve.back();
    const bool flat = last <= early + std::max(early / 10, 16L * 1024);
    std::printf("memory after 1 min %.1f MB, at the end %.1f MB: flat %s\n", early / 1024.0,
                last / 1024.0, flat ? "met" : "NOT met");
  }
  server.Stop();
  return failed ? 1 : 0;
}
