// What the clients hold and who makes room for whom (server_room.h): the
// counts, and an event loop's room-making.
#include "platform/http/server_room.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/http/network.h"
#include "platform/http/server_core.h"
#include "platform/http/server_loop.h"

namespace platform::http::detail {

// ---- the counts ----

TShares::TTaken TShares::Take(const std::string& address, const std::string& network,
                              std::size_t maxOfAddress, std::size_t maxOfNetwork,
                              std::size_t maxOfAll) {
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

void TShares::GiveBack(const std::string& address, const std::string& network) {
  auto byAddress = perAddress.find(address);
  if (byAddress != perAddress.end() && --byAddress->second == 0) perAddress.erase(byAddress);
  auto byNetwork = perNetwork.find(network);
  if (byNetwork != perNetwork.end() && --byNetwork->second == 0) perNetwork.erase(byNetwork);
  if (all > 0) --all;
}

bool CCounts::Admit(const std::string& address, bool overBound) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t& count = m_perAddress[address];
  if (count >= maxPerAddress || m_open >= maxConnections + (overBound ? CServer::kOverBound : 0)) {
    if (count == 0) m_perAddress.erase(address);
    return false;
  }
  ++count;
  ++m_open;
  return true;
}

void CCounts::Leave(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_perAddress.find(address);
  if (it != m_perAddress.end() && --it->second == 0) m_perAddress.erase(it);
  --m_open;
}

bool CCounts::AddressFull(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_perAddress.find(address);
  return it != m_perAddress.end() && it->second >= maxPerAddress;
}

std::size_t CCounts::FilesOf(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_perAddress.find(address);
  return it == m_perAddress.end() ? 0 : it->second;
}

bool CCounts::TakeLater(const std::string& address) {
  const std::string network = NetworkOfAddress(address);
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_later.Take(address, network, maxLaterPerAddress, maxLaterPerNetwork, maxLater) ==
         TShares::TTaken::Taken;
}

void CCounts::GiveLaterBack(const std::string& address) {
  const std::string network = NetworkOfAddress(address);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_later.GiveBack(address, network);
}

TShares::TTaken CCounts::TakeStream(const std::string& address) {
  const std::string network = NetworkOfAddress(address);
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_streams.Take(address, network, maxStreamsPerAddress, maxStreamsPerNetwork, maxStreams);
}

void CCounts::GiveStreamBack(const std::string& address) {
  const std::string network = NetworkOfAddress(address);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_streams.GiveBack(address, network);
}

// ---- an event loop's room-making ----

// Takes a request to close the connection that has done least, when this
// loop has one to spare.
bool CLoop::TakeEviction() {
  int wanted = m_evictions.load();
  do {
    if (m_evictable.load() - wanted <= 0) return false;
  } while (!m_evictions.compare_exchange_weak(wanted, wanted + 1));
  ++m_core.owed;
  Wake();
  return true;
}

void CLoop::SetEvictable(TConnection& c, bool evictable) {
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

// Closes a connection to make room; one whose request is under way is
// told to try again (a request no request thread took yet is dropped).
void CLoop::Evict(TConnection& c) {
  ++m_core.evicted;
  if (c.job) DropJob(*c.job);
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
bool CLoop::CloseLeast(bool bodiesOnly) {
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
bool CLoop::WaitsForThread(const TConnection& c) {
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
bool CLoop::DropWaitingRequest(const std::string& address) {
  const std::size_t held = m_core.counts.FilesOf(address);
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
    if (!DropJob(*last->job)) continue;
    Evict(*last);
    return true;
  }
  return false;
}

// Whether the client of a connection that reads its request sent bytes
// not read yet.
bool CLoop::HasUnread(const TConnection& c) {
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
TConnection* CLoop::Least(bool bodiesOnly) {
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
void CLoop::PublishLeast() {
  const TConnection* least = Least(false);
  m_leastSince = least ? least->since : LLONG_MAX;
}

// Keeps room for the body `c` announced within this loop's share of the
// server's bound, closing stalled bodies that waited longest if need be;
// false when there is no room.
bool CLoop::HoldBody(TConnection& c) {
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
void CLoop::ReleaseBody(TConnection& c) {
  if (c.held == 0) return;
  m_held -= c.held;
  m_released += c.held;
  c.held = 0;
  if (c.in.capacity() > 64 * 1024) std::string(c.in).swap(c.in);
}

// Hands the memory of bodies that went back to the system now and then.
void CLoop::TrimMemory(long long now) {
  if (m_released < (4u << 20) || now - m_lastTrim < 1000) return;
  m_released = 0;
  m_lastTrim = now;
  malloc_trim(0);
}

}  // namespace platform::http::detail

// ---- room across the loops ----

namespace platform::http {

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

detail::TShares::TTaken CServer::TCore::TakeFile(const std::string& address) {
  const detail::TShares::TTaken taken = counts.TakeStream(address);
  if (taken != detail::TShares::TTaken::Taken) return taken;
  if (counts.Admit(address) || (!counts.AddressFull(address) && counts.MayGoOver() &&
                                EvictElsewhere(-1, LLONG_MAX) && counts.Admit(address, true))) {
    return detail::TShares::TTaken::Taken;
  }
  GiveStreamBack(address);
  return detail::TShares::TTaken::AllFull;
}

}  // namespace platform::http
