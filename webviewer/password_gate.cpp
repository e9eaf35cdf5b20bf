#include "webviewer/password_gate.h"

#include <algorithm>
#include <future>

namespace {
// Addresses remembered at most; beyond it, records whose wait ended long
// ago are forgotten.
constexpr size_t kMaxRecords = 4096;
constexpr auto kForgetAfter = std::chrono::minutes(30);
// Entries waiting at most; more are refused unchecked.
constexpr size_t kMaxQueued = 1024;
}  // namespace

CPasswordGate::CPasswordGate(int concurrent, int freeFailures, std::chrono::milliseconds firstDelay)
    : m_concurrent(concurrent < 1 ? 1 : concurrent),
      m_freeFailures(freeFailures),
      m_firstDelay(firstDelay) {
  for (int i = 0; i < m_concurrent; ++i) m_threads.emplace_back([this] { Run(); });
}

namespace {
// Answers the entries as refused unchecked.
void Refuse(std::vector<CPasswordGate::TEntry>& left) {
  for (auto& entry : left) {
    if (entry.Done) entry.Done(CPasswordGate::Result::TooSoon);
  }
}
}  // namespace

std::vector<CPasswordGate::TEntry> CPasswordGate::Stop() {
  std::vector<TEntry> left;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (auto& queued : m_queue) left.push_back(std::move(queued.Entry));
    for (auto& [address, parked] : m_parked) left.push_back(std::move(parked.Entry));
    m_queue.clear();
    m_parked.clear();
  }
  m_changed.notify_all();
  return left;
}

CPasswordGate::~CPasswordGate() {
  std::vector<TEntry> left = Stop();
  for (auto& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
  Refuse(left);
}

void CPasswordGate::Abandon() {
  std::vector<TEntry> left = Stop();
  for (auto& thread : m_threads) thread.detach();
  m_threads.clear();
  Refuse(left);
}

int CPasswordGate::ChecksRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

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

void CPasswordGate::RememberPassed(const std::string& address, Clock::time_point when) {
  m_passed[address] = when;
  if (m_passed.size() <= kMostPassed) return;
  // The address that passed longest ago is forgotten.
  auto oldest = m_passed.begin();
  for (auto it = m_passed.begin(); it != m_passed.end(); ++it) {
    if (it->second < oldest->second) oldest = it;
  }
  m_passed.erase(oldest);
}

bool CPasswordGate::HasFailed(const std::string& address) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_records.find(address);
  return it != m_records.end() && it->second.Failures > 0;
}

size_t CPasswordGate::Waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size() + m_parked.size();
}

void CPasswordGate::Forget(Clock::time_point now) {
  if (m_records.size() < kMaxRecords) return;
  for (auto it = m_records.begin(); it != m_records.end();) {
    const Record& r = it->second;
    if (r.Running == 0 && !r.Parked && r.NextCheck + kForgetAfter < now) {
      it = m_records.erase(it);
    } else {
      ++it;
    }
  }
}

bool CPasswordGate::TrustedFor(const TEntry& entry, const Record* record) {
  // A session that was open before its address began to fail, and never
  // failed itself, is not one of the guessers' new sessions.
  if (entry.SessionFailures != 0) return false;
  if (!record || record->Failures == 0) return true;
  // A key made before the failures began can be kept and sent again: each
  // is trusted once, and only a few of them.
  if (!entry.KeyId.empty()) {
    const auto& failed = record->FailedKeys;
    if (failed.size() >= kMostFailedKeys ||
        std::find(failed.begin(), failed.end(), entry.KeyId) != failed.end()) {
      return false;
    }
  }
  return entry.SessionStart < record->Since;
}

void CPasswordGate::Submit(TEntry entry) {
  Result refused = Result::TooSoon;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An address whose password passed lately (and that has not failed
    // since) is no guesser's: its entry goes before the others, even when
    // the queue is full of theirs.
    const bool passedLately = m_passed.count(entry.Address) != 0;
    const size_t room = passedLately ? 2 * kMaxQueued : kMaxQueued;
    if (!m_stopping && m_queue.size() + m_parked.size() < room) {
      const auto now = Clock::now();
      auto it = m_records.find(entry.Address);
      const Record* record = it == m_records.end() ? nullptr : &it->second;
      Queued queued;
      queued.Rank = record ? record->Failures : passedLately ? -1 : 0;
      queued.Order = ++m_order;
      queued.Trusted = TrustedFor(entry, record);
      const bool waiting = record && now < record->NextCheck;
      if (!waiting || queued.Trusted) {
        queued.Entry = std::move(entry);
        m_queue.push_back(std::move(queued));
        m_changed.notify_one();
        return;
      }
      if (!record->Parked) {
        // The first entry during the wait is checked when the wait ends.
        it->second.Parked = true;
        const std::string address = entry.Address;
        queued.Entry = std::move(entry);
        m_parked.emplace(address, std::move(queued));
        m_changed.notify_one();
        return;
      }
    }
  }
  if (entry.Done) entry.Done(refused);
}

void CPasswordGate::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    const auto now = Clock::now();
    // Parked entries whose wait ended go first.
    Clock::time_point nextWake = now + std::chrono::seconds(60);
    for (auto it = m_parked.begin(); it != m_parked.end();) {
      Record& record = m_records[it->first];
      if (record.NextCheck <= now) {
        record.Parked = false;
        Queued queued = std::move(it->second);
        queued.Rank = -1;
        m_queue.push_front(std::move(queued));
        it = m_parked.erase(it);
      } else {
        nextWake = std::min(nextWake, record.NextCheck);
        ++it;
      }
    }
    // The entry to check: of the addresses that failed least, in turn the
    // oldest and the newest, unless its address has a check running. A
    // newcomer's single entry then waits for one check, not behind every
    // first entry of guessers on many addresses, and the oldest still go
    // in their order.
    auto chosen = m_queue.end();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      auto record = m_records.find(it->Entry.Address);
      if (record != m_records.end() && record->second.Running > 0) continue;
      if (chosen == m_queue.end() || it->Rank < chosen->Rank) {
        chosen = it;
        continue;
      }
      if (it->Rank == chosen->Rank &&
          (m_newestNext ? it->Order > chosen->Order : it->Order < chosen->Order)) {
        chosen = it;
      }
    }
    if (chosen != m_queue.end()) m_newestNext = !m_newestNext;
    if (chosen == m_queue.end()) {
      m_changed.wait_until(lock, nextWake);
      continue;
    }
    Queued queued = std::move(*chosen);
    m_queue.erase(chosen);
    Record& record = m_records[queued.Entry.Address];
    // The address may have failed meanwhile: the rules of its wait apply.
    if (now < record.NextCheck && !(queued.Trusted && TrustedFor(queued.Entry, &record)) &&
        queued.Rank >= 0) {
      if (!record.Parked) {
        record.Parked = true;
        const std::string address = queued.Entry.Address;
        m_parked.emplace(address, std::move(queued));
      } else {
        TEntry entry = std::move(queued.Entry);
        lock.unlock();
        if (entry.Done) entry.Done(Result::TooSoon);
        lock.lock();
      }
      continue;
    }
    ++record.Running;
    ++m_running;
    ++m_checks;
    TEntry entry = std::move(queued.Entry);
    lock.unlock();
    bool passed = false;
    try {
      passed = entry.Check && entry.Check();
    } catch (...) {
      passed = false;
    }
    lock.lock();
    const auto end = Clock::now();
    --m_running;
    Record& after = m_records[entry.Address];
    --after.Running;
    if (passed) {
      RememberPassed(entry.Address, end);
      if (after.Running == 0 && !after.Parked) {
        m_records.erase(entry.Address);
      } else {
        after.Failures = 0;
        after.NextCheck = end;
      }
    } else {
      m_passed.erase(entry.Address);
      if (after.Failures == 0) {
        after.Since = end;
        after.FailedKeys.clear();
      }
      ++after.Failures;
      if (!entry.KeyId.empty() && after.FailedKeys.size() < kMostFailedKeys &&
          std::find(after.FailedKeys.begin(), after.FailedKeys.end(), entry.KeyId) ==
              after.FailedKeys.end()) {
        after.FailedKeys.push_back(entry.KeyId);
      }
      after.NextCheck = end + DelayAfter(after.Failures);
      Forget(end);
    }
    m_changed.notify_all();
    lock.unlock();
    if (entry.Done) entry.Done(passed ? Result::Passed : Result::Failed);
    lock.lock();
  }
}

CPasswordGate::Result CPasswordGate::Check(const std::string& address,
                                           const std::function<bool()>& check,
                                           Clock::time_point sessionStart, int sessionFailures) {
  auto result = std::make_shared<std::promise<Result>>();
  auto future = result->get_future();
  TEntry entry;
  entry.Address = address;
  entry.SessionStart = sessionStart;
  entry.SessionFailures = sessionFailures;
  entry.Check = check;
  entry.Done = [result](Result r) { result->set_value(r); };
  Submit(std::move(entry));
  return future.get();
}
