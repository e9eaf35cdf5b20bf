// Whether code waits in the opening of a pipe (FIFO), without the test
// waiting for ever. A watcher thread tries to open each pipe for writing
// without blocking, which succeeds only while a reader has the pipe open or
// waits in its opening; when it succeeds, the reader is noted and let go on
// (it reads an empty pipe). Code that never opens the pipe leaves it alone.
// The watcher waits for that state, not for a time.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillary::testing {

class CPipeWatch {
 public:
  // `pipes`: POSIX paths of the pipes that no reader may open.
  explicit CPipeWatch(std::vector<std::string> pipes) : m_pipes(std::move(pipes)) {
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        for (const std::string& pipe : m_pipes) {
          const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (writer < 0) continue;
          m_held.store(true);
          close(writer);
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
      }
    });
  }
  ~CPipeWatch() { Stop(); }
  CPipeWatch(const CPipeWatch&) = delete;
  CPipeWatch& operator=(const CPipeWatch&) = delete;

  // Ends the watch; true when a reader opened one of the pipes meanwhile.
  bool Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    return m_held.load();
  }

 private:
  std::vector<std::string> m_pipes;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_held{false};
  std::thread m_thread;
};

}  // namespace quillary::testing
