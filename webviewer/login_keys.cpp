/*
 * Accepts each login key once per address while it is remembered, and paces how often an address
 * may be served, both in bounded memory. CUsedLoginKeys keeps key ids per address; when there are
 * too many it drops the oldest and leaves a floor, a tick at or before which keys are refused. The
 * methods ending in Locked need m_mutex held by the caller, and m_count and m_networks must follow
 * every key added or removed. CKeyPace is separate and stores one due tick per address.
 */
#include "webviewer/login_keys.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/http/network.h"

namespace {
// Ticks wrap around: what is compared is how long ago a tick was.
DWORD Age(DWORD now, DWORD tick) { return now - tick; }
}  // namespace

// The shares come from the value passed in, not from the raised m_most: 65536 gives 256 keys per
// address and 4096 per network, while 10 gives a total of 64 with shares of 16 and 64.
CUsedLoginKeys::CUsedLoginKeys(DWORD lifetimeMs, size_t most)
    : m_lifetimeMs(lifetimeMs),
      m_most(std::max<size_t>(most, 64)),
      m_mostPerAddress(std::max<size_t>(16, most / 256)),
      m_mostPerNetwork(std::max<size_t>(64, most / 16)) {}

// Creates a zero entry for a new network, so Take can count its first key. Code that removes keys
// uses find instead and erases a count that reaches zero.
size_t& CUsedLoginKeys::NetworkCount(const std::string& network) { return m_networks[network]; }

// A key exactly as old as the lifetime is still kept. The floor falls under the same test, as the
// dropped keys it stands for are by then past the lifetime too.
void CUsedLoginKeys::ExpireLocked(TAddress& record, DWORD now) {
  const auto stale = [&](const std::pair<unsigned long long, DWORD>& key) {
    return Age(now, key.second) > m_lifetimeMs;
  };
  const size_t before = record.keys.size();
  record.keys.erase(std::remove_if(record.keys.begin(), record.keys.end(), stale),
                    record.keys.end());
  const size_t gone = before - record.keys.size();
  if (gone > 0) {
    m_count -= gone;
    auto network = m_networks.find(record.network);
    if (network != m_networks.end() && (network->second -= gone) == 0) m_networks.erase(network);
  }
  if (record.floorSet && Age(now, record.floor) > m_lifetimeMs) record.floorSet = false;
}

void CUsedLoginKeys::ThinLocked(TAddress& record, DWORD now) {
  if (record.keys.empty()) return;
  // The keys made longest ago first.
  std::sort(record.keys.begin(), record.keys.end(), [now](const auto& a, const auto& b) {
    return Age(now, a.second) > Age(now, b.second);
  });
  // Half go, rounded down, but at least one: 17 keys lose 8, and a single key is dropped.
  const size_t gone = std::max<size_t>(1, record.keys.size() / 2);
  const DWORD newest = record.keys[gone - 1].second;
  // The floor only moves to a later tick. With a floor aged 500 ms, dropping keys up to an age of
  // 300 ms moves it; dropping only keys older than 500 ms does not. Otherwise keys dropped earlier
  // would be accepted again.
  if (!record.floorSet || Age(now, newest) < Age(now, record.floor)) record.floor = newest;
  record.floorSet = true;
  record.keys.erase(record.keys.begin(), record.keys.begin() + static_cast<std::ptrdiff_t>(gone));
  m_count -= gone;
  auto network = m_networks.find(record.network);
  if (network != m_networks.end() && (network->second -= gone) == 0) m_networks.erase(network);
}

void CUsedLoginKeys::ThinHeaviestLocked(const std::string* network, size_t target, DWORD now) {
  // The addresses by the keys their network holds, then by their own; a
  // pass over them thins one after the other down to the target.
  std::vector<std::pair<std::pair<size_t, size_t>, TAddress*>> order;
  for (auto& [address, record] : m_addresses) {
    if (record.keys.empty() || (network && record.network != *network)) continue;
    auto held = m_networks.find(record.network);
    const size_t ofNetwork = held == m_networks.end() ? 0 : held->second;
    order.push_back({{ofNetwork, record.keys.size()}, &record});
  }
  // The weights are taken once and not refreshed while thinning. Within a single network the first
  // number is equal for all, so the address with the most keys goes first.
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  const auto kept = [&] {
    if (!network) return m_count;
    auto held = m_networks.find(*network);
    return held == m_networks.end() ? size_t(0) : held->second;
  };
  for (auto& [weight, record] : order) {
    // The count is looked up anew each time, because ThinLocked lowers it and may erase the
    // network's entry.
    if (kept() <= target) break;
    ThinLocked(*record, now);
  }
}

void CUsedLoginKeys::SweepLocked(DWORD now) {
  size_t floorsAlone = 0;
  for (auto it = m_addresses.begin(); it != m_addresses.end();) {
    ExpireLocked(it->second, now);
    // A record with a floor must stay even without keys, or its dropped keys would be accepted
    // again.
    if (it->second.keys.empty() && !it->second.floorSet) {
      it = m_addresses.erase(it);
      continue;
    }
    if (it->second.keys.empty()) ++floorsAlone;
    ++it;
  }
  if (floorsAlone <= m_most / 2) return;
  // Floors alone, of addresses thinned to nothing: the half set longest
  // ago goes (their forgotten keys could be sent once more, each for one
  // entry).
  std::vector<DWORD> ages;
  for (const auto& [address, record] : m_addresses) {
    if (record.keys.empty()) ages.push_back(Age(now, record.floor));
  }
  // The list cannot be empty here, since m_most is at least 64 and more than half of it was
  // counted.
  auto middle = ages.begin() + static_cast<std::ptrdiff_t>(ages.size() / 2);
  std::nth_element(ages.begin(), middle, ages.end());
  const DWORD limit = *middle;
  for (auto it = m_addresses.begin(); it != m_addresses.end();) {
    // Ties with the median go as well, so at least half are erased: of the ages 10, 20, 30 and 40
    // the limit is 30, and 30 and 40 go.
    const bool old = it->second.keys.empty() && Age(now, it->second.floor) >= limit;
    it = old ? m_addresses.erase(it) : std::next(it);
  }
}

bool CUsedLoginKeys::Take(const std::string& address, unsigned long long id, DWORD made,
                          DWORD now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_addresses.find(address);
  if (found == m_addresses.end()) {
    found = m_addresses.emplace(address, TAddress()).first;
    found->second.network = platform::http::NetworkOfAddress(address);
  }
  TAddress& record = found->second;
  ExpireLocked(record, now);
  // A key made in the floor's own tick is refused too, as it may be among those dropped: with a
  // floor of 700 at time 1000, keys made at 650 or 700 fail and one made at 701 passes.
  const bool refused = (record.floorSet && Age(now, made) >= Age(now, record.floor)) ||
                       std::any_of(record.keys.begin(), record.keys.end(),
                                   [id](const auto& key) { return key.first == id; });
  if (refused) return false;
  record.keys.emplace_back(id, made);
  ++m_count;
  const std::string network = record.network;
  ++NetworkCount(network);
  if (record.keys.size() > m_mostPerAddress) ThinLocked(record, now);
  // Thinning to seven eighths leaves room, so that the next key does not start another pass: a
  // share of 4096 goes down to 3584.
  if (NetworkCount(network) > m_mostPerNetwork) {
    ThinHeaviestLocked(&network, m_mostPerNetwork * 7 / 8, now);
  }
  // The second test bounds records holding only a floor, which m_count does not see. The sweep may
  // erase records, so the reference above must not be used after it.
  if (m_count > m_most || m_addresses.size() > 2 * m_most) {
    SweepLocked(now);
    if (m_count > m_most) ThinHeaviestLocked(nullptr, m_most * 7 / 8, now);
  }
  return true;
}

size_t CUsedLoginKeys::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

// Expired keys still count until a Take for that address or a sweep removes them.
size_t CUsedLoginKeys::CountOf(const std::string& address) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_addresses.find(address);
  return found == m_addresses.end() ? 0 : found->second.keys.size();
}

// An interval of 1000 ms with a burst of 5 tolerates 4000 ms: five calls at the same moment wait
// 0, the sixth 1000 ms. A burst of 0 works like 1.
CKeyPace::CKeyPace(DWORD intervalMs, unsigned burst, size_t mostAddresses)
    : m_intervalMs(intervalMs),
      m_toleranceMs(intervalMs * (burst > 0 ? burst - 1 : 0)),
      m_most(std::max<size_t>(mostAddresses, 1)) {}

// Returns the milliseconds the caller has to wait, or kRefused. mayWait runs with m_mutex held, so
// it must not call back into this object; an empty one allows the wait.
DWORD CKeyPace::Take(const std::string& address, DWORD now, const std::function<bool()>& mayWait) {
  // How far ahead of `now` a tick lies (negative: it passed).
  const auto ahead = [now](DWORD tick) { return static_cast<int32_t>(tick - now); };
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_due.find(address);
  if (it == m_due.end()) {
    if (m_due.size() >= m_most) {
      for (auto old = m_due.begin(); old != m_due.end();) {
        // Nothing is lost with a due tick that has passed, as a new entry would start from now
        // just the same.
        old = ahead(old->second) <= 0 ? m_due.erase(old) : std::next(old);
      }
    }
    if (m_due.size() >= m_most) {
      // If still full, the address whose due tick comes soonest goes, since it has the least
      // pacing left to lose.
      m_due.erase(std::min_element(m_due.begin(), m_due.end(), [&](const auto& a, const auto& b) {
        return ahead(a.second) < ahead(b.second);
      }));
    }
    it = m_due.emplace(address, now).first;
  }
  const DWORD due = ahead(it->second) > 0 ? it->second : now;
  const DWORD lead = due - now;
  const DWORD wait = lead > m_toleranceMs ? lead - m_toleranceMs : 0;
  // Refusing before the due tick is moved means a refused call does not lengthen later waits.
  if (wait > 0 && mayWait && !mayWait()) return kRefused;
  it->second = due + m_intervalMs;
  return wait;
}

size_t CKeyPace::Addresses() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_due.size();
}
