#include "common/system_utils.h"

#include <atomic>
#include <vector>

#include "common/file_utils.h"
#include "common/message_util.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"

namespace {

std::atomic<bool> g_dbSizeWarningSuppressed{false};
std::atomic<bool> g_hiddenSettingsEnabled{false};

constexpr UINT kGestureBits =
    kGestureLeftButton | kGestureRightButton | kGestureShift | kGestureControl;

// The file of the scanner-button utility; empty when the temporary folder
// cannot be read.
std::string ScannerButtonIniPath() {
  char temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPath(sizeof(temp), temp);
  if (n == 0 || n > MAX_PATH) return {};
  return std::string(temp, n) + "RBX4POP.INI";
}

template <typename Write>
LONG WithCreatedKey(HKEY root, const std::string& keyPath, Write write) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG r = RegCreateKeyEx(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key, &disposition);
  if (r != ERROR_SUCCESS) return r;
  r = write(key);
  RegCloseKey(key);
  return r;
}

}  // namespace

// ---- operating system ----

int ClassifyWindowsVersion(const OSVERSIONINFO& v) {
  if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (v.dwMajorVersion <= 3) return 7;
    if (v.dwMajorVersion == 4) return 8;
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) return 9;
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1) return 10;
    return 11;
  }
  if (v.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) return 0;
  const DWORD build = v.dwBuildNumber;
  switch (v.dwMinorVersion) {
    case 0:
      return build < 1000 ? 1 : build < 1200 ? 2 : 3;
    case 10:
      return build < 2000 ? 4 : 5;
    case 90:
      return 6;
    default:
      break;
  }
  switch (build) {
    case 950:
      return 1;
    case 1111:
      return 2;
    case 1212:
      return 3;
    case 1998:
      return 4;
    case 2222:
      return 5;
    case 3000:
      return 6;
    default:
      return -1;
  }
}

int GetWindowsVersionCode() {
  OSVERSIONINFO version;
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionEx(&version)) return -1;
  return ClassifyWindowsVersion(version);
}

bool CheckMapiAvailable() {
  const int mapi = static_cast<int>(GetProfileInt("Mail", "Mapi", -1));
  if (mapi == -1) {
    common::detail::ShowOkMessage("MAPIがインストールされていません。");
    return false;
  }
  if (mapi == 0) {
    common::detail::ShowOkMessage("MAPIが無効化されています。");
    return false;
  }
  return true;
}

// ---- registry ----

std::string ReadRegistryString(HKEY root, const std::string& keyPath,
                               const std::string& valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0;
  DWORD size = 0;
  std::vector<BYTE> data;
  LONG r = RegQueryValueEx(key, valueName.c_str(), nullptr, &type, nullptr, &size);
  if (r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    data.resize(size + 1);
    r = RegQueryValueEx(key, valueName.c_str(), nullptr, &type, data.data(), &size);
  }
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  data.resize(size);
  // The stored bytes end at their first NUL (or at their end when they lack
  // one).
  std::string value(reinterpret_cast<const char*>(data.data()), data.size());
  value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
  if (type == REG_SZ) return value;
  char expanded[MAX_PATH] = {};
  DWORD n = ExpandEnvironmentStrings(value.c_str(), expanded, MAX_PATH);
  if (n < 1 || n > MAX_PATH) return {};
  return expanded;
}

LONG WriteRegistryString(HKEY root, const std::string& keyPath, const std::string& valueName,
                         const char* data, DWORD length) {
  return WithCreatedKey(root, keyPath, [&](HKEY key) {
    return RegSetValueEx(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                         length);
  });
}

LONG WriteRegistryDword(HKEY root, const std::string& keyPath, const std::string& valueName,
                        DWORD value) {
  return WithCreatedKey(root, keyPath, [&](HKEY key) {
    return RegSetValueEx(key, valueName.c_str(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&value), sizeof(value));
  });
}

// ---- user and computer ----

std::string GetUserNameString() {
  char name[1024] = {};
  DWORD size = sizeof(name);
  if (!GetUserName(name, &size)) return {};
  return name;
}

std::string GetComputerNameString() {
  char name[16] = {};
  DWORD size = sizeof(name);
  if (!GetComputerName(name, &size)) return {};
  return name;
}

std::string GetUserAtComputer() { return GetUserNameString() + "@" + GetComputerNameString(); }

// ---- Office applications ----

std::string GetOfficeAppExePath(int application) {
  static const char* const kProgIds[] = {"Word.Application", "Excel.Application",
                                         "JXW.Application"};
  if (application < 1 || application > 3) return {};
  const std::string clsid =
      ReadRegistryString(HKEY_CLASSES_ROOT, std::string(kProgIds[application - 1]) + "\\CLSID", "");
  if (clsid.empty()) return {};
  const std::string server =
      ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\LocalServer32", "");
  if (server.empty()) return {};
  std::vector<std::string> items;
  if (SplitCommandLine(server, &items) != 0 || items.empty()) return {};
  return GetFileState(items.front()) == 0 ? items.front() : std::string();
}

std::string GetWordExePath() { return GetOfficeAppExePath(1); }
std::string GetExcelExePath() { return GetOfficeAppExePath(2); }
std::string GetJxwExePath() { return GetOfficeAppExePath(3); }

// ---- management file size ----

namespace {

bool IsManagementFileTooLarge(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return data.nFileSizeHigh != 0 || data.nFileSizeLow > 0x76C00000u;
}

}  // namespace

bool WarnIfDatabaseTooLarge(const std::string& databasePath, int mode) {
  if (g_dbSizeWarningSuppressed) return false;
  bool tooLarge = IsManagementFileTooLarge(databasePath);
  if (!tooLarge) {
    const size_t dot = common::FindLastSjis(databasePath, '.');
    const std::string thumbnails =
        dot == std::string::npos ? databasePath + "thumb"
                                 : databasePath.substr(0, dot) + "thumb" + databasePath.substr(dot);
    tooLarge = IsManagementFileTooLarge(thumbnails);
  }
  if (!tooLarge) return false;
  const size_t slash = common::FindLastSjis(databasePath, '\\');
  const std::string folder =
      slash == std::string::npos ? databasePath : databasePath.substr(0, slash);
  if (mode == 1) {
    common::detail::ShowOkMessage(
        folder +
        "\nの管理ファイルが大きくなりすぎています。\n「ツール」メニューの「環境設定」にある「管理フ"
        "ァイル」タブより\n「いますぐバックアップをとる」のボタンを実行してください。\nこの作業を行"
        "うと、データーベースの最適化が行なわれます。");
  } else if (mode == 2) {
    common::detail::ShowOkMessage(
        folder +
        "\nの管理ファイルのサイズが肥大化している為、恐れ入りますが登録済みのいくつかの\nデータを、"
        "他のデスクトップに移動し、あらためて「ツール」メニューの「環境設定」\nにある「管理ファイル"
        "」タブより「いますぐバックアップをとる」のボタンを実行してください。");
  }
  return true;
}

void SetDbSizeWarningSuppressed(bool suppressed) { g_dbSizeWarningSuppressed = suppressed; }

// ---- folder-tree node kinds ----

bool MatchNodeKind(WORD kind, WORD mask, WORD exclude) {
  static constexpr WORD kGroups[] = {NODE_LEVEL_MASK, NODE_PLACE_MASK, NODE_GROUP_MASK};
  if (mask == 0) return kind == 0;
  if (kind == 0) return false;
  if ((mask & NODE_SEARCH) != 0) {
    if (mask == NODE_SEARCH) return (kind & NODE_SEARCH) != 0;
    if (kind == NODE_SEARCH_RESULTS || kind == NODE_SEARCH_OTHER) return kind == mask;
    return false;
  }
  if ((kind & NODE_SEARCH) != 0) return false;
  for (WORD group : kGroups) {
    if ((mask & group) != 0 && (kind & mask & group) == 0) return false;
  }
  for (WORD group : kGroups) {
    if ((exclude & group) != 0 && (kind & exclude & group) != 0) return false;
  }
  return true;
}

// ---- hidden settings ----

void SetHiddenSettingsEnabled(bool enabled) { g_hiddenSettingsEnabled = enabled; }

bool IsHiddenSettingsEnabled() { return g_hiddenSettingsEnabled; }

bool IsHiddenSettingsGesture(UINT keyFlags) {
  const UINT gesture = keyFlags & kGestureBits;
  return gesture == kHiddenSettingsGestureA ||
         (gesture == kHiddenSettingsGestureB && g_hiddenSettingsEnabled);
}

bool IsHiddenSettingsClick(UINT keyFlags) {
  return g_hiddenSettingsEnabled && (keyFlags & kGestureBits) == kHiddenSettingsGestureB;
}

// ---- scanner-button utility ----

void WriteScannerButtonSuspend(int number) {
  const std::string ini = ScannerButtonIniPath();
  if (ini.empty()) return;
  WritePrivateProfileString("MAIN", "suspend", std::to_string(number).c_str(), ini.c_str());
}

void WriteScannerButtonExePath() {
  const std::string ini = ScannerButtonIniPath();
  if (ini.empty()) return;
  char module[MAX_PATH] = {};
  DWORD n = GetModuleFileName(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::string value = "\"" + std::string(module, n) + "\" /RBX4Scanner";
  WritePrivateProfileString("MAIN", "exepath", value.c_str(), ini.c_str());
}
