// The newer scan road of the library: a run with the settings of a page
// set's section, cut into the stored scan areas, each area delivered as a
// page of its own. Runs that ask for the window show the classic scan
// window for now.
#pragma once

#include <string>
#include <vector>

#include "platform/scan/partwain.h"
#include "platform/win/wintypes.h"

namespace scanner {

// A scan area in tenths of a millimetre of the layout.
struct SheetArea {
  int left = 0, top = 0, width = 0, height = 0;
  std::string name;
};

// The areas stored under [section] "ScanRectNum" / "ScanRect1", ...: reading
// stops at the first missing or unreadable key.
std::vector<SheetArea> ReadSheetAreas(const char* section);

// A part of a packed bitmap (pixels, rows counted from the first stored
// row) as a new block; null when it is empty or memory runs out.
HGLOBAL CropPage(HGLOBAL dib, int left, int top, int right, int bottom);

class CScanSheet {
 public:
  // `scanType`'s low four bits are the page set.
  explicit CScanSheet(int scanType);

  // 1 done, 0 cancelled, -1 failed; the end code is sent to the target.
  int RunScan(HWND target, HWND twainParent, LPCSTR source, int mode, int colorMask);
  // Without a window: 1 done, 2 cancelled, 0 or -1 failed.
  int ScanAtOnce();

  int DensityValue(int preset, int which) const;
  void ApplyDensity(int preset);
  // 0 a 1-bit page sent, 1 sent as scanned, the conversion's result, or
  // the receiver's negative answer.
  LRESULT DeliverPage(HGLOBAL page);

  std::string m_sourceName;
  TwainSourceInfo m_info;
  RECT m_fullArea{0, 0, 2160, 2970};
  int m_colorMask = 1;
  int m_feederMode = -1;
  int m_useFeeder = 0;
  int m_colourType = 2;
  int m_colourKind = 1;
  int m_resolution = 400;
  int m_densityPreset = 6;
  int m_densityValue = 0;
  int m_contrastValue = 0;
  HWND m_target = nullptr;
  HWND m_twainParent = nullptr;
  int m_mode = -1;
  int m_pageBudget = -1;
  int m_pagesToGo = -1;
  int m_intervalMax = 50;
  int m_colourSelector = 0;
  int m_flags = 0;
  int m_resolutionMask = 0;
  int m_pageSet = 0;
  std::string m_section;

 private:
  int Finish(int result);
  LRESULT Notify(WPARAM code, LPARAM lParam);
  void TakeProbe(const TwainSourceInfo& probe);
  bool BudgetSpent();
};

}  // namespace scanner
