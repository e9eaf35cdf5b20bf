// Scans with the settings the scan dialog stored in [CTL PANEL] and
// [PREVIEW], without showing the dialog.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/ui/winuser.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"
#include "scanner/settings_bounds.h"

namespace ps = platform::scan;

namespace {

constexpr const char* kPanel = "CTL PANEL";

}  // namespace

// A handle that cannot be locked counts as not one-bit.
bool IsOneBitPage(HGLOBAL page) {
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
  bool one = header && header->biBitCount == 1;
  GlobalUnlock(page);
  return one;
}

// Bit 0x02 of capabilitiesC forces TWAIN_BW whatever is wanted. Otherwise a wanted black-and-white
// or colour is kept only while its blocking bits are clear, and the rest falls to grey:
// TWAIN_COLOUR with capabilitiesC 0x08 gives TWAIN_GREY.
int ColourKindRule(int wanted, const TwainSourceInfo& info) {
  if (info.capabilitiesC & 0x02) return TWAIN_BW;
  if (wanted == TWAIN_BW && !(info.capabilitiesC & 0x01) && !(info.flagsB & (0x04 | 0x10)))
    return TWAIN_BW;
  if (wanted == TWAIN_COLOUR && !(info.capabilitiesC & 0x08)) return TWAIN_COLOUR;
  return TWAIN_GREY;
}

// Returns 1 when pages were read or the paper ran out, 2 when the run ended with -1 (a device stop
// or no page budget), and 0 for other failures.
int CDlgScan::ScanTwainOwnUIAtOnce(HWND target, HWND twainParent) {
  m_target = target;
  m_twainParent = twainParent;
  if (m_scannerType == 3) return ScanDriverAtOnce(target, twainParent);
  int dpi = IniNumber(kPanel, "SCAN DPI", 0, 0, scanner::kMaxDpi);
  // m_feederMode 1 forces the feeder and 0 leaves it to the stored setting; other values mean no
  // feeder.
  bool feeder = m_feederMode == 1 || (m_feederMode == 0 && IniInt(kPanel, "ADF", 0) == 1);
  int density = IniNumber(kPanel, "NOUDO", 0, scanner::kDensityMin, scanner::kDensityMax);
  int presetIndex = IniNumber(kPanel, "NOUDO COMBOX INDEX", 6, 0, 8);
  int typeIndex = IniNumber(kPanel, "SCANTYPE COMBOX INDEX", 0, 0, 2);
  int rect[4] = {};
  bool haveRect = ReadPreviewRect("RECT", rect);

  // Once the source is open, each way out below closes it first.
  if (ps::OpenTwain(target, m_source) < 1) return 0;
  TwainSourceInfo probe;
  if (ps::TestTwain(target, m_source, &probe, 3) == 1) {
    m_info.resolutionExclusion = probe.resolutionExclusion;
    m_info.capabilitiesC = probe.capabilitiesC;
    // The low byte comes from the probe, except that known bits in 0xC1 stay set; the higher known
    // bits are kept. Known 0x812 with probed 0x04 gives 0x804.
    m_info.flagsB = probe.flagsB | (m_info.flagsB & ~0xFF) | (m_info.flagsB & 0xC1);
    const int* a = probe.maxArea;
    if (!(m_info.flagsB & 0x800) && a[2] - a[0] != 0 && a[3] - a[1] != 0) {
      std::memcpy(m_info.maxArea, a, sizeof m_info.maxArea);
      std::memcpy(m_area, a, sizeof m_area);
    }
    std::memcpy(m_info.resolutionData, probe.resolutionData, sizeof m_info.resolutionData);
  }
  int preset = presetIndex;
  if (m_colourSelector == 0 && typeIndex != 0) {
    typeIndex = 0;
    preset = 6;
  }
  m_scanTypeIndex = typeIndex;
  int contrast = 0;
  if (ps::ReadIniForTestStatNoudo(m_info.settingsName, &m_info)) {
    // Type 1 takes pair 7 and type 2 pair 8, unless m_colourSelector is 3; the pair read here
    // replaces the stored density.
    int p = (m_colourSelector == 3 || typeIndex == 0) ? preset : (typeIndex == 1 ? 7 : 8);
    density = GetPreset(p, 0);
    contrast = GetPreset(p, 1);
  }
  m_density = density;
  if (dpi == 0) dpi = m_info.resolutionData[3] ? m_info.resolutionData[3] : 400;
  if (m_colourSelector == 0 && dpi < 300)
    dpi = m_info.resolutionData[2] ? m_info.resolutionData[2] : 300;
  m_resolution = dpi;
  ps::SetTwainDPI(dpi);
  // For example, flagsA with 0x10 set and m_flags without 0x40 give 26 - 4 + 128 = 150.
  int code = 26 - ((m_info.flagsA & 0x10) ? 4 : 0) + ((m_flags & 0x40) ? 0x40 : 0x80);
  if (!(m_info.flagsA & 0x10000)) {
    int area[4];
    if (haveRect && rect[2] - rect[0] != 0 && rect[3] - rect[1] != 0) {
      // Times 10 brings the stored rectangle to the unit of m_area: 216 becomes 2160 and is then
      // cut to 2159 if m_area ends there.
      for (int i = 0; i < 4; ++i) area[i] = rect[i] * 10;
      if (area[2] > m_area[2]) area[2] = m_area[2];
      if (area[3] > m_area[3]) area[3] = m_area[3];
    } else {
      std::memcpy(area, m_area, sizeof area);
    }
    ps::SetTwainLayout(area[0], area[1], area[2], area[3]);
    if (!(m_info.flagsB & 0x40)) {
      if (feeder) {
        if (ps::SetTwainADF(1, 0) == 1 && !ps::FeederHasPaper()) {
          ps::CloseTwain();
          ScanMessage(target, "ADFに原稿がありません、読込みを終了します", MB_ICONWARNING);
          return 0;
        }
      } else {
        ps::SetTwainADF(0, 0);
      }
    }
  }
  // Type 0 is decided by the stored preset: 0 to 4 is black and white, the others grey.
  int wanted = typeIndex == 1                           ? TWAIN_GREY
               : typeIndex == 2                         ? TWAIN_COLOUR
               : (presetIndex >= 0 && presetIndex <= 4) ? TWAIN_BW
                                                        : TWAIN_GREY;
  m_colourKind = ColourKindRule(wanted, m_info);
  ps::SetTwainColorType(m_colourKind);
  ApplyDensity(-1, density, contrast);

  int result = 0;
  while (true) {
    if (m_pageBudget == 0) {
      BudgetWarning();
      result = -1;
      break;
    }
    // The earlier state is put back after the read, so a window that was already disabled stays
    // disabled.
    BOOL wasEnabled = IsWindowEnabled(target);
    EnableWindow(target, FALSE);
    HGLOBAL page = nullptr;
    result = ps::ReadTwain(twainParent, &page, code);
    if (result == TWAIN_READ_DEVICE_STOP) result = -1;
    EnableWindow(target, wasEnabled);
    if (!((result == 1 || result == 2) && page)) break;
    if (m_pagesToGo > 0) --m_pagesToGo;
    if (m_pageBudget == 1 && IsCanoScanAbortModel(m_source)) ps::AbortTwain(0);
    // The one-bit page gets dots per metre: 300 dpi gives 3000000 / 254 = 11811.
    LRESULT reply =
        IsOneBitPage(page) ? SendPage(page, dpi * 10000 / 254) : DeliverDialogPage(page, 1);
    if (reply < 0) {
      ps::AbortTwain(0);
      break;
    }
    if (result == 1) break;
    // Result 2 without a feeder, or a page count that has run down to 0, ends the run while the
    // source may have more, hence the abort. A negative m_pagesToGo is not counted down and never
    // stops the loop here.
    if ((result == 2 && !feeder) || m_pagesToGo == 0) {
      ps::AbortTwain(0);
      break;
    }
  }
  ps::CloseTwain();
  TellReadFailure(target, result);
  if (result >= 1 || result == TWAIN_READ_NO_PAPER) return 1;
  if (result == -1) return 2;
  return 0;
}
