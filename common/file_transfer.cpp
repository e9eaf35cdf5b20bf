/*
 * Moves, copies, renames and deletes single files and whole folder trees. Block-wise copying runs
 * through CloneFileWithProgress, which checks the source, the free space and the target before
 * CopyBlocks moves any data and asks a callback before each block. The move functions build on it:
 * copy, delete the source, and delete the copy again when the source will not go. The callback
 * takes no context argument, so the dialog reaches StandardCopyProgress through g_progressDialog,
 * which is set for one operation and cleared after it.
 */
#include "common/file_transfer.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "common/file_utils.h"
#include "common/message_util.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/win/message_text.h"

using common::EndsWithCharSjis;
using common::FindLastSjis;
using common::detail::ShowOkMessage;

namespace {

constexpr DWORD kBlockSize = 0x10000;
// Codes for an I/O failure the system gave no code for.
constexpr DWORD kErrorWriteFault = 29;
constexpr DWORD kErrorReadFault = 30;

// The dialog of the MoveDocumentFile or CloneFileWithDialog in progress;
// copies are never nested.
IFileOpProgress* g_progressDialog = nullptr;

std::string Join(const std::string& folder, const std::string& name) {
  return EndsWithCharSjis(folder, '\\') ? folder + name : folder + "\\" + name;
}

std::string WithTrailingBackslash(const std::string& path) {
  return EndsWithCharSjis(path, '\\') ? path : path + "\\";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The files and sub-folders of a folder ("." and ".." left out). With
// `folderLinks`, links to folders are listed there instead of among the
// folders, for walks that must not leave the tree or loop through them.
bool ListFolder(const std::string& folder, std::vector<std::string>& files,
                std::vector<std::string>& folders,
                std::vector<std::string>* folderLinks = nullptr) {
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(Join(folder, "*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      files.push_back(name);
    } else if (folderLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      folderLinks->push_back(name);
    } else {
      folders.push_back(name);
    }
  } while (FindNextFile(find, &data));
  // Closed before the callers delete or recurse; an open search would keep the folder itself from
  // being removed.
  FindClose(find);
  return true;
}

// Cuts a byte count to the int the callback takes: 3 GiB (3221225472) becomes 2147483647, where a
// plain cast would give a negative number.
int CutToInt(ULONGLONG value) {
  return static_cast<int>(std::min<ULONGLONG>(value, static_cast<ULONGLONG>(INT_MAX)));
}

// Shows a failed open, read or write: the program's own text when it has
// one, else the system's text with the code.
void ShowFileError(DWORD error) {
  std::string text;
  if (!GetFileErrorText(error, text)) {
    char buffer[512] = {};
    // IGNORE_INSERTS is needed because no arguments are passed for the placeholders that some
    // system messages contain.
    DWORD n = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            error, 0, buffer, sizeof(buffer), nullptr);
    std::string system(buffer, n);
    while (!system.empty() && (system.back() == '\n' || system.back() == '\r')) system.pop_back();
    text = system + " (" + std::to_string(error) + ")";
  }
  ShowOkMessage(text);
}

// Must run right after the failed call, before another system call replaces its code. The fallback
// keeps a failure from coming back as 0, which means success.
DWORD LastErrorOr(DWORD fallback) {
  DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

HWND MainWindowHandle() {
  wxWindow* main = AfxGetMainWnd();
  return main != nullptr ? platform::ui::GetHwnd(main) : nullptr;
}

// Copies the open source into the open target; 0 or the failure code.
int CopyBlocks(HANDLE source, HANDLE target, ULONGLONG size, TransferProgressCallback callback) {
  std::vector<char> buffer(kBlockSize);
  ULONGLONG done = 0;
  while (done < size) {
    if (callback != nullptr) {
      // Leaves before the next read; the partial target is removed by CloneFileWithProgress, not
      // here.
      if (int answer = callback(1, CutToInt(done), CutToInt(size)); answer != 0) return answer;
    }
    const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(kBlockSize, size - done));
    DWORD got = 0;
    DWORD error = 0;
    SetLastError(0);
    if (!ReadFile(source, buffer.data(), want, &got, nullptr)) {
      error = LastErrorOr(kErrorReadFault);
    } else if (got == 0) {
      error = ERROR_HANDLE_EOF;  // the source became shorter meanwhile
    } else {
      DWORD written = 0;
      SetLastError(0);
      // A write that takes fewer bytes than given is a failure too, but it may set no code. The
      // last error was cleared so that the fallback is used then, not a stale code.
      if (!WriteFile(target, buffer.data(), got, &written, nullptr) || written != got) {
        error = LastErrorOr(kErrorWriteFault);
      }
    }
    if (error != 0) {
      if (callback != nullptr) callback(2, 0, 0);
      ShowFileError(error);
      return static_cast<int>(error);
    }
    done += got;
  }
  return 0;
}

}  // namespace

// ---- progress callbacks ----

int StandardCopyProgress(int phase, int, int) {
  if (g_progressDialog == nullptr) return 0;
  if (phase == 1) {
    if (g_progressDialog->IsCancelled() != 0) {
      g_progressDialog->SetFileText("キャンセル処理中...", "");
      return -1;
    }
  } else if (phase == 2) {
    g_progressDialog->SetFileText("キャンセル処理中...", "");
  }
  return 0;
}

int NeverCancelCopyProgress(int, int, int) { return 0; }

// ---- deletion and renaming ----

int ShellDeleteFile(const std::string& path, HWND owner, bool confirm) {
  return ShellDeleteFiles(std::vector<std::string>{path}, owner, confirm);
}

int ShellDeleteFiles(const std::vector<std::string>& paths, HWND owner, bool confirm) {
  if (paths.empty()) return 0;
  // The shell reads names that each end in a null, with one more null closing the list:
  // a.txt\0b.txt\0\0.
  std::string list;
  for (const std::string& path : paths) {
    list += path;
    list += '\0';
  }
  list += '\0';
  SHFILEOPSTRUCT op;
  op.hwnd = owner;
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_SILENT;
  if (!confirm) op.fFlags |= FOF_NOCONFIRMATION;
  // Shift held down deletes for good, as it does in the shell.
  if (GetKeyState(VK_SHIFT) >= 0) op.fFlags |= FOF_ALLOWUNDO;
  return SHFileOperation(&op);
}

// Mind the sense of the result: true is a failure, while false covers both success and the case
// that none of the paths exists.
bool RecycleFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> existing;
  for (const std::string& path : paths) {
    if (CheckPathExists(path) == 0) existing.push_back(path);
  }
  if (existing.empty()) return false;
  return ShellDeleteFiles(existing, MainWindowHandle(), true) != 0;
}

// Writes the attributes back with one bit changed, so the hidden, system and archive bits survive.
// DeleteFileForced and RenameFile get their refusal of folders and missing paths from its -1.
int SetFileReadOnly(const std::string& path, bool readOnly) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  const DWORD wanted =
      readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return 0;
  // When read-only was the sole attribute, clearing it leaves 0; FILE_ATTRIBUTE_NORMAL is the
  // value that stands for no attributes.
  return SetFileAttributes(path.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL) ? 0 : -1;
}

int DeleteFileForced(const std::string& path) {
  if (SetFileReadOnly(path, false) != 0) return -1;
  return DeleteFile(path.c_str()) ? 0 : -1;
}

int RenameFile(const std::string& source, const std::string& target) {
  if (source.empty() || CheckPathExists(target) == 0) return -1;
  if (SetFileReadOnly(source, false) != 0) return -1;
  return MoveFile(source.c_str(), target.c_str()) ? 0 : -1;
}

// ---- folder trees ----

bool ClearFolderTree(const std::string& folder) {
  // With an empty name, Join would list the root of the current drive.
  if (folder.empty()) return false;
  std::vector<std::string> files, folders, links;
  if (!ListFolder(folder, files, folders, &links)) return false;
  // A failure is remembered but does not stop the loops, so as much as possible is deleted.
  bool result = true;
  for (const std::string& name : files) {
    if (DeleteFileForced(Join(folder, name)) != 0) result = false;
  }
  // A link goes; what it points to lies outside the tree and stays.
  for (const std::string& name : links) {
    if (!RemoveDirectory(Join(folder, name).c_str())) result = false;
  }
  for (const std::string& name : folders) {
    const std::string sub = Join(folder, name);
    if (!ClearFolderTree(sub)) {
      result = false;
      continue;
    }
    // A folder that is the current directory cannot be removed.
    char current[MAX_PATH + 1] = {};
    DWORD n = GetCurrentDirectory(sizeof(current), current);
    if (n > 0 && n <= MAX_PATH && MakeUpperSjis(current) == MakeUpperSjis(sub)) {
      // Steps up to the folder above. Each level does the same as the recursion returns, so the
      // current directory climbs out of the part being deleted.
      SetCurrentDirectory(folder.c_str());
    }
    RemoveDirectory(sub.c_str());
  }
  return result;
}

bool CloneFolderTree(const std::string& source, const std::string& target) {
  // The trailing backslashes keep C:\DATA2 from counting as inside C:\DATA. Without this test, a
  // target inside the source would be found by the walk and copied into itself.
  if (StartsWith(MakeUpperSjis(WithTrailingBackslash(target)),
                 MakeUpperSjis(WithTrailingBackslash(source)))) {
    return false;
  }
  std::vector<std::string> files, folders;
  if (!ListFolder(source, files, folders)) return false;
  for (const std::string& name : files) {
    const std::string copy = Join(target, name);
    if (!CopyFile(Join(source, name).c_str(), copy.c_str(), TRUE)) return false;
    if (SetFileReadOnly(copy, false) != 0) return false;
  }
  for (const std::string& name : folders) {
    const std::string sub = Join(target, name);
    // Fails on a sub-folder that exists already, so trees are not merged below the top level.
    if (!CreateDirectory(sub.c_str(), nullptr)) return false;
    if (!CloneFolderTree(Join(source, name), sub)) return false;
  }
  return true;
}

// Each level adds the folder's name, a separator and the longest path below it. With a.txt and
// docs\readme.md the result is 4 + 1 + 9 = 14, more than the 5 of a.txt; an empty folder gives 0.
int GetMaxRelativePathLength(const std::string& folder) {
  std::vector<std::string> files, folders, links;
  if (!ListFolder(WithTrailingBackslash(folder), files, folders, &links)) return 2;
  files.insert(files.end(), links.begin(), links.end());  // never followed: they may loop
  int longest = 0;
  for (const std::string& name : folders) {
    longest = std::max(
        longest, static_cast<int>(name.size()) + 1 + GetMaxRelativePathLength(Join(folder, name)));
  }
  for (const std::string& name : files) longest = std::max(longest, static_cast<int>(name.size()));
  return longest;
}

// ---- copy and move ----

int CloneFileWithProgress(const std::string& source, const std::string& target, bool failIfExists,
                          TransferProgressCallback callback) {
  WIN32_FIND_DATA found;
  // The directory entry supplies the size to copy as well as the times that the target gets at the
  // end.
  HANDLE find = FindFirstFile(source.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    ShowOkMessage("ファイルが見つかりません。\nCFE:02");
    return 2;
  }
  FindClose(find);
  const ULONGLONG size = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;

  // The free space is asked for a folder on a network path and for the root on a drive:
  // \\srv\share\a.txt gives \\srv\share, C:\dir\a.txt gives C:\.
  std::string drive;
  if (!target.empty() && target[0] == '\\') {
    size_t slash = FindLastSjis(target, '\\');
    drive = target.substr(0, slash);
  } else {
    drive = target.substr(0, 3);
  }
  ULONGLONG freeBytes = 0;
  if (GetDiskFreeBytes(drive, freeBytes) != 0) {
    ShowOkMessage("ドライブ情報が取得できませんでした。");
    return 3;
  }
  if (freeBytes < size) {
    ShowOkMessage("空き容量が不足しています。");
    return 112;
  }
  if (failIfExists && GetFileAttributes(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ShowOkMessage("既に同名のファイルが存在します。\nCFE:80");
    return 80;
  }

  HANDLE in = CreateFile(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    const DWORD error = LastErrorOr(ERROR_OPEN_FAILED);
    ShowFileError(error);
    return static_cast<int>(error);
  }
  HANDLE out = CreateFile(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    // Saved before CloseHandle, which could change the last error.
    const DWORD error = LastErrorOr(ERROR_OPEN_FAILED);
    CloseHandle(in);
    ShowFileError(error);
    return static_cast<int>(error);
  }
  const int result = CopyBlocks(in, out, size, callback);
  // The target was opened without sharing, so its handle must be closed before it can be deleted
  // or opened again below.
  CloseHandle(in);
  CloseHandle(out);

  if (result != 0) {
    DeleteFileForced(target);
    return result;
  }
  // Set after the writing handle is closed, so that the writing cannot change the times again. A
  // failure is ignored, because the data is complete.
  HANDLE times = CreateFile(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (times != INVALID_HANDLE_VALUE) {
    SetFileTime(times, &found.ftCreationTime, &found.ftLastAccessTime, &found.ftLastWriteTime);
    CloseHandle(times);
  }
  return 0;
}

int CloneFileWithDialog(IFileOpProgress* dialog, const std::string& source,
                        const std::string& target, bool failIfExists) {
  g_progressDialog = dialog;
  const int result = CloneFileWithProgress(source, target, failIfExists, StandardCopyProgress);
  // Cleared so that a later callback cannot reach a dialog that may be gone by then.
  g_progressDialog = nullptr;
  return result;
}

int MoveOneFile(const std::string& sourceFolder, const std::string& targetFolder,
                const std::string& name, bool copyOnly) {
  const std::string source = Join(sourceFolder, name);
  const std::string target = Join(targetFolder, name);
  const int result = CloneFileWithProgress(source, target, false, NeverCancelCopyProgress);
  if (result != 0 || copyOnly) return result;
  // The source goes only after a complete copy; if it will not, the copy is removed so that the
  // file does not exist twice.
  if (DeleteFileForced(source) != 0) {
    ShowOkMessage("ファイルを移動できませんでした。");
    DeleteFileForced(target);
    return 1;
  }
  return 0;
}

int MoveFolderTree(const std::string& sourceParent, const std::string& targetParent,
                   const std::string& name, bool copyOnly) {
  const std::string source = WithTrailingBackslash(sourceParent) + name;
  const std::string target = WithTrailingBackslash(targetParent) + name;
  // Fails when the target folder exists, so a folder is never merged into another.
  if (!CreateDirectory(target.c_str(), nullptr)) return 1;
  std::vector<std::string> files, folders;
  if (!ListFolder(source, files, folders)) return 2;
  auto tooLong = [&](const std::string& entry) {
    return source.size() + 1 + entry.size() > MAX_PATH ||
           target.size() + 1 + entry.size() > MAX_PATH;
  };
  if (std::any_of(folders.begin(), folders.end(), tooLong) ||
      std::any_of(files.begin(), files.end(), tooLong)) {
    return 3;
  }
  for (const std::string& sub : folders) {
    if (int r = MoveFolderTree(source, target, sub, copyOnly); r != 0) return r;
  }
  for (const std::string& file : files) {
    if (int r = MoveOneFile(source, target, file, copyOnly); r != 0) return r;
  }
  // RemoveDirectory demands an empty folder: the loops have moved the files, and each sub-folder
  // was removed in its own call.
  if (!copyOnly && !RemoveDirectory(source.c_str())) {
    ShowOkMessage("ファイルを移動できませんでした。");
    return 1;
  }
  return 0;
}

int MoveDocumentFile(IFileOpProgress* dialog, const std::string& sourceFolder,
                     const std::string& targetFolder, const std::string& name, bool copy,
                     bool dropText) {
  const std::string source = Join(sourceFolder, name);
  const std::string target = Join(targetFolder, name);
  g_progressDialog = dialog;
  int result = 0;
  if (copy) {
    result = CloneFileWithProgress(source, target, false, StandardCopyProgress);
  } else {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // Letters are compared without case, so c:\a and C:\b are on one drive. A leading backslash is
    // excluded because two network paths agree in it without being on the same share.
    const bool sameDrive = !source.empty() && !target.empty() && source[0] != '\\' &&
                           upper(source[0]) == upper(target[0]);
    if (sameDrive) {
      // A rename moves no data, so it needs neither progress nor a free-space check. MoveFile
      // refuses an existing target, which gives 1.
      if (MoveFile(source.c_str(), target.c_str())) {
        // Dropped only once the move has succeeded; the result is not checked, since there may be
        // no such text file.
        if (dropText) DeleteFile((source + ".txt").c_str());
      } else {
        result = 1;
      }
    } else {
      result = CloneFileWithProgress(source, target, false, StandardCopyProgress);
      if (result == 0) {
        if (DeleteFileForced(source) != 0) {
          ShowOkMessage("ファイルを移動できませんでした。");
          DeleteFileForced(target);
          result = 1;
        } else {
          if (dropText) DeleteFile((source + ".txt").c_str());
        }
      }
    }
  }
  g_progressDialog = nullptr;
  return result;
}
