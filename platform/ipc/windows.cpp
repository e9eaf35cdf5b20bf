// The window directory: one small file per published window in the user's
// private folder ("windows/<pid>-<window number>"), written whole and renamed
// into place, so readers never see half an entry. An entry names the process
// run (pid and kernel start time) that wrote it; entries of processes that
// are gone are removed by whoever comes across them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"
#include "platform/win/hwnd.h"

namespace platform::ipc {
namespace {

using platform::win::MakeWindowHandle;
using platform::win::WindowLocalId;
using platform::win::WindowProcessId;

// ParseEntry refuses an entry whose first line differs from this text, so processes built with
// different texts can't see each other's windows.
constexpr const char* kEntryMagic = "quillary-window 1";

struct Property {
  std::string name;
  std::uintptr_t value = 0;
};

// One record serves both the in-process table and entries parsed from disk. SetProp can create a
// record before the window is published; published then stays false and no file exists until
// PublishWindow writes one.
struct WindowInfo {
  HWND hwnd = nullptr;
  bool published = false;
  std::uint64_t order = 0;
  std::string className;
  std::string title;
  std::vector<Property> properties;
};

// Guards the local table, the check callback, the exit handler flag and the publication counter,
// and keeps two writers off the same temporary file. It is not recursive, so no caller's callback
// may run under it. Directory reads go without it and rely on the atomic rename.
std::mutex g_lock;

// Allocated once and never destroyed, so the exit handler can still walk the table whatever the
// order of static destruction.
std::map<HWND, WindowInfo>& LocalWindows() {
  static auto* windows = new std::map<HWND, WindowInfo>;
  return *windows;
}

std::function<bool(HWND)>& LocalCheck() {
  static auto* check = new std::function<bool(HWND)>;
  return *check;
}

// Compares with the live pid, so after a fork the parent's handles stop being local in the child.
bool IsLocal(HWND hwnd) { return WindowProcessId(hwnd) == static_cast<std::uint32_t>(getpid()); }

// Hex keeps spaces and newlines in titles from breaking the line format: "A b" becomes "412062".
// An empty string becomes "-", because the parser reads fields separated by blanks and would
// otherwise find no field.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "-" : out;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Hex: "-" gives an empty string, and "41" gives 4 * 16 + 1 = 65, "A". Empty text, an odd
// length or a digit outside 0-9 and a-f gives nothing, which makes the whole entry malformed.
std::optional<std::string> Unhex(const std::string& text) {
  if (text == "-") return std::string();
  if (text.empty() || text.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = Nibble(text[i]);
    int lo = Nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string EntryName(HWND hwnd) {
  return std::to_string(WindowProcessId(hwnd)) + "-" + std::to_string(WindowLocalId(hwnd));
}

// Folds both sides, so case does not matter. Property names, class names and titles are all
// compared this way.
bool SameName(const std::string& a, const char* b) {
  return detail::FoldCaseCp932(a) == detail::FoldCaseCp932(b);
}

std::string FormatEntry(const WindowInfo& info) {
  std::ostringstream out;
  out << kEntryMagic << "\n";
  out << "process " << getpid() << " " << detail::ProcessStartTime(getpid()) << "\n";
  out << "order " << info.order << "\n";
  out << "class " << Hex(info.className) << "\n";
  out << "title " << Hex(info.title) << "\n";
  for (const Property& p : info.properties) out << "prop " << Hex(p.name) << " " << p.value << "\n";
  return out.str();
}

// Parses an entry; nothing for malformed text.
std::optional<WindowInfo> ParseEntry(const std::string& text, pid_t& pid,
                                     std::uint64_t& startTime) {
  // Lines after the first may come in any order, and unknown keys are skipped. Only the process
  // line is required, since without it the caller can't tell whether the writer still runs.
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kEntryMagic) return std::nullopt;
  WindowInfo info;
  bool haveProcess = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "process") {
      long long p = 0;
      unsigned long long t = 0;
      if (!(fields >> p >> t)) return std::nullopt;
      pid = static_cast<pid_t>(p);
      startTime = t;
      haveProcess = true;
    } else if (key == "order") {
      if (!(fields >> info.order)) return std::nullopt;
    } else if (key == "class" || key == "title") {
      std::string hex;
      fields >> hex;
      auto value = Unhex(hex);
      if (!value) return std::nullopt;
      (key == "class" ? info.className : info.title) = *value;
    } else if (key == "prop") {
      std::string hex;
      unsigned long long value = 0;
      if (!(fields >> hex >> value)) return std::nullopt;
      auto name = Unhex(hex);
      if (!name) return std::nullopt;
      info.properties.push_back({*name, static_cast<std::uintptr_t>(value)});
    }
  }
  if (!haveProcess) return std::nullopt;
  info.published = true;
  return info;
}

bool WindowDir(std::string& dir) { return detail::UserRuntimeSubdir("windows", dir); }

// Writes or rewrites the entry of a published window; g_lock held.
bool WriteEntry(const WindowInfo& info) {
  std::string dir;
  if (!WindowDir(dir)) return false;
  std::string path = dir + "/" + EntryName(info.hwnd);
  std::string temp = path + ".new";
  std::string text = FormatEntry(info);
  // The temporary name is fixed, so O_TRUNC reuses a leftover from an interrupted write.
  // ReadDirectory passes over it because of its ".new" tail.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    platform::win::SetLastErrorFromErrno(errno);
    return false;
  }
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int err = written ? 0 : errno;
  close(fd);
  // The rename happens only after a complete write and replaces the old entry in one step; on
  // failure the old entry stays as it was.
  if (written && rename(temp.c_str(), path.c_str()) != 0) {
    written = false;
    err = errno;
  }
  if (!written) {
    unlink(temp.c_str());
    // A short write sets no errno of its own, so EIO is reported when the saved value is zero.
    platform::win::SetLastErrorFromErrno(err ? err : EIO);
    return false;
  }
  return true;
}

void RemoveEntry(HWND hwnd) {
  std::string dir;
  if (WindowDir(dir)) unlink((dir + "/" + EntryName(hwnd)).c_str());
}

// Reads the entry of a window; nothing when the window is not published or
// its process is gone (the stale entry is then removed).
std::optional<WindowInfo> ReadEntry(const std::string& dir, HWND hwnd) {
  std::string path = dir + "/" + EntryName(hwnd);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t n;
  // Reading stops once about 1 MiB is collected, which bounds the memory one file can take.
  while ((n = read(fd, buffer, sizeof(buffer))) > 0 && text.size() < (1u << 20))
    text.append(buffer, static_cast<size_t>(n));
  close(fd);
  pid_t pid = 0;
  std::uint64_t startTime = 0;
  auto info = ParseEntry(text, pid, startTime);
  // The pid inside the entry must agree with the one in the file name, or the entry is ignored.
  if (!info || static_cast<std::uint32_t>(pid) != WindowProcessId(hwnd)) return std::nullopt;
  // The pid alone is not enough, since the kernel may give it to a later process; the start time
  // tells the two runs apart. A stale file under our own pid is left alone, because PublishWindow
  // may be putting a fresh entry at that path while this runs without g_lock.
  if (startTime == 0 || detail::ProcessStartTime(pid) != startTime) {
    if (!IsLocal(hwnd)) unlink(path.c_str());
    return std::nullopt;
  }
  info->hwnd = hwnd;
  return info;
}

// Every published window of the user's live processes, in publication
// order.
std::vector<WindowInfo> ReadDirectory() {
  std::vector<WindowInfo> windows;
  std::string dir;
  if (!WindowDir(dir)) return windows;
  DIR* d = opendir(dir.c_str());
  if (!d) return windows;
  while (dirent* entry = readdir(d)) {
    unsigned long pid = 0, local = 0;
    char tail = 0;
    // The extra %c catches trailing text: "120-3" converts two fields and is kept, while
    // "120-3.new" converts three and is skipped, as are "." and "..".
    if (std::sscanf(entry->d_name, "%lu-%lu%c", &pid, &local, &tail) != 2) continue;
    HWND hwnd =
        MakeWindowHandle(static_cast<std::uint32_t>(pid), static_cast<std::uint32_t>(local));
    // Rebuilding the name rejects other spellings of the same numbers, such as "0120-3", and
    // numbers cut down to 32 bits, so each window is listed at most once.
    if (EntryName(hwnd) != entry->d_name) continue;
    if (auto info = ReadEntry(dir, hwnd)) windows.push_back(std::move(*info));
  }
  closedir(d);
  // Order values come from separate processes and may coincide; the handle value then decides,
  // which keeps the result stable between calls.
  std::sort(windows.begin(), windows.end(), [](const WindowInfo& a, const WindowInfo& b) {
    if (a.order != b.order) return a.order < b.order;
    return reinterpret_cast<std::uintptr_t>(a.hwnd) < reinterpret_cast<std::uintptr_t>(b.hwnd);
  });
  return windows;
}

void RemoveOwnEntriesAtExit() {
  std::lock_guard guard(g_lock);
  for (auto& [hwnd, info] : LocalWindows()) {
    // A forked child inherits the table but not the windows.
    if (info.published && IsLocal(hwnd)) RemoveEntry(hwnd);
  }
}

// The plain flag needs no protection of its own because PublishWindow calls this with g_lock held.
void EnsureExitHandler() {
  static bool set = false;
  if (!set) {
    set = true;
    std::atexit(RemoveOwnEntriesAtExit);
  }
}

// Wall clock time is used because order values are compared between processes.
std::uint64_t WallClockNs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + ts.tv_nsec;
}

}  // namespace

// Publishes a window of this process, or updates the class and title of one already published,
// which keeps its place in the order. Properties set beforehand go out with the first entry. Null
// strings are stored as empty.
BOOL PublishWindow(HWND hwnd, LPCSTR className, LPCSTR title) {
  if (!hwnd || !IsLocal(hwnd) || WindowLocalId(hwnd) == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Comes before the lock and before any entry is written, so a window is not announced when
  // listening can't start.
  if (!StartListening()) return FALSE;
  std::lock_guard guard(g_lock);
  EnsureExitHandler();
  WindowInfo& info = LocalWindows()[hwnd];
  info.hwnd = hwnd;
  bool wasPublished = info.published;
  if (!wasPublished) {
    // Strictly increasing within the process, so windows published in one
    // go keep their order.
    static std::uint64_t last = 0;
    // If the clock stands still or steps back, the counter still advances: with last at 500 and
    // the clock at 480, the window gets 501.
    last = std::max(last + 1, WallClockNs());
    info.order = last;
  }
  info.published = true;
  info.className = className ? className : "";
  info.title = title ? title : "";
  if (!WriteEntry(info)) {
    // A failed first publication leaves the record unpublished, so later property changes don't
    // write a file and a retry draws a new order value.
    info.published = wasPublished;
    return FALSE;
  }
  return TRUE;
}

// Drops the record together with its properties. A window known only through SetProp is accepted
// too; it just has no file to remove.
BOOL UnpublishWindow(HWND hwnd) {
  std::lock_guard guard(g_lock);
  auto it = LocalWindows().find(hwnd);
  if (it == LocalWindows().end() || !IsLocal(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (it->second.published) RemoveEntry(hwnd);
  LocalWindows().erase(it);
  return TRUE;
}

// Installs the test IsWindow applies to this process's handles. An empty function brings back the
// lookup in the local table.
void SetLocalWindowCheck(std::function<bool(HWND)> check) {
  std::lock_guard guard(g_lock);
  LocalCheck() = std::move(check);
}

}  // namespace platform::ipc

using namespace platform::ipc;

// Works only on this process's windows; a foreign handle gets ERROR_ACCESS_DENIED. An existing
// property whose name differs only in case is overwritten and keeps its first spelling. For a
// published window the whole entry is rewritten, so other processes see the new value.
BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE value) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!hwnd || !IsLocal(hwnd)) {
    SetLastError(hwnd ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(g_lock);
  WindowInfo& info = LocalWindows()[hwnd];
  info.hwnd = hwnd;
  auto it = std::find_if(info.properties.begin(), info.properties.end(),
                         [&](const Property& p) { return SameName(p.name, name); });
  auto stored = reinterpret_cast<std::uintptr_t>(value);
  if (it != info.properties.end())
    it->value = stored;
  else
    info.properties.push_back({name, stored});
  if (info.published && !WriteEntry(info)) return FALSE;
  return TRUE;
}

// Local windows are answered from the table, published or not; foreign ones from their entry on
// disk. Null means either no such property or a stored null. A pointer set by another process is
// only a number here.
HANDLE GetProp(HWND hwnd, LPCSTR name) {
  if (!hwnd || !name) return nullptr;
  std::optional<WindowInfo> copy;
  if (IsLocal(hwnd)) {
    std::lock_guard guard(g_lock);
    auto it = LocalWindows().find(hwnd);
    if (it != LocalWindows().end()) copy = it->second;
  } else {
    std::string dir;
    if (WindowDir(dir)) copy = ReadEntry(dir, hwnd);
  }
  if (!copy) return nullptr;
  for (const Property& p : copy->properties)
    if (SameName(p.name, name)) return reinterpret_cast<HANDLE>(p.value);
  return nullptr;
}

// Returns the old value, which the caller may need in order to release what it refers to. Foreign
// windows are refused by returning null, without setting an error.
HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  if (!hwnd || !name || !IsLocal(hwnd)) return nullptr;
  std::lock_guard guard(g_lock);
  auto it = LocalWindows().find(hwnd);
  if (it == LocalWindows().end()) return nullptr;
  auto& props = it->second.properties;
  auto p = std::find_if(props.begin(), props.end(),
                        [&](const Property& q) { return SameName(q.name, name); });
  if (p == props.end()) return nullptr;
  HANDLE old = reinterpret_cast<HANDLE>(p->value);
  props.erase(p);
  if (it->second.published) WriteEntry(it->second);
  return old;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The loop walks a snapshot taken beforehand and holds no lock, so the callback may publish,
  // unpublish or set properties. Such changes don't affect the running enumeration, and a window
  // may be gone by the time its turn comes.
  for (const WindowInfo& info : ReadDirectory()) {
    if (!callback(info.hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

// A null argument matches anything, while an empty string matches only an empty class or title.
// Among several matches the earliest published window wins.
HWND FindWindow(LPCSTR className, LPCSTR windowName) {
  for (const WindowInfo& info : ReadDirectory()) {
    if (className && !SameName(info.className, className)) continue;
    if (windowName && !SameName(info.title, windowName)) continue;
    return info.hwnd;
  }
  return nullptr;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (IsLocal(hwnd)) {
    std::function<bool(HWND)> check;
    {
      std::lock_guard guard(g_lock);
      if (!LocalCheck()) return LocalWindows().count(hwnd) ? TRUE : FALSE;
      // The check is copied and called after the lock is released, so it may itself call functions
      // here that take g_lock.
      check = LocalCheck();
    }
    return check(hwnd) ? TRUE : FALSE;
  }
  std::string dir;
  return WindowDir(dir) && ReadEntry(dir, hwnd) ? TRUE : FALSE;
}

// On failure processId is left untouched; it may also be null when only the return value is
// wanted.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  DWORD pid = WindowProcessId(hwnd);
  if (processId) *processId = pid;
  // The window framework runs every window on the main thread, whose Linux
  // thread id is the process id.
  return pid;
}
