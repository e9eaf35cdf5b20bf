#include "setup/setup_helper.h"

#include <cctype>
#include <vector>

#include "platform/fs/confined.h"
#include "platform/fs/fileapi.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/registry/registry.h"
#include "platform/sys/sysapi.h"
#include "platform/win/winerror.h"

namespace {

constexpr char kCacheRoot[] = "InstallShield Installation Information";

// Removes trailing backslashes that end the path (a 0x5C trail byte of a
// double-byte character is not one).
std::string WithoutTrailingSeparators(const std::string& path) {
  size_t end = 0;  // length up to and including the last non-separator character
  for (size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    const bool lead = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < path.size();
    const size_t step = lead ? 2 : 1;
    if (lead || path[i] != '\\') end = i + step;
    i += step;
  }
  return path.substr(0, end);
}

// The place of the last "\\" of a path (a 0x5C trail byte of a double-byte
// character is not one); npos when there is none.
size_t LastSeparator(const std::string& path) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    const bool lead = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < path.size();
    if (!lead && path[i] == '\\') last = i;
    i += lead ? 2 : 1;
  }
  return last;
}

std::string ReadIni(const std::string& ini, const char* section, const char* key) {
  char buffer[100] = {};
  GetPrivateProfileString(section, key, "", buffer, sizeof(buffer), ini.c_str());
  return buffer;
}

}  // namespace

bool IsProductGuid(const std::string& code) {
  std::string s = code;
  if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}') return false;
    s = s.substr(1, 36);
  }
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

void CSetupHelper::GetModuleFolder(std::string& folder) {
  char path[500] = {};
  if (GetModuleFileName(nullptr, path, sizeof(path)) == 0) return;
  SplitFolderFromPath(path, folder);
}

int CSetupHelper::SplitFolderFromPath(const std::string& path, std::string& folder) {
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 1;
  FindClose(find);
  const size_t nameLength = std::string(data.cFileName).size();
  if (nameLength > path.size()) return 1;
  folder = path.substr(0, path.size() - nameLength);
  return 0;
}

bool CSetupHelper::DeleteFolderTree(const std::string& folder, const std::string& trusted) {
  const std::string path = WithoutTrailingSeparators(folder);
  std::string base = WithoutTrailingSeparators(trusted);
  if (base.empty()) {
    const size_t last = LastSeparator(path);
    if (last == std::string::npos) return false;
    base = path.substr(0, last);
  }
  // The folder must lie below the trusted one.
  if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
      path[base.size()] != '\\') {
    return false;
  }
  // Anyone who can write below the trusted folder could put a link on the
  // way or swap a folder for one while the deletion runs: the walk goes by
  // descriptors, so a link goes, and nothing where it points.
  return platform::fs::DeleteFolderTreeBelow((base + "\\").c_str(),
                                             path.substr(base.size() + 1).c_str()) != FALSE;
}

bool CSetupHelper::RunAndWait(const std::string& commandLine, DWORD& exitCode) {
  exitCode = 0;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFO startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process;
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::string GetProgramFilesFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                   &key) == ERROR_SUCCESS) {
    char value[260] = {};
    DWORD size = 0;
    DWORD type = 0;
    // The size first: a value longer than the buffer is a failure, never a
    // shortened folder.
    LONG result = RegQueryValueEx(key, "ProgramFilesDir", nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS && size > sizeof(value)) {
      RegCloseKey(key);
      return "";
    }
    size = sizeof(value);
    if (result == ERROR_SUCCESS) {
      result = RegQueryValueEx(key, "ProgramFilesDir", nullptr, &type,
                               reinterpret_cast<LPBYTE>(value), &size);
    }
    RegCloseKey(key);
    if (result == ERROR_MORE_DATA) return "";
    if (result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && value[0]) {
      value[sizeof(value) - 1] = '\0';
      return WithoutTrailingSeparators(value);
    }
  }
  char folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE)) return "";
  return WithoutTrailingSeparators(folder);
}

int SetupMain() {
  std::string folder;
  CSetupHelper::GetModuleFolder(folder);
  if (folder.empty()) return 1;  // without its own folder there is no information file
  const std::string ini = folder + "information.ini";

  const std::string product = ReadIni(ini, "GUID", "ProductGUID");
  const std::string programFiles = GetProgramFilesFolder();
  if (programFiles.empty()) return 0;
  if (!product.empty() && IsProductGuid(product)) {
    // Below the program-files folder nothing is followed: a link at the
    // cache folder, on the way to it or inside it is removed, never
    // followed, also when it is put there while the deletion runs.
    CSetupHelper::DeleteFolderTree(programFiles + "\\" + kCacheRoot + "\\" + product, programFiles);
  }

  const std::string installer = ReadIni(ini, "SETUP", "SetupName");
  if (installer.empty()) return 0;
  DWORD exitCode = 0;
  if (!CSetupHelper::RunAndWait(installer, exitCode)) return 1;
  return exitCode == 0 ? 0 : static_cast<int>(exitCode & 0xFF ? exitCode & 0xFF : 1);
}
