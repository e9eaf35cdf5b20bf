#include "platform/fs/confined.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/file_handle.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "platform/win/handles.h"

namespace platform::fs {

namespace {

// Opens a regular file for reading without waiting (a pipe would hold the
// open until a writer came); -1 with the last error set otherwise.
int OpenRegularFd(const std::string& posix) {
  bool special = false;
  const int fd = detail::OpenRegular(posix, O_RDONLY, &special);
  if (fd < 0) {
    if (special)
      SetLastError(ERROR_ACCESS_DENIED);
    else
      detail::SetErrorForPath(errno, posix);
  }
  return fd;
}

// The handle of a descriptor opened for reading, shared with others as
// `shareMode` says.
HANDLE ReadHandle(int fd, const std::string& posix,
                  DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  const DWORD shareError = detail::AcquireShareLocks(fd, GENERIC_READ, shareMode);
  if (shareError != 0) {
    close(fd);
    SetLastError(shareError);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_unique<CFileObject>();
  object->m_fd = fd;
  object->m_lockFd = fd;
  object->m_posix = posix;
  object->m_access = GENERIC_READ;
  SetLastError(NO_ERROR);
  return platform::win::RegisterHandle(std::move(object));
}

}  // namespace

HANDLE OpenRegularFile(LPCSTR path, DWORD shareMode) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  detail::MappedPath file;
  if (!detail::MapPath(path, file)) return INVALID_HANDLE_VALUE;
  const int fd = OpenRegularFd(file.posix);
  return fd < 0 ? INVALID_HANDLE_VALUE : ReadHandle(fd, file.posix, shareMode);
}

int OpenRegularForReading(const std::string& posixPath) {
  return detail::OpenRegular(posixPath, O_RDONLY);
}

CRegularFileName::CRegularFileName(const std::string& posixPath)
    : m_fd(detail::OpenRegular(posixPath, O_RDONLY)) {
  if (m_fd < 0) return;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
  struct stat byName, held;
  // Without /proc the path itself, which named this regular file a moment
  // ago.
  m_name = stat(self, &byName) == 0 && fstat(m_fd, &held) == 0 && byName.st_ino == held.st_ino &&
                   byName.st_dev == held.st_dev
               ? self
               : posixPath;
}

CRegularFileName::~CRegularFileName() {
  if (m_fd >= 0) close(m_fd);
}

HANDLE OpenFileInsideFolder(LPCSTR folder, LPCSTR path) {
  if (!folder || !path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  detail::MappedPath root, file;
  if (!detail::MapPath(folder, root) || !detail::MapPath(path, file)) return INVALID_HANDLE_VALUE;
  char resolved[PATH_MAX];
  if (!realpath(root.posix.c_str(), resolved)) {
    detail::SetErrorForPath(errno, root.posix);
    return INVALID_HANDLE_VALUE;
  }
  std::string inside = resolved;
  if (inside.empty() || inside.back() != '/') inside += '/';
  const int fd = OpenRegularFd(file.posix);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // Where the opened file really is, every link resolved: the system's own
  // name of the descriptor.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  char real[PATH_MAX];
  const ssize_t length = readlink(self, real, sizeof real - 1);
  bool confined = false;
  if (length > 0) {
    real[length] = '\0';
    confined = std::strncmp(real, inside.c_str(), inside.size()) == 0;
  }
  if (!confined) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return ReadHandle(fd, file.posix);
}

namespace {

// A folder in `dir` opened without following a link: its descriptor, or -1
// with errno (ELOOP or ENOTDIR where a link or a file stands).
int OpenFolderAt(int dir, const std::string& name) {
  return openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes `name` in `dir` when it is a link (put in place of a folder while
// that was emptied): the link goes, never what it points to.
bool RemoveLinkAt(int dir, const std::string& name) {
  struct stat st {};
  return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
         unlinkat(dir, name.c_str(), 0) == 0;
}

// The names of the folder open as `dir` (without "." and "..").
bool ListFolder(int dir, std::vector<std::string>& names) {
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  DIR* d = fdopendir(listing);
  if (!d) {
    close(listing);
    return false;
  }
  while (dirent* entry = readdir(d)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(d);
  return true;
}

// The name in `dir` for `wanted`: exactly, else without regard to letter
// case as the program's paths match; empty when none.
std::string FindName(int dir, const std::string& wanted) {
  struct stat st {};
  if (fstatat(dir, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return wanted;
  std::vector<std::string> names;
  if (!ListFolder(dir, names)) return std::string();
  const std::string folded = FoldFileNameCase(wanted);
  for (const auto& name : names) {
    if (FoldFileNameCase(name) == folded) return name;
  }
  return std::string();
}

// Empties the folder open as `dir` (`posix` names it for the attribute
// store only). True when it is empty afterwards.
bool EmptyFolder(int dir, const std::string& posix, int depth) {
  if (depth > 512) return false;
  std::vector<std::string> names;
  if (!ListFolder(dir, names)) return false;
  bool empty = true;
  // What went is forgotten in the store of attributes at once, not entry
  // by entry (each pass reads and writes the whole store).
  std::vector<std::string> removed;
  struct CForget {
    std::vector<std::string>& paths;
    ~CForget() { detail::ForgetStoredAttributes(paths); }
  } forget{removed};
  for (const auto& name : names) {
    const std::string entry = posix + "/" + name;
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) empty = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = OpenFolderAt(dir, name);
      if (sub < 0) {
        // Swapped for a link (or a file) since it was looked at: that goes
        // itself, never what it points to.
        if ((errno == ELOOP || errno == ENOTDIR) && unlinkat(dir, name.c_str(), 0) == 0) continue;
        if (errno != ENOENT) empty = false;
        continue;
      }
      const bool subEmpty = EmptyFolder(sub, entry, depth + 1);
      close(sub);
      if (subEmpty && unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0) {
        removed.push_back(entry);
      } else if (!(errno == ENOTDIR && RemoveLinkAt(dir, name))) {
        empty = false;
      }
    } else if (S_ISREG(st.st_mode) && !(st.st_mode & 0222)) {
      empty = false;  // a read-only file stays, as does its folder
    } else if (unlinkat(dir, name.c_str(), 0) == 0) {
      removed.push_back(entry);
    } else if (errno != ENOENT) {
      empty = false;
    }
  }
  return empty;
}

// The components of a CP932 path below a folder, as UTF-8 names; false for
// an empty, "." or ".." component or one without a UTF-8 form.
bool SplitComponents(const std::string& relative, std::vector<std::string>& parts) {
  std::string current;
  auto finish = [&]() {
    if (current.empty() || current == "." || current == "..") return false;
    auto utf8 = platform::text::ToUtf8(current);
    if (!utf8 || utf8->find('/') != std::string::npos) return false;
    parts.push_back(*utf8);
    current.clear();
    return true;
  };
  for (size_t i = 0; i < relative.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(relative[i]);
    if (platform::text::IsLeadByte(c) && i + 1 < relative.size()) {
      current += relative[i];
      current += relative[++i];
    } else if (c == '\\' || c == '/') {
      if (!current.empty() && !finish()) return false;
    } else {
      current += relative[i];
    }
  }
  return (current.empty() && !parts.empty()) || finish();
}

}  // namespace

BOOL DeleteFolderTreeBelow(LPCSTR base, LPCSTR relative) {
  if (!base || !relative) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> parts;
  if (!SplitComponents(relative, parts)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  detail::MappedPath mapped;
  if (!detail::MapPath(base, mapped)) return FALSE;
  int dir = open(mapped.posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    detail::SetErrorForPath(errno, mapped.posix);
    return FALSE;
  }
  std::string posix = mapped.posix;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string name = FindName(dir, parts[i]);
    if (name.empty()) {
      close(dir);
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      // A link where the folder or a folder on the way should be: removed,
      // never followed.
      const bool removed = unlinkat(dir, name.c_str(), 0) == 0;
      const int error = errno;
      close(dir);
      if (!removed) platform::win::SetLastErrorFromErrno(error);
      return removed ? TRUE : FALSE;
    }
    const int sub = OpenFolderAt(dir, name);
    if (sub < 0) {
      const int error = errno;
      bool removed = false;
      if (error == ELOOP) removed = unlinkat(dir, name.c_str(), 0) == 0;  // swapped just now
      close(dir);
      if (removed) return TRUE;
      SetLastError(error == ENOTDIR ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
      if (error == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    const std::string entry = posix + "/" + name;
    if (i + 1 < parts.size()) {
      close(dir);
      dir = sub;
      posix = entry;
      continue;
    }
    // The folder itself: emptied through its descriptor, then removed from
    // its parent's.
    const bool empty = EmptyFolder(sub, entry, 0);
    close(sub);
    bool removed = empty && unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
    if (empty && !removed && errno == ENOTDIR) removed = RemoveLinkAt(dir, name);
    const int error = errno;
    close(dir);
    if (removed) {
      detail::ForgetStoredAttributes(entry);
      return TRUE;
    }
    if (!empty) {
      SetLastError(ERROR_DIR_NOT_EMPTY);
    } else {
      platform::win::SetLastErrorFromErrno(error);
    }
    return FALSE;
  }
  close(dir);
  return FALSE;
}

}  // namespace platform::fs
