// Worker threads for recognition: the pages of a batch (a scan, a stack, the
// OCR dialog's run over all pages, a searchable PDF) are recognised side by
// side, one page per thread, each thread with its own recognition engine
// (platform::ocr::ThreadOcrEngine) that loads its language data once and
// keeps it while the thread lives. There are as many threads as the process
// may run on cores; a thread that has nothing to do for a while ends and
// gives its engine's memory back.
//
// Pages take memory by their size: a page asks for its share of a budget
// before it is read and gives it back when it is done, so that large pages
// wait for each other instead of adding up. A page larger than the whole
// budget runs alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace output {

// The memory the pages in work may take together.
constexpr std::int64_t kOcrMemoryBudget = std::int64_t{768} << 20;

// How many pages are recognised at once: the cores this process may use.
int OcrWorkerCount();

// Reserves `bytes` of the budget for the calling worker until it is destroyed.
class COcrMemoryShare {
 public:
  explicit COcrMemoryShare(std::int64_t bytes);
  ~COcrMemoryShare();
  COcrMemoryShare(const COcrMemoryShare&) = delete;
  COcrMemoryShare& operator=(const COcrMemoryShare&) = delete;

 private:
  std::int64_t m_bytes;
};

// The memory a page of `width` x `height` pixels of `bits` per pixel takes
// while it is read and recognised.
std::int64_t OcrPageMemory(std::int64_t width, std::int64_t height, int bits);

// A group of tasks run by the worker threads, in the order they were added
// (a task added as urgent goes before those that have not started). The
// owner waits for each task's end on its own thread; while it waits, `idle`
// is called every few milliseconds (the user-interface thread keeps its
// windows painted and sees Cancel there). Destroying the batch drops the
// tasks that have not started and waits for those that run, `idle` going on.
class COcrBatch {
 public:
  explicit COcrBatch(std::function<void()> idle = {});
  ~COcrBatch();
  COcrBatch(const COcrBatch&) = delete;
  COcrBatch& operator=(const COcrBatch&) = delete;

  // Adds a task; answers its number, counted from 0.
  int Add(std::function<void()> task, bool urgent = false);
  // Waits until task `index` has run or was dropped; true when it ran.
  bool Wait(int index);
  // Whether task `index` has run.
  bool Done(int index) const;
  // Drops every task that has not started, and every task added later.
  void Cancel();

 private:
  struct State;
  std::shared_ptr<State> m;
  std::function<void()> m_idle;
};

}  // namespace output
