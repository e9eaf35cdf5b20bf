/*
 * Reads and raises the process's RLIMIT_NOFILE and sets the allocator's mmap threshold. An
 * unlimited value is turned into the kernel's ceiling, so callers get a finite count.
 */
#include "platform/sys/file_limit.h"

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>

namespace platform::sys {

namespace {

// The most files a process may have open (fs.nr_open), for an unbounded
// limit.
rlim_t MostOpenFiles() {
  unsigned long most = 0;
  std::ifstream("/proc/sys/fs/nr_open") >> most;
  // When the file cannot be read `most` stays 0, and 1,048,576 stands in.
  return most ? static_cast<rlim_t>(most) : static_cast<rlim_t>(1) << 20;
}

std::size_t Bound(rlim_t value) {
  return static_cast<std::size_t>(value == RLIM_INFINITY ? MostOpenFiles() : value);
}

}  // namespace

TFileLimit OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return TFileLimit{};
  return TFileLimit{Bound(limit.rlim_cur), Bound(limit.rlim_max)};
}

TFileLimit RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return TFileLimit{};
  const TFileLimit before{Bound(limit.rlim_cur), Bound(limit.rlim_max)};
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? MostOpenFiles() : limit.rlim_max;
  // The limit only goes up: a soft limit already at the hard one, or unbounded, is left alone.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return before;
}

void GiveLargeBlocksBack(std::size_t bytes) { mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)); }

}  // namespace platform::sys
