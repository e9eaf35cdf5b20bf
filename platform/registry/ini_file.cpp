#include "platform/registry/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fs/path_map.h"
#include "platform/registry/locations.h"
#include "platform/registry/names.h"
#include "platform/text/cp932.h"
#include "platform/win/winerror.h"

namespace platform::registry {
namespace {

struct IniLine {
  enum Kind { Other, Section, Entry } kind = Other;
  std::string raw;    // the line without its line end
  std::string name;   // section or key name, trimmed
  std::string fold;   // FoldName(name)
  std::string value;  // entry value, trimmed
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks are single bytes that are never trail bytes, so trimming from
// either end cannot cut a character.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

IniLine ClassifyLine(std::string_view raw) {
  IniLine line;
  line.raw = raw;
  std::string_view s = Trim(raw);
  if (s.empty() || s.front() == ';') return line;
  if (s.front() == '[') {
    size_t close = FindLastChar(s, ']');
    if (close == std::string_view::npos) return line;
    line.kind = IniLine::Section;
    line.name = Trim(s.substr(1, close - 1));
  } else {
    size_t eq = FindChar(s, '=');
    if (eq == std::string_view::npos) return line;  // no "=": ignored, as Windows does
    line.kind = IniLine::Entry;
    line.name = Trim(s.substr(0, eq));
    line.value = Trim(s.substr(eq + 1));
  }
  line.fold = FoldName(line.name);
  return line;
}

std::vector<IniLine> ParseLines(std::string_view text) {
  std::vector<IniLine> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');  // never a trail byte
    std::string_view raw = text.substr(0, nl);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    lines.push_back(ClassifyLine(raw));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

// Reads the whole file; a missing file reads as empty (errno ENOENT). Only
// a regular file is read: a FIFO or a device named as a profile would hang
// the reader or never end (EINVAL). A file saved as UTF-8 with its
// byte-order mark (as text editors save it) is read as its CP932 text.
bool ReadFileText(const std::string& path, std::string& text, int& err) {
  text.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    err = errno;
    return err == ENOENT;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return false;
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      close(fd);
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  if (err != 0) return false;
  if (text.starts_with("\xEF\xBB\xBF")) {
    std::string cp932;
    if (text::Utf8ToCp932(std::string_view(text).substr(3), cp932) == text::ConvResult::Ok) {
      text = std::move(cp932);
    } else {
      text.erase(0, 3);
    }
  }
  return true;
}

// The lines of the first section with this name: [header, end).
struct SectionRange {
  size_t header = 0;
  size_t end = 0;
};

std::optional<SectionRange> FindSection(const std::vector<IniLine>& lines, const std::string& fold,
                                        size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].kind != IniLine::Section || lines[i].fold != fold) continue;
    size_t end = i + 1;
    while (end < lines.size() && lines[end].kind != IniLine::Section) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

const IniLine* FindEntry(const std::vector<IniLine>& lines, const SectionRange& range,
                         const std::string& fold) {
  for (size_t i = range.header + 1; i < range.end; ++i) {
    if (lines[i].kind == IniLine::Entry && lines[i].fold == fold) return &lines[i];
  }
  return nullptr;
}

// Largest length <= limit that does not cut a double-byte character.
size_t SafeCut(std::string_view s, size_t limit) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = CharLength(s, i);
    if (i + n > limit) break;
    i += n;
  }
  return std::min(i, limit);
}

DWORD CopyString(std::string_view s, LPSTR buffer, DWORD size) {
  size_t n = s.size() < size ? s.size() : SafeCut(s, size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// Names each followed by a NUL, the whole list by a second NUL.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  std::string list;
  for (const auto& n : names) {
    list += n;
    list += '\0';
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty() && size > 1) buffer[1] = '\0';
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  size_t cut = SafeCut(list, size - 2);
  std::memcpy(buffer, list.data(), cut);
  buffer[cut] = '\0';
  buffer[cut + 1] = '\0';
  return static_cast<DWORD>(cut);
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// The value of section/key, or nullopt when either is missing.
std::optional<std::string> Lookup(const std::string& path, LPCSTR section, LPCSTR key) {
  std::string text;
  int err = 0;
  if (!ReadFileText(path, text, err) || err == ENOENT) {
    win::SetLastErrorFromErrno(err);
    return std::nullopt;
  }
  std::vector<IniLine> lines = ParseLines(text);
  auto range = FindSection(lines, FoldName(Trim(section)));
  if (!range) return std::nullopt;
  const IniLine* entry = FindEntry(lines, *range, FoldName(Trim(key)));
  if (!entry) return std::nullopt;
  return std::string(Unquote(entry->value));
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A name whose last byte is a lead byte with nothing after it: written to the
// file, that byte would take the "]" or "=" behind it as its trail byte, and
// the section or key could never be found again.
bool EndsWithLoneLeadByte(std::string_view s) {
  size_t i = 0;
  size_t last = 0;
  while (i < s.size()) {
    last = CharLength(s, i);
    i += last;
  }
  return last == 1 && text::IsLeadByte(static_cast<unsigned char>(s.back()));
}

bool WriteFileAtomically(const std::string& path, const std::string& text, int& err) {
  static std::atomic<unsigned> counter{0};
  std::string target = path;
  if (char* real = realpath(path.c_str(), nullptr)) {  // write through a symbolic link
    target = real;
    free(real);
  }
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string temp = folder + "." + target.substr(slash + 1) + ".tmp-" + std::to_string(getpid()) +
                     "-" + std::to_string(counter.fetch_add(1));
  struct stat old;
  bool hadFile = stat(target.c_str(), &old) == 0;
  // Replacing the file needs only the folder's permission; a file without
  // write permission is read-only for every user, as the attribute is on
  // Windows, and stays as it is.
  if (hadFile && S_ISREG(old.st_mode) && !(old.st_mode & 0222)) {
    err = EACCES;
    return false;
  }
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    err = errno;
    return false;
  }
  bool ok = !hadFile || fchmod(fd, old.st_mode & 07777) == 0;
  std::string_view rest = text;
  while (ok && !rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ok = false;
    else
      rest.remove_prefix(static_cast<size_t>(n));
  }
  ok = ok && fsync(fd) == 0;
  err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Holds an exclusive lock on the file's folder while a writer reads,
// changes and replaces the file, so writers of this and other processes
// take turns. Readers need no lock: they see the old file or the new one.
class CFolderLock {
 public:
  explicit CFolderLock(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
      m_err = errno;
      return;
    }
    while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~CFolderLock() {
    if (m_fd >= 0) close(m_fd);
  }
  int Error() const { return m_fd < 0 ? m_err : 0; }

 private:
  int m_fd = -1;
  int m_err = 0;
};

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

DWORD IniGetString(const std::string& path, LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                   LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (!section || !key) {
    std::string text;
    int err = 0;
    if (!ReadFileText(path, text, err) || err == ENOENT) win::SetLastErrorFromErrno(err);
    std::vector<IniLine> lines = ParseLines(text);
    std::vector<std::string> names;
    std::vector<std::string> seen;
    auto add = [&](const IniLine& line) {
      for (const auto& f : seen) {
        if (f == line.fold) return;
      }
      seen.push_back(line.fold);
      names.push_back(line.name);
    };
    if (!section) {
      for (const auto& line : lines) {
        if (line.kind == IniLine::Section) add(line);
      }
    } else if (auto range = FindSection(lines, FoldName(Trim(section)))) {
      for (size_t i = range->header + 1; i < range->end; ++i) {
        if (lines[i].kind == IniLine::Entry) add(lines[i]);
      }
    }
    return CopyList(names, buffer, size);
  }
  std::optional<std::string> value = Lookup(path, section, key);
  if (value) return CopyString(*value, buffer, size);
  std::string_view fallback = defaultValue ? defaultValue : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyString(fallback, buffer, size);
}

UINT IniGetInt(const std::string& path, LPCSTR section, LPCSTR key, INT defaultValue) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  std::optional<std::string> value = Lookup(path, section, key);
  if (!value || value->empty()) return static_cast<UINT>(defaultValue);
  std::string_view s = *value;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  UINT number = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<UINT>(c - '0');
  }
  return negative ? 0u - number : number;
}

namespace {

// The checks of one write: a section, key or value that would change the
// file's structure is refused.
bool WriteIsSound(LPCSTR section, LPCSTR key, LPCSTR value) {
  std::string_view sectionName = Trim(section);
  std::string_view keyName = key ? Trim(key) : std::string_view();
  return !(HasLineBreak(section) || (key && HasLineBreak(key)) || (value && HasLineBreak(value)) ||
           EndsWithLoneLeadByte(sectionName) ||
           (key && (FindChar(keyName, '=') != std::string_view::npos || keyName.starts_with('[') ||
                    keyName.starts_with(';') || EndsWithLoneLeadByte(keyName))));
}

// Applies one checked write to the lines; true when they changed.
bool ApplyWrite(std::vector<IniLine>& lines, LPCSTR section, LPCSTR key, LPCSTR value) {
  std::string_view sectionName = Trim(section);
  std::string_view keyName = key ? Trim(key) : std::string_view();
  std::string sectionFold = FoldName(sectionName);
  bool changed = false;
  if (!key) {
    // Every section of that name goes, header and lines.
    for (auto range = FindSection(lines, sectionFold); range;
         range = FindSection(lines, sectionFold, range->header)) {
      lines.erase(lines.begin() + range->header, lines.begin() + range->end);
      changed = true;
    }
    return changed;
  }
  std::string keyFold = FoldName(keyName);
  auto range = FindSection(lines, sectionFold);
  if (!value) {
    if (range) {
      for (size_t i = range->end; i-- > range->header + 1;) {
        if (lines[i].kind == IniLine::Entry && lines[i].fold == keyFold) {
          lines.erase(lines.begin() + i);
          changed = true;
        }
      }
    }
    return changed;
  }
  if (!range) {
    lines.push_back(ClassifyLine("[" + std::string(sectionName) + "]"));
    lines.push_back(ClassifyLine(std::string(keyName) + "=" + value));
    return true;
  }
  size_t insertAt = range->header + 1;
  for (size_t i = range->header + 1; i < range->end; ++i) {
    if (lines[i].kind != IniLine::Entry) continue;
    insertAt = i + 1;
    if (lines[i].fold == keyFold) {
      // The key keeps the spelling it has in the file.
      std::string raw = lines[i].name + "=" + value;
      changed = raw != lines[i].raw;
      lines[i] = ClassifyLine(raw);
      return changed;
    }
  }
  lines.insert(lines.begin() + insertAt, ClassifyLine(std::string(keyName) + "=" + value));
  return true;
}

// Reads, changes and replaces the file under the folder lock.
BOOL RewriteFile(const std::string& path,
                 const std::function<bool(std::vector<IniLine>&)>& change) {
  CFolderLock lock(path);
  if (int err = lock.Error()) {
    return Fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : win::ErrorFromErrno(err));
  }
  std::string text;
  int err = 0;
  if (!ReadFileText(path, text, err)) return Fail(win::ErrorFromErrno(err));
  std::vector<IniLine> lines = ParseLines(text);
  if (!change(lines)) return TRUE;
  std::string out;
  for (const auto& line : lines) {
    out += line.raw;
    out += "\r\n";
  }
  if (!WriteFileAtomically(path, out, err)) return Fail(win::ErrorFromErrno(err));
  return TRUE;
}

}  // namespace

BOOL IniWriteString(const std::string& path, LPCSTR section, LPCSTR key, LPCSTR value) {
  if (!section) {
    // All three null asks to flush a cache; there is none, and Windows
    // answers FALSE to that call whatever happens.
    return Fail(key || value ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
  }
  if (!WriteIsSound(section, key, value)) return Fail(ERROR_INVALID_PARAMETER);
  return RewriteFile(
      path, [&](std::vector<IniLine>& lines) { return ApplyWrite(lines, section, key, value); });
}

BOOL IniWriteStrings(const std::string& path, const std::vector<ProfileWrite>& writes) {
  for (const ProfileWrite& w : writes) {
    if (!WriteIsSound(w.section.c_str(), w.key ? w.key->c_str() : nullptr,
                      w.value ? w.value->c_str() : nullptr)) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  return RewriteFile(path, [&](std::vector<IniLine>& lines) {
    bool changed = false;
    for (const ProfileWrite& w : writes) {
      changed = ApplyWrite(lines, w.section.c_str(), w.key ? w.key->c_str() : nullptr,
                           w.value ? w.value->c_str() : nullptr) ||
                changed;
    }
    return changed;
  });
}

bool CProfileFileView::Load(LPCSTR fileName) {
  m_sections.clear();
  m_index.clear();
  std::string path;
  if (!IniPathToPosix(fileName, false, path)) return false;
  std::string text;
  int err = 0;
  if (!ReadFileText(path, text, err)) return false;
  Section* current = nullptr;
  for (IniLine& line : ParseLines(text)) {
    if (line.kind == IniLine::Section) {
      // A later section of a name already seen is not looked at, as the
      // profile calls find only the first.
      auto [at, fresh] = m_index.try_emplace(line.fold, m_sections.size());
      if (fresh) {
        m_sections.push_back(Section{line.name, {}});
        current = &m_sections.back();
      } else {
        current = nullptr;
      }
    } else if (line.kind == IniLine::Entry && current) {
      current->entries.try_emplace(line.fold, std::string(Unquote(line.value)));
    }
  }
  return true;
}

std::vector<std::string> CProfileFileView::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(m_sections.size());
  for (const Section& s : m_sections) names.push_back(s.name);
  return names;
}

const std::string* CProfileFileView::Value(std::string_view section, std::string_view key) const {
  auto at = m_index.find(FoldName(Trim(section)));
  if (at == m_index.end()) return nullptr;
  const Section& s = m_sections[at->second];
  auto entry = s.entries.find(FoldName(Trim(key)));
  return entry == s.entries.end() ? nullptr : &entry->second;
}

std::string CProfileFileView::String(std::string_view section, std::string_view key,
                                     std::string_view fallback) const {
  const std::string* value = Value(section, key);
  return value ? *value : std::string(fallback);
}

std::optional<long long> ParseProfileNumber(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Any number longer than this lies beyond every bound a caller checks.
  constexpr long long kBeyond = 1000000000000000000LL;
  long long number = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    ++digits;
    if (number < kBeyond) number = number * 10 + (c - '0');
  }
  if (digits == 0) return std::nullopt;
  if (number > kBeyond) number = kBeyond;
  return negative ? -number : number;
}

int ProfileIntInRange(std::string_view text, int fallback, int lowest, int highest) {
  const std::optional<long long> number = ParseProfileNumber(text);
  if (!number || *number < lowest || *number > highest) return fallback;
  return static_cast<int>(*number);
}

bool IniPathToPosix(LPCSTR windowsCp932, bool forWriting, std::string& posix) {
  std::string_view name = windowsCp932 ? windowsCp932 : "WIN.INI";
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  bool bare = FindChar(name, '\\') == std::string_view::npos &&
              FindChar(name, '/') == std::string_view::npos &&
              FindChar(name, ':') == std::string_view::npos;
  if (!bare) return fs::ToPosixPath(name, posix);

  // The file lies in the Windows folder, and its name matches there as any
  // file name does (without regard to case).
  std::string folder = WindowsFolder();
  if (forWriting) MakeFolders(folder, 0700);
  std::string windowsFolder;
  if (!fs::ToWindowsPath(folder, windowsFolder)) return false;
  return fs::ToPosixPath(windowsFolder + "\\" + std::string(name), posix);
}

}  // namespace platform::registry

using namespace platform::registry;

DWORD GetPrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                              LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  std::string path;
  if (!IniPathToPosix(lpFileName, false, path)) path.clear();
  return IniGetString(path, lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize);
}

UINT GetPrivateProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  std::string path;
  if (!IniPathToPosix(lpFileName, false, path)) return static_cast<UINT>(nDefault);
  return IniGetInt(path, lpAppName, lpKeyName, nDefault);
}

BOOL platform::registry::WritePrivateProfileStrings(const std::vector<ProfileWrite>& writes,
                                                    LPCSTR fileName) {
  std::string path;
  if (!IniPathToPosix(fileName, true, path)) return FALSE;
  return IniWriteStrings(path, writes);
}

BOOL WritePrivateProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                               LPCSTR lpFileName) {
  std::string path;
  if (!IniPathToPosix(lpFileName, true, path)) return FALSE;
  return IniWriteString(path, lpAppName, lpKeyName, lpString);
}

DWORD GetProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                       DWORD nSize) {
  return GetPrivateProfileString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize,
                                 "WIN.INI");
}

UINT GetProfileInt(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileInt(lpAppName, lpKeyName, nDefault, "WIN.INI");
}

BOOL WriteProfileString(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
  return WritePrivateProfileString(lpAppName, lpKeyName, lpString, "WIN.INI");
}
