// The recognition threads: pages of a batch on several threads, each
// thread's engine loaded once, results awaited in order with the caller's
// idle work going on, cancelled tasks dropped, memory shares that keep
// large pages from running together, and no more threads than the cores
// other processes leave free.
#include "output/ocr_workers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ocr/ocr.h"
#include "tests/platform/ocr/ocr_test_pages.h"

namespace {

using output::COcrBatch;

// The machine as the pool sees it while the object lives: `runnable`
// threads ready to run besides this process's own.
class CMachineLoad {
 public:
  explicit CMachineLoad(int runnable) {
    output::SetOcrRunnableCounter([runnable] { return runnable; });
  }
  ~CMachineLoad() { output::SetOcrRunnableCounter({}); }
};

// How many of four tasks, each holding `share` of the memory budget, ran at
// once at the most. Each task waits up to `companyMs` for another to run
// beside it, so that a slow start of a thread cannot hide the overlap.
int RunAtOnce(std::int64_t share, int companyMs) {
  std::atomic<int> now{0}, most{0};
  COcrBatch batch;
  for (int i = 0; i < 4; ++i)
    batch.Add([&] {
      const output::COcrMemoryShare held(share);
      const int running = ++now;
      int seen = most;
      while (running > seen && !most.compare_exchange_weak(seen, running)) {
      }
      for (int waited = 0; waited < companyMs && most < 2; ++waited) usleep(1000);
      if (companyMs == 0) usleep(30000);
      --now;
    });
  for (int i = 0; i < 4; ++i) batch.Wait(i);
  return most.load();
}

TEST(OcrWorkers, PagesRunSideBySideEachThreadLoadingItsEngineOnce) {
  const CMachineLoad quiet(0);
  const auto page = ocr_testing::HorizontalPage({"並べて読む頁"}, 800, 0, 8);
  const int pages = 3 * output::OcrWorkerCount();
  std::mutex guard;
  std::map<std::thread::id, int> loads;  // per thread: the engine's loads after its last page
  std::vector<std::string> texts(pages);
  {
    COcrBatch batch;
    for (int i = 0; i < pages; ++i) {
      batch.Add([&, i] {
        platform::ocr::OcrResult result;
        platform::ocr::ThreadOcrEngine().Recognize(page, platform::ocr::OcrRequest{}, result);
        std::lock_guard<std::mutex> lock(guard);
        texts[i] = result.text;
        loads[std::this_thread::get_id()] = platform::ocr::ThreadOcrEngine().LoadCount();
      });
    }
    for (int i = 0; i < pages; ++i) EXPECT_TRUE(batch.Wait(i));
  }
  for (const std::string& text : texts)
    EXPECT_LT(ocr_testing::CharacterErrorRate("並べて読む頁", text), 0.2) << text;
  EXPECT_EQ(loads.count(std::this_thread::get_id()), 0u);  // never on the caller's thread
  EXPECT_LE(static_cast<int>(loads.size()), output::OcrWorkerCount());
  if (output::OcrWorkerCount() > 1) EXPECT_GT(loads.size(), 1u);
  for (const auto& [thread, count] : loads) EXPECT_EQ(count, 1);
}

TEST(OcrWorkers, WaitingRunsIdleWorkAndCancelledTasksAreDropped) {
  std::atomic<bool> release{false};
  int idle = 0;
  std::atomic<int> ran{0};
  {
    COcrBatch batch([&] {
      // The first task may end once the waiting caller has idled.
      if (++idle == 3) release = true;
    });
    const int first = batch.Add([&] {
      while (!release) usleep(1000);
      ++ran;
    });
    EXPECT_TRUE(batch.Wait(first));
    EXPECT_GE(idle, 3);
    batch.Cancel();
    const int late = batch.Add([&] { ++ran; });
    EXPECT_FALSE(batch.Wait(late));
    EXPECT_FALSE(batch.Done(late));
  }
  EXPECT_EQ(ran, 1);
}

TEST(OcrWorkers, LargePagesWaitForTheirShareOfMemory) {
  if (output::OcrWorkerCount() < 2) GTEST_SKIP() << "one core: nothing runs side by side";
  const CMachineLoad quiet(0);
  // Each more than half the budget: one after another.
  EXPECT_EQ(RunAtOnce(output::kOcrMemoryBudget * 6 / 10, 0), 1);
  // Larger than the whole budget: still run, alone.
  EXPECT_EQ(RunAtOnce(output::kOcrMemoryBudget * 2, 0), 1);
  EXPECT_GT(RunAtOnce(output::kOcrMemoryBudget / 8, 5000), 1);
}

TEST(OcrWorkers, WidthIsTheCoresOtherProcessesLeaveFree) {
  struct Case {
    int cores, online, others, width;
  } const cases[] = {
      {4, 8, 0, 4},   // quiet
      {4, 8, 2, 3},   // two others over eight processors: one on these four
      {8, 8, 3, 5},   // all processors: each other thread takes one
      {4, 8, 35, 1},  // busy: one page at a time, never none
      {4, 8, -2, 4},  // a count below this process's own threads
      {1, 8, 0, 1},   // one core
      {4, 2, 1, 3},   // fewer processors online than cores: the cores count
      {0, 0, 0, 1},   // nothing known: one
  };
  for (const Case& c : cases)
    EXPECT_EQ(output::OcrFreeWidth(c.cores, c.online, c.others), c.width)
        << c.cores << " cores of " << c.online << ", " << c.others << " others";
}

TEST(OcrWorkers, OnABusyMachinePagesRunOneAtATimeAndSideBySideAgainWhenItQuietens) {
  if (output::OcrWorkerCount() < 2) GTEST_SKIP() << "one core: nothing runs side by side";
  {
    // Threads left from the quiet run before end instead of taking pages.
    const CMachineLoad quiet(0);
    EXPECT_GT(RunAtOnce(0, 5000), 1);
  }
  {
    const CMachineLoad busy(1000);
    EXPECT_EQ(RunAtOnce(0, 300), 1);
  }
  const CMachineLoad quiet(0);
  EXPECT_GT(RunAtOnce(0, 5000), 1);
}

}  // namespace
