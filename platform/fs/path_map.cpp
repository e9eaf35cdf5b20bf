/*
 * Translates paths between the Windows form the program uses (CP932) and the POSIX form of the
 * file system (UTF-8). Going in, ParseWindowsPath takes the UTF-8 text apart into normalised
 * parts, and MapPathUtf8 hangs them below the POSIX root of the drive or share, looking at the
 * disk to settle upper and lower case. Going out, PartsOfPosix finds the Windows root that covers
 * a path and JoinWindowsPath writes the text. Relative forms start from the working folder, whose
 * parts are kept in one cache behind a mutex. The converting functions that return bool leave the
 * reason for a failure in the last error.
 */
#include "platform/fs/path_map.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/fs/drives.h"
#include "platform/fs/internal.h"
#include "platform/text/cp932.h"
#include "platform/win/winerror.h"

namespace platform::fs {
namespace {

// Counts UTF-8 bytes, not characters: 85 kana of three bytes fill it exactly (255), and one more
// makes MapPathUtf8 refuse the name.
constexpr size_t kMaxComponentBytes = 255;

// Characters that Windows refuses inside a file name.
bool IsForbiddenInName(unsigned char c) {
  // Works on single bytes of UTF-8. Bytes of multi-byte characters are 0x80 or above and pass. The
  // separators are not in the list, so a caller that can still meet "\" in a name tests for it
  // itself.
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
         c == '*';
}

// Empty pieces are dropped: "a\\b\" gives "a" and "b". A trailing separator is lost here, which is
// why callers record it separately.
std::vector<std::string> SplitComponents(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find(sep, pos);
    if (end == std::string_view::npos) end = s.size();
    if (end > pos) parts.emplace_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Folds by text alone, without asking the disk: {a, b} with {.., c} added gives {a, c}. A ".."
// with nothing left to remove is ignored, so a path cannot climb above its root.
void ApplyComponents(std::vector<std::string>& base, const std::vector<std::string>& add) {
  for (const std::string& c : add) {
    if (c == ".") continue;
    if (c == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(c);
  }
}

// The current folder as Windows path parts, recomputed when the process's
// working folder changes.
struct CwdCache {
  std::mutex lock;
  std::string posix;
  // The drive map's generation when `parts` was computed. The same POSIX folder can belong to
  // another drive letter after the map changes, so the path alone is not enough as a key.
  unsigned generation = 0;
  detail::WindowsPathParts parts;
  bool valid = false;
};

CwdCache& Cwd() {
  static CwdCache cache;
  return cache;
}

detail::WindowsPathParts PartsOfPosix(const std::string& absolute) {
  detail::WindowsPathParts parts;
  std::string root, posixRoot;
  // With no matching root the whole file system is shown as drive Z:, so an absolute path still
  // gets parts.
  if (!detail::FindWindowsRoot(absolute, root, posixRoot)) {
    root = "Z:";
    posixRoot = "/";
  }
  if (root.rfind("\\\\", 0) == 0) {
    std::vector<std::string> r = SplitComponents(root, '\\');
    parts.unc = true;
    parts.server = r.size() > 0 ? r[0] : "";
    parts.share = r.size() > 1 ? r[1] : "";
    // A share root may name more than server and share; what follows those two becomes the first
    // components, ahead of the ones taken from the POSIX path below.
    parts.components.assign(r.begin() + std::min<size_t>(2, r.size()), r.end());
  } else {
    parts.drive = root[0];
  }
  // Needs `posixRoot` to be a prefix of `absolute`: "/mnt/d/a/b" under "/mnt/d" leaves "/a/b", and
  // the root itself leaves an empty rest and no components.
  std::string rest = posixRoot == "/" ? absolute : absolute.substr(posixRoot.size());
  for (std::string& c : SplitComponents(rest, '/')) parts.components.push_back(std::move(c));
  return parts;
}

detail::WindowsPathParts CurrentParts() {
  char buffer[4096];
  // When the working folder cannot be read (deleted, or longer than the buffer), "/" stands in for
  // it.
  std::string posix = getcwd(buffer, sizeof(buffer)) ? buffer : "/";
  CwdCache& cache = Cwd();
  // Read before the parts are computed. If the map changes meanwhile, the result is stored under
  // the older number and the next call computes it again instead of keeping a stale answer.
  unsigned generation = detail::DriveMapGeneration();
  {
    // The lock is released before PartsOfPosix runs. Two threads may then compute the same parts,
    // and the later one simply overwrites the cache.
    std::lock_guard guard(cache.lock);
    if (cache.valid && cache.posix == posix && cache.generation == generation) {
      return cache.parts;
    }
  }
  detail::WindowsPathParts parts = PartsOfPosix(posix);
  std::lock_guard guard(cache.lock);
  cache.posix = posix;
  cache.generation = generation;
  cache.parts = parts;
  cache.valid = true;
  return parts;
}

// The entry of `folder` whose name matches `name` ignoring case, if any (the
// first in byte order when several do).
bool FindNameIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  std::string want = FoldFileNameCase(name);
  if (want == name) {
    // Nothing in `name` that another form folds to means only an exact
    // match could exist: look no further. Capitals, full-width forms and the
    // two folded-to characters outside them could have other forms.
    bool foldable = false;
    // Spares reading the folder: "2024-01" can only match exactly, and the caller has already
    // tried that, while "README" could stand for "readme" and needs the search. The byte 0xEF
    // covers the full-width forms.
    for (size_t i = 0; i < name.size() && !foldable; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      foldable = (c >= 'A' && c <= 'Z') || c == 0xEF || name.compare(i, 3, "\xE2\x88\xA5") == 0 ||
                 name.compare(i, 3, "\xE2\x80\x95") == 0;
    }
    if (!foldable) return false;
  }
  // An empty folder means the root, as in Join.
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (dirent* d = readdir(dir)) {
    std::string_view entry = d->d_name;
    if (entry == "." || entry == "..") continue;
    if (FoldFileNameCase(entry) != want) continue;
    // readdir gives no fixed order, so the smallest name is kept to make the choice repeatable: of
    // "Readme" and "readme" the first wins, since "R" is 0x52 and "r" is 0x72.
    if (!any || entry < found) found = entry;
    any = true;
  }
  closedir(dir);
  return any;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == "/") return "/" + name;
  return folder + "/" + name;
}

}  // namespace

// Builds a key for comparing names: both sides must be folded. The key may be longer than the
// name, as a two-byte cent sign becomes three bytes. Beyond the table below, only ASCII and
// full-width Latin letters change; accented, Greek or Cyrillic letters keep their case.
std::string FoldFileNameCase(std::string_view utf8) {
  // Characters that CP932 reads back as another one (Japanese input here
  // types U+301C where Windows has U+FF5E, and so on) fold to the one CP932
  // reads, so that a file named with either opens by its CP932 name.
  static const struct {
    // A new `from` needs its first byte in the test before the table loop, and a new `to` that
    // does not begin with 0xEF needs a place in the `foldable` test of FindNameIgnoringCase, or
    // the search is skipped for it.
    std::string_view from, to;
  } kLookAlikes[] = {
      {"\xE3\x80\x9C", "\xEF\xBD\x9E"},  // wave dash -> full-width tilde
      {"\xE2\x88\x92", "\xEF\xBC\x8D"},  // minus sign -> full-width hyphen-minus
      {"\xE2\x80\x96", "\xE2\x88\xA5"},  // double vertical line -> parallel to
      {"\xE2\x80\x94", "\xE2\x80\x95"},  // em dash -> horizontal bar
      {"\xC2\xA2", "\xEF\xBF\xA0"},      // cent sign -> full-width
      {"\xC2\xA3", "\xEF\xBF\xA1"},      // pound sign -> full-width
      {"\xC2\xAC", "\xEF\xBF\xA2"},      // not sign -> full-width
  };
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
      ++i;
      continue;
    }
    if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBD &&
        static_cast<unsigned char>(utf8[i + 2]) >= 0x81 &&
        static_cast<unsigned char>(utf8[i + 2]) <= 0x9A) {
      // U+FF41..U+FF5A (full-width a..z) -> U+FF21..U+FF3A.
      out += static_cast<char>(0xEF);
      out += static_cast<char>(0xBC);
      // Full-width "a" (EF BD 81) becomes EF BC A1 and "z" (EF BD 9A) becomes EF BC BA; the second
      // byte changes along with the third.
      out += static_cast<char>(static_cast<unsigned char>(utf8[i + 2]) - 0x81 + 0xA1);
      i += 3;
      continue;
    }
    // The first byte gives the length of the character. A stray continuation byte counts as one,
    // and substr shortens a character cut off at the end, so malformed text is copied through and
    // the loop still ends.
    const size_t len = c < 0xC0 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    const std::string_view character = utf8.substr(i, len);
    std::string_view folded = character;
    if (c == 0xC2 || c == 0xE2 || c == 0xE3) {
      for (const auto& pair : kLookAlikes) {
        if (character == pair.from) folded = pair.to;
      }
    }
    out += folded;
    i += character.size();
  }
  return out;
}

bool ToPosixPath(std::string_view windowsCp932, std::string& posixUtf8) {
  detail::MappedPath mapped;
  if (!detail::MapPath(windowsCp932, mapped)) return false;
  posixUtf8 = std::move(mapped.posix);
  return true;
}

bool ToWindowsPath(std::string_view posixUtf8, std::string& windowsCp932) {
  if (posixUtf8.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string absolute = detail::AbsolutePosix(posixUtf8);
  detail::WindowsPathParts parts = PartsOfPosix(absolute);
  // A POSIX name may contain "\", but in a Windows path it would read as a separator and name
  // another file, so such a path has no Windows form.
  for (const std::string& c : parts.components) {
    if (c.find('\\') != std::string::npos) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
  }
  // AbsolutePosix has dropped the final slash, so it is taken from the original text. With no
  // components there is nothing for it to follow.
  parts.trailingSeparator = posixUtf8.back() == '/' && !parts.components.empty();
  auto cp932 = text::ToCp932(detail::JoinWindowsPath(parts));
  if (!cp932) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  windowsCp932 = std::move(*cp932);
  return true;
}

// The POSIX path under a drive's folder of a full drive path (UTF-8) that
// the file system would not take, by its text alone; false for any other.
static bool PosixTextOfDrivePath(std::string_view windowsCp932, std::string& posix) {
  // Text shorter than three bytes gives 0, which fails the letter test before the bytes at 1 and 2
  // are read.
  const char letter = windowsCp932.size() >= 3 ? windowsCp932[0] : 0;
  const bool drive = ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
                     windowsCp932[1] == ':' && (windowsCp932[2] == '\\' || windowsCp932[2] == '/');
  if (!drive) return false;
  const auto utf8 = text::ToUtf8(windowsCp932);
  detail::WindowsPathParts parts;
  std::string root;
  if (!utf8 || !detail::ParseWindowsPath(*utf8, parts) || parts.unc ||
      !GetDriveRoot(parts.drive, root))
    return false;
  posix = root;
  for (const std::string& c : parts.components) posix = Join(posix, c);
  if (posix.empty()) posix = "/";
  return true;
}

std::string PathForUser(std::string_view windowsCp932) {
  if (windowsCp932.empty()) return {};
  std::string posix;
  // The last error must be read directly after ToPosixPath. Only a name refused for its characters
  // gets the text-only form; after any other failure, or when that form fails too, the Windows
  // text is shown unchanged.
  if (!ToPosixPath(windowsCp932, posix) &&
      (GetLastError() != ERROR_INVALID_NAME || !PosixTextOfDrivePath(windowsCp932, posix)))
    return std::string(windowsCp932);
  const char last = windowsCp932.back();
  // A trailing "\\" is a separator only when it is not the second byte of a
  // double-byte character.
  bool trailing = false;
  if (last == '\\' || last == '/') {
    // Whether the last byte is a character of its own can only be told by stepping from the start:
    // in 0x95 0x5C the second byte looks like "\" but belongs to a kanji.
    size_t i = 0;
    while (i < windowsCp932.size()) {
      const auto c = static_cast<unsigned char>(windowsCp932[i]);
      const size_t len = text::IsLeadByte(c) && i + 1 < windowsCp932.size() ? 2 : 1;
      if (i + len == windowsCp932.size()) trailing = len == 1;
      i += len;
    }
  }
  // MapPath writes no trailing slash for a root, so "D:\" gets it here; for other folders it is
  // already there and must not be doubled.
  if (trailing && (posix.empty() || posix.back() != '/')) posix += '/';
  auto shown = text::ToCp932(posix);
  return shown ? std::move(*shown) : std::string(windowsCp932);
}

std::string NameOrPathForUser(std::string_view textCp932) {
  const bool drive = textCp932.size() >= 2 && textCp932[1] == ':' &&
                     std::isalpha(static_cast<unsigned char>(textCp932[0]));
  const bool share = textCp932.size() > 2 && textCp932[0] == '\\' && textCp932[1] == '\\';
  // Only text that begins as a drive or share path is translated. A bare file name would otherwise
  // be completed from the current folder and shown as a full path.
  return drive || share ? PathForUser(textCp932) : std::string(textCp932);
}

std::string RelativePathForUser(std::string_view relativeCp932) {
  std::string shown(relativeCp932);
  for (size_t i = 0; i < shown.size(); ++i) {
    // Steps over the second byte of a double-byte character, which may be 0x5C and would be
    // damaged if it became "/".
    if (text::IsLeadByte(static_cast<unsigned char>(shown[i])) && i + 1 < shown.size())
      ++i;
    else if (shown[i] == '\\')
      shown[i] = '/';
  }
  return shown;
}

std::string LayerStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is ignored, as it would move the state folder with the working folder. The
  // path is only put together here; the folder is not created.
  if (state && *state == '/') return std::string(state) + "/quillary";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state/quillary";
}

bool IsHiddenName(std::string_view name) {
  // The size test excludes "." and an empty name; "..." counts as hidden.
  return name.size() > 1 && name[0] == '.' && name != "..";
}

bool FitsNameBound(std::string_view nameCp932) {
  const std::optional<std::string> stored = text::ToUtf8(nameCp932);
  // The bound applies to the stored UTF-8 form: 86 half-width katakana are 86 bytes in CP932 but
  // 258 on disk, and are refused. It must stay equal to kMaxComponentBytes, which MapPathUtf8
  // enforces.
  return stored && !stored->empty() && stored->size() <= 255;
}

bool PathFromUser(std::string_view typedCp932, std::string& windowsCp932) {
  // Blanks can be trimmed byte by byte because neither a space nor a tab occurs as the second byte
  // of a CP932 character.
  std::string_view typed = typedCp932;
  while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t')) typed.remove_prefix(1);
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.remove_suffix(1);
  if (typed.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const bool drive = typed.size() >= 2 && typed[1] == ':' &&
                     ((typed[0] >= 'A' && typed[0] <= 'Z') || (typed[0] >= 'a' && typed[0] <= 'z'));
  // A drive letter or a leading "\" marks a Windows path; everything else is read as POSIX, so
  // "/home" is a folder of the file system and not of the current drive.
  if (drive || typed.front() == '\\') return GetFullWindowsPath(typed, windowsCp932);
  auto utf8 = text::ToUtf8(typed);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string posix(utf8->data(), utf8->size());
  // Only the user's own home is expanded; "~name" stays an ordinary relative name.
  if (posix == "~" || posix.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    // Dropping just the "~" keeps the slash: "~/a" becomes the home folder followed by "/a".
    posix = std::string(home) + posix.substr(1);
  }
  return ToWindowsPath(posix, windowsCp932);
}

bool PathFromArgument(std::string_view argumentCp932, std::string& windowsCp932) {
  if (argumentCp932.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Unlike typed text, an argument is not trimmed and "~" is not expanded, so blanks at its ends
  // stay part of the name.
  const char first = argumentCp932.front();
  const bool drive = argumentCp932.size() >= 2 && argumentCp932[1] == ':' &&
                     ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
  if (drive || first == '\\') return GetFullWindowsPath(argumentCp932, windowsCp932);
  const auto utf8 = text::ToUtf8(argumentCp932);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  detail::WindowsPathParts parts = PartsOfPosix(detail::AbsolutePosix(*utf8));
  parts.trailingSeparator =
      (utf8->back() == '/' || utf8->back() == '\\') && !parts.components.empty();
  // A name that holds "\" ("sub\a.txt") is a relative Windows form: its
  // parts are folded as the program folds them.
  const std::string joined = detail::JoinWindowsPath(parts);
  const auto cp932 = text::ToCp932(joined);
  // The second parse splits at "\" inside a name, which PartsOfPosix kept whole: "sub\..\a.txt"
  // ends as "a.txt" in the current folder. Where a character has no CP932 form the lossy text is
  // used, so the argument still yields a path.
  return GetFullWindowsPath(cp932 ? *cp932 : text::ToCp932Lossy(joined), windowsCp932);
}

bool GetFullWindowsPath(std::string_view windowsCp932, std::string& fullCp932) {
  auto utf8 = text::ToUtf8(windowsCp932);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  detail::WindowsPathParts parts;
  // Only completes and folds the text: the path need not exist, letter case stays as written, and
  // characters forbidden in names are not refused here.
  if (!detail::ParseWindowsPath(*utf8, parts)) return false;
  auto out = text::ToCp932(detail::JoinWindowsPath(parts));
  if (!out) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  fullCp932 = std::move(*out);
  return true;
}

namespace detail {

bool ParseWindowsPath(std::string_view utf8, WindowsPathParts& parts) {
  std::string s(utf8);
  // Works on UTF-8, where the bytes of "/" and "\" never occur inside another character. CP932
  // text must be converted before it comes here.
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  parts = WindowsPathParts{};
  if (s.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The long-path prefix is taken off and the rest handled as usual: "\\?\C:\a" becomes "C:\a" and
  // "\\?\UNC\srv\shr\x" becomes "\\srv\shr\x".
  if (s.rfind("\\\\?\\", 0) == 0) {
    s.erase(0, 4);
    if (s.rfind("UNC\\", 0) == 0) s = "\\\\" + s.substr(4);
  } else if (s.rfind("\\\\.\\", 0) == 0) {
    // Devices do not exist here.
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string rest;
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    if (s.size() == 2 || s[2] == '\\') {
      SetLastError(ERROR_BAD_PATHNAME);
      return false;
    }
    std::vector<std::string> comps = SplitComponents(std::string_view(s).substr(2), '\\');
    if (comps.size() < 2) {
      SetLastError(ERROR_BAD_NETPATH);
      return false;
    }
    parts.unc = true;
    parts.server = comps[0];
    parts.share = comps[1];
    // Server and share are set aside before folding, so ".." cannot remove them: "\\srv\shr\..\a"
    // stays in the share as "\\srv\shr\a".
    ApplyComponents(parts.components, {comps.begin() + 2, comps.end()});
    parts.trailingSeparator = s.back() == '\\';
    return true;
  } else if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    parts.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    rest = s.substr(2);
    // "D:a.txt" is relative to the current folder when that lies on D:, so in "D:\x" it means
    // "D:\x\a.txt". With the current folder on another drive it starts at the root of D:.
    if (rest.empty() || rest[0] != '\\') {
      WindowsPathParts cwd = CurrentParts();
      if (!cwd.unc && cwd.drive == parts.drive) parts.components = cwd.components;
    }
  } else {
    WindowsPathParts cwd = CurrentParts();
    parts.unc = cwd.unc;
    parts.drive = cwd.drive;
    parts.server = cwd.server;
    parts.share = cwd.share;
    // "\a" keeps only the drive or share of the current folder; "a" also keeps its components.
    if (s[0] != '\\') parts.components = cwd.components;
    rest = s;
  }
  ApplyComponents(parts.components, SplitComponents(rest, '\\'));
  parts.trailingSeparator = !rest.empty() && rest.back() == '\\' && !parts.components.empty();
  return true;
}

std::string JoinWindowsPath(const WindowsPathParts& parts) {
  std::string out;
  if (parts.unc) {
    out = "\\\\" + parts.server + "\\" + parts.share;
    for (const std::string& c : parts.components) out += "\\" + c;
    if (parts.trailingSeparator) out += "\\";
    return out;
  }
  // A drive root always carries its "\", giving "C:\", since "C:" alone would mean the current
  // folder there. A share root has one only when `trailingSeparator` is set.
  out = std::string(1, parts.drive) + ":\\";
  for (size_t i = 0; i < parts.components.size(); ++i) {
    if (i) out += "\\";
    out += parts.components[i];
  }
  if (parts.trailingSeparator && !parts.components.empty()) out += "\\";
  return out;
}

bool MapPath(std::string_view windowsCp932, MappedPath& out) {
  auto utf8 = text::ToUtf8(windowsCp932);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return MapPathUtf8(*utf8, out);
}

bool MapPathUtf8(std::string_view windowsUtf8, MappedPath& out) {
  WindowsPathParts parts;
  if (!ParseWindowsPath(windowsUtf8, parts)) return false;
  // Checks every component, including those taken from the current folder, before any root is
  // looked up, so a bad name is reported even when the drive does not exist.
  for (const std::string& c : parts.components) {
    for (unsigned char ch : c) {
      if (IsForbiddenInName(ch)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
    }
    if (c.size() > kMaxComponentBytes) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
  }
  std::string root;
  size_t consumed = 0;
  if (parts.unc) {
    DWORD error = 0;
    // `consumed` counts leading components already contained in `root`, because a sub-folder of
    // the share is what is mounted; the walk below must skip them.
    if (!ResolveShareRoot(parts.server, parts.share, parts.components, root, consumed, error)) {
      SetLastError(error);
      return false;
    }
  } else if (!GetDriveRoot(parts.drive, root)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }

  std::string path = root;
  bool exists = true;
  for (size_t i = consumed; i < parts.components.size(); ++i) {
    const std::string& name = parts.components[i];
    std::string candidate = Join(path, name);
    // After the first missing name the rest is taken as written, without touching the disk. If
    // only "docs" exists, "Docs\New\a.txt" becomes "docs/New/a.txt" below the root, which lets new
    // files and folders be named.
    if (exists) {
      struct stat st {};
      // lstat does not follow a link in the last place, so a link with a missing target still
      // counts as an entry and keeps its name. An exact spelling wins before other cases are
      // searched.
      if (lstat(candidate.c_str(), &st) != 0) {
        std::string found;
        if (errno == ENOENT && FindNameIgnoringCase(path, name, found)) {
          candidate = Join(path, found);
        } else {
          exists = false;
        }
      }
    }
    path = std::move(candidate);
  }
  if (path.empty()) path = "/";
  out.isRoot = consumed == parts.components.size();
  // Keeps the caller's spelling, while `posix` may hold the one found on disk. Not being a root
  // means at least one component is left, so back() is valid.
  out.writtenName = out.isRoot ? "" : parts.components.back();
  if (parts.trailingSeparator && !out.isRoot) path += "/";
  out.posix = std::move(path);
  return true;
}

std::string AbsolutePosix(std::string_view posix) {
  std::vector<std::string> comps;
  if (posix.empty() || posix[0] != '/') {
    char buffer[4096];
    if (getcwd(buffer, sizeof(buffer))) comps = SplitComponents(buffer, '/');
  }
  // ".." is folded by text, so after a symbolic link it removes the link's name instead of going
  // to the parent of its target. "/a/./b//../c" gives "/a/c".
  ApplyComponents(comps, SplitComponents(posix, '/'));
  std::string out;
  for (const std::string& c : comps) out += "/" + c;
  return out.empty() ? "/" : out;
}

DWORD SetErrorForPath(int err, const std::string& posix) {
  if (err == ENOENT) {
    std::string p = posix;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    // The parent of "/a" is "/", that of a bare name is the working folder, and that of "/a/b/" is
    // "/a" once the trailing slashes are gone.
    std::string parent = slash == 0 ? "/" : slash == std::string::npos ? "." : p.substr(0, slash);
    struct stat st {};
    // A parent that exists but is not a folder also counts as a missing path.
    DWORD code = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                       : ERROR_PATH_NOT_FOUND;
    SetLastError(code);
    return code;
  }
  return win::SetLastErrorFromErrno(err);
}

bool ToProgramName(std::string_view utf8, std::string& cp932) {
  for (unsigned char c : utf8) {
    // "\" is legal in a POSIX name but would split it when the program hands the name back, so
    // such entries are withheld.
    if (c == '\\' || IsForbiddenInName(c)) return false;
  }
  auto converted = text::ToCp932(utf8);
  // One byte is left for the closing NUL, so the CP932 form may have at most MAX_PATH - 1 bytes.
  if (!converted || converted->size() >= MAX_PATH) return false;
  cp932 = std::move(*converted);
  return true;
}

DWORD CopyToBuffer(std::string_view s, char* buffer, DWORD size) {
  // "abc" with size 4 is copied and returns 3; with size 3, or with no buffer, it returns 4. A
  // result below `size` therefore means success when a buffer was given.
  if (!buffer || s.size() + 1 > size) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = 0;
  return static_cast<DWORD>(s.size());
}

}  // namespace detail
}  // namespace platform::fs
