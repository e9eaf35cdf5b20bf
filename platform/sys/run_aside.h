// Work that waits on something slow (an answer of a program of ours) run
// off the calling thread, while the calling thread goes on with waiting of
// its own: a window's thread pumps its messages there, and may end the work
// early.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::sys {

// Runs `work` on a thread of its own; meanwhile the calling thread calls
// `wait` every `sliceMs` milliseconds until the work has ended. A wait that
// answers false runs `stop`, which must make the work end soon; the call
// returns only once the work has ended all the same. False when a wait
// answered false.
inline bool RunAside(const std::function<void()>& work, const std::function<bool()>& wait,
                     const std::function<void()>& stop, int sliceMs) {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    ended.notify_all();
  });
  bool waited = true;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      if (ended.wait_for(guard, std::chrono::milliseconds(sliceMs), [&] { return done; })) break;
    }
    if (!wait()) {
      waited = false;
      stop();
      break;
    }
  }
  worker.join();
  return waited;
}

}  // namespace platform::sys
