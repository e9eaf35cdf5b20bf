// quillweb's table of sessions measured from outside: two builds of the
// real program (each a folder holding quillweb and its Files), each run as
// a process of its own without a password, the two taking turns (A, B, A,
// B ...), each measure on a program just started.
//
// 1. Memory and cache of a full table. A desktop whose root folder holds
//    1,000 documents with 140-pixel thumbnails, and a small folder. The
//    program's memory (VmRSS) and its cache folder (the sessions'
//    thumbnails, as du counts it) at its start; after 2,048 idle visitors,
//    each a "GET /" from an address of its own; while and after 4,096 more
//    visitors come (is the memory flat once the table is full?); then, on
//    the program started anew, after 1,024 users who each open their main
//    page, click once and open one document window. The sessions held are
//    counted by the keep-alives of a sample of each group (a sample asked
//    once only: a keep-alive is a request, which may weigh on which
//    session goes next), and the cost of a session is the growth since the
//    start over the sessions held.
// 2. Attacks, each beside three readers who each opened their main page
//    (from an address of their own), clicked once and opened 12 document
//    windows of a desktop of 24 documents, while a checker posts the
//    keep-alives of the readers' pages and windows in turn throughout and
//    counts those not answered "204 No Content":
//    a. one client opens 300 main pages from 4 addresses in turn and
//       clicks once on each; then the same from 16 addresses;
//    b. a client opens 300 main pages from one address and posts each
//       page's keep-alive once; then 40 users behind one other address (an
//       office) each open their main page, click and open one document;
//       then the same with 100 users;
//    c. six waves of 60 visitors, each from an address of its own, a few
//       seconds apart, each clicking once 2 s after its page came;
//    d. the limit of the rule, beside one reader only: clients on 156
//       addresses (2,048 less the reader's 13 sessions, over 13), then on
//       157, each address with 13 clicked pages and the last with 100 more;
//    e. beside one reader only, 16 users, two on each of 8 addresses, each
//       opening 160 document windows in turns beyond the table: each
//       window's page, then its document, asked for only after every user
//       opened the next window.
//    For each: the failed checks, the readers' windows and pages that still
//    answer at the end, the readers' reopenings (3 documents each) answered
//    503, the time the attack took, and what the attack's own clients kept.
// 3. Searches. On the desktop of 1,000 documents, one client's session
//    posts 3,000 searches, each a text of its own of 100,000 bytes that
//    finds nothing, then 3,000 short ones, each its own and finding the 666
//    documents whose comment says "invoice", while a reader turns its pages
//    every 200 ms: the memory at each quarter and at its most, the reader's
//    answers.
// 4. Thumbnails sent. 3,072 visitors, each from an address of its own,
//    each taking its main page and then its 20 thumbnails: the memory at
//    each quarter (the sessions of a full table, and the thumbnails sent,
//    which stay in memory up to a bound after their sessions end).
// 5. Folders of 1,000, 20,000 and 100,000 documents (no thumbnails), each
//    the root folder of a desktop of its own: 2,048 visitors, each from an
//    address of its own, each a "GET /" of the root, then each posting a
//    search that finds every document of it; the memory after each, and
//    the pages of a reader who turns the pages of the folder every 200 ms
//    beside them. A session keeps nothing that grows with its list, so
//    the memory of the full table is the same for the three folders.
//
// Goals: a full table of 2,048 sessions within 256 MB of memory, the memory
// flat under turnover once the table is full, and within 10 % across the
// folders of 5; under attacks a to c no
// failed check, the readers' 36 windows open at the end and none of their
// reopenings answered 503; under d with 156 addresses none of the reader's
// 12 ended, and under e every document came; the memory flat under the
// searches once the lists shared reach their bound (32 MB as the program
// counts them).
//
// The program runs with the usual limit of 1024 open files, on an X server
// of the benchmark's own, in a network of the benchmark's own (only a
// loopback) where the system allows one, with a temporary folder of its
// own for each start (its cache folder is measured there).
//
// Run: build/bin/bench_web_sessions <folder A> <folder B> [options]
//   e.g. build/bin/bench_web_sessions build/bin ../main/build/bin
//   --gap S      seconds between the waves of attack c (5)
//   --rounds N   each measure N times on each side (1)
//   --scale K    the attacks' counts (pages, users, visitors) times K (1)
//   --quick      the memory measure with a quarter of the visitors and users
//   --only memory|attacks|limit|windows|searches|thumbnails|folders
//                (attacks: a to e; limit: d; windows: e)
//   --side A     the program of folder A only
#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/free_port.h"
#include "tests/webviewer/web_testing.h"
#include "webviewer/web_util.h"

// Last: it includes the HTTP library, whose resolver headers define macros
// the platform headers use as names.
#include "bench/webviewer/web_bench_support.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// HTTP as a browser of a loopback address sends it.

// A request of `from` on a new connection that closes after its answer,
// read to its end. A connection the server closed before any byte of an
// answer is asked again (a browser's user reloads), twice at most.
std::string Ask(int port, const std::string& from, std::string request) {
  request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
  std::string answer;
  for (int tries = 0; tries < 3 && answer.empty(); ++tries) {
    const int s = webbench::BlockingFrom(port, from, 30);
    if (s < 0) continue;
    answer = webbench::Exchange(s, request, true);
    close(s);
  }
  return answer;
}

std::string FormPost(const std::string& body) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The status of an answer (0: none).
int Status(const std::string& answer) {
  return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string Find(const std::string& text, const std::regex& pattern) {
  std::smatch m;
  return std::regex_search(text, m, pattern) ? m[1].str() : std::string();
}

const std::regex& KeyPattern() {
  static const std::regex pattern("name=\"qs\" value=\"([0-9a-f]+)\"");
  return pattern;
}

// A main page (or a document window) of an address: its key, its sid, the
// keys of the document windows opened from it.
struct TPage {
  std::string from, key, sid;
  std::vector<std::string> windows;
  int status = 0;  // of its first page
};

TPage MainPage(int port, const std::string& from) {
  static const std::regex sid("sid=(\\d+)&did");
  TPage page;
  page.from = from;
  const std::string answer = Ask(port, from, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  page.status = Status(answer);
  page.key = Find(answer, KeyPattern());
  page.sid = Find(answer, sid);
  return page;
}

// A click on the main page (a change of the sort): 200 with the page while
// the session lives, a 302 to the start when it went.
int Click(int port, const TPage& page) {
  return Status(Ask(port, page.from, FormPost("qs=" + page.key + "&ev=sort&sort=1")));
}

// The page's keep-alive: answered 204 while its session lives.
bool KeepAlive(int port, const std::string& from, const std::string& key) {
  return Status(Ask(port, from, FormPost("qs=" + key + "&ev=keepalive"))) == 204;
}

// The bytes of the document file `n` of a benchmark desktop.
std::string DocumentBytes(int n) { return "quillary bench document " + std::to_string(n) + "\n"; }

// Opens the document `item` (file `n`) from the main page as a browser
// does: the window's page, then its timer's post, answered with the
// document. True when the document came (the window's key kept with the
// page); `status` gets the status of the window's page (503: refused).
bool OpenWindow(int port, const std::string& did, TPage& page, long item, int n, int& status) {
  const std::string window =
      Ask(port, page.from,
          "GET /?sid=" + page.sid + "&did=" + did + "&iid=" + std::to_string(item) +
              " HTTP/1.1\r\nHost: x\r\n\r\n");
  status = Status(window);
  const std::string key = Find(window, KeyPattern());
  if (status != 200 || key.empty()) return false;
  const std::string answer = Ask(port, page.from, FormPost("qs=" + key + "&ev=timer1&arg="));
  const std::string bytes = DocumentBytes(n);
  if (Status(answer) != 200 || answer.size() < bytes.size() ||
      answer.compare(answer.size() - bytes.size(), bytes.size(), bytes) != 0) {
    return false;
  }
  page.windows.push_back(key);
  return true;
}

// The address number `k` of a group of clients: 127.<group>.<k / 250>.<k % 250 + 1>.
std::string Address(int group, int k) {
  return "127." + std::to_string(group) + "." + std::to_string(k / 250) + "." +
         std::to_string(k % 250 + 1);
}

// Runs `work(k)` for k = 0 .. count-1 on `threads` threads, in about that
// order.
void ForEach(int count, int threads, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int k; (k = next++) < count;) work(k);
    });
  }
  for (auto& t : pool) t.join();
}

// ---------------------------------------------------------------------------
// The program.

struct TCacheUse {
  long files = 0;
  long long bytes = 0;  // on disk, as du counts them
};

// One build of quillweb, started anew for each measure with a temporary
// folder of its own.
class CProgram {
 public:
  CProgram(std::string folder, fs::path work, int port, char side)
      : m_folder(std::move(folder)), m_work(std::move(work)), m_port(port), m_side(side) {}
  ~CProgram() { Stop(); }
  const std::string& Folder() const { return m_folder; }
  pid_t Pid() const { return m_pid; }

  // Starts it and waits for its pages; false (with its log) when it does not
  // answer within 30 s.
  bool Start() {
    Stop();
    ++m_starts;
    const std::string name = std::string(1, m_side) + "-" + std::to_string(m_starts);
    m_temp = m_work / ("tmp-" + name);
    fs::create_directories(m_temp);
    const fs::path log = m_work / ("quillweb-" + name + ".log");
    // The child takes the environment as it is at the fork.
    const std::string before = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", m_temp.c_str(), 1);
    m_pid = webbench::Spawn({m_folder + "/quillweb"}, log.string(), 1024);
    setenv("TMPDIR", before.c_str(), 1);
    if (webbench::WaitForAnswers(m_port, 300)) return true;
    std::ifstream in(log);
    std::cerr << "quillweb of " << m_folder << " did not answer; its log:\n" << in.rdbuf() << "\n";
    Stop();
    return false;
  }
  // Ends it as a service manager does (SIGTERM), killed after 30 s; its
  // temporary folder goes.
  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      webbench::WaitOrKill(m_pid, 300);
      m_pid = -1;
    }
    if (!m_temp.empty()) {
      std::error_code ignored;
      fs::remove_all(m_temp, ignored);
      m_temp.clear();
    }
  }
  long RssKb() const { return webbench::RssKb(m_pid); }
  // Its cache folders ("quillweb-*" in its private temporary folder).
  TCacheUse Cache() const {
    TCacheUse use;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(m_temp, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().string().find("/quillweb-") == std::string::npos) continue;
      struct stat st {};
      if (lstat(it->path().c_str(), &st) != 0) continue;
      use.bytes += static_cast<long long>(st.st_blocks) * 512;
      if (S_ISREG(st.st_mode)) ++use.files;
    }
    return use;
  }

 private:
  const std::string m_folder;
  const fs::path m_work;
  const int m_port;
  const char m_side;
  int m_starts = 0;
  pid_t m_pid = -1;
  fs::path m_temp;
};

// ---------------------------------------------------------------------------
// Tables: a column of figures for each run, side by side.

struct TColumn {
  std::string head;
  std::vector<std::pair<std::string, std::string>> rows;
  void Add(const std::string& name, const std::string& value) { rows.emplace_back(name, value); }
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string OfCount(long part, long whole) { return Format("%ld of %ld", part, whole); }

void PrintTable(const std::string& title, const std::vector<TColumn>& columns) {
  size_t nameWidth = 10;
  size_t width = 14;
  for (const auto& c : columns) {
    width = std::max(width, c.head.size() + 2);
    for (const auto& [name, value] : c.rows) {
      nameWidth = std::max(nameWidth, name.size() + 2);
      width = std::max(width, value.size() + 2);
    }
  }
  std::printf("\n%s\n%-*s", title.c_str(), static_cast<int>(nameWidth), "");
  for (const auto& c : columns) std::printf("%-*s", static_cast<int>(width), c.head.c_str());
  std::printf("\n");
  if (!columns.empty()) {
    for (size_t r = 0; r < columns[0].rows.size(); ++r) {
      std::printf("%-*s", static_cast<int>(nameWidth), columns[0].rows[r].first.c_str());
      for (const auto& c : columns) {
        std::printf("%-*s", static_cast<int>(width),
                    r < c.rows.size() ? c.rows[r].second.c_str() : "-");
      }
      std::printf("\n");
    }
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// 1. Memory and cache of a full table.

constexpr int kFullTable = 2048;

struct TMemoryPlan {
  int visitors = 2048;  // idle visitors first
  int turnover = 4096;  // then more visitors
  int users = 1024;     // on the program started anew: a main page, a click, a document
  int threads = 4;      // clients at once
};

// A sample of a group of sessions, asked once: every `step`-th from
// `offset` on. Its live share, and the sessions of the group held by that
// share.
struct TSample {
  long asked = 0, live = 0;
  double Held(long group) const { return asked ? static_cast<double>(live) * group / asked : 0; }
};

TSample SampleLive(int port, const std::vector<TPage>& pages, int step, int offset,
                   bool windows = false) {
  TSample s;
  for (size_t i = static_cast<size_t>(offset); i < pages.size(); i += static_cast<size_t>(step)) {
    const TPage& p = pages[i];
    if (windows) {
      if (p.windows.empty()) continue;
      ++s.asked;
      s.live += KeepAlive(port, p.from, p.windows[0]);
    } else {
      if (p.key.empty()) continue;
      ++s.asked;
      s.live += KeepAlive(port, p.from, p.key);
    }
  }
  return s;
}

// The column of one program's run, the program started: false, with the
// column saying so, when it does not start.
bool StartFor(CProgram& program, TColumn& col) {
  col.head = program.Folder();
  if (program.Start()) return true;
  col.Add("program", "did not start");
  return false;
}

TColumn MeasureMemory(CProgram& program, int port, const std::string& did,
                      const std::vector<long>& items, const TMemoryPlan& plan) {
  TColumn col;
  if (!StartFor(program, col)) return col;
  webbench::CPeakMemory peak(program.Pid());
  const long startKb = program.RssKb();
  const TCacheUse startCache = program.Cache();
  col.Add("at start: RSS", Format("%.1f MB", startKb / 1024.0));
  col.Add("at start: cache",
          Format("%.1f MB, %ld files", startCache.bytes / 1048576.0, startCache.files));
  double most = 0;  // the most sessions held at a moment
  double idleKbPerSession = 0;
  long visitorsKb = 0;
  long peakKb = 0;
  // The figures of a moment: memory, cache, sessions held (`heldSays`: by
  // which samples) and their cost.
  auto figures = [&](const std::string& when, double held, const std::string& heldSays,
                     long fromKb = 0) {
    if (fromKb == 0) fromKb = startKb;
    const long kb = program.RssKb();
    const TCacheUse cache = program.Cache();
    col.Add(when + ": sessions held", Format("%.0f", held));
    col.Add(when + ": sampled live", heldSays);
    most = std::max(most, held);
    col.Add(when + ": RSS", Format("%.1f MB", kb / 1024.0));
    col.Add(when + ": cache", Format("%.1f MB, %ld files", cache.bytes / 1048576.0, cache.files));
    col.Add(when + ": per session",
            held > 0 ? Format("%.1f KB RSS, %.1f KB cache", (kb - fromKb) / held,
                              (cache.bytes - startCache.bytes) / 1024.0 / held)
                     : std::string("-"));
    return kb;
  };
  constexpr int kVisitorNet = 10, kUserNet = 30, kTurnoverNet = 50;
  std::atomic<int> refused{0};

  // Idle visitors: one "GET /" each.
  std::vector<TPage> visitors(static_cast<size_t>(plan.visitors));
  double began = bench::Now();
  ForEach(plan.visitors, plan.threads, [&](int k) {
    visitors[static_cast<size_t>(k)] = MainPage(port, Address(kVisitorNet, k));
    if (visitors[static_cast<size_t>(k)].key.empty()) ++refused;
  });
  const std::string idle = Format("%d idle visitors", plan.visitors);
  col.Add(idle + ": time",
          Format("%.1f s, %d pages not served", bench::Now() - began, refused.load()));
  {
    const TSample v = SampleLive(port, visitors, 16, 0);
    const double held = v.Held(plan.visitors);
    visitorsKb = figures(idle, held, Format("%ld of %ld", v.live, v.asked));
    if (held > 0) idleKbPerSession = (visitorsKb - startKb) / held;
  }

  // Turnover: more visitors, the memory read at each quarter.
  std::vector<TPage> more(static_cast<size_t>(plan.turnover));
  refused = 0;
  began = bench::Now();
  std::string curve;
  const int quarter = std::max(1, plan.turnover / 4);
  for (int from = 0; from < plan.turnover; from += quarter) {
    const int count = std::min(quarter, plan.turnover - from);
    ForEach(count, plan.threads, [&](int k) {
      TPage& page = more[static_cast<size_t>(from + k)];
      page = MainPage(port, Address(kTurnoverNet, from + k));
      if (page.key.empty()) ++refused;
    });
    curve += Format("%s%.0f", curve.empty() ? "" : ", ", program.RssKb() / 1024.0);
  }
  const std::string turned = Format("+%d visitors", plan.turnover);
  col.Add(turned + ": time",
          Format("%.1f s, %d pages not served", bench::Now() - began, refused.load()));
  col.Add(turned + ": RSS at each quarter", curve + " MB");
  {
    const TSample v = SampleLive(port, visitors, 16, 1);
    const TSample m = SampleLive(port, more, 16, 0);
    const double held = v.Held(plan.visitors) + m.Held(plan.turnover);
    const long kb = figures(turned, held,
                            Format("first visitors %ld/%ld, new %ld/%ld", v.live, v.asked, m.live,
                                   m.asked));
    col.Add(turned + ": growth", Format("%+.1f MB since the visitors", (kb - visitorsKb) / 1024.0));
  }
  // Users, on the program started anew: a main page, a click, a document
  // window each.
  peakKb = std::max(peakKb, peak.Stop());
  if (!program.Start()) {
    col.Add("program", "did not start again");
    return col;
  }
  webbench::CPeakMemory userPeak(program.Pid());
  const long userStartKb = program.RssKb();
  col.Add("started anew: RSS", Format("%.1f MB", userStartKb / 1024.0));
  std::vector<TPage> users(static_cast<size_t>(plan.users));
  std::atomic<int> clicked{0}, opened{0}, refusedWindows{0};
  refused = 0;
  began = bench::Now();
  ForEach(plan.users, plan.threads, [&](int u) {
    TPage& user = users[static_cast<size_t>(u)];
    user = MainPage(port, Address(kUserNet, u));
    if (user.key.empty()) {
      ++refused;
      return;
    }
    clicked += Click(port, user) == 200;
    const int n = u % static_cast<int>(items.size());
    int status = 0;
    opened += OpenWindow(port, did, user, items[static_cast<size_t>(n)], n, status);
    refusedWindows += status == 503;
  });
  const std::string used = Format("+%d users", plan.users);
  col.Add(used + ": time",
          Format("%.1f s; %d clicks and %d documents of %d answered, %d windows 503",
                 bench::Now() - began, clicked.load(), opened.load(), plan.users,
                 refusedWindows.load()));
  {
    const TSample p = SampleLive(port, users, 8, 0);
    const TSample w = SampleLive(port, users, 8, 0, true);
    const double held = p.Held(plan.users) + w.Held(opened);
    figures(used, held,
            Format("users' pages %ld/%ld, windows %ld/%ld", p.live, p.asked, w.live, w.asked),
            userStartKb);
  }
  peakKb = std::max(peakKb, userPeak.Stop());

  col.Add("peak RSS", Format("%.1f MB", peakKb / 1024.0));
  // At the idle visitors' cost a session, what a table of 2,048 would take.
  col.Add("2,048 idle sessions at that cost",
          Format("%.0f MB", (startKb + idleKbPerSession * kFullTable) / 1024.0));
  const bool full = most >= kFullTable * 0.97;  // the samples' error
  col.Add("goal: 2,048 sessions within 256 MB",
          full ? (peakKb <= 256 * 1024 ? "met" : "NOT met")
               : Format("NOT met (%.0f sessions held at most)", most));
  program.Stop();
  return col;
}

// ---------------------------------------------------------------------------
// 2. Attacks beside three readers.

constexpr int kReaders = 3;
constexpr int kReaderWindows = 12;
constexpr int kReopenings = 3;

// What an attack does, and what it reports of its own clients.
struct TAttack {
  std::string name;
  std::function<void(int port, TColumn& col)> run;
  int readers = kReaders;
};

// Posts the keep-alives of the readers' pages and windows in turn until it
// is stopped, counting those not answered 204.
class CChecker {
 public:
  CChecker(int port, const std::vector<TPage>& readers) : m_port(port) {
    for (const TPage& r : readers) {
      m_sessions.emplace_back(r.from, r.key);
      for (const auto& w : r.windows) m_sessions.emplace_back(r.from, w);
    }
    m_thread = std::thread([this] {
      while (!m_stop) {
        for (const auto& [from, key] : m_sessions) {
          if (m_stop) break;
          ++m_checks;
          if (!KeepAlive(m_port, from, key)) ++m_failed;
        }
      }
    });
  }
  ~CChecker() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Checks() const { return m_checks; }
  long Failed() const { return m_failed; }

 private:
  const int m_port;
  std::vector<std::pair<std::string, std::string>> m_sessions;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_checks{0}, m_failed{0};
  std::thread m_thread;
};

TColumn RunAttack(CProgram& program, int port, const std::string& did,
                  const std::vector<long>& items, const TAttack& attack) {
  TColumn col;
  if (!StartFor(program, col)) return col;
  constexpr int kReaderNet = 20;
  std::vector<TPage> readers;
  std::string setup;
  for (int r = 0; r < attack.readers; ++r) {
    TPage reader = MainPage(port, Address(kReaderNet, r));
    if (reader.key.empty() || Click(port, reader) != 200) setup += " a reader's page or click;";
    for (int n = 0; n < kReaderWindows; ++n) {
      int status = 0;
      if (!OpenWindow(port, did, reader, items[static_cast<size_t>(n)], n, status)) {
        setup += Format(" a reader's window (%d);", status);
      }
    }
    readers.push_back(reader);
  }
  CChecker checker(port, readers);
  const double began = bench::Now();
  TColumn own;  // what the attack's own clients kept, after the readers' figures
  attack.run(port, own);
  const double took = bench::Now() - began;
  checker.Stop();
  long windows = 0, pages = 0;
  for (const TPage& r : readers) {
    pages += KeepAlive(port, r.from, r.key);
    for (const auto& w : r.windows) windows += KeepAlive(port, r.from, w);
  }
  col.Add("checks failed", OfCount(checker.Failed(), checker.Checks()));
  col.Add("readers' windows open at the end", OfCount(windows, attack.readers * kReaderWindows));
  col.Add("readers' main pages live at the end", OfCount(pages, attack.readers));
  int refusedAgain = 0, openedAgain = 0;
  for (TPage& r : readers) {
    for (int n = kReaderWindows; n < kReaderWindows + kReopenings; ++n) {
      int status = 0;
      openedAgain += OpenWindow(port, did, r, items[static_cast<size_t>(n)], n, status);
      refusedAgain += status == 503;
    }
  }
  col.Add("readers' reopenings answered 503", OfCount(refusedAgain, attack.readers * kReopenings) +
                                                  Format(" (%d documents came)", openedAgain));
  col.Add("attack took", Format("%.1f s", took));
  col.rows.insert(col.rows.end(), own.rows.begin(), own.rows.end());
  if (!setup.empty()) col.Add("readers' setup failed", setup);
  program.Stop();
  return col;
}

// a. One client: `pages` main pages from `addresses` addresses in turn, a
// click on each.
TAttack PagesFromAddresses(int pages, int addresses) {
  return {Format("a. one client: %d main pages from %d addresses in turn, one click on each", pages,
                 addresses),
          [pages, addresses](int port, TColumn& col) {
            constexpr int kNet = 40;
            std::vector<TPage> opened;
            int clicks = 0;
            for (int i = 0; i < pages; ++i) {
              opened.push_back(MainPage(port, Address(kNet, i % addresses)));
              if (!opened.back().key.empty()) clicks += Click(port, opened.back()) == 200;
            }
            long served = 0, live = 0;
            for (const TPage& p : opened) {
              if (p.key.empty()) continue;
              ++served;
              live += KeepAlive(port, p.from, p.key);
            }
            col.Add("client's pages served", OfCount(served, pages));
            col.Add("client's clicks answered", OfCount(clicks, pages));
            col.Add("client's pages live at the end", OfCount(live, pages));
          }};
}

// b. An office behind one address: a client's `pages` idle pages (each
// kept alive once) from one address, then `users` users behind one other
// address, each with a main page, a click and one document.
TAttack OfficeBehindOneAddress(int pages, int users, const std::string& did,
                               const std::vector<long>& items) {
  return {Format("b. %d idle pages of one address (a keep-alive each), then %d users behind "
                 "one other address (a page, a click, a document each)",
                 pages, users),
          [pages, users, did, items](int port, TColumn& col) {
            constexpr int kNet = 60;
            const std::string client = Address(kNet, 0), office = Address(kNet, 1);
            std::vector<TPage> idle;
            for (int i = 0; i < pages; ++i) {
              idle.push_back(MainPage(port, client));
              if (!idle.back().key.empty()) KeepAlive(port, client, idle.back().key);
            }
            std::vector<TPage> staff;
            int clicks = 0, opened = 0, refused = 0;
            for (int u = 0; u < users; ++u) {
              staff.push_back(MainPage(port, office));
              TPage& user = staff.back();
              if (user.key.empty()) continue;
              clicks += Click(port, user) == 200;
              const int n = u % static_cast<int>(items.size());
              int status = 0;
              opened += OpenWindow(port, did, user, items[static_cast<size_t>(n)], n, status);
              refused += status == 503;
            }
            long officePages = 0, officeWindows = 0, idleLive = 0;
            for (const TPage& p : staff) {
              if (!p.key.empty()) officePages += KeepAlive(port, office, p.key);
              for (const auto& w : p.windows) officeWindows += KeepAlive(port, office, w);
            }
            for (const TPage& p : idle) {
              if (!p.key.empty()) idleLive += KeepAlive(port, client, p.key);
            }
            col.Add("office: clicks answered", OfCount(clicks, users));
            col.Add("office: documents came",
                    OfCount(opened, users) + Format(" (%d windows answered 503)", refused));
            col.Add("office: main pages live at the end", OfCount(officePages, users));
            col.Add("office: windows open at the end", OfCount(officeWindows, opened));
            col.Add("client's idle pages live at the end", OfCount(idleLive, pages));
          }};
}

// c. `waves` waves of `perWave` visitors, each from an address of its own,
// `gap` seconds apart; each clicks once 2 s after its page came.
TAttack Waves(int waves, int perWave, double gap) {
  return {Format("c. %d waves of %d visitors %.1f s apart, each clicking 2 s after its page came",
                 waves, perWave, gap),
          [waves, perWave, gap](int port, TColumn& col) {
            constexpr int kNet = 70;  // 127.70 on, a network a wave
            std::mutex lock;
            std::condition_variable more;
            std::deque<std::pair<double, TPage>> due;  // in the order they came
            bool opening = true;
            int lost = 0, kept = 0, other = 0, served = 0;
            std::thread clicker([&] {
              for (;;) {
                std::unique_lock<std::mutex> hold(lock);
                more.wait(hold, [&] { return !due.empty() || !opening; });
                if (due.empty()) return;
                auto [when, page] = due.front();
                due.pop_front();
                hold.unlock();
                const double wait = when - bench::Now();
                if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
                const int status = Click(port, page);
                (status == 200 ? kept : status == 302 ? lost : other)++;
              }
            });
            const double start = bench::Now();
            for (int w = 0; w < waves; ++w) {
              const double wait = start + w * gap - bench::Now();
              if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
              for (int v = 0; v < perWave; ++v) {
                TPage page = MainPage(port, Address(kNet + w, v));
                if (page.key.empty()) continue;
                ++served;
                std::lock_guard<std::mutex> hold(lock);
                due.emplace_back(bench::Now() + 2, std::move(page));
                more.notify_one();
              }
            }
            {
              std::lock_guard<std::mutex> hold(lock);
              opening = false;
              more.notify_one();
            }
            clicker.join();
            col.Add("visitors' pages served", OfCount(served, waves * perWave));
            col.Add("visitors who lost their page before their click",
                    OfCount(lost, served) +
                        (other ? Format(" (%d clicks answered otherwise)", other) : ""));
            col.Add("visitors' clicks answered", OfCount(kept, served));
          }};
}

// ---------------------------------------------------------------------------
// 3. Searches: the lists the sessions share.

struct TSearchPlan {
  int longSearches = 3000;   // each a text of its own of 100,000 bytes
  int shortSearches = 3000;  // each a short text of its own finding 2 of 3 documents
};

// A search posted from the page `page`: the status of its answer.
int Search(int port, const TPage& page, const std::string& text) {
  return Status(Ask(port, page.from, FormPost("qs=" + page.key + "&ev=search&search=" + text)));
}

// A reader beside the searches: its next or previous page every 200 ms,
// the slowest answer and those that were no page.
class CReader {
 public:
  CReader(int port, const TPage& page) : m_port(port), m_page(page) {
    m_thread = std::thread([this] {
      for (int i = 0; !m_stop; ++i) {
        const double began = bench::Now();
        const int status = Status(
            Ask(m_port, m_page.from,
                FormPost("qs=" + m_page.key + "&ev=" + (i % 2 ? "prev" : "next") + "&arg=")));
        const double took = bench::Now() - began;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_slowest = std::max(m_slowest, took);
          m_times.push_back(took);
        }
        ++m_pages;
        if (status != 200) ++m_failed;
        usleep(200 * 1000);
      }
    });
  }
  ~CReader() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::string Says() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Format("%ld pages, %ld not answered 200, median %.0f ms, slowest %.0f ms",
                  m_pages.load(), m_failed.load(), bench::Median(m_times) * 1000, m_slowest * 1000);
  }

 private:
  const int m_port;
  const TPage m_page;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_pages{0}, m_failed{0};
  std::mutex m_mutex;
  double m_slowest = 0;
  std::vector<double> m_times;
  std::thread m_thread;
};

// One client's session posts searches, each a text of its own: first texts
// of 100,000 bytes that find nothing, then short ones that each find the
// two thirds of the 1,000 documents whose comment says "invoice"; a reader
// turns the pages of its folder beside them.
TColumn MeasureSearches(CProgram& program, int port, const TSearchPlan& plan) {
  TColumn col;
  if (!StartFor(program, col)) return col;
  webbench::CPeakMemory peak(program.Pid());
  const long startKb = program.RssKb();
  col.Add("at start: RSS", Format("%.1f MB", startKb / 1024.0));
  constexpr int kReaderNet = 80, kClientNet = 81;
  TPage reader = MainPage(port, Address(kReaderNet, 0));
  const TPage client = MainPage(port, Address(kClientNet, 0));
  if (reader.key.empty() || client.key.empty()) {
    col.Add("pages", "not served");
    return col;
  }
  CReader turning(port, reader);
  auto flood = [&](const std::string& what, int count,
                   const std::function<std::string(int)>& text) {
    const double began = bench::Now();
    long kb = 0;
    int other = 0;
    std::string curve;
    const int quarter = std::max(1, count / 4);
    for (int i = 0; i < count; ++i) {
      other += Search(port, client, text(i)) != 200;
      kb = std::max(kb, program.RssKb());
      if ((i + 1) % quarter == 0) {
        curve += Format("%s%.0f", curve.empty() ? "" : ", ", program.RssKb() / 1024.0);
      }
    }
    col.Add(what + ": time",
            Format("%.1f s, %d answers other than 200", bench::Now() - began, other));
    col.Add(what + ": RSS at each quarter", curve + " MB");
    col.Add(what + ": RSS at the end", Format("%.1f MB", program.RssKb() / 1024.0));
    col.Add(what + ": most RSS sampled", Format("%.1f MB", kb / 1024.0));
  };
  flood(Format("%d searches of 100,000 bytes", plan.longSearches), plan.longSearches, [](int i) {
    std::string text = "long" + std::to_string(i) + "y";
    text.resize(100000, 'x');
    return text;
  });
  flood(Format("then %d short searches", plan.shortSearches), plan.shortSearches,
        [](int i) { return "invoice%2Cs" + std::to_string(i); });
  turning.Stop();
  col.Add("reader beside them", turning.Says());
  col.Add("peak RSS", Format("%.1f MB", peak.Stop() / 1024.0));
  program.Stop();
  return col;
}

// ---------------------------------------------------------------------------
// 5. The full table on folders of growing size.

// 2,048 visitors of the desktop's root folder, then a search of each that
// finds every document, beside a reader turning the folder's pages.
TColumn MeasureFolder(CProgram& program, int port, int documents, int visitors, int threads) {
  TColumn col;
  if (!StartFor(program, col)) return col;
  col.head = Format("%s, %d documents", program.Folder().c_str(), documents);
  webbench::CPeakMemory peak(program.Pid());
  const long startKb = program.RssKb();
  col.Add("at start: RSS", Format("%.1f MB", startKb / 1024.0));
  col.Add("at start: of it anonymous / files",
          Format("%.1f / %.1f MB", webbench::StatusKb(program.Pid(), "RssAnon") / 1024.0,
                 webbench::StatusKb(program.Pid(), "RssFile") / 1024.0));
  constexpr int kReaderNet = 90, kVisitorNet = 91;
  const TPage reader = MainPage(port, Address(kReaderNet, 0));
  if (reader.key.empty()) {
    col.Add("pages", "not served");
    return col;
  }
  std::vector<TPage> pages(static_cast<size_t>(visitors));
  auto held = [&](const std::string& when, double began) {
    const TSample sample = SampleLive(port, pages, 16, 0);
    const long kb = program.RssKb();
    col.Add(when + ": time", Format("%.1f s", bench::Now() - began));
    col.Add(when + ": sessions held", Format("%.0f (sampled %ld of %ld live)",
                                             sample.Held(visitors), sample.live, sample.asked));
    col.Add(when + ": RSS", Format("%.1f MB", kb / 1024.0));
    col.Add(when + ": of it anonymous / files",
            Format("%.1f / %.1f MB", webbench::StatusKb(program.Pid(), "RssAnon") / 1024.0,
                   webbench::StatusKb(program.Pid(), "RssFile") / 1024.0));
    col.Add(when + ": per session",
            sample.live ? Format("%.1f KB", (kb - startKb) / sample.Held(visitors)) : "-");
  };
  std::atomic<int> other{0};
  {
    CReader turning(port, reader);
    double began = bench::Now();
    ForEach(visitors, threads, [&](int k) {
      pages[static_cast<size_t>(k)] = MainPage(port, Address(kVisitorNet, k));
      other += pages[static_cast<size_t>(k)].status != 200;
    });
    held(Format("%d idle visitors", visitors), began);
    col.Add("pages not answered 200", Format("%d", other.load()));
    turning.Stop();
    col.Add("reader beside the visitors", turning.Says());
  }
  {
    CReader turning(port, reader);
    other = 0;
    const double began = bench::Now();
    ForEach(visitors, threads, [&](int k) {
      const TPage& page = pages[static_cast<size_t>(k)];
      if (!page.key.empty()) other += Search(port, page, "document") != 200;
    });
    held("each then a search finding all", began);
    col.Add("searches not answered 200", Format("%d", other.load()));
    turning.Stop();
    col.Add("reader beside the searches", turning.Says());
  }
  col.Add("peak RSS", Format("%.1f MB", peak.Stop() / 1024.0));
  program.Stop();
  return col;
}

// ---------------------------------------------------------------------------
// 4. The thumbnails sent, kept in memory beyond their sessions.

// `visitors` visitors, each from an address of its own, each taking its
// main page and then every thumbnail the page shows; more visitors than
// the table holds, so that the first sessions end while their thumbnails
// may stay in memory.
TColumn MeasureThumbnails(CProgram& program, int port, int visitors, int threads) {
  TColumn col;
  if (!StartFor(program, col)) return col;
  webbench::CPeakMemory peak(program.Pid());
  const long startKb = program.RssKb();
  col.Add("at start: RSS", Format("%.1f MB", startKb / 1024.0));
  constexpr int kNet = 90;
  static const std::regex picture("SRC=\"(/sc/[0-9a-f]+/[^\"]+)\"");
  std::atomic<long> pictures{0}, bytes{0}, other{0};
  std::string curve;
  const double began = bench::Now();
  const int quarter = std::max(1, visitors / 4);
  for (int from = 0; from < visitors; from += quarter) {
    const int count = std::min(quarter, visitors - from);
    ForEach(count, threads, [&](int k) {
      const std::string address = Address(kNet, from + k);
      const std::string page = Ask(port, address, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
      for (auto it = std::sregex_iterator(page.begin(), page.end(), picture);
           it != std::sregex_iterator(); ++it) {
        const std::string answer =
            Ask(port, address, "GET " + (*it)[1].str() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        if (Status(answer) != 200) {
          ++other;
          continue;
        }
        ++pictures;
        bytes += static_cast<long>(answer.size() - answer.find("\r\n\r\n") - 4);
      }
    });
    curve += Format("%s%.0f", curve.empty() ? "" : ", ", program.RssKb() / 1024.0);
  }
  col.Add("time", Format("%.1f s", bench::Now() - began));
  col.Add("thumbnails sent", Format("%ld (%.1f MB), %ld answers other than 200", pictures.load(),
                                    bytes.load() / 1048576.0, other.load()));
  col.Add("RSS at each quarter", curve + " MB");
  col.Add("peak RSS", Format("%.1f MB", peak.Stop() / 1024.0));
  program.Stop();
  return col;
}

// d. Clients on `addresses` addresses, each with as many clicked pages as
// a reader has sessions (a main page and its windows), the last address
// with 100 more, beside one reader: the limit of the rule.
TAttack AddressesOfAReadersSize(int addresses) {
  constexpr int kPerAddress = 1 + kReaderWindows;
  TAttack attack{Format("d. %d addresses with %d clicked pages each (the last with 100 more)",
                        addresses, kPerAddress),
                 [addresses](int port, TColumn& col) {
                   constexpr int kNet = 100;  // 127.100 on, 250 addresses a network
                   int clicks = 0, pages = 0;
                   for (int a = 0; a < addresses; ++a) {
                     const int count = kPerAddress + (a == addresses - 1 ? 100 : 0);
                     for (int p = 0; p < count; ++p) {
                       const TPage page = MainPage(port, Address(kNet, a));
                       if (page.key.empty()) continue;
                       ++pages;
                       clicks += Click(port, page) == 200;
                     }
                   }
                   col.Add("clients' pages served and clicked", Format("%d, %d", pages, clicks));
                 }};
  attack.readers = 1;
  return attack;
}

// e. Users behind a few addresses open document windows in turns beyond
// the table, as browsers do: each window's page, then its document, asked
// for only after every user opened the next window (`users` users, two on
// each address, `windows` windows each), beside one reader.
TAttack WindowsInTurns(int users, int windows, const std::string& did,
                       const std::vector<long>& items) {
  TAttack attack{
      Format("e. %d users, two on each of %d addresses, opening %d document windows "
             "each in turns (each document asked for after the next window opened)",
             users, users / 2, windows),
      [users, windows, did, items](int port, TColumn& col) {
        constexpr int kNet = 110;
        std::vector<TPage> pages;
        for (int u = 0; u < users; ++u) {
          pages.push_back(MainPage(port, Address(kNet, u / 2)));
          Click(port, pages.back());
        }
        static const std::regex key("name=\"qs\" value=\"([0-9a-f]+)\"");
        // The windows whose documents are still to come: page, key, file.
        struct TWaiting {
          size_t page;
          std::string key;
          int n;
        };
        std::vector<TWaiting> waiting;
        int opened = 0, refused = 0, came = 0, toStart = 0, other = 0;
        for (int w = 0; w <= windows; ++w) {
          std::vector<TWaiting> next;
          for (size_t u = 0; w < windows && u < pages.size(); ++u) {
            const int n = (w * users + static_cast<int>(u)) % static_cast<int>(items.size());
            const std::string window = Ask(port, pages[u].from,
                                           "GET /?sid=" + pages[u].sid + "&did=" + did + "&iid=" +
                                               std::to_string(items[static_cast<size_t>(n)]) +
                                               " HTTP/1.1\r\nHost: x\r\n\r\n");
            const std::string k = Find(window, key);
            if (Status(window) != 200 || k.empty()) {
              ++refused;
              continue;
            }
            ++opened;
            next.push_back({u, k, n});
          }
          for (const TWaiting& t : waiting) {
            const std::string answer =
                Ask(port, pages[t.page].from, FormPost("qs=" + t.key + "&ev=timer1&arg="));
            const std::string bytes = DocumentBytes(t.n);
            const int status = Status(answer);
            if (status == 200 && answer.size() >= bytes.size() &&
                answer.compare(answer.size() - bytes.size(), bytes.size(), bytes) == 0) {
              ++came;
            } else if (status == 302) {
              ++toStart;
            } else {
              ++other;
            }
          }
          waiting = std::move(next);
        }
        col.Add("users' windows opened", Format("%d (%d pages refused)", opened, refused));
        col.Add("users' documents that came",
                OfCount(came, opened) +
                    Format(" (%d answered with the start page, %d otherwise)", toStart, other));
      }};
  attack.readers = 1;
  return attack;
}

// A 140-pixel high thumbnail `width` wide, made once.
const std::string& Thumbnail(int width) {
  static std::map<int, std::string> made;
  auto it = made.find(width);
  if (it == made.end()) it = made.emplace(width, webtest::MakeJpeg(width, 140)).first;
  return it->second;
}

// A desktop of the benchmark: `count` documents in its root folder, each
// with a thumbnail and a file of its own, and a small folder; the items.
std::vector<long> FillDesktop(webtest::TestDesktop& desk, int count) {
  std::vector<long> items;
  for (int i = 0; i < count; ++i) {
    webtest::DocSpec d;
    d.Title = "document " + std::to_string(i);
    d.Ext = "pdf";
    d.Comment = i % 3 == 0 ? "receipt" : "invoice";
    d.Thumb = Thumbnail(100 + i % 41);
    d.FileBytes = DocumentBytes(i);
    items.push_back(desk.AddDoc(desk.RootFolder(), d));
  }
  const long small = desk.AddFolder("small");
  for (int i = 0; i < 5; ++i) {
    webtest::DocSpec d;
    d.Title = "small " + std::to_string(i);
    d.Ext = "pdf";
    d.Thumb = Thumbnail(100);
    d.FileBytes = "small " + std::to_string(i);
    desk.AddDoc(small, d, "small");
  }
  desk.Close();
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  double gap = 5;
  int rounds = 1, scale = 1;
  bool quick = false, memory = true, attacks = true, limit = true, windows = true, searches = true,
       thumbnails = true, folderSizes = true, sideA = false, usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--gap" && hasValue) {
      gap = std::atof(argv[++i]);
    } else if (a == "--rounds" && hasValue) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--scale" && hasValue) {
      scale = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--quick") {
      quick = true;
    } else if (a == "--side" && hasValue) {
      sideA = std::string(argv[++i]) == "A";
      usage = usage || !sideA;
    } else if (a == "--only" && hasValue) {
      const std::string only = argv[++i];
      memory = only == "memory";
      attacks = only == "attacks";
      limit = only == "attacks" || only == "limit";
      windows = only == "attacks" || only == "windows";
      searches = only == "searches";
      thumbnails = only == "thumbnails";
      folderSizes = only == "folders";
      usage = usage || (!memory && !attacks && !limit && !windows && !searches && !thumbnails &&
                        !folderSizes);
    } else if (a.rfind("--", 0) != 0) {
      folders.push_back(fs::absolute(a).lexically_normal().string());
    } else {
      usage = true;
    }
  }
  if (usage || folders.size() != 2) {
    std::cerr << "usage: " << argv[0]
              << " <folder A> <folder B> [--gap S] [--rounds N] [--scale K] [--quick] [--side A] "
                 "[--only memory|attacks|limit|windows|searches|thumbnails|folders]\n  (each "
                 "folder holds a build's quillweb)\n";
    return 2;
  }
  for (auto& f : folders) {
    if (!f.empty() && f.back() == '/') f.pop_back();
    if (access((f + "/quillweb").c_str(), X_OK) != 0) {
      std::cerr << f << "/quillweb is no program\n";
      return 2;
    }
  }
  const std::string network = webbench::OwnNetwork();
  if (!network.empty()) std::printf("note: %s\n", network.c_str());
  signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::printf("A: %s\nB: %s\n", folders[0].c_str(), folders[1].c_str());
  bench::PrintLoad("before");

  webtest::UsePrivateHome();
  webtest::SetWebPassword("");
  webtest::SetWebDownload(true);
  const int port = quillary::testing::FreeServerPort();
  webtest::SetWebPort(port);
  const fs::path work = fs::path(webtest::PrivateHomeRoot()) / "bench";
  fs::create_directories(work);
  pid_t xserver = -1;
  const std::string display = webbench::StartXServer(xserver, (work / "xserver.log").string());
  if (display.empty()) {
    std::cerr << "no X server for the program\n";
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);

  double began = bench::Now();
  webtest::TestDesktop big("thousand");
  const std::vector<long> bigItems = FillDesktop(big, 1000);
  webtest::TestDesktop small("readers");
  const std::vector<long> smallItems = FillDesktop(small, 24);
  std::printf("desktops made in %.1f s\n", bench::Now() - began);
  std::fflush(stdout);

  CProgram sides[2] = {CProgram(folders[0], work, port, 'A'),
                       CProgram(folders[1], work, port, 'B')};
  if (memory) {
    webtest::RegisterDesktops({big.MainWin()});
    const std::string did = std::to_string(ElfHash(big.MainWin()));
    TMemoryPlan plan;
    if (quick) {
      plan.visitors /= 4;
      plan.users /= 4;
      plan.turnover /= 4;
    }
    std::vector<TColumn> columns;
    for (int r = 0; r < rounds; ++r) {
      for (CProgram& side : sides) {
        if (sideA && &side != &sides[0]) continue;
        std::printf("memory: %s ...\n", side.Folder().c_str());
        std::fflush(stdout);
        columns.push_back(MeasureMemory(side, port, did, bigItems, plan));
      }
    }
    PrintTable(Format("1. memory and cache: 1,000 documents with thumbnails in the root folder; "
                      "%d idle visitors, then %d more; on the program started anew, %d users "
                      "(a page, a click, a document); each from an address of its own",
                      plan.visitors, plan.turnover, plan.users),
               columns);
  }
  if (attacks || limit || windows) {
    webtest::RegisterDesktops({small.MainWin()});
    const std::string did = std::to_string(ElfHash(small.MainWin()));
    std::vector<TAttack> list;
    if (attacks) {
      list = {
          PagesFromAddresses(300 * scale, 4),
          PagesFromAddresses(300 * scale, 16),
          OfficeBehindOneAddress(300 * scale, 40 * scale, did, smallItems),
          OfficeBehindOneAddress(300 * scale, 100 * scale, did, smallItems),
          Waves(6, 60 * scale, gap),
      };
    }
    if (limit) {
      // The limit: (2,048 - the reader's 13 sessions) / 13 addresses, and
      // one more.
      list.push_back(AddressesOfAReadersSize(156));
      list.push_back(AddressesOfAReadersSize(157));
    }
    if (windows) list.push_back(WindowsInTurns(16, 160, did, smallItems));
    for (const TAttack& attack : list) {
      std::vector<TColumn> columns;
      for (int r = 0; r < rounds; ++r) {
        for (CProgram& side : sides) {
          if (sideA && &side != &sides[0]) continue;
          std::printf("%s: %s ...\n", attack.name.substr(0, 2).c_str(), side.Folder().c_str());
          std::fflush(stdout);
          columns.push_back(RunAttack(side, port, did, smallItems, attack));
        }
      }
      PrintTable(
          "2" + attack.name +
              Format(" (beside %d readers with %d windows each)", attack.readers, kReaderWindows),
          columns);
    }
  }

  if (searches) {
    webtest::RegisterDesktops({big.MainWin()});
    TSearchPlan plan;
    if (quick) {
      plan.longSearches /= 4;
      plan.shortSearches /= 4;
    }
    std::vector<TColumn> columns;
    for (int r = 0; r < rounds; ++r) {
      for (CProgram& side : sides) {
        if (sideA && &side != &sides[0]) continue;
        std::printf("searches: %s ...\n", side.Folder().c_str());
        std::fflush(stdout);
        columns.push_back(MeasureSearches(side, port, plan));
      }
    }
    PrintTable(Format("3. searches of one client: %d texts of 100,000 bytes finding nothing, then "
                      "%d short ones finding 666 of the 1,000 documents, each text its own; a "
                      "reader's page every 200 ms beside them",
                      plan.longSearches, plan.shortSearches),
               columns);
  }

  if (thumbnails) {
    webtest::RegisterDesktops({big.MainWin()});
    const int visitors = quick ? kFullTable : kFullTable * 3 / 2;
    std::vector<TColumn> columns;
    for (int r = 0; r < rounds; ++r) {
      for (CProgram& side : sides) {
        if (sideA && &side != &sides[0]) continue;
        std::printf("thumbnails: %s ...\n", side.Folder().c_str());
        std::fflush(stdout);
        columns.push_back(MeasureThumbnails(side, port, visitors, 4));
      }
    }
    PrintTable(Format("4. thumbnails sent: %d visitors, each from an address of its own, each "
                      "taking its main page and its 20 thumbnails",
                      visitors),
               columns);
  }

  if (folderSizes) {
    std::vector<TColumn> columns;
    for (int documents : {1000, 20000, 100000}) {
      began = bench::Now();
      webtest::TestDesktop desk("folder" + std::to_string(documents));
      desk.AddDocs(desk.RootFolder(), documents, [](int i) {
        webtest::DocSpec d;
        d.Title = "document " + std::to_string(i);
        d.Ext = "pdf";
        d.Comment = i % 3 == 0 ? "receipt" : "invoice";
        d.WriteFile = false;
        return d;
      });
      desk.Close();
      std::printf("a desktop of %d documents made in %.1f s\n", documents, bench::Now() - began);
      webtest::RegisterDesktops({desk.MainWin()});
      for (int r = 0; r < rounds; ++r) {
        for (CProgram& side : sides) {
          if (sideA && &side != &sides[0]) continue;
          std::printf("folders: %s, %d documents ...\n", side.Folder().c_str(), documents);
          std::fflush(stdout);
          columns.push_back(
              MeasureFolder(side, port, documents, quick ? kFullTable / 4 : kFullTable, 4));
        }
      }
    }
    PrintTable(Format("5. folders of 1,000, 20,000 and 100,000 documents: %d visitors, each "
                      "from an address of its own, each its main page, then each a search "
                      "finding every document; a reader's page every 200 ms beside them",
                      quick ? kFullTable / 4 : kFullTable),
               columns);
  }

  for (CProgram& side : sides) side.Stop();
  kill(xserver, SIGTERM);
  waitpid(xserver, nullptr, 0);
  bench::PrintLoad("after");
  return 0;
}
