#include "output/ocr_workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/processors.h"

namespace output {

namespace {

// Never more threads than this, whatever the machine: each keeps an engine.
constexpr int kMaxWorkers = 16;
// A thread without work for this long ends.
constexpr int kIdleSeconds = 60;
// How often a waiting owner's idle work runs.
constexpr int kIdleMilliseconds = 20;

// The worker threads and their queue. Made once and never destroyed: a
// thread may still be between two tasks when the process ends.
class CPool {
 public:
  static CPool& Instance() {
    static CPool* pool = new CPool;
    return *pool;
  }

  void Post(std::function<void()> task, bool urgent) {
    std::lock_guard<std::mutex> lock(m_guard);
    if (urgent)
      m_queue.push_front(std::move(task));
    else
      m_queue.push_back(std::move(task));
    m_wake.notify_one();
    // A thread more while the waiting tasks outnumber the idle threads.
    if (static_cast<int>(m_queue.size()) > m_idle && m_threads < OcrWorkerCount()) {
      ++m_threads;
      std::thread([this] { Work(); }).detach();
    }
  }

  void Acquire(std::int64_t bytes) {
    std::unique_lock<std::mutex> lock(m_guard);
    // The first share is always granted: a page larger than the budget runs alone.
    m_budgetFreed.wait(lock, [&] { return m_used == 0 || m_used + bytes <= kOcrMemoryBudget; });
    m_used += bytes;
  }
  void Release(std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(m_guard);
    m_used -= bytes;
    m_budgetFreed.notify_all();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(m_guard);
    for (;;) {
      if (m_queue.empty()) {
        ++m_idle;
        const bool woken = m_wake.wait_for(lock, std::chrono::seconds(kIdleSeconds),
                                           [&] { return !m_queue.empty(); });
        --m_idle;
        if (!woken) break;
      }
      std::function<void()> task = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
    --m_threads;
  }

  std::mutex m_guard;
  std::condition_variable m_wake;
  std::condition_variable m_budgetFreed;
  std::deque<std::function<void()>> m_queue;
  int m_threads = 0;
  int m_idle = 0;
  std::int64_t m_used = 0;
};

enum TaskState { kWaiting, kRunning, kDone, kDropped };

}  // namespace

int OcrWorkerCount() {
  const int cores = static_cast<int>(platform::sys::UsableProcessors().Usable);
  return std::clamp(cores, 1, kMaxWorkers);
}

COcrMemoryShare::COcrMemoryShare(std::int64_t bytes) : m_bytes(std::max<std::int64_t>(bytes, 0)) {
  CPool::Instance().Acquire(m_bytes);
}
COcrMemoryShare::~COcrMemoryShare() { CPool::Instance().Release(m_bytes); }

std::int64_t OcrPageMemory(std::int64_t width, std::int64_t height, int bits) {
  const std::int64_t pixels = std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
  // The page as read (colour takes four bytes a pixel), the page the library
  // is given and its own copies and work images (measured: some six bytes a
  // pixel of a grey page, ten of a colour one), and the engine's tables.
  const std::int64_t read = bits > 8 ? pixels * 4 : (pixels * std::max(bits, 1) + 7) / 8;
  return read + pixels * (bits > 8 ? 10 : 6) + (std::int64_t{24} << 20);
}

struct COcrBatch::State {
  std::mutex guard;
  std::condition_variable changed;
  std::vector<TaskState> tasks;
  bool cancelled = false;
};

COcrBatch::COcrBatch(std::function<void()> idle)
    : m(std::make_shared<State>()), m_idle(std::move(idle)) {}

COcrBatch::~COcrBatch() {
  Cancel();
  std::unique_lock<std::mutex> lock(m->guard);
  const auto ended = [&] {
    return std::none_of(m->tasks.begin(), m->tasks.end(),
                        [](TaskState s) { return s == kRunning; });
  };
  while (!ended()) {
    m->changed.wait_for(lock, std::chrono::milliseconds(kIdleMilliseconds), ended);
    if (ended() || !m_idle) continue;
    lock.unlock();
    m_idle();
    lock.lock();
  }
}

int COcrBatch::Add(std::function<void()> task, bool urgent) {
  int index;
  {
    std::lock_guard<std::mutex> lock(m->guard);
    index = static_cast<int>(m->tasks.size());
    m->tasks.push_back(kWaiting);
  }
  CPool::Instance().Post(
      [state = m, index, task = std::move(task)] {
        {
          std::lock_guard<std::mutex> lock(state->guard);
          if (state->cancelled) {
            state->tasks[index] = kDropped;
            state->changed.notify_all();
            return;
          }
          state->tasks[index] = kRunning;
        }
        // A task's failure is its page's failure, never the worker's end.
        try {
          task();
        } catch (...) {
        }
        std::lock_guard<std::mutex> lock(state->guard);
        state->tasks[index] = kDone;
        state->changed.notify_all();
      },
      urgent);
  return index;
}

bool COcrBatch::Wait(int index) {
  std::unique_lock<std::mutex> lock(m->guard);
  if (index < 0 || index >= static_cast<int>(m->tasks.size())) return false;
  const auto finished = [&] { return m->tasks[index] == kDone || m->tasks[index] == kDropped; };
  while (!finished()) {
    if (!m_idle) {
      m->changed.wait(lock, finished);
      break;
    }
    m->changed.wait_for(lock, std::chrono::milliseconds(kIdleMilliseconds), finished);
    if (finished()) break;
    lock.unlock();
    m_idle();
    lock.lock();
  }
  return m->tasks[index] == kDone;
}

bool COcrBatch::Done(int index) const {
  std::lock_guard<std::mutex> lock(m->guard);
  return index >= 0 && index < static_cast<int>(m->tasks.size()) && m->tasks[index] == kDone;
}

void COcrBatch::Cancel() {
  std::lock_guard<std::mutex> lock(m->guard);
  m->cancelled = true;
  // Tasks still queued are dropped when a worker reaches them.
  for (TaskState& s : m->tasks)
    if (s == kWaiting) s = kDropped;
  m->changed.notify_all();
}

}  // namespace output
