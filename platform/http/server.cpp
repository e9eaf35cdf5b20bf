// The HTTP server: its public face (server.h) and its start and end. Its
// rooms: the making of answers (server_answer.h), the hand-off to the
// request threads (server_handoff.h), what the clients hold and who makes
// room for whom (server_room.h), a connection's reading and writing
// (server_connection.h) and the event loop that ties them (server_loop.h).
// Compiled with UTF-8 literals (the protocol's texts); it holds no text of
// the program's own.
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <locale.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/http/request_reader.h"
#include "platform/http/server_core.h"
#include "platform/http/server_loop.h"
#include "platform/text/cp932.h"

namespace platform::http {

using detail::MakeAnswer;
using detail::TAnswer;
using detail::TDelivery;
using detail::TRoute;

namespace {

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

// An answer left for later: made on a request thread when finished.
// Counted against its client's address and network (CCounts::TakeLater)
// until it is finished or goes.
class CLater : public CLaterAnswer {
 public:
  explicit CLater(const TDelivery& delivery) : m_delivery(delivery) {}
  ~CLater() override {
    if (!m_finished.exchange(true)) GiveBack();
  }
  bool ClientGone() const override {
    return m_delivery.client && m_delivery.client->load() != detail::kClientHere;
  }
  void Finish(std::function<void(CResponse&)> fill) override {
    if (m_finished.exchange(true)) return;
    GiveBack();
    auto core = m_delivery.core.lock();
    if (!core || core->stopping) return;
    const TDelivery delivery = m_delivery;
    core->threads.Queue([delivery, fill = std::move(fill)] {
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
    if (auto core = m_delivery.core.lock()) core->counts.GiveLaterBack(*m_delivery.tally);
  }

  TDelivery m_delivery;
  std::atomic<bool> m_finished{false};
};

// The count of a file an answer streams (CResponse::HoldFile), as a file
// and as a stream of its address, given back when the answer is done or
// dropped.
class CFileHold {
 public:
  CFileHold(std::weak_ptr<CServer::TCore> core, std::shared_ptr<detail::TTally> client)
      : m_core(std::move(core)), m_client(std::move(client)) {}
  ~CFileHold() {
    if (auto core = m_core.lock()) {
      core->Leave(*m_client);
      core->counts.GiveStreamBack(*m_client);
    }
  }
  CFileHold(const CFileHold&) = delete;
  CFileHold& operator=(const CFileHold&) = delete;

 private:
  std::weak_ptr<CServer::TCore> m_core;
  std::shared_ptr<detail::TTally> m_client;
};

}  // namespace

// ---- the core's answers ----

void CServer::TCore::FillTryAgain(TResponseData& data) const {
  data.status = 503;
  data.headers = {{"Retry-After", "1"}, {"Cache-Control", "no-store"}};
  data.body = StatusPage(503);
  data.type = data.body.empty() ? std::string() : std::string("text/html; charset=utf-8");
  data.provided = false;
  data.provider.reset();
}

void CServer::TCore::FillTooMany(TResponseData& data) const {
  FillTryAgain(data);
  data.status = 429;
  data.headers = {{"Retry-After", "10"}, {"Cache-Control", "no-store"}};
  data.body = StatusPage(429);
  data.type = data.body.empty() ? std::string() : std::string("text/html; charset=utf-8");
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
  switch (core->TakeFile(*m_data.delivery->tally)) {
    case detail::TTaken::Taken:
      break;
    case detail::TTaken::OwnFull:
      core->FillTooMany(m_data);
      return false;
    case detail::TTaken::AllFull:
      core->FillTryAgain(m_data);
      return false;
  }
  m_data.fileHold = std::make_shared<CFileHold>(core, m_data.delivery->tally);
  return true;
}
std::shared_ptr<CLaterAnswer> CResponse::Later() {
  if (!m_data.delivery) return nullptr;
  if (m_data.later) return m_data.later;
  auto core = m_data.delivery->core.lock();
  if (!core) return nullptr;
  if (!core->counts.TakeLater(*m_data.delivery->tally)) {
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
  detail::CCounts& counts = core.counts;
  counts.maxConnections = limits.MaxConnections ? std::min(limits.MaxConnections, room) : room;
  counts.maxPerAddress = limits.MaxConnectionsPerAddress
                             ? limits.MaxConnectionsPerAddress
                             : std::max<std::size_t>(16, counts.maxConnections / 4);
  counts.maxLater =
      limits.MaxLater ? limits.MaxLater : std::max<std::size_t>(1, counts.maxConnections * 3 / 4);
  counts.maxLaterPerAddress = limits.MaxLaterPerAddress;
  counts.maxLaterPerNetwork =
      limits.MaxLaterPerNetwork
          ? limits.MaxLaterPerNetwork
          : std::max<std::size_t>(limits.MaxLaterPerAddress, counts.maxLater / 8);
  counts.maxStreams =
      limits.MaxStreams ? limits.MaxStreams : std::max<std::size_t>(1, counts.maxConnections / 4);
  counts.maxStreamsPerAddress = limits.MaxStreamsPerAddress
                                    ? limits.MaxStreamsPerAddress
                                    : std::min<std::size_t>(8, counts.maxStreams);
  counts.maxStreamsPerNetwork =
      limits.MaxStreamsPerNetwork
          ? limits.MaxStreamsPerNetwork
          : std::max<std::size_t>(counts.maxStreamsPerAddress, counts.maxStreams / 8);
  for (int i = 0; i < loops; ++i)
    core.loops.push_back(std::make_unique<detail::CLoop>(core, i, loops));
  for (int i = 0; i < std::max(1, limits.RequestThreads); ++i) {
    auto self = m_core;
    core.workers.emplace_back([self] { self->threads.Run(self->limits.ThreadNice); });
  }
  for (auto& loop : core.loops) {
    detail::CLoop* l = loop.get();
    core.loopThreads.emplace_back([l] { l->Run(); });
  }
  return true;
}

bool CServer::Stop(unsigned waitMs, const std::function<void()>& stopped) {
  TCore& core = *m_core;
  if (core.stopping.exchange(true)) return true;
  core.threads.DropWaiting();
  core.threads.Wake(INT_MAX);
  for (auto& loop : core.loops) loop->Wake();
  for (auto& thread : core.loopThreads) thread.join();
  core.loopThreads.clear();
  if (core.listenSocket >= 0) {
    close(core.listenSocket);
    core.listenSocket = -1;
  }
  if (stopped) stopped();
  const bool idle = core.threads.WaitIdle(waitMs);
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
std::size_t CServer::OpenFiles() const { return m_core->counts.Open(); }
std::size_t CServer::MaxConnections() const { return m_core->counts.maxConnections; }
std::size_t CServer::MaxConnectionsPerAddress() const { return m_core->counts.maxPerAddress; }
std::size_t CServer::MaxLaterPerNetwork() const { return m_core->counts.maxLaterPerNetwork; }
std::size_t CServer::MaxStreamsPerAddress() const { return m_core->counts.maxStreamsPerAddress; }
std::size_t CServer::MaxStreamsPerNetwork() const { return m_core->counts.maxStreamsPerNetwork; }
std::size_t CServer::MaxStreams() const { return m_core->counts.maxStreams; }
platform::sys::TProcessors CServer::Processors() const { return m_core->processors; }
int CServer::LoopThreads() const { return m_core->loopCount; }

}  // namespace platform::http
