/*
 * Turns the mount table into drive letters, network shares, drive kinds and volume identities, and
 * translates between these and POSIX paths. One shared DriveState behind a mutex holds the caches;
 * entry points that need it take the lock, and the helpers handed a DriveState expect it held.
 * RefreshMounts rereads the table when it changed, and RefreshDrives builds on it to merge
 * explicit roots with letters given to removable media, which a locked state file shares between
 * processes. Volume identity goes from a path to its mount, then to the device's UUID and a 32-bit
 * serial.
 */
#include "platform/fs/drives.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/media_kinds.h"
#include "platform/fs/path_map.h"

namespace platform::fs {
namespace {

constexpr const char* kProcMounts = "/proc/self/mounts";

// Compares whole path components, not just characters: "/media/stick" holds itself and
// "/media/stick/a", but not "/media/stick2". The root "/" is handled first, since the character
// after it already belongs to the next name.
bool StartsWithComponent(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

std::string Unescape(std::string_view field) {
  // The kernel writes blanks, tabs, newlines and backslashes as \ooo.
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      // Three octal digits make one byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The first
      // digit stops at 3, so the largest value, "\377", is 255 and still fits.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<MountEntry> ParseMountTable(const std::string& text) {
  std::vector<MountEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    std::array<std::string_view, 4> fields;
    size_t n = 0, i = 0;
    while (n < fields.size() && i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) fields[n++] = line.substr(start, i - start);
    }
    // Three fields are required, which also makes fields[0] non-empty before its first character
    // is read; the options may be absent.
    if (n < 3 || fields[0][0] == '#') continue;
    MountEntry e;
    e.source = Unescape(fields[0]);
    e.mountPoint = Unescape(fields[1]);
    e.fsType = std::string(fields[2]);
    if (n > 3) e.options = std::string(fields[3]);
    if (e.mountPoint.empty() || e.mountPoint[0] != '/') continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

bool ReadWholeFd(int fd, std::string& text) {
  text.clear();
  // The descriptor of /proc/self/mounts stays open between calls, so each read has to go back to
  // the start first.
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool IsUnderMedia(std::string_view mountPoint) {
  return (StartsWithComponent(mountPoint, "/media") && mountPoint != "/media") ||
         (StartsWithComponent(mountPoint, "/run/media") && mountPoint != "/run/media");
}

std::string RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && *dir == '/' ? dir : "";
}

// Everything the drive map knows, refreshed when the mount table, the
// shared letter assignments or the configuration change.
struct DriveState {
  // Guards the members below. It isn't recursive, so code that holds it must not call the
  // functions here that lock for themselves.
  std::mutex lock;
  SystemSources sources;
  // Roots set through SetDriveRoot; Z: stands for the whole file system until it is replaced or
  // removed. These take precedence over letters given to media.
  std::map<char, std::string> explicitRoots{{'Z', "/"}};
  bool explicitChanged = true;

  // Mount table cache.
  int procFd = -1;
  struct stat tableStat {};
  bool tableLoaded = false;
  std::vector<MountEntry> mounts;
  // Stays set until RefreshDrives has acted on it, so a change first seen by ReadMountTable or
  // ResolveShareRoot still leads to new letters later.
  bool mountsChanged = true;

  // Letter assignments.
  struct stat stateStat {};
  std::map<char, std::string> roots;           // every letter in use
  std::map<char, std::string> memoryAssigned;  // when there is no state file
};

DriveState& State() {
  static DriveState state;
  return state;
}

// Bumped whenever drive letters may stand for other folders.
std::atomic<unsigned> g_generation{0};

std::string TablePath(const DriveState& s) {
  return s.sources.mountTable.empty() ? kProcMounts : s.sources.mountTable;
}

std::string DeviceDir(const DriveState& s) {
  return s.sources.deviceDir.empty() ? "/dev" : s.sources.deviceDir;
}

// An empty result means there is no state file; the letters are then kept in memoryAssigned, for
// this process alone.
std::string StateFilePath(const DriveState& s) {
  if (!s.sources.driveStateFile.empty()) return s.sources.driveStateFile;
  std::string runtime = RuntimeDir();
  return runtime.empty() ? "" : runtime + "/quillary/drives";
}

std::string GvfsDir(const DriveState& s) {
  if (!s.sources.gvfsDir.empty()) return s.sources.gvfsDir;
  std::string runtime = RuntimeDir();
  return runtime.empty() ? "/run/user/" + std::to_string(getuid()) + "/gvfs" : runtime + "/gvfs";
}

bool SameStat(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Re-reads the mount table when it changed. Caller holds the lock.
void RefreshMounts(DriveState& s) {
  std::string path = TablePath(s);
  std::string text;
  if (path == kProcMounts) {
    if (s.procFd < 0) {
      s.procFd = open(kProcMounts, O_RDONLY | O_CLOEXEC);
      // A freshly opened descriptor has to be read in full once; polling only reports later
      // changes.
      s.tableLoaded = false;
    }
    if (s.procFd < 0) return;
    if (s.tableLoaded) {
      // The kernel flags a changed table with POLLPRI on the open file.
      pollfd p{s.procFd, POLLPRI, 0};
      // With a timeout of 0 the poll returns at once. Without a flagged change the cached table
      // stands and nothing is parsed again.
      if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR))) return;
    }
    if (!ReadWholeFd(s.procFd, text)) return;
  } else {
    if (s.procFd >= 0) {
      close(s.procFd);
      s.procFd = -1;
    }
    struct stat st {};
    // A configured table that is missing counts as an empty one; the letters are marked for
    // recomputing only if there were mounts to lose.
    if (stat(path.c_str(), &st) != 0) {
      if (s.tableLoaded && !s.mounts.empty()) s.mountsChanged = true;
      s.mounts.clear();
      s.tableLoaded = true;
      return;
    }
    if (s.tableLoaded && SameStat(st, s.tableStat)) return;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    bool ok = ReadWholeFd(fd, text);
    close(fd);
    if (!ok) return;
    // This stat was taken before the read, so a write that came in between differs from it and is
    // picked up on the next call.
    s.tableStat = st;
  }
  s.mounts = ParseMountTable(text);
  s.tableLoaded = true;
  s.mountsChanged = true;
}

// Reads lines made of a letter, a tab and an escaped root, as RefreshDrives writes them: D, a tab
// and "/media/my\040stick" give D the root "/media/my stick". Other lines are skipped, Z among
// them, and a repeated letter keeps its last root.
std::map<char, std::string> ParseState(const std::string& text) {
  std::map<char, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > 2 && line[0] >= 'A' && line[0] <= 'Y' && line[1] == '\t') {
      out[line[0]] = Unescape(line.substr(2));
    }
  }
  return out;
}

std::string EscapeField(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n' || c == '\t' || c == '\\' || c == ' ') {
      char buf[5];
      // A backslash, three octal digits and the terminator fill the five bytes exactly; a tab (9)
      // becomes "\011". Unescape turns it back, so a root with a newline in its name can't break
      // the line format.
      std::snprintf(buf, sizeof(buf), "\\%03o", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

// Gives every mounted removable medium a letter from D: on, keeping the
// letters already given while the medium stays mounted. Caller holds the lock.
std::map<char, std::string> AssignLetters(const std::vector<std::string>& media,
                                          const std::map<char, std::string>& previous,
                                          const std::map<char, std::string>& explicitRoots) {
  std::map<char, std::string> assigned;
  // First pass: a former letter is kept if its medium is still mounted and no explicit root has
  // claimed the letter. If two letters name the same root, the lower one stays, as the map is
  // walked in order.
  for (const auto& [letter, root] : previous) {
    if (explicitRoots.count(letter)) continue;
    if (std::find(media.begin(), media.end(), root) == media.end()) continue;
    bool taken = false;
    for (const auto& [l, r] : assigned) taken = taken || r == root;
    if (!taken) assigned[letter] = root;
  }
  // Second pass: media without a letter or an explicit root take the lowest free letter from D to
  // Y. With D and F taken, the next one gets E; when all 22 are in use, a medium gets none.
  for (const std::string& root : media) {
    bool has = false;
    for (const auto& [l, r] : assigned) has = has || r == root;
    for (const auto& [l, r] : explicitRoots) has = has || r == root;
    if (has) continue;
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
      if (!assigned.count(letter) && !explicitRoots.count(letter)) {
        assigned[letter] = root;
        break;
      }
    }
  }
  return assigned;
}

// Rebuilds s.roots when the mounts, the explicit roots or the state file changed, and otherwise
// returns early. The caller holds the lock.
void RefreshDrives(DriveState& s) {
  RefreshMounts(s);
  std::string statePath = StateFilePath(s);
  struct stat st {};
  bool stateChanged = false;
  if (!statePath.empty()) {
    // A failed stat counts as a change, so a missing state file is created below. A differing stat
    // means the file was written since this process last looked.
    if (stat(statePath.c_str(), &st) != 0 || !SameStat(st, s.stateStat)) stateChanged = true;
  }
  if (!s.mountsChanged && !s.explicitChanged && !stateChanged) return;

  std::vector<std::string> media;
  for (const MountEntry& e : s.mounts) {
    if (IsUnderMedia(e.mountPoint) &&
        std::find(media.begin(), media.end(), e.mountPoint) == media.end()) {
      media.push_back(e.mountPoint);
    }
  }

  std::map<char, std::string> assigned;
  bool fromFile = false;
  if (!statePath.empty()) {
    std::string dir = statePath.substr(0, statePath.rfind('/'));
    if (!dir.empty()) mkdir(dir.c_str(), 0700);
    int fd = open(statePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::string text;
      // The exclusive lock covers reading, assigning and writing together, so two processes can't
      // both pick a letter from the same old contents.
      if (flock(fd, LOCK_EX) == 0 && ReadWholeFd(fd, text)) {
        std::map<char, std::string> previous = ParseState(text);
        assigned = AssignLetters(media, previous, s.explicitRoots);
        // Written only on a difference: rewriting equal contents would change the file's time and
        // make other processes take it for news.
        if (assigned != previous) {
          std::string out;
          for (const auto& [letter, root] : assigned) {
            out += letter;
            out += '\t';
            out += EscapeField(root);
            out += '\n';
          }
          if (ftruncate(fd, 0) == 0) {
            ssize_t ignored = pwrite(fd, out.data(), out.size(), 0);
            (void)ignored;
          }
        }
        fromFile = true;
        // Taken after the write, so this process's own change isn't mistaken for another's on the
        // next call.
        fstat(fd, &s.stateStat);
      }
      close(fd);
    }
  }
  // Without a usable state file, the letters last given in this process serve as the previous
  // ones.
  if (!fromFile) {
    assigned = AssignLetters(media, s.memoryAssigned, s.explicitRoots);
    s.memoryAssigned = assigned;
  }
  std::map<char, std::string> roots = s.explicitRoots;
  for (const auto& [letter, root] : assigned) roots[letter] = root;
  // The whole maps are compared, so a changed mount table that moves no letter leaves the
  // generation alone.
  if (roots != s.roots) ++g_generation;
  s.roots = std::move(roots);
  s.mountsChanged = false;
  s.explicitChanged = false;
}

// The innermost mount that holds a path (the last one mounted on the
// longest matching point). Caller holds the lock.
const MountEntry* ContainingMount(const DriveState& s, const std::string& posix) {
  // The result points into s.mounts and is valid only until the next refresh; nullptr means that
  // no entry holds the path. With mounts on "/" and "/media/a", the path "/media/a/b" belongs to
  // the second.
  const MountEntry* best = nullptr;
  for (const MountEntry& e : s.mounts) {
    if (!StartsWithComponent(posix, e.mountPoint)) continue;
    if (!best || e.mountPoint.size() >= best->mountPoint.size()) best = &e;
  }
  return best;
}

bool IsShareFs(std::string_view fsType) {
  return fsType == "cifs" || fsType == "smb3" || fsType == "smbfs";
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return FoldFileNameCase(a) == FoldFileNameCase(b);
}

std::vector<std::string> SplitOn(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(sep, pos);
    if (end == std::string_view::npos) end = s.size();
    if (end > pos) parts.emplace_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A mounted share: "\\server\share\sub..." at a POSIX folder.
struct Share {
  std::string server, share;
  // Folders below the share at which the mount starts; stays empty for gvfs mounts.
  std::vector<std::string> sub;
  std::string root;
};

std::vector<Share> ListShares(const DriveState& s) {
  std::vector<Share> shares;
  for (const MountEntry& e : s.mounts) {
    if (!IsShareFs(e.fsType)) continue;
    std::string src = e.source;
    // Both slash styles are accepted in the source. "//srv/docs/a" gives server "srv", share
    // "docs" and sub {"a"}; a source without a share name is skipped.
    std::replace(src.begin(), src.end(), '\\', '/');
    if (src.rfind("//", 0) != 0) continue;
    std::vector<std::string> parts = SplitOn(std::string_view(src).substr(2), '/');
    if (parts.size() < 2) continue;
    Share sh{parts[0], parts[1], {parts.begin() + 2, parts.end()}, e.mountPoint};
    shares.push_back(std::move(sh));
  }
  // gvfs mounts: <gvfs>/smb-share:server=srv,share=docs[,user=...]
  std::string gvfs = GvfsDir(s);
  if (DIR* dir = opendir(gvfs.c_str())) {
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) names.emplace_back(d->d_name);
    closedir(dir);
    // readdir promises no order; sorting makes the choice among equal shares repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      constexpr std::string_view kPrefix = "smb-share:";
      if (name.rfind(kPrefix, 0) != 0) continue;
      Share sh;
      for (const std::string& kv : SplitOn(std::string_view(name).substr(kPrefix.size()), ',')) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos) continue;
        // Decoding comes after the split, so an encoded comma or equals sign inside a name can't
        // act as a separator.
        std::string key = kv.substr(0, eq), value = PercentDecode(kv.substr(eq + 1));
        if (key == "server") sh.server = value;
        if (key == "share") sh.share = value;
      }
      if (sh.server.empty() || sh.share.empty()) continue;
      sh.root = gvfs + "/" + name;
      shares.push_back(std::move(sh));
    }
  }
  return shares;
}

// ---- volume identity ----

std::string DecodeUdevName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      // "My\x20Disk" becomes "My Disk". Both digits were checked above, so stoi can't throw.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A device path relative to the device folder ("sda1", "dm-0"), following
// symbolic links inside it.
std::string DeviceKey(const std::string& devDir, const std::string& path) {
  std::string p = path;
  // At most 16 links are followed, so links that form a circle still end the loop. readlink fails
  // on anything that isn't a link, which is the normal way out.
  for (int hops = 0; hops < 16; ++hops) {
    char target[4096];
    ssize_t n = readlink(p.c_str(), target, sizeof(target) - 1);
    if (n <= 0) break;
    target[n] = 0;
    if (target[0] == '/') {
      p = target;
      // A link to "/dev/..." is moved into the configured device folder: with "/tmp/dev",
      // "/dev/sda1" becomes "/tmp/dev/sda1".
      if (devDir != "/dev" && p.rfind("/dev/", 0) == 0) p = devDir + p.substr(4);
    } else {
      // A relative target replaces the last component: "/dev/disk/by-uuid/X" with the target
      // "../../sda1" gives "/dev/disk/by-uuid/../../sda1".
      p = p.substr(0, p.rfind('/') + 1) + target;
    }
    p = detail::AbsolutePosix(p);
  }
  p = detail::AbsolutePosix(p);
  std::string prefix = detail::AbsolutePosix(devDir) + "/";
  if (p.rfind(prefix, 0) == 0) return p.substr(prefix.size());
  return p;
}

// Finds the name in /dev/disk/by-<kind> whose link leads to the device.
std::string LookupDiskTag(const std::string& devDir, const std::string& kind,
                          const std::string& deviceKey) {
  std::string folder = devDir + "/disk/by-" + kind;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "";
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) {
    if (d->d_name[0] != '.') names.emplace_back(d->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (DeviceKey(devDir, folder + "/" + name) == deviceKey) return DecodeUdevName(name);
  }
  return "";
}

std::string BlkidTag(const std::string& device, const char* tag) {
  // A cache of our own that starts empty: the system's cache file keeps the
  // tags of a device name for minutes, also after another medium has taken
  // that name (a reused loop device, another stick in the same slot).
  blkid_cache cache = nullptr;
  if (blkid_get_cache(&cache, "/dev/null") != 0) return "";
  char* value = blkid_get_tag_value(cache, tag, device.c_str());
  std::string out = value ? value : "";
  free(value);
  blkid_put_cache(cache);
  return out;
}

// 32-bit FNV-1a; the unsigned multiplication wraps. Serials are built from it, so a change here
// would change the serial of volumes identified by a hash.
DWORD Fnv1a(std::string_view s) {
  DWORD h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

bool ParseHex(std::string_view s, DWORD& value) {
  // Eight digits fill the 32 bits, so a longer text is refused rather than cut. After a false
  // result, value may hold a partial number.
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (char c : s) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                        : -1;
    if (d < 0) return false;
    value = value * 16 + static_cast<DWORD>(d);
  }
  return true;
}

// FAT and exFAT keep a 32-bit serial shown as "XXXX-XXXX"; NTFS a 64-bit one
// of which Windows shows the low half. Other UUIDs are hashed.
DWORD SerialFromUuid(const std::string& uuid) {
  DWORD hi = 0, lo = 0;
  // "1234-ABCD" gives hi 0x1234 and lo 0xABCD, joined to 0x1234ABCD.
  if (uuid.size() == 9 && uuid[4] == '-' && ParseHex(uuid.substr(0, 4), hi) &&
      ParseHex(uuid.substr(5, 4), lo)) {
    return (hi << 16) | lo;
  }
  // "0123456789ABCDEF" gives 0x89ABCDEF. The high half is parsed only to make sure that all 16
  // characters are hex digits.
  if (uuid.size() == 16 && ParseHex(uuid.substr(8, 8), lo) && ParseHex(uuid.substr(0, 8), hi)) {
    return lo;
  }
  std::string lower = uuid;
  // Lower case first, so that the same UUID in another spelling hashes to the same serial.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Fnv1a(lower);
}

// The kernel's name of the file system with this magic number, for the
// common ones; empty for others.
std::string FsTypeOfMagic(unsigned long magic) {
  static const struct {
    unsigned long magic;
    const char* name;
  } kNames[] = {
      {EXT4_SUPER_MAGIC, "ext4"}, {XFS_SUPER_MAGIC, "xfs"},       {BTRFS_SUPER_MAGIC, "btrfs"},
      {0x794C7630, "overlay"},    {TMPFS_MAGIC, "tmpfs"},         {RAMFS_MAGIC, "ramfs"},
      {0x2FC12FC1, "zfs"},        {F2FS_SUPER_MAGIC, "f2fs"},     {SQUASHFS_MAGIC, "squashfs"},
      {NFS_SUPER_MAGIC, "nfs"},   {CIFS_SUPER_MAGIC, "cifs"},     {SMB2_SUPER_MAGIC, "smb3"},
      {0x65735546, "fuse"},       {MSDOS_SUPER_MAGIC, "vfat"},    {0x5346544E, "ntfs"},
      {0x2011BAB0, "exfat"},      {ISOFS_SUPER_MAGIC, "iso9660"}, {UDF_SUPER_MAGIC, "udf"},
  };
  for (const auto& n : kNames) {
    if (n.magic == magic) return n.name;
  }
  return "";
}

// The volume of the root folder where the mount table has no line for it (a
// chroot, whose root is a plain folder of the host): a ready local volume,
// its kind and identity read from the file system itself.
bool RootVolumeWithoutEntry(MountEntry& mount, unsigned long long& fsid) {
  struct statfs fs {};
  struct statvfs vfs {};
  if (statfs("/", &fs) != 0 || statvfs("/", &vfs) != 0) return false;
  // The source stays empty, so KindOfMount judges this volume by its type alone and never asks
  // about a device.
  mount = MountEntry{};
  mount.mountPoint = "/";
  mount.fsType = FsTypeOfMagic(static_cast<unsigned long>(fs.f_type));
  fsid = vfs.f_fsid;
  return true;
}

}  // namespace

void SetSystemSources(const SystemSources& sources) {
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  s.sources = sources;
  // Makes the refresh below read the table even if the open descriptor reports no change. The
  // zeroed stat and the emptied letters likewise carry nothing over from the former sources.
  s.tableLoaded = false;
  s.mountsChanged = true;
  s.stateStat = {};
  s.memoryAssigned.clear();
  RefreshMounts(s);
  ++g_generation;
}

// An empty root removes the letter's explicit setting, after which a medium may be given a letter
// from D to Y freed this way. Lower case is accepted; anything but a letter returns false.
bool SetDriveRoot(char letter, std::string_view posixRoot) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return false;
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  if (posixRoot.empty()) {
    s.explicitRoots.erase(letter);
  } else {
    std::string root = detail::AbsolutePosix(posixRoot);
    s.explicitRoots[letter] = root;
  }
  s.explicitChanged = true;
  // GetDriveRoot reads Z straight from explicitRoots, so the generation moves at once; the merged
  // map follows in the next RefreshDrives.
  ++g_generation;
  return true;
}

std::vector<MountEntry> ReadMountTable() {
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  RefreshMounts(s);
  return s.mounts;
}

// The file system type is judged before the mount point: an iso9660 disc under /media is a CD-ROM
// rather than a removable drive, and a share mounted there is remote.
UINT DriveTypeOf(std::string_view fsType, std::string_view mountPoint) {
  if (fsType == "iso9660" || fsType == "udf") return DRIVE_CDROM;
  if (IsShareFs(fsType) || fsType == "nfs" || fsType == "nfs4" || fsType == "ncpfs" ||
      fsType == "afs" || fsType == "ceph" || fsType == "9p" || fsType == "fuse.sshfs" ||
      fsType == "fuse.gvfsd-fuse") {
    return DRIVE_REMOTE;
  }
  if (fsType == "tmpfs" || fsType == "ramfs") return DRIVE_RAMDISK;
  if (IsUnderMedia(mountPoint)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

namespace {

std::string SysBlockDir(const DriveState& s) {
  return s.sources.sysBlockDir.empty() ? "/sys/class/block" : s.sources.sysBlockDir;
}

// The mount's kind, with its device's flags; `devDir` and `sysBlock` are
// the sources' folders.
UINT KindOfMount(const MountEntry& m, const std::string& devDir, const std::string& sysBlock) {
  const UINT type = DriveTypeOf(m.fsType, m.mountPoint);
  // Only mounts that look fixed and come from /dev are checked further; a zero answer from the
  // device check leaves them fixed.
  if (type != DRIVE_FIXED || m.source.rfind("/dev/", 0) != 0) return type;
  const UINT device = detail::RemovableKindOfDevice(devDir + m.source.substr(4), sysBlock);
  return device ? device : type;
}

}  // namespace

// Takes the lock itself, so it must not be called by code that already holds it.
void detail::GetDeviceFolders(std::string* devDir, std::string* sysBlockDir) {
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  *devDir = DeviceDir(s);
  *sysBlockDir = SysBlockDir(s);
}

UINT DriveTypeOfMount(const MountEntry& mount) {
  DriveState& s = State();
  std::string devDir, sysBlock;
  {
    std::lock_guard guard(s.lock);
    devDir = DeviceDir(s);
    sysBlock = SysBlockDir(s);
  }
  return KindOfMount(mount, devDir, sysBlock);
}

std::vector<DriveInfo> ListDrives() {
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  RefreshDrives(s);
  std::vector<DriveInfo> drives;
  for (const auto& [letter, root] : s.roots) {
    DriveInfo d;
    d.letter = letter;
    d.root = root;
    const MountEntry* m = ContainingMount(s, root);
    // A root that no listed mount holds counts as fixed.
    d.type = m ? KindOfMount(*m, DeviceDir(s), SysBlockDir(s)) : DRIVE_FIXED;
    drives.push_back(std::move(d));
  }
  return drives;
}

bool GetDriveRoot(char letter, std::string& posixRoot) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  if (letter == 'Z' && s.explicitRoots.count('Z')) {
    // The common case needs no look at the mount table.
    posixRoot = s.explicitRoots['Z'];
    return true;
  }
  RefreshDrives(s);
  auto it = s.roots.find(letter);
  if (it == s.roots.end()) return false;
  posixRoot = it->second;
  return true;
}

bool GetVolumeIdentity(const std::string& posixPath, VolumeIdentity& out) {
  DriveState& s = State();
  std::string devDir, sysBlock;
  MountEntry mount;
  bool useBlkid;
  bool listed = true;
  unsigned long long rootFsid = 0;
  {
    std::lock_guard guard(s.lock);
    RefreshMounts(s);
    const std::string posix = detail::AbsolutePosix(posixPath);
    // Every absolute path lies under "/": only a table without a line for
    // the root leaves a path outside every mount.
    if (const MountEntry* m = ContainingMount(s, posix)) {
      // Copied, since the pointer may go stale once the lock is released and another thread
      // refreshes the table.
      mount = *m;
    } else if (!posix.empty() && posix[0] == '/' && RootVolumeWithoutEntry(mount, rootFsid)) {
      listed = false;
    } else {
      return false;
    }
    devDir = DeviceDir(s);
    sysBlock = SysBlockDir(s);
    // blkid looks at the system's own devices, so it is left out when another device folder is
    // configured.
    useBlkid = s.sources.useBlkid && s.sources.deviceDir.empty();
  }
  out = VolumeIdentity{};
  out.fsType = mount.fsType;
  out.mountPoint = mount.mountPoint;
  out.source = mount.source;
  out.driveType = KindOfMount(mount, devDir, sysBlock);

  if (!listed) {
    // No device or UUID to go by: the file system's own id.
    out.serial = Fnv1a("fsid:" + std::to_string(rootFsid));
    if (out.serial == 0) out.serial = 1;
    return true;
  }
  std::string uuid;
  if (mount.source.rfind("/dev/", 0) == 0) {
    // Dropping four characters turns "/dev/sda1" into "/sda1", which is put behind the device
    // folder. The by-uuid and by-label links are then matched through the resulting key.
    std::string device = devDir + mount.source.substr(4);
    std::string key = DeviceKey(devDir, device);
    uuid = LookupDiskTag(devDir, "uuid", key);
    out.labelUtf8 = LookupDiskTag(devDir, "label", key);
    if (useBlkid) {
      if (uuid.empty()) uuid = BlkidTag(mount.source, "UUID");
      if (out.labelUtf8.empty()) out.labelUtf8 = BlkidTag(mount.source, "LABEL");
    }
  } else if (mount.source.rfind("UUID=", 0) == 0) {
    // A source may carry the UUID itself, as in "UUID=1234-ABCD"; no device is looked up then.
    uuid = mount.source.substr(5);
  }
  if (!uuid.empty()) {
    out.serial = SerialFromUuid(uuid);
  } else {
    // No identity of its own (network and memory file systems): a value
    // stable for the same share or mount point.
    out.serial = Fnv1a(mount.fsType + "|" + mount.source + "|" + mount.mountPoint);
  }
  // A serial of 0 is never returned; a UUID or hash that comes out as 0 becomes 1.
  if (out.serial == 0) out.serial = 1;
  return true;
}

namespace detail {

// Reads the counter without the lock and without a refresh, so a newly mounted medium shows here
// only after some call has run RefreshDrives.
unsigned DriveMapGeneration() { return g_generation.load(); }

// Finds the mount that serves a UNC path and tells how many of the components it already covers.
// With "//srv/docs" and "//srv/docs/a" mounted, the components a and b lead to the second mount
// with consumed 1, leaving b to be looked up below root.
bool ResolveShareRoot(const std::string& server, const std::string& share,
                      const std::vector<std::string>& components, std::string& root,
                      size_t& consumed, DWORD& error) {
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  RefreshMounts(s);
  const std::vector<Share> shares = ListShares(s);
  const Share* best = nullptr;
  bool serverKnown = false;
  for (const Share& sh : shares) {
    if (!EqualNoCase(sh.server, server)) continue;
    serverKnown = true;
    if (!EqualNoCase(sh.share, share)) continue;
    if (sh.sub.size() > components.size()) continue;
    bool match = true;
    for (size_t i = 0; i < sh.sub.size() && match; ++i) {
      match = EqualNoCase(sh.sub[i], components[i]);
    }
    // The deepest matching mount wins; among equally deep ones the first listed stays.
    if (match && (!best || sh.sub.size() > best->sub.size())) best = &sh;
  }
  if (!best) {
    // A server with at least one mounted share gives the bad share name error, an unknown server
    // the bad network path error.
    error = serverKnown ? ERROR_BAD_NET_NAME : ERROR_BAD_NETPATH;
    return false;
  }
  root = best->root;
  consumed = best->sub.size();
  return true;
}

// Picks the longest root that holds the path, first among the drive letters, then among the
// shares. Both outputs are written only when a root is found; the Windows root has no trailing
// backslash.
bool FindWindowsRoot(const std::string& absolutePosix, std::string& windowsRootUtf8,
                     std::string& posixRoot) {
  DriveState& s = State();
  std::lock_guard guard(s.lock);
  RefreshDrives(s);
  size_t bestLen = 0;
  bool found = false;
  for (const auto& [letter, root] : s.roots) {
    if (!StartsWithComponent(absolutePosix, root)) continue;
    // "/" counts as length 0, so a deeper root wins: with D on "/media/stick" and Z on "/", the
    // path "/media/stick/a" belongs to D.
    size_t len = root == "/" ? 0 : root.size();
    if (!found || len > bestLen || (len == bestLen && letter != 'Z' && windowsRootUtf8 == "Z:")) {
      windowsRootUtf8 = std::string(1, letter) + ":";
      posixRoot = root;
      bestLen = len;
      found = true;
    }
  }
  for (const Share& sh : ListShares(s)) {
    if (!StartsWithComponent(absolutePosix, sh.root)) continue;
    if (found && sh.root.size() <= bestLen) continue;  // a drive letter on the same root wins
    // Server "srv", share "docs" and sub {"a"} give "\\srv\docs\a", the inverse of what
    // ResolveShareRoot takes apart.
    std::string unc = "\\\\" + sh.server + "\\" + sh.share;
    for (const std::string& c : sh.sub) unc += "\\" + c;
    windowsRootUtf8 = unc;
    posixRoot = sh.root;
    bestLen = sh.root.size();
    found = true;
  }
  return found;
}

}  // namespace detail
}  // namespace platform::fs
