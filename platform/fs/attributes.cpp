// File facts, DOS attributes and file times.
//
// Read-only is the absence of write permission. Hidden, system, archive and
// temporary live in the "user.DOSATTRIB" extended attribute in the layout
// Samba keeps, so a share served by Samba shows the same attributes to
// Windows clients. Where the file system refuses extended attributes the
// layer keeps them in a small per-user store keyed by path.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/fs/replace.h"

namespace platform::fs::detail {
namespace {

constexpr const char* kDosAttribName = "user.DOSATTRIB";
// The bits that are kept in the stored value. Read-only and directory are not among them because
// they are worked out from the file's mode on each read.
constexpr DWORD kKeptBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_TEMPORARY;
constexpr ULONGLONG kEpochDifference = 11644473600ULL;  // 1601-01-01 to 1970-01-01, seconds
// Bits of the valid-flags word, which tells which of the fields after it carry a meaning.
constexpr DWORD kValidAttrib = 0x1;
constexpr DWORD kValidCreateTime = 0x10;

// Reading byte by byte works for any alignment and host byte order. The top byte is widened before
// the shift so that it cannot reach the sign bit of an int.
DWORD GetLe32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Overwrites four bytes in place, so at + 4 must not exceed the size; ParseDosBlob has checked
// that for the offset it returns.
void PutLe32(std::string& s, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Lowest byte first: the value 4 in two bytes is appended as 04 00.
void AppendLe(std::string& s, ULONGLONG v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the attribute word sits in a stored value: the leading hex text,
// then (Samba 3.5 and later) a version, the union level and the info
// structure whose attribute word follows the valid-flags word.
struct DosBlob {
  bool valid = false;
  // Set for the old form that is text alone. It has no attribute word to patch, so
  // WriteDosAttributes replaces such a value with a new one.
  bool hexOnly = false;
  DWORD attrib = 0;
  size_t attribOffset = 0;
};

// Returns valid as false for anything it cannot read, and callers then use the default attributes.
// The offsets come from the data, so each read is preceded by a size check.
DosBlob ParseDosBlob(const std::string& v) {
  DosBlob b;
  size_t nul = v.find('\0');
  std::string hex = v.substr(0, nul);
  // No terminator, or nothing but zero bytes after it, means the text form: "0x22" gives hidden
  // (0x02) plus archive (0x20). The whole text must be hex digits after the prefix.
  if (nul == std::string::npos || nul + 1 >= v.size() ||
      v.find_first_not_of('\0', nul) == std::string::npos) {
    if (hex.rfind("0x", 0) == 0 && hex.size() > 2) {
      char* end = nullptr;
      unsigned long value = std::strtoul(hex.c_str() + 2, &end, 16);
      if (end && *end == 0) {
        b.valid = b.hexOnly = true;
        b.attrib = static_cast<DWORD>(value);
      }
    }
    return b;
  }
  // The binary part starts at the next even offset after the terminator: a terminator at 0 gives
  // 2, one at 3 gives 4, one at 4 gives 6.
  size_t pos = (nul + 2) & ~static_cast<size_t>(1);
  if (pos + 4 > v.size()) return b;
  auto* p = reinterpret_cast<const unsigned char*>(v.data());
  unsigned version = p[pos] | (p[pos + 1] << 8);
  pos += 2;
  // With empty hex text the version is at 2, so this gives 4, skipping the level gives 8 for the
  // valid flags, and the attribute word is at 12.
  pos = (pos + 3) & ~static_cast<size_t>(3);  // the level, padded to the info structure
  pos += 4;
  // Version 1 has no valid-flags word, so the attribute word comes first.
  if (version == 1) {
    b.attribOffset = pos;
  } else if (version >= 2 && version <= 5) {
    if (pos + 4 > v.size()) return b;
    DWORD validFlags = GetLe32(p + pos);
    // From version 3 on, a clear flag means that the attribute word holds nothing usable.
    if (version >= 3 && !(validFlags & kValidAttrib)) return b;
    b.attribOffset = pos + 4;
  } else {
    return b;
  }
  if (b.attribOffset + 4 > v.size()) return b;
  b.attrib = GetLe32(p + b.attribOffset);
  b.valid = true;
  return b;
}

// A new value in the layout current Samba writes (level 4): empty hex text,
// version 4, valid flags, attributes, itime, creation time.
std::string NewDosBlob(DWORD attrib, ULONGLONG createTime) {
  // The first zero ends the empty hex text and the second pads to the even offset where
  // ParseDosBlob looks for the version.
  std::string s;
  s += '\0';
  s += '\0';
  AppendLe(s, 4, 2);
  AppendLe(s, 4, 4);
  // A creation time of 0 means unknown; the field is still written but its flag stays off.
  AppendLe(s, kValidAttrib | (createTime ? kValidCreateTime : 0), 4);
  AppendLe(s, attrib, 4);
  AppendLe(s, 0, 8);
  AppendLe(s, createTime, 8);
  return s;
}

// While set, ReadXattr reports ENOTSUP without touching the file, which sends both reading and
// writing of attributes to the layer's own store. It is atomic because threads may read it while
// it changes.
std::atomic<bool> g_xattrRefused{false};

// Uses the descriptor when there is one, otherwise the path. On failure err tells the caller
// whether the file system lacks the feature (ENOTSUP) or something else went wrong, such as no
// attribute being set.
bool ReadXattr(const std::string& posix, int fd, std::string& value, int& err) {
  if (g_xattrRefused) {
    err = ENOTSUP;
    return false;
  }
  char buffer[512];
  ssize_t n = fd >= 0 ? fgetxattr(fd, kDosAttribName, buffer, sizeof(buffer))
                      : getxattr(posix.c_str(), kDosAttribName, buffer, sizeof(buffer));
  if (n < 0) {
    err = errno;
    return false;
  }
  value.assign(buffer, static_cast<size_t>(n));
  return true;
}

// ---- the layer's own store, for file systems without extended attributes ----

std::string StoreDir() { return LayerStateFolder(); }

// Guards a whole load, change and save of the store, between processes as well as threads. The
// lock is on a file of its own because SaveStore replaces the data file, and a lock on that would
// stay with the old one. Do not create a second one while the same thread holds one: each opens
// the file anew, so the second would wait for ever.
class CStoreLock {
 public:
  CStoreLock() {
    std::string dir = StoreDir();
    MakeDirs(dir);
    m_fd = open((dir + "/dosattrib.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~CStoreLock() {
    // Closing the descriptor also gives up the lock.
    if (m_fd >= 0) close(m_fd);
  }
  CStoreLock(const CStoreLock&) = delete;
  CStoreLock& operator=(const CStoreLock&) = delete;
  bool Ok() const { return m_fd >= 0; }

 private:
  static void MakeDirs(const std::string& dir) {
    // Creates each leading part in turn: "/a/b" makes "/a" and then "/a/b". Failures are ignored
    // here because parts often exist already; a folder that is really missing shows when the lock
    // file cannot be opened.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
      if (pos == dir.size() || dir[pos] == '/') mkdir(dir.substr(0, pos).c_str(), 0700);
    }
  }
  int m_fd = -1;
};

// The store has one line per path, so a newline in a name would split its record. Backslashes are
// doubled to keep the change reversible. Tabs can stay, since LoadStore splits at the first tab
// and the hex number before it has none.
std::string EscapePath(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapePath(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      // Only n stands for another character; any other escaped character is itself. A lone
      // backslash at the end is kept by the branch below.
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A store that cannot be opened reads as empty, and lines without a tab are skipped. If a path
// occurs twice, the later line wins.
std::map<std::string, DWORD> LoadStore() {
  std::map<std::string, DWORD> store;
  FILE* f = std::fopen((StoreDir() + "/dosattrib").c_str(), "r");
  if (!f) return store;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  // getline allocates and grows the buffer itself, so one free after the loop is enough.
  while ((n = getline(&line, &cap, f)) > 0) {
    std::string s(line, static_cast<size_t>(n));
    if (!s.empty() && s.back() == '\n') s.pop_back();
    size_t tab = s.find('\t');
    if (tab == std::string::npos) continue;
    store[UnescapePath(s.substr(tab + 1))] =
        static_cast<DWORD>(std::strtoul(s.substr(0, tab).c_str(), nullptr, 16));
  }
  free(line);
  std::fclose(f);
  return store;
}

// Writes a new file, forces it to disk and renames it over the old one, so a reader or a crash
// finds either the old store or the new one whole. The temporary name is fixed, so the caller has
// to hold CStoreLock.
bool SaveStore(const std::map<std::string, DWORD>& store) {
  std::string path = StoreDir() + "/dosattrib";
  std::string temp = path + ".new";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return false;
  for (const auto& [p, a] : store) std::fprintf(f, "%x\t%s\n", a, EscapePath(p).c_str());
  bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  // fclose stands first so that the file is closed even when flushing has failed.
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

bool StoreExists() { return access((StoreDir() + "/dosattrib").c_str(), F_OK) == 0; }

bool IsUnderOrSame(const std::string& path, const std::string& folder) {
  // The slash test keeps siblings apart: "/a/bc" begins with "/a/b" but is not inside it.
  return path == folder ||
         (path.size() > folder.size() && path.rfind(folder, 0) == 0 && path[folder.size()] == '/');
}

bool WriteToStore(const std::string& posix, DWORD attributes, bool isDir) {
  CStoreLock lock;
  if (!lock.Ok()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  auto store = LoadStore();
  std::string key = AbsolutePosix(posix);
  DWORD fallback = isDir ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  // Default values are not stored: archive for a file, nothing for a folder. Setting the default
  // removes the entry, and when there was none the store is not rewritten.
  if (attributes == fallback) {
    if (!store.erase(key)) return true;
  } else {
    store[key] = attributes;
  }
  if (!SaveStore(store)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Builds the facts from the stored DOS bits, the file mode and the name, in that order. The path
// is needed even when a descriptor is given, for the hidden-name rule and for the key in the
// store.
bool FactsFromStatx(const struct statx& sx, const std::string& posix, int fd, FileFacts& facts) {
  bool isDir = S_ISDIR(sx.stx_mode);
  facts = FileFacts{};
  facts.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  facts.inode = sx.stx_ino;
  DWORD attrs = ReadDosAttributes(posix, fd, isDir);
  if (isDir) {
    attrs |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    // Read-only means that none of owner, group and others may write.
    if (!(sx.stx_mode & 0222)) attrs |= FILE_ATTRIBUTE_READONLY;
    if (!S_ISREG(sx.stx_mode)) attrs |= FILE_ATTRIBUTE_DEVICE;
    facts.size = sx.stx_size;
  }
  // Names beginning with a dot are hidden, as Samba shows them.
  std::string p = posix;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // With trailing slashes gone, "/a/.b/" gives ".b". Without any slash rfind returns npos, and
  // adding 1 wraps to 0, so the whole string is the name.
  std::string name = p.substr(p.rfind('/') + 1);
  if (IsHiddenName(name)) attrs |= FILE_ATTRIBUTE_HIDDEN;
  // The normal attribute is valid only on its own, so it is used when no other bit is set.
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  facts.attributes = attrs;
  auto ts = [](const statx_timestamp& t) {
    return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
  };
  facts.lastWrite = FileTimeFromTimespec(ts(sx.stx_mtime));
  // Windows counts a write as an access; Linux mounts (relatime, noatime)
  // often leave atime behind the last write. Reporting the later of the two
  // keeps "last access" moving with every change, as programs that use a
  // shared file's access time as a common clock expect.
  const statx_timestamp& access =
      (sx.stx_atime.tv_sec > sx.stx_mtime.tv_sec ||
       (sx.stx_atime.tv_sec == sx.stx_mtime.tv_sec && sx.stx_atime.tv_nsec >= sx.stx_mtime.tv_nsec))
          ? sx.stx_atime
          : sx.stx_mtime;
  facts.lastAccess = FileTimeFromTimespec(ts(access));
  // Not every file system records a birth time; the last write then stands in for it.
  facts.creation =
      (sx.stx_mask & STATX_BTIME) ? FileTimeFromTimespec(ts(sx.stx_btime)) : facts.lastWrite;
  return true;
}

}  // namespace

// Counts units of 100 nanoseconds from 1601. The start of 1970 becomes 116444736000000000, and one
// second and 500 nanoseconds later adds 10000005. Times before 1601 become 0, and anything finer
// than 100 nanoseconds is dropped.
FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  long long secs = static_cast<long long>(ts.tv_sec) + static_cast<long long>(kEpochDifference);
  ULONGLONG v = secs < 0 ? 0
                         : static_cast<ULONGLONG>(secs) * 10000000ULL +
                               static_cast<ULONGLONG>(ts.tv_nsec / 100);
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFF), static_cast<DWORD>(v >> 32)};
}

// The subtraction is signed, so times before 1970 come out as negative seconds with a nanosecond
// part that is still positive. A value of 0 gives -11644473600 seconds.
struct timespec TimespecFromFileTime(const FILETIME& ft) {
  ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(static_cast<long long>(v / 10000000ULL) -
                                  static_cast<long long>(kEpochDifference));
  ts.tv_nsec = static_cast<long>((v % 10000000ULL) * 100);
  return ts;
}

bool ReadFileFacts(const std::string& posix, FileFacts& facts) {
  return ReadFileFactsAt(AT_FDCWD, posix.c_str(), posix, facts);
}

// The name is looked up relative to dirFd, while posix must be the full path of the same entry,
// because attributes, the hidden-name rule and error reports use it.
bool ReadFileFactsAt(int dirFd, const char* name, const std::string& posix, FileFacts& facts) {
  struct statx sx {};
  constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
  // The first look does not follow links, to learn whether the entry is one. The second does, so
  // the facts describe the target, and a link whose target is gone fails.
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kMask, &sx) != 0) {
    SetErrorForPath(errno, posix);
    return false;
  }
  const bool link = S_ISLNK(sx.stx_mode);
  if (link && statx(dirFd, name, AT_STATX_SYNC_AS_STAT, kMask, &sx) != 0) {
    SetErrorForPath(errno, posix);
    return false;
  }
  if (!FactsFromStatx(sx, posix, -1, facts)) return false;
  if (link) {
    // Normal may not be combined with another bit, so it is cleared before the link mark is added.
    if (facts.attributes == FILE_ATTRIBUTE_NORMAL) facts.attributes = 0;
    facts.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return true;
}

bool ReadFileFactsFd(int fd, const std::string& posix, FileFacts& facts) {
  struct statx sx {};
  // The empty name with AT_EMPTY_PATH asks about the open descriptor itself, so the answer holds
  // even if the path was renamed meanwhile.
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
      0) {
    win::SetLastErrorFromErrno(errno);
    return false;
  }
  return FactsFromStatx(sx, posix, fd, facts);
}

DWORD ReadDosAttributes(const std::string& posix, int fd, bool isDirectory) {
  DWORD fallback = isDirectory ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  std::string value;
  int err = 0;
  if (ReadXattr(posix, fd, value, err)) {
    DosBlob b = ParseDosBlob(value);
    return b.valid ? (b.attrib & kKeptBits) : fallback;
  }
  // Only a file system without extended attributes leads to the store. A missing attribute, a
  // refused read or an empty path, which gives no key, yields the default.
  if (err != ENOTSUP || posix.empty()) return fallback;
  CStoreLock lock;
  auto store = LoadStore();
  auto it = store.find(AbsolutePosix(posix));
  return it == store.end() ? fallback : (it->second & kKeptBits);
}

bool WriteDosAttributes(const std::string& posix, DWORD attributes) {
  // Callers may pass a full attribute word; bits outside the kept set are dropped without an
  // error, and the permission to write is not changed to match a read-only bit.
  attributes &= kKeptBits;
  struct statx sx {};
  if (statx(AT_FDCWD, posix.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
      0) {
    SetErrorForPath(errno, posix);
    return false;
  }
  bool isDir = S_ISDIR(sx.stx_mode);
  // Taken from the mode so that the stored word agrees with the file when Samba hands it to its
  // clients.
  DWORD fixed =
      isDir ? FILE_ATTRIBUTE_DIRECTORY : ((sx.stx_mode & 0222) ? 0 : FILE_ATTRIBUTE_READONLY);
  std::string value;
  int err = 0;
  std::string blob;
  if (ReadXattr(posix, -1, value, err)) {
    DosBlob b = ParseDosBlob(value);
    if (b.valid && !b.hexOnly) {
      // Keep everything else Samba stored (creation time, itime).
      blob = value;
      // Clears the kept, read-only and directory bits in the old word and sets the new ones, so
      // unrelated bits survive. A writable file made hidden and archive gets 0x22 in the low byte.
      PutLe32(blob, b.attribOffset,
              (b.attrib & ~(kKeptBits | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) |
                  attributes | fixed);
    }
  } else if (err == ENOTSUP) {
    return WriteToStore(posix, attributes, isDir);
  }
  // Reached with an empty blob when there was no attribute, when it was text alone or when it
  // could not be parsed. A fresh value is then built, with the birth time if the file system knows
  // it.
  if (blob.empty()) {
    ULONGLONG created = 0;
    if (sx.stx_mask & STATX_BTIME) {
      FILETIME ft = FileTimeFromTimespec(
          {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)});
      created = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    }
    blob = NewDosBlob(attributes | fixed, created);
  }
  if (setxattr(posix.c_str(), kDosAttribName, blob.data(), blob.size(), 0) == 0) return true;
  int setErr = errno;
  if (setErr == ENOTSUP) {
    // Readable as absent but refused on writing (some FUSE file systems):
    // the own store keeps the bits.
    return WriteToStore(posix, attributes, isDir);
  }
  // Tried for the owner's own files, since changing the mode needs ownership.
  if (setErr == EACCES && !isDir && !(sx.stx_mode & S_IWUSR) && sx.stx_uid == geteuid()) {
    // User attributes need write permission; a read-only file of our own
    // is opened up for the moment of the change.
    mode_t mode = sx.stx_mode & 07777;
    if (chmod(posix.c_str(), mode | S_IWUSR) == 0) {
      int rc = setxattr(posix.c_str(), kDosAttribName, blob.data(), blob.size(), 0);
      // Saved before the second chmod, which may overwrite errno. That chmod runs whether or not
      // the change worked, so the file gets its old mode back.
      setErr = errno;
      chmod(posix.c_str(), mode);
      if (rc == 0) return true;
    }
  }
  win::SetLastErrorFromErrno(setErr);
  return false;
}

void SetExtendedAttributesRefused(bool refused) { g_xattrRefused = refused; }

// Store entries are keyed by path, so a rename has to be repeated here for the entry itself and
// everything below it.
void MoveStoredAttributes(const std::string& from, const std::string& to) {
  // Leaves early without creating the lock file or its folder when nothing was ever stored.
  if (!StoreExists()) return;
  std::string src = AbsolutePosix(from), dst = AbsolutePosix(to);
  CStoreLock lock;
  auto store = LoadStore();
  std::map<std::string, DWORD> moved;
  bool changed = false;
  for (auto it = store.begin(); it != store.end();) {
    if (IsUnderOrSame(it->first, src)) {
      // Keeps the part after the old path: moving "/a" to "/b" turns "/a/x" into "/b/x". The new
      // entries wait in a separate map, because the loop could otherwise meet them and erase them
      // as replaced ones.
      moved[dst + it->first.substr(src.size())] = it->second;
      it = store.erase(it);
      changed = true;
    } else if (IsUnderOrSame(it->first, dst)) {
      it = store.erase(it);  // what the move replaced
      changed = true;
    } else {
      ++it;
    }
  }
  if (!changed) return;
  // merge does not overwrite existing keys, but the loop has already removed the old entries at
  // the destination.
  store.merge(moved);
  SaveStore(store);
}

void ForgetStoredAttributes(const std::string& posix) {
  ForgetStoredAttributes(std::vector<std::string>{posix});
}

// Takes many paths at once so that the store is locked, read and written a single time. Entries
// below a forgotten folder go with it.
void ForgetStoredAttributes(const std::vector<std::string>& posixPaths) {
  if (posixPaths.empty() || !StoreExists()) return;
  std::vector<std::string> keys;
  for (const auto& posix : posixPaths) keys.push_back(AbsolutePosix(posix));
  auto forgotten = [&keys](const std::string& path) {
    for (const auto& key : keys) {
      if (IsUnderOrSame(path, key)) return true;
    }
    return false;
  };
  CStoreLock lock;
  auto store = LoadStore();
  bool changed = false;
  for (auto it = store.begin(); it != store.end();) {
    if (forgotten(it->first)) {
      it = store.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  // An unchanged store is not rewritten, which spares the sync to disk.
  if (changed) SaveStore(store);
}

}  // namespace platform::fs::detail

namespace platform::fs {

// Returns 0 or the errno value of the failed rename. The target's attributes are read and copied
// before the rename, because afterwards the old file and what was attached to it are gone from
// that name. A missing target or a folder skips the copying.
int RenameOverKeepingAttributes(const std::string& replacementPosix,
                                const std::string& targetPosix) {
  struct stat target {};
  if (stat(targetPosix.c_str(), &target) == 0 && !S_ISDIR(target.st_mode)) {
    // As with a copy, attributes that cannot be carried over do not stop
    // the replacement.
    DWORD dos = detail::ReadDosAttributes(targetPosix, -1, false);
    // Archive alone is what a file without stored attributes reports, so there is nothing to carry
    // over.
    if (dos != FILE_ATTRIBUTE_ARCHIVE) detail::WriteDosAttributes(replacementPosix, dos);
  }
  if (std::rename(replacementPosix.c_str(), targetPosix.c_str()) != 0) {
    // Saved first, since the cleanup may change errno. The cleanup drops any store entry for the
    // replacement, including one just made above.
    int err = errno;
    detail::ForgetStoredAttributes(replacementPosix);
    return err;
  }
  // Extended attributes travel with the renamed file, but an entry in the store has to be moved to
  // the target's path.
  detail::MoveStoredAttributes(replacementPosix, targetPosix);
  return 0;
}

}  // namespace platform::fs
