// Whether code waits in the opening of a pipe (FIFO), without the test
// waiting for ever. A watcher thread tries to open each pipe for writing
// without blocking, which succeeds only while a reader has the pipe open or
// waits in its opening; when it succeeds, the reader is noted and let go on
// (it reads an empty pipe). Code that never opens the pipe leaves it alone.
// The watcher waits for that state, not for a time.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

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

// Puts in the folder `place` (a POSIX path) what a shared folder may hold
// that is no file: a pipe "report.txt", a link "pipelink.txt" to it and a
// socket "sock.txt". The pipe's path is added to `pipes`; false when one of
// them could not be made.
inline bool MakeSpecialEntries(const std::string& place, std::vector<std::string>& pipes) {
  const std::string pipe = place + "/report.txt";
  if (mkfifo(pipe.c_str(), 0600) != 0) return false;
  pipes.push_back(pipe);
  std::error_code error;
  std::filesystem::create_symlink(pipe, place + "/pipelink.txt", error);
  if (error) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = place + "/sock.txt";
  if (path.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(listener);
  return bound;
}

}  // namespace quillary::testing
