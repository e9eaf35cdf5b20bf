// The HTTP server: event loops that read requests and write answers, and a
// pool of request threads for the handlers. Compiled with UTF-8 literals
// (the protocol's texts); it holds no text of the program's own.
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <linux/sockios.h>
#include <locale.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/http/network.h"
#include "platform/http/request_reader.h"
#include "platform/text/cp932.h"

namespace platform::http {

// ---- requests and answers as the handlers see them ----

namespace {

// What the answer to a request depends on besides the handler's response.
struct TShape {
  bool head = false;      // a HEAD request: no body goes out
  bool keepAlive = true;  // the connection stays open after the answer
  bool http10 = false;    // the client speaks HTTP/1.0
  bool get = false;       // byte ranges apply to GET answers only
  std::vector<std::pair<long long, long long>> ranges;  // [first, last]; first < 0: suffix
};

// Where the client of a request is, as its event loop last saw it.
enum TClientState : int {
  kClientHere = 0,
  kClientEnded = 1,   // it sent its last byte (a browser never does while it waits)
  kClientClosed = 2,  // its connection closed, or its answer can no longer go out
};

// Where an answer goes: a connection of an event loop.
struct TDelivery {
  std::weak_ptr<CServer::TCore> core;
  int loop = 0;
  unsigned long long connection = 0;
  unsigned long long request = 0;  // the connection's request it answers
  std::string address;             // the client's
  TShape shape;
  // The client of this request (TClientState), kept up to date by the loop
  // until its answer goes out.
  std::shared_ptr<std::atomic<int>> client;
};

}  // namespace

struct TResponseData {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string type;
  std::string body;
  bool provided = false;
  std::size_t length = 0;
  std::shared_ptr<CResponse::Provider> provider;
  std::shared_ptr<CLaterAnswer> later;
  const TDelivery* delivery = nullptr;  // set by the server before the handler
  bool known = false;                   // CResponse::MarkKnownClient
  std::shared_ptr<void> fileHold;       // CResponse::HoldFile: counted while it lives
};

namespace {

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Lowers the calling thread's priority by `nice` (its own, not the
// process's).
void LowerThisThread(int nice) {
  if (nice <= 0) return;
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(now + nice, 19));
}

const char* StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return status < 300   ? "OK"
             : status < 400 ? "Redirect"
             : status < 500 ? "Client Error"
                            : "Server Error";
  }
}

// A header value without line breaks (never a second header).
std::string HeaderSafe(const std::string& value) {
  std::string out = value;
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

// ---- answers as the event loops write them ----

struct TSegment {
  std::string text;        // bytes of the answer, or
  std::size_t offset = 0;  // a span of the provider's bytes
  std::size_t length = 0;
  bool provided = false;
};

struct TAnswer {
  std::string head;  // and the body, when it comes from memory whole
  std::vector<TSegment> parts;
  std::shared_ptr<CResponse::Provider> provider;
  std::shared_ptr<void> fileHold;  // the count of the file the provider streams
  bool close = false;              // the connection ends after the answer
  bool linger = false;             // ... reading (and dropping) what the client still sends
  bool known = false;              // the client is a user the handlers know
};

std::atomic<unsigned long long> g_boundary{0};

// "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n" for now, made once a second
// per thread.
const std::string& DateLine() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local time_t made = -1;
  thread_local std::string line;
  const time_t now = time(nullptr);
  if (now != made) {
    made = now;
    tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n",
                  kDays[utc.tm_wday % 7], utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    line = text;
  }
  return line;
}

void AppendHead(std::string& head, int status, const TShape& shape) {
  head += shape.http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += StatusText(status);
  head += "\r\n";
  head += DateLine();
}

// Parts of one answer at most, whatever the limits say.
constexpr std::size_t kMostParts = 64;

// The answer to send for a handler's response.
std::unique_ptr<TAnswer> MakeAnswer(const TShape& shape, TResponseData& res) {
  auto answer = std::make_unique<TAnswer>();
  int status = res.status;
  const bool hasBody = status >= 200 && status != 204 && status != 304;
  const std::size_t total = res.provided ? res.length : res.body.size();
  std::string type = res.type;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [start, end)
  bool whole = true;
  if (status == 200 && shape.get && !shape.ranges.empty()) {
    for (const auto& [first, last] : shape.ranges) {
      std::size_t start, end;
      if (first < 0) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(last), total);
        if (n == 0) continue;
        start = total - n;
        end = total;
      } else {
        if (static_cast<unsigned long long>(first) >= total) continue;
        start = static_cast<std::size_t>(first);
        end = last < 0 ? total : std::min<std::size_t>(static_cast<std::size_t>(last) + 1, total);
      }
      spans.emplace_back(start, end);
    }
    // Several parts never add up to more than the whole (the ranges were
    // checked not to overlap); should they, the whole goes instead.
    std::size_t sum = 0;
    for (const auto& [start, end] : spans) sum += end - start;
    if (spans.size() > 1 && (spans.size() > kMostParts || sum > total)) {
      spans.clear();
    } else {
      whole = false;
      status = spans.empty() ? 416 : 206;
    }
  }
  std::string& head = answer->head;
  AppendHead(head, status, shape);
  for (const auto& [name, value] : res.headers) {
    head += HeaderSafe(name);
    head += ": ";
    head += HeaderSafe(value);
    head += "\r\n";
  }
  if (!shape.keepAlive) {
    head += "Connection: close\r\n";
  } else if (shape.http10) {
    head += "Connection: keep-alive\r\n";
  }
  auto slice = [&](std::size_t start, std::size_t end) {
    TSegment part;
    if (res.provided) {
      part.provided = true;
      part.offset = start;
      part.length = end - start;
    } else {
      part.text = res.body.substr(start, end - start);
    }
    answer->parts.push_back(std::move(part));
  };
  if (!whole && spans.empty()) {
    head += "Content-Range: bytes */" + std::to_string(total) + "\r\nContent-Length: 0\r\n\r\n";
  } else if (!whole && spans.size() == 1) {
    const auto [start, end] = spans[0];
    if (!type.empty()) head += "Content-Type: " + HeaderSafe(type) + "\r\n";
    head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/" +
            std::to_string(total) + "\r\nContent-Length: " + std::to_string(end - start) +
            "\r\n\r\n";
    if (!shape.head) slice(start, end);
  } else if (!whole) {
    char boundary[40];
    std::snprintf(boundary, sizeof boundary, "%016llx%08llx",
                  static_cast<unsigned long long>(NowMs()), ++g_boundary);
    std::vector<std::string> partHeads;
    std::size_t length = 0;
    for (const auto& [start, end] : spans) {
      std::string partHead = std::string("--") + boundary + "\r\n";
      if (!type.empty()) partHead += "Content-Type: " + HeaderSafe(type) + "\r\n";
      partHead += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end - 1) +
                  "/" + std::to_string(total) + "\r\n\r\n";
      length += partHead.size() + (end - start) + 2;
      partHeads.push_back(std::move(partHead));
    }
    const std::string tail = std::string("--") + boundary + "--\r\n";
    length += tail.size();
    head += std::string("Content-Type: multipart/byteranges; boundary=") + boundary +
            "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    if (!shape.head) {
      for (std::size_t i = 0; i < spans.size(); ++i) {
        TSegment text;
        text.text = (i == 0 ? std::string() : std::string("\r\n")) + partHeads[i];
        answer->parts.push_back(std::move(text));
        slice(spans[i].first, spans[i].second);
      }
      TSegment end;
      end.text = "\r\n" + tail;
      answer->parts.push_back(std::move(end));
    }
  } else if (hasBody) {
    if (!type.empty()) head += "Content-Type: " + HeaderSafe(type) + "\r\n";
    head += "Content-Length: " + std::to_string(total) + "\r\n\r\n";
    if (!shape.head) {
      if (res.provided) {
        if (total > 0) slice(0, total);
      } else {
        head += res.body;
      }
    }
  } else {
    head += "\r\n";
  }
  if (!answer->parts.empty() && res.provided) {
    answer->provider = res.provider;
    answer->fileHold = std::move(res.fileHold);
  }
  answer->close = !shape.keepAlive;
  answer->known = res.known;
  return answer;
}

// The text of a system error in the program's code page. The C library
// gives it in the language of the program's messages, encoded as UTF-8
// (whatever the character type of the global locale: under "C" it would
// turn every Japanese character into "?"), and it is converted once.
std::string SystemMessage(int error) {
  static const locale_t utf8 = [] {
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (base == static_cast<locale_t>(0)) return base;
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
    if (made == static_cast<locale_t>(0)) freelocale(base);
    return made;
  }();
  if (utf8 != static_cast<locale_t>(0)) {
    if (const char* text = strerror_l(error, utf8)) return platform::text::ToCp932Lossy(text);
  }
  const char* english = strerrordesc_np(error);
  return english ? english : "unknown reason";
}

int OpenFileCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 64;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count > 0 ? count - 1 : 0;  // the listing's own
}

// Things handed from any thread to a taker without a lock: neither waits
// for the other (a request thread runs lower than the event loops, and on
// a busy machine may wait long for a processor at any point).
template <typename T>
class CInbox {
 public:
  CInbox() = default;
  CInbox(const CInbox&) = delete;
  CInbox& operator=(const CInbox&) = delete;
  ~CInbox() { TakeAll(); }
  void Put(T item) {
    TNode* node = new TNode{std::move(item), m_head.load(std::memory_order_relaxed)};
    while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
  }
  // What was put so far, in the order it came.
  std::vector<T> TakeAll() {
    TNode* node = m_head.exchange(nullptr, std::memory_order_acquire);
    std::vector<T> items;
    while (node) {
      items.push_back(std::move(node->item));
      TNode* next = node->next;
      delete node;
      node = next;
    }
    std::reverse(items.begin(), items.end());
    return items;
  }

 private:
  struct TNode {
    T item;
    TNode* next;
  };
  std::atomic<TNode*> m_head{nullptr};
};

// What became of the job of a request that waits for a request thread.
enum TJobState : int {
  kJobWaiting = 0,
  kJobTaken = 1,    // a request thread runs it
  kJobDropped = 2,  // its connection was closed to make room: it never runs
};

struct TRoute {
  std::string method;
  std::string pattern;
  Handler handler;
  bool atOnce = false;
};

class CLoop;

// Things of one kind (answers left for later, files streamed) counted by
// client address, by network and in all, each within its bound; used
// under the server's address lock.
struct TShares {
  enum class TTaken {
    Taken,
    OwnFull,  // its address or network holds as many as it may
    AllFull,
  };
  TTaken Take(const std::string& address, const std::string& network, std::size_t maxOfAddress,
              std::size_t maxOfNetwork, std::size_t maxOfAll) {
    auto byAddress = perAddress.find(address);
    auto byNetwork = perNetwork.find(network);
    if ((byAddress != perAddress.end() && byAddress->second >= maxOfAddress) ||
        (byNetwork != perNetwork.end() && byNetwork->second >= maxOfNetwork)) {
      return TTaken::OwnFull;
    }
    if (all >= maxOfAll) return TTaken::AllFull;
    ++perAddress[address];
    ++perNetwork[network];
    ++all;
    return TTaken::Taken;
  }
  void GiveBack(const std::string& address, const std::string& network) {
    auto byAddress = perAddress.find(address);
    if (byAddress != perAddress.end() && --byAddress->second == 0) perAddress.erase(byAddress);
    auto byNetwork = perNetwork.find(network);
    if (byNetwork != perNetwork.end() && --byNetwork->second == 0) perNetwork.erase(byNetwork);
    if (all > 0) --all;
  }

  std::unordered_map<std::string, std::size_t> perAddress;
  std::unordered_map<std::string, std::size_t> perNetwork;
  std::size_t all = 0;
};

}  // namespace

// ---- the shared state of a server ----

struct CServer::TCore : std::enable_shared_from_this<CServer::TCore> {
  explicit TCore(const TServerLimits& l) : limits(l) {}

  const TServerLimits limits;
  std::vector<TRoute> routes;
  std::function<void(const CRequest&)> rangesRefused;
  std::function<void(const CRequest&, CResponse&, const std::string&)> onError;
  std::function<std::string(int)> statusPage;

  int listenSocket = -1;
  std::atomic<bool> stopping{false};
  bool started = false;
  std::vector<std::unique_ptr<CLoop>> loops;
  std::vector<std::thread> loopThreads;

  // The request threads and their work. The event loops never wait for a
  // request thread: those run lower, and on a busy machine one may wait
  // long for a processor while it holds a lock (the loop would then serve
  // nobody, its newcomers waiting in the listening socket's queue). Jobs
  // come through an inbox without a lock, and the threads wait on a count
  // that wakes as many as there are new jobs at once (a condition
  // variable's signal may wait for the threads signalled before it to
  // run).
  CInbox<std::function<void()>> jobInbox;
  std::mutex jobsMutex;                    // the threads' own
  std::deque<std::function<void()>> jobs;  // taken from the inbox, under jobsMutex
  std::atomic<std::uint32_t> jobsPosted{0};
  std::vector<std::thread> workers;
  int busyWorkers = 0;  // under jobsMutex
  std::condition_variable workersIdle;

  // The connections, the files they hold and the bounds of those.
  std::size_t maxConnections = 0;
  std::size_t maxPerAddress = 0;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> open{0};  // files: the connections' and those their answers stream
  std::mutex addressMutex;
  std::unordered_map<std::string, std::size_t> perAddress;  // files
  // Answers left for later, by address, by network and in all.
  std::size_t maxLater = 0;
  std::size_t maxLaterPerNetwork = 0;
  TShares later;  // under addressMutex
  // Answers streaming a file, by address, by network and in all.
  std::size_t maxStreams = 0;
  std::size_t maxStreamsPerAddress = 0;
  std::size_t maxStreamsPerNetwork = 0;
  TShares streams;  // under addressMutex
  // What the server sized itself by at Start.
  platform::sys::TProcessors processors;
  int loopCount = 0;
  std::atomic<unsigned long long> cut{0};
  std::atomic<unsigned long long> refused{0};
  std::atomic<unsigned long long> evicted{0};
  // Connections loops were asked to close for newcomers let in past the
  // bound, not closed yet (CLoop::TakeEviction), and loops whose newcomer
  // waits for that room (CLoop::Hold).
  std::atomic<int> owed{0};
  std::atomic<int> waitingLoops{0};

  std::string StatusPage(int status) const {
    if (!statusPage) return std::string();
    try {
      return statusPage(status);
    } catch (...) {
      return std::string();
    }
  }

  // Queues a job for the request threads; `wake`: wakes one of them (an
  // event loop wakes them once for the jobs of a round).
  void Queue(std::function<void()> job, bool wake = true) {
    if (stopping) return;
    jobInbox.Put(std::move(job));
    if (wake) WakeWorkers(1);
  }

  // Wakes `count` request threads for new jobs (INT_MAX: all); never
  // waits.
  void WakeWorkers(int count) {
    jobsPosted.fetch_add(1);
    syscall(SYS_futex, &jobsPosted, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  }

  void WorkerLoop() {
    LowerThisThread(limits.ThreadNice);
    for (;;) {
      const std::uint32_t posted = jobsPosted.load();
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> lock(jobsMutex);
        if (stopping) break;
        for (auto& taken : jobInbox.TakeAll()) jobs.push_back(std::move(taken));
        if (!jobs.empty()) {
          job = std::move(jobs.front());
          jobs.pop_front();
          ++busyWorkers;
        }
      }
      if (!job) {
        // Until a job was posted since the look (at once when one was).
        syscall(SYS_futex, &jobsPosted, FUTEX_WAIT_PRIVATE, posted, nullptr, nullptr, 0);
        continue;
      }
      try {
        job();
      } catch (...) {
      }
      job = nullptr;
      std::lock_guard<std::mutex> lock(jobsMutex);
      --busyWorkers;
      if (busyWorkers == 0) workersIdle.notify_all();
    }
  }

  // A file of `address` (a connection's socket, or a file its answer
  // streams) may open: counted when true. `overBound`: the bound of all may
  // be passed by this one, by CServer::kOverBound at most, for which a
  // connection was closed (or another loop is closing one).
  bool Admit(const std::string& address, bool overBound = false) {
    std::lock_guard<std::mutex> lock(addressMutex);
    std::size_t& count = perAddress[address];
    if (count >= maxPerAddress || open >= maxConnections + (overBound ? CServer::kOverBound : 0)) {
      if (count == 0) perAddress.erase(address);
      return false;
    }
    ++count;
    ++open;
    return true;
  }
  // Whether a newcomer may still be let in past the bound while another
  // loop makes its room.
  bool MayGoOver() const { return open < maxConnections + CServer::kOverBound; }
  void Leave(const std::string& address) {
    {
      std::lock_guard<std::mutex> lock(addressMutex);
      auto it = perAddress.find(address);
      if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
      --open;
    }
    RoomChanged();
  }
  // Tells the loops whose newcomer waits for room that a file was given
  // back or a loop is done with the room it was asked for.
  void RoomChanged();
  bool AddressFull(const std::string& address) {
    std::lock_guard<std::mutex> lock(addressMutex);
    auto it = perAddress.find(address);
    return it != perAddress.end() && it->second >= maxPerAddress;
  }
  // The files `address` holds.
  std::size_t FilesOf(const std::string& address) {
    std::lock_guard<std::mutex> lock(addressMutex);
    auto it = perAddress.find(address);
    return it == perAddress.end() ? 0 : it->second;
  }
  // An answer of `address` may be left for later: counted when true.
  bool TakeLater(const std::string& address) {
    const std::string network = NetworkOfAddress(address);
    std::lock_guard<std::mutex> lock(addressMutex);
    return later.Take(address, network, limits.MaxLaterPerAddress, maxLaterPerNetwork, maxLater) ==
           TShares::TTaken::Taken;
  }
  void GiveLaterBack(const std::string& address) {
    const std::string network = NetworkOfAddress(address);
    std::lock_guard<std::mutex> lock(addressMutex);
    later.GiveBack(address, network);
  }
  // A file an answer of `address` streams may open: counted (as a stream
  // of its address and network, and as a file) when taken, room made from
  // a connection that did least when all files are taken. OwnFull: its
  // address or network streams as many as it may; AllFull: all clients do,
  // or no file is free.
  TShares::TTaken TakeFile(const std::string& address) {
    const std::string network = NetworkOfAddress(address);
    {
      std::lock_guard<std::mutex> lock(addressMutex);
      const TShares::TTaken taken =
          streams.Take(address, network, maxStreamsPerAddress, maxStreamsPerNetwork, maxStreams);
      if (taken != TShares::TTaken::Taken) return taken;
    }
    if (Admit(address) || (!AddressFull(address) && MayGoOver() && EvictElsewhere(-1, LLONG_MAX) &&
                           Admit(address, true))) {
      return TShares::TTaken::Taken;
    }
    GiveStreamBack(address);
    return TShares::TTaken::AllFull;
  }
  void GiveStreamBack(const std::string& address) {
    const std::string network = NetworkOfAddress(address);
    std::lock_guard<std::mutex> lock(addressMutex);
    streams.GiveBack(address, network);
  }

  // An answer that asks the client to try again a moment later.
  void FillTryAgain(TResponseData& data) const {
    data.status = 503;
    data.headers = {{"Retry-After", "1"}, {"Cache-Control", "no-store"}};
    data.body = StatusPage(503);
    data.type = data.body.empty() ? std::string() : std::string("text/html; charset=utf-8");
    data.provided = false;
    data.provider.reset();
  }
  // An answer that tells the client it asks for more at once than it may
  // (its address or network streams as many files as it may): to try again
  // once one of those is done.
  void FillTooMany(TResponseData& data) const {
    FillTryAgain(data);
    data.status = 429;
    data.headers = {{"Retry-After", "10"}, {"Cache-Control", "no-store"}};
    data.body = StatusPage(429);
    data.type = data.body.empty() ? std::string() : std::string("text/html; charset=utf-8");
  }

  void Deliver(const TDelivery& delivery, std::unique_ptr<TAnswer> answer);
  // Asks the loop other than `except` whose connection that did least has
  // waited longest, since before `before` (LLONG_MAX: any), to close it
  // (CLoop::CloseLeast); false when none has one to spare.
  bool EvictElsewhere(int except, long long before);
  // Reads the request's fields (a form's for a POST route only) and runs
  // the handler: its answer, or null when it answers later.
  std::unique_ptr<TAnswer> Serve(const TRoute& route, TRequestData& request,
                                 const TDelivery& delivery);
  std::unique_ptr<TAnswer> RunHandler(const TRoute& route, TRequestData& request,
                                      const TDelivery& delivery);
};

namespace {

// An answer left for later: made on a request thread when finished.
// Counted against its client's address (CServer::TCore::TakeLater) until
// it is finished or goes.
class CLater : public CLaterAnswer {
 public:
  explicit CLater(const TDelivery& delivery) : m_delivery(delivery) {}
  ~CLater() override {
    if (!m_finished.exchange(true)) GiveBack();
  }
  bool ClientGone() const override {
    return m_delivery.client && m_delivery.client->load() != kClientHere;
  }
  void Finish(std::function<void(CResponse&)> fill) override {
    if (m_finished.exchange(true)) return;
    GiveBack();
    auto core = m_delivery.core.lock();
    if (!core || core->stopping) return;
    const TDelivery delivery = m_delivery;
    core->Queue([delivery, fill = std::move(fill)] {
      auto core = delivery.core.lock();
      if (!core) return;
      TResponseData data;
      CResponse response(data);
      try {
        fill(response);
      } catch (...) {
        data = TResponseData();
        data.status = 500;
        data.type = "text/html; charset=utf-8";
        data.body = core->StatusPage(500);
      }
      data.later.reset();
      data.delivery = nullptr;
      core->Deliver(delivery, MakeAnswer(delivery.shape, data));
    });
  }

 private:
  void GiveBack() {
    if (auto core = m_delivery.core.lock()) core->GiveLaterBack(m_delivery.address);
  }

  TDelivery m_delivery;
  std::atomic<bool> m_finished{false};
};

// The count of a file an answer streams (CResponse::HoldFile), as a file
// and as a stream of its address, given back when the answer is done or
// dropped.
class CFileHold {
 public:
  CFileHold(std::weak_ptr<CServer::TCore> core, std::string address)
      : m_core(std::move(core)), m_address(std::move(address)) {}
  ~CFileHold() {
    if (auto core = m_core.lock()) {
      core->Leave(m_address);
      core->GiveStreamBack(m_address);
    }
  }
  CFileHold(const CFileHold&) = delete;
  CFileHold& operator=(const CFileHold&) = delete;

 private:
  std::weak_ptr<CServer::TCore> m_core;
  std::string m_address;
};

enum class TState { ReadHead, ReadBody, Busy, Write, Linger };

struct TConnection {
  int fd = -1;
  unsigned long long id = 0;
  std::string address;
  TState state = TState::ReadHead;
  long long deadline = 0;
  bool timed = true;                // the deadline applies
  bool known = false;               // a user the handlers know (CResponse::MarkKnownClient)
  bool evictable = false;           // may be closed to make room (CLoop::CloseLeast)
  bool later = false;               // busy: its answer was left for later
  long long since = 0;              // when it began to wait for the request it reads
  std::size_t held = 0;             // body bytes it holds room for (CLoop::HoldBody)
  bool ended = false;               // the client sent its last byte
  std::size_t requests = 0;         // answered so far
  unsigned long long sequence = 0;  // requests handed to a handler
  // Busy: where the client of the request being handled is (TDelivery),
  // and, while its request goes to a request thread, whether one took it
  // yet (TJobState).
  std::shared_ptr<std::atomic<int>> client;
  std::shared_ptr<std::atomic<int>> job;
  // Reading.
  std::string in;
  std::size_t scanFrom = 0;  // where the search for the head's end goes on
  std::size_t headEnd = 0;   // the body starts here
  std::size_t bodyLength = 0;
  std::unique_ptr<TRequestData> request;
  TShape shape;
  // Writing.
  std::unique_ptr<TAnswer> answer;
  std::string out;
  std::size_t outPos = 0;
  std::size_t part = 0;        // the next part of the answer
  std::size_t partOffset = 0;  // of a provided part: the next byte
  std::size_t partLeft = 0;    // ... and the bytes still to come
  bool inPart = false;
  // The bytes the system held for the client (sent or not, not yet
  // acknowledged) when the loop last looked, and when it looks next: the
  // answer's time runs from the last time the client took bytes.
  std::size_t queued = 0;
  long long lookAt = 0;
  unsigned events = 0;  // the events the loop watches
};

class CLoop {
 public:
  CLoop(CServer::TCore& core, int index, int count) : m_core(core), m_index(index) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The bound of held bodies is shared out among the loops.
    m_heldBound =
        std::max(core.limits.MaxHeldBodyBytes / static_cast<std::size_t>(std::max(1, count)),
                 core.limits.MaxBodyBytes);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeId;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = kListenId;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, core.listenSocket, &event);
  }
  ~CLoop() {
    // Run closed the connections; whatever is left closes uncounted (the
    // server's counts are gone).
    for (auto& [id, connection] : m_connections) {
      if (connection->fd >= 0) close(connection->fd);
    }
    m_connections.clear();
    if (m_epoll >= 0) close(m_epoll);
    if (m_wake >= 0) close(m_wake);
    if (m_spare >= 0) close(m_spare);
    if (m_waitingFd >= 0) close(m_waitingFd);
  }

  void Run() {
    epoll_event events[128];
    long long lastScan = NowMs();
    while (!m_core.stopping) {
      const int count = epoll_wait(m_epoll, events, 128, 100);
      for (int i = 0; i < count && !m_core.stopping; ++i) {
        const unsigned long long id = events[i].data.u64;
        if (id == kWakeId) {
          unsigned long long value;
          while (read(m_wake, &value, sizeof value) > 0) {
          }
          // Connections other loops asked to close for newcomers. When this
          // loop has none to spare any more (it made room for its own
          // newcomers meanwhile), another is asked in its place while the
          // bound is still passed: the room is owed until it is made.
          const int wanted = m_evictions.exchange(0);
          for (int i = 0; i < wanted; ++i) {
            if (!CloseLeast(false) && m_core.open > m_core.maxConnections) {
              m_core.EvictElsewhere(m_index, LLONG_MAX);
            }
            --m_core.owed;
          }
          if (wanted > 0) m_core.RoomChanged();
          TakeAnswers();
          RetryWaiting();
        } else if (id == kListenId) {
          Accept();
        } else {
          auto it = m_connections.find(id);
          if (it != m_connections.end()) Serve(*it->second, events[i].events);
        }
      }
      const long long now = NowMs();
      if (now - lastScan >= 100) {
        lastScan = now;
        Expire(now);
        PublishLeast();
        TrimMemory(now);
        RetryWaiting();
      }
      // The request threads are woken once for the requests of the round.
      if (m_jobsQueued > 0) {
        m_core.WakeWorkers(m_jobsQueued);
        m_jobsQueued = 0;
      }
    }
    for (auto& [id, connection] : m_connections) CloseSocket(*connection);
    m_connections.clear();
    if (m_waitingFd >= 0) {
      close(m_waitingFd);
      m_waitingFd = -1;
      --m_core.connections;
    }
  }

  void Wake() {
    const unsigned long long one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
  }

  // Takes a request to close the connection that has done least, when this
  // loop has one to spare.
  bool TakeEviction() {
    int wanted = m_evictions.load();
    do {
      if (m_evictable.load() - wanted <= 0) return false;
    } while (!m_evictions.compare_exchange_weak(wanted, wanted + 1));
    ++m_core.owed;
    Wake();
    return true;
  }

  // Wakes the loop when a newcomer of its waits for room (Hold).
  void WakeIfWaiting() {
    if (m_hasWaiting.load()) Wake();
  }

  // Since when this loop's connection that did least has waited (as of its
  // last look; LLONG_MAX: none).
  long long LeastSince() const { return m_leastSince; }

  void Post(unsigned long long connection, unsigned long long request,
            std::unique_ptr<TAnswer> answer) {
    m_ready.Put({connection, request, std::move(answer)});
    Wake();
  }

 private:
  static constexpr unsigned long long kWakeId = 1;
  static constexpr unsigned long long kListenId = 2;

  void Watch(TConnection& c, unsigned events) {
    if (c.events == events) return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = c.id;
    epoll_ctl(m_epoll, c.events == 0xFFFFFFFFu ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &event);
    c.events = events;
  }

  // The client of the request being handled is `state` (TClientState):
  // an answer left for later sees it.
  static void TellClient(TConnection& c, int state) {
    if (!c.client) return;
    int seen = c.client->load();
    while (seen < state && !c.client->compare_exchange_weak(seen, state)) {
    }
  }

  void CloseSocket(TConnection& c) {
    if (c.fd < 0) return;
    TellClient(c, kClientClosed);
    c.client.reset();
    c.job.reset();
    SetEvictable(c, false);
    c.in.clear();
    ReleaseBody(c);
    close(c.fd);
    c.fd = -1;
    m_core.Leave(c.address);
    --m_core.connections;
  }

  void SetEvictable(TConnection& c, bool evictable) {
    if (c.evictable == evictable) return;
    c.evictable = evictable;
    if (evictable) {
      ++m_evictable;
      ++m_evictableOf[c.address];
    } else {
      --m_evictable;
      auto it = m_evictableOf.find(c.address);
      if (it != m_evictableOf.end() && --it->second == 0) m_evictableOf.erase(it);
    }
  }

  void Close(TConnection& c) {
    CloseSocket(c);
    m_connections.erase(c.id);
  }

  // Tells the client to try again a moment later (with the page of a 503),
  // as far as the socket takes it at once; the connection ends after it.
  void SendTryAgain(int fd) {
    TShape shape;
    shape.keepAlive = false;
    TResponseData data;
    m_core.FillTryAgain(data);
    const std::string busy = MakeAnswer(shape, data)->head;
    [[maybe_unused]] const ssize_t n =
        send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // Answers a connection that cannot be taken with 503 and closes it.
  void Refuse(int fd) {
    ++m_core.refused;
    SendTryAgain(fd);
    close(fd);
  }

  // Closes a connection to make room; one whose request is under way is
  // told to try again (a request no request thread took yet is dropped).
  void Evict(TConnection& c) {
    ++m_core.evicted;
    if (c.job) {
      int waiting = kJobWaiting;
      c.job->compare_exchange_strong(waiting, kJobDropped);
    }
    if (c.state == TState::Busy) SendTryAgain(c.fd);
    Close(c);
  }

  // Closes the connection that has done least to make room: one that
  // waits for a request (it sent nothing yet, waits idle, or its head or
  // its body is not yet whole) or for an answer left for later whose client
  // sent its last byte, and is no known user's, waiting longest; with
  // `bodiesOnly`, only one that holds room for a body. A connection whose
  // client sent bytes this loop has not read yet (a request that came a
  // moment ago, while connections change hands faster than they are read)
  // is read instead, and the next one is taken; one that ends on that read
  // leaves its room. After 64 such reads (a flood whose every connection
  // sent its request) the one that did least goes all the same, so that a
  // newcomer is not refused while the flood holds the table. False when
  // there is none.
  bool CloseLeast(bool bodiesOnly) {
    for (int read = 0;; ++read) {
      TConnection* least = Least(bodiesOnly);
      if (!least) return false;
      if (!bodiesOnly && read < 64 && HasUnread(*least)) {
        const unsigned long long id = least->id;
        Serve(*least, EPOLLIN);  // it may end, go on to its handler or wait for more
        if (m_connections.find(id) == m_connections.end()) {
          PublishLeast();
          return true;
        }
        continue;
      }
      Evict(*least);
      if (!bodiesOnly) PublishLeast();
      return true;
    }
  }

  // Whether the connection's request waits for a request thread (none
  // took it yet), and is no known user's.
  static bool WaitsForThread(const TConnection& c) {
    return c.state == TState::Busy && !c.later && !c.known && c.job && c.job->load() == kJobWaiting;
  }

  // Makes room for a newcomer from `address` when no connection of the
  // loop may be closed for it, every one having its request under way: on
  // a busy machine, whose processor the request threads (running lower)
  // get little of, a flood's requests come faster than they are served and
  // fill the table. Of the address with most requests waiting for a
  // request thread (more than the newcomer's address would hold with the
  // newcomer), the request that came last is dropped before a thread takes
  // it, and its client is told to try again (503); no known user's. False
  // when there is none.
  bool DropWaitingRequest(const std::string& address) {
    const std::size_t held = m_core.FilesOf(address);
    for (int tries = 0; tries < 8; ++tries) {
      std::unordered_map<std::string, std::size_t> waiting;
      for (auto& [id, connection] : m_connections) {
        if (WaitsForThread(*connection)) ++waiting[connection->address];
      }
      TConnection* last = nullptr;
      std::size_t lastShare = 0;
      for (auto& [id, connection] : m_connections) {
        TConnection& c = *connection;
        if (!WaitsForThread(c)) continue;
        const std::size_t share = waiting[c.address];
        if (!last || share > lastShare ||
            (share == lastShare &&
             (c.since > last->since || (c.since == last->since && c.id > last->id)))) {
          last = &c;
          lastShare = share;
        }
      }
      if (!last || lastShare <= held + 1) return false;
      // A request thread may take it meanwhile: then the next.
      int state = kJobWaiting;
      if (!last->job->compare_exchange_strong(state, kJobDropped)) continue;
      Evict(*last);
      return true;
    }
    return false;
  }

  // Whether the client of a connection that reads its request sent bytes
  // not read yet.
  static bool HasUnread(const TConnection& c) {
    if (c.state != TState::ReadHead && c.state != TState::ReadBody) return false;
    char byte;
    return recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  // The connection to close first: of the address that holds most
  // connections that may be closed on this loop (a flood's, rather than a
  // lone client's), the one that waited longest. Only those count: a
  // user's connection that is never closed (a known user's, one whose
  // answer is under way) or one on another loop does not make the
  // connection the user's browser opens beside it, which may not have sent
  // its request yet, the first to go before clients from many addresses
  // that hold one each.
  TConnection* Least(bool bodiesOnly) {
    TConnection* least = nullptr;
    std::size_t leastShare = 0;
    for (auto& [id, connection] : m_connections) {
      TConnection& c = *connection;
      if (!c.evictable || (bodiesOnly && c.held == 0)) continue;
      const auto found = m_evictableOf.find(c.address);
      const std::size_t share = found == m_evictableOf.end() ? 0 : found->second;
      if (!least || share > leastShare ||
          (share == leastShare &&
           (c.since < least->since || (c.since == least->since && c.id < least->id)))) {
        least = &c;
        leastShare = share;
      }
    }
    return least;
  }

  // Tells the other loops since when this loop's connection that did least
  // has waited.
  void PublishLeast() {
    const TConnection* least = Least(false);
    m_leastSince = least ? least->since : LLONG_MAX;
  }

  // Keeps room for the body `c` announced within this loop's share of the
  // server's bound, closing stalled bodies that waited longest if need be;
  // false when there is no room.
  bool HoldBody(TConnection& c) {
    const std::size_t want = c.bodyLength;
    SetEvictable(c, false);  // not its own victim
    while (m_held + want > m_heldBound) {
      if (!CloseLeast(true)) return false;
    }
    m_held += want;
    c.held = want;
    SetEvictable(c, !c.known);
    c.in.reserve(c.headEnd + want);
    return true;
  }

  // Gives the room of a body back; the buffer that held it goes too.
  void ReleaseBody(TConnection& c) {
    if (c.held == 0) return;
    m_held -= c.held;
    m_released += c.held;
    c.held = 0;
    if (c.in.capacity() > 64 * 1024) std::string(c.in).swap(c.in);
  }

  // Hands the memory of bodies that went back to the system now and then.
  void TrimMemory(long long now) {
    if (m_released < (4u << 20) || now - m_lastTrim < 1000) return;
    m_released = 0;
    m_lastTrim = now;
    malloc_trim(0);
  }

  void Accept() {
    for (int n = 0; n < 64 && !m_core.stopping && m_waitingFd < 0; ++n) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      int fd = accept4(m_core.listenSocket, reinterpret_cast<sockaddr*>(&peer), &size,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if ((errno == EMFILE || errno == ENFILE) && m_spare >= 0) {
          // No file left for it: take it with the spare one and close it.
          close(m_spare);
          fd = accept4(m_core.listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd >= 0) Refuse(fd);
          m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
          continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      char text[INET6_ADDRSTRLEN] = {};
      if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
      } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
      }
      const std::string address = text;
      switch (Enter(address)) {
        case TDoor::In:
          Take(fd, address);
          break;
        case TDoor::Refused:
          Refuse(fd);
          break;
        case TDoor::Wait:
          Hold(fd, address);
          return;
      }
    }
  }

  // What becomes of a newcomer at the door.
  enum class TDoor {
    In,       // counted: its connection is taken
    Refused,  // no room: answered 503
    Wait,     // room another loop was asked to make is on its way
  };

  // Lets a newcomer from `address` in when there is room or room can be
  // made.
  TDoor Enter(const std::string& address) {
    bool admitted = m_core.Admit(address);
    if (!admitted && !m_core.AddressFull(address)) {
      // The connection that has done least makes room: this loop's, or
      // another's that has waited longer, closed by that loop (the
      // newcomer is counted meanwhile, a few past the bound at most).
      TConnection* least = Least(false);
      if (m_core.MayGoOver() && m_core.EvictElsewhere(m_index, least ? least->since : LLONG_MAX)) {
        admitted = m_core.Admit(address, true);
      } else if (least && CloseLeast(false)) {
        // Room was made: a newcomer another loop let in a moment ago
        // past the bound may still wait for its own room.
        admitted = m_core.Admit(address, true);
      } else if (m_core.MayGoOver() && m_core.EvictElsewhere(m_index, LLONG_MAX)) {
        admitted = m_core.Admit(address, true);
      } else if (DropWaitingRequest(address)) {
        admitted = m_core.Admit(address, true);
      }
    }
    if (admitted) return TDoor::In;
    // The newcomers let in past the bound took all the bound allows, and
    // this loop has no connection of its own to close: the loops asked for
    // their room have not closed them yet (on a busy machine a loop may
    // wait for a processor a while). The newcomer waits for that room
    // rather than being refused while the table holds connections that did
    // nothing.
    if (m_core.owed > 0 && !m_core.AddressFull(address)) return TDoor::Wait;
    return TDoor::Refused;
  }

  // Takes the connection of a newcomer let in.
  void Take(int fd, const std::string& address) {
    ++m_core.connections;
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto connection = std::make_unique<TConnection>();
    TConnection& c = *connection;
    c.fd = fd;
    c.id = ++m_nextId;
    c.address = address;
    c.events = 0xFFFFFFFFu;  // not watched yet
    m_connections.emplace(c.id, std::move(connection));
    StartHead(c, NowMs());
  }

  // Holds a newcomer that waits for room (TDoor::Wait): the loop takes no
  // other meanwhile (they wait in the listening socket's queue, for the
  // other loops), and lets it in, or refuses it, once the room is made or
  // will not be, or its head's time ran out. One such connection per loop,
  // within the room the file limit keeps beyond the bound; counted as open.
  void Hold(int fd, const std::string& address) {
    m_waitingFd = fd;
    m_waitingAddress = address;
    m_waitingSince = NowMs();
    ++m_core.connections;
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_core.listenSocket, nullptr);
    m_hasWaiting = true;
    ++m_core.waitingLoops;
    RetryWaiting();  // the room may have been made in the meantime
  }

  // Lets the waiting newcomer in once there is room, or refuses it once
  // no room is on its way or its head's time ran out; the loop then takes
  // newcomers again.
  void RetryWaiting() {
    if (m_waitingFd < 0 || m_core.stopping) return;
    const TDoor door = Enter(m_waitingAddress);
    if (door == TDoor::Wait && NowMs() - m_waitingSince < m_core.limits.HeaderMs) return;
    const int fd = m_waitingFd;
    m_waitingFd = -1;
    --m_core.connections;
    m_hasWaiting = false;
    --m_core.waitingLoops;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = kListenId;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_core.listenSocket, &event);
    if (door == TDoor::In) {
      Take(fd, m_waitingAddress);
    } else {
      Refuse(fd);
    }
  }

  void StartHead(TConnection& c, long long now) {
    c.state = TState::ReadHead;
    c.timed = true;
    c.deadline = now + m_core.limits.HeaderMs;
    c.headEnd = 0;
    c.scanFrom = 0;
    c.request.reset();
    c.since = now;
    SetEvictable(c, !c.known);
    if (c.evictable && now < m_leastSince) m_leastSince = now;
    Watch(c, EPOLLIN | EPOLLRDHUP);
    // A request that came with the previous one is served now.
    if (!c.in.empty()) Parse(c);
  }

  void Expire(long long now) {
    std::vector<unsigned long long> late;
    for (auto& [id, connection] : m_connections) {
      TConnection& c = *connection;
      if (c.state == TState::Write && c.timed && (now >= c.lookAt || now >= c.deadline)) {
        SeeTaken(c, now);
      }
      if (c.timed && (c.state != TState::Busy || c.later) && now >= c.deadline) {
        late.push_back(id);
      }
    }
    for (unsigned long long id : late) {
      auto it = m_connections.find(id);
      if (it == m_connections.end()) continue;
      TConnection& c = *it->second;
      if (c.state != TState::Linger) ++m_core.cut;
      if (c.state == TState::Busy) {
        // An answer left for later that did not come in time: the client
        // is told to try again (the answer, should it come, is dropped).
        TShape shape = c.shape;
        shape.keepAlive = false;
        shape.ranges.clear();
        TResponseData data;
        m_core.FillTryAgain(data);
        TellClient(c, kClientClosed);
        c.in.clear();
        StartWrite(c, MakeAnswer(shape, data));
        continue;
      }
      Close(c);
    }
  }

  // The connection's answer was left for later: it waits within its time.
  // Its client waits for it (the answers left for later are bounded
  // instead): it is not closed to make room for others, unless the client
  // sent its last byte.
  void WaitForLater(TConnection& c) {
    c.later = true;
    c.job.reset();
    c.timed = true;
    c.deadline = NowMs() + m_core.limits.LaterMs;
    Watch(c, c.ended ? 0u : static_cast<unsigned>(EPOLLRDHUP));
    SetEvictable(c, c.ended && !c.known);
    if (c.evictable && c.since < m_leastSince) m_leastSince = c.since;
  }

  void Serve(TConnection& c, unsigned events) {
    if (c.state == TState::Busy) {
      // The client hung up while its handler runs: the answer is dropped
      // and the connection's place is free at once.
      if (events & (EPOLLHUP | EPOLLERR)) {
        Close(c);
        return;
      }
      // The client sent its last byte (it may still read the answer): the
      // connection may make room for others while its handler runs.
      if (events & EPOLLRDHUP) {
        c.ended = true;
        TellClient(c, kClientEnded);
        Watch(c, 0);
        SetEvictable(c, !c.known);
        PublishLeast();
      }
      return;
    }
    if (c.state == TState::Write) {
      if (events & (EPOLLHUP | EPOLLERR)) {
        Close(c);
        return;
      }
      Write(c);
      return;
    }
    // Reading: the head, the body, or what a client sends after its answer.
    char buffer[16384];
    for (int reads = 0; reads < 4; ++reads) {
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (c.state == TState::Linger) continue;  // dropped
        c.in.append(buffer, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buffer) break;
        if (c.in.size() > m_core.limits.MaxHeadBytes + m_core.limits.MaxBodyBytes + 65536) break;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      if (n < 0 || c.state == TState::Linger || c.in.empty()) {
        Close(c);
        return;
      }
      // The client sent its last byte: a whole request in what arrived is
      // still answered, and the connection ends after it.
      c.ended = true;
      break;
    }
    if (c.state == TState::Linger) return;
    // Parsing may answer and close the connection (the object goes).
    const unsigned long long id = c.id;
    const bool ended = c.ended;
    Parse(c);
    if (!ended) return;
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    TConnection& left = *it->second;
    if (left.state == TState::ReadHead || left.state == TState::ReadBody) Close(left);
  }

  // An answer the server makes itself; the connection ends after it.
  // What the client still sends is read and dropped a while, so that it
  // reads the answer rather than a reset connection.
  void Fail(TConnection& c, int status) {
    TShape shape;
    shape.keepAlive = false;
    TResponseData data;
    data.status = status;
    data.body = status == 416 ? std::string() : m_core.StatusPage(status);
    if (!data.body.empty()) data.type = "text/html; charset=utf-8";
    if (status == 503) m_core.FillTryAgain(data);
    auto answer = MakeAnswer(shape, data);
    answer->linger = true;
    c.in.clear();
    StartWrite(c, std::move(answer));
  }

  // 414 when the request line alone passes the bound of the head, else 431.
  int TooLargeStatus(const TConnection& c) const {
    const size_t line = c.in.find("\r\n");
    return line == std::string::npos || line > m_core.limits.MaxHeadBytes ? 414 : 431;
  }

  void Parse(TConnection& c) {
    const TServerLimits& limits = m_core.limits;
    if (c.state == TState::ReadHead) {
      // Blank lines before a request are allowed.
      size_t skip = 0;
      while (skip + 1 < c.in.size() && c.in[skip] == '\r' && c.in[skip + 1] == '\n') skip += 2;
      if (skip) {
        c.in.erase(0, skip);
        c.scanFrom = 0;
      }
      // A head whose end lies beyond the bound is refused all the same: no
      // need to look further.
      const size_t end =
          FindHeadEnd(std::string_view(c.in).substr(0, limits.MaxHeadBytes + 4), c.scanFrom);
      if (end == kHeadBroken) {
        Fail(c, 400);
        return;
      }
      if (end == kHeadNotWhole) {
        if (c.in.size() > limits.MaxHeadBytes) Fail(c, TooLargeStatus(c));
        return;
      }
      if (end + 4 > limits.MaxHeadBytes) {
        Fail(c, TooLargeStatus(c));
        return;
      }
      c.headEnd = end + 4;
      const int status = ParseHead(c, std::string_view(c.in).substr(0, end));
      if (status != 0) {
        Fail(c, status);
        return;
      }
      c.state = TState::ReadBody;
      c.deadline = NowMs() + limits.BodyMs;
      if (c.bodyLength > 0 && !HoldBody(c)) {
        Fail(c, 503);  // the server holds as many bodies as it takes
        return;
      }
      if (c.bodyLength > 0) {
        const std::string* expect = c.request->Find("Expect");
        if (expect && strcasecmp(expect->c_str(), "100-continue") == 0 &&
            c.in.size() == c.headEnd) {
          static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
          [[maybe_unused]] const ssize_t n =
              send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
      }
    }
    if (c.state != TState::ReadBody) return;
    if (c.in.size() - c.headEnd < c.bodyLength) return;
    // The request has arrived whole. Only a POST's body is read (as a
    // form); another's is dropped.
    TRequestData& request = *c.request;
    if (request.method == "POST") request.body.assign(c.in, c.headEnd, c.bodyLength);
    c.in.erase(0, c.headEnd + c.bodyLength);
    ReleaseBody(c);
    c.headEnd = 0;
    c.scanFrom = 0;
    Dispatch(c);
  }

  // Reads the head into the connection's request; 0, or the status of the
  // answer that refuses it.
  int ParseHead(TConnection& c, std::string_view head) {
    auto request = std::make_unique<TRequestData>();
    request->remote = c.address;
    THeadFacts facts;
    if (const int status = ReadHead(head, *request, facts)) return status;
    c.request = std::move(request);
    c.bodyLength = static_cast<size_t>(facts.contentLength);
    c.shape = TShape();
    c.shape.http10 = c.request->minor == 0;
    c.shape.keepAlive = (c.request->minor == 1 ? !facts.close : facts.keepAlive) && !c.ended &&
                        c.requests + 1 < m_core.limits.KeepAliveRequests;
    if (facts.contentLength > m_core.limits.MaxBodyBytes) return 413;
    return 0;
  }

  void Dispatch(TConnection& c) {
    TRequestData& request = *c.request;
    TShape& shape = c.shape;
    const bool head = request.method == "HEAD";
    const bool get = request.method == "GET" || head;
    if (!get && request.method != "POST") {
      Fail(c, 405);
      return;
    }
    shape.head = head;
    shape.get = get;
    const TRoute* route = nullptr;
    for (const TRoute& r : m_core.routes) {
      if ((r.method == "GET") != get) continue;
      if (MatchRoute(r.pattern, request.path, request.matches)) {
        route = &r;
        break;
      }
    }
    if (!route) {
      TResponseData data;
      data.status = 404;
      data.body = m_core.StatusPage(404);
      if (!data.body.empty()) data.type = "text/html; charset=utf-8";
      StartWrite(c, MakeAnswer(shape, data));
      return;
    }
    if (get) {
      const std::string* range = request.Find("Range");
      if (range &&
          ReadRanges(*range, m_core.limits.MaxRanges, shape.ranges) == RangeVerdict::Refuse) {
        if (m_core.rangesRefused) {
          try {
            m_core.rangesRefused(CRequest(request));
          } catch (...) {
          }
        }
        shape.ranges.clear();
        TResponseData data;
        data.status = 416;
        data.headers.emplace_back("Cache-Control", "no-store");
        StartWrite(c, MakeAnswer(shape, data));
        return;
      }
    }
    TDelivery delivery;
    delivery.core = m_core.weak_from_this();
    delivery.loop = m_index;
    delivery.connection = c.id;
    delivery.request = ++c.sequence;
    delivery.address = c.address;
    delivery.shape = shape;
    c.client = std::make_shared<std::atomic<int>>(c.ended ? kClientEnded : kClientHere);
    delivery.client = c.client;
    c.state = TState::Busy;
    c.timed = false;
    SetEvictable(c, false);
    if (route->atOnce) {
      auto answer = m_core.Serve(*route, request, delivery);
      c.request.reset();
      if (answer) {
        StartWrite(c, std::move(answer));
      } else {
        WaitForLater(c);
      }
      return;
    }
    Watch(c, EPOLLRDHUP);
    auto owned = std::shared_ptr<TRequestData>(std::move(c.request));
    CServer::TCore* core = &m_core;
    c.job = std::make_shared<std::atomic<int>>(kJobWaiting);
    m_core.Queue(
        [core, route, owned, delivery, job = c.job] {
          // Not when its connection was closed to make room meanwhile.
          int waiting = kJobWaiting;
          if (!job->compare_exchange_strong(waiting, kJobTaken)) return;
          // Null: the answer was left for later, and the loop is told so.
          core->Deliver(delivery, core->Serve(*route, *owned, delivery));
        },
        false);
    ++m_jobsQueued;
  }

  void TakeAnswers() {
    for (auto& [id, request, answer] : m_ready.TakeAll()) {
      auto it = m_connections.find(id);
      if (it == m_connections.end()) continue;
      TConnection& c = *it->second;
      if (c.state != TState::Busy || c.sequence != request) continue;
      if (!answer) {
        WaitForLater(c);
        continue;
      }
      if (m_core.stopping) answer->close = true;
      StartWrite(c, std::move(answer));
    }
  }

  void StartWrite(TConnection& c, std::unique_ptr<TAnswer> answer) {
    c.job.reset();
    c.state = TState::Write;
    c.later = false;
    c.client.reset();
    SetEvictable(c, false);
    if (answer->known) c.known = true;
    c.answer = std::move(answer);
    c.out = std::move(c.answer->head);
    c.outPos = 0;
    c.part = 0;
    c.inPart = false;
    c.timed = true;
    c.deadline = NowMs() + m_core.limits.AnswerMs;
    Write(c);
  }

  // Fills the output with the next part of the answer; false when the
  // provider failed.
  bool NextPart(TConnection& c) {
    TAnswer& answer = *c.answer;
    constexpr size_t kPart = 256 * 1024;
    for (;;) {
      if (c.inPart && c.partLeft > 0) {
        c.out.clear();
        c.outPos = 0;
        const size_t want = std::min(c.partLeft, kPart);
        std::string& out = c.out;
        CResponse::PartWriter write = [&out, want](const char* data, size_t size) {
          const size_t room = want - std::min(want, out.size());
          out.append(data, std::min(size, room));
          return true;
        };
        bool ok = false;
        try {
          ok = answer.provider && (*answer.provider)(c.partOffset, want, write);
        } catch (...) {
          ok = false;
        }
        if (!ok || out.empty()) return false;
        c.partOffset += out.size();
        c.partLeft -= out.size();
        return true;
      }
      c.inPart = false;
      if (c.part >= answer.parts.size()) return true;  // nothing left: out stays empty
      TSegment& segment = answer.parts[c.part++];
      if (segment.provided) {
        c.inPart = true;
        c.partOffset = segment.offset;
        c.partLeft = segment.length;
        continue;
      }
      c.out = std::move(segment.text);
      c.outPos = 0;
      if (!c.out.empty()) return true;
    }
  }

  // The bytes of the connection's answers the system holds, sent or not,
  // that the client has not acknowledged yet; false when it cannot tell.
  static bool QueuedBytes(const TConnection& c, std::size_t& queued) {
    int bytes = 0;
    if (ioctl(c.fd, SIOCOUTQ, &bytes) != 0 || bytes < 0) return false;
    queued = static_cast<std::size_t>(bytes);
    return true;
  }

  // How often the loop looks whether the client of an answer that waits
  // for room in its socket took bytes meanwhile.
  long long LookEvery() const {
    return std::clamp<long long>(m_core.limits.AnswerMs / 16, 100, 2000);
  }

  // The client of an answer that waits for room in its socket has taken
  // bytes since the last look when the system holds fewer of them for it
  // (a client that reads slowly takes them a little at a time, and the
  // socket, whose buffer has grown to megabytes, says it has room again
  // only once much of it drained): its answer's time runs anew.
  void SeeTaken(TConnection& c, long long now) {
    c.lookAt = now + LookEvery();
    std::size_t queued = 0;
    if (!QueuedBytes(c, queued)) return;
    if (queued < c.queued) c.deadline = now + m_core.limits.AnswerMs;
    c.queued = queued;
  }

  void Write(TConnection& c) {
    for (;;) {
      while (c.outPos < c.out.size()) {
        const ssize_t n =
            send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
        if (n > 0) {
          c.outPos += static_cast<size_t>(n);
          // The socket took bytes: its client took those before them.
          c.deadline = NowMs() + m_core.limits.AnswerMs;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          if (!QueuedBytes(c, c.queued)) c.queued = 0;
          c.lookAt = NowMs() + LookEvery();
          Watch(c, EPOLLOUT);
          return;
        }
        if (n < 0 && errno == EINTR) continue;
        Close(c);
        return;
      }
      c.out.clear();
      c.outPos = 0;
      if (!NextPart(c)) {
        Close(c);  // the answer ends short
        return;
      }
      if (c.out.empty()) break;
    }
    // The answer went out whole.
    const bool close = c.answer->close || m_core.stopping;
    const bool linger = c.answer->linger;
    c.answer.reset();
    c.out.shrink_to_fit();
    ++c.requests;
    if (linger) {
      // What the client still sends is read and dropped for a while, so
      // that it reads the answer instead of a reset connection.
      shutdown(c.fd, SHUT_WR);
      c.state = TState::Linger;
      c.timed = true;
      c.deadline = NowMs() + 2000;
      Watch(c, EPOLLIN | EPOLLRDHUP);
      return;
    }
    if (close) {
      Close(c);
      return;
    }
    StartHead(c, NowMs());
  }

  CServer::TCore& m_core;
  const int m_index;
  int m_epoll = -1;
  int m_wake = -1;
  int m_spare = -1;
  unsigned long long m_nextId = 16;
  std::unordered_map<unsigned long long, std::unique_ptr<TConnection>> m_connections;
  struct TReady {
    unsigned long long connection;
    unsigned long long request;
    std::unique_ptr<TAnswer> answer;
  };
  CInbox<TReady> m_ready;           // answers made by the request threads
  int m_jobsQueued = 0;             // jobs queued in this round, the threads not woken yet
  std::atomic<int> m_evictable{0};  // connections of this loop that may be closed for room
  std::unordered_map<std::string, std::size_t> m_evictableOf;  // ... by client address
  std::atomic<long long> m_leastSince{LLONG_MAX};
  std::atomic<int> m_evictions{0};  // of them, those others asked to close
  // A newcomer waiting for room (Hold), and whether there is one.
  int m_waitingFd = -1;
  std::string m_waitingAddress;
  long long m_waitingSince = 0;
  std::atomic<bool> m_hasWaiting{false};
  std::size_t m_heldBound = 0;  // this loop's share of the bound of held bodies
  std::size_t m_held = 0;       // body bytes held now
  std::size_t m_released = 0;   // ... and given back since the memory was last trimmed
  long long m_lastTrim = 0;
};

}  // namespace

void CServer::TCore::Deliver(const TDelivery& delivery, std::unique_ptr<TAnswer> answer) {
  // The loops stay until the core goes, also after Stop.
  if (delivery.loop < 0 || delivery.loop >= static_cast<int>(loops.size())) return;
  loops[delivery.loop]->Post(delivery.connection, delivery.request, std::move(answer));
}

void CServer::TCore::RoomChanged() {
  if (waitingLoops.load() == 0) return;
  for (auto& loop : loops) loop->WakeIfWaiting();
}

bool CServer::TCore::EvictElsewhere(int except, long long before) {
  std::vector<std::pair<long long, int>> order;  // (since, loop)
  for (int i = 0; i < static_cast<int>(loops.size()); ++i) {
    const long long since = loops[i]->LeastSince();
    if (i != except && (since < before || before == LLONG_MAX)) order.emplace_back(since, i);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [since, i] : order) {
    if (loops[i]->TakeEviction()) return true;
  }
  return false;
}

std::unique_ptr<TAnswer> CServer::TCore::Serve(const TRoute& route, TRequestData& request,
                                               const TDelivery& delivery) {
  bool read = ReadFields(request.query, request.params, limits.MaxFields);
  const std::string* type = request.Find("Content-Type");
  if (read && route.method == "POST" && !request.body.empty() && type &&
      strncasecmp(type->c_str(), "application/x-www-form-urlencoded", 33) == 0) {
    read = ReadFields(request.body, request.params, limits.MaxFields);
  }
  std::string().swap(request.body);  // read, or of no use to the handler
  if (!read) {
    TResponseData data;
    data.status = 413;
    data.body = StatusPage(413);
    if (!data.body.empty()) data.type = "text/html; charset=utf-8";
    return MakeAnswer(delivery.shape, data);
  }
  return RunHandler(route, request, delivery);
}

std::unique_ptr<TAnswer> CServer::TCore::RunHandler(const TRoute& route, TRequestData& request,
                                                    const TDelivery& delivery) {
  TResponseData data;
  data.delivery = &delivery;
  CRequest req(request);
  CResponse res(data);
  try {
    route.handler(req, res);
  } catch (const std::exception& e) {
    data = TResponseData();
    data.status = 500;
    if (onError) {
      try {
        onError(req, res, e.what());
      } catch (...) {
      }
    }
  } catch (...) {
    data = TResponseData();
    data.status = 500;
    if (onError) {
      try {
        onError(req, res, "unknown");
      } catch (...) {
      }
    }
  }
  if (data.later) return nullptr;  // answered when it is finished
  data.delivery = nullptr;
  return MakeAnswer(delivery.shape, data);
}

// ---- the handlers' view ----

const std::string& CRequest::Method() const { return m_data.method; }
const std::string& CRequest::Path() const { return m_data.path; }
const std::string& CRequest::RemoteAddress() const { return m_data.remote; }
std::string CRequest::Match(std::size_t index) const {
  return index < m_data.matches.size() ? m_data.matches[index] : std::string();
}
bool CRequest::HasParam(const char* name) const { return m_data.params.count(name) != 0; }
std::string CRequest::Param(const char* name) const {
  auto it = m_data.params.find(name);
  return it == m_data.params.end() ? std::string() : it->second;
}
const std::multimap<std::string, std::string>& CRequest::Params() const { return m_data.params; }
std::string CRequest::Header(const char* name) const {
  const std::string* value = m_data.Find(name);
  return value ? *value : std::string();
}

void CResponse::SetStatus(int status) { m_data.status = status; }
void CResponse::SetHeader(const std::string& name, const std::string& value) {
  for (auto& [key, old] : m_data.headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) {
      old = value;
      return;
    }
  }
  m_data.headers.emplace_back(name, value);
}
void CResponse::SetContent(std::string body, const std::string& type) {
  m_data.body = std::move(body);
  m_data.type = type;
  m_data.provided = false;
  m_data.provider.reset();
}
void CResponse::SetContentProvider(std::size_t length, const std::string& type, Provider provider) {
  m_data.body.clear();
  m_data.type = type;
  m_data.provided = true;
  m_data.length = length;
  m_data.provider = std::make_shared<Provider>(std::move(provider));
}
void CResponse::MarkKnownClient() { m_data.known = true; }
bool CResponse::HoldFile() {
  if (m_data.fileHold) return true;
  if (!m_data.delivery) return true;  // not served by a server: nothing to count
  auto core = m_data.delivery->core.lock();
  if (!core) return false;
  switch (core->TakeFile(m_data.delivery->address)) {
    case TShares::TTaken::Taken:
      break;
    case TShares::TTaken::OwnFull:
      core->FillTooMany(m_data);
      return false;
    case TShares::TTaken::AllFull:
      core->FillTryAgain(m_data);
      return false;
  }
  m_data.fileHold = std::make_shared<CFileHold>(core, m_data.delivery->address);
  return true;
}
std::shared_ptr<CLaterAnswer> CResponse::Later() {
  if (!m_data.delivery) return nullptr;
  if (m_data.later) return m_data.later;
  auto core = m_data.delivery->core.lock();
  if (!core) return nullptr;
  if (!core->TakeLater(m_data.delivery->address)) {
    core->FillTryAgain(m_data);
    return nullptr;
  }
  m_data.later = std::make_shared<CLater>(*m_data.delivery);
  return m_data.later;
}

// ---- the server ----

CServer::CServer(const TServerLimits& limits) : m_core(std::make_shared<TCore>(limits)) {}

CServer::~CServer() { Stop(); }

void CServer::Get(const std::string& pattern, Handler handler) {
  m_core->routes.push_back({"GET", pattern, std::move(handler), false});
}

void CServer::Post(const std::string& pattern, Handler handler) {
  m_core->routes.push_back({"POST", pattern, std::move(handler), false});
}

void CServer::GetAtOnce(const std::string& pattern, Handler handler) {
  m_core->routes.push_back({"GET", pattern, std::move(handler), true});
}

void CServer::OnRangesRefused(std::function<void(const CRequest&)> told) {
  m_core->rangesRefused = std::move(told);
}

void CServer::OnError(
    std::function<void(const CRequest&, CResponse&, const std::string& what)> handler) {
  m_core->onError = std::move(handler);
}

void CServer::OnStatusPage(std::function<std::string(int status)> page) {
  m_core->statusPage = std::move(page);
}

bool CServer::Bind(const std::string& address, int port, int& bound, BindFailure& failure,
                   std::string& reason) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    failure = BindFailure::Other;
    reason = "invalid address " + address;
    return false;
  }
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    failure = BindFailure::Other;
    reason = SystemMessage(errno);
    return false;
  }
  // Address reuse for a restart while old connections linger, but never a
  // second server on a port in use.
  int yes = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      listen(s, SOMAXCONN) != 0) {
    const int error = errno;
    close(s);
    failure = error == EADDRINUSE                   ? BindFailure::InUse
              : (error == EACCES || error == EPERM) ? BindFailure::Denied
                                                    : BindFailure::Other;
    reason = SystemMessage(error);
    return false;
  }
  socklen_t size = sizeof where;
  getsockname(s, reinterpret_cast<sockaddr*>(&where), &size);
  if (m_core->listenSocket >= 0) close(m_core->listenSocket);
  m_core->listenSocket = s;
  bound = ntohs(where.sin_port);
  failure = BindFailure::None;
  reason.clear();
  return true;
}

bool CServer::Start() {
  TCore& core = *m_core;
  if (core.started || core.listenSocket < 0) return false;
  core.started = true;
  const TServerLimits& limits = core.limits;
  // The processors it may run on (its affinity, its group's quota), not
  // those of the machine.
  core.processors = platform::sys::UsableProcessors();
  int loops = limits.LoopThreads;
  if (loops <= 0) loops = static_cast<int>(std::clamp(core.processors.Usable / 2, 1u, 4u));
  core.loopCount = loops;
  // The connections get what the file limit leaves beyond the files open
  // now, the loops' own and the handlers' reserve.
  rlimit fileLimit{};
  getrlimit(RLIMIT_NOFILE, &fileLimit);
  const std::size_t limit = fileLimit.rlim_cur == RLIM_INFINITY
                                ? std::size_t(1) << 20
                                : static_cast<std::size_t>(fileLimit.rlim_cur);
  // Each loop has three files of its own and may hold a newcomer waiting
  // for room; a few newcomers may be let in past the bound while room is
  // made.
  const std::size_t used = static_cast<std::size_t>(OpenFileCount()) +
                           static_cast<std::size_t>(loops) * 4 + limits.ReservedFiles + 16 +
                           kOverBound;
  std::size_t room = limit > used + 16 ? limit - used : 16;
  room = std::min<std::size_t>(room, 8192);
  core.maxConnections = limits.MaxConnections ? std::min(limits.MaxConnections, room) : room;
  core.maxPerAddress = limits.MaxConnectionsPerAddress
                           ? limits.MaxConnectionsPerAddress
                           : std::max<std::size_t>(16, core.maxConnections / 4);
  core.maxLater =
      limits.MaxLater ? limits.MaxLater : std::max<std::size_t>(1, core.maxConnections * 3 / 4);
  core.maxLaterPerNetwork =
      limits.MaxLaterPerNetwork
          ? limits.MaxLaterPerNetwork
          : std::max<std::size_t>(limits.MaxLaterPerAddress, core.maxLater / 8);
  core.maxStreams =
      limits.MaxStreams ? limits.MaxStreams : std::max<std::size_t>(1, core.maxConnections / 4);
  core.maxStreamsPerAddress = limits.MaxStreamsPerAddress
                                  ? limits.MaxStreamsPerAddress
                                  : std::min<std::size_t>(8, core.maxStreams);
  core.maxStreamsPerNetwork =
      limits.MaxStreamsPerNetwork
          ? limits.MaxStreamsPerNetwork
          : std::max<std::size_t>(core.maxStreamsPerAddress, core.maxStreams / 8);
  for (int i = 0; i < loops; ++i) core.loops.push_back(std::make_unique<CLoop>(core, i, loops));
  for (int i = 0; i < std::max(1, limits.RequestThreads); ++i) {
    auto self = m_core;
    core.workers.emplace_back([self] { self->WorkerLoop(); });
  }
  for (auto& loop : core.loops) {
    CLoop* l = loop.get();
    core.loopThreads.emplace_back([l] { l->Run(); });
  }
  return true;
}

bool CServer::Stop(unsigned waitMs, const std::function<void()>& stopped) {
  TCore& core = *m_core;
  if (core.stopping.exchange(true)) return true;
  {
    std::lock_guard<std::mutex> lock(core.jobsMutex);
    core.jobs.clear();
    core.jobInbox.TakeAll();
  }
  core.WakeWorkers(INT_MAX);
  for (auto& loop : core.loops) loop->Wake();
  for (auto& thread : core.loopThreads) thread.join();
  core.loopThreads.clear();
  if (core.listenSocket >= 0) {
    close(core.listenSocket);
    core.listenSocket = -1;
  }
  if (stopped) stopped();
  bool idle = false;
  {
    std::unique_lock<std::mutex> lock(core.jobsMutex);
    idle = core.workersIdle.wait_for(lock, std::chrono::milliseconds(waitMs),
                                     [&core] { return core.busyWorkers == 0; });
  }
  // The request threads end on their own, the running handlers' too (each
  // holds the core): waiting for threads that run behind others on a busy
  // machine would only hold the end.
  for (auto& worker : core.workers) worker.detach();
  core.workers.clear();
  return idle;
}

unsigned long long CServer::Cut() const { return m_core->cut; }
unsigned long long CServer::Refused() const { return m_core->refused; }
unsigned long long CServer::Evicted() const { return m_core->evicted; }
std::size_t CServer::OpenConnections() const { return m_core->connections; }
std::size_t CServer::OpenFiles() const { return m_core->open; }
std::size_t CServer::MaxConnections() const { return m_core->maxConnections; }
std::size_t CServer::MaxConnectionsPerAddress() const { return m_core->maxPerAddress; }
std::size_t CServer::MaxLaterPerNetwork() const { return m_core->maxLaterPerNetwork; }
std::size_t CServer::MaxStreamsPerAddress() const { return m_core->maxStreamsPerAddress; }
std::size_t CServer::MaxStreamsPerNetwork() const { return m_core->maxStreamsPerNetwork; }
std::size_t CServer::MaxStreams() const { return m_core->maxStreams; }
platform::sys::TProcessors CServer::Processors() const { return m_core->processors; }
int CServer::LoopThreads() const { return m_core->loopCount; }

}  // namespace platform::http
