// The gate in front of the web viewer's password checks. Each check is a
// deliberately costly hash (tens of megabytes, a noticeable fraction of a
// second), so clients guessing from one or many addresses could take the
// server's memory and processors:
//
// - the checks run on the gate's own threads, a few at a time for all
//   addresses and one at a time for each address; an entry waiting for its
//   turn holds no thread of the server (its answer is made when its check
//   ends), so pages that need no check are served meanwhile;
// - entries of addresses that failed less go first, so a user's first entry
//   is not queued behind the repeated guesses of others; of those that
//   failed as little, the oldest and the newest take turns, so it is not
//   queued behind the first guesses from many new addresses either; and those of
//   addresses whose password passed lately (and did not fail since) before
//   all others, so a user is not queued behind guessers' first entries from
//   many addresses;
// - an address that failed a few times in a row waits longer after each
//   further failure before its next check (a success resets it). During
//   that wait an entry of a session that was open before the address began
//   to fail, and never failed itself, is still checked (the user beside the
//   guessers), as long as the key it came with did not fail and the
//   address did not fail with many such keys; of the other entries the first is kept and checked
//   when the wait ends, the rest are refused unchecked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CPasswordGate {
 public:
  using Clock = std::chrono::steady_clock;

  // `concurrent` checks at a time for all addresses; after `freeFailures`
  // failures in a row an address waits `firstDelay`, then twice as long
  // after each further failure, up to a minute.
  explicit CPasswordGate(int concurrent = 2, int freeFailures = 4,
                         std::chrono::milliseconds firstDelay = std::chrono::milliseconds(500));
  // Entries still waiting are answered as refused unchecked.
  ~CPasswordGate();
  CPasswordGate(const CPasswordGate&) = delete;
  CPasswordGate& operator=(const CPasswordGate&) = delete;

  enum class Result { Passed, Failed, TooSoon };

  struct TEntry {
    std::string Address;
    // When the entry's session opened, and how often it failed itself.
    Clock::time_point SessionStart = Clock::now();
    int SessionFailures = 0;
    // The random part of the key the entry came with (when it has one): a
    // key whose password failed is never trusted again during the
    // address's wait.
    std::string KeyId;
    // The check (run on a gate thread) and what is done with its result
    // (on a gate thread, or on the caller's when refused at once).
    std::function<bool()> Check;
    std::function<void(Result)> Done;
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
  // Entries queued or kept for the end of a wait.
  size_t Waiting() const;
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
    int Rank = 0;  // the address's failures when it came
    unsigned long long Order = 0;
    bool Trusted = false;
  };
  void Run();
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
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;
  int m_running = 0;  // checks in progress
  unsigned long long m_checks = 0;
  unsigned long long m_order = 0;
  bool m_newestNext = false;  // of the entries of the fewest failures, the newest goes next
  std::map<std::string, Record> m_records;
  std::deque<Queued> m_queue;
  std::map<std::string, Queued> m_parked;             // by address
  std::map<std::string, Clock::time_point> m_passed;  // addresses whose password passed lately
  std::vector<std::thread> m_threads;
};
