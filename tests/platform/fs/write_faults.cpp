// The calls are defined under both their names (write64 ...): the build may
// map the plain names onto the 64-bit ones, which would define those twice.
#undef _FILE_OFFSET_BITS

#include "tests/platform/fs/write_faults.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>

namespace writefaults {
namespace {

// Makes the space-taking calls of the process fail with ENOSPC on demand. Arm stores the folder
// and the number of the call to fail; each wrapper then asks Check about the descriptor it writes
// to, and either forwards the call or reports the error itself. Check does the counting, so a
// wrapper must ask it once per call and only for calls that may take space. The flags and counters
// are atomics shared by all threads, while the folder's text is plain memory that Arm fills with
// g_armed off.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_partial{false};
std::atomic<bool> g_triggered{false};
std::atomic<int> g_target{0};
std::atomic<int> g_calls{0};
char g_folder[PATH_MAX];
size_t g_folderLength = 0;

}  // namespace

// What becomes of one space-taking call.
enum class Take { Pass, Fail, Partial };

// What becomes of a space-taking call on `fd`.
Take Check(int fd) {
  if (!g_armed.load()) return Take::Pass;
  struct stat st;
  // Pipes, sockets and terminals take no disk space and are not counted. A bad descriptor passes
  // too, so that the real call reports its own error.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Take::Pass;
  char link[64];
  // The wrappers have only a descriptor, and Linux gives the open file's present path through this
  // link. A file renamed out of the folder after it was opened therefore no longer counts.
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  // readlink writes no closing NUL, so one byte is held back for it.
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return Take::Pass;
  path[n] = '\0';
  // The length test comes first so that the index below stays inside the path. The slash test
  // keeps out sibling folders: with /tmp/a (length 6), /tmp/a/x has its slash at index 6 and
  // matches, while /tmp/ab/x has a b there and passes.
  if (static_cast<size_t>(n) <= g_folderLength || strncmp(path, g_folder, g_folderLength) != 0 ||
      path[g_folderLength] != '/') {
    return Take::Pass;
  }
  // The atomic increment gives each call its own number, even when threads write at once. With a
  // target of 3, calls 1 and 2 pass, call 3 fails or is cut short, and call 4 and later ones fail.
  const int call = ++g_calls;
  if (call < g_target.load()) return Take::Pass;
  g_triggered = true;
  return call == g_target.load() && g_partial.load() ? Take::Partial : Take::Fail;
}

template <typename Fn>
Fn Real(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (!found) abort();
  return reinterpret_cast<Fn>(found);
}

void Arm(const std::string& folder, int n, bool partial) {
  // Switched off first, so that calls starting while the folder and counters change pass
  // uncounted.
  g_armed = false;
  char resolved[PATH_MAX];
  // Check compares with paths the kernel has already resolved, so a folder named through a
  // symbolic link would never match as given. If realpath fails, for instance because the folder
  // doesn't exist, the text is used as it stands.
  if (!realpath(folder.c_str(), resolved))
    snprintf(resolved, sizeof resolved, "%s", folder.c_str());
  snprintf(g_folder, sizeof g_folder, "%s", resolved);
  // Closing slashes are trimmed, because Check expects the slash right after the folder's length:
  // /data/x/ is kept as /data/x.
  g_folderLength = strlen(g_folder);
  while (g_folderLength > 1 && g_folder[g_folderLength - 1] == '/') g_folder[--g_folderLength] = 0;
  g_calls = 0;
  g_target = n;
  g_partial = partial;
  g_triggered = false;
  // Stored last, so a call that sees the layer armed also sees the folder and the fresh counters.
  g_armed = true;
}

// Leaves the count and the trigger as they are, so a test can still read both afterwards.
void Disarm() { g_armed = false; }

bool Triggered() { return g_triggered.load(); }

// Failed calls count as well as passed ones. Arming with a very large n thus counts the steps of
// an operation without failing any.
int Calls() { return g_calls.load(); }

}  // namespace writefaults

using writefaults::Check;
using writefaults::Real;
using writefaults::Take;

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  switch (Check(fd)) {
    case Take::Pass:
      break;
    case Take::Partial:
      // A count of 5 writes 2 bytes and returns 2; the caller's next try for the rest is a later
      // call and fails. A count of 1 would halve to 0, which is no short write, so it fails at
      // once.
      if (count >= 2) return real(fd, buffer, count / 2);
      [[fallthrough]];
    case Take::Fail:
      errno = ENOSPC;
      return -1;
  }
  return real(fd, buffer, count);
}

// Serves both pwrite names, so the two can't drift apart. Both real functions are looked up on the
// first call, whichever name it came by.
static ssize_t PositionedWrite(const char* name, int fd, const void* buffer, size_t count,
                               off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static auto realPwrite = Real<Fn>("pwrite");
  static auto realPwrite64 = Real<Fn>("pwrite64");
  const Fn real = strcmp(name, "pwrite") == 0 ? realPwrite : realPwrite64;
  switch (Check(fd)) {
    case Take::Pass:
      break;
    case Take::Partial:
      if (count >= 2) return real(fd, buffer, count / 2, offset);
      [[fallthrough]];
    case Take::Fail:
      errno = ENOSPC;
      return -1;
  }
  return real(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return PositionedWrite("pwrite", fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  return PositionedWrite("pwrite64", fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  // Vectored writes have no half: Partial is treated as Fail here, so nothing is written even when
  // the layer was armed with partial.
  if (Check(fd) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  if (Check(fd) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, iov, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t offset) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int, off64_t)>("pwritev64");
  if (Check(fd) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, iov, count, offset);
}

// Only a truncation that makes a file longer may take space.
static bool Grows(int fd, off64_t length) {
  struct stat st;
  // When fstat fails the answer is false, which leaves the real call to report the bad descriptor.
  // For a file of 100 bytes, a length of 100 is no growth and 101 is.
  return fstat(fd, &st) == 0 && length > st.st_size;
}

int ftruncate(int fd, off_t length) noexcept {
  static auto real = Real<int (*)(int, off_t)>("ftruncate");
  // Grows must stand before Check: asking Check counts the call, and a truncation that shrinks the
  // file would otherwise use up a number.
  if (Grows(fd, length) && Check(fd) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, length);
}

int ftruncate64(int fd, off64_t length) noexcept {
  static auto real = Real<int (*)(int, off64_t)>("ftruncate64");
  if (Grows(fd, length) && Check(fd) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  static auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
  // Punching a hole gives space back, so it passes without being counted; the mode is tested
  // before Check for that reason.
  if ((mode & FALLOC_FL_PUNCH_HOLE) == 0 && Check(fd) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  static auto real = Real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
  if ((mode & FALLOC_FL_PUNCH_HOLE) == 0 && Check(fd) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, mode, offset, length);
}

// posix_fallocate answers the error instead of setting errno.
int posix_fallocate(int fd, off_t offset, off_t length) {
  static auto real = Real<int (*)(int, off_t, off_t)>("posix_fallocate");
  if (Check(fd) != Take::Pass) return ENOSPC;
  return real(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length) {
  static auto real = Real<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
  if (Check(fd) != Take::Pass) return ENOSPC;
  return real(fd, offset, length);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                        unsigned int flags) {
  static auto real =
      Real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
  // Only the destination takes space, so `out` is what counts; the source may lie below the folder
  // without effect.
  if (Check(out) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(in, inOffset, out, outOffset, length, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) noexcept {
  static auto real = Real<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
  // When `out` is a socket, Check passes it as no regular file, so sending a file over the network
  // is not disturbed.
  if (Check(out) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(out, in, offset, count);
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) noexcept {
  static auto real = Real<ssize_t (*)(int, int, off64_t*, size_t)>("sendfile64");
  if (Check(out) != Take::Pass) {
    errno = ENOSPC;
    return -1;
  }
  return real(out, in, offset, count);
}

}  // extern "C"
