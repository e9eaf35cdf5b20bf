// The newer scan road of the library: a run with the settings of a page
// set's section, cut into the stored scan areas, each area delivered as a
// page of its own, or the sheet's window where the user prescans, draws
// the areas and scans.
#pragma once

#include <functional>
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
// The density preset the classic panel's "NOUDO COMBOX STRING" names (6,
// automatic, for an empty or unknown text).
int ClassicPresetOf(const std::string& text);

// The rectangle that holds all the areas (not empty); the areas are made
// relative to its corner, turned top for bottom when the page comes up
// mirrored.
RECT AreasToLayout(std::vector<SheetArea>& areas, bool mirrored);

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
  // The window run: 1 OK, 2 cancelled or closed, -1 the sheet could not start.
  int ShowSheet();

  int DensityValue(int preset, int which) const;
  // A rectangle in the classic preview's pixels scaled to the source's
  // maximum area by the stored [PREVIEW] "FULLRECT"; false, and the
  // rectangle unchanged, without one.
  bool RescaleFromPreviewRect(RECT& rect) const;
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
  int m_intervalScan = 0;
  int m_scanCount = 1;
  int m_startDelay = 5;
  int m_intervalWait = 5;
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

  // Reads and delivers pages until the run ends (`repetitions` -1: as
  // long as the source gives them); the last read result, -1 when the page
  // budget stopped it. `between` runs between the pages of an interval run
  // (pages left, read result) and stops it by answering false.
  int ReadPages(HWND window, int code, const std::vector<SheetArea>& areas, RECT layout,
                int repetitions, const std::function<bool(int, int)>& between);

  // One read with the source's own needs (source_quirks.h): the first
  // feeder page read whole and cut to `layout`, a jam read again, the
  // flatbed driver opened afresh and given its settings again.
  // A prescan cuts nothing.
  int ReadQuirked(HWND window, HGLOBAL* page, int code, const RECT& layout, bool prescan = false);
  // Closes and opens again a source that needs it when the feeder is not in
  // use; with `layout` the settings are sent again.
  void ReopenFlatbed(int feeder, const RECT* layout);
  // The window enables and disables itself once before a jam is read again.
  std::function<void()> m_retryUi;
  // The window that owns the library's messages while it shows (else the
  // target), and the user's cancel of a scan under way: the page in hand
  // is delivered, then the scan stops.
  HWND m_messageOwner = nullptr;
  bool m_cancelRequested = false;
  bool m_feederCropDone = false;
  bool m_atOnce = false;

  // The second probe's capabilities, flags and areas taken in.
  void TakeProbe(const TwainSourceInfo& probe);
  // True, after the warning, when no page may be delivered any more.
  bool BudgetSpent();

 private:
  int Finish(int result);
  LRESULT Notify(WPARAM code, LPARAM lParam);
};

}  // namespace scanner
