// SHFileOperation: delete (to the freedesktop trash when undo is asked
// for), copy, move and rename of files and folder trees.
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/fs/delete_question.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/internal.h"
#include "platform/fs/path_map.h"
#include "platform/fs/shell_ops.h"
#include "platform/text/cp932.h"

namespace platform::fs {
namespace {

std::mutex g_questionLock;
ReplaceQuestion g_question;

enum class Outcome { Done, Skipped, Cancelled, Failed };

struct Operation {
  FILEOP_FLAGS flags = 0;
  bool replaceAll = false;
  bool skipAll = false;
  DWORD error = 0;
};

std::vector<std::string> SplitList(LPCSTR list) {
  std::vector<std::string> items;
  if (!list) return items;
  for (const char* p = list; *p; p += std::strlen(p) + 1) items.emplace_back(p);
  return items;
}

bool Exists(const std::string& posix, struct stat* st = nullptr) {
  struct stat local {};
  return lstat(posix.c_str(), st ? st : &local) == 0;
}

std::string Child(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Strip(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string BaseName(const std::string& posix) {
  std::string p = Strip(posix);
  return p.substr(p.rfind('/') + 1);
}

// Whether an existing target may be replaced.
Outcome AskReplace(Operation& op, const std::string& targetPosix) {
  if ((op.flags & FOF_NOCONFIRMATION) || op.replaceAll) return Outcome::Done;
  if (op.skipAll) return Outcome::Skipped;
  ReplaceQuestion question;
  {
    std::lock_guard guard(g_questionLock);
    question = g_question;
  }
  std::string windows;
  if (!question || !ToWindowsPath(targetPosix, windows)) return Outcome::Skipped;
  switch (question(windows)) {
    case ReplaceAnswer::ReplaceAll:
      op.replaceAll = true;
      return Outcome::Done;
    case ReplaceAnswer::Replace:
      return Outcome::Done;
    case ReplaceAnswer::Cancel:
      return Outcome::Cancelled;
    case ReplaceAnswer::SkipAll:
      op.skipAll = true;
      break;
    case ReplaceAnswer::Skip:
      break;
  }
  return Outcome::Skipped;
}

Outcome Fail(Operation& op, DWORD error) {
  if (!op.error) op.error = error;
  return Outcome::Failed;
}

// The path of the folder that holds `path` (without a closing "/").
std::string HolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder that holds `posix` (opened as the program names it) and the
// entry's name in it; -1 with the last error set when it cannot be opened.
int OpenHolder(const std::string& posix, std::string& name) {
  const std::string path = Strip(posix);
  name = path.substr(path.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  const std::string holder = HolderOf(path);
  const int fd = open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) detail::SetErrorForPath(errno, holder);
  return fd;
}

// Whether `a` and `b` are the same entry of the same volume.
bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves `posix` to the trash when the path still leads to the entry looked
// at (`st`, in the folder held as holderFd): the trash
// takes a path, and a folder on the way swapped for a link since would
// send something else there.
bool MoveToTrash(const std::string& posix, int holderFd, const struct stat& st, DWORD& error) {
  const std::string path = Strip(posix);
  struct stat now {};
  struct stat holder {};
  struct stat holderNow {};
  if (lstat(path.c_str(), &now) != 0 || !SameEntry(now, st) || fstat(holderFd, &holder) != 0 ||
      stat(HolderOf(path).c_str(), &holderNow) != 0 || !SameEntry(holder, holderNow)) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
  GError* gerror = nullptr;
  bool ok = g_file_trash(file, nullptr, &gerror);
  g_object_unref(file);
  if (ok) {
    detail::ForgetStoredAttributes(posix);
    return true;
  }
  error = ERROR_ACCESS_DENIED;
  if (gerror && gerror->domain == G_IO_ERROR) {
    if (gerror->code == G_IO_ERROR_NOT_FOUND) error = ERROR_FILE_NOT_FOUND;
    if (gerror->code == G_IO_ERROR_NOT_SUPPORTED) error = ERROR_NOT_SUPPORTED;
    if (gerror->code == G_IO_ERROR_NO_SPACE) error = ERROR_DISK_FULL;
  }
  if (gerror) g_error_free(gerror);
  return false;
}

// Runs `step` on every entry of the folder `src` and its namesake under
// `dst`, in name order so that the questions come in a stable order. Stops at
// a cancel; otherwise Done, or the last outcome that was not Done.
Outcome ForEachChild(Operation& op, const std::string& src, const std::string& dst,
                     Outcome (*step)(Operation&, const std::string&, const std::string&)) {
  DIR* dir = opendir(src.c_str());
  if (!dir) return Fail(op, win::ErrorFromErrno(errno));
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  Outcome result = Outcome::Done;
  for (const std::string& name : names) {
    Outcome o = step(op, Child(src, name), Child(dst, name));
    if (o == Outcome::Cancelled) return o;
    if (o != Outcome::Done) result = o;
  }
  return result;
}

Outcome CopyTree(Operation& op, const std::string& src, const std::string& dst);
Outcome MoveTree(Operation& op, const std::string& src, const std::string& dst);

Outcome CopyFileItem(Operation& op, const std::string& src, const std::string& dst) {
  struct stat st {};
  if (Exists(dst, &st)) {
    if (S_ISDIR(st.st_mode)) return Fail(op, ERROR_ALREADY_EXISTS);
    Outcome answer = AskReplace(op, dst);
    if (answer != Outcome::Done) return answer;
  }
  if (!detail::CopyOneFile(src, dst, false)) return Fail(op, GetLastError());
  return Outcome::Done;
}

Outcome CopyTree(Operation& op, const std::string& src, const std::string& dst) {
  struct stat st {};
  if (stat(src.c_str(), &st) != 0) return Fail(op, win::ErrorFromErrno(errno));
  if (!S_ISDIR(st.st_mode)) return CopyFileItem(op, src, dst);
  struct stat dstStat {};
  if (Exists(dst, &dstStat)) {
    if (!S_ISDIR(dstStat.st_mode)) return Fail(op, ERROR_ALREADY_EXISTS);
  } else if (mkdir(dst.c_str(), st.st_mode & 0777) != 0) {
    return Fail(op, win::ErrorFromErrno(errno));
  }
  return ForEachChild(op, src, dst, CopyTree);
}

Outcome MoveTree(Operation& op, const std::string& src, const std::string& dst) {
  struct stat srcStat {
  }, dstStat{};
  if (lstat(src.c_str(), &srcStat) != 0) return Fail(op, win::ErrorFromErrno(errno));
  bool dstExists = Exists(dst, &dstStat);
  if (!dstExists) {
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0 ||
        (errno == EINVAL && rename(src.c_str(), dst.c_str()) == 0)) {
      detail::MoveStoredAttributes(src, dst);
      return Outcome::Done;
    }
    if (errno != EXDEV) return Fail(op, win::ErrorFromErrno(errno));
  }
  if (!S_ISDIR(srcStat.st_mode)) {
    // A file onto an existing one, or onto another file system.
    if (dstExists) {
      if (S_ISDIR(dstStat.st_mode)) return Fail(op, ERROR_ALREADY_EXISTS);
      Outcome answer = AskReplace(op, dst);
      if (answer != Outcome::Done) return answer;
      if (rename(src.c_str(), dst.c_str()) == 0) {
        detail::MoveStoredAttributes(src, dst);
        return Outcome::Done;
      }
      if (errno != EXDEV) return Fail(op, win::ErrorFromErrno(errno));
    }
    if (!detail::CopyOneFile(src, dst, false)) return Fail(op, GetLastError());
    if (unlink(src.c_str()) != 0) return Fail(op, win::ErrorFromErrno(errno));
    detail::ForgetStoredAttributes(src);
    return Outcome::Done;
  }
  // A folder: merged into an existing one, or carried to another file system
  // entry by entry; the source folder goes when it is empty.
  if (dstExists && !S_ISDIR(dstStat.st_mode)) return Fail(op, ERROR_ALREADY_EXISTS);
  if (!dstExists && mkdir(dst.c_str(), srcStat.st_mode & 0777) != 0) {
    return Fail(op, win::ErrorFromErrno(errno));
  }
  Outcome result = ForEachChild(op, src, dst, MoveTree);
  if (result == Outcome::Cancelled) return result;
  if (result == Outcome::Done && rmdir(src.c_str()) != 0) {
    return Fail(op, win::ErrorFromErrno(errno));
  }
  return result;
}

// Deletes a file or a folder tree. The entry is looked at and removed
// through the descriptor of the folder holding it, and a tree is emptied
// folder by folder through their descriptors, never following a link and
// never entering another volume: a folder that someone swaps for a link
// while the delete runs loses the link, never what it points to.
bool DeleteItem(const std::string& posix, bool toTrash, DWORD& error) {
  std::string name;
  const int holder = OpenHolder(posix, name);
  if (holder < 0) {
    error = GetLastError() == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : GetLastError();
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{holder};
  struct stat st {};
  if (fstatat(holder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (toTrash) return MoveToTrash(posix, holder, st, error);
  if (S_ISDIR(st.st_mode)) {
    if (!detail::RemoveTreeAt(holder, name, true)) {
      error = GetLastError();
      return false;
    }
  } else if (unlinkat(holder, name.c_str(), 0) != 0) {
    error = win::ErrorFromErrno(errno);
    return false;
  }
  detail::ForgetStoredAttributes(posix);
  return true;
}

// The sources a pFrom entry names: itself, or what its wildcard matches.
bool ExpandSource(const std::string& entry, bool filesOnly, std::vector<std::string>& out,
                  bool& wildcard) {
  auto utf8 = text::ToUtf8(entry);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  size_t cut = utf8->find_last_of("\\/");
  std::string last = cut == std::string::npos ? *utf8 : utf8->substr(cut + 1);
  if (last.find_first_of("*?") == std::string::npos) {
    detail::MappedPath mapped;
    if (!detail::MapPathUtf8(*utf8, mapped)) return false;
    if (!Exists(Strip(mapped.posix))) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    out.push_back(Strip(mapped.posix));
    return true;
  }
  wildcard = true;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(entry.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  detail::MappedPath folder;
  bool ok = detail::MapPathUtf8(cut == std::string::npos ? "." : utf8->substr(0, cut + 1), folder);
  do {
    std::string name = data.cFileName;
    if (!ok || name == "." || name == "..") continue;
    if (filesOnly && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    auto nameUtf8 = text::ToUtf8(name);
    if (nameUtf8) out.push_back(Child(Strip(folder.posix), *nameUtf8));
  } while (FindNextFile(find, &data));
  FindClose(find);
  return ok;
}

// True when `path` is `folder` itself or lies inside it.
bool IsSameOrInside(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool MakeFolderPath(const std::string& posix) {
  for (size_t pos = 1; pos <= posix.size(); ++pos) {
    if (pos != posix.size() && posix[pos] != '/') continue;
    std::string prefix = posix.substr(0, pos);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

void SetReplaceQuestion(ReplaceQuestion question) {
  std::lock_guard guard(g_questionLock);
  g_question = std::move(question);
}

}  // namespace platform::fs

using namespace platform::fs;

int SHFileOperation(LPSHFILEOPSTRUCT lpFileOp) {
  if (!lpFileOp || !lpFileOp->pFrom) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  lpFileOp->fAnyOperationsAborted = FALSE;
  Operation op;
  op.flags = lpFileOp->fFlags;
  auto finish = [&](DWORD error) {
    SetLastError(error);
    return static_cast<int>(error);
  };

  std::vector<std::string> sources;
  bool wildcard = false;
  for (const std::string& entry : SplitList(lpFileOp->pFrom)) {
    if (!ExpandSource(entry, op.flags & FOF_FILESONLY, sources, wildcard)) {
      return finish(GetLastError());
    }
  }
  std::vector<std::string> targets = SplitList(lpFileOp->pTo);

  Outcome outcome = Outcome::Done;
  switch (lpFileOp->wFunc) {
    case FO_DELETE:
      if (!(op.flags & FOF_NOCONFIRMATION) &&
          !detail::ConfirmDelete(sources, !(op.flags & FOF_ALLOWUNDO))) {
        lpFileOp->fAnyOperationsAborted = TRUE;
        return finish(ERROR_CANCELLED);
      }
      for (const std::string& src : sources) {
        DWORD error = 0;
        if (!DeleteItem(src, op.flags & FOF_ALLOWUNDO, error)) return finish(error);
      }
      return finish(0);

    case FO_RENAME: {
      if (sources.size() != 1 || targets.size() != 1) return finish(ERROR_INVALID_PARAMETER);
      detail::MappedPath to;
      if (!detail::MapPath(targets[0], to)) return finish(GetLastError());
      detail::MappedPath from;
      from.posix = sources[0];
      if (!detail::MoveOne(from, to, 0)) return finish(GetLastError());
      return finish(0);
    }

    case FO_COPY:
    case FO_MOVE: {
      bool multiDest = op.flags & FOF_MULTIDESTFILES;
      if (targets.empty() || (multiDest && targets.size() != sources.size())) {
        return finish(ERROR_INVALID_PARAMETER);
      }
      std::vector<std::string> destPosix;
      for (const std::string& t : targets) {
        detail::MappedPath mapped;
        if (!detail::MapPath(t, mapped)) return finish(GetLastError());
        destPosix.push_back(Strip(mapped.posix));
      }
      bool intoFolder = false;
      if (!multiDest) {
        struct stat st {};
        bool exists = stat(destPosix[0].c_str(), &st) == 0;
        intoFolder = exists && S_ISDIR(st.st_mode);
        if (!exists && (sources.size() > 1 || wildcard)) {
          if (!MakeFolderPath(destPosix[0])) return finish(platform::win::ErrorFromErrno(errno));
          intoFolder = true;
        }
      }
      for (size_t i = 0; i < sources.size(); ++i) {
        std::string dst = multiDest    ? destPosix[i]
                          : intoFolder ? Child(destPosix[0], BaseName(sources[i]))
                                       : destPosix[0];
        struct stat srcStat {};
        if (IsSameOrInside(dst, sources[i]) && stat(sources[i].c_str(), &srcStat) == 0 &&
            S_ISDIR(srcStat.st_mode)) {
          // The walk would meet its own output: a copy that never ends, or a
          // move that merges the folder into itself and removes its empty
          // subfolders.
          outcome = Fail(op, ERROR_INVALID_PARAMETER);
          continue;
        }
        Outcome o = lpFileOp->wFunc == FO_COPY ? CopyTree(op, sources[i], dst)
                                               : MoveTree(op, sources[i], dst);
        if (o == Outcome::Cancelled) {
          lpFileOp->fAnyOperationsAborted = TRUE;
          return finish(ERROR_CANCELLED);
        }
        if (o == Outcome::Failed) outcome = o;
      }
      return finish(outcome == Outcome::Failed ? op.error : 0);
    }

    default:
      return finish(ERROR_INVALID_PARAMETER);
  }
}
