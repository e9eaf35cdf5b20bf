// Acquisition runs through a scanner source: pages read one at a time and
// sent to the target window, each handled by the receiver before the next
// is read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/ui/winuser.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"

namespace ps = platform::scan;

namespace {

// 400 / 0.0254 = 15748.03, cut to a whole number. TwainLoop hands it to SendPage for one-bit pages
// that state no resolution.
constexpr int kVendorPelsPerMeter = 15748;  // 400 dpi

}  // namespace

// Models that need their transfers dropped once the last page the budget
// allows has been read.
bool IsCanoScanAbortModel(const char* name) {
  // Names are compared whole and with case, so "CanoScan 600" does not cover "CanoScan 600DX";
  // each variant needs its own entry.
  static const char* const models[] = {"CanoScan FB1200S", "CanoScan FB620S", "CanoScan 600",
                                       "CanoScan 600DX",   "CanoScan 300",    "CanoScan 300DX"};
  for (const char* m : models)
    if (std::strcmp(name, m) == 0) return true;
  return false;
}

namespace {

// Gives 0 when the block cannot be locked, which TwainLoop treats like any depth other than 1 and
// sends through DeliverDialogPage.
int BitsOf(HGLOBAL page) {
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
  int bits = header ? header->biBitCount : 0;
  GlobalUnlock(page);
  return bits;
}

}  // namespace

// Stays silent for ordinary outcomes: pages read, a cancelled run and an empty feeder. TwainLoop
// can therefore call it after each run without checking the result first.
void TellReadFailure(HWND owner, int readResult) {
  if (readResult == 0 || readResult == TWAIN_READ_LAST || readResult == TWAIN_READ_MORE ||
      readResult == TWAIN_READ_CANCELLED || readResult == TWAIN_READ_NO_PAPER)
    return;
  // The status number is appended only when it is positive; otherwise the message stands alone.
  const int status = ps::LastReadStatus();
  char text[128];
  if (status > 0)
    std::snprintf(text, sizeof text, "%s  %d", "スキャン中にエラーが発生しました", status);
  else
    std::snprintf(text, sizeof text, "%s", "スキャン中にエラーが発生しました");
  ScanMessage(owner, text, MB_ICONWARNING);
}

// SendMessage returns after the target has handled the message, so its reply can steer the run: a
// negative reply to a page makes TwainLoop stop.
LRESULT CDlgScan::Notify(WPARAM code, LPARAM lParam) {
  return SendMessage(m_target, Library().pageMessage, code, lParam);
}

// Turns a result into the run's single end message and return value: 1 is done, 0 is cancelled,
// and anything else is reported as an error and becomes -1. Each way out of a run should pass here
// once, or the target would see no end or two.
int CDlgScan::Finish(int result) {
  if (result == 1) {
    Notify(SCAN_DONE);
    return 1;
  }
  if (result == 0) {
    Notify(SCAN_CANCELLED);
    return 0;
  }
  Notify(SCAN_ERROR);
  return -1;
}

void CDlgScan::BudgetWarning() {
  ScanMessage(m_target, "最大登録件数を超えました", MB_ICONWARNING);
  // Zero also fails TwainLoop's loop condition, so no further page is asked for.
  m_pagesToGo = 0;
}

// Hands the page to the target without freeing it. The given resolution is written only when both
// header fields are zero; a page that states even one of them keeps its own values.
LRESULT CDlgScan::SendPage(HGLOBAL page, int pelsPerMeterWhenZero) {
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
  if (header && header->biXPelsPerMeter == 0 && header->biYPelsPerMeter == 0) {
    header->biXPelsPerMeter = pelsPerMeterWhenZero;
    header->biYPelsPerMeter = pelsPerMeterWhenZero;
  }
  // Unlocked before the message goes out, so this lock is not held while the receiver works on the
  // block.
  GlobalUnlock(page);
  LRESULT reply = Notify(SCAN_PAGE, reinterpret_cast<LPARAM>(page));
  // Only a positive budget counts down. A negative one never changes and so sets no limit, while 0
  // is what TwainLoop takes as used up. The page counts even when the reply is negative.
  if (m_pageBudget > 0) --m_pageBudget;
  return reply;
}

// Converts a page to the chosen colour form and sends it. Selector 2 gives grey and selector 3
// leaves the page as it is, both only when m_scanTypeIndex is not 0 or flag is 0; everything else
// becomes black and white. TwainLoop passes flag 0, so there the selector alone decides.
LRESULT CDlgScan::DeliverDialogPage(HGLOBAL page, int flag) {
  using Convert = int (*)(HGLOBAL*, HGLOBAL, int, int, int, HGLOBAL*);
  Convert convert = ps::ConvertPageToBlackAndWhite;
  bool pass = false;
  if (m_colourSelector == 2) {
    if (m_scanTypeIndex != 0 || flag == 0) convert = ps::ConvertPageToGrey;
  } else if (m_colourSelector == 3 && (m_scanTypeIndex != 0 || flag == 0)) {
    pass = true;
  }
  HGLOBAL out = page;
  if (!pass) {
    HGLOBAL extra = nullptr;
    out = nullptr;
    if (!convert(&out, page, m_resolution, m_density, 1, &extra)) {
      // A failed conversion drops the page and returns 0, which is not negative: TwainLoop carries
      // on, and the budget is not charged.
      GlobalFree(page);
      return 0;
    }
    // The converter may hand back the same block, which must then survive for SendPage.
    if (out != page) GlobalFree(page);
    if (extra) Notify(SCAN_FREE_BLOCK, reinterpret_cast<LPARAM>(extra));
  }
  // Dots per inch to dots per metre in whole numbers, multiplying first to keep precision: 300 *
  // 10000 / 254 = 11811.
  LRESULT reply = SendPage(out, m_resolution * 10000 / 254);
  return reply < 0 ? reply : 1;
}

// Maps v from -128..128 onto a range stored as maximum, minimum, step, rounding up to a whole
// step. With {1000, -1000, 100}, v = 0 gives 128 * 2000 / 256 = 1000, then 1099 / 100 = 10 steps,
// so -1000 + 1000 = 0. A step of 0 yields the minimum and avoids the division.
int CDlgScan::MapToRange(int v, const std::int32_t range[3]) {
  const int max = range[0], min = range[1], step = range[2];
  if (step == 0) return min;
  return min + step * ((((v + 128) * (max - min)) / 256 + step - 1) / step);
}

// Looks up one value of a preset, `which` being 0 for density and 1 for contrast. Some presets are
// first redirected: scan type 2 uses rows 5 and 6 for presets 0 and 1.
int CDlgScan::GetPreset(int preset, int which) const {
  if (m_scanType == 2) {
    if (preset == 0)
      preset = 5;
    else if (preset == 1)
      preset = 6;
    else if (preset != 7 && preset != 8)
      return which;
  } else if (m_colourSelector == 3 && preset == 5) {
    // With colour selector 3, preset 5 depends on the colour kind: 2 reads row 7, 4 or 8 reads row
    // 8, and other kinds stay on row 5.
    preset = m_colourKind == 2 ? 7 : (m_colourKind == 4 || m_colourKind == 8) ? 8 : 5;
  }
  if (preset < 0 || preset > 9) return 0;
  return m_info.presets[preset][which];
}

// A preset of 0 or more replaces the density and contrast passed in; a negative one leaves them in
// force.
void CDlgScan::ApplyDensity(int preset, int density, int contrast) {
  if (preset >= 0) {
    density = GetPreset(preset, 0);
    contrast = GetPreset(preset, 1);
  }
  const int b = m_info.flagsB;
  // Some sources count a setting the other way round. Their flag bit flips the sign before
  // mapping, so 50 is mapped as -50.
  auto mapped = [&](int v, std::int32_t negateBit, const std::int32_t range[3]) {
    return MapToRange((b & negateBit) ? -v : v, range);
  };
  // The two midpoints differ only for an odd span: from 0 to 255, middle gives 127 and upper gives
  // 128.
  auto middle = [](const std::int32_t r[3]) { return r[1] + (r[0] - r[1]) / 2; };
  auto upper = [](const std::int32_t r[3]) { return r[1] + (r[0] - r[1] + 1) / 2; };
  auto setContrast = [&] {
    if (!(b & 0x08) && m_info.contrast[2] != 0)
      ps::SetTwainContrast(mapped(contrast, 0x20000, m_info.contrast));
  };
  if (m_scanTypeIndex != 0) {
    if ((b & 0x04) || m_info.brightness[2] == 0) {
      ps::SetTwainThreshold(upper(m_info.threshold));
      ps::SetTwainBrightness(upper(m_info.brightness));
    } else {
      ps::SetTwainBrightness(mapped(density, 0x10000, m_info.brightness));
    }
    setContrast();
    // Comes last so that the threshold ends at the middle whichever branch ran above.
    ps::SetTwainThreshold(middle(m_info.threshold));
  } else if (m_colourKind == 2) {
    // Here density and contrast are not used: the three settings go to their midpoints, and only
    // if one of these bits is set.
    if (b & (0x400 | 0x10)) {
      ps::SetTwainThreshold(middle(m_info.threshold));
      ps::SetTwainBrightness(middle(m_info.brightness));
      ps::SetTwainContrast(middle(m_info.contrast));
    }
  } else {
    // Density drives one setting only: the threshold where it can be set, otherwise brightness. A
    // step of 0 marks a setting as not usable.
    if (!(b & 0x10) && m_info.threshold[2] != 0)
      ps::SetTwainThreshold(mapped(density, 0x40000, m_info.threshold));
    else if (!(b & 0x04) && m_info.brightness[2] != 0)
      ps::SetTwainBrightness(mapped(density, 0x10000, m_info.brightness));
    setContrast();
  }
}

// Keeps a name already set; otherwise copies the default source's name, cut to 40 characters plus
// the terminator. False means there is no default either.
bool CDlgScan::EnsureSourceName() {
  if (m_source[0]) return true;
  LPCSTR name = ps::GetTwainDefSource();
  if (!name) return false;
  std::snprintf(m_source, 41, "%s", name);
  return true;
}

// Starts from a fixed area, `kind` being 0 or 1, and takes the source's largest area instead when
// that has both width and height.
void CDlgScan::SetDefaultArea(int kind) {
  static const int areas[][4] = {{0, 0, 2150, 2946}, {0, 0, 2090, 2950}};
  std::memcpy(m_area, areas[kind], sizeof m_area);
  const int* max = m_info.maxArea;
  if (max[2] - max[0] != 0 && max[3] - max[1] != 0) {
    std::memcpy(m_area, max, sizeof m_area);
    double ratio = std::fabs(static_cast<double>(max[3] - max[1])) /
                   std::fabs(static_cast<double>(max[2] - max[0]));
    // A very long glass is cut back: 2160 by 3560 has a ratio of 1.65, so the area ends at 2970,
    // while 2160 by 2970 at 1.38 is kept whole.
    if (ratio > 1.5) {
      m_area[1] = 0;
      m_area[3] = 2970;
    }
  }
}

// The return value tells whether the source could be opened; whether paper lies in the feeder goes
// to m_feederOn. An empty feeder is thus still a success.
bool CDlgScan::FeederProbe() {
  if (!EnsureSourceName()) return false;
  if (ps::OpenTwain(m_target, m_source) <= 0) return false;
  bool paper = ps::FeederHasPaper() != 0;
  ps::CloseTwain();
  m_feederOn = paper;
  return true;
}

// The mode table; `which` 0 dedicated driver, 1 own dialog, 2 source's own
// interface. False when a feeder probe could not reach the source.
bool CDlgScan::ApplyModeTable(int mode, int which, int) {
  // A mode that no case changes is its own page count, so mode 3 reads three pages. Negative
  // m_pagesToGo means until the source stops.
  m_mode = mode;
  m_pagesToGo = mode;
  m_feederMode = 0;
  switch (mode) {
    case -310:
      if (which == 2) m_mode = -100, m_pagesToGo = 1;
      break;
    case -300:
      if (which == 2) m_mode = 0, m_pagesToGo = 1;
      break;
    // With paper in the feeder, -230 reads until the source stops and -220 reads one page. Without
    // paper both read a single page with the feeder mode at -1. The dedicated driver skips the
    // probe.
    case -230:
    case -220:
      if (which == 0) break;
      if (!FeederProbe()) return false;
      m_mode = -100;
      m_pagesToGo = mode == -230 ? -1 : 1;
      m_feederMode = 1;
      if (!m_feederOn) {
        m_pagesToGo = 1;
        m_feederMode = -1;
      }
      break;
    case -210:
      if (which != 0) m_mode = -100, m_pagesToGo = 1, m_feederMode = -1;
      break;
    case -200:
      m_pagesToGo = 1;
      break;
    case -120:
      m_mode = -100, m_pagesToGo = -1, m_feederMode = -1;
      break;
    case -110:
      m_mode = -100, m_pagesToGo = -1, m_feederMode = 1;
      break;
    case -100:
      m_pagesToGo = -1;
      break;
    default:
      break;
  }
  return true;
}

// The page loop of the source's own interface: the source's own settings,
// pages until it stops, the run's end code. Returns the last read result.
int CDlgScan::TwainLoop(int code, int colorMask, int resolutionPels, bool) {
  ps::SetBanColorType(~colorMask);
  if (m_feederMode == 1) ps::SetTwainADF(1, 0);
  int result = 0;
  for (int i = 1; m_pagesToGo != 0; ++i) {
    // Checked before each read, so no page is scanned that could not be delivered. The -1 makes
    // the callers end the run as cancelled.
    if (m_pageBudget == 0) {
      BudgetWarning();
      result = -1;
      break;
    }
    // The earlier state is remembered because the target may already have been disabled by its
    // owner; enabling it unconditionally would undo that.
    BOOL wasEnabled = IsWindowEnabled(m_target);
    EnableWindow(m_target, FALSE);
    HGLOBAL page = nullptr;
    result = ps::ReadTwain(m_twainParent, &page, code);
    if (result == TWAIN_READ_DEVICE_STOP) result = -1;
    EnableWindow(m_target, wasEnabled);
    if (!((result == 1 || result == 2) && page)) break;
    // A budget of 1 means the page just read is the last one allowed. The abort has to come before
    // SendPage, which lowers the count.
    if (m_pageBudget == 1 && IsCanoScanAbortModel(m_source)) ps::AbortTwain(0);
    LRESULT reply;
    // One-bit pages need no conversion and go out directly, with the fallback resolution.
    if (BitsOf(page) == 1)
      reply = SendPage(page, resolutionPels);
    else
      reply = DeliverDialogPage(page, 0);
    if (reply < 0) {
      ps::AbortTwain(0);
      break;
    }
    // A run until the source stops is over when the source says so (a
    // flatbed after its page): another read would scan the glass again with
    // no one there to stop it. A counted run reads its count.
    if ((result == TWAIN_READ_LAST && (m_mode == -100 || m_pagesToGo < 0)) ||
        (m_pagesToGo > 0 && i >= m_pagesToGo))
      break;
  }
  TellReadFailure(m_target, result);
  return result;
}

int CDlgScan::ScanTwainVendorUI(HWND target, HWND twainParent, LPCSTR source, int mode,
                                int colorMask) {
  m_target = target;
  m_twainParent = twainParent;
  // Refused before the source is opened, so no device is started for a run that can deliver
  // nothing.
  if (m_pageBudget == 0) {
    BudgetWarning();
    return Finish(0);
  }
  if (source) std::snprintf(m_source, sizeof m_source, "%s", source);
  if (!ApplyModeTable(mode, 2, colorMask)) return Finish(-1);
  if (!EnsureSourceName()) return Finish(-1);
  const int pageSet = m_scanType & 0x0F;
  // Runs of more than one page with page set 3 or 4 go to the card routines when the source has
  // one of the exact names below; other sources continue on the common path.
  if (m_pagesToGo != 1 && (pageSet == 3 || pageSet == 4) && mode != -300 && mode != -310) {
    static const char* const feeders[] = {"VLT220 (32Bit)", "Cardwise", "Cardwise USB"};
    for (const char* name : feeders)
      if (std::strcmp(m_source, name) == 0) return ScanCardFeeder(target, twainParent, colorMask);
    if (std::strcmp(m_source, "Tessel A8 V1.1") == 0)
      return ScanCardScanner(target, twainParent, mode, colorMask, false);
    if (std::strcmp(m_source, "Veltrasoft A6 Scanner V1.1") == 0)
      return ScanCardScanner(target, twainParent, mode, colorMask, true);
  }
  // Clears what an earlier source left behind, and must precede SetDefaultArea, which reads
  // m_info.maxArea.
  m_info = TwainSourceInfo();
  SetDefaultArea(1);
  int code = (m_flags & 0x40) ? 85 : 149;
  if (m_pagesToGo == 1) code += 0x100;
  if (std::strcmp(m_source, "Tessel V1.1") == 0)
    return ScanTesselV1(target, twainParent, mode, colorMask, code);
  if (ps::OpenTwain(target, m_source) <= 0) return Finish(-1);
  int result = TwainLoop(code, colorMask, kVendorPelsPerMeter, true);
  ps::CloseTwain();
  // An empty feeder or a result of 0 ends the run as done, since the pages sent before it stand.
  if (result > 0 || result == TWAIN_READ_NO_PAPER || result == 0) return Finish(1);
  if (result == -1) return Finish(0);
  return Finish(-1);
}

// Modes -200 and -100 scan at once; others show the dialog first.
int CDlgScan::RunOwnInterface(HWND target, HWND twainParent) {
  int r;
  if (m_mode == -200 || m_mode == -100) {
    r = ScanTwainOwnUIAtOnce(target, twainParent);
  } else {
    BOOL wasEnabled = IsWindowEnabled(target);
    r = RunScanDialog(target, twainParent);
    // The dialog may leave the target enabled, so a window that was disabled before is disabled
    // again.
    if (!wasEnabled) EnableWindow(target, FALSE);
  }
  // The two interfaces use 2 for cancelled, which Finish expects as 0.
  return Finish(r == 1 ? 1 : r == 2 ? 0 : -1);
}

int CDlgScan::ScanTwainOwnUI(HWND target, HWND twainParent, LPCSTR source, int mode,
                             int colorMask) {
  m_target = target;
  m_twainParent = twainParent;
  if (m_pageBudget == 0) {
    BudgetWarning();
    return Finish(0);
  }
  if (source) std::snprintf(m_source, sizeof m_source, "%s", source);
  if (!ApplyModeTable(mode, 1, colorMask)) return Finish(-1);
  if (!EnsureSourceName()) return Finish(-1);
  m_info = TwainSourceInfo();
  SetDefaultArea(1);
  // The probe receives m_info, and the flags in it then choose the path: the program's own
  // interface runs only if the probe succeeded and none of the listed bits is set. Otherwise the
  // source's own interface is used.
  bool probed = ps::TestTwain(nullptr, m_source, &m_info, 2) == 1;
  bool ownInterface = (m_info.flagsA & (0x01 | 0x02 | 0x80 | 0x100)) || (m_info.flagsB & 0x01);
  if (probed && !ownInterface) {
    // Repeated because the probe may have supplied a largest area that the first call could not
    // use.
    SetDefaultArea(1);
    ps::ReadIniForTestStatNoudo(m_info.settingsName, &m_info);
    return RunOwnInterface(target, twainParent);
  }
  int code = (m_flags & 0x40) ? 85 : 149;
  if (ps::OpenTwain(target, m_source) <= 0) return Finish(-1);
  int result = TwainLoop(code, colorMask, kVendorPelsPerMeter, false);
  ps::CloseTwain();
  if (result > 0 || result == TWAIN_READ_NO_PAPER || result == 0) return Finish(1);
  if (result == -1) return Finish(0);
  return Finish(-1);
}
