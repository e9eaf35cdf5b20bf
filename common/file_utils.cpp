/*
 * Answers questions about files, folders, drives and shortcuts, and rewrites path text. Paths are
 * Shift_JIS bytes, so backslashes and dots are looked for with the Sjis search functions, and
 * names are compared after MakeUpperSjis to ignore case. InitStandardFolders fills one shared
 * record that GetSystemFolderRelation and GetExtendedDesktopFolder read, so it has to run before
 * them. Result conventions differ: several functions return 0 for success or a system error code,
 * while ExpandLongPathName, CheckDestinationFolder and CheckDiskSpace return true when something
 * is wrong.
 */
#include "common/file_utils.h"

#include <cstring>
#include <vector>

#include "common/message_util.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/shell_link.h"
#include "platform/sys/sysapi.h"

using common::EndsWithCharSjis;
using common::FindLastSjis;
using common::FindSjis;

namespace {

// Same layout as the HRESULT_FROM_WIN32 macro: error 5 becomes 0x80070005, and 0 stays S_OK.
constexpr HRESULT HResultFromWin32(DWORD error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

std::string DropOneTrailingBackslash(const std::string& path) {
  if (EndsWithCharSjis(path, '\\')) return path.substr(0, path.size() - 1);
  return path;
}

std::string WithTrailingBackslash(const std::string& path) {
  return EndsWithCharSjis(path, '\\') ? path : path + "\\";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// suffixUpper must already be in upper case, since only the name is converted. Cutting by bytes
// suits suffixes that begin with a dot, because a dot is never the second byte of a Shift_JIS
// character.
bool EndsWithNoCase(std::string_view name, std::string_view suffixUpper) {
  if (name.size() < suffixUpper.size()) return false;
  return MakeUpperSjis(name.substr(name.size() - suffixUpper.size())) == suffixUpper;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The position of the last "." when it belongs to the file name (after the
// last backslash), else npos.
size_t ExtensionDot(std::string_view path) {
  // In C:\v1.2\readme the last dot comes before the last backslash and belongs to a folder, so the
  // file has no extension.
  size_t dot = FindLastSjis(path, '.');
  if (dot == std::string_view::npos) return dot;
  size_t slash = FindLastSjis(path, '\\');
  if (slash != std::string_view::npos && dot < slash) return std::string_view::npos;
  return dot;
}

// The program file's drive ("C:"), empty when its name cannot be read.
std::string ProgramDrive() {
  char module[MAX_PATH] = {};
  DWORD n = GetModuleFileName(nullptr, module, MAX_PATH);
  // A full buffer means that the name may have been cut, so it counts as unreadable.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(module, std::min<DWORD>(n, 2));
}

// A shell folder + "\", or the program's drive + "\" when there is none.
bool FolderOrProgramDrive(int csidl, std::string& path) {
  std::string folder;
  if (GetSpecialFolderPath(csidl, folder)) {
    path = folder + "\\";
    return true;
  }
  std::string drive = ProgramDrive();
  if (drive.empty()) return false;
  path = drive + "\\";
  return true;
}

// Creates a folder unless it exists already.
bool EnsureFolder(const std::string& folder) {
  // Creating first and asking afterwards also covers a folder that another program makes in
  // between.
  if (CreateDirectory(folder.c_str(), nullptr)) return true;
  return GetFolderState(folder) == 0;
}

}  // namespace

// ---- standard folders ----

StandardFolderPaths& StandardFolders() {
  // One shared record, empty until InitStandardFolders fills it; callers get a reference, so a
  // change is seen everywhere.
  static StandardFolderPaths folders;
  return folders;
}

// Starts from an empty record and leaves a folder that cannot be found as empty text. The found
// ones end in a backslash, which GetSystemFolderRelation needs for its prefix comparisons.
void InitStandardFolders() {
  StandardFolderPaths& f = StandardFolders();
  f = StandardFolderPaths{};
  char module[MAX_PATH] = {};
  DWORD n = GetModuleFileName(nullptr, module, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    std::string path(module, n);
    size_t slash = FindLastSjis(path, '\\');
    if (slash != std::string::npos) f.program = path.substr(0, slash + 1);
  }
  if (!GetUserDataFolder(f.data)) f.data.clear();
  if (!GetMyDocumentsFolder(f.myDocuments)) f.myDocuments.clear();
  if (!GetDesktopFolder(f.desktop)) f.desktop.clear();
  // Built on f.data, so it must come after GetUserDataFolder.
  f.memo = f.data + "memo" + "\\";
  std::string favorites;
  if (GetSpecialFolderPath(CSIDL_FAVORITES, favorites)) f.favorites = favorites + "\\";
}

bool GetSpecialFolderPath(int csidl, std::string& path) {
  char buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPath(nullptr, buffer, csidl, FALSE)) return false;
  path = buffer;
  return true;
}

bool GetMyDocumentsFolder(std::string& path) { return FolderOrProgramDrive(CSIDL_PERSONAL, path); }

bool GetDesktopFolder(std::string& path) {
  return FolderOrProgramDrive(CSIDL_DESKTOPDIRECTORY, path);
}

// Creates the folder when it is not there, and returns it without a trailing backslash, unlike
// GetUserDataFolder. The drive of the program file stands in when there is no application data
// folder.
bool GetMakerDataFolder(std::string& path) {
  std::string base;
  if (!GetSpecialFolderPath(CSIDL_APPDATA, base)) {
    base = ProgramDrive();
    if (base.empty()) return false;
  }
  std::string folder = base + "\\Veltrasoft";
  if (!EnsureFolder(folder)) return false;
  path = folder;
  return true;
}

bool GetUserDataFolder(std::string& path) {
  std::string maker;
  if (!GetMakerDataFolder(maker)) return false;
  std::string folder = maker + "\\Quillary7";
  if (!EnsureFolder(folder)) return false;
  path = folder + "\\";
  return true;
}

std::string GetExtendedDesktopFolder(int number) {
  if (number == 1) return StandardFolders().data + "memo";
  if (number == 2) {
    std::string favorites;
    if (GetSpecialFolderPath(CSIDL_FAVORITES, favorites)) return favorites;
  }
  return {};
}

// ---- existence and kind ----

int GetFileState(const std::string& path) {
  if (path.empty()) return 2;
  DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? -1 : 0;
}

int GetFolderState(const std::string& path) {
  // One trailing backslash is dropped, so both spellings work. The answers mirror GetFileState:
  // here 0 is a folder and -1 a file.
  std::string folder = DropOneTrailingBackslash(path);
  if (folder.empty()) return 2;
  DWORD attributes = GetFileAttributes(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : -1;
}

// 0 means that a file or folder exists; other values are error codes, so the result must not be
// read as a plain true.
int CheckPathExists(const std::string& path) {
  std::string p = DropOneTrailingBackslash(path);
  if (p.empty()) return 2;
  if (GetFileAttributes(p.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

bool FolderHasEntries(const std::string& folder) {
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile((folder + "\\*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// Attributes do not tell whether the user may write into a folder, so a file is really created and
// deleted. CREATE_NEW makes the call fail, not open a file, when another program takes the free
// name in between.
bool IsFolderWritable(const std::string& folder) {
  std::string probe;
  for (int n = 0;; ++n) {
    probe = folder + "\\test_" + std::to_string(n) + ".tmp";
    if (GetFileAttributes(probe.c_str()) == INVALID_FILE_ATTRIBUTES) break;
  }
  HANDLE file = CreateFile(probe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  DeleteFile(probe.c_str());
  return true;
}

bool GetFileLastWriteTime(const std::string& path, COleDateTime& date) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // File times are kept in UTC; the program's dates (thumbnail dates among
  // them) are local, so the time is converted before it becomes a date.
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !FileTimeToSystemTime(&local, &st)) {
    // The result is still true here, with a date marked invalid; callers have to look at the
    // date's status as well.
    date = COleDateTime();
    date.SetStatus(COleDateTime::invalid);
    return true;
  }
  date = COleDateTime(st);
  return true;
}

// False means that there is no wording for the code; ShowFileError then uses the system's text in
// place of 不明.
bool GetFileErrorText(DWORD error, std::string& text) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      text = "ファイルが見つかりません。";
      return true;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      text = "このメディアは書き込みが禁止されています。";
      return true;
    case ERROR_DISK_FULL:
      text = "空き容量が不足しています。";
      return true;
    default:
      text = "不明";
      return false;
  }
}

// ---- path transformations ----

std::string ChangeFileExtension(const std::string& path, const std::string& extension) {
  size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return path + extension;
  return path.substr(0, dot) + extension;
}

// Tries C:\a2.txt, C:\a3.txt and so on for C:\a.txt, without testing the given name itself.
// Nothing is created, so the answer is free only at the time of the check; it is empty when all
// numbers up to 100002 are taken.
std::string MakeUniqueFileName(const std::string& path) {
  size_t dot = ExtensionDot(path);
  const std::string base = dot == std::string::npos ? path : path.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
  for (int n = 2; n <= 100002; ++n) {
    std::string candidate = base + std::to_string(n) + extension;
    if (CheckPathExists(candidate) != 0) return candidate;
  }
  return {};
}

// Replaces each component by the long name in its directory entry, so C:\PROGRA~1\x becomes
// C:\Program Files\x. True is failure; the buffer then keeps its old contents, because the result
// is built apart and copied only at the end.
bool ExpandLongPathName(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return true;
  const std::string path(buffer, strnlen(buffer, size));
  std::string result;
  size_t pos = 0;
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
    // A drive root has no directory entry to look up, so it is taken over as it is.
    result = path.substr(0, 3);
    pos = 3;
  } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t serverEnd = FindSjis(path, '\\', 2);
    // Server and share cannot be looked up either; a path without both names is refused.
    if (serverEnd == std::string::npos || serverEnd == 2 || serverEnd + 1 >= path.size()) {
      return true;
    }
    size_t shareEnd = FindSjis(path, '\\', serverEnd + 1);
    if (shareEnd == serverEnd + 1) return true;
    if (shareEnd == std::string::npos) return false;  // "\\server\share": nothing to expand
    result = path.substr(0, shareEnd + 1);
    pos = shareEnd + 1;
  } else {
    return true;
  }
  while (pos < path.size()) {
    size_t end = FindSjis(path, '\\', pos);
    if (end == pos) return true;  // two backslashes in a row
    const bool last = end == std::string::npos;
    const std::string component = path.substr(pos, last ? std::string::npos : end - pos);
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((result + component).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return true;
    FindClose(find);
    result += data.cFileName;
    if (last) break;
    result += '\\';
    if (result.size() >= size) return true;
    pos = end + 1;
  }
  // Equal size is already too long, because the closing null needs a byte of its own.
  if (result.size() >= size) return true;
  std::memcpy(buffer, result.c_str(), result.size() + 1);
  return false;
}

// Gives -1 for a path of neither form, or the positive code of WNetGetConnection, for example for
// a local drive. With Z: connected to \\srv\share, Z:\a\b becomes \\srv\share\a\b.
int ConvertToUncPath(const std::string& path, std::string& unc) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    unc = path;
    return 0;
  }
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    char remote[520] = {};
    DWORD length = sizeof(remote);
    DWORD error = WNetGetConnection(path.substr(0, 2).c_str(), remote, &length);
    if (error != NO_ERROR) return static_cast<int>(error);
    unc = remote + path.substr(2);
    return 0;
  }
  return -1;
}

// Comparison ignores case, but the part below the root keeps its spelling: with C:\Old and D:\New,
// c:\old\Sub\x.txt becomes D:\New\Sub\x.txt and the result is 2. oldRoot must not end in a
// backslash, since one is added for the test; that added one keeps C:\Older from matching.
int RebasePath(std::string& path, const std::string& oldRoot, const std::string& newRoot) {
  const std::string upperPath = MakeUpperSjis(path);
  const std::string upperRoot = MakeUpperSjis(oldRoot);
  if (upperPath == upperRoot) {
    path = newRoot;
    return 1;
  }
  if (StartsWith(upperPath, upperRoot + "\\")) {
    path = newRoot + path.substr(oldRoot.size());
    return 2;
  }
  return 0;
}

std::string DescribeFolderPath(const std::string& path) {
  std::string rest = path.size() > 2 ? path.substr(2) : std::string();
  auto splitFirst = [](std::string& text) {
    size_t slash = FindSjis(text, '\\');
    std::string head = text.substr(0, slash);
    text = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    return head;
  };
  const std::string server = splitFirst(rest);
  const std::string share = splitFirst(rest);
  std::string description = "'" + server + "' の " + share;
  size_t slash = FindLastSjis(rest, '\\');
  if (slash != std::string::npos) description += " の " + rest.substr(0, slash);
  return description;
}

// Takes the last four characters of the name as its extension: C:\d\abc.mdb gives
// C:\d\_abcsetting. A name of four characters or fewer has no stem left and gives _setting.
std::string GetSettingsFolderPath(const std::string& databasePath) {
  size_t slash = FindLastSjis(databasePath, '\\');
  if (slash == std::string::npos) return {};
  const std::string name = databasePath.substr(slash + 1);
  const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
  return databasePath.substr(0, slash) + "\\_" + stem + "setting";
}

// ---- protection ----

int GetSystemFolderRelation(const std::string& folder) {
  // Network paths count as unrelated, 0. Otherwise 1 is the program folder, 2 a folder above it
  // and 3 one inside it; 4, 5 and 6 say the same of the Windows folder, and -1 means that the
  // Windows folder is unknown.
  if (StartsWith(folder, "\\\\")) return 0;
  const std::string p = MakeUpperSjis(WithTrailingBackslash(folder));
  const StandardFolderPaths& standard = StandardFolders();
  const std::string q = MakeUpperSjis(standard.program);
  if (p == q) return 1;
  if (StartsWith(q, p)) return 2;
  // An empty text is a prefix of every path, so an unknown program folder must be left out here.
  if (!q.empty() && StartsWith(p, q)) return 3;
  // These folders are let through before the Windows tests, even if they lie inside the Windows
  // folder; the program folder tests above still come first.
  for (const std::string* own :
       {&standard.myDocuments, &standard.desktop, &standard.memo, &standard.favorites}) {
    if (!own->empty() && StartsWith(p, MakeUpperSjis(*own))) return 0;
  }
  char windows[MAX_PATH + 1] = {};
  UINT n = GetWindowsDirectory(windows, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return -1;
  const std::string w = MakeUpperSjis(WithTrailingBackslash(windows));
  if (w.size() > MAX_PATH) return -1;
  if (p == w) return 4;
  if (StartsWith(w, p)) return 5;
  if (StartsWith(p, w)) return 6;
  return 0;
}

bool IsSystemOrManagementFile(const std::string& name) {
  for (const char* suffix : {".DLL", ".SYS", ".VXD", ".386", ".DRV", ".PNF"}) {
    if (EndsWithNoCase(name, suffix)) return true;
  }
  const std::string upper = MakeUpperSjis(name);
  if (EndsWithNoCase(name, ".MDB.BK") || EndsWithNoCase(name, ".BKBK") || upper == "INFO.BK" ||
      upper == "INFO.INI" || upper == "THUMBS.DB" || EndsWithNoCase(name, ".LDB")) {
    return true;
  }
  if (!EndsWithNoCase(name, ".MDB")) return false;
  if (upper == "INFO.MDB" || upper == "QZK.MDB" || upper == "DESKTOP.MDB") return true;
  // The ranges differ: QX5.MDB to QX20.MDB here, but QX7THUMB.MDB to QX20THUMB.MDB below.
  for (int n = 5; n <= 20; ++n) {
    if (upper == "QX" + std::to_string(n) + ".MDB") return true;
  }
  for (int n = 7; n <= 20; ++n) {
    if (upper == "QX" + std::to_string(n) + "THUMB.MDB") return true;
  }
  return false;
}

// True means that the operation must stop and the user has been told. A name of two characters or
// fewer, such as C:, is not checked.
bool CheckDestinationFolder(const std::string& folder, const std::string& operation) {
  if (folder.size() <= 2) return false;
  const DWORD attributes = GetFileAttributes(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    common::detail::BringMainWindowToFront();
    common::detail::ShowOkMessage(operation +
                                  "先のフォルダを発見できませんでした。(CFE)\n処理を中止します。");
    return true;
  }
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) == 0) return false;
  common::detail::BringMainWindowToFront();
  common::detail::ShowOkMessage(operation + "先のフォルダは扱えません。(CFE)\n処理を中止します。");
  return true;
}

// ---- drives ----

BOOL GetVolumeLabelAndSerial(const std::string& root, char* label, DWORD labelSize, DWORD& serial) {
  // Keeps the system from showing its own error box for a drive without a disk. The last error is
  // saved and put back because restoring the mode could change it.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  BOOL ok =
      GetVolumeInformation(root.c_str(), label, labelSize, &serial, nullptr, nullptr, nullptr, 0);
  DWORD error = GetLastError();
  SetErrorMode(previous);
  SetLastError(error);
  return ok;
}

int GetDiskFreeBytes(const std::string& path, ULONGLONG& freeBytes) {
  std::string root;
  if (!StartsWith(path, "\\")) {
    // C:\dir and C: both give C:\, while a network path below is used whole, with a closing
    // backslash.
    root = WithTrailingBackslash(path).substr(0, 3);
  } else {
    root = WithTrailingBackslash(path);
  }
  const int version = GetWindowsVersionCode();
  if (version == -1) return -1;
  if (version == 0 || version == 1) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpace(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &totalClusters)) {
      return -1;
    }
    // Widened before multiplying, since the product outgrows 32 bits: 64 sectors of 512 bytes and
    // 200000 free clusters make 6553600000 bytes.
    freeBytes = static_cast<ULONGLONG>(sectorsPerCluster) * bytesPerSector * freeClusters;
    return 0;
  }
  ULARGE_INTEGER available, total, totalFree;
  if (!GetDiskFreeSpaceEx(root.c_str(), &available, &total, &totalFree)) return -1;
  // The amount the calling user may use, which a disk quota can make smaller than totalFree.
  freeBytes = available.QuadPart;
  return 0;
}

// True means stop, with the user already told: the drive cannot be read or has less than 16 MiB
// (16777216 bytes) free.
bool CheckDiskSpace(const std::string& path) {
  ULONGLONG freeBytes = 0;
  if (GetDiskFreeBytes(path, freeBytes) != 0) {
    common::detail::BringMainWindowToFront();
    common::detail::ShowOkMessage("ドライブ情報が取得できませんでした。");
    return true;
  }
  if (freeBytes < 16777216) {
    common::detail::BringMainWindowToFront();
    common::detail::ShowOkMessage("空き容量が不足しています。");
    return true;
  }
  return false;
}

// ---- shortcuts ----

std::string GetShortcutTargetPath(const std::string& linkPath) {
  platform::fs::ShellLink link;
  if (!platform::fs::ReadShellLink(linkPath.c_str(), link)) return {};
  // The shell answers into a buffer of MAX_PATH characters.
  if (link.targetPath.size() >= MAX_PATH) return {};
  return link.targetPath;
}

// Checks that the target exists and changes nothing. S_FALSE, for a name without .lnk, also passes
// SUCCEEDED, so callers who need the difference must compare with S_OK.
HRESULT ResolveShortcut(const std::string& path) {
  if (!EndsWithNoCase(path, ".LNK")) return S_FALSE;
  platform::fs::ShellLink link;
  if (!platform::fs::ReadShellLink(path.c_str(), link)) return HResultFromWin32(GetLastError());
  if (link.targetPath.empty()) return E_FAIL;
  if (GetFileAttributes(link.targetPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return HResultFromWin32(GetLastError());
  }
  return S_OK;
}

HRESULT SetShortcutTarget(const std::string& linkPath, const std::string& target) {
  platform::fs::ShellLink link;
  if (!platform::fs::ReadShellLink(linkPath.c_str(), link)) {
    DWORD error = GetLastError();
    // A shortcut that does not exist yet is made new; one that exists but
    // cannot be read is left alone.
    if (error != ERROR_FILE_NOT_FOUND) return HResultFromWin32(error);
    link = platform::fs::ShellLink{};
  }
  // The other fields read from an existing shortcut are kept; the two paths are cleared so that
  // the old place is not written back beside the new target.
  link.targetPath = target;
  link.localPath.clear();
  link.networkPath.clear();
  if (!platform::fs::WriteShellLink(linkPath.c_str(), link)) {
    return HResultFromWin32(GetLastError());
  }
  return S_OK;
}
