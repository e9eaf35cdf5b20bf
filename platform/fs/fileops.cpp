// Attributes, copy, move, delete, folders, names and times of the file API.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"

namespace platform::fs {
namespace {

// FILETIME counts in units of 100 ns, so ten million of them make one second.
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
// Seconds from 1 January 1601, where FILETIME starts, to 1 January 1970, where time_t starts.
// Added on the way to FILETIME and subtracted on the way back.
constexpr long long kEpochDifference = 11644473600LL;

// Puts the null check in front of the path mapping. On false the callers return at once without
// setting an error of their own, so whatever fails in here must leave the last error behind.
bool Map(LPCSTR path, detail::MappedPath& out) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return detail::MapPath(path, out);
}

// Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". "/a" gives "/", and a bare name
// gives ".", so the result can be joined with "/" and a name.
std::string Parent(const std::string& posix) {
  std::string p = posix;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == 0 ? "/" : slash == std::string::npos ? "." : p.substr(0, slash);
}

// Keeps a lone "/" as it is. The slash matters to lstat, unlink and rename: with it a symbolic
// link to a folder is followed, without it the link itself is meant.
std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Copies the data, permission bits, DOS attributes and last-write time of
// an open source to an open destination.
bool CopyContents(int in, int out) {
  struct stat st {};
  if (fstat(in, &st) != 0) return false;
  // The size is taken once at the start, so bytes appended to the source during the copy are left
  // out.
  off_t left = st.st_size;
  while (left > 0) {
    // Null offsets make both calls use and advance the descriptors' own positions. A round may
    // move less than asked, and the next one, by either call, goes on where the last one stopped.
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    // These codes mean that the kernel or this pair of files does not support copy_file_range, not
    // that the data is bad, so sendfile gets the same request before the copy is given up.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      n = sendfile(out, in, nullptr, static_cast<size_t>(left));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Nothing more to read although bytes were still expected: the source was shortened meanwhile.
    // Without this exit the loop would never end.
    if (n == 0) break;
    left -= n;
  }
  return true;
}

// Runs after the data is written, since writing would renew the last-write time. It is best
// effort: the results are not checked, so a destination that cannot hold times or attributes still
// counts as copied.
void CopyMetadata(const std::string& fromPosix, int in, const std::string& toPosix, int out) {
  struct stat st {};
  if (fstat(in, &st) != 0) return;
  DWORD dos = detail::ReadDosAttributes(fromPosix, in, false);
  if (dos != FILE_ATTRIBUTE_ARCHIVE) detail::WriteDosAttributes(toPosix, dos);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  // The mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky. A
  // destination made by CopyOneFile has mode 0600 until this call.
  fchmod(out, st.st_mode & 0777);
}

// An inode number is unique within one device only, so both fields must agree.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace detail {

// The destination is only truncated after it was found not to be the
// source and not to be held by another open.
bool CopyOneFile(const std::string& src, const std::string& dst, bool failIfExists) {
  // Only a regular file is copied: a folder, a pipe (whose open would wait
  // for a writer) or a device is refused.
  bool special = false;
  int in = detail::OpenRegular(src, O_RDONLY, &special);
  if (in < 0) {
    if (special)
      SetLastError(ERROR_ACCESS_DENIED);
    else
      detail::SetErrorForPath(errno, src);
    return false;
  }
  struct stat srcStat {};
  fstat(in, &srcStat);
  if (DWORD e = detail::AcquireShareLocks(in, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE)) {
    close(in);
    SetLastError(e);
    return false;
  }
  bool created = false;
  // O_EXCL lets the kernel decide in one step whether the file is new, with no gap between a check
  // and the creation. The answer, kept in created, later decides on truncation and on cleanup
  // after a failure.
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (out >= 0) {
    created = true;
  } else if (errno == EEXIST && !failIfExists) {
    // Replaced only when it is a regular file (never written into a pipe).
    out = detail::OpenRegular(dst, O_WRONLY);
  } else if (errno == EEXIST) {
    close(in);
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  if (out < 0) {
    // errno is saved first because close may change it.
    int err = errno;
    close(in);
    detail::SetErrorForPath(err, dst);
    return false;
  }
  struct stat dstStat {};
  fstat(out, &dstStat);
  if (!created) {
    // The same-file test comes first, because truncating the destination would then empty the
    // source. The write bits are tested by hand since root can open a file for writing that has
    // none.
    DWORD e = SameFile(srcStat, dstStat)  ? ERROR_SHARING_VIOLATION
              : !(dstStat.st_mode & 0222) ? ERROR_ACCESS_DENIED
                                          : 0;
    int lockFd = detail::OpenRegular(dst, O_RDONLY);
    // Asks for write access with sharing mode 0, so another open of the destination counts as a
    // conflict. This must come before ftruncate, after which the old contents are gone.
    if (!e && lockFd >= 0) e = detail::AcquireShareLocks(lockFd, GENERIC_WRITE, 0);
    if (lockFd >= 0) close(lockFd);
    if (!e && ftruncate(out, 0) != 0) e = win::ErrorFromErrno(errno);
    if (e) {
      close(in);
      close(out);
      SetLastError(e);
      return false;
    }
  }
  bool ok = CopyContents(in, out);
  // Read straight after the copy, before the metadata calls and close can replace it.
  int err = errno;
  if (ok) {
    CopyMetadata(src, in, dst, out);
    // Some file systems report a failed write as late as close, so its result decides whether the
    // copy succeeded.
    if (close(out) != 0) {
      ok = false;
      err = errno;
    }
  } else {
    close(out);
  }
  close(in);
  if (!ok) {
    // A half-written file is removed if this call made it. One that existed before stays, though
    // its old contents went with the truncation.
    if (created) unlink(dst.c_str());
    win::SetLastErrorFromErrno(err);
    return false;
  }
  return true;
}

}  // namespace detail

namespace {

// True when the last character of a CP932 path is a separator (and not the
// trail byte 0x5C of a double-byte character).
bool EndsWithSeparator(const std::string& cp932) {
  bool last = false;
  for (size_t i = 0; i < cp932.size(); ++i) {
    // A trail byte cannot be recognised from the end of the string, so the scan runs from the
    // start and steps over pairs. The bytes 0x83 0x5C are one character and give false, while "a"
    // followed by 0x5C gives true.
    if (platform::text::IsLeadByte(static_cast<unsigned char>(cp932[i]))) {
      ++i;
      last = false;
    } else {
      last = cp932[i] == '\\' || cp932[i] == '/';
    }
  }
  return last;
}

// A Win32 size-query answer for a CP932 string.
DWORD Answer(const std::string& s, DWORD size, LPSTR buffer) {
  return detail::CopyToBuffer(s, buffer, size);
}

}  // namespace

namespace detail {

// Tries a rename first and falls back to copy and delete across file systems. The checks before it
// stand in for Windows rules that rename does not know: open files, read-only targets and the
// replace flag. Failures leave the last error set.
bool MoveOne(const MappedPath& from, const MappedPath& to, DWORD flags) {
  const std::string src = StripSlash(from.posix);
  std::string dst = StripSlash(to.posix);
  struct stat srcStat {};
  // lstat and not stat, so that a symbolic link is moved itself and not its target.
  if (lstat(src.c_str(), &srcStat) != 0) {
    SetErrorForPath(errno, src);
    return false;
  }
  if (from.isRoot || to.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!S_ISDIR(srcStat.st_mode) && IsDeleteDenied(src)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  struct stat dstStat {};
  bool dstExists = lstat(dst.c_str(), &dstStat) == 0;
  // For example, moving "/d/readme" to "README" finds the existing file as its own destination.
  // The literal name becomes "/d/README", and clearing dstExists lets the rename through without
  // MOVEFILE_REPLACE_EXISTING. If the literal name equals the source, there is nothing to do and
  // the move succeeds.
  if (dstExists && SameFile(srcStat, dstStat)) {
    // The destination resolved to the source itself: a change of case only.
    // Rename to the name exactly as written.
    std::string literal = Parent(dst) + "/" + to.writtenName;
    if (literal == src) return true;
    dst = literal;
    dstExists = false;
  }
  if (dstExists) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    // Even with the replace flag, a folder or a file without write bits is not replaced. rename
    // would not object to the latter, as it looks at the permissions of the folder and not of the
    // file.
    if (S_ISDIR(dstStat.st_mode) || !(dstStat.st_mode & 0222)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  // A plain rename silently replaces its target. RENAME_NOREPLACE makes the kernel fail with
  // EEXIST if a file has appeared since the lstat above, which is reported further down as
  // ERROR_ALREADY_EXISTS.
  int rc = dstExists ? rename(src.c_str(), dst.c_str())
                     : renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && !dstExists && (errno == EINVAL || errno == ENOSYS)) {
    // No RENAME_NOREPLACE on this file system.
    struct stat again {};
    // The plain rename below would overwrite, so the destination is looked up again just before
    // it.
    if (lstat(dst.c_str(), &again) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    rc = rename(src.c_str(), dst.c_str());
  }
  if (rc == 0) {
    // Done after the rename has succeeded, so a failed move leaves the attributes with the source.
    MoveStoredAttributes(src, dst);
    return true;
  }
  int err = errno;
  if (err == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  if (err == EXDEV) {
    // Another file system: a file is copied and then deleted; a folder
    // cannot move, as between Windows volumes.
    if (S_ISDIR(srcStat.st_mode) || !(flags & MOVEFILE_COPY_ALLOWED)) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return false;
    }
    if (!CopyOneFile(src, dst, !(flags & MOVEFILE_REPLACE_EXISTING))) return false;
    // If the source cannot be deleted, the copy is taken away again so that the file does not end
    // up in both places. The first error is kept, since the second unlink may change errno.
    if (unlink(src.c_str()) != 0) {
      int unlinkErr = errno;
      unlink(dst.c_str());
      win::SetLastErrorFromErrno(unlinkErr);
      return false;
    }
    // CopyOneFile has already carried the attributes over, so here they are dropped and not moved.
    ForgetStoredAttributes(src);
    return true;
  }
  // lstat found the source earlier, so ENOENT is taken to mean a missing folder on the destination
  // side, and the error is worked out from that path.
  SetErrorForPath(err, err == ENOENT ? dst : src);
  return false;
}

}  // namespace detail
}  // namespace platform::fs

using namespace platform::fs;

DWORD GetFileAttributes(LPCSTR lpFileName) {
  detail::MappedPath mapped;
  if (!Map(lpFileName, mapped)) return INVALID_FILE_ATTRIBUTES;
  detail::FileFacts facts;
  if (!detail::ReadFileFacts(mapped.posix, facts)) return INVALID_FILE_ATTRIBUTES;
  return facts.attributes;
}

BOOL GetFileAttributesEx(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                         LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  detail::MappedPath mapped;
  if (!Map(lpFileName, mapped)) return FALSE;
  detail::FileFacts facts;
  if (!detail::ReadFileFacts(mapped.posix, facts)) return FALSE;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  data->dwFileAttributes = facts.attributes;
  data->ftCreationTime = facts.creation;
  data->ftLastAccessTime = facts.lastAccess;
  data->ftLastWriteTime = facts.lastWrite;
  // The 64-bit size is split in two halves: 5 GiB is 0x140000000, which gives high 1 and low
  // 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(facts.size & 0xFFFFFFFF);
  return TRUE;
}

// The order of steps matters: write permission is given back before the DOS attributes are stored
// and taken away after, so storing them does not meet a file that this call has just made
// read-only. Bits outside kDosBits and READONLY are ignored.
BOOL SetFileAttributes(LPCSTR lpFileName, DWORD dwFileAttributes) {
  detail::MappedPath mapped;
  if (!Map(lpFileName, mapped)) return FALSE;
  const std::string& posix = mapped.posix;
  struct stat st {};
  if (stat(posix.c_str(), &st) != 0) {
    detail::SetErrorForPath(errno, posix);
    return FALSE;
  }
  bool isDir = S_ISDIR(st.st_mode);
  constexpr DWORD kDosBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;
  DWORD wantDos = dwFileAttributes & kDosBits;
  bool wantReadOnly = !isDir && (dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  // A file counts as read-only when nobody has a write bit, so 0444 is read-only and 0644 is not.
  bool isReadOnly = !isDir && !(st.st_mode & 0222);
  // Read-only on a folder means nothing to Windows programs and would stop
  // files being made in it here, so folders keep their permissions.
  if (isReadOnly && !wantReadOnly && chmod(posix.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (detail::ReadDosAttributes(posix, -1, isDir) != wantDos &&
      !detail::WriteDosAttributes(posix, wantDos)) {
    return FALSE;
  }
  // The mask 07555 clears the three write bits and leaves the rest, so 0664 becomes 0444.
  if (!isReadOnly && wantReadOnly && chmod(posix.c_str(), st.st_mode & 07555) != 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  detail::MappedPath from, to;
  if (!Map(lpExistingFileName, from) || !Map(lpNewFileName, to)) return FALSE;
  return detail::CopyOneFile(from.posix, StripSlash(to.posix), bFailIfExists) ? TRUE : FALSE;
}

BOOL MoveFileEx(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  // Refused before the paths are looked at, so this flag fails even with a null new name.
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  detail::MappedPath from, to;
  if (!Map(lpExistingFileName, from) || !Map(lpNewFileName, to)) return FALSE;
  return detail::MoveOne(from, to, dwFlags) ? TRUE : FALSE;
}

// Without MOVEFILE_REPLACE_EXISTING an existing destination makes the move fail; a file may still
// go to another file system by copy and delete.
BOOL MoveFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileEx(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL DeleteFile(LPCSTR lpFileName) {
  detail::MappedPath mapped;
  if (!Map(lpFileName, mapped)) return FALSE;
  const std::string& posix = mapped.posix;
  struct stat st {};
  // lstat makes a symbolic link stand for itself: it is neither a folder nor a regular file, so it
  // passes the checks below and the link is removed, not its target.
  if (lstat(posix.c_str(), &st) != 0) {
    detail::SetErrorForPath(errno, posix);
    return FALSE;
  }
  // unlink depends on the permissions of the folder and would remove a read-only file, so the
  // Windows refusal is made here.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & 0222))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (S_ISREG(st.st_mode) && detail::IsDeleteDenied(posix)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (unlink(posix.c_str()) != 0) {
    detail::SetErrorForPath(errno, posix);
    return FALSE;
  }
  detail::ForgetStoredAttributes(posix);
  return TRUE;
}

BOOL CreateDirectory(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  detail::MappedPath mapped;
  if (!Map(lpPathName, mapped)) return FALSE;
  if (mapped.isRoot) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  // The mode is narrowed by the process umask. ENOENT from mkdir means that a parent is missing,
  // not the new folder itself, so it is passed on as ENOTDIR.
  if (mkdir(mapped.posix.c_str(), 0777) != 0) {
    detail::SetErrorForPath(errno == ENOENT ? ENOTDIR : errno, mapped.posix);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectory(LPCSTR lpPathName) {
  detail::MappedPath mapped;
  if (!Map(lpPathName, mapped)) return FALSE;
  if (mapped.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string posix = StripSlash(mapped.posix);
  struct stat st {};
  // A failed lstat is not handled here: rmdir then fails as well and supplies the error.
  if (lstat(posix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    struct stat target {};
    if (!S_ISLNK(st.st_mode) || stat(posix.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    // A symbolic link to a folder is treated as a folder, but rmdir refuses links. unlink removes
    // the link and leaves the target folder with its contents.
    if (unlink(posix.c_str()) != 0) {
      detail::SetErrorForPath(errno, posix);
      return FALSE;
    }
    return TRUE;
  }
  if (rmdir(posix.c_str()) != 0) {
    int err = errno;
    // POSIX allows either code for a folder that is not empty; they are made one before the error
    // is mapped.
    if (err == EEXIST) err = ENOTEMPTY;
    detail::SetErrorForPath(err, posix);
    return FALSE;
  }
  detail::ForgetStoredAttributes(posix);
  return TRUE;
}

// What follows the last separator is taken as a file name and not made: "C:\a\b\c" makes "C:\a\b",
// while "C:\a\b\c\" makes "c" too. Folders made before a failure are left in place.
BOOL MakeSureDirectoryPathExists(LPCSTR dirPath) {
  if (!dirPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The search for separators runs on UTF-8, where each byte of a multi-byte character is 0x80 or
  // above. In CP932 a trail byte could pass for a backslash.
  auto utf8 = platform::text::ToUtf8(dirPath);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  std::string folder = *utf8;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  size_t last = folder.rfind('\\');
  if (last == std::string::npos) return TRUE;  // a bare file name: nothing to make
  folder.resize(last + 1);
  detail::MappedPath mapped;
  if (!detail::MapPathUtf8(folder, mapped)) return FALSE;
  std::string posix = StripSlash(mapped.posix);
  // Every prefix that does not exist yet is made, from the top down.
  for (size_t pos = 1; pos <= posix.size(); ++pos) {
    if (pos != posix.size() && posix[pos] != '/') continue;
    std::string prefix = posix.substr(0, pos);
    struct stat st {};
    if (stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
      }
      continue;
    }
    // EEXIST is accepted because another process may have made the folder since the stat.
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      platform::win::SetLastErrorFromErrno(errno);
      return FALSE;
    }
  }
  return TRUE;
}

// ---- times ----

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  // The top bit must be clear, which keeps the value within a signed 64-bit number.
  if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG v =
      (static_cast<ULONGLONG>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
  // 116444736000000000 ticks are 11644473600 seconds, which gives time_t 0, the start of 1970.
  // Earlier dates give negative seconds, which gmtime_r accepts.
  time_t secs = static_cast<time_t>(static_cast<long long>(v / kTicksPerSecond) - kEpochDifference);
  struct tm tm {};
  if (!gmtime_r(&secs, &tm)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpSystemTime->wYear = static_cast<WORD>(tm.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(tm.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(tm.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(tm.tm_min);
  lpSystemTime->wSecond = static_cast<WORD>(tm.tm_sec);
  // The remainder below one second, at 10000 ticks to the millisecond: 1234567 ticks give 123 ms,
  // and the rest is cut off.
  lpSystemTime->wMilliseconds = static_cast<WORD>((v % kTicksPerSecond) / 10000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
  if (!lpSystemTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year by the rule of 400, 1900 is not by the rule of 100.
  bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
  // timegm would quietly turn 30 February into a day in March, so ranges are checked here first.
  // The month is tested before it indexes kDays. wDayOfWeek is not looked at.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > kDays[st.wMonth - 1] + (st.wMonth == 2 && leap ? 1 : 0) || st.wHour > 23 ||
      st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct tm tm {};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  // timegm reads the fields as UTC, so the time zone of the process has no influence. Half a
  // second after the start of 1970 becomes 116444736005000000 ticks.
  long long secs = static_cast<long long>(timegm(&tm)) + kEpochDifference;
  ULONGLONG v = static_cast<ULONGLONG>(secs) * kTicksPerSecond + st.wMilliseconds * 10000ULL;
  lpFileTime->dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFF);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(v >> 32);
  return TRUE;
}

namespace {

// The present offset of local time from UTC, in FILETIME ticks; Windows
// converts file times with the present bias, not that of the date.
long long CurrentBiasTicks() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC and includes daylight saving time in force now. UTC+9
  // gives 32400 seconds, or 324000000000 ticks.
  return static_cast<long long>(local.tm_gmtoff) * static_cast<long long>(kTicksPerSecond);
}

// Both directions share this, with the sign of ticks telling them apart. The input is read in full
// before the output is written, so both pointers may name the same FILETIME.
BOOL ShiftFileTime(const FILETIME* in, FILETIME* out, long long ticks) {
  if (!in || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long long v = static_cast<long long>((static_cast<ULONGLONG>(in->dwHighDateTime) << 32) |
                                       in->dwLowDateTime) +
                ticks;
  // A shift to before 1601 would wrap to a huge unsigned value, so it is refused and the output
  // stays untouched.
  if (v < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  out->dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(v) & 0xFFFFFFFF);
  out->dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(v) >> 32);
  return TRUE;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
  return ShiftFileTime(lpFileTime, lpLocalFileTime, CurrentBiasTicks());
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime) {
  return ShiftFileTime(lpLocalFileTime, lpFileTime, -CurrentBiasTicks());
}

// Compares the joined 64-bit values as unsigned. A subtraction would not fit in a LONG. Neither
// pointer may be null.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  ULONGLONG x = (static_cast<ULONGLONG>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
  ULONGLONG y = (static_cast<ULONGLONG>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}

// ---- names and folders ----

namespace {

// lstat keeps a symbolic link from passing as the folder it points to. The owner must be the
// effective user, and group and others must have no access at all.
bool IsOwnPrivateFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         !(st.st_mode & 0077);
}

bool MakePrivateFolder(const std::string& path) {
  // A folder left from an earlier run is fine, so EEXIST goes on to the same check of owner and
  // mode as a new one.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsOwnPrivateFolder(path);
}

// $TMPDIR (or /tmp) plus a folder of this user's own. Where someone else
// holds that name, the user's cache folder serves instead.
std::string TempFolderPosix() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, since its meaning would change with the current directory.
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  std::string folder = StripSlash(base) + "/quillary-" + std::to_string(geteuid());
  if (MakePrivateFolder(folder)) return folder;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string cacheDir = cache && *cache == '/' ? cache : std::string(home ? home : "") + "/.cache";
  // The results of these two mkdir calls are not needed: the folders often exist already, and if
  // one cannot be made, MakePrivateFolder fails below and the result is empty.
  mkdir(cacheDir.c_str(), 0700);
  std::string own = cacheDir + "/quillary";
  mkdir(own.c_str(), 0700);
  folder = own + "/tmp";
  return MakePrivateFolder(folder) ? folder : "";
}

}  // namespace

// Returns an empty string on failure. prefix must not be null, as it is appended to a std::string.
std::string platform::fs::MakeTempWorkFolder(const char* prefix) {
  const std::string base = TempFolderPosix();
  if (base.empty()) return {};
  // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer, and
  // name then holds the real path. The folder is made with mode 0700.
  std::string name = base + "/" + prefix + "XXXXXX";
  return mkdtemp(name.data()) ? name : std::string();
}

DWORD GetTempPath(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string posix = TempFolderPosix();
  std::string windows;
  if (posix.empty() || !ToWindowsPath(posix, windows)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (windows.back() != '\\') windows += '\\';
  return Answer(windows, nBufferLength, lpBuffer);
}

UINT GetTempFileName(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string folder = lpPathName;
  if (!folder.empty() && !EndsWithSeparator(folder)) folder += '\\';
  std::string prefix;
  // Takes at most three bytes and never half a character: "ABCDE" gives "ABC", but "AB" followed
  // by a double-byte character stays "AB".
  for (const char* p = lpPrefixString; p && *p && prefix.size() < 3; ++p) {
    if (platform::text::IsLeadByte(static_cast<unsigned char>(*p))) {
      if (!p[1] || prefix.size() + 2 > 3) break;
      prefix += p[0];
      prefix += p[1];
      ++p;
    } else {
      prefix += *p;
    }
  }
  auto build = [&](UINT n) {
    // The mask leaves at most four hex digits, so with the terminator five bytes are used.
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%X", n & 0xFFFF);
    return folder + prefix + hex + ".tmp";
  };
  auto store = [&](const std::string& name) {
    // The caller's buffer is taken to hold MAX_PATH bytes, terminator included, so the longest
    // name has MAX_PATH - 1.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return false;
    }
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return true;
  };
  // With a number given by the caller, the name is just put together: no file is made, and neither
  // the folder nor the name is looked up.
  if (uUnique != 0) return store(build(uUnique)) ? (uUnique & 0xFFFF) : 0;

  detail::MappedPath mapped;
  if (!detail::MapPath(folder, mapped)) return 0;
  struct stat st {};
  if (stat(StripSlash(mapped.posix).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Microseconds plus process ID make it likely that callers start at different numbers. For
  // 500000000 ns and process 1234 the sum 501234 is cut to 0xA5F2.
  UINT start = static_cast<UINT>((now.tv_nsec / 1000 + getpid()) & 0xFFFF);
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFF;
    // Zero is the failure result of this function, so it cannot serve as a number. The loop wraps
    // around and tries the other 65535 values once each.
    if (n == 0) continue;
    std::string name = build(n);
    // CREATE_NEW claims the name in one step, so two callers cannot get the same file. The empty
    // file stays behind to hold the name after the handle is closed.
    HANDLE h = CreateFile(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      if (!store(name)) {
        DeleteFile(name.c_str());
        return 0;
      }
      return n;
    }
    // A taken name leads to the next number. Another error, such as a folder without write access,
    // would repeat for each number, so it ends the search and stays as the last error.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

DWORD GetFullPathName(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  if (lpFilePart) *lpFilePart = nullptr;
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full;
  if (!GetFullWindowsPath(lpFileName, full)) return 0;
  DWORD n = Answer(full, nBufferLength, lpBuffer);
  // A result below the buffer size is taken to mean that the text was stored. Otherwise lpFilePart
  // stays null, as it does for a path that ends in a backslash. In "C:\a\b.txt" the last backslash
  // is at 4, so the part starts at lpBuffer + 5.
  if (n < nBufferLength && lpFilePart && lpBuffer) {
    // The name after the last backslash that is not a trail byte.
    size_t last = std::string::npos;
    for (size_t i = 0; i < full.size(); ++i) {
      if (platform::text::IsLeadByte(static_cast<unsigned char>(full[i]))) {
        ++i;
      } else if (full[i] == '\\') {
        last = i;
      }
    }
    if (last != std::string::npos && last + 1 < full.size()) *lpFilePart = lpBuffer + last + 1;
  }
  return n;
}

DWORD GetShortPathName(LPCSTR lpszLongPath, LPSTR lpszShortPath, DWORD cchBuffer) {
  // There are no 8.3 names here: the short form of an existing path is the
  // path itself, as on Windows volumes without short names.
  if (GetFileAttributes(lpszLongPath) == INVALID_FILE_ATTRIBUTES) return 0;
  return Answer(lpszLongPath, cchBuffer, lpszShortPath);
}

DWORD GetCurrentDirectory(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string full;
  if (!GetFullWindowsPath(".", full)) return 0;
  // A root such as "C:\" has three characters and keeps its backslash, since "C:" alone means
  // something else on Windows.
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  return Answer(full, nBufferLength, lpBuffer);
}

// chdir acts on the whole process, so relative paths in other threads change their meaning too.
BOOL SetCurrentDirectory(LPCSTR lpPathName) {
  detail::MappedPath mapped;
  if (!Map(lpPathName, mapped)) return FALSE;
  if (chdir(mapped.posix.c_str()) != 0) {
    int err = errno;
    if (err == ENOTDIR) {
      struct stat st {};
      // ENOTDIR has two causes. If the path exists once its slash is removed, it names a file
      // itself and ERROR_DIRECTORY fits; otherwise a file stands in the middle of the path, and
      // the general mapping below decides.
      if (stat(StripSlash(mapped.posix).c_str(), &st) == 0) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
      }
    }
    detail::SetErrorForPath(err, mapped.posix);
    return FALSE;
  }
  return TRUE;
}
