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

CPasswordGate::CPasswordGate(int concurrent, int freeFailures, std::chrono::milliseconds firstDelay,
                             size_t mostBytes)
    : m_concurrent(concurrent < 1 ? 1 : concurrent),
      m_freeFailures(freeFailures),
      m_firstDelay(firstDelay),
      m_mostBytes(mostBytes) {
  for (int i = 0; i < m_concurrent; ++i) m_threads.emplace_back([this] { Run(); });
}

namespace {
// Answers the entries with `result` (refused or dropped unchecked).
void Answer(std::vector<CPasswordGate::TEntry>& entries, CPasswordGate::Result result) {
  for (auto& entry : entries) {
    if (entry.Done) entry.Done(result);
  }
  entries.clear();
}

void Refuse(std::vector<CPasswordGate::TEntry>& left) {
  Answer(left, CPasswordGate::Result::TooSoon);
}

bool ClientGone(const CPasswordGate::TEntry& entry) {
  try {
    return entry.Gone && entry.Gone();
  } catch (...) {
    return false;
  }
}
}  // namespace

void CPasswordGate::DropGoneLocked(std::vector<TEntry>& gone, const std::string* address) {
  auto matches = [address](const TEntry& entry) {
    return (!address || entry.Address == *address) && ClientGone(entry);
  };
  // The queue is rebuilt in one pass when anything goes: a burst of
  // entries whose clients left costs one walk, not one shift each.
  auto first = std::find_if(m_queue.begin(), m_queue.end(),
                            [&](const Queued& queued) { return matches(queued.Entry); });
  if (first != m_queue.end()) {
    std::deque<Queued> kept;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      if (it >= first && matches(it->Entry)) {
        Leave(*it);
        gone.push_back(std::move(it->Entry));
      } else {
        kept.push_back(std::move(*it));
      }
    }
    m_queue.swap(kept);
  }
  for (auto it = m_parked.begin(); it != m_parked.end();) {
    if (!matches(it->second.Entry)) {
      ++it;
      continue;
    }
    auto record = m_records.find(it->first);
    if (record != m_records.end()) record->second.Parked = false;
    Leave(it->second);
    gone.push_back(std::move(it->second.Entry));
    it = m_parked.erase(it);
  }
}

std::vector<CPasswordGate::TEntry> CPasswordGate::Stop() {
  std::vector<TEntry> left;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (auto& queued : m_queue) left.push_back(std::move(queued.Entry));
    for (auto& [address, parked] : m_parked) left.push_back(std::move(parked.Entry));
    m_queue.clear();
    m_parked.clear();
    m_bytes = 0;
    for (auto it = m_present.begin(); it != m_present.end();) {
      it->second.Entries = 0;
      it = it->second.Running > 0 ? std::next(it) : m_present.erase(it);
    }
    m_turns.clear();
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

size_t CPasswordGate::WaitingOf(const std::string& address) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_present.find(address);
  return it == m_present.end() ? 0 : it->second.Entries;
}

size_t CPasswordGate::WaitingBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bytes;
}

void CPasswordGate::Arrive(Queued& queued) {
  queued.Bytes =
      kEntryBytes + queued.Entry.Bytes + queued.Entry.Address.size() + queued.Entry.KeyId.size();
  m_bytes += queued.Bytes;
  Presence& presence = m_present[queued.Entry.Address];
  if (presence.Entries == 0 && presence.Running == 0) presence.Since = queued.Order;
  ++presence.Entries;
}

void CPasswordGate::Leave(const Queued& queued) {
  m_bytes -= queued.Bytes;
  auto it = m_present.find(queued.Entry.Address);
  if (it == m_present.end()) return;
  --it->second.Entries;
  if (it->second.Entries == 0 && it->second.Running == 0) m_present.erase(it);
}

void CPasswordGate::LeaveRunning(const std::string& address) {
  auto it = m_present.find(address);
  if (it == m_present.end()) return;
  --it->second.Running;
  if (it->second.Entries == 0 && it->second.Running == 0) m_present.erase(it);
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

int CPasswordGate::RankOf(const std::string& address) const {
  if (m_passed.count(address)) return -1;
  auto record = m_records.find(address);
  return record == m_records.end() ? 0 : record->second.Failures;
}

std::deque<CPasswordGate::Queued>::iterator CPasswordGate::Victim(int rank, size_t entries) {
  // The entry with the least claim to wait: of the addresses that failed
  // most, then of those with the most entries waiting, the newest. An
  // entry kept for the end of its address's wait stays.
  auto victim = m_queue.end();
  int victimRank = 0;
  size_t victimEntries = 0;
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    if (it->Released) continue;
    const int r = RankOf(it->Entry.Address);
    const size_t c = m_present[it->Entry.Address].Entries;
    if (victim == m_queue.end() || r > victimRank || (r == victimRank && c >= victimEntries)) {
      victim = it;
      victimRank = r;
      victimEntries = c;
    }
  }
  // It gives way to an entry of an address that failed less, or as little
  // but has fewer entries waiting even with the new one.
  if (victim != m_queue.end() &&
      (victimRank > rank || (victimRank == rank && victimEntries > entries + 1))) {
    return victim;
  }
  return m_queue.end();
}

void CPasswordGate::Submit(TEntry entry) {
  // A client that left before its entry came here waits for nothing.
  if (ClientGone(entry)) {
    if (entry.Done) entry.Done(Result::Gone);
    return;
  }
  Result refused = Result::Busy;
  bool taken = false;
  std::vector<TEntry> pushedOut, gone;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An address whose password passed lately (and that has not failed
    // since) is no guesser's: its entry goes before the others, even when
    // the queue is full of theirs.
    const bool passedLately = m_passed.count(entry.Address) != 0;
    const size_t room = passedLately ? 2 * kMaxQueued : kMaxQueued;
    const size_t roomBytes = passedLately ? 2 * m_mostBytes : m_mostBytes;
    const size_t bytes = kEntryBytes + entry.Bytes + entry.Address.size() + entry.KeyId.size();
    auto waitingOf = [this](const std::string& address) {
      auto present = m_present.find(address);
      return present == m_present.end() ? size_t(0) : present->second.Entries;
    };
    // Entries whose clients left hold no room: a user who sent the
    // password again after giving up on the first try is not refused for
    // the tries nobody waits for.
    if (waitingOf(entry.Address) >= kMostWaitingPerAddress) DropGoneLocked(gone, &entry.Address);
    if (m_queue.size() + m_parked.size() >= room || m_bytes + bytes > roomBytes) {
      DropGoneLocked(gone);
    }
    const size_t ofAddress = waitingOf(entry.Address);
    const auto now = Clock::now();
    auto it = m_records.find(entry.Address);
    const Record* record = it == m_records.end() ? nullptr : &it->second;
    const bool trusted = TrustedFor(entry, record);
    // Checked in its turn, or (the first entry during the address's wait)
    // kept to be checked when the wait ends; the others of the wait are
    // refused.
    const bool queues = !(record && now < record->NextCheck) || trusted;
    const bool parks = !queues && !record->Parked;
    if (!m_stopping && ofAddress < kMostWaitingPerAddress) {
      if (!queues && !parks) refused = Result::TooSoon;
    }
    if (!m_stopping && ofAddress < kMostWaitingPerAddress && (queues || parks)) {
      // A full gate makes room by refusing an entry with less claim to
      // wait: guessers on many addresses then keep a few entries each, and
      // a newcomer's first entry still gets in. (The bytes bind only where
      // passwords are larger than any the pages take: no room is made for
      // those.)
      const int rank = RankOf(entry.Address);
      while (m_queue.size() + m_parked.size() >= room && m_bytes + bytes <= roomBytes) {
        auto victim = Victim(rank, ofAddress);
        if (victim == m_queue.end()) break;
        Leave(*victim);
        pushedOut.push_back(std::move(victim->Entry));
        m_queue.erase(victim);
      }
      if (m_queue.size() + m_parked.size() < room && m_bytes + bytes <= roomBytes) {
        Queued queued;
        queued.Order = ++m_order;
        queued.Trusted = trusted;
        const std::string address = entry.Address;
        queued.Entry = std::move(entry);
        Arrive(queued);
        if (queues) {
          m_queue.push_back(std::move(queued));
        } else {
          it->second.Parked = true;
          m_parked.emplace(address, std::move(queued));
        }
        taken = true;
        m_changed.notify_one();
      }
    }
  }
  Answer(gone, Result::Gone);
  Answer(pushedOut, Result::Busy);
  if (!taken && entry.Done) entry.Done(refused);
}

std::deque<CPasswordGate::Queued>::iterator CPasswordGate::Choose() {
  // Each address once, by its first entry; the address's rank now: -1 for
  // an entry kept for the end of its wait and for an address that passed
  // lately, else its failures in a row.
  struct Candidate {
    std::deque<Queued>::iterator First;
    int Rank = 0;
    unsigned long long Since = 0;
    std::string Network;
  };
  std::vector<Candidate> candidates;
  std::map<std::string, bool> seen;
  int best = 0;
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    const std::string& address = it->Entry.Address;
    if (!seen.emplace(address, true).second) continue;
    const Presence& presence = m_present[address];
    if (presence.Running > 0) continue;  // one check of an address at a time
    const int rank = it->Released ? -1 : RankOf(address);
    if (candidates.empty() || rank < best) best = rank;
    candidates.push_back({it, rank, presence.Since, NetworkOfAddress(address)});
  }
  if (candidates.empty()) return m_queue.end();
  // Of the lowest rank, networks that had a turn before and networks that
  // never had one are told apart. A gate cannot tell a new user from a new
  // guesser: of the networks never seen, one is drawn at random (a user's
  // chance does not depend on coming before a flood of them), and while
  // networks seen before wait too, the new ones take two checks of three
  // at most. Of the networks seen before, the one whose last turn lies
  // furthest back goes.
  std::vector<const Candidate*> fresh;
  const Candidate* seenFirst = nullptr;
  unsigned long long seenTurn = 0;
  for (const Candidate& c : candidates) {
    if (c.Rank != best) continue;
    auto turn = m_turns.find(c.Network);
    if (turn == m_turns.end()) {
      fresh.push_back(&c);
    } else if (!seenFirst || turn->second < seenTurn) {
      seenFirst = &c;
      seenTurn = turn->second;
    }
  }
  const bool takeFresh = !fresh.empty() && (!seenFirst || m_freshInARow < 2);
  std::string network;
  if (takeFresh) {
    // Each network counts once, however many of its addresses wait.
    std::vector<const std::string*> networks;
    std::map<std::string, bool> counted;
    for (const Candidate* c : fresh) {
      if (counted.emplace(c->Network, true).second) networks.push_back(&c->Network);
    }
    network = *networks[std::uniform_int_distribution<size_t>(0, networks.size() - 1)(m_random)];
    // Counted while networks seen before wait.
    m_freshInARow = seenFirst ? m_freshInARow + 1 : 0;
  } else {
    network = seenFirst->Network;
    m_freshInARow = 0;
  }
  // In that network the address that began to wait last or first, in turn.
  const Candidate* chosen = nullptr;
  for (const Candidate& c : candidates) {
    if (c.Rank != best || c.Network != network) continue;
    if (!chosen || (m_newestNext ? c.Since > chosen->Since : c.Since < chosen->Since)) chosen = &c;
  }
  // A network's last turn is kept after its entries went (one that comes
  // back is not new), up to a bound; beyond it the older half of those of
  // networks without entries waiting is forgotten.
  m_turns[chosen->Network] = ++m_picks;
  if (m_turns.size() > kMostTurns) {
    std::map<std::string, bool> waiting;
    for (const Candidate& c : candidates) waiting.emplace(c.Network, true);
    std::vector<unsigned long long> turns;
    for (const auto& [name, turn] : m_turns) {
      if (!waiting.count(name)) turns.push_back(turn);
    }
    auto middle = turns.begin() + static_cast<std::ptrdiff_t>(turns.size() / 2);
    std::nth_element(turns.begin(), middle, turns.end());
    const unsigned long long oldest = turns.empty() ? 0 : *middle;
    for (auto it = m_turns.begin(); it != m_turns.end();) {
      it = !waiting.count(it->first) && it->second <= oldest ? m_turns.erase(it) : std::next(it);
    }
  }
  m_newestNext = !m_newestNext;
  return chosen->First;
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
        queued.Released = true;
        m_queue.push_front(std::move(queued));
        it = m_parked.erase(it);
      } else {
        nextWake = std::min(nextWake, record.NextCheck);
        ++it;
      }
    }
    // Entries whose clients left are dropped before anyone's turn.
    std::vector<TEntry> gone;
    DropGoneLocked(gone);
    if (!gone.empty()) {
      lock.unlock();
      Answer(gone, Result::Gone);
      lock.lock();
      continue;
    }
    auto chosen = Choose();
    if (chosen == m_queue.end()) {
      m_changed.wait_until(lock, nextWake);
      continue;
    }
    Queued queued = std::move(*chosen);
    m_queue.erase(chosen);
    Record& record = m_records[queued.Entry.Address];
    // The address may have failed meanwhile: the rules of its wait apply.
    if (now < record.NextCheck && !(queued.Trusted && TrustedFor(queued.Entry, &record)) &&
        !queued.Released) {
      if (!record.Parked) {
        record.Parked = true;
        const std::string address = queued.Entry.Address;
        m_parked.emplace(address, std::move(queued));
      } else {
        Leave(queued);
        TEntry entry = std::move(queued.Entry);
        lock.unlock();
        if (entry.Done) entry.Done(Result::TooSoon);
        lock.lock();
      }
      continue;
    }
    // Counted as running before it stops waiting: the address keeps its
    // place.
    ++m_present[queued.Entry.Address].Running;
    Leave(queued);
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
    // What the check held goes before its answer is made.
    entry.Check = nullptr;
    lock.lock();
    const auto end = Clock::now();
    --m_running;
    LeaveRunning(entry.Address);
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
