// A file descriptor owned by the object that holds it: closed when it goes
// or is given another.
#pragma once

#include <unistd.h>

#include <utility>

namespace platform::sys {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd, -1); }
  void Reset(int value = -1) {
    if (fd >= 0) close(fd);
    fd = value;
  }
};

}  // namespace platform::sys
