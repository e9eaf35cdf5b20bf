// What the end-to-end tests of the main program share.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/sys/sysapi.h"

namespace e2e {

// The single-instance mutex is machine-wide: the programs' end-to-end tests
// take turns.
class CInstanceTurn {
 public:
  CInstanceTurn() {
    m_fd = open("/tmp/quillary-e2e-instance.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~CInstanceTurn() {
    if (m_fd >= 0) close(m_fd);
  }
  CInstanceTurn(const CInstanceTurn&) = delete;
  CInstanceTurn& operator=(const CInstanceTurn&) = delete;

 private:
  int m_fd = -1;
};

inline COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

}  // namespace e2e
