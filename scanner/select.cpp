// The chosen scanner in [SCANNER SET] of the settings file, and the
// library-wide helpers around that file.
#include <cstdio>
#include <cstring>

#include "common/sjis_scan.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/registry/ini.h"
#include "platform/registry/profile_view.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/winuser.h"
#include "scanner/driver_table.h"
#include "scanner/scan_state.h"

namespace {
constexpr const char* kSet = "SCANNER SET";
constexpr int kTwainModel = 1008;
}  // namespace

ScannerLibrary& Library() {
  static ScannerLibrary library;
  return library;
}

std::string ScannerIniPath() {
  char buffer[512] = {};
  if (!platform::scan::GetScannerIniPath(buffer)) return {};
  return buffer;
}

// A missing key gives the fallback, but a key whose text is not a number reads as 0, so callers
// check the range themselves, as GetScannerType does.
int IniInt(const char* section, const char* key, int fallback) {
  std::string file = ScannerIniPath();
  if (file.empty()) return fallback;
  return static_cast<int>(GetPrivateProfileInt(section, key, fallback, file.c_str()));
}

// Reads the value as text first, so a missing or empty key can be told from a stored 0 and gives
// the fallback.
int IniNumber(const char* section, const char* key, int fallback, int lowest, int highest) {
  std::string file = ScannerIniPath();
  if (file.empty()) return fallback;
  char buffer[64] = {};
  if (GetPrivateProfileString(section, key, "", buffer, sizeof buffer, file.c_str()) == 0)
    return fallback;
  return platform::registry::ProfileIntInRange(buffer, fallback, lowest, highest);
}

std::string IniString(const char* section, const char* key) {
  std::string file = ScannerIniPath();
  if (file.empty()) return {};
  char buffer[256] = {};
  GetPrivateProfileString(section, key, "", buffer, sizeof buffer, file.c_str());
  return buffer;
}

// Without a settings path the write is dropped silently. A null value would delete the key instead
// of emptying it, which is why SaveScannerSet passes "" for a missing port text.
void IniWrite(const char* section, const char* key, const char* value) {
  std::string file = ScannerIniPath();
  if (!file.empty()) WritePrivateProfileString(section, key, value, file.c_str());
}

int ScanMessage(HWND owner, const char* text, UINT icon) {
  return MessageBox(owner, text, "スキャン", MB_OK | icon);
}

// Types 1 to 3 are accepted; anything else counts as 2, so a damaged entry leads to the TWAIN
// branch of GetScannerInfo.
int CDlgScannerSelect::GetScannerType() {
  int type = IniInt(kSet, "SCANNER TYPE", 2);
  return type >= 1 && type <= 3 ? type : 2;
}

// Both name buffers must hold at least 100 bytes. A result of -1 leaves all three outputs
// untouched, because each branch does its checks before its first write.
int CDlgScannerSelect::GetScannerInfo(char* name, char* dllName, int* model) {
  int type = GetScannerType();
  if (type != 3) {
    LPCSTR source = platform::scan::GetTwainDefSource();
    if (!source) return -1;
    std::snprintf(name, 100, "%s", source);
    std::snprintf(dllName, 100, " ");
    *model = kTwainModel;
    return type;
  }
  // The model is fetched as text only to learn whether it is there at all; the number itself is
  // read again below.
  std::string modelText = IniString(kSet, "SCANNER MODEL");
  std::string dll = IniString(kSet, "SCANNER DLLNAME");
  std::string section = IniString(kSet, "SCANNER SECNAME");
  if (modelText.empty() || dll.empty() || section.empty()) return -1;
  *model = IniInt(kSet, "SCANNER MODEL", 0);
  std::snprintf(dllName, 100, "%s", dll.c_str());
  std::snprintf(name, 100, "%s", section.c_str());
  return 3;
}

// Returns 1 when a default source is already set, and then leaves `name` unwritten. Otherwise a
// single listed source is made the default and stored, 2 means that the user has to choose, and 0
// that nothing usable was found. `name` needs room for 56 bytes.
int CDlgScannerSelect::CountSources(HWND owner, char* name) {
  if (platform::scan::GetTwainDefSource()) return 1;
  HGLOBAL list = nullptr;
  int count = platform::scan::GetTwainSource(owner, &list);
  int result = 0;
  const char* first = list ? static_cast<const char*>(GlobalLock(list)) : nullptr;
  if (count == 1 && first && *first) {
    std::snprintf(name, 56, "%s", first);
    platform::scan::SetTwainDefSource(name);
    FixEpsonThreshold(name);
    int check = platform::scan::IsRegisteredTwainSource(name) ? 1 : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%d", check);
    IniWrite(kSet, "PARTWAIN CHECK", text);
    IniWrite(kSet, "SELECTITEM", "7");
    // A registered source (check 1) gives type 1 and an unregistered one (check 0) type 2, the
    // same mapping SaveScannerSet uses for item 7.
    std::snprintf(text, sizeof text, "%d", 2 - check);
    IniWrite(kSet, "SCANNER TYPE", text);
    IniWrite(kSet, "SCANNER MODEL", "1008");
    result = 1;
  } else if (count >= 2 && first && *first) {
    result = 2;
  }
  // `first` points into this block, so it may be released only after the name has been copied out.
  if (list) {
    GlobalUnlock(list);
    GlobalFree(list);
  }
  return result;
}

// Fills in a threshold of 128 for this one source, and only when its own settings file has none,
// so a value already stored there is kept.
void CDlgScannerSelect::FixEpsonThreshold(const char* source) {
  if (!source || std::strcmp(source, "EPSON TWAIN 3(32-bit)") != 0) return;
  char folder[260] = {};
  if (!GetWindowsDirectory(folder, sizeof folder)) return;
  std::string file(folder);
  // In Shift_JIS the second byte of a character can equal the backslash, so comparing the last
  // byte alone could miss a needed separator.
  if (!common::EndsWithCharSjis(file, '\\')) file += '\\';
  file += "estwn323.ini";
  char value[64] = {};
  GetPrivateProfileString("ImageSetting", "ThreshHold value", "", value, sizeof value,
                          file.c_str());
  if (!*value) WritePrivateProfileString("ImageSetting", "ThreshHold value", "128", file.c_str());
}

// Items 0 to 6 are rows of the driver table; 7 is the TWAIN choice and also stands in for any
// value out of range.
int CDlgScannerSelect::StoredSelectItem() {
  int item = IniInt(kSet, "SELECTITEM", 7);
  return item >= 0 && item <= 6 ? item : 7;
}

// Gives 2 when the driver file exists at the path built for it, and 1 when it does not or no path
// could be built.
int CDlgScannerSelect::MachineKind() {
  std::string path = "devlink7.dll";
  if (!CSpecialScanner::MakeDriverPath(path)) return 1;
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES ? 2 : 1;
}

void CDlgScannerSelect::SaveScannerSet(int check, int selectItem, int portIndex,
                                       const char* portText) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", check);
  IniWrite(kSet, "PARTWAIN CHECK", text);
  IniWrite(kSet, "SCANNER PARA PORT", portText ? portText : "");
  // Mapping strays to 7 also guards the table below: past the early return the index lies between
  // 0 and 6.
  if (selectItem < 0 || selectItem > 7) selectItem = 7;
  std::snprintf(text, sizeof text, "%d", selectItem);
  IniWrite(kSet, "SELECTITEM", text);
  // The DLL and section names of an earlier choice stay in the file here; GetScannerInfo reads
  // them only for type 3.
  if (selectItem == 7) {
    IniWrite(kSet, "SCANNER TYPE", check == 1 ? "1" : "2");
    IniWrite(kSet, "SCANNER MODEL", "1008");
    return;
  }
  // A copy, since item 6 may swap in another row without touching the table.
  DriverRow row = kDriverRows[selectItem];
  int model = row.model;
  if (selectItem == 6) {
    int kind = MachineKind();
    if (kind == 2) row = kPc98ParallelRow;
    // The port counts up from the model of the row finally chosen, so the swap must come first:
    // port index 2 stores that row's model plus 2.
    model = row.model + portIndex;
  }
  IniWrite(kSet, "SCANNER TYPE", "3");
  IniWrite(kSet, "SCANNER DLLNAME", row.dllName);
  IniWrite(kSet, "SCANNER SECNAME", row.sectionName);
  std::snprintf(text, sizeof text, "%d", model);
  IniWrite(kSet, "SCANNER MODEL", text);
}
