// The gate in front of the web viewer's password checks. Each check is a
// deliberately costly hash (tens of megabytes, a noticeable fraction of a
// second), so clients guessing from one or many addresses could take the
// server's memory and processors:
//
// - the checks run on the gate's own threads, a few at a time for all
//   addresses and one at a time for each address; an entry waiting for its
//   turn holds no thread of the server (its answer is made when its check
//   ends), so pages that need no check are served meanwhile;
// - what waits is bounded: entries in all, entries of one address (a few:
//   more are refused at once, to be sent again later) and the bytes the
//   entries hold (their passwords); when the gate is full, a new entry
//   takes the place of one whose address failed more, or as often but has
//   more entries waiting, so a newcomer's first entry gets in;
// - the next check goes to the address, not the entry: of the addresses
//   with entries waiting, those whose password passed lately (and did not
//   fail since) first, then those that failed less, by their failures now;
//   among equals the networks (the first three parts of an IPv4 address,
//   the first four groups of an IPv6 one) take turns, so guessers on many
//   addresses of a few networks take a few turns, not every turn. Networks
//   that never had a turn are drawn at random (a user cannot be told from
//   a guesser that comes from a new network each time, and its chance does
//   not depend on coming before them) and take two checks of three at most
//   while networks seen before wait; of those, the one whose turn lies
//   furthest back goes. Within a network the address that began to wait
//   last and the one that began to wait first take turns, and an address
//   keeps its place however often it sends again. A user's first entry then
//   waits for a few checks, not behind every first guess of many new
//   addresses;
// - an entry whose client has gone (it hung up while it waited) is dropped
//   unchecked when its turn comes, and at once when its address or the
//   gate is full, so guessers that post and leave cost no checks and hold
//   no room;
// - an address that failed a few times in a row waits longer after each
//   further failure before its next check (a success resets it). During
//   that wait an entry of a session that was open before the address began
//   to fail, and never failed itself, is still checked (the user beside the
//   guessers), as long as the key it came with did not fail and the
//   address did not fail with many such keys; of the other entries the
//   first is kept and checked when the wait ends, the rest are refused
//   unchecked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/network.h"

// The network an address belongs to, for turns between networks.
using platform::http::NetworkOfAddress;

class CPasswordGate {
 public:
  using Clock = std::chrono::steady_clock;

  // `concurrent` checks at a time for all addresses; after `freeFailures`
  // failures in a row an address waits `firstDelay`, then twice as long
  // after each further failure, up to a minute. The waiting entries hold
  // `mostBytes` at most.
  explicit CPasswordGate(int concurrent = 2, int freeFailures = 4,
                         std::chrono::milliseconds firstDelay = std::chrono::milliseconds(500),
                         size_t mostBytes = kDefaultMostBytes);
  // Entries still waiting are answered as refused unchecked.
  ~CPasswordGate();
  CPasswordGate(const CPasswordGate&) = delete;
  CPasswordGate& operator=(const CPasswordGate&) = delete;

  // TooSoon: refused unchecked during the address's wait after its
  // failures; Busy: refused unchecked because too much waits (of the
  // address, or in all); Gone: dropped unchecked because its client went.
  enum class Result { Passed, Failed, TooSoon, Busy, Gone };

  // Entries of one address waiting at most, and the bytes all waiting
  // entries hold by default.
  static constexpr size_t kMostWaitingPerAddress = 3;
  static constexpr size_t kDefaultMostBytes = 2 << 20;
  // What an entry counts besides the bytes it names.
  static constexpr size_t kEntryBytes = 512;

  struct TEntry {
    std::string Address;
    // When the entry's session opened, and how often it failed itself.
    Clock::time_point SessionStart = Clock::now();
    int SessionFailures = 0;
    // The random part of the key the entry came with (when it has one): a
    // key whose password failed is never trusted again during the
    // address's wait.
    std::string KeyId;
    // The bytes the check holds (the password it compares).
    size_t Bytes = 0;
    // The check (run on a gate thread) and what is done with its result
    // (on a gate thread, or on the caller's when refused at once).
    std::function<bool()> Check;
    std::function<void(Result)> Done;
    // Whether the entry's client has gone (none: it stays); asked under the
    // gate's lock, so it must be quick and never wait.
    std::function<bool()> Gone;
  };
  void Submit(TEntry entry);

  // Submits and waits for the result (for tests and callers with a thread
  // to spare).
  Result Check(const std::string& address, const std::function<bool()>& check,
               Clock::time_point sessionStart = Clock::now(), int sessionFailures = 0);

  // How long an address waits after its n-th failure in a row.
  std::chrono::milliseconds DelayAfter(int failures) const;
  // Checks made so far (not those refused as too soon).
  unsigned long long ChecksRun() const;
  // The time left before the address's next check (zero when none).
  std::chrono::milliseconds WaitLeft(const std::string& address) const;
  // Entries queued or kept for the end of a wait, in all and of an address,
  // and the bytes they hold.
  size_t Waiting() const;
  size_t WaitingOf(const std::string& address) const;
  size_t WaitingBytes() const;
  // The address's last check failed (its run of failures is not over).
  bool HasFailed(const std::string& address) const;
  // Checks in progress now.
  int ChecksRunning() const;

  // Ends the gate without waiting for the checks in progress (a costly
  // hash each): the waiting entries are answered as refused unchecked, and
  // the gate's threads end on their own, each once its check is done. The
  // object must then outlive them: its owner leaves it in memory instead of
  // destroying it (the program is ending).
  void Abandon();

 private:
  // Marks the gate stopping and takes every entry still waiting, to be
  // refused outside the lock.
  std::vector<TEntry> Stop();
  // Takes the waiting entries whose client has gone out of the queue and
  // of the entries kept for the end of a wait, to be answered outside the
  // lock; with an address, only that address's.
  void DropGoneLocked(std::vector<TEntry>& gone, const std::string* address = nullptr);

  struct Record {
    int Failures = 0;
    Clock::time_point NextCheck;
    Clock::time_point Since;  // the first failure of this run
    int Running = 0;          // checks of the address in progress
    bool Parked = false;      // an entry waits for the end of the wait
    // The keys whose password failed during this run (a bounded number;
    // once it is reached no entry of the address is trusted).
    std::vector<std::string> FailedKeys;
  };
  static constexpr size_t kMostFailedKeys = 16;
  struct Queued {
    TEntry Entry;
    unsigned long long Order = 0;
    bool Trusted = false;
    bool Released = false;  // kept for the end of its address's wait, which came
    size_t Bytes = 0;       // what it counts against the bound
  };
  // An address with entries waiting or a check running: since when (the
  // order of the entry that began it), and how many entries wait.
  struct Presence {
    unsigned long long Since = 0;
    size_t Entries = 0;
    int Running = 0;
  };
  void Run();
  // Counts a new entry of the address; takes it out again.
  void Arrive(Queued& queued);
  void Leave(const Queued& queued);
  void LeaveRunning(const std::string& address);
  // The entry whose address's turn it is; end() when none may run now.
  std::deque<Queued>::iterator Choose();
  // -1 for an address whose password passed lately, else its failures in
  // a row.
  int RankOf(const std::string& address) const;
  // The entry a new one of `rank` whose address has `entries` waiting
  // takes the place of when the gate is full; end() when none gives way.
  std::deque<Queued>::iterator Victim(int rank, size_t entries);
  void Forget(Clock::time_point now);
  // Keeps the address among those whose password passed lately (a bounded
  // number, those that passed longest ago forgotten first).
  void RememberPassed(const std::string& address, Clock::time_point when);
  static constexpr size_t kMostPassed = 256;
  // Whether an entry may be checked during its address's wait.
  static bool TrustedFor(const TEntry& entry, const Record* record);

  const int m_concurrent;
  const int m_freeFailures;
  const std::chrono::milliseconds m_firstDelay;
  const size_t m_mostBytes;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;
  int m_running = 0;  // checks in progress
  unsigned long long m_checks = 0;
  unsigned long long m_order = 0;
  bool m_newestNext = false;  // within a network, the address that began to wait last goes next
  int m_freshInARow = 0;      // checks in a row given to networks never seen, while seen ones wait
  std::mt19937_64 m_random{std::random_device{}()};
  size_t m_bytes = 0;                         // held by the waiting entries
  std::map<std::string, Presence> m_present;  // by address
  // The networks' last turns (the pick's number), kept after their entries
  // went, up to a bound.
  std::map<std::string, unsigned long long> m_turns;
  static constexpr size_t kMostTurns = 4096;
  unsigned long long m_picks = 0;
  std::map<std::string, Record> m_records;
  std::deque<Queued> m_queue;
  std::map<std::string, Queued> m_parked;             // by address
  std::map<std::string, Clock::time_point> m_passed;  // addresses whose password passed lately
  std::vector<std::thread> m_threads;
};
