#include "webviewer/password_gate.h"

#include <algorithm>

namespace {
// Addresses remembered at most; beyond it, records whose wait ended long
// ago are forgotten.
constexpr size_t kMaxRecords = 4096;
constexpr auto kForgetAfter = std::chrono::minutes(30);
}  // namespace

std::chrono::milliseconds CPasswordGate::DelayAfter(int failures) const {
  // A few mistyped passwords cost nothing; after them the wait doubles with
  // each failure, up to a minute.
  if (failures <= m_freeFailures) return std::chrono::milliseconds(0);
  const int doublings = std::min(failures - m_freeFailures - 1, 20);
  const long long ms =
      std::min(static_cast<long long>(m_firstDelay.count()) << doublings, 60'000LL);
  return std::chrono::milliseconds(ms);
}

unsigned long long CPasswordGate::ChecksRun() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_checks;
}

std::chrono::milliseconds CPasswordGate::WaitLeft(const std::string& address) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_records.find(address);
  if (it == m_records.end()) return std::chrono::milliseconds(0);
  const auto now = Clock::now();
  if (it->second.NextCheck <= now) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(it->second.NextCheck - now);
}

void CPasswordGate::Forget(Clock::time_point now) {
  if (m_records.size() < kMaxRecords) return;
  for (auto it = m_records.begin(); it != m_records.end();) {
    if (it->second.NextCheck + kForgetAfter < now) {
      it = m_records.erase(it);
    } else {
      ++it;
    }
  }
}

CPasswordGate::Result CPasswordGate::Check(const std::string& address,
                                           const std::function<bool()>& check) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_records.find(address);
    if (it != m_records.end() && Clock::now() < it->second.NextCheck) return Result::TooSoon;
    // At most the given number of checks run; the others wait here.
    m_freed.wait(lock, [this] { return m_free > 0; });
    --m_free;
    // Another check of the same address may have failed meanwhile.
    it = m_records.find(address);
    if (it != m_records.end() && Clock::now() < it->second.NextCheck) {
      ++m_free;
      m_freed.notify_one();
      return Result::TooSoon;
    }
    ++m_checks;
  }
  bool passed = false;
  try {
    passed = check();
  } catch (...) {
    passed = false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_free;
    const auto now = Clock::now();
    if (passed) {
      m_records.erase(address);
    } else {
      Forget(now);
      Record& record = m_records[address];
      ++record.Failures;
      record.NextCheck = now + DelayAfter(record.Failures);
    }
  }
  m_freed.notify_one();
  return passed ? Result::Passed : Result::Failed;
}
