// The standard folders: the program folder, the XDG folders behind My
// Documents, the desktop and the application data, and the per-user
// folder that stands for the Windows folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/fs/path_map.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"

namespace platform::sys {
namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? home : "/";
}

std::string XdgBase(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  if (v && *v == '/') return v;
  return Home() + fallback;
}

bool IsFolder(const std::string& posix) {
  struct stat st {};
  return stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolders(const std::string& posix) {
  for (size_t pos = 1; pos <= posix.size(); ++pos) {
    if (pos != posix.size() && posix[pos] != '/') continue;
    std::string prefix = posix.substr(0, pos);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return IsFolder(posix);
}

// A folder named in $XDG_CONFIG_HOME/user-dirs.dirs (XDG_DOCUMENTS_DIR ...).
std::string UserDir(const std::string& key) {
  std::ifstream in(XdgBase("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    if (line.substr(0, eq) != key) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return "";
}

std::string WindowsFolderPosix() {
  return XdgBase("XDG_CONFIG_HOME", "/.config") + "/Veltrasoft/windows";
}

// The POSIX folder of a CSIDL; empty when this system has none. `own` tells
// whether the folder belongs to the user's own data (made whenever it is
// asked for, as Windows always has it).
std::string FolderOf(int csidl, bool& own) {
  own = false;
  switch (csidl) {
    case CSIDL_PERSONAL:
    case CSIDL_MYDOCUMENTS: {
      // Without a configured documents folder XDG uses the home folder.
      std::string dir = UserDir("XDG_DOCUMENTS_DIR");
      return dir.empty() ? Home() : dir;
    }
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: {
      std::string dir = UserDir("XDG_DESKTOP_DIR");
      if (!dir.empty()) return dir;
      return IsFolder(Home() + "/Desktop") ? Home() + "/Desktop" : Home();
    }
    case CSIDL_APPDATA:
      own = true;
      return XdgBase("XDG_DATA_HOME", "/.local/share");
    case CSIDL_WINDOWS:
      own = true;
      return WindowsFolderPosix();
    case CSIDL_SYSTEM:
      own = true;
      return WindowsFolderPosix() + "/system32";
    case CSIDL_PROGRAM_FILES: {
      std::string program = ProgramFolderPosix();
      size_t slash = program.rfind('/');
      return slash == 0 ? "/" : program.substr(0, slash);
    }
    case CSIDL_PROFILE:
      return Home();
    default:
      // Favorites, the CD burning area and the rest do not exist here.
      return "";
  }
}

// Whether a CP932 path ends in a separator: the last "\" must start a
// character, since "\" is also the trail byte of characters such as "表".
bool EndsWithSeparator(const std::string& cp932) {
  bool separator = false;
  for (size_t i = 0; i < cp932.size();) {
    bool lead = text::IsLeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size();
    separator = !lead && cp932[i] == '\\';
    i += lead ? 2 : 1;
  }
  return separator;
}

bool WindowsFolder(int csidl, bool create, std::string& windows) {
  bool own = false;
  std::string posix = FolderOf(csidl, own);
  if (posix.empty()) return false;
  if (!IsFolder(posix) && !((own || create) && MakeFolders(posix))) return false;
  if (!fs::ToWindowsPath(posix, windows)) return false;
  if (windows.size() > 3 && EndsWithSeparator(windows)) windows.pop_back();
  return windows.size() < MAX_PATH;
}

UINT AnswerFolder(int csidl, LPSTR buffer, UINT size) {
  std::string windows;
  if (!WindowsFolder(csidl, true, windows)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (!buffer || windows.size() + 1 > size) return static_cast<UINT>(windows.size() + 1);
  std::memcpy(buffer, windows.c_str(), windows.size() + 1);
  return static_cast<UINT>(windows.size());
}

}  // namespace

std::string ProgramFolderPosix() {
  const char* dir = std::getenv("QUILLARY_PROGRAM_DIR");
  if (dir && *dir == '/') {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return "/";
  std::string path(exe, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform::sys

DWORD GetModuleFileName(HMODULE, LPSTR lpFilename, DWORD nSize) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::string path(exe, static_cast<size_t>(n));
  std::string file = platform::sys::ProgramFolderPosix() + "/" + path.substr(path.rfind('/') + 1);
  std::string windows;
  if (!platform::fs::ToWindowsPath(file, windows)) return 0;
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (windows.size() + 1 > nSize) {
    // Cut to the buffer, as Windows does, and say so.
    std::memcpy(lpFilename, windows.data(), nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, windows.c_str(), windows.size() + 1);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(windows.size());
}

UINT GetWindowsDirectory(LPSTR lpBuffer, UINT uSize) {
  return platform::sys::AnswerFolder(CSIDL_WINDOWS, lpBuffer, uSize);
}

UINT GetSystemDirectory(LPSTR lpBuffer, UINT uSize) {
  return platform::sys::AnswerFolder(CSIDL_SYSTEM, lpBuffer, uSize);
}

BOOL SHGetSpecialFolderPath(HWND, LPSTR lpszPath, int csidl, BOOL fCreate) {
  if (!lpszPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool create = fCreate || (csidl & CSIDL_FLAG_CREATE);
  std::string windows;
  if (!platform::sys::WindowsFolder(csidl & ~CSIDL_FLAG_MASK, create, windows)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::memcpy(lpszPath, windows.c_str(), windows.size() + 1);
  return TRUE;
}

HRESULT SHGetFolderPath(HWND, int nFolder, HANDLE, DWORD, LPSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  std::string windows;
  if (!platform::sys::WindowsFolder(nFolder & ~CSIDL_FLAG_MASK, nFolder & CSIDL_FLAG_CREATE,
                                    windows)) {
    pszPath[0] = 0;
    return E_FAIL;
  }
  std::memcpy(pszPath, windows.c_str(), windows.size() + 1);
  return S_OK;
}
