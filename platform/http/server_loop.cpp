// An event loop (server_loop.h). Compiled with UTF-8 literals (the
// protocol's texts).
#include "platform/http/server_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/http/server_clock.h"
#include "platform/http/server_core.h"

namespace platform::http::detail {

CLoop::CLoop(CServer::TCore& core, int index, int count) : m_core(core), m_index(index) {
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

CLoop::~CLoop() {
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

void CLoop::Run() {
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
        TakeAskedPlaces();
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
      PublishQueued();
      TrimMemory(now);
      RetryWaiting();
    }
    // The request threads are woken once for the requests of the round.
    if (m_jobsQueued > 0) {
      m_core.threads.Wake(m_jobsQueued);
      m_jobsQueued = 0;
    }
  }
  for (auto& [id, connection] : m_connections) CloseSocket(*connection);
  m_connections.clear();
  if (m_waitingFd >= 0) {
    close(m_waitingFd);
    m_waitingFd = -1;
    m_waitingTally.reset();
    --m_core.connections;
  }
}

void CLoop::Wake() {
  const unsigned long long one = 1;
  [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
}

void CLoop::Post(unsigned long long connection, unsigned long long request,
                 std::unique_ptr<TAnswer> answer) {
  m_ready.Put({connection, request, std::move(answer)});
  Wake();
}

void CLoop::Watch(TConnection& c, unsigned events) {
  if (c.events == events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = c.id;
  epoll_ctl(m_epoll, c.events == 0xFFFFFFFFu ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &event);
  c.events = events;
}

// The client of the request being handled is `state` (TClientState):
// an answer left for later sees it.
void CLoop::TellClient(TConnection& c, int state) {
  if (!c.client) return;
  int seen = c.client->load();
  while (seen < state && !c.client->compare_exchange_weak(seen, state)) {
  }
}

void CLoop::CloseSocket(TConnection& c) {
  if (c.fd < 0) return;
  TellClient(c, kClientClosed);
  c.client.reset();
  // A request still waiting for a request thread never reaches its handler:
  // its client is gone, or was told to try again.
  if (c.job) c.job->Drop();
  ReleaseJob(c);
  SetEvictable(c, false);
  c.in.clear();
  ReleaseBody(c);
  close(c.fd);
  c.fd = -1;
  m_core.Leave(*c.tally);
  c.tally.reset();
  --m_core.connections;
}

void CLoop::Close(TConnection& c) {
  CloseSocket(c);
  m_connections.erase(c.id);
}

// Tells the client to try again a moment later (with the page of a 503),
// as far as the socket takes it at once; the connection ends after it.
void CLoop::SendTryAgain(int fd) {
  TShape shape;
  shape.keepAlive = false;
  TResponseData data;
  m_core.FillTryAgain(data);
  const std::string busy = MakeAnswer(shape, data)->head;
  [[maybe_unused]] const ssize_t n =
      send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Answers a connection that cannot be taken with 503 and closes it.
void CLoop::Refuse(int fd) {
  ++m_core.refused;
  SendTryAgain(fd);
  close(fd);
}

void CLoop::Accept() {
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
    std::shared_ptr<TTally> client = m_core.counts.Of(address);
    switch (Enter(*client)) {
      case TDoor::In:
        Take(fd, address, std::move(client));
        break;
      case TDoor::Refused:
        Refuse(fd);
        break;
      case TDoor::Wait:
        Hold(fd, address, std::move(client));
        return;
    }
  }
}

// Lets a newcomer in when there is room or room can be made (the order is
// server_room.h's).
CLoop::TDoor CLoop::Enter(TTally& client) {
  CCounts& counts = m_core.counts;
  bool admitted = counts.Admit(client);
  if (!admitted && !counts.AddressFull(client)) {
    // The answers the request threads made meanwhile go out first: their
    // connections are no longer under way, and may end or wait idle.
    TakeAnswers();
    admitted = counts.Admit(client);
  }
  if (!admitted && !counts.AddressFull(client)) {
    // The connection that has done least makes room: this loop's, or
    // another's that has waited longer, closed by that loop (the
    // newcomer is counted meanwhile, a few past the bound at most).
    const std::size_t held = client.files;
    TConnection* least = Least(false);
    if (counts.MayGoOver() && m_core.EvictElsewhere(m_index, least ? least->since : LLONG_MAX)) {
      admitted = counts.Admit(client, true);
    } else if (least && CloseLeast(false)) {
      // Room was made: a newcomer another loop let in a moment ago
      // past the bound may still wait for its own room.
      admitted = counts.Admit(client, true);
    } else if (counts.MayGoOver() && m_core.EvictElsewhere(m_index, LLONG_MAX)) {
      admitted = counts.Admit(client, true);
    } else if (DropWaitingRequest(held)) {
      admitted = counts.Admit(client, true);
    } else if (counts.MayGoOver() &&
               m_core.EvictElsewhere(m_index, LLONG_MAX, TPlaceAsked{true, held})) {
      admitted = counts.Admit(client, true);
    }
  }
  if (admitted) return TDoor::In;
  // The newcomers let in past the bound took all the bound allows, and
  // this loop has no connection of its own to close: the loops asked for
  // their room have not closed them yet (on a busy machine a loop may
  // wait for a processor a while). The newcomer waits for that room
  // rather than being refused while the table holds connections that did
  // nothing.
  if (m_core.owed > 0 && !counts.AddressFull(client)) return TDoor::Wait;
  // No room is owed any more: the last owed may have been made since the
  // look above (a loop gives its place back before it says it owes none).
  return counts.Admit(client) ? TDoor::In : TDoor::Refused;
}

// Takes the connection of a newcomer let in.
void CLoop::Take(int fd, const std::string& address, std::shared_ptr<TTally> client) {
  ++m_core.connections;
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto connection = std::make_unique<TConnection>();
  TConnection& c = *connection;
  c.fd = fd;
  c.id = ++m_nextId;
  c.address = address;
  c.tally = std::move(client);
  c.events = 0xFFFFFFFFu;  // not watched yet
  m_connections.emplace(c.id, std::move(connection));
  StartHead(c, NowMs());
}

// Holds a newcomer that waits for room (TDoor::Wait): the loop takes no
// other meanwhile (they wait in the listening socket's queue, for the
// other loops), and lets it in, or refuses it, once the room is made or
// will not be, or its head's time ran out. One such connection per loop,
// within the room the file limit keeps beyond the bound; counted as open.
void CLoop::Hold(int fd, const std::string& address, std::shared_ptr<TTally> client) {
  m_waitingFd = fd;
  m_waitingAddress = address;
  m_waitingTally = std::move(client);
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
void CLoop::RetryWaiting() {
  if (m_waitingFd < 0 || m_core.stopping) return;
  const TDoor door = Enter(*m_waitingTally);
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
    Take(fd, m_waitingAddress, std::move(m_waitingTally));
  } else {
    Refuse(fd);
  }
  m_waitingTally.reset();
}

void CLoop::Expire(long long now) {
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
void CLoop::WaitForLater(TConnection& c) {
  c.later = true;
  ReleaseJob(c);
  c.timed = true;
  c.deadline = NowMs() + m_core.limits.LaterMs;
  Watch(c, c.ended ? 0u : static_cast<unsigned>(EPOLLRDHUP));
  SetEvictable(c, c.ended && !c.known);
  if (c.evictable && c.since < m_leastSince) m_leastSince = c.since;
}

namespace {

// Whether the client of a connection is gone: the connection was reset, or
// both its ways are shut. The system hands over the bytes that came before
// a reset first, so a whole request may be read from a client that went.
bool ClientGone(int fd) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

void CLoop::Dispatch(TConnection& c) {
  // Whichever way the request was read (the loop's own events, a room's
  // look at a connection with bytes unread, a request that came with the
  // one before), no handler begins for a client that went.
  if (ClientGone(c.fd)) {
    Close(c);
    return;
  }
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
  delivery.tally = c.tally;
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
  QueueJob(c);
  m_core.threads.Queue(
      [core, route, owned, delivery, job = c.job] {
        // Not when its connection closed meanwhile.
        if (!job->Take()) return;
        // Null: the answer was left for later, and the loop is told so.
        core->Deliver(delivery, core->Serve(*route, *owned, delivery));
      },
      false);
  ++m_jobsQueued;
}

void CLoop::TakeAnswers() {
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

}  // namespace platform::http::detail

namespace platform::http {

void CServer::TCore::Deliver(const detail::TDelivery& delivery,
                             std::unique_ptr<detail::TAnswer> answer) {
  // The loops stay until the core goes, also after Stop.
  if (delivery.loop < 0 || delivery.loop >= static_cast<int>(loops.size())) return;
  loops[delivery.loop]->Post(delivery.connection, delivery.request, std::move(answer));
}

}  // namespace platform::http
