// The library-wide state of the scanner library and its acquisition runs.
#pragma once

#include <string>
#include <vector>

#include "platform/scan/partwain.h"
#include "platform/win/wintypes.h"

// The options the exports set, as the application object keeps them.
struct CScannerApp {
  int colourSelector = 0;
  int flags = 0;
  int resolutionMask = 0;
  int scanType = 0;
  int intervalMax = 50;
  int pageLimit = -1;
};

// The chosen scanner as [SCANNER SET] of the settings file keeps it.
class CDlgScannerSelect {
 public:
  // 1, 2 or 3 (anything else stored reads as 2).
  static int GetScannerType();
  // Type, name (100 bytes), DLL name (100 bytes), model; -1 when none is set.
  int GetScannerInfo(char* name, char* dllName, int* model);
  // 1 a default source exists or the single source was made it, 2 several,
  // 0 none.
  int CountSources(HWND owner, char* name);
  static void FixEpsonThreshold(const char* source);
  // [SCANNER SET] "SELECTITEM": a dedicated row 0 to 6, else 7 (TWAIN).
  static int StoredSelectItem();
  // 2 (PC-98) when devlink7.dll lies in the library's folder, else 1.
  static int MachineKind();
  // Writes [SCANNER SET] for the choice: the check box state, the row (7
  // TWAIN) and the parallel port's index and text.
  static void SaveScannerSet(int check, int selectItem, int portIndex, const char* portText);

  // Shows the selection dialog modally: IDOK after a choice was stored,
  // IDCANCEL otherwise.
  int DoModal(HWND owner);
  // The sources as the support library lists them, fetched once.
  const std::vector<std::string>& Sources(HWND owner);
  // The scanner library's folder followed by `file`.
  static std::string ModuleFolderPath(const char* file);

  std::string m_current;  // the current source name

 private:
  std::vector<std::string> m_sources;
  bool m_sourcesFetched = false;
};

// A dedicated driver library, loaded from the library's own folder.
class CSpecialScanner {
 public:
  ~CSpecialScanner() { Unload(); }
  std::string m_dllName;
  std::string m_sectionName;
  int m_model = 0;
  HWND m_owner = nullptr;
  void* m_module = nullptr;

  int LoadDriver(HWND owner);
  void Unload();
  static bool MakeDriverPath(std::string& name);
};

// The acquisition state and runs.
class CDlgScan {
 public:
  int m_pageBudget = -1;
  int m_feederMode = 0;
  int m_flags = 0;
  int m_colourSelector = 0;
  int m_resolutionMask = 0;
  int m_scannerType = 0;
  int m_mode = 0;
  int m_scanType = 0;
  int m_area[4] = {};
  char m_source[56] = {};
  HWND m_twainParent = nullptr;
  HWND m_target = nullptr;
  TwainSourceInfo m_info;
  CSpecialScanner m_driver;
  int m_pagesToGo = -1;
  int m_density = 0;
  int m_resolution = 400;
  int m_intervalMax = 50;
  int m_colourKind = 1;
  int m_scanTypeIndex = 0;
  bool m_feederOn = false;

  int ScanTwainOwnUI(HWND target, HWND twainParent, LPCSTR source, int mode, int colorMask);
  int ScanTwainVendorUI(HWND target, HWND twainParent, LPCSTR source, int mode, int colorMask);
  int ScanSpecialDriver(HWND target, HWND twainParent, LPCSTR section, int mode, int colorMask);
  // The maker's card and sheet scanners (chosen by source name).
  int ScanTesselV1(HWND target, HWND twainParent, int mode, int colorMask, int code);
  int ScanCardFeeder(HWND target, HWND twainParent, int colorMask);
  int ScanCardScanner(HWND target, HWND twainParent, int mode, int colorMask, bool a6);
  LRESULT DeliverCard(HGLOBAL page, int pelsWhenZero);
  // 1 finished, 2 cancelled, 0 failed; no notification of its own.
  int ScanTwainOwnUIAtOnce(HWND target, HWND twainParent);
  int ScanDriverAtOnce(HWND target, HWND twainParent);
  // The scan dialog: 1 (IDOK) finished, 2 (IDCANCEL) cancelled, else
  // failed; -3 without a target.
  int RunScanDialog(HWND target, HWND twainParent);
  // A run on the program's own interface: at once with the stored settings
  // for the modes that ask for it, else through the scan dialog; the run is
  // ended (Finish) with the outcome.
  int RunOwnInterface(HWND target, HWND twainParent);
  // A page of the dedicated driver read from the scan dialog (`window`):
  // `areaTenths` (left, top, right, bottom) at the scan resolution, with the
  // driver settings of the panel's scan type and density choice. The
  // prescan reads the whole area at 100 dpi into the preview. DriverScanPage's
  // results (1 a page, -1 cancelled, -5 no paper, 0 failed).
  int DriverDialogRead(HWND window, HGLOBAL* block, const int areaTenths[4], int typeIndex,
                       int densityChoice, bool feederCheck, bool prescan);
  // 1 sent, 0 conversion failed, negative: the receiver's negative reply.
  LRESULT DeliverDialogPage(HGLOBAL page, int flag);
  void ApplyDensity(int preset, int density, int contrast);
  int GetPreset(int preset, int which) const;
  static int MapToRange(int v, const std::int32_t range[3]);

  // Sends one code to the target.
  LRESULT Notify(WPARAM code, LPARAM lParam = 0);
  // The run's end code sent; returns 1, 0 or -1.
  int Finish(int result);
  void BudgetWarning();
  // A page sent as SCAN_PAGE (with the resolution filled when missing);
  // the receiver's reply.
  LRESULT SendPage(HGLOBAL page, int pelsPerMeterWhenZero);

 private:
  bool ApplyModeTable(int mode, int which, int colorMask);
  bool EnsureSourceName();
  void SetDefaultArea(int kind);
  bool FeederProbe();
  int TwainLoop(int code, int colorMask, int resolutionPels, bool vendorUi);
  int DriverScanPage(bool feederCheck, HWND window, HWND twainParent, HGLOBAL* block, int level,
                     int left, int top, int right, int bottom, int mode, int flags);
  void ShowScanError(int status, const char* text);
};

struct ScannerLibrary {
  CScannerApp app;
  char currentSource[56] = {};
  char regParamPath[520] = {};
  CDlgScannerSelect select;
  CDlgScan scan;
  UINT pageMessage = 0;
};

ScannerLibrary& Library();

// The settings-file path; empty until MakeTwainIniFileName.
std::string ScannerIniPath();
int IniInt(const char* section, const char* key, int fallback);
// A number of the settings file within [lowest, highest]; `fallback` when
// it is missing, no number or out of bounds.
int IniNumber(const char* section, const char* key, int fallback, int lowest, int highest);
std::string IniString(const char* section, const char* key);
void IniWrite(const char* section, const char* key, const char* value);

bool IsCanoScanAbortModel(const char* name);

// A [PREVIEW] rectangle (left, top, right, bottom); false when it is not
// four numbers.
bool ReadPreviewRect(const char* key, int out[4]);

bool IsOneBitPage(HGLOBAL page);
// The colour type a source is asked for when `wanted` is wished.
int ColourKindRule(int wanted, const TwainSourceInfo& info);

// Message box of the library: caption "スキャン".
int ScanMessage(HWND owner, const char* text, UINT icon);
// After a read that ended the scan: tells the user when the device failed
// (not when it was cancelled or ran out of paper), with the device's
// status. The pages read before stay with the receiver.
void TellReadFailure(HWND owner, int readResult);
