#include "platform/fs/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/sys/fd.h"
#include "platform/sys/lazy_library.h"

// The archive library, opened the first time a backup is written or read.
namespace {

struct ArchiveApi {
  QUILLARY_LAZY_FUNCTION(archive_entry_copy_pathname);
  QUILLARY_LAZY_FUNCTION(archive_entry_filetype);
  QUILLARY_LAZY_FUNCTION(archive_entry_free);
  QUILLARY_LAZY_FUNCTION(archive_entry_hardlink);
  QUILLARY_LAZY_FUNCTION(archive_entry_mtime);
  QUILLARY_LAZY_FUNCTION(archive_entry_mtime_nsec);
  QUILLARY_LAZY_FUNCTION(archive_entry_new);
  QUILLARY_LAZY_FUNCTION(archive_entry_pathname);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_filetype);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_mtime);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_perm);
  QUILLARY_LAZY_FUNCTION(archive_entry_set_size);
  QUILLARY_LAZY_FUNCTION(archive_entry_size);
  QUILLARY_LAZY_FUNCTION(archive_entry_symlink);
  QUILLARY_LAZY_FUNCTION(archive_entry_xattr_add_entry);
  QUILLARY_LAZY_FUNCTION(archive_entry_xattr_next);
  QUILLARY_LAZY_FUNCTION(archive_entry_xattr_reset);
  QUILLARY_LAZY_FUNCTION(archive_filter_bytes);
  QUILLARY_LAZY_FUNCTION(archive_free);
  QUILLARY_LAZY_FUNCTION(archive_read_data);
  QUILLARY_LAZY_FUNCTION(archive_read_new);
  QUILLARY_LAZY_FUNCTION(archive_read_next_header);
  QUILLARY_LAZY_FUNCTION(archive_read_open_filename);
  QUILLARY_LAZY_FUNCTION(archive_read_support_filter_zstd);
  QUILLARY_LAZY_FUNCTION(archive_read_support_format_tar);
  QUILLARY_LAZY_FUNCTION(archive_write_add_filter_zstd);
  QUILLARY_LAZY_FUNCTION(archive_write_close);
  QUILLARY_LAZY_FUNCTION(archive_write_data);
  QUILLARY_LAZY_FUNCTION(archive_write_header);
  QUILLARY_LAZY_FUNCTION(archive_write_new);
  QUILLARY_LAZY_FUNCTION(archive_write_open_fd);
  QUILLARY_LAZY_FUNCTION(archive_write_open_filename);
  QUILLARY_LAZY_FUNCTION(archive_write_set_format_option);
  QUILLARY_LAZY_FUNCTION(archive_write_set_format_pax_restricted);
};

// Null when a library or one of its functions is missing.
const ArchiveApi* Arc() {
  static const ArchiveApi* const api = []() -> const ArchiveApi* {
    static platform::sys::CLazyLibrary archive(QUILLARY_SONAME_ARCHIVE);
    static ArchiveApi t;
    bool ok = true;
#define QUILLARY_BIND(library, f) ok = library.Bind(t.f, #f) && ok
    QUILLARY_BIND(archive, archive_entry_copy_pathname);
    QUILLARY_BIND(archive, archive_entry_filetype);
    QUILLARY_BIND(archive, archive_entry_free);
    QUILLARY_BIND(archive, archive_entry_hardlink);
    QUILLARY_BIND(archive, archive_entry_mtime);
    QUILLARY_BIND(archive, archive_entry_mtime_nsec);
    QUILLARY_BIND(archive, archive_entry_new);
    QUILLARY_BIND(archive, archive_entry_pathname);
    QUILLARY_BIND(archive, archive_entry_set_filetype);
    QUILLARY_BIND(archive, archive_entry_set_mtime);
    QUILLARY_BIND(archive, archive_entry_set_perm);
    QUILLARY_BIND(archive, archive_entry_set_size);
    QUILLARY_BIND(archive, archive_entry_size);
    QUILLARY_BIND(archive, archive_entry_symlink);
    QUILLARY_BIND(archive, archive_entry_xattr_add_entry);
    QUILLARY_BIND(archive, archive_entry_xattr_next);
    QUILLARY_BIND(archive, archive_entry_xattr_reset);
    QUILLARY_BIND(archive, archive_filter_bytes);
    QUILLARY_BIND(archive, archive_free);
    QUILLARY_BIND(archive, archive_read_data);
    QUILLARY_BIND(archive, archive_read_new);
    QUILLARY_BIND(archive, archive_read_next_header);
    QUILLARY_BIND(archive, archive_read_open_filename);
    QUILLARY_BIND(archive, archive_read_support_filter_zstd);
    QUILLARY_BIND(archive, archive_read_support_format_tar);
    QUILLARY_BIND(archive, archive_write_add_filter_zstd);
    QUILLARY_BIND(archive, archive_write_close);
    QUILLARY_BIND(archive, archive_write_data);
    QUILLARY_BIND(archive, archive_write_header);
    QUILLARY_BIND(archive, archive_write_new);
    QUILLARY_BIND(archive, archive_write_open_fd);
    QUILLARY_BIND(archive, archive_write_open_filename);
    QUILLARY_BIND(archive, archive_write_set_format_option);
    QUILLARY_BIND(archive, archive_write_set_format_pax_restricted);
#undef QUILLARY_BIND
    return ok ? &t : nullptr;
  }();
  return api;
}

}  // namespace

// The code below calls the library's functions by their own names.
#define archive_entry_copy_pathname Arc()->archive_entry_copy_pathname
#define archive_entry_filetype Arc()->archive_entry_filetype
#define archive_entry_free Arc()->archive_entry_free
#define archive_entry_hardlink Arc()->archive_entry_hardlink
#define archive_entry_mtime Arc()->archive_entry_mtime
#define archive_entry_mtime_nsec Arc()->archive_entry_mtime_nsec
#define archive_entry_new Arc()->archive_entry_new
#define archive_entry_pathname Arc()->archive_entry_pathname
#define archive_entry_set_filetype Arc()->archive_entry_set_filetype
#define archive_entry_set_mtime Arc()->archive_entry_set_mtime
#define archive_entry_set_perm Arc()->archive_entry_set_perm
#define archive_entry_set_size Arc()->archive_entry_set_size
#define archive_entry_size Arc()->archive_entry_size
#define archive_entry_symlink Arc()->archive_entry_symlink
#define archive_entry_xattr_add_entry Arc()->archive_entry_xattr_add_entry
#define archive_entry_xattr_next Arc()->archive_entry_xattr_next
#define archive_entry_xattr_reset Arc()->archive_entry_xattr_reset
#define archive_filter_bytes Arc()->archive_filter_bytes
#define archive_free Arc()->archive_free
#define archive_read_data Arc()->archive_read_data
#define archive_read_new Arc()->archive_read_new
#define archive_read_next_header Arc()->archive_read_next_header
#define archive_read_open_filename Arc()->archive_read_open_filename
#define archive_read_support_filter_zstd Arc()->archive_read_support_filter_zstd
#define archive_read_support_format_tar Arc()->archive_read_support_format_tar
#define archive_write_add_filter_zstd Arc()->archive_write_add_filter_zstd
#define archive_write_close Arc()->archive_write_close
#define archive_write_data Arc()->archive_write_data
#define archive_write_header Arc()->archive_write_header
#define archive_write_new Arc()->archive_write_new
#define archive_write_open_fd Arc()->archive_write_open_fd
#define archive_write_open_filename Arc()->archive_write_open_filename
#define archive_write_set_format_option Arc()->archive_write_set_format_option
#define archive_write_set_format_pax_restricted Arc()->archive_write_set_format_pax_restricted

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kMaxNote = 1 << 16;
constexpr const char* kStagingPrefix = ".qxrestore-";

std::string g_workFolder;  // POSIX; empty: nothing is noted

struct ArchiveCloser {
  void operator()(archive* a) const { archive_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

using platform::sys::Fd;

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string RandomId() {
  std::random_device device;
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- notes of the work in progress ----

// A note of one backup or restore: a file of the work folder, made anew,
// held with a lock for as long as the work runs (the kernel lets go when
// the process dies), and only ever appended to, one flushed line a step.
class CWorkNote {
 public:
  ~CWorkNote() { End(); }
  bool Begin(const std::string& kind, std::string& id) {
    id = RandomId();
    if (g_workFolder.empty()) return true;
    m_path = g_workFolder + "/" + id + ".note";
    m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
      End();
      return false;
    }
    Fd folder(open(g_workFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return Add("kind=" + kind) && folder.fd >= 0 && fsync(folder.fd) == 0;
  }
  // A line that says what is about to be made, or what was made.
  bool Add(const std::string& line) {
    if (m_path.empty()) return true;
    if (m_fd < 0 || line.find('\n') != std::string::npos) return false;
    const std::string text = line + "\n";
    return WriteAll(m_fd, text.data(), text.size()) && fdatasync(m_fd) == 0;
  }
  // The work is done or undone: the note goes.
  void End() {
    if (m_fd < 0) return;
    unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
  }

 private:
  std::string m_path;
  int m_fd = -1;
};

struct NoteLines {
  std::string kind, partial, staging, target;
  std::vector<std::uint64_t> inodes;                               // of partial or staging
  std::vector<std::pair<std::uint64_t, std::string>> made, moved;  // inode, path or name
  bool placed = false;
};

bool ParseInode(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+') return false;
  value = parsed;
  return true;
}

bool ParseNote(const std::string& text, NoteLines& note) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short by the kill
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (line == "placed") {
      note.placed = true;
      continue;
    }
    if (equals == std::string::npos) return false;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "kind") {
      note.kind = value;
    } else if (key == "partial") {
      note.partial = value;
    } else if (key == "staging") {
      note.staging = value;
    } else if (key == "target") {
      note.target = value;
    } else if (key == "inode") {
      std::uint64_t inode = 0;
      if (!ParseInode(value, inode)) return false;
      note.inodes.push_back(inode);
    } else if (key == "made" || key == "moved") {
      const std::size_t blank = value.find(' ');
      std::uint64_t inode = 0;
      if (blank == std::string::npos || !ParseInode(value.substr(0, blank), inode)) return false;
      (key == "made" ? note.made : note.moved).emplace_back(inode, value.substr(blank + 1));
    } else {
      return false;
    }
  }
  return true;
}

// Whether the entry is of the kind and (when one was noted) the inode.
bool IsNoted(int dirFd, const std::string& name, mode_t type,
             const std::vector<std::uint64_t>& inodes) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if ((st.st_mode & S_IFMT) != type) return false;
  return inodes.empty() || inodes.front() == static_cast<std::uint64_t>(st.st_ino);
}

bool IsAbsolutePlain(const std::string& path) {
  return !path.empty() && path[0] == '/' && path.find("/../") == std::string::npos &&
         BaseName(path) != "..";
}

// Undoes what one killed backup or restore made, by its note.
void SettleNote(const NoteLines& note, const std::string& id) {
  if (note.kind == "backup") {
    // The partial file carries the note's id in its name.
    const std::string suffix = "." + id + ".partial";
    const std::string& partial = note.partial;
    if (!IsAbsolutePlain(partial) || partial.size() <= suffix.size() ||
        partial.compare(partial.size() - suffix.size(), suffix.size(), suffix) != 0)
      return;
    Fd folder(open(ParentOf(partial).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0 && IsNoted(folder.fd, BaseName(partial), S_IFREG, note.inodes))
      unlinkat(folder.fd, BaseName(partial).c_str(), 0);
    return;
  }
  if (note.kind != "restore" || !IsAbsolutePlain(note.staging) ||
      BaseName(note.staging) != kStagingPrefix + id)
    return;
  Fd parent(open(ParentOf(note.staging).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.fd < 0) return;
  const std::string staging = BaseName(note.staging);
  // A staging folder renamed into place was whole: the restore is kept,
  // though it was never registered.
  struct stat st {};
  const bool stagingThere = fstatat(parent.fd, staging.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!note.placed && IsAbsolutePlain(note.target)) {
    Fd target(open(note.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Entries moved into a destination that held other things: they go
    // again while they are the ones moved.
    for (const auto& [inode, name] : note.moved) {
      if (target.fd < 0 || name.empty() || name.find('/') != std::string::npos || name == "." ||
          name == "..")
        continue;
      struct stat entry {};
      if (fstatat(target.fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
          static_cast<std::uint64_t>(entry.st_ino) != inode)
        continue;
      if (S_ISDIR(entry.st_mode))
        detail::RemoveTreeAt(target.fd, name);
      else
        unlinkat(target.fd, name.c_str(), 0);
    }
  }
  if (stagingThere && IsNoted(parent.fd, staging, S_IFDIR, note.inodes))
    detail::RemoveTreeAt(parent.fd, staging);
  // The folders it made for the destination, deepest first, while empty.
  if (!note.placed) {
    for (auto it = note.made.rbegin(); it != note.made.rend(); ++it) {
      struct stat made {};
      if (IsAbsolutePlain(it->second) && lstat(it->second.c_str(), &made) == 0 &&
          S_ISDIR(made.st_mode) && static_cast<std::uint64_t>(made.st_ino) == it->first)
        rmdir(it->second.c_str());
    }
  }
}

// ---- the archive ----

std::string HeaderText(const BackupHeader& header) {
  return "product=" + header.product + "\nversion=" + std::to_string(header.version) +
         "\nnote=" + header.note + "\n";
}

bool ParseHeader(const std::string& text, BackupHeader& header) {
  std::istringstream lines(text);
  bool product = false, version = false;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "product") {
      header.product = value;
      product = true;
    } else if (key == "version") {
      try {
        header.version = std::stoi(value);
        version = true;
      } catch (...) {
        return false;
      }
    } else if (key == "note") {
      header.note = value;
    }
  }
  return product && version;
}

// The hidden, system, archive and temporary bits of an entry travel as an
// extended attribute of our own name (decimal text), written only where
// they differ from what a new file or folder has.
constexpr const char* kAttributesName = "quillary.attributes";

DWORD DefaultAttributes(bool isDirectory) { return isDirectory ? 0 : FILE_ATTRIBUTE_ARCHIVE; }

bool AddEntry(archive* a, const std::string& name, const struct stat& st,
              DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
  archive_entry* entry = archive_entry_new();
  archive_entry_copy_pathname(entry, name.c_str());
  archive_entry_set_filetype(entry, S_ISDIR(st.st_mode) ? AE_IFDIR : AE_IFREG);
  archive_entry_set_perm(entry, S_ISDIR(st.st_mode) ? 0755 : 0644);
  archive_entry_set_size(entry, S_ISDIR(st.st_mode) ? 0 : st.st_size);
  archive_entry_set_mtime(entry, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (attributes != DefaultAttributes(S_ISDIR(st.st_mode))) {
    const std::string text = std::to_string(attributes);
    archive_entry_xattr_add_entry(entry, kAttributesName, text.data(), text.size());
  }
  const int r = archive_write_header(a, entry);
  archive_entry_free(entry);
  return r == ARCHIVE_OK || r == ARCHIVE_WARN;
}

// The attributes an entry carries, when it carries them.
bool EntryAttributes(archive_entry* entry, DWORD& attributes) {
  archive_entry_xattr_reset(entry);
  const char* name = nullptr;
  const void* value = nullptr;
  std::size_t size = 0;
  while (archive_entry_xattr_next(entry, &name, &value, &size) == ARCHIVE_OK) {
    if (!name || std::strcmp(name, kAttributesName) != 0) continue;
    const std::string text(static_cast<const char*>(value), value ? size : 0);
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
      return false;
    attributes = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10) &
                                    (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY));
    return true;
  }
  return false;
}

bool AddTextEntry(archive* a, const char* name, const std::string& text) {
  struct stat st {};
  st.st_mode = S_IFREG | 0644;
  st.st_size = static_cast<off_t>(text.size());
  st.st_mtim.tv_sec = time(nullptr);
  return AddEntry(a, name, st) &&
         archive_write_data(a, text.data(), text.size()) == static_cast<la_ssize_t>(text.size());
}

// A relative path that stays inside the folder it is restored into.
bool IsSafeRelative(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == ".." || part == ".") return false;
    if (part.empty() && end != name.size()) return false;  // "a//b"
    start = end + 1;
  }
  return true;
}

std::string WithoutTrailingSlash(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// A header read that gave an entry (ARCHIVE_EOF, above ARCHIVE_OK, gives
// none).
bool IsEntry(int r) { return r == ARCHIVE_OK || r == ARCHIVE_WARN; }

ArchivePtr OpenForReading(const std::string& posix) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_zstd(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), posix.c_str(), kBlock) != ARCHIVE_OK) return nullptr;
  return a;
}

// The data of a small text entry (at most `limit` bytes).
bool ReadSmallEntry(archive* a, archive_entry* entry, std::size_t limit, std::string& text) {
  const la_int64_t size = archive_entry_size(entry);
  if (size < 0 || static_cast<std::uint64_t>(size) > limit) return false;
  text.assign(static_cast<std::size_t>(size), '\0');
  return size == 0 || archive_read_data(a, text.data(), text.size()) == size;
}

// Reads the header entry, which must come first.
BackupResult ReadHeaderEntry(archive* a, BackupHeader& header) {
  archive_entry* entry = nullptr;
  if (!IsEntry(archive_read_next_header(a, &entry))) return BackupResult::NotABackup;
  if (std::string(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "") !=
      kBackupHeaderEntry)
    return BackupResult::NotABackup;
  std::string text;
  if (!ReadSmallEntry(a, entry, 65536, text)) return BackupResult::NotABackup;
  return ParseHeader(text, header) ? BackupResult::Ok : BackupResult::NotABackup;
}

// "entries=<n>\nbytes=<n>\n" exactly.
bool ParseEnd(const std::string& text, std::uint64_t& entries, std::uint64_t& bytes) {
  const std::size_t first = text.find('\n');
  if (first == std::string::npos || text.compare(0, 8, "entries=") != 0 ||
      text.compare(first + 1, 6, "bytes=") != 0 || text.back() != '\n')
    return false;
  const std::size_t second = text.find('\n', first + 1);
  if (second != text.size() - 1) return false;
  return ParseInode(text.substr(8, first - 8), entries) &&
         ParseInode(text.substr(first + 7, second - first - 7), bytes);
}

// Makes the folders of `relative` below the open folder rootFd; false when
// one exists as anything but a real folder.
bool MakeParentsAt(int rootFd, const std::string& relative) {
  std::size_t pos = 0;
  while ((pos = relative.find('/', pos)) != std::string::npos) {
    const std::string dir = relative.substr(0, pos);
    struct stat st {};
    if (fstatat(rootFd, dir.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
    } else if (mkdirat(rootFd, dir.c_str(), 0755) != 0) {
      return false;
    }
    ++pos;
  }
  return true;
}

// renameat2 with RENAME_NOREPLACE, or where the file system lacks it a
// look first: a rename here never replaces anything.
int RenameNoReplace(int fromFd, const char* from, int toFd, const char* to) {
  if (renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st {};
  if (fstatat(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromFd, from, toFd, to);
}

bool IsEmptyFolder(const std::string& posix) {
  DIR* dir = opendir(posix.c_str());
  if (!dir) return false;
  bool empty = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

}  // namespace

bool SetBackupWorkFolder(const std::string& windowsFolder) {
  g_workFolder.clear();
  if (windowsFolder.empty()) return true;
  std::string posix;
  if (!MakePrivateFolder(windowsFolder) || !ToPosixPath(windowsFolder, posix)) return false;
  g_workFolder = WithoutTrailingSlash(posix);
  return true;
}

int RemoveBackupLeftovers() {
  if (g_workFolder.empty()) return 0;
  Fd folder(open(g_workFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return 0;
  std::vector<std::string> notes;
  {
    const int copy = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
      if (copy >= 0) close(copy);
      return 0;
    }
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() == 16 + 5 && name.compare(16, 5, ".note") == 0 &&
          name.find_first_not_of("0123456789abcdef") == 16)
        notes.push_back(name);
    }
    closedir(dir);
  }
  int settled = 0;
  for (const std::string& name : notes) {
    Fd note(openat(folder.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (note.fd < 0 || fstat(note.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(note.fd, F_OFD_SETLK, &lock) != 0) continue;  // still at work
    std::string text(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxNote), '\0');
    const ssize_t n = pread(note.fd, text.data(), text.size(), 0);
    NoteLines lines;
    if (n >= 0) {
      text.resize(static_cast<std::size_t>(n));
      if (ParseNote(text, lines)) SettleNote(lines, name.substr(0, 16));
    }
    unlinkat(folder.fd, name.c_str(), 0);
    ++settled;
  }
  return settled;
}

BackupResult WriteBackup(const std::string& folder, const std::string& file,
                         const BackupHeader& header, const BackupProgress& progress) {
  RemoveBackupLeftovers();
  std::string root, target;
  if (!ToPosixPath(folder, root) || !ToPosixPath(file, target)) return BackupResult::WriteError;
  if (!Arc()) return BackupResult::WriteError;
  root = WithoutTrailingSlash(root);
  std::error_code ec;
  if (!stdfs::is_directory(root, ec)) return BackupResult::SourceError;

  CWorkNote note;
  std::string id;
  if (!note.Begin("backup", id)) return BackupResult::WriteError;
  const std::string partial = target + "." + id + ".partial";

  // What goes in: real folders and files only, the backup itself excluded.
  struct Item {
    std::string relative, path;
    struct stat st;
  };
  std::vector<Item> items;
  std::uint64_t total = 0;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (path == target || path == partial) continue;
    Item item;
    if (lstat(path.c_str(), &item.st) != 0) return BackupResult::SourceError;
    if (!S_ISDIR(item.st.st_mode) && !S_ISREG(item.st.st_mode)) continue;
    item.relative = path.substr(root.size() + 1);
    if (item.relative == kBackupHeaderEntry || item.relative == kBackupEndEntry) continue;
    item.path = path;
    if (S_ISREG(item.st.st_mode)) total += static_cast<std::uint64_t>(item.st.st_size);
    items.push_back(std::move(item));
  }
  if (ec) return BackupResult::SourceError;

  // The partial file is noted before it is made, under a name of its own.
  if (!note.Add("partial=" + partial)) return BackupResult::WriteError;
  Fd out(open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  struct stat outStat {};
  if (out.fd < 0 || fstat(out.fd, &outStat) != 0) return BackupResult::WriteError;
  ArchivePtr a(archive_write_new());
  auto fail = [&](BackupResult result) {
    a.reset();
    out.Reset();
    unlink(partial.c_str());
    return result;
  };
  if (!note.Add("inode=" + std::to_string(outStat.st_ino))) return fail(BackupResult::WriteError);
  archive_write_set_format_pax_restricted(a.get());
  archive_write_add_filter_zstd(a.get());
  // Names go in as their bytes (UTF-8 on disk), whatever the locale, and
  // are read back the same way.
  archive_write_set_format_option(a.get(), "pax", "hdrcharset", "BINARY");
  if (archive_write_open_fd(a.get(), out.fd) != ARCHIVE_OK) return fail(BackupResult::WriteError);
  if (!AddTextEntry(a.get(), kBackupHeaderEntry, HeaderText(header)))
    return fail(BackupResult::WriteError);

  std::vector<char> buffer(kBlock);
  std::uint64_t done = 0;
  for (const Item& item : items) {
    if (progress && !progress(done, total, item.relative)) return fail(BackupResult::Cancelled);
    if (S_ISDIR(item.st.st_mode)) {
      if (!AddEntry(a.get(), item.relative + "/", item.st,
                    detail::ReadDosAttributes(item.path, -1, true)))
        return fail(BackupResult::WriteError);
      continue;
    }
    Fd in(open(item.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
      return fail(BackupResult::SourceError);
    // The size written in the entry's header is the one the data must have.
    if (!AddEntry(a.get(), item.relative, st, detail::ReadDosAttributes(item.path, in.fd, false)))
      return fail(BackupResult::WriteError);
    off_t left = st.st_size;
    while (left > 0) {
      const ssize_t n = read(in.fd, buffer.data(),
                             std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(left)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(BackupResult::SourceError);  // shrank while read
      if (archive_write_data(a.get(), buffer.data(), static_cast<std::size_t>(n)) != n)
        return fail(BackupResult::WriteError);
      left -= n;
      done += static_cast<std::uint64_t>(n);
      if (progress && !progress(done, total, item.relative)) return fail(BackupResult::Cancelled);
    }
  }
  // The end entry says what the archive holds; a restore trusts nothing
  // that lacks it.
  if (!AddTextEntry(
          a.get(), kBackupEndEntry,
          "entries=" + std::to_string(items.size()) + "\nbytes=" + std::to_string(done) + "\n") ||
      archive_write_close(a.get()) != ARCHIVE_OK)
    return fail(BackupResult::WriteError);
  a.reset();
  // Only a whole file on disk takes the backup's name.
  if (fsync(out.fd) != 0) return fail(BackupResult::WriteError);
  out.Reset();
  if (rename(partial.c_str(), target.c_str()) != 0) return fail(BackupResult::WriteError);
  note.End();
  if (progress) progress(total, total, {});
  return BackupResult::Ok;
}

BackupResult ReadBackupHeader(const std::string& file, BackupHeader& header) {
  std::string posix;
  if (!ToPosixPath(file, posix) || !Arc()) return BackupResult::NotABackup;
  ArchivePtr a = OpenForReading(posix);
  if (!a) return BackupResult::NotABackup;
  return ReadHeaderEntry(a.get(), header);
}

namespace {

// One restore, step by step. The archive is written into the folder
// "content" of a staging folder private to this user (mode 0700, checked to
// be this user's own after it was opened), made beside the destination:
// nobody else can enter it, so what goes into place is exactly what the
// restore wrote, and it goes there from the staging folder's descriptor,
// whatever someone does meanwhile to the names of the destination's folder.
class CRestore {
 public:
  explicit CRestore(const BackupProgress& progress) : m_progress(progress) {}
  ~CRestore() { Undo(); }

  BackupResult Run(const std::string& file, const std::string& folder);

 private:
  BackupResult CheckBackup(const std::string& file);
  BackupResult FindDestination(const std::string& folder);
  BackupResult MakeMissingParents();
  BackupResult MakeStaging();
  BackupResult Extract();
  BackupResult WriteFileEntry(archive* a, archive_entry* entry, const std::string& name,
                              std::uint64_t& bytes);
  BackupResult Place();
  BackupResult MoveIntoDestination();
  // Takes back what the restore made (unless it was placed).
  void Undo();
  bool Report(std::uint64_t done, const std::string& name) {
    return !m_progress || m_progress(std::min(done, m_total), m_total, name);
  }

  static constexpr const char* kContent = "content";
  const BackupProgress& m_progress;
  std::string m_posix, m_root, m_parentPath, m_targetName, m_id, m_staging;
  std::uint64_t m_total = 0;
  bool m_rootExists = false, m_placed = false;
  CWorkNote m_note;
  std::vector<std::string> m_madeDirs;  // folders made above the destination
  Fd m_parent, m_stage, m_content;
  std::uint64_t m_stageInode = 0;
  std::vector<std::pair<std::string, DWORD>> m_attributes;  // hidden and system bits to give back
};

void CRestore::Undo() {
  if (m_placed) return;
  m_content.Reset();
  if (m_stage.fd >= 0) {
    detail::RemoveTreeAt(m_stage.fd, kContent);
    // The staging folder goes by its name only while the name is still it.
    if (m_parent.fd >= 0 && IsNoted(m_parent.fd, m_staging, S_IFDIR, {m_stageInode}))
      unlinkat(m_parent.fd, m_staging.c_str(), AT_REMOVEDIR);
    m_stage.Reset();
  }
  for (auto it = m_madeDirs.rbegin(); it != m_madeDirs.rend(); ++it) rmdir(it->c_str());
  m_madeDirs.clear();
}

// The header first: what is no backup of ours makes no folder. Progress
// runs over the backup file's bytes, read once.
BackupResult CRestore::CheckBackup(const std::string& file) {
  if (!ToPosixPath(file, m_posix) || !Arc()) return BackupResult::NotABackup;
  {
    ArchivePtr probe = OpenForReading(m_posix);
    BackupHeader header;
    if (!probe) return BackupResult::NotABackup;
    if (BackupResult r = ReadHeaderEntry(probe.get(), header); r != BackupResult::Ok) return r;
  }
  struct stat fileStat;
  if (stat(m_posix.c_str(), &fileStat) != 0) return BackupResult::NotABackup;
  m_total = static_cast<std::uint64_t>(fileStat.st_size);
  return BackupResult::Ok;
}

// A destination that is a link to a folder is that folder: the link stays
// as it is.
BackupResult CRestore::FindDestination(const std::string& folder) {
  if (!ToPosixPath(folder, m_root)) return BackupResult::NotABackup;
  m_root = WithoutTrailingSlash(m_root);
  struct stat rootStat {};
  if (lstat(m_root.c_str(), &rootStat) == 0 && S_ISLNK(rootStat.st_mode)) {
    char* resolved = realpath(m_root.c_str(), nullptr);
    if (!resolved) return BackupResult::WriteError;
    m_root = resolved;
    std::free(resolved);
  }
  m_rootExists = lstat(m_root.c_str(), &rootStat) == 0;
  if (m_rootExists && !S_ISDIR(rootStat.st_mode)) return BackupResult::WriteError;
  m_parentPath = ParentOf(m_root);
  m_targetName = BaseName(m_root);
  if (m_targetName.empty() || m_targetName == "." || m_targetName == ".." ||
      m_parentPath == m_root || m_root.find('\n') != std::string::npos)
    return BackupResult::WriteError;
  return BackupResult::Ok;
}

// The folders above the destination that are missing, noted as made.
BackupResult CRestore::MakeMissingParents() {
  if (!m_note.Begin("restore", m_id) || !m_note.Add("target=" + m_root))
    return BackupResult::WriteError;
  std::vector<std::string> missing;
  struct stat st {};
  for (std::string existing = m_parentPath;
       !existing.empty() && existing != "/" && lstat(existing.c_str(), &st) != 0;
       existing = ParentOf(existing))
    missing.push_back(existing);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0755) != 0 || lstat(it->c_str(), &st) != 0)
      return BackupResult::WriteError;
    m_madeDirs.push_back(*it);
    if (!m_note.Add("made=" + std::to_string(st.st_ino) + " " + *it))
      return BackupResult::WriteError;
  }
  return BackupResult::Ok;
}

// The staging folder, noted before it is made, private to this user; the
// folder the archive goes into inside it.
BackupResult CRestore::MakeStaging() {
  m_parent.Reset(open(m_parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (m_parent.fd < 0) return BackupResult::WriteError;
  m_staging = kStagingPrefix + m_id;
  if (!m_note.Add("staging=" + m_parentPath + (m_parentPath == "/" ? "" : "/") + m_staging) ||
      mkdirat(m_parent.fd, m_staging.c_str(), 0700) != 0)
    return BackupResult::WriteError;
  m_stage.Reset(
      openat(m_parent.fd, m_staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (m_stage.fd < 0 || fstat(m_stage.fd, &st) != 0) return BackupResult::WriteError;
  m_stageInode = static_cast<std::uint64_t>(st.st_ino);
  // Another user's folder put under the name between the making and the
  // opening is none of ours: it is left alone.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    m_stage.Reset();
    return BackupResult::WriteError;
  }
  if (!m_note.Add("inode=" + std::to_string(m_stageInode)) ||
      mkdirat(m_stage.fd, kContent, 0755) != 0)
    return BackupResult::WriteError;
  m_content.Reset(openat(m_stage.fd, kContent, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return m_content.fd >= 0 ? BackupResult::Ok : BackupResult::WriteError;
}

BackupResult CRestore::WriteFileEntry(archive* a, archive_entry* entry, const std::string& name,
                                      std::uint64_t& bytes) {
  // A name given twice is a damaged archive: nothing is replaced.
  Fd out(openat(m_content.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0644));
  if (out.fd < 0) return errno == EEXIST ? BackupResult::NotABackup : BackupResult::WriteError;
  std::vector<char> buffer(kBlock);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return BackupResult::NotABackup;
    if (!WriteAll(out.fd, buffer.data(), static_cast<std::size_t>(n)))
      return BackupResult::WriteError;
    bytes += static_cast<std::uint64_t>(n);
    if (!Report(static_cast<std::uint64_t>(archive_filter_bytes(a, -1)), name))
      return BackupResult::Cancelled;
  }
  struct timespec times[2] = {{0, UTIME_OMIT},
                              {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
  futimens(out.fd, times);
  return BackupResult::Ok;
}

// Every entry is checked before anything of it is written; a refused entry
// undoes the whole restore, so a damaged or hostile archive leaves nothing
// behind.
BackupResult CRestore::Extract() {
  ArchivePtr a = OpenForReading(m_posix);
  BackupHeader header;
  if (!a || ReadHeaderEntry(a.get(), header) != BackupResult::Ok) return BackupResult::NotABackup;
  std::uint64_t entries = 0, bytes = 0;
  bool ended = false;
  archive_entry* entry = nullptr;
  int r;
  // Where the archive stood before each header was read: the tar end
  // marker (two zero blocks) lies after the last entry of a whole archive.
  la_int64_t beforeHeader = 0;
  const auto next = [&] {
    beforeHeader = archive_filter_bytes(a.get(), 0);
    return archive_read_next_header(a.get(), &entry);
  };
  while (IsEntry(r = next())) {
    const char* entryName = archive_entry_pathname(entry);
    const mode_t type = archive_entry_filetype(entry);
    const std::string name = WithoutTrailingSlash(entryName ? entryName : "");
    // Nothing may follow the end entry.
    if (ended) return BackupResult::NotABackup;
    if (name == kBackupEndEntry) {
      std::string text;
      std::uint64_t listed = 0, listedBytes = 0;
      if (type != AE_IFREG || !ReadSmallEntry(a.get(), entry, 4096, text) ||
          !ParseEnd(text, listed, listedBytes) || listed != entries || listedBytes != bytes)
        return BackupResult::NotABackup;
      ended = true;
      continue;
    }
    if (!entryName || !IsSafeRelative(name) || name == kBackupHeaderEntry ||
        (type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) ||
        archive_entry_symlink(entry))
      return BackupResult::UnsafeEntry;
    ++entries;
    if (DWORD value = 0; EntryAttributes(entry, value)) m_attributes.emplace_back(name, value);
    if (!Report(static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1)), name))
      return BackupResult::Cancelled;
    if (!MakeParentsAt(m_content.fd, name)) return BackupResult::UnsafeEntry;
    if (type == AE_IFDIR) {
      struct stat st;
      if (fstatat(m_content.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode)) return BackupResult::NotABackup;
      } else if (mkdirat(m_content.fd, name.c_str(), 0755) != 0) {
        return BackupResult::WriteError;
      }
      continue;
    }
    if (BackupResult written = WriteFileEntry(a.get(), entry, name, bytes);
        written != BackupResult::Ok)
      return written;
  }
  // Whole only with the archive's end marker reached after the last entry
  // (a stream cut after a whole entry has none), and the end entry's counts
  // met when there is one: backups written before the end entry was added
  // hold none, and their marker alone tells that such a file is whole.
  const bool marker = r == ARCHIVE_EOF && archive_filter_bytes(a.get(), 0) - beforeHeader >= 1024;
  return marker ? BackupResult::Ok : BackupResult::NotABackup;
}

// Into a destination that holds other things the entries move, when none
// of their names is taken there.
BackupResult CRestore::MoveIntoDestination() {
  Fd into(open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (into.fd < 0) return BackupResult::WriteError;
  std::vector<std::string> names;
  {
    const int copy = openat(m_content.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
      if (copy >= 0) close(copy);
      return BackupResult::WriteError;
    }
    while (const dirent* e = readdir(dir)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
  }
  for (const std::string& n : names) {
    struct stat st {};
    if (fstatat(into.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return BackupResult::DestinationTaken;
  }
  std::vector<std::string> moved;
  const auto moveBack = [&] {
    for (const std::string& n : moved) RenameNoReplace(into.fd, n.c_str(), m_content.fd, n.c_str());
  };
  for (const std::string& n : names) {
    struct stat st {};
    if (fstatat(m_content.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !m_note.Add("moved=" + std::to_string(st.st_ino) + " " + n)) {
      moveBack();
      return BackupResult::WriteError;
    }
    if (RenameNoReplace(m_content.fd, n.c_str(), into.fd, n.c_str()) != 0) {
      const int err = errno;
      moveBack();
      return err == EEXIST ? BackupResult::DestinationTaken : BackupResult::WriteError;
    }
    moved.push_back(n);
  }
  fsync(into.fd);
  return BackupResult::Ok;
}

// In place: a new or empty destination is replaced by the folder written;
// into one that holds other things its entries move.
BackupResult CRestore::Place() {
  bool placed = false;
  if (!m_rootExists || IsEmptyFolder(m_root)) {
    const int rc = m_rootExists
                       ? renameat(m_stage.fd, kContent, m_parent.fd, m_targetName.c_str())
                       : RenameNoReplace(m_stage.fd, kContent, m_parent.fd, m_targetName.c_str());
    if (rc == 0) {
      fsync(m_parent.fd);
      placed = true;
    } else if (errno != EEXIST && errno != ENOTEMPTY) {
      return BackupResult::WriteError;
    }
  }
  if (!placed) {
    if (BackupResult moved = MoveIntoDestination(); moved != BackupResult::Ok) return moved;
    unlinkat(m_stage.fd, kContent, AT_REMOVEDIR);
  }
  // Attributes are set once everything is in place, where they belong.
  for (const auto& [name, value] : m_attributes)
    detail::WriteDosAttributes(m_root + "/" + name, value);
  m_note.Add("placed");
  m_placed = true;
  // The staging folder, empty now, goes while its name is still it.
  m_content.Reset();
  if (IsNoted(m_parent.fd, m_staging, S_IFDIR, {m_stageInode}))
    unlinkat(m_parent.fd, m_staging.c_str(), AT_REMOVEDIR);
  m_stage.Reset();
  m_note.End();
  return BackupResult::Ok;
}

BackupResult CRestore::Run(const std::string& file, const std::string& folder) {
  if (BackupResult r = CheckBackup(file); r != BackupResult::Ok) return r;
  if (BackupResult r = FindDestination(folder); r != BackupResult::Ok) return r;
  for (auto step : {&CRestore::MakeMissingParents, &CRestore::MakeStaging, &CRestore::Extract,
                    &CRestore::Place}) {
    if (BackupResult r = (this->*step)(); r != BackupResult::Ok) return r;
  }
  Report(m_total, {});
  return BackupResult::Ok;
}

}  // namespace

BackupResult RestoreBackup(const std::string& file, const std::string& folder,
                           const BackupProgress& progress) {
  RemoveBackupLeftovers();
  CRestore restore(progress);
  return restore.Run(file, folder);
}

}  // namespace platform::fs
