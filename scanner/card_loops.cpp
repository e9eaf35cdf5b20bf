// The loops for the maker's card and sheet scanners, driven through their
// own interface.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "scanner/dlg_next_card.h"
#include "scanner/scan_state.h"
#include "scanner/scriptwain.h"

namespace ps = platform::scan;

namespace {

// Equals 400 * 10000 / 254, the formula the other two loops apply to m_resolution.
constexpr int kVendorPelsPerMeter = 15748;

bool IsOneBit(HGLOBAL page) {
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(page));
  bool one = header && header->biBitCount == 1;
  GlobalUnlock(page);
  return one;
}

}  // namespace

// One-bit pages go out with the given dots per metre, other depths take the dialog's way; the
// loops read a negative reply as a wish to stop.
LRESULT CDlgScan::DeliverCard(HGLOBAL page, int pelsWhenZero) {
  return IsOneBit(page) ? SendPage(page, pelsWhenZero) : DeliverDialogPage(page, 0);
}

// Opens and closes the source around each single page, so the banned colours have to be set again
// in each round.
int CDlgScan::ScanTesselV1(HWND target, HWND twainParent, int, int colorMask, int code) {
  m_target = target;
  m_twainParent = twainParent;
  if (m_pagesToGo == 0) return Finish(1);
  int result = 0;
  for (int i = 1;; ++i) {
    if (ps::OpenTwain(target, m_source) <= 0) return Finish(-1);
    // colorMask holds the bits to allow; its complement bans the rest.
    ps::SetBanColorType(~colorMask);
    if (m_pageBudget == 0) {
      ps::CloseTwain();
      BudgetWarning();
      return Finish(0);
    }
    BOOL wasEnabled = IsWindowEnabled(target);
    EnableWindow(target, FALSE);
    HGLOBAL page = nullptr;
    result = ps::ReadTwain(twainParent, &page, code);
    if (result == TWAIN_READ_DEVICE_STOP) result = -1;
    ps::CloseTwain();
    EnableWindow(target, wasEnabled);
    if (result == TWAIN_READ_NO_PAPER || !page) break;
    if (DeliverCard(page, kVendorPelsPerMeter) < 0) {
      ps::AbortTwain(0);
      break;
    }
    // A run until the source stops is over when the source says so (see
    // TwainLoop).
    if (result == TWAIN_READ_LAST && (m_mode == -100 || m_pagesToGo < 0)) return Finish(1);
    // m_pagesToGo is not reduced here, i does the counting: with 3 the loop ends after the page
    // read at i = 3.
    if (m_pagesToGo > 0 && i >= m_pagesToGo) break;
  }
  TellReadFailure(target, result);
  if (result >= 1 || result == TWAIN_READ_NO_PAPER) return Finish(1);
  return Finish(result == -1 ? 0 : -1);
}

// Unlike ScanTesselV1, it keeps the source open for the whole run and closes it once after the
// loop.
int CDlgScan::ScanCardFeeder(HWND target, HWND twainParent, int colorMask) {
  m_target = target;
  m_twainParent = twainParent;
  int code = 85;
  if (m_mode == -100) {
    code = 598;
    // Negative means no page limit: the loop condition stays true and the count test below is
    // skipped.
    m_pagesToGo = -1;
  }
  if (ps::OpenTwain(target, m_source) <= 0) return Finish(-1);
  ps::SetBanColorType(~colorMask);
  int result = 0;
  for (int i = 1; m_pagesToGo != 0; ++i) {
    BOOL wasEnabled = IsWindowEnabled(target);
    EnableWindow(target, FALSE);
    HGLOBAL page = nullptr;
    result = ps::ReadTwain(twainParent, &page, code);
    EnableWindow(target, wasEnabled);
    if (!((result == 1 || result == 2) && page)) {
      // No card at all is a cancelled run, not a finished one.
      if (result == TWAIN_READ_NO_PAPER && i == 1) result = -1;
      break;
    }
    if (DeliverCard(page, m_resolution * 10000 / 254) < 0) {
      ps::AbortTwain(0);
      break;
    }
    if (result == 1 && m_mode == -100) break;
    // The count is looked at only when the source did not answer 2. With m_pagesToGo at 1 and a
    // first read answering 2, a second page is still read; if that answers 1, the run ends at i =
    // 2.
    if (result != 2 && m_pagesToGo > 0 && i >= m_pagesToGo) break;
  }
  ps::CloseTwain();
  TellReadFailure(target, result);
  if (result > 0 || result == TWAIN_READ_NO_PAPER) return Finish(1);
  return Finish(result == -1 ? 0 : -1);
}

// With a6 the source is opened and closed for each card; otherwise it is opened once before the
// loop. mode becomes the page limit, while m_mode still picks the code of the first read.
int CDlgScan::ScanCardScanner(HWND target, HWND twainParent, int mode, int colorMask, bool a6) {
  m_target = target;
  m_twainParent = twainParent;
  m_pagesToGo = mode;
  if (!EnsureSourceName()) return Finish(-1);
  if (!a6) {
    static const int cardArea[4] = {0, 0, 534, 914};
    std::memcpy(m_area, cardArea, sizeof m_area);
  }
  if (a6 && IniString("GLOWREADER_A6", "NOMUSTINITIAL").empty()) {
    // Marked before the copy is tried, so the INI file is copied on the first run alone, whether
    // or not the copy works.
    IniWrite("GLOWREADER_A6", "NOMUSTINITIAL", "1");
    char program[260] = {}, temp[260] = {};
    GetModuleFileName(nullptr, program, sizeof program);
    GetTempPath(sizeof temp, temp);
    char* filePart = nullptr;
    char folder[260] = {};
    if (GetFullPathName(program, sizeof folder, folder, &filePart) && filePart) {
      // filePart points into folder, so this replaces the program's file name in place and leaves
      // its directory; the size passed is what remains behind that point.
      std::snprintf(filePart, sizeof folder - (filePart - folder), "TESSELA6.INI");
      CopyFile(folder, (std::string(temp) + "TESSELA6.INI").c_str(), FALSE);
    }
  }
  if (!a6) {
    if (ps::OpenTwain(target, m_source) <= 0) return Finish(-1);
    ps::SetBanColorType(~colorMask);
  }
  int promptMs = IniInt("GLOWREADER", "TIMESUM", 1250);
  // CDlgNextCard::Run returns at once without a window for 0, so the time is held at 1 or more; it
  // is then written back to the settings.
  if (promptMs < 1) promptMs = 1;
  char text[16];
  std::snprintf(text, sizeof text, "%d", promptMs);
  IniWrite("GLOWREADER", "TIMESUM", text);

  int result = 0;
  bool stopped = false;
  for (int i = 1; m_pagesToGo != 0; ++i) {
    if (m_pageBudget == 0) {
      ps::CloseTwain();
      BudgetWarning();
      return Finish(0);
    }
    if (a6) {
      if (ps::OpenTwain(target, m_source) <= 0) return Finish(-1);
      ps::SetBanColorType(~colorMask);
    }
    HGLOBAL page = nullptr;
    result = ps::ReadTwain(twainParent, &page, (i == 1 && m_mode != -100) ? 85 : 86);
    if (a6) ps::CloseTwain();
    if (!((result == 1 || result == 2) && page)) break;
    if (DeliverCard(page, m_resolution * 10000 / 254) < 0) {
      ps::AbortTwain(0);
      // Remembers that the page's receiver ended the run, so that no read failure is reported and
      // the run counts as finished.
      stopped = true;
      break;
    }
    // Tested before the prompt, so the last card is not followed by a request for another.
    if (m_pagesToGo > 0 && i >= m_pagesToGo) break;
    // With a page budget the user sets each card by hand: a prompt for it.
    if (m_pageBudget > 0) {
      scanner::CDlgNextCard prompt(platform::ui::FromHwnd(target));
      // Blocks until the prompt has closed itself; the default 1250 ms is five of its ticks.
      prompt.Run(promptMs);
    }
  }
  ps::CloseTwain();
  if (!stopped) TellReadFailure(target, result);
  // The reader running out of cards, or the user stopping it, ends the run
  // normally; a device that failed is reported as the failure it is.
  if (stopped || result >= 1 || result == TWAIN_READ_NO_PAPER || result == -1) return Finish(1);
  return Finish(-1);
}
