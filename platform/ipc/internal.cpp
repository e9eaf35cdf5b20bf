#include "platform/ipc/internal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/text/cp932.h"
#include "platform/win/winerror.h"

namespace platform::ipc::detail {
namespace {

// A folder is private when it is a real folder (not a link to one), owned by
// this user, and closed to group and others.
bool IsPrivateDir(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool MakePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    int err = errno;
    Log("cannot create %s (errno %d)", path.c_str(), err);
    platform::win::SetLastErrorFromErrno(err);
    return false;
  }
  if (!IsPrivateDir(path)) {
    // Someone else's folder, a link, or one others can enter: never put
    // sockets or lock files there.
    Log("refusing %s: not a private folder of this user", path.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

std::mutex g_dirLock;
std::string g_runtimeDir;

// The user's home folder: $HOME, else the password database's.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return {};
}

// A folder of this user that no other user can write into (so nobody else
// can create a name inside it), following no link.
bool IsOwnClosedDir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 022) == 0;
}

// The place of the private folder when XDG_RUNTIME_DIR is not set and the
// usual one in /tmp has been taken by someone else: inside the user's own
// home, where only the user can create names, one per machine in case the
// home is shared between machines.
bool FallbackRuntimeDir(std::string& path) {
  std::string home = HomeFolder();
  if (home.empty() || !IsOwnClosedDir(home)) return false;
  std::string cache = home + "/.cache";
  if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!IsOwnClosedDir(cache)) return false;
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
  for (char* c = host; *c; ++c) {
    if (*c == '/') *c = '_';
  }
  path = cache + "/quillary-runtime-" + host;
  return true;
}

}  // namespace

bool UserRuntimeDir(std::string& dir) {
  std::lock_guard guard(g_dirLock);
  if (g_runtimeDir.empty()) {
    std::string path;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
      path = std::string(xdg) + "/quillary";
    } else {
      path = "/tmp/quillary-" + std::to_string(geteuid());
      // Any local user can create this name in /tmp before the user does.
      // Such a folder is never used, and it must not lock the user out
      // either: the private folder then lives in the user's home.
      struct stat st;
      std::string fallback;
      if (lstat(path.c_str(), &st) == 0 && !IsPrivateDir(path) && st.st_uid != geteuid() &&
          FallbackRuntimeDir(fallback)) {
        Log("%s belongs to another user; using %s", path.c_str(), fallback.c_str());
        path = fallback;
      }
    }
    if (!MakePrivateDir(path)) return false;
    g_runtimeDir = path;
  }
  dir = g_runtimeDir;
  return true;
}

bool UserRuntimeSubdir(const char* name, std::string& dir) {
  std::string base;
  if (!UserRuntimeDir(base)) return false;
  std::string path = base + "/" + name;
  if (!MakePrivateDir(path)) return false;
  dir = path;
  return true;
}

std::string GlobalLockDir() {
  struct stat st;
  if (lstat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
      (st.st_mode & 0002) && st.st_uid == 0) {
    return "/run/lock";
  }
  return "/tmp";
}

ObjectName SplitObjectName(std::string_view cp932) {
  constexpr std::string_view kGlobal = "Global\\";
  constexpr std::string_view kLocal = "Local\\";
  if (cp932.substr(0, kGlobal.size()) == kGlobal) return {true, cp932.substr(kGlobal.size())};
  if (cp932.substr(0, kLocal.size()) == kLocal) return {false, cp932.substr(kLocal.size())};
  return {false, cp932};
}

bool IsValidBareName(std::string_view cp932) {
  if (cp932.empty()) return false;
  for (size_t i = 0; i < cp932.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (platform::text::IsLeadByte(c) && i + 1 < cp932.size())
      ++i;
    else if (c == '\\')
      return false;
  }
  return true;
}

std::string EncodeObjectName(std::string_view cp932) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : cp932) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // A leading '.' would hide the file, and "." or ".." name folders.
  if (!out.empty() && out[0] == '.') out.replace(0, 1, "%2E");
  constexpr size_t kMax = 160;
  if (out.size() > kMax) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the whole name
    for (unsigned char c : cp932) h = (h ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof(tail), "~%016llx", static_cast<unsigned long long>(h));
    out = out.substr(0, kMax) + tail;
  }
  return out;
}

std::string FoldCaseCp932(std::string_view cp932) {
  std::string out(cp932);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (platform::text::IsLeadByte(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::uint64_t ProcessStartTime(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // The command name may hold blanks and parentheses: fields are counted
  // from the last ')'. The start time is field 22; field 3 follows the ')'.
  char* p = nullptr;
  for (char* q = buf; *q; ++q)
    if (*q == ')') p = q;
  if (!p) return 0;
  int field = 2;
  for (++p; *p && field < 22; ++p) {
    if (*p == ' ') ++field;
  }
  if (field != 22) return 0;
  return std::strtoull(p, nullptr, 10);
}

void Log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fprintf(stderr, "quillary ipc[%d]: %s\n", static_cast<int>(getpid()), line);
}

std::uint64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SetByteLock(int fd, short type, off_t offset) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace platform::ipc::detail
