/*
 * Finds outside programs on the search path and runs them in a child process under a time limit.
 * RunProgram gives the child its own process group and reads a pipe until it ends, then waits for
 * the exit; the time limit or a full output makes it kill the group instead. Both waits call a
 * hook, kept in a global behind a mutex, so that the caller's program can do work of its own
 * meanwhile.
 */
#include "programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "media.h"

namespace platform::media {

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // An empty entry, which a shell takes as the current folder, is skipped.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

namespace detail {

namespace {

std::mutex g_hookMutex;
std::function<void()> g_waitHook;

void WhileWaiting() {
  std::function<void()> hook;
  {
    // The hook is copied under the lock and called after it, so a hook may itself set a new one
    // without a deadlock.
    std::lock_guard lock(g_hookMutex);
    hook = g_waitHook;
  }
  if (hook) hook();
}

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, bool captureOutput,
                     std::size_t maxOutputBytes) {
  RunResult result;
  if (argv.empty()) return result;
  int pipeFds[2] = {-1, -1};
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return result;
  }
  if (pid == 0) {
    setpgid(0, 0);
    int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    // The copy made by dup2 survives execv while the O_CLOEXEC originals close. Without capture
    // nothing holds the pipe after execv, so the read loop ends at once and the waitpid loop keeps
    // the time.
    dup2(captureOutput ? pipeFds[1] : nul, 1);
    dup2(nul, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  // Parent and child both set the group, so it exists for kill(-pid) whichever of them runs first.
  setpgid(pid, pid);
  close(pipeFds[1]);
  result.started = true;
  long long deadline = NowMs() + timeoutMs;
  char buffer[65536];
  bool open = true;
  while (open) {
    long long left = deadline - NowMs();
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    WhileWaiting();
    pollfd p{pipeFds[0], POLLIN, 0};
    // Waiting at most 50 ms at a time keeps the hook running while the program is silent.
    int n = poll(&p, 1, static_cast<int>(left > 50 ? 50 : left));
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got > 0) {
        if (captureOutput) result.output.append(buffer, static_cast<std::size_t>(got));
        if (captureOutput && maxOutputBytes != 0 && result.output.size() >= maxOutputBytes) {
          result.output.resize(maxOutputBytes);
          result.cut = true;
          break;
        }
      } else if (got == 0 || errno != EINTR) {
        open = false;
      }
    }
  }
  close(pipeFds[0]);
  int status = 0;
  if (result.cut) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
  }
  if (!result.timedOut) {
    // The output ended: the program has finished or is about to.
    while (true) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      if (NowMs() >= deadline) {
        result.timedOut = true;
        break;
      }
      WhileWaiting();
      usleep(20000);
    }
  }
  if (result.timedOut) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
  }
  // Helpers the program left behind in its group end with it.
  kill(-pid, SIGKILL);
  // A program ended by a signal keeps exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace detail

void SetOutsideProgramWaitHook(std::function<void()> hook) {
  std::lock_guard lock(detail::g_hookMutex);
  detail::g_waitHook = std::move(hook);
}

}  // namespace platform::media
