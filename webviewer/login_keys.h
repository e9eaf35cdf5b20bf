// The login keys of the password pages used within the session time, kept
// so that each key is good for one entry. A key is bound to the address it
// was made for, so what is kept is kept by address, and what one client
// uses never voids another's keys: an address, a network (NetworkOfAddress)
// and all addresses together keep a bounded number of used keys; past a
// bound, the keys used longest ago of the address that holds most (in that
// network, or of the network that holds most) are forgotten, and every key
// of that address made up to the newest of them is refused from then on.
// A user who uses a key now and then is never the one that holds most;
// should its address be thinned all the same, only keys older than the
// ones it already used are refused, not the page it holds now.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/wintypes.h"

class CUsedLoginKeys {
 public:
  // Keys are good for `lifetimeMs` from the tick they were made; `most`
  // used keys are kept in all, a 256th of them by one address (at least 16)
  // and a 16th by one network (at least 64).
  CUsedLoginKeys(DWORD lifetimeMs, size_t most);

  // Takes the key of `address` with the random part `id`, made at the tick
  // `made`, at the tick `now`: false when it was taken before, or is one of
  // the keys of its address that are refused since some had to be
  // forgotten.
  bool Take(const std::string& address, unsigned long long id, DWORD made, DWORD now);

  // Used keys kept now, in all and of an address.
  size_t Count() const;
  size_t CountOf(const std::string& address) const;

 private:
  struct TAddress {
    std::string network;
    std::vector<std::pair<unsigned long long, DWORD>> keys;  // random part, tick made
    bool floorSet = false;
    DWORD floor = 0;  // keys made at or before this tick are refused
  };
  using Table = std::unordered_map<std::string, TAddress>;

  // Drops the keys that ran out, and the floor once every key it refuses
  // ran out as well.
  void ExpireLocked(TAddress& record, DWORD now);
  // Forgets the keys of `record` made longest ago (half of them, at least
  // one) and refuses the address's keys made up to the newest of those.
  void ThinLocked(TAddress& record, DWORD now);
  // Thins the addresses that hold most (of `network` only, when given)
  // until the keys kept are down to `target`.
  void ThinHeaviestLocked(const std::string* network, size_t target, DWORD now);
  // Removes the records that hold nothing; when those that hold a floor
  // alone grow past a bound, those whose floor is oldest go.
  void SweepLocked(DWORD now);
  size_t& NetworkCount(const std::string& network);

  const DWORD m_lifetimeMs;
  const size_t m_most;
  const size_t m_mostPerAddress;
  const size_t m_mostPerNetwork;
  mutable std::mutex m_mutex;
  Table m_addresses;
  std::unordered_map<std::string, size_t> m_networks;  // keys kept per network
  size_t m_count = 0;
};

// The pace at which one client address is given password pages, each with
// a login key: a few at once, then one for each interval. A user needs one
// page for each entry; a client that asks for keys as fast as it can is
// answered at this pace and takes no more of the processors than a user
// does, however fast it asks (its answers wait meanwhile, holding no
// thread). Kept for a bounded number of addresses: past the bound an
// address whose pages are all due again is forgotten first (it starts
// afresh, as a new address does), else the one due soonest.
class CKeyPace {
 public:
  CKeyPace(DWORD intervalMs = kIntervalMs, unsigned burst = kBurst,
           size_t mostAddresses = kMostAddresses);
  static constexpr DWORD kIntervalMs = 100;
  static constexpr unsigned kBurst = 64;
  static constexpr size_t kMostAddresses = 4096;

  // The milliseconds a page for `address` asked at the tick `now` waits (0:
  // none); the page is counted as given then. A page that would wait is
  // first offered `mayWait` (when given), under the pace's lock: when it
  // says no (the answer cannot wait: it is refused at once), the page is not
  // counted, takes no turn, and kRefused is returned.
  static constexpr DWORD kRefused = 0xFFFFFFFF;
  DWORD Take(const std::string& address, DWORD now, const std::function<bool()>& mayWait = nullptr);
  size_t Addresses() const;

 private:
  const DWORD m_intervalMs;
  const DWORD m_toleranceMs;  // how far ahead of now an address's pages may be due
  const size_t m_most;
  mutable std::mutex m_mutex;
  // By address: the tick at which its pages are all due again.
  std::unordered_map<std::string, DWORD> m_due;
};
