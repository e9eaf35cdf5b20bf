// FindFirstFile / FindNextFile: a folder listing in a stable order ("." and
// ".." first, then names ignoring case), filtered by a Windows pattern.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fs/fileapi.h"
#include "platform/fs/find_stats.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "platform/win/handles.h"

namespace platform::fs {
namespace {

// Answers a find call from a complete list made at the start. FindFirst splits the path into
// folder and pattern, reads the folder once, keeps the names that match and sorts them into a
// CFindObject. It returns the first record and registers the object as a handle, from which
// FindNextFile hands out one record per call until FindClose. Changes in the folder after the
// first call are therefore not seen. Names with no form for the program are counted in the object
// and, for the whole process, in this atomic counter.
std::atomic<ULONGLONG> g_skipped{0};

class CFindObject : public win::CKernelObject {
 public:
  // Filled completely before the handle is registered; afterwards only the position below moves.
  std::vector<WIN32_FIND_DATA> entries;
  // Index of the record the next FindNextFile call returns; equal to the size of entries once the
  // listing is used up.
  size_t next = 0;
  DWORD skipped = 0;
};

// Code points of a UTF-8 string, folded for comparison.
std::vector<char32_t> FoldedCodePoints(std::string_view utf8) {
  // Folding comes first, so that pattern and name go through the same change and Glob can compare
  // plain numbers.
  std::string folded = FoldFileNameCase(utf8);
  std::vector<char32_t> out;
  for (size_t i = 0; i < folded.size();) {
    auto c = static_cast<unsigned char>(folded[i]);
    // The lead byte gives the length of the sequence. C3 A9 has length 2: C3 leaves the bits 03,
    // and shifting by 6 and adding 29 from A9 gives E9, one element, so that "?" takes one
    // character and not one byte.
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // The second condition stops at the end of the string when the last sequence is cut short.
    for (size_t k = 1; k < len && i + k < folded.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(folded[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Matches the pattern from pi against the name from ni; both must be used up together for a match.
bool Glob(const std::vector<char32_t>& p, size_t pi, const std::vector<char32_t>& n, size_t ni) {
  while (pi < p.size()) {
    if (p[pi] == U'*') {
      while (pi < p.size() && p[pi] == U'*') ++pi;
      if (pi == p.size()) return true;
      // Tries each length the star can take, from nothing to the whole rest, hence k up to and
      // including n.size(). For "*b" and "ab", k = 0 fails on "a" and k = 1 matches.
      for (size_t k = ni; k <= n.size(); ++k) {
        if (Glob(p, pi, n, k)) return true;
      }
      return false;
    }
    if (ni >= n.size()) return false;
    if (p[pi] != U'?' && p[pi] != n[ni]) return false;
    ++pi;
    ++ni;
  }
  return ni == n.size();
}

// Windows pattern rules: "*" and "*.*" take every name, a final ".*" also
// takes names without an extension, a final "." only names without one.
bool MatchPattern(const std::string& patternUtf8, const std::string& nameUtf8) {
  if (patternUtf8 == "*" || patternUtf8 == "*.*") return true;
  std::vector<char32_t> p = FoldedCodePoints(patternUtf8);
  std::vector<char32_t> n = FoldedCodePoints(nameUtf8);
  if (Glob(p, 0, n, 0)) return true;
  // With "a.*" and the name "a" the first Glob fails for want of a dot; cutting the last two
  // characters leaves "a", which matches.
  if (p.size() >= 2 && p[p.size() - 2] == U'.' && p.back() == U'*') {
    std::vector<char32_t> base(p.begin(), p.end() - 2);
    return Glob(base, 0, n, 0);
  }
  // With "*." and the name "readme" the cut pattern is "*" and matches. A name that holds a dot
  // does not get this second try.
  if (p.size() >= 2 && p.back() == U'.' && std::find(n.begin(), n.end(), U'.') == n.end()) {
    std::vector<char32_t> base(p.begin(), p.end() - 1);
    return Glob(base, 0, n, 0);
  }
  return false;
}

// dirFd and name locate the entry when dirFd is an open folder (AT_FDCWD: posix alone).
bool FillEntry(int dirFd, const char* name, const std::string& posix, const std::string& cp932Name,
               WIN32_FIND_DATA& data) {
  detail::FileFacts facts;
  // On false the caller's record is untouched, as it is cleared only after the facts were read.
  if (!detail::ReadFileFactsAt(dirFd, name, posix, facts)) return false;
  data = WIN32_FIND_DATA{};
  data.dwFileAttributes = facts.attributes;
  data.ftCreationTime = facts.creation;
  data.ftLastAccessTime = facts.lastAccess;
  data.ftLastWriteTime = facts.lastWrite;
  // The size is split into two 32-bit halves: 0x100000005 becomes high 1 and low 5.
  data.nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(facts.size & 0xFFFFFFFF);
  // The extra byte copies the terminating zero.
  std::memcpy(data.cFileName, cp932Name.c_str(), cp932Name.size() + 1);
  return true;
}

// One matched entry while it waits to be sorted; the UTF-8 name decides between equal sort keys.
struct Listed {
  std::string sortKey;
  std::string utf8;
  WIN32_FIND_DATA data;
};

}  // namespace

DWORD GetFindSkippedCount(HANDLE findHandle) {
  auto* find = win::LookupHandle<CFindObject>(findHandle);
  return find ? find->skipped : 0;
}

ULONGLONG GetSkippedNameCount() { return g_skipped.load(); }

}  // namespace platform::fs

using namespace platform::fs;

namespace {

HANDLE FindFirst(LPCSTR lpFileName, LPWIN32_FIND_DATA lpFindFileData, bool directoriesOnly) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Converted before the path is split, because the second byte of a CP932 character can be 0x5C,
  // the backslash, and would be taken for a separator.
  auto utf8 = platform::text::ToUtf8(lpFileName);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = *utf8;
  std::replace(path.begin(), path.end(), '/', '\\');
  size_t cut = path.rfind('\\');
  std::string folder, pattern;
  if (cut == std::string::npos) {
    // "C:*.txt" has no backslash but a drive: folder "C:", pattern "*.txt". A bare "*.txt" is
    // looked up in ".".
    bool drive = path.size() >= 2 && path[1] == ':';
    folder = drive ? path.substr(0, 2) : ".";
    pattern = drive ? path.substr(2) : path;
  } else {
    // The separator stays with the folder, so "C:\*.txt" gives "C:\" and not "C:".
    folder = path.substr(0, cut + 1);
    pattern = path.substr(cut + 1);
  }
  // A path that ends in a separator names no entry, so "C:\data\" finds nothing.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool wild = pattern.find_first_of("*?") != std::string::npos;

  auto find = std::make_unique<CFindObject>();
  if (!wild) {
    // A plain name: that one entry, under the name it is stored with.
    detail::MappedPath mapped;
    if (!detail::MapPathUtf8(path, mapped)) return INVALID_HANDLE_VALUE;
    struct stat st {};
    if (mapped.isRoot || stat(mapped.posix.c_str(), &st) != 0) {
      if (!mapped.isRoot) {
        detail::SetErrorForPath(errno, mapped.posix);
      } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
      }
      return INVALID_HANDLE_VALUE;
    }
    // Taken from the mapped path and not from the caller's text, whose case may differ from the
    // stored name.
    std::string stored = mapped.posix.substr(mapped.posix.rfind('/') + 1);
    std::string cp932;
    WIN32_FIND_DATA data;
    if (!detail::ToProgramName(stored, cp932)) {
      find->skipped = 1;
      ++g_skipped;
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    if (!FillEntry(AT_FDCWD, mapped.posix.c_str(), mapped.posix, cp932, data)) {
      return INVALID_HANDLE_VALUE;
    }
    find->entries.push_back(data);
  } else {
    detail::MappedPath mapped;
    if (!detail::MapPathUtf8(folder, mapped)) return INVALID_HANDLE_VALUE;
    std::string dirPath = mapped.posix;
    while (dirPath.size() > 1 && dirPath.back() == '/') dirPath.pop_back();
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) {
        SetLastError(ERROR_PATH_NOT_FOUND);
      } else {
        platform::win::SetLastErrorFromErrno(err);
      }
      return INVALID_HANDLE_VALUE;
    }
    std::vector<Listed> listed;
    auto base = [&](const std::string& name) {
      return dirPath == "/" ? "/" + name : dirPath + "/" + name;
    };
    while (dirent* d = readdir(dir)) {
      std::string name = d->d_name;
      bool dots = name == "." || name == "..";
      // The root of a drive or a share lists no "." and "..", as on Windows.
      if (dots && mapped.isRoot) continue;
      // Matching comes before the conversion, so that only names the caller asked for count as
      // skipped.
      if (!MatchPattern(pattern, name)) continue;
      std::string cp932;
      if (!detail::ToProgramName(name, cp932)) {
        ++find->skipped;
        continue;
      }
      // A caller that wants folders only is spared reading the facts of the
      // files; entries of unknown type and links are read, they may be folders.
      if (directoriesOnly && d->d_type != DT_DIR && d->d_type != DT_LNK &&
          d->d_type != DT_UNKNOWN) {
        continue;
      }
      Listed item;
      std::string posix = name == "." ? dirPath : name == ".." ? dirPath + "/.." : base(name);
      // vanished meanwhile, or a broken link
      if (!FillEntry(dirfd(dir), d->d_name, posix, cp932, item.data)) continue;
      // The bytes 1 and 2 put "." and ".." ahead of names that begin with a printable character.
      item.sortKey = (name == "."    ? std::string("\x01")
                      : name == ".." ? std::string("\x02")
                                     : "") +
                     FoldFileNameCase(name);
      item.utf8 = name;
      listed.push_back(std::move(item));
    }
    closedir(dir);
    g_skipped += find->skipped;
    // The entries are sorted by reference: each carries a whole find record.
    std::vector<const Listed*> order;
    order.reserve(listed.size());
    for (const Listed& l : listed) order.push_back(&l);
    // Names that differ only in case have equal keys; comparing the UTF-8 names then keeps their
    // order the same on each listing, whatever order readdir gave.
    std::sort(order.begin(), order.end(), [](const Listed* a, const Listed* b) {
      return a->sortKey != b->sortKey ? a->sortKey < b->sortKey : a->utf8 < b->utf8;
    });
    find->entries.reserve(order.size());
    for (const Listed* l : order) find->entries.push_back(l->data);
    if (find->entries.empty()) {
      // Names left out still count in GetSkippedNameCount.
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
  }
  *lpFindFileData = find->entries[0];
  // Entry 0 has just been handed out.
  find->next = 1;
  SetLastError(NO_ERROR);
  return platform::win::RegisterHandle(std::move(find));
}

}  // namespace

HANDLE FindFirstFile(LPCSTR lpFileName, LPWIN32_FIND_DATA lpFindFileData) {
  return FindFirst(lpFileName, lpFindFileData, false);
}

HANDLE FindFirstFileEx(LPCSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                       FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter,
                       DWORD dwAdditionalFlags) {
  // A search filter or additional flag is refused rather than ignored, so the caller does not take
  // an unfiltered listing for a filtered one.
  if (fInfoLevelId >= FindExInfoMaxInfoLevel || fSearchOp > FindExSearchLimitToDirectories ||
      lpSearchFilter || dwAdditionalFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return FindFirst(lpFileName, static_cast<LPWIN32_FIND_DATA>(lpFindFileData),
                   fSearchOp == FindExSearchLimitToDirectories);
}

BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATA lpFindFileData) {
  auto* find = platform::win::LookupHandle<CFindObject>(hFindFile);
  if (!find || !lpFindFileData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The position stays at the end, so further calls keep returning ERROR_NO_MORE_FILES.
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // The lookup by type comes first, so that CloseHandle is reached only with a handle that is
  // found as a CFindObject.
  if (!platform::win::LookupHandle<CFindObject>(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hFindFile);
}
