// The library's own exports and the scanner calls passed through.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs/fileapi.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/ini.h"
#include "platform/scan/partwain.h"
#include "platform/ui/winuser.h"
#include "scanner/scan_sheet.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"

namespace ps = platform::scan;

namespace {

// Loading the library sets up its state and registers the page message.
struct LibraryLoad {
  // RegisterWindowMessage gives the same number to each program that registers the same string, so
  // a receiving window recognises the page message by registering this name too.
  LibraryLoad() { Library().pageMessage = RegisterWindowMessage(kScanPageMessageName); }
} g_load;

// A name longer than the field is cut to fit and still ends in a NUL.
void SetCurrentSource(const char* name) {
  std::snprintf(Library().currentSource, sizeof Library().currentSource, "%s", name);
}

// The default source for ordinals 2 and 3; false after the message.
bool MakeSureOfDefaultSource(HWND target, LPCSTR source) {
  // A source passed by the caller wins and is remembered for later calls. With a null source the
  // one remembered earlier is used, and the registered TWAIN default is asked for only when none
  // is remembered.
  ScannerLibrary& lib = Library();
  if (source) SetCurrentSource(source);
  if (!lib.currentSource[0]) {
    LPCSTR def = ps::GetTwainDefSource();
    if (def) SetCurrentSource(def);
  }
  // Tested again because the default may be missing as well; the message appears only after all
  // three places gave no name.
  if (!lib.currentSource[0]) {
    ScanMessage(target, "スキャン前に、スキャナドライバを選択してください", MB_ICONERROR);
    return false;
  }
  return true;
}

// After a scan the caller's window gets its enabled state back and is put
// in front again, without taking the focus from where the user left it.
void RestoreTarget(HWND target, BOOL wasEnabled) {
  // The state comes from the caller, who read it before the scan, so a window that was already
  // disabled stays disabled.
  EnableWindow(target, wasEnabled);
  RaiseWindowWithoutActivating(target);
}

// Common path of the two exports that name a TWAIN source. It returns -1 for a null target or when
// no source can be found, otherwise whatever the scan returned. vendorUi decides only which of the
// two scan methods runs.
int ReadTwainScanner(HWND target, HWND twainParent, LPCSTR source, int mode, int colorMask,
                     bool vendorUi) {
  if (!target) return -1;
  ScannerLibrary& lib = Library();
  // Read before the scan, so that RestoreTarget can put back what the caller had.
  BOOL wasEnabled = IsWindowEnabled(target);
  if (!MakeSureOfDefaultSource(target, source)) return -1;
  // The scan object keeps the mode and both windows as fields besides getting them as arguments,
  // so they are set before either scan method starts.
  lib.scan.m_mode = mode;
  lib.scan.m_target = target;
  lib.scan.m_twainParent = twainParent;
  int result =
      vendorUi ? lib.scan.ScanTwainVendorUI(target, twainParent, lib.currentSource, mode, colorMask)
               : lib.scan.ScanTwainOwnUI(target, twainParent, lib.currentSource, mode, colorMask);
  RestoreTarget(target, wasEnabled);
  return result;
}

}  // namespace

extern "C" {

int GetSourceNameAPI(void*) { return 0; }

int ReadTwainScannerAPI(HWND target, HWND twainParent, LPCSTR source, int mode, int colorMask) {
  return ReadTwainScanner(target, twainParent, source, mode, colorMask, false);
}

int ReadTwainScannerWithTwainGUI(HWND target, HWND twainParent, LPCSTR source, int mode,
                                 int colorMask) {
  return ReadTwainScanner(target, twainParent, source, mode, colorMask, true);
}

// Scans with whatever scanner is selected, dedicated driver or TWAIN. Type 3 goes to the dedicated
// driver; otherwise a TWAIN source is settled first, and the type is then read again to choose
// between the property sheet, the library's own scan and the vendor's dialog. A null target, a
// driver that does not load, no source found and a cancelled selection each return -1.
int ReadScannerAPI(HWND target, HWND twainParent, int mode, int colorMask) {
  if (!target) return -1;
  ScannerLibrary& lib = Library();
  CDlgScan& scan = lib.scan;
  BOOL wasEnabled = IsWindowEnabled(target);
  scan.m_twainParent = twainParent;
  scan.m_target = target;
  scan.m_mode = mode;
  char name[100] = {}, dll[100] = {};
  int model = 0;
  // GetScannerInfo fills the section name, DLL name and model along with the type; the driver
  // branch below uses all three.
  int type = lib.select.GetScannerInfo(name, dll, &model);
  scan.m_scannerType = type;
  int result;
  if (type == 3) {
    // LoadDriver is handed only the window, so the section, DLL name and model must be in the
    // driver object before it is called.
    scan.m_driver.m_sectionName = name;
    scan.m_driver.m_dllName = dll;
    scan.m_driver.m_model = model;
    if (!scan.m_driver.LoadDriver(target)) return -1;
    result = scan.ScanSpecialDriver(target, twainParent, name, mode, colorMask);
  } else {
    char buffer[56] = {};
    // The default is asked for afresh on each call and replaces the remembered source, so a name
    // left by an earlier call does not decide this scan.
    ps::GetTwainDefSource2(buffer);
    if (buffer[0]) {
      SetCurrentSource(buffer);
    } else {
      char single[56] = {};
      int count = lib.select.CountSources(target, single);
      if (count == 0) {
        ScanMessage(target,
                    "スキャナドライバが見つかりませんでした。\nスキャンする前にスキャナドライバ"
                    "をインストールしてください。",
                    MB_ICONERROR);
        return -1;
      }
      // Only a count of 2 opens the selection dialog, and leaving it without IDOK ends the call
      // before anything is scanned.
      if (count == 2 && lib.select.DoModal(target) != IDOK) return -1;
      if (LPCSTR def = ps::GetTwainDefSource()) SetCurrentSource(def);
    }
    // The dialog above can change the selection, so the type found at the start may be out of date
    // here.
    type = lib.select.GetScannerInfo(name, dll, &model);
    scan.m_scannerType = type;
    // Bit 0x10 of the scan type asks for the property sheet and counts only with scanner type 1. A
    // scan type of 17 is 0x11, so 17 & 0x10 is 16 and the sheet runs; a scan type of 2 gives 0 and
    // goes on to ScanTwainOwnUI.
    if (type == 1 && (lib.app.scanType & 0x10)) {
      scanner::CScanSheet sheet(lib.app.scanType);
      result = sheet.RunScan(target, twainParent, lib.currentSource, mode, colorMask);
    } else if (type == 1) {
      result = scan.ScanTwainOwnUI(target, twainParent, lib.currentSource, mode, colorMask);
    } else {
      result = scan.ScanTwainVendorUI(target, twainParent, lib.currentSource, mode, colorMask);
    }
  }
  RestoreTarget(target, wasEnabled);
  return result;
}

// The limit is kept twice, in the scan object and in the library-wide settings, and both are set
// together so that they agree. Zero or a negative value leaves the former limit in force.
void SetScanPageLimitAPI(int n) {
  if (n <= 0) return;
  Library().scan.m_pageBudget = n;
  Library().app.pageLimit = n;
}

// Reports the selected scanner and returns its type, or -1 when a pointer is null. As a side
// effect a name that was found also becomes the current source, so a later scan with a null source
// uses it.
int GetScannerDllNameAndModel(LPSTR name, LPSTR dllName, int* model) {
  if (!name || !dllName || !model) return -1;
  int type = Library().select.GetScannerInfo(name, dllName, model);
  if (type != -1 && name[0]) SetCurrentSource(name);
  return type;
}

int SetScannerDlgAPI(int* type, LPSTR name, LPSTR dllName, int* model) {
  if (!type || !name || !dllName || !model) return -1;
  // The dialog's result is not looked at. The values are read back from the stored selection, so
  // after a cancel the caller gets the scanner that was selected before.
  Library().select.DoModal(nullptr);
  *type = GetScannerDllNameAndModel(name, dllName, model);
  return *type;
}

// Returns 1 only when both a stored resolution and a stored feeder setting exist. On 0 neither
// output is written, and either pointer may be null when the caller does not need that value.
int GetDefaultGUIStat(int* resolution, int* feeder) {
  int type = CDlgScannerSelect::GetScannerType();
  if (type == 2) return 0;
  if (type == 1) {
    // For type 1 the stored values count only while the default source is still registered.
    LPCSTR def = ps::GetTwainDefSource();
    if (!def || !ps::IsRegisteredTwainSource(def)) return 0;
  }
  int dpi = IniInt("CTL PANEL", "SCAN DPI", -1);
  int adf = IniInt("CTL PANEL", "ADF", -1);
  // -1 is the fallback for a missing key, so a stored resolution of 200 with no ADF key gives 0,
  // while 200 with ADF=0 is complete and gives 1.
  if (dpi < 0 || adf < 0) return 0;
  if (resolution) *resolution = dpi;
  if (feeder) *feeder = adf;
  return 1;
}

int MakeTwainIniFileName(LPCSTR path) {
  if (!ps::SetScannerIniPath(path)) return 0;
  ScannerLibrary& lib = Library();
  // A path set earlier through SetRegParamFilePath is kept; only an empty one is derived from the
  // settings file's folder.
  if (!lib.regParamPath[0]) {
    char full[520] = {};
    char* filePart = nullptr;
    // The drive and folder of the path, cut by the double-byte-aware
    // full-path call.
    if (GetFullPathName(path, sizeof full, full, &filePart) && filePart) {
      *filePart = '\0';
      std::snprintf(lib.regParamPath, sizeof lib.regParamPath, "%sRegParam.prm", full);
    }
  }
  return 1;
}

int GetTwainIniFileName(LPSTR buffer) { return ps::GetScannerIniPath(buffer); }

void SetRegParamFilePath(LPCSTR path) {
  ScannerLibrary& lib = Library();
  // Clearing the whole field and copying one byte less than its size keeps the path terminated. A
  // null path leaves it empty, which lets the next MakeTwainIniFileName derive it again.
  std::memset(lib.regParamPath, 0, sizeof lib.regParamPath);
  if (path) std::strncpy(lib.regParamPath, path, sizeof lib.regParamPath - 1);
}

int SetScanTypeOption(int scanType, int colourSelector, int flags, int resolutionMask) {
  ScannerLibrary& lib = Library();
  // Taken before the assignments below: the former selector in the upper 16 bits and the former
  // flags in the lower. Selector 3 with flags 32 comes back as 196608 + 32 = 196640.
  int previous = (lib.scan.m_colourSelector << 16) | lib.scan.m_flags;
  lib.scan.m_colourSelector = lib.app.colourSelector = colourSelector;
  lib.scan.m_flags = lib.app.flags = flags;
  lib.scan.m_scanType = lib.app.scanType = scanType;
  // With the sheet bit the mask goes to the library-wide settings. Without it the scan object gets
  // the mask, but only for scan type 2 or a nonzero colour selector; any other combination stores
  // 0.
  if (scanType & 0x10)
    lib.app.resolutionMask = resolutionMask;
  else
    lib.scan.m_resolutionMask = (scanType == 2 || colourSelector != 0) ? resolutionMask : 0;
  return previous;
}

int SetDadirevMaxLimitAPI(int n) {
  // Zero and negative values select 50, and the return value tells the caller which limit is in
  // force.
  if (n <= 0) n = 50;
  Library().scan.m_intervalMax = Library().app.intervalMax = n;
  return n;
}

// The scanner calls, passed through unchanged.
int GetTwainSource(HWND o, HGLOBAL* l) { return ps::GetTwainSource(o, l); }
// The ps:: prefix has to stay in these functions. Each export has the same name as the call it
// passes on, so without the prefix it would call itself without end.
int TestTwain(HWND o, LPCSTR s, TwainSourceInfo* i, int k) { return ps::TestTwain(o, s, i, k); }
int OpenTwain(HWND w, LPCSTR s) { return ps::OpenTwain(w, s); }
int ReadTwain(HWND w, HGLOBAL* p, int c) { return ps::ReadTwain(w, p, c); }
int CloseTwain() { return ps::CloseTwain(); }
int AbortTwain(int r) { return ps::AbortTwain(r); }
int ChangeGrayToBlack(HGLOBAL* o, HGLOBAL g, int d, int a, int b) {
  return ps::ChangeGrayToBlack(o, g, d, a, b);
}
int SetTwainLayout(int l, int t, int r, int b) { return ps::SetTwainLayout(l, t, r, b); }
int SetTwainDPI(int d) { return ps::SetTwainDPI(d); }
int SetTwainBrightness(int v) { return ps::SetTwainBrightness(v); }
int SetTwainContrast(int v) { return ps::SetTwainContrast(v); }
int SetTwainThreshold(int v) { return ps::SetTwainThreshold(v); }
int SetTwainColorType(int t) { return ps::SetTwainColorType(t); }
int SetTwainADF(int on, int r) { return ps::SetTwainADF(on, r); }
int SetFilter(int v) { return ps::SetFilter(v); }
int SetLightSource(int v) { return ps::SetLightSource(v); }
int SetAutoBright(int v) { return ps::SetAutoBright(v); }
int SetBanColorType(int m) { return ps::SetBanColorType(m); }
int IsRegisteredTwainSource(LPCSTR n) { return ps::IsRegisteredTwainSource(n); }
LPCSTR GetTwainDefSource() { return ps::GetTwainDefSource(); }
int SetTwainDefSource(LPCSTR n) { return ps::SetTwainDefSource(n); }
int GetMaxLayout(int* l, int* t, int* r, int* b) { return ps::GetMaxLayout(l, t, r, b); }
int MakeImageEdge(HGLOBAL p, RECT* e) { return ps::MakeImageEdge(p, e); }
HANDLE MakeDibToPalette(HGLOBAL p) { return ps::MakeDibToPalette(p); }
int ReadIniForTestStatNoudo(LPCSTR n, TwainSourceInfo* i) {
  return ps::ReadIniForTestStatNoudo(n, i);
}
int WriteIniForTestStatNoudo(LPCSTR n, TwainSourceInfo* i) {
  return ps::WriteIniForTestStatNoudo(n, i);
}
int LockedSourceOfPartwainDLL() { return ps::LockedSourceOfPartwainDLL(); }
int CanPostHotButtonMessage() { return ps::CanPostHotButtonMessage(); }
int SetPartwainWorkTempDir(LPCSTR f) { return ps::SetPartwainWorkTempDir(f); }
int IsComeFromScannerHotButton() { return ps::IsComeFromScannerHotButton(); }
int SetPartwainBusyStat(int b) { return ps::SetPartwainBusyStat(b); }
int GetTwainDefSource2(LPSTR b) { return ps::GetTwainDefSource2(b); }

}  // extern "C"
