// Folders held by their descriptors: openat with O_NOFOLLOW, unlinkat and
// renameat below one open folder, so that nobody who can write the folder
// can lead the caller elsewhere through a link.
#include "platform/fs/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/fs/file_handle.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/sys/fd.h"
#include "platform/text/cp932.h"
#include "platform/win/handles.h"
#include "platform/win/winerror.h"

namespace platform::fs {
namespace {

// Works on the entries of a folder through its open descriptor, so that a later rename of the path
// does not change which folder is meant. The public methods check that the folder is open, turn a
// CP932 name into one UTF-8 component and pass it to the helpers, which report failure as false
// with the Windows error set. Trees are walked by recursion, with one open descriptor per level. A
// caller can take a FileIdentity from Look and give it back to a removal, which then refuses an
// entry that was exchanged in between.
constexpr int kMaxDepth = 128;
// Block size in bytes (65536) for copying and comparing; the buffers live on the heap, not on the
// stack.
constexpr std::size_t kBlock = 1 << 16;

using platform::sys::Fd;

// The constant false lets a caller set the error and leave in one return statement.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// ELOOP is what O_NOFOLLOW gives for a link in the last component; it is reported as a refusal.
// The value is passed in, so errno is read before the cleanup of the caller's locals can change
// it.
bool FailErrno(int err) {
  if (err == ELOOP) return Fail(ERROR_ACCESS_DENIED);
  win::SetLastErrorFromErrno(err);
  return false;
}

// One plain component in UTF-8, or false (ERROR_INVALID_NAME).
bool ComponentOf(std::string_view cp932, std::string& utf8) {
  // Converted before the check, since a CP932 character may hold the byte 0x5C as its second half
  // without being a separator.
  std::optional<std::string> converted = text::ToUtf8(cp932);
  // The explicit length 3 keeps the zero byte in the search set. A name with a zero inside would
  // be cut there by c_str() and mean another entry.
  if (!converted || converted->empty() || *converted == "." || *converted == ".." ||
      converted->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return Fail(ERROR_INVALID_NAME);
  }
  utf8 = std::move(*converted);
  return true;
}

// For a folder, size and time keep their defaults, because both can change whenever an entry comes
// or goes. The identity a folder had before EmptyFolder thus still fits when RemoveEmptyFolder is
// called.
FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.folder = S_ISDIR(st.st_mode);
  if (!identity.folder) {
    identity.size = static_cast<std::uint64_t>(st.st_size);
    identity.seconds = st.st_mtim.tv_sec;
    identity.nanoseconds = st.st_mtim.tv_nsec;
  }
  return identity;
}

// Link can only come out when the stat was taken without following links.
EntryKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// The raw names of an open folder (the descriptor stays open).
bool RawNames(int fd, std::vector<std::string>& names) {
  names.clear();
  // Opening "." gives a descriptor with its own read position. A dup would share the position with
  // the caller's descriptor, and a second listing could start at the end.
  const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return FailErrno(errno);
  DIR* dir = fdopendir(copy);
  if (!dir) {
    // Saved first, since close may change errno.
    const int err = errno;
    close(copy);
    return FailErrno(err);
  }
  // The whole list is gathered before the caller acts on it, so that removing entries does not
  // disturb a running readdir.
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return true;
}

// Opens a regular file below `dirFd` without following a link and without
// blocking; -1 with errno, or with `kind` other than File.
int OpenRegular(int dirFd, const std::string& name, int flags, EntryKind& kind) {
  kind = EntryKind::Missing;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The mode 0666 matters only when flags holds
  // O_CREAT, and the umask cuts it down.
  const int fd =
      openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int err = errno;
    // Looks at what stands in the way, so that the caller can tell a link or a folder from a plain
    // failure; the errno of the open is put back afterwards.
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) kind = KindOf(st);
    errno = err;
    return -1;
  }
  struct stat st {};
  // An open for reading also succeeds on a folder or a FIFO. The check is made on the descriptor,
  // so it holds for the very object that was opened, even if the name now means another.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    kind = fstat(fd, &st) == 0 ? KindOf(st) : EntryKind::Other;
    close(fd);
    errno = EACCES;
    return -1;
  }
  kind = EntryKind::File;
  // Reads and writes wait as usual from here on.
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

bool CopyData(int in, int out) {
  std::vector<char> buffer(kBlock);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // One write may take less than asked: of 65536 bytes the first may take 40000, and the second
    // then asks for the other 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as failure too; otherwise the loop could run forever.
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Copies the regular file `name` of `fromFd` to a new file `newName` of
// `toFd`: data, permission bits and times, flushed.
bool CopyFileAt(int fromFd, const std::string& name, int toFd, const std::string& newName) {
  EntryKind kind;
  Fd in(OpenRegular(fromFd, name, O_RDONLY, kind));
  if (in.fd < 0) return FailErrno(errno);
  struct stat st {};
  if (fstat(in.fd, &st) != 0) return FailErrno(errno);
  // O_EXCL means an existing entry is never overwritten, and what the cleanup below removes was
  // made here. The mode 0600 keeps other users out until the data is complete.
  Fd out(openat(toFd, newName.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (out.fd < 0) return FailErrno(errno);
  bool ok = CopyData(in.fd, out.fd);
  if (ok) {
    // The times are set after the data, because each write would move the modification time again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    fchmod(out.fd, st.st_mode & 0777);
    ok = futimens(out.fd, times) == 0 && fsync(out.fd) == 0;
  }
  if (!ok) {
    // Saved before unlinkat can change it. A write that returned 0 sets no errno, so EIO stands in
    // when the value is 0.
    const int err = errno;
    unlinkat(toFd, newName.c_str(), 0);
    return FailErrno(err ? err : EIO);
  }
  return true;
}

// Removes `name` of the folder parentFd when it is a link: one put in place
// of a folder while the walk ran goes itself, never what it points to.
bool RemoveIfLink(int parentFd, const std::string& name) {
  struct stat st {};
  // False when the entry is no link and also when its removal fails; the caller then reports the
  // error it saved before.
  return fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
         unlinkat(parentFd, name.c_str(), 0) == 0;
}

// `device`: with `oneVolume`, the volume the tree must stay on (a folder
// of another one, a mount inside the tree, is not entered).
bool RemoveTreeDepth(int parentFd, const std::string& name, int depth, bool oneVolume = false,
                     dev_t device = 0) {
  // The top folder has depth 0, so folders down to depth 128 are entered. The limit bounds both
  // the recursion and the descriptors held open; what was removed before the refusal stays
  // removed.
  if (depth > kMaxDepth) return Fail(ERROR_FILENAME_EXCED_RANGE);
  Fd dir(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) {
    const int error = errno;
    // The name was no folder when it was opened. Only a link is removed here; a regular file put
    // in its place ends in an error.
    if ((error == ELOOP || error == ENOTDIR) && RemoveIfLink(parentFd, name)) return true;
    return FailErrno(error);
  }
  if (oneVolume) {
    struct stat self {};
    if (fstat(dir.fd, &self) != 0) return FailErrno(errno);
    // The top folder itself sets the volume, and deeper calls get it as an argument to compare
    // with.
    if (depth == 0) device = self.st_dev;
    if (self.st_dev != device) return Fail(ERROR_ACCESS_DENIED);
  }
  std::vector<std::string> names;
  if (!RawNames(dir.fd, names)) return false;
  for (const std::string& entry : names) {
    struct stat st {};
    if (fstatat(dir.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Somebody else removed the entry, which is the result wanted here. EmptyHeld is stricter
      // and fails in this case.
      if (errno == ENOENT) continue;
      return FailErrno(errno);
    }
    // The stat did not follow links, so a link to a folder is not S_ISDIR and goes to unlinkat as
    // itself.
    if (S_ISDIR(st.st_mode)) {
      if (!RemoveTreeDepth(dir.fd, entry, depth + 1, oneVolume, device)) return false;
    } else if (unlinkat(dir.fd, entry.c_str(), 0) != 0 && errno != ENOENT) {
      return FailErrno(errno);
    }
  }
  dir.Reset();
  if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    const int error = errno;
    // AT_REMOVEDIR answers ENOTDIR when the emptied folder was meanwhile exchanged for something
    // else.
    if (error == ENOTDIR && RemoveIfLink(parentFd, name)) return true;
    return FailErrno(error);
  }
  return true;
}

// Inode numbers are unique only within one device, so both are compared.
bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Removes the empty folder `name` of `parentFd` when it is still the folder
// `held`.
bool RemoveEmptyAt(int parentFd, const std::string& name, const struct stat& held) {
  struct stat st {};
  // The name is looked up again just before the removal, as it may mean another entry than the one
  // held open. AT_REMOVEDIR also fails on a folder that is not empty, so entries added since are
  // not lost.
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno(errno);
  if (!S_ISDIR(st.st_mode) || !SameEntry(st, held)) return Fail(ERROR_ACCESS_DENIED);
  if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) return FailErrno(errno);
  return true;
}

// Empties the folder held as `dirFd` (see CHeldFolder::EmptyFolder);
// `modelFd` is its namesake in the model, or -1.
bool EmptyHeld(int dirFd, int modelFd, int depth) {
  if (depth > kMaxDepth) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::vector<std::string> names;
  if (!RawNames(dirFd, names)) return false;
  for (const std::string& entry : names) {
    struct stat st {
    }, model{};
    // An entry listed a moment ago and gone now was taken away, maybe with
    // what it holds: nothing proves it removed.
    if (fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? Fail(ERROR_ACCESS_DENIED) : FailErrno(errno);
    // Without a model, or where the model has no folder of this name, this is false and the entry
    // is judged by its own kind alone.
    const bool modelFolder = modelFd >= 0 &&
                             fstatat(modelFd, entry.c_str(), &model, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISDIR(model.st_mode);
    if (!S_ISDIR(st.st_mode)) {
      // The model shows a folder where a file or link now stands, so the folder was exchanged; the
      // walk stops instead of removing the replacement.
      if (modelFolder) return Fail(ERROR_ACCESS_DENIED);
      if (unlinkat(dirFd, entry.c_str(), 0) != 0)
        return errno == ENOENT ? Fail(ERROR_ACCESS_DENIED) : FailErrno(errno);
      continue;
    }
    Fd sub(openat(dirFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.fd < 0) return errno == ENOENT ? Fail(ERROR_ACCESS_DENIED) : FailErrno(errno);
    struct stat held {};
    if (fstat(sub.fd, &held) != 0) return FailErrno(errno);
    // The name may have changed hands between the stat and the open; only the folder that was
    // looked at is emptied.
    if (!SameEntry(held, st)) return Fail(ERROR_ACCESS_DENIED);
    // The value -1 turns the comparison with the model off for everything below this folder.
    Fd subModel(modelFolder ? openat(modelFd, entry.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1);
    if (!EmptyHeld(sub.fd, subModel.fd, depth + 1)) return false;
    // The folder goes after its contents. Its descriptor is still open here, so its inode number
    // cannot pass to a new folder and deceive the comparison.
    if (!RemoveEmptyAt(dirFd, entry, held)) return false;
  }
  return true;
}

// The progress function is called after each regular file, not for folders or links. When it
// returns false the copy ends with ERROR_CANCELLED, and what was copied so far stays.
bool CopyTreeAt(int fromFd, int toFd, int depth, bool (*progress)(void*), void* context) {
  if (depth > kMaxDepth) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::vector<std::string> names;
  if (!RawNames(fromFd, names)) return false;
  for (const std::string& entry : names) {
    struct stat st {};
    if (fstatat(fromFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno(errno);
    if (S_ISDIR(st.st_mode)) {
      // Fails when the name already exists, so a subfolder is never merged into one that was there
      // before.
      if (mkdirat(toFd, entry.c_str(), st.st_mode & 0777) != 0) return FailErrno(errno);
      Fd from(openat(fromFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      Fd to(openat(toFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (from.fd < 0 || to.fd < 0) return FailErrno(errno);
      if (!CopyTreeAt(from.fd, to.fd, depth + 1, progress, context)) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (!CopyFileAt(fromFd, entry, toFd, entry)) return false;
      if (progress && !progress(context)) return Fail(ERROR_CANCELLED);
    } else if (S_ISLNK(st.st_mode)) {
      // A link is carried as the link it is, never as what it points at.
      std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
      // readlinkat writes no terminating zero, so one byte of the buffer is kept back for it.
      const ssize_t n = readlinkat(fromFd, entry.c_str(), target.data(), target.size() - 1);
      if (n < 0) return FailErrno(errno);
      target[static_cast<std::size_t>(n)] = '\0';
      if (symlinkat(target.data(), toFd, entry.c_str()) != 0) return FailErrno(errno);
    }
    // FIFOs, sockets and devices are no documents: left out.
  }
  return true;
}

// Removes the entry `name` of the folder `fd` when it is still a regular
// file (or, with `tree`, a folder with all it holds) and, with `expected`,
// that very entry. An entry already gone counts as removed.
bool RemoveEntryAt(int fd, std::string_view name, const FileIdentity* expected, bool tree) {
  std::string utf8;
  if (!ComponentOf(name, utf8)) return false;
  struct stat st {};
  if (fstatat(fd, utf8.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? true : FailErrno(errno);
  // A removal meant for a file never takes a folder, nor the other way round; a link fits neither
  // and is refused.
  if (tree ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return Fail(tree ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
  // Compares inode and kind and, for a file, size and time as well, so a file rewritten since the
  // caller looked at it is kept.
  if (expected && IdentityOf(st) != *expected) return Fail(ERROR_ACCESS_DENIED);
  if (tree) return RemoveTreeDepth(fd, utf8, 0);
  if (unlinkat(fd, utf8.c_str(), 0) != 0 && errno != ENOENT) return FailErrno(errno);
  return true;
}

// "/srv" and "a" give "/srv/a", while "/" and "a" give "/a" without a doubled slash.
std::string Join(const std::string& where, const std::string& name) {
  return where.empty() || where == "/" ? where + name : where + "/" + name;
}

}  // namespace

namespace detail {
bool RemoveTreeAt(int parentFd, const std::string& name, bool oneVolume) {
  // The walk starts at depth 0, which is where the volume of the tree is taken.
  return RemoveTreeDepth(parentFd, name, 0, oneVolume);
}
}  // namespace detail

// ---- FileIdentity ----

std::string FileIdentity::Text() const {
  // The longest text is one letter, four numbers of 16 digits, three dots and the final zero, 69
  // bytes in all.
  char text[96];
  if (folder) {
    std::snprintf(text, sizeof text, "d%" PRIx64, inode);
  } else {
    // Inode 42, size 16, 5 seconds and 0 nanoseconds become "f2a.10.5.0"; Parse reads this form
    // back.
    std::snprintf(text, sizeof text, "f%" PRIx64 ".%" PRIx64 ".%" PRIx64 ".%" PRIx64, inode, size,
                  static_cast<std::uint64_t>(seconds), static_cast<std::uint64_t>(nanoseconds));
  }
  return text;
}

bool FileIdentity::Parse(std::string_view text, FileIdentity& identity) {
  // Reset first, so that a failed parse does not leave the caller's earlier identity in place.
  identity = FileIdentity();
  if (text.empty() || (text[0] != 'f' && text[0] != 'd')) return false;
  identity.folder = text[0] == 'd';
  std::uint64_t fields[4] = {};
  const int wanted = identity.folder ? 1 : 4;
  int field = 0;
  std::size_t digits = 0;
  // Runs one step past the last character, so that the end of the text closes a field just as a
  // dot does. "f2a.10.5.0" closes its four fields at three dots and the end, giving 42, 16, 5 and
  // 0.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // An empty field is refused, as in "f1..2" or a text that ends in a dot.
      if (digits == 0 || ++field > wanted) return false;
      digits = 0;
      continue;
    }
    if (field >= wanted) return false;  // more fields than the kind has
    const char c = text[i];
    unsigned value;
    if (c >= '0' && c <= '9') {
      value = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    // Sixteen hex digits fill 64 bits; a seventeenth would push the first one out unnoticed.
    if (++digits > 16) return false;
    fields[field] = fields[field] << 4 | value;
  }
  // Too few fields: "f1.2" closes two where a file needs four.
  if (field != wanted) return false;
  identity.inode = fields[0];
  if (!identity.folder) {
    // Seconds above INT64_MAX would turn negative in the cast below, and nanoseconds must stay
    // under one full second.
    if (fields[2] > static_cast<std::uint64_t>(INT64_MAX) || fields[3] >= 1000000000u) return false;
    identity.size = fields[1];
    identity.seconds = static_cast<std::int64_t>(fields[2]);
    identity.nanoseconds = static_cast<std::int64_t>(fields[3]);
  }
  return true;
}

// ---- CHeldFolder ----

CHeldFolder::~CHeldFolder() { Close(); }

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
CHeldFolder::CHeldFolder(CHeldFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_where(std::move(other.m_where)) {}

CHeldFolder& CHeldFolder::operator=(CHeldFolder&& other) noexcept {
  // Without this test a move onto itself would close its own descriptor first.
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_where = std::move(other.m_where);
  }
  return *this;
}

void CHeldFolder::Close() {
  if (m_fd >= 0) close(m_fd);
  // With -1 stored, a second Close does nothing.
  m_fd = -1;
}

bool CHeldFolder::Open(std::string_view windowsPath) {
  // The old folder is given up before the new path is tried, so after a failure this object is
  // closed. OpenBelow and MakeBelow keep the old folder until they have succeeded.
  Close();
  std::string posix;
  if (!ToPosixPath(windowsPath, posix)) return false;
  // Links in this path are followed, as it is where the caller chose to start; O_NOFOLLOW begins
  // with the steps below it.
  const int fd = open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno == ENOENT ? ENOENT : errno);
  m_fd = fd;
  m_where = posix;
  return true;
}

bool CHeldFolder::OpenBelow(const CHeldFolder& parent, std::string_view relative) {
  if (!parent.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  std::optional<std::string> utf8 = text::ToUtf8(relative);
  if (!utf8) return Fail(ERROR_INVALID_NAME);
  // A descriptor of its own lets the walk move on without touching the parent's. An empty relative
  // path ends up as a second hold on the parent folder.
  Fd current(openat(parent.m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.fd < 0) return FailErrno(errno);
  std::string where = parent.m_where;
  std::size_t start = 0;
  while (start < utf8->size()) {
    std::size_t end = utf8->find('\\', start);
    if (end == std::string::npos) end = utf8->size();
    std::string component = utf8->substr(start, end - start);
    // For "a\b" the loop opens a below the parent and then b below a. One backslash at the end is
    // accepted, as start then equals the size, but "a\\b" has an empty component and is refused.
    start = end + 1;
    if (component.empty() || component == "." || component == ".." ||
        component.find('/') != std::string::npos)
      return Fail(ERROR_INVALID_NAME);
    int next =
        openat(current.fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // The only entry that matches without regard to case, as the rest of
      // the program finds names.
      std::vector<std::string> names;
      if (!RawNames(current.fd, names)) return false;
      const std::string wanted = FoldFileNameCase(component);
      std::string match;
      int matches = 0;
      for (const std::string& name : names) {
        if (FoldFileNameCase(name) == wanted) {
          match = name;
          ++matches;
        }
      }
      // Two names that differ only in case are as bad as none: the code does not choose between
      // them.
      if (matches != 1) return Fail(ERROR_PATH_NOT_FOUND);
      component = match;
      next = openat(current.fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
      // A link (ELOOP) or a file (ENOTDIR) where a folder should be.
      if (errno == ELOOP || errno == ENOTDIR) return Fail(ERROR_ACCESS_DENIED);
      return FailErrno(errno);
    }
    current.Reset(next);
    where = Join(where, component);
  }
  // Closed only after the whole walk succeeded. The parent may be this same object, since its
  // descriptor and path are no longer needed here.
  Close();
  m_fd = current.Release();
  m_where = where;
  return true;
}

bool CHeldFolder::Identity(FileIdentity& identity) const {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  struct stat st {};
  // Asks the descriptor and not the path, so the answer is for the held folder even after it was
  // renamed.
  if (fstat(m_fd, &st) != 0) return FailErrno(errno);
  identity = IdentityOf(st);
  return true;
}

bool CHeldFolder::MakeBelow(const CHeldFolder& parent, std::string_view name, bool privateToUser) {
  if (!parent.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  std::string utf8;
  if (!ComponentOf(name, utf8)) return false;
  // An existing entry is an error, so the caller knows that the folder is new. The umask still
  // takes bits away from both modes.
  if (mkdirat(parent.m_fd, utf8.c_str(), privateToUser ? 0700 : 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    return FailErrno(errno);
  }
  // O_NOFOLLOW refuses a link that was put in place of the new folder before it could be opened.
  const int fd = openat(parent.m_fd, utf8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno);
  Close();
  m_fd = fd;
  m_where = Join(parent.m_where, utf8);
  return true;
}

// Missing also stands for a closed folder, a bad name or a failed stat; the last error tells
// which. A link is reported as Link, not as what it points to.
EntryKind CHeldFolder::Look(std::string_view name, FileIdentity* identity) const {
  std::string utf8;
  if (!IsOpen() || !ComponentOf(name, utf8)) return EntryKind::Missing;
  struct stat st {};
  if (fstatat(m_fd, utf8.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    win::SetLastErrorFromErrno(errno);
    return EntryKind::Missing;
  }
  if (identity) *identity = IdentityOf(st);
  return KindOf(st);
}

std::vector<std::string> CHeldFolder::Names() const {
  std::vector<std::string> raw, names;
  // An empty result can mean an empty folder or a failed listing.
  if (!IsOpen() || !RawNames(m_fd, raw)) return names;
  for (const std::string& name : raw) {
    std::optional<std::string> cp932 = text::ToCp932(name);
    // A name without a CP932 form is left out, since the caller could not pass it back to the
    // other methods.
    if (cp932) names.push_back(std::move(*cp932));
  }
  return names;
}

HANDLE CHeldFolder::OpenFile(std::string_view name, DWORD access, DWORD shareMode,
                             DWORD disposition, EntryKind* kind) const {
  EntryKind found = EntryKind::Missing;
  if (kind) *kind = found;
  std::string utf8;
  if (!IsOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  if (!ComponentOf(name, utf8)) return INVALID_HANDLE_VALUE;
  // Dispositions that could empty or replace an existing file are not offered.
  if (disposition != OPEN_EXISTING && disposition != CREATE_NEW) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Append access counts as writing too, and the file is then opened for both reading and writing.
  const bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  int flags = write ? O_RDWR : O_RDONLY;
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  const int fd = OpenRegular(m_fd, utf8, flags, found);
  if (kind) *kind = found;
  if (fd < 0) {
    // The kind decides before errno does: with CREATE_NEW an existing link gives EEXIST but is
    // reported as ERROR_ACCESS_DENIED, while an existing regular file gives ERROR_FILE_EXISTS.
    if (found == EntryKind::Link || found == EntryKind::Other || found == EntryKind::Folder)
      SetLastError(ERROR_ACCESS_DENIED);
    else if (errno == EEXIST)
      SetLastError(ERROR_FILE_EXISTS);
    else
      win::SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_unique<CFileObject>();
  file->m_fd = fd;
  file->m_lockFd = fd;
  file->m_posix = Join(m_where, utf8);
  file->m_access = access;
  if (const DWORD shareError = detail::AcquireShareLocks(fd, access, shareMode)) {
    file.reset();
    // Only a file this call created is taken away again; an existing one stays when its sharing is
    // refused.
    if (disposition == CREATE_NEW) unlinkat(m_fd, utf8.c_str(), 0);
    SetLastError(shareError);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(NO_ERROR);
  return win::RegisterHandle(std::move(file));
}

bool CHeldFolder::RemoveFile(std::string_view name, const FileIdentity* expected) const {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  // Without an expected identity, whichever regular file bears the name is removed.
  return RemoveEntryAt(m_fd, name, expected, false);
}

bool CHeldFolder::RemoveTree(std::string_view name, const FileIdentity* expected) const {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  return RemoveEntryAt(m_fd, name, expected, true);
}

bool CHeldFolder::EmptyFolder(std::string_view name, const FileIdentity& expected,
                              const CHeldFolder* model) const {
  std::string utf8;
  if (!IsOpen() || (model && !model->IsOpen())) return Fail(ERROR_INVALID_HANDLE);
  if (!ComponentOf(name, utf8)) return false;
  Fd dir(openat(m_fd, utf8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A link or a file under this name makes O_DIRECTORY fail with ENOTDIR. Passed on as ELOOP it
  // becomes ERROR_ACCESS_DENIED in FailErrno.
  if (dir.fd < 0) return FailErrno(errno == ENOTDIR ? ELOOP : errno);
  struct stat st {};
  if (fstat(dir.fd, &st) != 0) return FailErrno(errno);
  // The identity is read from the descriptor that is then emptied, so a later exchange of the name
  // cannot lead to another folder. The folder itself stays; RemoveEmptyFolder takes it away.
  if (IdentityOf(st) != expected) return Fail(ERROR_ACCESS_DENIED);
  return EmptyHeld(dir.fd, model ? model->m_fd : -1, 0);
}

bool CHeldFolder::RemoveEmptyFolder(std::string_view name, const FileIdentity& expected) const {
  std::string utf8;
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (!ComponentOf(name, utf8)) return false;
  struct stat st {};
  if (fstatat(m_fd, utf8.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno(errno);
  if (!S_ISDIR(st.st_mode) || IdentityOf(st) != expected) return Fail(ERROR_ACCESS_DENIED);
  // The stat just checked is passed on, so that the second look must find the same inode and
  // device.
  return RemoveEmptyAt(m_fd, utf8, st);
}

bool CHeldFolder::Rename(std::string_view name, const CHeldFolder& to,
                         std::string_view newName) const {
  std::string from, into;
  if (!IsOpen() || !to.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (!ComponentOf(name, from) || !ComponentOf(newName, into)) return false;
  // RENAME_NOREPLACE lets the kernel check the target and rename in one step.
  int rc = renameat2(m_fd, from.c_str(), to.m_fd, into.c_str(), RENAME_NOREPLACE);
  // EINVAL comes from a file system without this flag, ENOSYS from a kernel without the call.
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No RENAME_NOREPLACE here: a link never replaces anything.
    struct stat st {};
    if (fstatat(to.m_fd, into.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return Fail(ERROR_ALREADY_EXISTS);
    rc = renameat(m_fd, from.c_str(), to.m_fd, into.c_str());
  }
  if (rc == 0) return true;
  if (errno == EEXIST || errno == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
  // MoveFile relies on exactly this error to decide that it has to copy.
  if (errno == EXDEV) return Fail(ERROR_NOT_SAME_DEVICE);
  return FailErrno(errno);
}

bool CHeldFolder::RenameOver(std::string_view name, std::string_view newName) const {
  std::string from, into;
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (!ComponentOf(name, from) || !ComponentOf(newName, into)) return false;
  // Unlike Rename, this replaces an existing file of the new name, and in one step: others see
  // either the old file or the new one.
  if (renameat(m_fd, from.c_str(), m_fd, into.c_str()) != 0) return FailErrno(errno);
  return true;
}

bool CHeldFolder::MoveFile(std::string_view name, const CHeldFolder& to,
                           std::string_view newName) const {
  if (Rename(name, to, newName)) return true;
  // Any other failure, such as a target that exists, is final and leads to no copy.
  if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
  std::string from, into;
  if (!ComponentOf(name, from) || !ComponentOf(newName, into)) return false;
  // Takes regular files only, so a folder or a link cannot be moved to another volume this way.
  if (!CopyFileAt(m_fd, from, to.m_fd, into)) return false;
  if (unlinkat(m_fd, from.c_str(), 0) != 0) {
    const int err = errno;
    // The original could not be removed, so the copy is withdrawn and the file does not end up in
    // both places.
    unlinkat(to.m_fd, into.c_str(), 0);
    return FailErrno(err);
  }
  return true;
}

bool CHeldFolder::CopyTreeInto(std::string_view name, const CHeldFolder& to,
                               bool (*progress)(void* context), void* context) const {
  std::string utf8;
  if (!IsOpen() || !to.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (!ComponentOf(name, utf8)) return false;
  Fd from(openat(m_fd, utf8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (from.fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return Fail(ERROR_ACCESS_DENIED);
    return FailErrno(errno);
  }
  // The contents go straight into the target folder; no folder called name is made there.
  return CopyTreeAt(from.fd, to.m_fd, 0, progress, context);
}

bool CHeldFolder::IsStartOf(std::string_view name, const CHeldFolder& wholeFolder,
                            std::string_view whole) const {
  std::string part, all;
  if (!IsOpen() || !wholeFolder.IsOpen()) return false;
  if (!ComponentOf(name, part) || !ComponentOf(whole, all)) return false;
  EntryKind kind;
  Fd a(OpenRegular(m_fd, part, O_RDONLY, kind));
  Fd b(OpenRegular(wholeFolder.m_fd, all, O_RDONLY, kind));
  if (a.fd < 0 || b.fd < 0) return false;
  std::vector<char> left(kBlock), right(kBlock);
  for (;;) {
    ssize_t n = read(a.fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The first file ended with no difference found. An empty one is therefore the start of any
    // file that can be opened.
    if (n == 0) return true;
    ssize_t got = 0;
    // A read may return less than asked, so the second file is read until it has as many bytes as
    // the first block. With 5 bytes against 3, the next read returns 0 and the answer is false.
    while (got < n) {
      const ssize_t m = read(b.fd, right.data() + got, static_cast<std::size_t>(n - got));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) return false;  // the part is longer than the whole
      got += m;
    }
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
  }
}

bool CHeldFolder::Flush() const {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  // Makes renames and new entries in the folder durable. EINVAL means that the file system cannot
  // flush a folder, which is not counted as a failure.
  if (fsync(m_fd) != 0 && errno != EINVAL) return FailErrno(errno);
  return true;
}

bool ReadFileIdentity(std::string_view windowsPath, FileIdentity& identity) {
  std::string posix;
  if (!ToPosixPath(windowsPath, posix)) return false;
  struct stat st {};
  // Follows links, so the identity is that of the target; Look would give the identity of the link
  // itself.
  if (stat(posix.c_str(), &st) != 0) return FailErrno(errno);
  identity = IdentityOf(st);
  return true;
}

}  // namespace platform::fs
