// CreateFile and the calls on file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

#include "platform/fs/file_handle.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/win/handles.h"

namespace platform::fs {
namespace {

// Share-mode bytes, far beyond any real data so that they never meet the
// byte-range locks of other programs (SQLite locks near 1 GiB).
constexpr off_t kShareLockBase = 0x7FFFFFFF00000000LL;
// Each open marks the bytes for what it does (access) and for what it refuses others (denial). The
// order is a contract between all processes that lock the same file, and AcquireShareLocks indexes
// its arrays by it. Access and denial sit three apart, so kAccessWrite (1) conflicts with
// kDenyWrite (4).
enum ShareByte : off_t {
  kAccessRead = 0,
  kAccessWrite,
  kAccessDelete,
  kDenyRead,
  kDenyWrite,
  kDenyDelete,
  kShareByteCount
};

// GENERIC_ALL counts for all three tests. Rights such as FILE_READ_ATTRIBUTES match none of them,
// so a handle opened with those alone can neither read nor write data and takes no share locks.
bool HasRead(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool HasWrite(DWORD access) {
  return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}
bool HasDelete(DWORD access) { return access & (DELETE | GENERIC_ALL); }

// The structure must start zeroed, because the F_OFD_ commands require l_pid to be 0. These locks
// belong to the open file description, not the process, so two opens within one process conflict
// as two programs would. With a GETLK command, out receives the kernel's answer.
int LockByte(int fd, short type, off_t byte, int cmd, struct flock* out = nullptr) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockBase + byte;
  fl.l_len = 1;
  int rc = fcntl(fd, cmd, &fl);
  if (out) *out = fl;
  return rc;
}

// True when another open file description holds a lock on the byte.
bool OthersHold(int fd, off_t byte) {
  // The query asks for a write lock because that collides with the read locks used as marks. Locks
  // held through fd itself are not reported, and a failed query counts as nobody holding the byte.
  struct flock fl {};
  if (LockByte(fd, F_WRLCK, byte, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Used by the API calls below, which return failure at once on null and rely on the last error
// already being set here.
CFileObject* LookupFile(HANDLE h) {
  auto* file = win::LookupHandle<CFileObject>(h);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Continues after short writes: if 60 of 100 bytes are accepted, the next call starts at offset 60
// with 40 left. On failure, written holds what did reach the file and errno is that of the failed
// write.
bool WriteAll(int fd, const char* data, size_t size, size_t& written) {
  written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Closing the handle ends here: the delete-on-close removal comes first, while the share locks are
// still held, and closing the descriptors then releases the locks. Failure paths in CreateFile
// must clear m_deleteOnClose before destroying the object, or the file would go with it.
CFileObject::~CFileObject() {
  if (m_deleteOnClose && m_fd >= 0) {
    struct stat byFd {
    }, byPath{};
    // The name is removed only if it still leads to the opened file; one renamed away and replaced
    // by another leaves the newcomer alone. The open descriptor keeps the inode number from being
    // reused, so the comparison is reliable.
    if (fstat(m_fd, &byFd) == 0 && stat(m_posix.c_str(), &byPath) == 0 &&
        byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino) {
      unlink(m_posix.c_str());
      detail::ForgetStoredAttributes(m_posix);
    }
  }
  // Both members may hold the same descriptor. Closing it twice could close an unrelated file that
  // another thread had just been given under that number.
  if (m_lockFd >= 0 && m_lockFd != m_fd) close(m_lockFd);
  if (m_fd >= 0) close(m_fd);
}

namespace detail {

// Returns 0 or ERROR_SHARING_VIOLATION. The descriptor must be readable, as read locks demand it,
// and the locks stay until its file description is closed. Example: a writer sharing only reads
// holds bytes 1, 4 and 5; a reader sharing only reads then holds 0, 4 and 5, checks 3, 1 and 2,
// and fails on byte 1.
DWORD AcquireShareLocks(int fd, DWORD access, DWORD shareMode) {
  bool want[kShareByteCount] = {
      HasRead(access),
      HasWrite(access),
      HasDelete(access),
      !(shareMode & FILE_SHARE_READ),
      !(shareMode & FILE_SHARE_WRITE),
      !(shareMode & FILE_SHARE_DELETE),
  };
  // An open for attributes only takes part in no share check, its own
  // denials included, as on Windows.
  if (!want[kAccessRead] && !want[kAccessWrite] && !want[kAccessDelete]) return 0;
  // Each side of a conflict: my access against their denial, my denial
  // against their access.
  const off_t opposite[kShareByteCount] = {kDenyRead,   kDenyWrite,   kDenyDelete,
                                           kAccessRead, kAccessWrite, kAccessDelete};
  std::minstd_rand jitter(static_cast<unsigned>(reinterpret_cast<uintptr_t>(&fd)) ^
                          static_cast<unsigned>(getpid()));
  for (int attempt = 0;; ++attempt) {
    // All marks are set before any check is made. Checking first would let two conflicting opens
    // both find nothing and both succeed. The marks are read locks, so several openers can hold
    // the same byte.
    for (off_t b = 0; b < kShareByteCount; ++b) {
      if (!want[b]) continue;
      if (LockByte(fd, F_RDLCK, b, F_OFD_SETLK) != 0) {
        // No lock support here (some network file systems): share modes
        // cannot be kept, the open goes ahead as POSIX would allow it.
        LockByte(fd, F_UNLCK, 0, F_OFD_SETLK);
        return 0;
      }
    }
    bool conflict = false;
    for (off_t b = 0; b < kShareByteCount && !conflict; ++b) {
      conflict = want[b] && OthersHold(fd, opposite[b]);
    }
    if (!conflict) return 0;
    // One range covers all six bytes. They are given up before the pause so that a rival in the
    // same race does not keep meeting them.
    struct flock all {};
    all.l_type = F_UNLCK;
    all.l_whence = SEEK_SET;
    all.l_start = kShareLockBase;
    all.l_len = kShareByteCount;
    fcntl(fd, F_OFD_SETLK, &all);
    // Two opens racing each see the other's locks; a real conflict is still
    // there after a short pause, a race is not.
    if (attempt == 3) return ERROR_SHARING_VIOLATION;
    // The pause is 0.2 ms to just under 1 ms, and random so that two racing opens do not stay in
    // step. With the limit at attempt 3 there are four checks and three pauses.
    struct timespec pause {
      0, static_cast<long>(200000 + jitter() % 800000)
    };
    nanosleep(&pause, nullptr);
  }
}

// Returns a descriptor, or -1 with errno. A missing file gives ENOENT with special false, which
// CreateFile uses to decide whether to create it; special becomes true when the entry is not a
// regular file or changed between the two opens. Symbolic links are followed.
int OpenRegular(const std::string& posix, int flags, bool* special) {
  if (special) *special = false;
  // The entry is looked at first through a descriptor that opens nothing:
  // opening a pipe for reading waits for a writer, and opening a device may
  // act on it.
  const int path = open(posix.c_str(), O_PATH | O_CLOEXEC);
  if (path < 0) return -1;
  struct stat seen {};
  if (fstat(path, &seen) != 0 || !S_ISREG(seen.st_mode)) {
    close(path);
    if (special) *special = true;
    errno = EACCES;
    return -1;
  }
  // The file seen is the one opened, whatever the path names meanwhile.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", path);
  const int openFlags = flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = open(self, openFlags);
  // Without /proc (or where a confinement refuses it) the path is opened
  // again, without waiting; the check below makes sure it is the same file.
  if (fd < 0 && (errno == ENOENT || errno == EACCES || errno == EPERM))
    fd = open(posix.c_str(), openFlags);
  // Kept aside because close may overwrite errno, and callers tell the failures apart by it.
  const int err = errno;
  close(path);
  if (fd < 0) {
    errno = err;
    return -1;
  }
  struct stat now {};
  if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != seen.st_dev ||
      now.st_ino != seen.st_ino) {
    close(fd);
    if (special) *special = true;
    errno = EACCES;
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  // O_NONBLOCK served only for the open. The other status flags are written back as read, so an
  // O_APPEND asked for by the caller survives.
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// Tells whether some open handle, this process's own included, refuses FILE_SHARE_DELETE. The
// probe sets no lock and so disturbs no concurrent open. A file that cannot be opened for reading
// is reported as not denied.
bool IsDeleteDenied(const std::string& posix) {
  int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool denied = OthersHold(fd, kDenyDelete);
  close(fd);
  return denied;
}

}  // namespace detail

// Unlike LookupFile, this adds no ERROR_INVALID_HANDLE of its own on null.
CFileObject* LookupFileHandle(HANDLE handle) { return win::LookupHandle<CFileObject>(handle); }

}  // namespace platform::fs

using platform::fs::CFileObject;
using namespace platform::fs;

// The order matters: folders are handled apart, then the read-only test, the open, the share
// check, the truncation, and last the attributes of a new file. Nothing in an existing file
// changes until the share check has passed. The security attributes and the template handle are
// ignored.
HANDLE CreateFile(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                  LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                  HANDLE) {
  if (!lpFileName || dwCreationDisposition < CREATE_NEW ||
      dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  detail::MappedPath mapped;
  if (!detail::MapPath(lpFileName, mapped)) return INVALID_HANDLE_VALUE;
  const std::string& posix = mapped.posix;
  bool read = HasRead(dwDesiredAccess);
  bool write = HasWrite(dwDesiredAccess);
  bool truncateWanted =
      dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
  // Only TRUNCATE_EXISTING demands write access from the caller. CREATE_ALWAYS may empty a file
  // for a caller who asked for less, so the descriptor can be more capable than the handle;
  // ReadFile and WriteFile therefore test m_access, not the descriptor.
  if (dwCreationDisposition == TRUNCATE_EXISTING && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  struct stat st {};
  if (stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A folder opens only for its metadata, and only when asked for.
    if (dwCreationDisposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || write || truncateWanted) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // Folder handles take no share locks, and m_deleteOnClose stays false for them.
    int fd = open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      detail::SetErrorForPath(errno, posix);
      return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_unique<CFileObject>();
    file->m_fd = fd;
    file->m_posix = posix;
    file->m_access = dwDesiredAccess;
    file->m_isDirectory = true;
    SetLastError(dwCreationDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return platform::win::RegisterHandle(std::move(file));
  }

  // Read-only is the absence of write permission, and it holds for every
  // user (root included), as the attribute does on Windows.
  if (dwCreationDisposition != CREATE_NEW && (write || truncateWanted) &&
      stat(posix.c_str(), &st) == 0 && !(st.st_mode & 0222)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  // The descriptor needs write access when the open truncates.
  int mode = (read || truncateWanted) && (write || truncateWanted) ? O_RDWR
             : write                                               ? O_WRONLY
                                                                   : O_RDONLY;
  // Append access without general write access, such as FILE_APPEND_DATA alone, makes every write
  // land at the end of the file, wherever the pointer stands. With GENERIC_WRITE or
  // FILE_WRITE_DATA the pointer decides.
  if ((dwDesiredAccess & FILE_APPEND_DATA) && !(dwDesiredAccess & FILE_WRITE_DATA) &&
      !(dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL))) {
    mode |= O_APPEND;
  }
  // O_TRUNC must not be added here: it would empty the file at the open, before the share check
  // could refuse it.
  mode |= O_CLOEXEC | O_NOCTTY;
  // These apply only when the file is created, and the umask still reduces them. With 0444 the new
  // file is read-only for later opens, while the creating descriptor keeps its write access.
  mode_t perms = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  bool created = false;
  bool special = false;  // a pipe, a socket or a device: never opened
  int fd = -1;
  // An existing file is opened first, and only ENOENT leads to creation. O_EXCL makes created
  // certain, which later decides about truncation, attributes and ERROR_ALREADY_EXISTS. Another
  // process may create or delete the file between the two steps, so the pair is repeated, at most
  // eight times.
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    if (dwCreationDisposition == CREATE_NEW) {
      fd = open(posix.c_str(), mode | O_CREAT | O_EXCL, perms);
      created = fd >= 0;
      break;
    }
    fd = detail::OpenRegular(posix, mode, &special);
    if (fd >= 0 || errno != ENOENT) break;
    if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
      break;
    }
    fd = open(posix.c_str(), mode | O_CREAT | O_EXCL, perms);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) break;  // EEXIST: made meanwhile, open it
  }
  if (fd < 0) {
    int err = errno;
    // Tested before errno, since OpenRegular reports EACCES for these entries as it might for an
    // ordinary permission failure.
    if (special) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (err == EACCES && !created && stat(posix.c_str(), &st) == 0 && !(st.st_mode & 0222) &&
               (write || truncateWanted)) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      detail::SetErrorForPath(err, posix);
    }
    return INVALID_HANDLE_VALUE;
  }

  auto file = std::make_unique<CFileObject>();
  file->m_fd = fd;
  file->m_posix = posix;
  file->m_access = dwDesiredAccess;
  file->m_deleteOnClose = dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;

  // The share check comes before anything changes the file.
  int lockFd = fd;
  // A write-only descriptor cannot carry read locks, so a second, readable one is opened by name
  // and kept only if it is the same file. If none can be had, m_lockFd stays -1 and the open goes
  // ahead without share locks.
  if ((mode & O_ACCMODE) == O_WRONLY) {
    lockFd = detail::OpenRegular(posix, O_RDONLY);
    struct stat opened, locked;
    if (lockFd >= 0 && (fstat(fd, &opened) != 0 || fstat(lockFd, &locked) != 0 ||
                        opened.st_dev != locked.st_dev || opened.st_ino != locked.st_ino)) {
      close(lockFd);
      lockFd = -1;
    }
  }
  if (lockFd >= 0) {
    file->m_lockFd = lockFd;
    DWORD shareError = detail::AcquireShareLocks(lockFd, dwDesiredAccess, dwShareMode);
    if (shareError != 0) {
      // Another handle has the file in use, so a refused open with FILE_FLAG_DELETE_ON_CLOSE must
      // not delete it. The object is destroyed before the error is set, so the clean-up cannot
      // replace the error.
      file->m_deleteOnClose = false;
      file.reset();
      SetLastError(shareError);
      return INVALID_HANDLE_VALUE;
    }
  }

  if (!created && truncateWanted && ftruncate(fd, 0) != 0) {
    int err = errno;
    // The file was there before this open and stays as it was: closing the
    // failed handle must not delete it.
    file->m_deleteOnClose = false;
    file.reset();
    platform::win::SetLastErrorFromErrno(err);
    return INVALID_HANDLE_VALUE;
  }
  // FILE_ATTRIBUTE_READONLY is absent because the permission bits already express it. An existing
  // file keeps its attributes, even under CREATE_ALWAYS.
  DWORD dosBits = dwFlagsAndAttributes &
                  (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
  if (created && dosBits) detail::WriteDosAttributes(posix, dosBits | FILE_ATTRIBUTE_ARCHIVE);

  bool existed = !created;
  // The last error is set on success too: after CREATE_ALWAYS or OPEN_ALWAYS it is how the caller
  // learns whether the file was already there.
  SetLastError(
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
          ? ERROR_ALREADY_EXISTS
          : NO_ERROR);
  return platform::win::RegisterHandle(std::move(file));
}

// Reads until the request is filled or the file ends. The end is no error: asking for 100 bytes
// with 30 left returns TRUE and 30, and the next call returns TRUE and 0.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (file->m_isDirectory || !HasRead(file->m_access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto* out = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t n = read(file->m_fd, out + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the failure are in the buffer and have moved the file pointer, so they
      // are reported even though the call fails.
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      platform::win::SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (file->m_isDirectory || !HasWrite(file->m_access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t written = 0;
  bool ok =
      WriteAll(file->m_fd, static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, written);
  // The count is stored before success is examined, so a write that stops midway, on a full disk
  // for instance, still tells how much was written.
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(written);
  if (!ok) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  if (dwMoveMethod > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t base = 0;
  if (dwMoveMethod == FILE_CURRENT) {
    base = lseek(file->m_fd, 0, SEEK_CUR);
  } else if (dwMoveMethod == FILE_END) {
    // The size comes from fstat rather than a seek to the end, so the pointer has not moved if the
    // target turns out negative. In a 100-byte file, FILE_END with -10 gives 90, and with -101
    // fails with ERROR_NEGATIVE_SEEK.
    struct stat st {};
    base = fstat(file->m_fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  LONGLONG target = static_cast<LONGLONG>(base) + liDistanceToMove.QuadPart;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  off_t pos = lseek(file->m_fd, static_cast<off_t>(target), SEEK_SET);
  if (pos < 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = pos;
  return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  LARGE_INTEGER distance;
  if (lpDistanceToMoveHigh) {
    // The low half goes through DWORD so that its top bit is not sign-extended over the high half:
    // high 1 and low -1 give 0x1FFFFFFFF. Without a high half the distance is a signed 32-bit
    // value, and -1 means one byte back.
    distance.QuadPart = static_cast<LONGLONG>(
        (static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
        static_cast<DWORD>(lDistanceToMove));
  } else {
    distance.QuadPart = lDistanceToMove;
  }
  LARGE_INTEGER result;
  if (!SetFilePointerEx(hFile, distance, &result, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) {
    *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(result.QuadPart) >> 32);
  } else if (result.QuadPart > 0xFFFFFFFFLL) {
    // The position does not fit the answer of the short form.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER, for example at
  // 0x1FFFFFFFF. Clearing the error lets callers tell that from a failure.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(result.QuadPart & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE hFile) {
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  if (file->m_isDirectory || !HasWrite(file->m_access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The file is cut or extended to the current position, which itself stays put. At position 40 a
  // 100-byte file shrinks to 40; at 200 it grows, and the added bytes read as zeros.
  off_t pos = lseek(file->m_fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(file->m_fd, pos) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!HasWrite(file->m_access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // EINVAL means the object does not support synchronising, which is taken as nothing to flush.
  if (fsync(file->m_fd) != 0 && errno != EINVAL) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  struct stat st {};
  if (fstat(file->m_fd, &st) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpFileSize) lpFileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  auto value = static_cast<ULONGLONG>(size.QuadPart);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(value >> 32);
  // A size of 0xFFFFFFFF equals INVALID_FILE_SIZE, so only the cleared error marks it as valid. A
  // 5 GiB file gives high 1 and low 0x40000000.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(value & 0xFFFFFFFF);
}

BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime,
                 FILETIME* lpLastWriteTime) {
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  detail::FileFacts facts;
  if (!detail::ReadFileFactsFd(file->m_fd, file->m_posix, facts)) return FALSE;
  if (lpCreationTime) *lpCreationTime = facts.creation;
  if (lpLastAccessTime) *lpLastAccessTime = facts.lastAccess;
  if (lpLastWriteTime) *lpLastWriteTime = facts.lastWrite;
  return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  CFileObject* file = LookupFile(hFile);
  if (!file) return FALSE;
  // A zero time leaves the value alone, as does the "stop updating" value.
  // The creation time cannot be set on this platform and is left as it is.
  auto convert = [](const FILETIME* ft) {
    struct timespec ts {};
    if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
        (ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF)) {
      // UTIME_OMIT makes futimens skip that entry, so a call with only a write time leaves the
      // access time unchanged.
      ts.tv_nsec = UTIME_OMIT;
    } else {
      ts = detail::TimespecFromFileTime(*ft);
    }
    return ts;
  };
  // futimens expects the access time first and the modification time second.
  struct timespec times[2] = {convert(lpLastAccessTime), convert(lpLastWriteTime)};
  if (futimens(file->m_fd, times) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
