// The recognition threads: pages of a batch on several threads, each
// thread's engine loaded once, results awaited in order with the caller's
// idle work going on, cancelled tasks dropped, and memory shares that keep
// large pages from running together.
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

TEST(OcrWorkers, PagesRunSideBySideEachThreadLoadingItsEngineOnce) {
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
  // How many of four tasks, each holding `share`, ran at once at the most.
  // With `company` each task waits (a while at the most) for another to run
  // beside it, so that a slow start of a thread cannot hide the overlap.
  const auto runAtOnce = [](std::int64_t share, bool company) {
    std::atomic<int> now{0}, most{0};
    COcrBatch batch;
    for (int i = 0; i < 4; ++i)
      batch.Add([&] {
        const output::COcrMemoryShare held(share);
        const int running = ++now;
        int seen = most;
        while (running > seen && !most.compare_exchange_weak(seen, running)) {
        }
        for (int waited = 0; waited < (company ? 5000 : 30) && (!company || most < 2); ++waited)
          usleep(1000);
        --now;
      });
    for (int i = 0; i < 4; ++i) batch.Wait(i);
    return most.load();
  };
  // Each more than half the budget: one after another.
  EXPECT_EQ(runAtOnce(output::kOcrMemoryBudget * 6 / 10, false), 1);
  // Larger than the whole budget: still run, alone.
  EXPECT_EQ(runAtOnce(output::kOcrMemoryBudget * 2, false), 1);
  EXPECT_GT(runAtOnce(output::kOcrMemoryBudget / 8, true), 1);
}

}  // namespace
