// The gate in front of the web viewer's password checks. Each check is a
// deliberately costly hash (tens of megabytes, a noticeable fraction of a
// second), so a client guessing from many sessions at once could take the
// server's memory and processors: at most two checks run at a time, and a
// client address that failed waits longer after each failure before its
// next check is made (a success resets it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class CPasswordGate {
 public:
  using Clock = std::chrono::steady_clock;

  // `concurrent` checks at a time; after `freeFailures` failures in a row
  // an address waits `firstDelay`, then twice as long after each further
  // failure, up to a minute.
  explicit CPasswordGate(int concurrent = 2, int freeFailures = 4,
                         std::chrono::milliseconds firstDelay = std::chrono::milliseconds(500))
      : m_free(concurrent < 1 ? 1 : concurrent),
        m_freeFailures(freeFailures),
        m_firstDelay(firstDelay) {}

  enum class Result { Passed, Failed, TooSoon };
  // Runs `check` for a client of `address` unless that address is still
  // waiting after its failures (TooSoon: nothing was checked).
  Result Check(const std::string& address, const std::function<bool()>& check);

  // How long an address waits after its n-th failure in a row.
  std::chrono::milliseconds DelayAfter(int failures) const;
  // Checks made so far (not those refused as too soon).
  unsigned long long ChecksRun() const;
  // The time left before the address's next check (zero when none).
  std::chrono::milliseconds WaitLeft(const std::string& address) const;

 private:
  struct Record {
    int Failures = 0;
    Clock::time_point NextCheck;
  };
  void Forget(Clock::time_point now);
  mutable std::mutex m_mutex;
  std::condition_variable m_freed;
  int m_free;
  const int m_freeFailures;
  const std::chrono::milliseconds m_firstDelay;
  unsigned long long m_checks = 0;
  std::map<std::string, Record> m_records;
};
