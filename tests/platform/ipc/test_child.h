// A second process for the tests: this test binary started again with
// "--child <role> ...". Every wait has a time-out, and a child that is still
// running when the object goes is killed and collected, so no test hangs and
// no zombie keeps looking alive.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quillary::testing {

inline long long MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

class CTestChild {
 public:
  explicit CTestChild(const std::vector<std::string>& roleAndArgs) {
    std::vector<std::string> args = {"/proc/self/exe", "--child"};
    args.insert(args.end(), roleAndArgs.begin(), roleAndArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
      m_pid = -1;
  }
  ~CTestChild() { Kill(); }
  CTestChild(const CTestChild&) = delete;
  CTestChild& operator=(const CTestChild&) = delete;

  pid_t Pid() const { return m_pid; }
  bool Started() const { return m_pid > 0; }

  // The exit code, or nothing when the child still runs after `timeoutMs`.
  std::optional<int> WaitExit(int timeoutMs) {
    if (m_exit) return m_exit;
    long long deadline = MonotonicMs() + timeoutMs;
    while (m_pid > 0) {
      int status = 0;
      pid_t r = waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_exit;
      }
      if (r < 0 || MonotonicMs() >= deadline) break;
      usleep(5000);
    }
    return std::nullopt;
  }

  // Kills the child and collects it, so that it is gone, not a zombie.
  void Kill() {
    if (m_pid <= 0 || m_exit) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_exit = 128 + SIGKILL;
  }

 private:
  pid_t m_pid = -1;
  std::optional<int> m_exit;
};

// Polls `condition` every 5 ms for at most `timeoutMs`.
template <typename F>
bool WaitUntil(int timeoutMs, F condition) {
  long long deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (MonotonicMs() >= deadline) return false;
    usleep(5000);
  }
}

}  // namespace quillary::testing
