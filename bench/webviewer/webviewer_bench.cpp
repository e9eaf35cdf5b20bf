// Requests per second and 99th-percentile latency of quillweb's folder page
// (20 thumbnails) at 64 connections, measured by wrk on 127.0.0.1, beside
// nginx serving the same bytes as a static file in the same run.
// Goal: at least half of nginx's throughput, p99 under 20 ms.
#include <httplib.h>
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

#include "platform/text/cp932.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/pages.h"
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

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  webtest::UsePrivateHome();
  webtest::TestDesktop desk("bench");
  for (int i = 1; i <= 20; ++i) {
    webtest::DocSpec d;
    d.Title = "document " + std::to_string(i);
    d.Ext = "pdf";
    d.Thumb = webtest::MakeJpeg(100 + i, 140);
    d.WriteFile = false;
    desk.AddDoc(desk.RootFolder(), d);
  }
  desk.Close();
  webtest::RegisterDesktops({desk.MainWin()});
  TWebSettings::Instance().Set(WebSettingsValues{});

  const fs::path work = fs::path(webtest::PrivateHomeRoot()) / "bench";
  fs::create_directories(work / "www");
  fs::create_directories(work / "cache");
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

  // 64 sessions showing the folder page, one per connection of wrk.
  httplib::Client client("127.0.0.1", server.Port());
  std::vector<std::string> keys;
  std::string page;
  for (int i = 0; i < 64; ++i) {
    auto res = client.Get("/");
    std::smatch m;
    if (!res || !std::regex_search(res->body, m, std::regex("name=\"qs\" value=\"([0-9a-f]+)\""))) {
      std::cerr << "no session\n";
      return 1;
    }
    keys.push_back(m[1]);
    page = res->body;
  }
  const auto rerender =
      client.Post("/", "qs=" + keys.back() + "&ev=render", "application/x-www-form-urlencoded");
  std::cout << "page: " << rerender->body.size() << " bytes, "
            << std::count(page.begin(), page.end(), '\n') << " lines, 20 thumbnails\n";
  std::ofstream(work / "www" / "page.html", std::ios::binary) << rerender->body;
  {
    // The page alone, without HTTP.
    auto session = server.Controller().FindSession(keys[0], "127.0.0.1");
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    size_t bytes = 0;
    for (int i = 0; i < 1000; ++i)
      bytes += platform::text::ToUtf8Lossy(session->MainFrm->Render()).size();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    std::printf("render and convert: %.3f ms a page (%zu bytes)\n",
                ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / 1000,
                bytes / 1000);
  }
  {
    // One connection, one request at a time: the time of a page itself.
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < 500; ++i) {
      client.Post("/", "qs=" + keys[i % keys.size()] + "&ev=render",
                  "application/x-www-form-urlencoded");
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    std::printf("one connection: %.3f ms a page\n",
                ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / 500);
  }

  // wrk posts the page's form of one of the sessions (a re-render).
  const fs::path script = work / "post.lua";
  {
    std::ofstream lua(script);
    lua << "local keys = {";
    for (const auto& k : keys) lua << "\"" << k << "\",";
    // Each wrk thread starts at another session, so that the threads do
    // not post to the same sessions in step.
    lua << "}\nlocal threads = 0\nsetup = function(thread)\n  thread:set(\"n\", threads * 16)\n"
           "  threads = threads + 1\nend\nrequest = function()\n  n = n + 1\n"
           "  local body = \"qs=\" .. keys[(n % #keys) + 1] .. \"&ev=render\"\n"
           "  return wrk.format(\"POST\", \"/\", {[\"Content-Type\"] = "
           "\"application/x-www-form-urlencoded\"}, body)\nend\n";
  }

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
  fs::create_directories(work / "tmp");
  const pid_t nginx = fork();
  if (nginx == 0) {
    execl("/usr/sbin/nginx", "nginx", "-p", work.c_str(), "-c", conf.c_str(), "-g", "daemon off;",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  const WrkResult ours = Wrk(base, script.string(), seconds);
  const WrkResult theirs =
      Wrk("http://127.0.0.1:" + std::to_string(nginxPort) + "/page.html", "", seconds);
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  server.Stop();

  std::printf("quillweb: %10.0f requests/s  p99 %7.2f ms\n", ours.rps, ours.p99ms);
  std::printf("nginx:    %10.0f requests/s  p99 %7.2f ms\n", theirs.rps, theirs.p99ms);
  if (ours.rps == 0 || theirs.rps == 0) {
    std::cout << ours.raw << "\n" << theirs.raw << "\n";
    return 1;
  }
  const double ratio = ours.rps / theirs.rps;
  std::printf("throughput ratio %.2f (goal >= 0.50): %s; p99 goal < 20 ms: %s\n", ratio,
              ratio >= 0.5 ? "met" : "NOT met", ours.p99ms < 20 ? "met" : "NOT met");
  return 0;
}
