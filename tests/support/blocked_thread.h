// Ordering a test's threads by what they do rather than by sleeping: one
// thread notes its id, another waits until that thread is blocked in a
// given system call (the kernel's record of it in /proc).
#pragma once

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <string>

namespace quillary::testing {

// The calling thread's id, as /proc/self/task names it.
inline pid_t ThisThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// True once thread `tid` of this process is blocked in one of `calls`
// (SYS_... numbers); false after `timeoutMs` without that.
inline bool WaitUntilBlockedIn(pid_t tid, std::initializer_list<long> calls, int timeoutMs) {
  const std::string file = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (int waited = 0; waited <= timeoutMs * 2; ++waited) {
    std::ifstream in(file);
    long number = -1;
    // "running" while the thread runs; the call's number while it waits.
    if (in >> number) {
      for (long call : calls)
        if (call == number) return true;
    }
    const timespec halfMs{0, 500000};
    nanosleep(&halfMs, nullptr);
  }
  return false;
}

}  // namespace quillary::testing
