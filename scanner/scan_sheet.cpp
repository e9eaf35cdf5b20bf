/*
 * Runs a scan from a TWAIN source with the settings stored for one page set and hands the pages to
 * a target window by messages. RunScan turns the mode number into feeder and page-count settings,
 * probes the source, then goes to ScanAtOnce or to the sheet's window, and reports the end through
 * Finish. ReadPages is the loop beneath: ReadQuirked gets a page, CropPage cuts it when there are
 * several areas, and DeliverPage converts and sends it. The settings are members shared by these
 * methods, so colour kind, colour type, resolution and density must be set before reading starts.
 */
#include "scanner/scan_sheet.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/imaging/global_memory.h"
#include "platform/registry/profile_view.h"
#include "platform/scan/dib.h"
#include "platform/ui/winuser.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"
#include "scanner/settings_bounds.h"
#include "scanner/source_quirks.h"

namespace ps = platform::scan;

namespace scanner {

namespace {

// Used for both m_colourKind, the kind of page asked for, and m_colourType, what the source is
// told to scan. The two differ when, for example, a black and white page is scanned in grey and
// converted in DeliverPage.
constexpr int kBw = 1, kGrey = 2, kColour = 8;

const char* SectionOf(int pageSet) {
  if (pageSet == 2) return "TabPTFPanel";
  if (pageSet == 3 || pageSet == 4) return "TabCwisePanel";
  return "TabScanPanel";
}

// Maps v from -128..127 onto a range stored as maximum, minimum, step, rounding up to a whole
// step. With 1000, -1000, 10, a v of 0 gives 128 * 2000 / 256 = 1000, so 100 steps and the value
// 0; 127 gives 1992, rounded up to 200 steps, the maximum. A step of 0 would divide by zero, so
// the minimum is returned.
int ScaleTo(int v, const std::int32_t r[3]) {
  const int max = r[0], min = r[1], step = r[2];
  if (step == 0) return min;
  return min + step * ((((v + 128) * (max - min)) / 256 + step - 1) / step);
}
// Mid and Upper differ only when the span is odd: for 0 to 255, Mid gives 127 and Upper 128.
int Mid(const std::int32_t r[3]) { return r[1] + (r[0] - r[1]) / 2; }
int Upper(const std::int32_t r[3]) { return r[1] + (r[0] - r[1] + 1) / 2; }

}  // namespace

int ClassicPresetOf(const std::string& text) {
  // The classic panel keeps the text of its density choice: the first of
  // its entries that begins with the text is the preset (a name it does not
  // offer reads as automatic); a number is taken as a preset itself.
  static const char* const kClassic[] = {"新聞",       "濃い原稿", "雑誌．書籍", "薄い原稿",
                                         "ﾚｰｻﾞｰﾌﾟﾘﾝﾀ", "ﾕｰｻﾞ設定", "自動"};
  if (text.empty()) return 6;
  if (text.find_first_not_of(" +-0123456789") == std::string::npos)
    return BoundedNumber(text, 6, 0, 8);
  // The comparison runs over the length of the stored text, so a shortened entry still matches:
  // "濃い" gives 1. The empty text has to be dealt with earlier, since it would match the first
  // entry.
  for (int i = 0; i < 7; ++i)
    if (std::strncmp(kClassic[i], text.c_str(), text.size()) == 0) return i;
  return 6;
}

std::vector<SheetArea> ReadSheetAreas(const char* section) {
  std::vector<SheetArea> areas;
  platform::registry::CProfileFileView view;
  const std::string file = ScannerIniPath();
  if (file.empty() || !view.Load(file.c_str())) return areas;
  // No more areas than the preview holds are read, up to the first key
  // that is missing or holds no area.
  const int count =
      std::min(BoundedNumber(view.String(section, "ScanRectNum"), 0, 0, INT_MAX), kMaxScanAreas);
  for (int i = 1; i <= count; ++i) {
    StoredArea stored;
    if (!ParseStoredArea(view.String(section, "ScanRect" + std::to_string(i)), stored)) break;
    areas.push_back(SheetArea{stored.left, stored.top, stored.width, stored.height, stored.name});
  }
  return areas;
}

// The first area is read without a check, so callers test for an empty list first. The returned
// layout keeps its place on the glass; only the areas are moved and turned. Mirrored, in a layout
// 1000 high, an area at top 0 with height 300 moves to 1000 - 0 - 300 = 700.
RECT AreasToLayout(std::vector<SheetArea>& areas, bool mirrored) {
  RECT layout{areas[0].left, areas[0].top, areas[0].left + areas[0].width,
              areas[0].top + areas[0].height};
  for (const SheetArea& a : areas) {
    layout.left = std::min<int>(layout.left, a.left);
    layout.top = std::min<int>(layout.top, a.top);
    layout.right = std::max<int>(layout.right, a.left + a.width);
    layout.bottom = std::max<int>(layout.bottom, a.top + a.height);
  }
  for (SheetArea& a : areas) {
    a.left -= layout.left;
    a.top -= layout.top;
    if (mirrored) a.top = (layout.bottom - layout.top) - a.top - a.height;
  }
  return layout;
}

// The source block stays with the caller, who must also free the new one. The header and palette
// are copied whole, then width, height and image size are overwritten for the cut.
HGLOBAL CropPage(HGLOBAL dib, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return nullptr;
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  if (!h) return nullptr;
  const int bits = h->biBitCount;
  const int srcHeight = std::abs(h->biHeight);
  // In a bitmap header a colour count of 0 means the full palette for the bit depth, so the count
  // is worked out from the depth.
  const std::uint32_t colours = h->biClrUsed ? h->biClrUsed : ps::DibPaletteEntries(bits);
  const std::uint32_t headerBytes = h->biSize + colours * 4;
  const std::uint32_t newStride = ps::DibStride(right - left, bits);
  const std::uint32_t srcStride = ps::DibStride(h->biWidth, bits);
  const int rows = bottom - top;
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, headerBytes + newStride * rows);
  auto* o = out ? static_cast<BITMAPINFOHEADER*>(GlobalLock(out)) : nullptr;
  if (o) {
    std::memcpy(o, h, headerBytes);
    o->biWidth = right - left;
    // The sign of the height tells the row order of a bitmap. It is kept, because the rows are
    // copied in their stored order.
    o->biHeight = h->biHeight < 0 ? -rows : rows;
    o->biSizeImage = newStride * rows;
    const std::uint8_t* src = ps::DibBits(h);
    std::uint8_t* dst = ps::DibBits(o);
    const std::uint32_t copy =
        std::min<std::uint32_t>(newStride, static_cast<std::uint32_t>(h->biWidth) * bits / 8 -
                                               static_cast<std::uint32_t>(left) * bits / 8);
    // Rows asked for beyond the end of the source are not copied; they keep the zeros the block
    // was allocated with.
    for (int r = 0; r < rows && top + r < srcHeight; ++r)
      std::memcpy(dst + newStride * r, src + srcStride * (top + r) + left * bits / 8, copy);
    GlobalUnlock(out);
  }
  GlobalUnlock(dib);
  return out;
}

CScanSheet::CScanSheet(int scanType) : m_pageSet(scanType & 0x0f) {
  m_section = SectionOf(m_pageSet);
  const CScannerApp& app = Library().app;
  m_colourSelector = app.colourSelector;
  m_flags = app.flags;
  m_resolutionMask = app.resolutionMask;
  m_intervalMax = app.intervalMax;
  // The sheet counts its pages against its own copy of the limit.
  m_pageBudget = app.pageLimit;
}

// SendMessage returns only after the target has handled the message, so its answer is available to
// the caller. DeliverPage relies on this: a negative answer stops the run.
LRESULT CScanSheet::Notify(WPARAM code, LPARAM lParam) {
  return SendMessage(m_target, Library().pageMessage, code, lParam);
}

// The results inside the class are not those RunScan returns: 2 is cancelled here and becomes 0
// for the caller, and everything other than 1 or 2 becomes -1.
int CScanSheet::Finish(int result) {
  Notify(result == 1 ? SCAN_DONE : result == 2 ? SCAN_CANCELLED : SCAN_ERROR, 0);
  return result == 1 ? 1 : result == 2 ? 0 : -1;
}

// Only a budget of exactly 0 is spent. A negative one means no limit and stays as it is, because
// DeliverPage counts down only from values above 0.
bool CScanSheet::BudgetSpent() {
  if (m_pageBudget != 0) return false;
  ScanMessage(m_target, "最大登録件数を超えました", MB_ICONWARNING);
  m_pagesToGo = 0;
  return true;
}

void CScanSheet::TakeProbe(const TwainSourceInfo& probe) {
  m_info.capabilitiesC = probe.capabilitiesC;
  m_info.resolutionExclusion = probe.resolutionExclusion;
  // Bits 0x02 to 0x20 are replaced by the probe's, while the others can only be added. With 0x4c
  // held and 0x08 probed, 0x40 survives the mask and the result is 0x48.
  m_info.flagsB = (m_info.flagsB & ~0x3e) | probe.flagsB;
  const std::int32_t* a = probe.maxArea;
  // The flag is tested after the merge, so it counts whichever probe set it. An area without width
  // or height is ignored and the earlier one stays in force.
  if (!(m_info.flagsB & 0x800) && a[2] - a[0] != 0 && a[3] - a[1] != 0) {
    std::memcpy(m_info.maxArea, a, sizeof m_info.maxArea);
    m_fullArea = RECT{a[0], a[1], a[2], a[3]};
  }
  std::memcpy(m_info.resolutionData, probe.resolutionData, sizeof m_info.resolutionData);
}

int CScanSheet::RunScan(HWND target, HWND twainParent, LPCSTR source, int mode, int colorMask) {
  m_target = target;
  if (m_pageBudget == 0) {
    ScanMessage(target, "最大登録件数を超えました", MB_ICONWARNING);
    return Finish(2);
  }
  m_twainParent = twainParent;
  m_mode = mode;
  m_colorMask = colorMask;
  if (source && *source) {
    m_sourceName = source;
  } else {
    LPCSTR def = ps::GetTwainDefSource();
    if (!def || !*def) return Finish(-1);
    m_sourceName = def;
  }
  // The mode cases fill m_feederMode for ScanAtOnce: 1 uses the feeder, -1 does not, and 0 takes
  // the choice from the stored settings. m_pagesToGo is -1 for no limit. A mode that is not listed
  // is itself the page count and opens the window.
  bool atOnce = true;
  switch (mode) {
    case -310:
      m_mode = -100, m_feederMode = 0, m_pagesToGo = 1;
      break;
    case -300:
      m_mode = 0, m_feederMode = 0, m_pagesToGo = 1, atOnce = false;
      break;
    case -220:
      m_mode = -100, m_feederMode = 1, m_pagesToGo = 1;
      break;
    case -210:
      m_mode = -100, m_feederMode = -1, m_pagesToGo = 1;
      break;
    case -200:
      m_pagesToGo = -1;
      break;
    case -120:
      m_mode = -100, m_feederMode = -1, m_pagesToGo = -1;
      break;
    case -110:
      m_mode = -100, m_feederMode = 1, m_pagesToGo = -1;
      break;
    case -100:
      m_feederMode = 0, m_pagesToGo = -1;
      break;
    default:
      m_pagesToGo = mode, atOnce = false;
      break;
  }
  const bool probed = ps::TestTwain(nullptr, m_sourceName.c_str(), &m_info, 2) == 1;
  if (!probed || (m_info.flagsA & (0x83 | 0x100)) || (m_info.flagsB & 0x01)) {
    // A source the sheet cannot drive is not scanned here: say so rather
    // than end as if the pages had come.
    return Finish(-1);
  }
  const std::int32_t* a = m_info.maxArea;
  if (a[2] - a[0] != 0 && a[3] - a[1] != 0) {
    m_fullArea = RECT{a[0], a[1], a[2], a[3]};
    double ratio =
        std::fabs(static_cast<double>(a[3] - a[1])) / std::fabs(static_cast<double>(a[2] - a[0]));
    // A glass much longer than wide is cut to 297 mm, in tenths of a millimetre. An area of 2160
    // by 3556 has a ratio of about 1.65 and is cut; 2160 by 2970, at 1.375, is left alone.
    if (ratio > 1.5) m_fullArea.top = 0, m_fullArea.bottom = 2970;
  }
  ps::ReadIniForTestStatNoudo(m_info.settingsName, &m_info);
  int result;
  if (atOnce) {
    result = ScanAtOnce();
  } else {
    BOOL wasEnabled = IsWindowEnabled(target);
    result = ShowSheet();
    // A target that was disabled before the sheet opened is disabled again afterwards.
    if (!wasEnabled) EnableWindow(target, FALSE);
  }
  return Finish(result == 1 ? 1 : result == 2 ? 2 : -1);
}

bool CScanSheet::RescaleFromPreviewRect(RECT& rect) const {
  int full[4] = {};
  if (!ReadPreviewRect("FULLRECT", full)) return false;
  // Only the widths and heights of the two rectangles enter the scaling. A full preview 432 pixels
  // wide against a maximum area of 2160 turns x = 108 into 540. An empty preview rectangle is
  // refused, since its size is the divisor.
  const int fw = full[2] - full[0], fh = full[3] - full[1];
  if (fw == 0 || fh == 0) return false;
  const std::int32_t* max = m_info.maxArea;
  const int mw = max[2] - max[0], mh = max[3] - max[1];
  rect.left = ScaleBounded(rect.left, mw, fw);
  rect.right = ScaleBounded(rect.right, mw, fw);
  rect.top = ScaleBounded(rect.top, mh, fh);
  rect.bottom = ScaleBounded(rect.bottom, mh, fh);
  return true;
}

// `which` is 0 for density and 1 for contrast. The preset row counts only while the colour kind
// and type agree; otherwise the automatic row 6 is used, apart from the contrast of a black and
// white page on sources with flag 0x80000. For example, with grey as both kind and type, preset 2
// reads row 2 if the colour selector is 3, else the grey row 7.
int CScanSheet::DensityValue(int preset, int which) const {
  const auto& P = m_info.presets;
  auto typed = [&](int fallback) {
    if (m_colourType == kGrey) return P[7][which];
    if (m_colourType == 4 || m_colourType == kColour) return P[8][which];
    return P[fallback][which];
  };
  if (m_pageSet == 2) {
    if (preset == 0) return P[5][which];
    if (preset == 1) return P[6][which];
    if (preset == 7 || preset == 8) return P[preset][which];
    return which;
  }
  if (m_colourKind == m_colourType && preset != 6) {
    if (preset == 5) return typed(5);
    if (preset < 0 || preset > 9) return 0;
    return m_colourSelector == 3 ? P[preset][which] : typed(preset);
  }
  if (m_colourKind == kBw && m_colourType != kBw && (m_info.flagsB & 0x80000) && which == 1 &&
      preset >= 0 && preset <= 9)
    return typed(preset);
  return P[6][which];
}

// A negative preset sends the stored density and contrast values instead of looking them up.
void CScanSheet::ApplyDensity(int preset) {
  int density = m_densityValue, contrast = m_contrastValue;
  if (preset >= 0) {
    density = DensityValue(preset, 0);
    contrast = DensityValue(preset, 1);
  }
  const int b = m_info.flagsB;
  const TwainSourceInfo& i = m_info;
  // The source may count a control the other way round; its flag then turns the sign before
  // scaling. Each control has a flag of its own.
  auto scaled = [&](int v, int negate, const std::int32_t r[3]) {
    return ScaleTo((b & negate) ? -v : v, r);
  };
  auto contrastValue = [&] {
    return !(b & 0x08) && i.contrast[2] != 0 ? scaled(contrast, 0x20000, i.contrast)
                                             : Mid(i.contrast);
  };
  // For grey and colour the density goes to the brightness, and the threshold ends at its midpoint
  // in either case, because the last call sets it.
  if (m_colourKind != kBw) {
    if (!(b & 0x04) && i.brightness[2] != 0) {
      ps::SetTwainBrightness(scaled(density, 0x10000, i.brightness));
    } else {
      ps::SetTwainThreshold(Upper(i.threshold));
      ps::SetTwainBrightness(Upper(i.brightness));
    }
    ps::SetTwainContrast(contrastValue());
    ps::SetTwainThreshold(Mid(i.threshold));
  } else if (m_colourType == kGrey && (b & (0x400 | 0x10)) && !(b & 0x80000)) {
    ps::SetTwainThreshold(Mid(i.threshold));
    ps::SetTwainBrightness(Mid(i.brightness));
    ps::SetTwainContrast(Mid(i.contrast));
  } else {
    // The threshold is preferred for the density and the brightness is second choice. The control
    // that does not carry it goes to its midpoint, so that the density is not applied twice.
    if (!(b & 0x10) && i.threshold[2] != 0) {
      ps::SetTwainThreshold(scaled(density, 0x40000, i.threshold));
      ps::SetTwainBrightness(Mid(i.brightness));
    } else if (!(b & 0x04) && i.brightness[2] != 0) {
      ps::SetTwainBrightness(scaled(density, 0x10000, i.brightness));
      ps::SetTwainThreshold(Mid(i.threshold));
    } else {
      ps::SetTwainBrightness(Mid(i.brightness));
      ps::SetTwainThreshold(Mid(i.threshold));
    }
    ps::SetTwainContrast(contrastValue());
  }
}

// Takes over the page: it is sent to the target or freed here, and callers must not use it
// afterwards.
LRESULT CScanSheet::DeliverPage(HGLOBAL page) {
  // The low 16 bits hold the density, so a negative one is kept in two's complement: -20 becomes
  // 0xffec and does not disturb the page set's flag at 0x10000.
  const int parameter =
      (m_densityValue & 0xffff) | ((m_pageSet == 3 || m_pageSet == 4) ? 0x10000 : 0);
  LRESULT result;
  if (IsOneBitPage(page)) {
    result = Notify(SCAN_PAGE, reinterpret_cast<LPARAM>(page));
    if (result >= 0) result = 0;
  } else {
    using Convert = int (*)(HGLOBAL*, HGLOBAL, int, int, int, HGLOBAL*);
    Convert convert = ps::ConvertPageToBlackAndWhite;
    bool asScanned = false;
    if (m_colourSelector == 2 && m_colourKind != kBw)
      convert = ps::ConvertPageToGrey;
    else if (m_colourSelector == 3 && m_colourKind != kBw)
      asScanned = true;
    if (asScanned) {
      result = Notify(SCAN_PAGE, reinterpret_cast<LPARAM>(page));
      if (result >= 0) result = 1;
    } else {
      HGLOBAL out = nullptr, extra = nullptr;
      int converted = convert(&out, page, m_resolution, parameter, 1, &extra);
      if (!converted) {
        GlobalFree(page);
        return 0;
      }
      // The conversion may hand back the block it was given; freeing it then would destroy the
      // page about to be sent.
      if (out != page) GlobalFree(page);
      if (extra) Notify(SCAN_FREE_BLOCK, reinterpret_cast<LPARAM>(extra));
      result = Notify(SCAN_PAGE, reinterpret_cast<LPARAM>(out));
      if (result >= 0) result = converted;
    }
  }
  // Only a page the target accepted uses up the budget.
  if (result >= 0 && m_pageBudget > 0) --m_pageBudget;
  return result;
}

void CScanSheet::ReopenFlatbed(int feeder, const RECT* layout) {
  if (!QuirksOf(m_sourceName).reopenFlatbed || feeder >= 1) return;
  const BOOL wasEnabled = IsWindowEnabled(m_target);
  ps::CloseTwain();
  ps::OpenTwain(m_target, m_sourceName.c_str());
  EnableWindow(m_target, wasEnabled);
  if (!layout) return;
  ps::SetTwainLayout(layout->left, layout->top, layout->right, layout->bottom);
  ps::SetTwainDPI(m_resolution);
  ps::SetTwainColorType(m_colourType);
  // A run without the window has its density values, the window its preset.
  ApplyDensity(m_atOnce ? -1 : m_densityPreset);
}

// Called for each page. On a source that needs the feeder cut, the first feeder page is read with
// the full area and cut in memory; later pages are read with the real layout. The result and the
// page are handed on separately, so callers must check both.
int CScanSheet::ReadQuirked(HWND window, HGLOBAL* page, int code, const RECT& layout,
                            bool prescan) {
  const SourceQuirks q = QuirksOf(m_sourceName);
  const bool crop = !prescan && q.feederCrop && m_useFeeder && !m_feederCropDone;
  const RECT& f = m_fullArea;
  if (crop) ps::SetTwainLayout(f.left, f.top, f.right, f.bottom);
  int result = ps::ReadTwain(window, page, code);
  if (result == TWAIN_READ_DEVICE_STOP && q.retryJam) {
    if (m_retryUi) m_retryUi();
    // The second read must start with an empty handle, or the block of the failed read would be
    // lost.
    if (*page) GlobalFree(*page);
    *page = nullptr;
    result = ps::ReadTwain(window, page, code);
  }
  // A jam that is not read again ends the run as cancelled.
  if (result == TWAIN_READ_DEVICE_STOP) result = TWAIN_READ_CANCELLED;
  ReopenFlatbed(prescan ? 0 : m_useFeeder, &layout);
  if (crop) {
    m_feederCropDone = true;
    if (result != TWAIN_READ_CANCELLED && *page) {
      HGLOBAL part = CropToLayout(*page, layout, f, (code & 0x40) != 0);
      GlobalFree(*page);
      *page = part;
    }
    // With more pages waiting, the pending transfer is ended before the layout is narrowed for
    // them. m_feederCropDone is already set, so the next call reads without cutting.
    if (result == TWAIN_READ_MORE) {
      ps::AbortTwain(0);
      ps::SetTwainLayout(layout.left, layout.top, layout.right, layout.bottom);
    }
  }
  return result;
}

int CScanSheet::ReadPages(HWND window, int code, const std::vector<SheetArea>& areas, RECT layout,
                          int repetitions, const std::function<bool(int, int)>& between) {
  int result = 0;
  // The layout is the divisor when areas are scaled to pixels, so its sides are kept at 1 or more.
  const int layoutW = std::max<int>(1, layout.right - layout.left);
  const int layoutH = std::max<int>(1, layout.bottom - layout.top);
  while (repetitions != 0) {
    // Here a spent budget gives -1, which ScanAtOnce reports as cancelled. If it runs out between
    // the areas of a page further down, the read result stays and the run counts as done.
    if (BudgetSpent()) {
      result = -1;
      break;
    }
    BOOL wasEnabled = IsWindowEnabled(m_target);
    // The target is disabled during the read, so the user cannot work in it, and then gets back
    // the state it had.
    EnableWindow(m_target, FALSE);
    HGLOBAL page = nullptr;
    result = ReadQuirked(window, &page, code, layout);
    EnableWindow(m_target, wasEnabled);
    if (!page || (result != 1 && result != 2)) {
      if (page) GlobalFree(page);
      TellReadFailure(m_messageOwner ? m_messageOwner : m_target, result);
      break;
    }
    if (m_pageBudget == 1 && IsCanoScanAbortModel(m_sourceName.c_str())) ps::AbortTwain(0);
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
    int pw = 0, ph = 0;
    if (h) {
      // A page without a resolution gets the one that was asked for, in pixels per metre: 400 dpi
      // gives 400 * 10000 / 254 = 15748.
      if (h->biXPelsPerMeter == 0 && h->biYPelsPerMeter == 0)
        h->biXPelsPerMeter = h->biYPelsPerMeter = m_resolution * 10000 / 254;
      pw = h->biWidth;
      ph = std::abs(h->biHeight);
    }
    GlobalUnlock(page);
    bool stop = false;
    // With one area the layout was already that area, so the page goes out as read. Several areas
    // share one surrounding layout and have to be cut apart.
    if (areas.size() <= 1) {
      if (DeliverPage(page) < 0) {
        m_pagesToGo = 0;
        ps::AbortTwain(0);
        break;
      }
      if (m_pagesToGo > 0) --m_pagesToGo;
    } else {
      for (const SheetArea& a : areas) {
        // Rows of the bitmap are stored from the bottom of the page.
        const int left = ScaleBounded(a.left, pw, layoutW);
        const int right = ScaleBounded(static_cast<long long>(a.left) + a.width, pw, layoutW);
        const int top = ScaleBounded(a.top, ph, layoutH);
        const int bottom = ScaleBounded(static_cast<long long>(a.top) + a.height, ph, layoutH);
        // Top and bottom change places here. In a layout 1000 high scanned as 2000 rows, an area
        // at top 100 with height 300 covers rows 200 to 800 from the top, which are stored rows
        // 1200 to 1800.
        HGLOBAL part = CropPage(page, left, ph - bottom, right, ph - top);
        if (!part) continue;
        if (DeliverPage(part) < 0) {
          m_pagesToGo = 0;
          ps::AbortTwain(0);
          stop = true;
          break;
        }
        if (m_pagesToGo > 0) --m_pagesToGo;
        if (BudgetSpent()) {
          stop = true;
          break;
        }
        if (m_pagesToGo == 0) {
          ps::AbortTwain(0);
          stop = true;
          break;
        }
      }
      // Only the cut parts were handed over, so the whole page is still owned here.
      GlobalFree(page);
      if (stop) break;
    }
    if (!between && result == 1) break;
    // Tested after delivery, so a cancel made during the read does not lose the page in hand.
    if (m_pagesToGo == 0 || m_cancelRequested) {
      ps::AbortTwain(0);
      break;
    }
    if (between) {
      // An interval run: each repetition is a page of its own.
      if (result == 2) ps::AbortTwain(0);
      if (repetitions > 0) --repetitions;
      // With 3 repetitions, `between` is called with 2 and then 1; after the last page it is not
      // called.
      if (repetitions != 0 && !between(repetitions, result)) break;
      continue;
    }
    // Without the feeder there is one page for each run, even if the source offers more.
    if (result == 2 && !m_useFeeder) {
      ps::AbortTwain(0);
      break;
    }
    if (repetitions > 0) --repetitions;
  }
  return result;
}

int CScanSheet::ScanAtOnce() {
  m_atOnce = true;
  m_feederCropDone = false;
  if (ps::OpenTwain(m_target, m_sourceName.c_str()) < 1) return -1;
  TwainSourceInfo probe;
  if (ps::TestTwain(m_target, m_sourceName.c_str(), &probe, 3) == 1) TakeProbe(probe);
  const bool mirrored = (m_flags & 0x40) != 0;
  // These are subtractions, not cleared bits: 0x9a becomes 0x96 with the flag, and mirrored 0x5a
  // or 0x56. The mirrored codes therefore have 0x40 set and 0x80 clear, and ReadQuirked passes
  // that 0x40 on when it cuts a page.
  const int code = (0x9a - ((m_info.flagsA & 0x10) ? 4 : 0)) - (mirrored ? 0x40 : 0);
  const char* s = m_section.c_str();
  if (m_feederMode == 0) {
    std::string scanMode = IniString(s, "ScanMode");
    // The page set's own setting comes first, and the classic panel's is used only when it is
    // empty. Type, density and resolution below follow the same order.
    m_useFeeder = scanMode.empty() ? IniInt("CTL PANEL", "ADF", 0) : scanMode == "ADFスキャン";
  } else {
    m_useFeeder = m_feederMode == 1;
  }
  std::string typeText = IniString(s, "ScanType");
  int type = typeText.empty() ? IniNumber("CTL PANEL", "SCANTYPE COMBOX INDEX", 0, 0, 2)
                              : BoundedNumber(typeText, 0, 0, 2);
  m_colourKind = type == 1 ? kGrey : type == 2 ? kColour : kBw;
  const char* presetKey = m_colourKind == kGrey     ? "GrayNoudoIndex"
                          : m_colourKind == kColour ? "ColorNoudoIndex"
                                                    : "BlackNoudoIndex";
  std::string presetText = IniString(s, presetKey);
  int preset = 6;
  if (!presetText.empty())
    preset = BoundedNumber(presetText, 6, 0, 8);
  else
    preset = ClassicPresetOf(IniString("CTL PANEL", "NOUDO COMBOX STRING"));
  if (preset == 5 && m_colourKind == kGrey) preset = 7;
  if (preset == 5 && m_colourKind == kColour) preset = 8;
  m_densityPreset = preset;
  if (ps::ReadIniForTestStatNoudo(m_info.settingsName, &m_info)) {
    // The type is set equal to the kind for the moment, so that DensityValue reads the chosen
    // preset's row. Outside page set 2, black and white with preset 5 gives row 5 here; once the
    // type is grey, the same call would give row 6. The values kept are those DeliverPage passes
    // to the conversion.
    m_colourType = m_colourKind;
    m_densityValue = DensityValue(preset, 0);
    m_contrastValue = DensityValue(preset, 1);
  }
  // Only black and white with presets 0 to 4 asks for a 1-bit scan. Its other presets ask for
  // grey, which DeliverPage then converts.
  int wanted = (m_colourKind == kBw && preset >= 0 && preset <= 4) ? kBw
               : m_colourKind == kColour                           ? kColour
                                                                   : kGrey;
  m_colourType = ColourKindRule(wanted, m_info);
  ps::SetTwainColorType(m_colourType);
  ApplyDensity(preset);
  std::string dpiText = IniString(s, "DPI");
  int dpi = dpiText.empty() ? IniNumber("CTL PANEL", "SCAN DPI", 0, 0, kMaxDpi)
                            : BoundedNumber(dpiText, 0, 0, kMaxDpi);
  // A stored 0 means no choice was made. The selector 0 then raises low values: a stored 200
  // becomes the source's resolutionData[2], or 300 if that is 0.
  if (dpi == 0) dpi = m_info.resolutionData[3] ? m_info.resolutionData[3] : 400;
  if (m_colourSelector == 0 && dpi < 300)
    dpi = m_info.resolutionData[2] ? m_info.resolutionData[2] : 300;
  m_resolution = dpi;
  ps::SetTwainDPI(dpi);

  std::vector<SheetArea> areas;
  RECT layout = m_fullArea;
  // With this flag neither feeder nor layout is sent and no areas are read, so each page is
  // delivered whole.
  if (!(m_info.flagsA & 0x10000)) {
    if (m_info.flagsB & 0x40) {
      ps::SetTwainADF(0, 0);
      m_useFeeder = 0;
    } else if (ps::SetTwainADF(m_useFeeder, 0) == 1 && m_useFeeder && !ps::FeederHasPaper()) {
      ps::CloseTwain();
      ScanMessage(m_target, "ADFに原稿がありません、読込みを終了します", MB_ICONWARNING);
      return -1;
    }
    // Page set 4 ignores stored areas and takes a fixed 90 by 55 mm from the corner.
    if (m_pageSet == 4)
      areas.push_back(SheetArea{0, 0, 900, 550, ""});
    else
      areas = ReadSheetAreas(s);
    if (!areas.empty()) layout = AreasToLayout(areas, mirrored);
    ps::SetTwainLayout(layout.left, layout.top, layout.right, layout.bottom);
  }

  int result = ReadPages(m_twainParent, code, areas, layout, -1, nullptr);
  ps::CloseTwain();
  // A feeder that has run empty is the normal end of a run, not a failure.
  if (result >= 1 || result == TWAIN_READ_NO_PAPER) return 1;
  if (result == -1) return 2;
  return 0;
}

}  // namespace scanner
