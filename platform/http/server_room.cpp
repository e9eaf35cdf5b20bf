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

namespace {

// Raises `count` by one when it is below `bound`.
bool TakeBelow(std::atomic<std::size_t>& count, std::size_t bound) {
  std::size_t seen = count.load();
  do {
    if (seen >= bound) return false;
  } while (!count.compare_exchange_weak(seen, seen + 1));
  return true;
}

// One of a client's shares (its address's, its network's, all's).
TTaken TakeShare(std::atomic<std::size_t>& ofAddress, std::atomic<std::size_t>& ofNetwork,
                 std::atomic<std::size_t>& ofAll, std::size_t maxOfAddress,
                 std::size_t maxOfNetwork, std::size_t maxOfAll) {
  if (!TakeBelow(ofAddress, maxOfAddress)) return TTaken::OwnFull;
  if (!TakeBelow(ofNetwork, maxOfNetwork)) {
    --ofAddress;
    return TTaken::OwnFull;
  }
  if (!TakeBelow(ofAll, maxOfAll)) {
    --ofNetwork;
    --ofAddress;
    return TTaken::AllFull;
  }
  return TTaken::Taken;
}

// The tally of `key` in `table`, made when it has none (or it was
// forgotten).
std::shared_ptr<TTally> TallyOf(std::unordered_map<std::string, std::weak_ptr<TTally>>& table,
                                const std::string& key) {
  std::weak_ptr<TTally>& kept = table[key];
  std::shared_ptr<TTally> tally = kept.lock();
  if (!tally) {
    tally = std::make_shared<TTally>();
    kept = tally;
  }
  return tally;
}

void Sweep(std::unordered_map<std::string, std::weak_ptr<TTally>>& table) {
  for (auto it = table.begin(); it != table.end();) {
    it = it->second.expired() ? table.erase(it) : std::next(it);
  }
}

}  // namespace

std::shared_ptr<TTally> CCounts::Of(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_addresses.size() >= m_sweepAt) {
    // The tallies nothing counts by any more go; the next look when the
    // table has doubled again.
    Sweep(m_addresses);
    Sweep(m_networks);
    m_sweepAt = std::max<std::size_t>(64, m_addresses.size() * 2);
  }
  std::shared_ptr<TTally> tally = TallyOf(m_addresses, address);
  if (!tally->network) tally->network = TallyOf(m_networks, NetworkOfAddress(address));
  return tally;
}

bool CCounts::Admit(TTally& client, bool overBound) {
  if (!TakeBelow(client.files, maxPerAddress)) return false;
  if (!TakeBelow(m_open, maxConnections + (overBound ? CServer::kOverBound : 0))) {
    --client.files;
    return false;
  }
  return true;
}

void CCounts::Leave(TTally& client) {
  --client.files;
  --m_open;
}

bool CCounts::TakeLater(TTally& client) {
  return TakeShare(client.later, client.network->later, m_later, maxLaterPerAddress,
                   maxLaterPerNetwork, maxLater) == TTaken::Taken;
}

void CCounts::GiveLaterBack(TTally& client) {
  --client.later;
  --client.network->later;
  --m_later;
}

TTaken CCounts::TakeStream(TTally& client) {
  return TakeShare(client.streams, client.network->streams, m_streams, maxStreamsPerAddress,
                   maxStreamsPerNetwork, maxStreams);
}

void CCounts::GiveStreamBack(TTally& client) {
  --client.streams;
  --client.network->streams;
  --m_streams;
}

// ---- an event loop's room-making ----

// Takes another loop's request for a place, when this loop has one to
// give beyond those asked of it already: a connection that may be closed,
// or, for a newcomer, a request waiting for a request thread from an
// address that has more of them than the newcomer's would hold (as of the
// loop's last look). The place is made when the loop next reads its
// wake-up (TakeAskedPlaces).
bool CLoop::TakeEviction(TPlaceAsked asked) {
  int wanted = m_evictions.load();
  do {
    int spare = m_evictable.load();
    if (asked.newcomer && m_mostQueued.load() > asked.held + 1) spare += m_waitingJobs.load();
    if (spare - wanted <= 0) return false;
  } while (!m_evictions.compare_exchange_weak(wanted, wanted + 1));
  ++m_core.owed;
  m_asked.Put(asked);
  Wake();
  return true;
}

// Makes the places other loops asked of this one for newcomers they let in
// past the bound. When this loop has none to give any more (it made room
// for its own newcomers meanwhile, or its requests were taken by request
// threads), another is asked in its place while the bound is still passed:
// the room is owed until it is made.
void CLoop::TakeAskedPlaces() {
  const std::vector<TPlaceAsked> asked = m_asked.TakeAll();
  if (asked.empty()) return;
  m_evictions -= static_cast<int>(asked.size());
  for (const TPlaceAsked& place : asked) {
    if (!CloseLeast(false) && !(place.newcomer && DropWaitingRequest(place.held)) &&
        m_core.counts.Open() > m_core.counts.maxConnections) {
      m_core.EvictElsewhere(m_index, LLONG_MAX, place);
    }
    --m_core.owed;
  }
  m_core.RoomChanged();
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
  return c.state == TState::Busy && !c.later && !c.known && c.job && c.job->Waiting();
}

// Makes room for a newcomer whose address holds `held` files when no
// connection may be closed for it, every one having its request under way:
// on a busy machine, whose processor the request threads (running lower)
// get little of, a flood's requests come faster than they are served and
// fill the table. Of the address with most requests waiting for a request
// thread (more than the newcomer's address would hold with the newcomer),
// the request that came last is dropped before a thread takes it, and its
// client is told to try again (503); no known user's. False when there is
// none.
bool CLoop::DropWaitingRequest(std::size_t held) {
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
    if (!last->job->Drop()) continue;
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

// A connection's request goes to the request threads: counted (when it is
// no known user's) by its address until its answer comes or it closes.
void CLoop::QueueJob(TConnection& c) {
  const bool counted = !c.known;
  c.job = std::make_shared<CJob>(counted ? &m_waitingJobs : nullptr);
  if (!counted) return;
  const std::size_t queued = ++m_queuedOf[c.address];
  if (queued > m_mostQueued) m_mostQueued = queued;
}

// The connection's request is no longer with the request threads.
void CLoop::ReleaseJob(TConnection& c) {
  if (!c.job) return;
  if (c.job->Counted()) {
    auto it = m_queuedOf.find(c.address);
    if (it != m_queuedOf.end() && --it->second == 0) m_queuedOf.erase(it);
  }
  c.job.reset();
}

// Tells the other loops the most requests one address has handed to the
// request threads and not answered yet (as the loop sees it: those a
// thread took meanwhile still count).
void CLoop::PublishQueued() {
  std::size_t most = 0;
  for (const auto& [address, queued] : m_queuedOf) most = std::max(most, queued);
  m_mostQueued = most;
}

// Keeps room for the body `c` announced within this loop's share of the
// server's bound, closing stalled bodies if need be (CloseLeast, with
// bodies only); false when there is no room.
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

bool CServer::TCore::EvictElsewhere(int except, long long before, detail::TPlaceAsked asked) {
  std::vector<std::pair<long long, int>> order;  // (since, loop)
  for (int i = 0; i < static_cast<int>(loops.size()); ++i) {
    const long long since = loops[i]->LeastSince();
    if (i != except && (since < before || before == LLONG_MAX)) order.emplace_back(since, i);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [since, i] : order) {
    if (loops[i]->TakeEviction(asked)) return true;
  }
  return false;
}

detail::TTaken CServer::TCore::TakeFile(detail::TTally& client) {
  const detail::TTaken taken = counts.TakeStream(client);
  if (taken != detail::TTaken::Taken) return taken;
  if (counts.Admit(client) || (!counts.AddressFull(client) && counts.MayGoOver() &&
                               EvictElsewhere(-1, LLONG_MAX) && counts.Admit(client, true))) {
    return detail::TTaken::Taken;
  }
  counts.GiveStreamBack(client);
  return detail::TTaken::AllFull;
}

}  // namespace platform::http
