// The hand-off between the event loops and the request threads
// (server_handoff.h).
#include "platform/http/server_handoff.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform::http::detail {

namespace {

// Lowers the calling thread's priority by `nice` (its own, not the
// process's).
void LowerThisThread(int nice) {
  if (nice <= 0) return;
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(now + nice, 19));
}

}  // namespace

void CRequestThreads::Queue(std::function<void()> job, bool wake) {
  if (m_stopping) return;
  m_inbox.Put(std::move(job));
  if (wake) Wake(1);
}

void CRequestThreads::Wake(int count) {
  m_posted.fetch_add(1);
  syscall(SYS_futex, &m_posted, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void CRequestThreads::Run(int nice) {
  LowerThisThread(nice);
  for (;;) {
    const std::uint32_t posted = m_posted.load();
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping) break;
      for (auto& taken : m_inbox.TakeAll()) m_jobs.push_back(std::move(taken));
      if (!m_jobs.empty()) {
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
      }
    }
    if (!job) {
      // Until a job was posted since the look (at once when one was).
      syscall(SYS_futex, &m_posted, FUTEX_WAIT_PRIVATE, posted, nullptr, nullptr, 0);
      continue;
    }
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_busy;
    if (m_busy == 0) m_idle.notify_all();
  }
}

void CRequestThreads::DropWaiting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_jobs.clear();
  m_inbox.TakeAll();
}

bool CRequestThreads::WaitIdle(unsigned waitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_busy == 0; });
}

}  // namespace platform::http::detail
