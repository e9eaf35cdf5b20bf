/*
 * Runs the modal scan dialog: a preview with a selection rectangle beside the tab pages, fed by a
 * TWAIN source or a dedicated driver. Page buttons arrive as ids in OnCommand. A prescan fills up
 * to three memory blocks (colour, grey, black and white) from which the preview and the automatic
 * area work. A scan sends resolution, layout and feeder, then colour and density, then loops over
 * pages and hands them to CDlgScan. The loop's result decides whether the dialog stays open; if
 * not, OnClose writes the settings, releases the source and ends it.
 */
#include "scanner/dlg_scan_window.h"

#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstring>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "platform/scan/partwain.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "scanner/dlg_noudo.h"
#include "scanner/dlg_scan_area.h"
#include "scanner/dlg_scan_condition.h"
#include "scanner/dlg_scan_countdown.h"
#include "scanner/reg_param_page.h"
#include "scanner/scan_preview.h"
#include "scanner/scan_state.h"
#include "scanner/source_quirks.h"

namespace ps = platform::scan;

namespace scanner {

using platform::ui::FromWx;
using platform::ui::GetHwnd;
using platform::ui::ToWx;

namespace {

constexpr const char* kPanel = "CTL PANEL";

void WriteInt(const char* section, const char* key, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  IniWrite(section, key, text);
}

// The stored order is left, right, top, bottom, unlike RECT: left 10, top 20, right 200, bottom
// 280 is written as "10,200,20,280".
void WriteRect(const char* key, int l, int r, int t, int b) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", l, r, t, b);
  IniWrite("PREVIEW", key, text);
}

}  // namespace

CScanDialog::CScanDialog(wxWindow* parent, CDlgScan& scan)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_scan(scan) {
  char title[160];
  std::snprintf(title, sizeof title, "%s ： [%s]", "スキャナ取り込み", m_scan.m_source);
  SetTitle(ToWx(title));
  m_scan.m_colourKind = TWAIN_BW;
  // A source with a maximum area scans within it.
  const std::int32_t* max = m_scan.m_info.maxArea;
  // The maximum is taken over only when its width and height are both non-zero and flag 0x800 is
  // clear; otherwise m_area keeps what it had.
  if (max[2] - max[0] != 0 && max[3] - max[1] != 0 && !(m_scan.m_info.flagsB & 0x800))
    std::memcpy(m_scan.m_area, max, sizeof m_scan.m_area);
  const int* area = m_scan.m_area;
  // The area is in tenths of a millimetre, six of them to a preview pixel: 2100 by 2970 gives a
  // preview of 350 by 495.
  const wxSize client((area[2] - area[0]) / 6, (area[3] - area[1]) / 6);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  m_preview = new CScanPreview(this, IDC_SCAN_PREVIEW, client, m_tracker);
  left->Add(m_preview, 0, wxALL, 7);
  m_status = new wxStaticText(this, IDC_SCAN_STATUS, "", wxDefaultPosition, wxSize(client.x, -1));
  left->Add(m_status, 0, wxLEFT | wxBOTTOM, 11);
  row->Add(left);
  m_tabs = new wxNotebook(this, IDC_SCAN_TABS);
  row->Add(m_tabs, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 7);

  // The hooks test m_panel because the tracker is attached before the page is made. The flag
  // passed on is true when the size changed or the rectangle vanished, false for a mere move.
  CAreaTracker::Hooks hooks;
  hooks.repaint = [this] { m_preview->Refresh(); };
  // The area layout's size follows the rectangle drawn on the preview.
  hooks.resized = [this](const MmRect& r) {
    if (m_panel) m_panel->AreaFromTracker(r, true);
  };
  hooks.moved = [this](const MmRect& r) {
    if (m_panel) m_panel->AreaFromTracker(r, false);
  };
  hooks.emptied = [this] {
    if (m_panel) m_panel->AreaFromTracker(MmRect{}, true);
  };
  RECT layout{area[0], area[1], area[2], area[3]};
  m_tracker.Attach(client.x, client.y, layout, hooks);

  // The area layout has a page of its own.
  if (m_scan.m_scanType == 2)
    m_panel = new CDlgScanArea(m_tabs, m_scan, [this](int id) { OnCommand(id); });
  else
    m_panel = new CDlgScanCondition(m_tabs, m_scan, [this](int id) { OnCommand(id); });
  m_tabs->AddPage(m_panel, ToWx("ｽｷｬﾝﾊﾟﾈﾙ（&S）"));
  m_panel->SetTabSelector([this](int tab) { SelectTab(tab); });
  // Without this page the saved settings move from tab 2 to tab 1, which is why SelectTab compares
  // page pointers and not numbers.
  if (m_scan.m_scanType != 2) {
    NoudoHooks noudo;
    noudo.selectTab = [this](int tab) { SelectTab(tab); };
    noudo.cancel = [this] { OnCancelScan(); };
    m_noudo = new CDlgNoudo(m_tabs, &m_scan.m_info, noudo);
    m_tabs->AddPage(m_noudo, ToWx("濃度設定（&N）"));
  }
  // The working copy of the presets must be filled before CRegParamPage is built with it.
  for (int i = 0; i < kPresetCount; ++i)
    m_table[static_cast<size_t>(i)] = {m_scan.m_info.presets[i][0], m_scan.m_info.presets[i][1]};
  ClassicScanHooks saved;
  saved.areaMm = [this] {
    MmRect r = m_tracker.GetRectMm();
    return std::array<int, 4>{r.left, r.top, r.right, r.bottom};
  };
  // Millimetres per preview pixel: 2100 tenths over 350 pixels is 0.6. The test avoids a division
  // by zero when the area is narrower than one pixel.
  saved.mmPerPixel = client.x > 0 ? (area[2] - area[0]) / 10.0 / client.x : 1.0;
  saved.dpiTexts = [this] { return m_panel->DpiTexts(); };
  saved.scanTypes = [this] { return m_panel->ScanTypeCount(); };
  // A recall first copies m_table back into the source's presets, then moves the controls. A
  // negative selection, or a resolution index past the end of the list, leaves that control as it
  // is, and the rectangle changes only when an area came with the recall.
  saved.applyRecall = [this](const RecallPlan& plan, const RegParamRecord&,
                             const std::array<int, 4>* recalledArea) {
    for (int i = 0; i < kPresetCount; ++i) {
      m_scan.m_info.presets[i][0] = m_table[static_cast<size_t>(i)].density;
      m_scan.m_info.presets[i][1] = m_table[static_cast<size_t>(i)].contrast;
    }
    std::vector<std::string> dpis = m_panel->DpiTexts();
    if (plan.dpiSelection >= 0 && plan.dpiSelection < static_cast<int>(dpis.size()))
      m_panel->SelectDpiText(dpis[static_cast<size_t>(plan.dpiSelection)]);
    if (plan.scanType >= 0) m_panel->SetScanTypeIndex(plan.scanType);
    if (plan.densitySelection >= 0) m_panel->SetDensitySelection(plan.densitySelection);
    if (recalledArea)
      m_tracker.SetRectMm(
          MmRect{(*recalledArea)[0], (*recalledArea)[1], (*recalledArea)[2], (*recalledArea)[3]});
  };
  m_saved = new CRegParamPage(m_tabs, Library().regParamPath, false, saved, m_table);
  m_tabs->AddPage(m_saved, ToWx("登録／呼出（&D）"));
  // Bound after the pages are added, so adding them does not run SelectTab on a half-built dialog.
  m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    SelectTab(e.GetSelection());
    e.Skip();
  });
  SetSizerAndFit(row);

  int rect[4] = {};
  if (ReadPreviewRect("RECT", rect))
    m_tracker.SetRectMm(MmRect{rect[0], rect[1], rect[2], rect[3]});
  // Called after the saved rectangle is restored, so an area set by the page replaces it; the
  // standard page's InitArea does nothing.
  m_panel->InitArea([this](const MmRect& r) { m_tracker.SetRectMm(r); });
  const int x = IniInt("Window Pos", "START POSX", -99999);
  const int y = IniInt("Window Pos", "START POSY", -99999);
  // -99999 stands for an absent entry; unless both coordinates were saved the dialog is centred.
  if (x != -99999 && y != -99999)
    Move(x, y);
  else
    CentreOnScreen();
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancelScan(); });
  // The tip is a window of its own at screen coordinates and would stay behind when the dialog
  // moves.
  Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    m_tip.Hide();
    e.Skip();
  });
}

// Covers the paths that never reach Run, such as a failed Open. After Run it finds the source
// closed and the preview slots empty.
CScanDialog::~CScanDialog() { ReleaseSource(); }

bool CScanDialog::Driver() const { return m_scan.m_scannerType == 3; }

bool CScanDialog::Open() {
  // A dedicated driver is opened for each read by itself.
  if (Driver()) return true;
  m_opened = ps::OpenTwain(GetHwnd(this), m_scan.m_source) > 0;
  return m_opened;
}

// OnClose ends with wxID_OK and OnCancelScan with wxID_CANCEL; another code becomes -1, the value
// RunScanDialog also returns when the source cannot be opened.
int CScanDialog::Run() {
  SetReturnCode(0);
  const int code = ShowModal();
  ReleaseSource();
  return code == wxID_OK ? IDOK : code == wxID_CANCEL ? IDCANCEL : -1;
}

void CScanDialog::End(int code) {
  SetReturnCode(code);
  // EndModal is valid only while ShowModal runs; otherwise just the return code is kept.
  if (IsModal()) EndModal(code);
}

std::string CScanDialog::Status() const { return FromWx(m_status->GetLabel()); }

// Brings a page's data up to date before it is shown. It serves both the notebook's event and
// direct calls from the pages, and a tab number out of range is ignored.
void CScanDialog::SelectTab(int tab) {
  if (tab < 0 || tab >= static_cast<int>(m_tabs->GetPageCount())) return;
  wxWindow* page = m_tabs->GetPage(static_cast<size_t>(tab));
  if (page == m_saved) {
    ClassicSettings s;
    s.dpi = m_panel->Dpi();
    s.adf = m_panel->Adf();
    s.interval = m_panel->ScanMethod();
    // Scan types other than 0 have presets of their own, type 1 using 7 and type 2 using 8, as in
    // ApplyColourKind; type 0 uses the chosen density entry. No selection (-1) falls back to
    // preset 0.
    int preset =
        m_panel->ScanTypeIndex() != 0 ? 6 + m_panel->ScanTypeIndex() : m_panel->DensitySelection();
    if (preset < 0) preset = 0;
    s.preset = preset;
    s.density = m_scan.m_info.presets[preset][0];
    s.contrast = m_scan.m_info.presets[preset][1];
    for (int i = 0; i < kPresetCount; ++i)
      m_table[static_cast<size_t>(i)] = {m_scan.m_info.presets[i][0], m_scan.m_info.presets[i][1]};
    m_saved->SetCurrent(s);
  } else if (page == m_noudo) {
    m_noudo->OnShowPage();
  } else if (page == m_panel) {
    m_panel->ApplyDensityRule();
  }
  // ChangeSelection sends no page-changed event, so this does not come back into SelectTab.
  if (m_tabs->GetSelection() != tab) m_tabs->ChangeSelection(static_cast<size_t>(tab));
}

void CScanDialog::OnCommand(int id) {
  switch (id) {
    case IDC_PRESCAN:
      return OnPrescan();
    case IDC_SCAN:
      return OnScan();
    case IDC_INTERVAL_SCAN:
      return OnIntervalScan();
    case IDC_CLOSE:
      return OnClose();
    case IDC_CANCEL_SCAN:
      return OnCancelScan();
    case IDC_COND_SLIDER:
      return OnDensityNow();
    case IDC_COND_AUTO_AREA:
      return FitAreaToPreview();
    case IDC_COND_SCANTYPE:
      return ShowPreview();
    default:
      return;
  }
}

// Turned off around each read so that the pages' buttons cannot start another one while events are
// being handled. Calls must be paired, also on early returns.
void CScanDialog::SetControlsEnabled(bool on) {
  m_tabs->Enable(on);
  m_tracker.Enable(on);
  if (on && IsShown()) RaiseWindowWithoutActivating(GetHwnd(this));
}

// Falls back to the black-and-white block when the one for the scan type is missing. The dialog
// still owns the returned handle, so callers must not free it.
HGLOBAL CScanDialog::ShownPreview() const {
  const int index = m_panel->ScanTypeIndex();
  if (index == 1 && m_grey) return m_grey;
  if (index == 2 && m_colour) return m_colour;
  return m_bw;
}

void CScanDialog::ShowPreview() { m_preview->SetPage(ShownPreview()); }

// If grey and black-and-white held the same handle, i = 2 would find it at j = 1 and skip the
// second free. Clearing all three slots lets this be called repeatedly.
void CScanDialog::FreePreviews() {
  HGLOBAL blocks[3] = {m_colour, m_grey, m_bw};
  for (int i = 0; i < 3; ++i) {
    bool seen = false;  // a block in two slots is freed once
    for (int j = 0; j < i; ++j) seen = seen || blocks[j] == blocks[i];
    if (blocks[i] && !seen) GlobalFree(blocks[i]);
  }
  m_colour = m_grey = m_bw = nullptr;
}

// The common end of closing, cancelling and destruction. m_closing is set first, so a later
// OnClose or OnCancelScan returns at once and neither writes settings nor ends the dialog twice.
void CScanDialog::ReleaseSource() {
  m_closing = true;
  if (m_opened) ps::CloseTwain();
  m_opened = false;
  m_tip.Close();
  FreePreviews();
  if (m_preview) m_preview->SetPage(nullptr);
}

// The rectangle to scan in tenths of a millimetre; one without width or height means the whole
// scan area.
RECT CScanDialog::ScanArea() {
  RECT area = m_tracker.GetRectTenthMm();
  if (area.right - area.left == 0 || area.bottom - area.top == 0)
    area = RECT{m_scan.m_area[0], m_scan.m_area[1], m_scan.m_area[2], m_scan.m_area[3]};
  return area;
}

// Closes and opens the source again for models that need it between flatbed reads; with the feeder
// in use or no open source it does nothing. Reopening drops the session's settings, so between
// pages `resettle` has layout, resolution, colour and density sent again. Callers passing null
// send their own afterwards.
void CScanDialog::ReopenFlatbed(const RECT* resettle) {
  if (!QuirksOf(m_scan.m_source).reopenFlatbed || m_scan.m_feederOn || !m_opened) return;
  // The target window's enabled state is noted before the source is closed and put back once it is
  // open again.
  const BOOL wasEnabled = IsWindowEnabled(m_scan.m_target);
  ps::CloseTwain();
  m_opened = ps::OpenTwain(GetHwnd(this), m_scan.m_source) > 0;
  EnableWindow(m_scan.m_target, wasEnabled);
  if (!resettle) return;
  ps::SetTwainLayout(resettle->left, resettle->top, resettle->right, resettle->bottom);
  ps::SetTwainDPI(m_panel->Dpi());
  ps::SetTwainColorType(m_scan.m_colourKind);
  m_scan.ApplyDensity(m_preset, m_scan.m_density, 0);
}

// Reads one page and hides the model's peculiarities from the caller, who owns *page afterwards
// and may get null. `area` is also what ReopenFlatbed restores, so a prescan passes null.
int CScanDialog::ReadQuirked(HWND window, HGLOBAL* page, int code, const RECT* area, bool crop) {
  const SourceQuirks q = QuirksOf(m_scan.m_source);
  // With the feeder on, such a source has its first page read at full size and cut to the area
  // here. m_cropDone keeps later reads from being cut as well.
  crop = crop && area && q.feederCrop && m_scan.m_feederOn && !m_cropDone;
  const int* full = m_scan.m_area;
  if (crop) ps::SetTwainLayout(full[0], full[1], full[2], full[3]);
  int result = ps::ReadTwain(window, page, code);
  if (result == TWAIN_READ_DEVICE_STOP && q.retryJam) {
    SetControlsEnabled(true);
    SetControlsEnabled(false);
    // The block of the stopped read is freed before the second attempt overwrites the handle.
    // There is one retry only.
    if (*page) GlobalFree(*page);
    *page = nullptr;
    result = ps::ReadTwain(window, page, code);
  }
  // A jam that is not read again ends the scan as cancelled.
  if (result == TWAIN_READ_DEVICE_STOP) result = TWAIN_READ_CANCELLED;
  ReopenFlatbed(area);
  if (crop) {
    m_cropDone = true;
    if (result != TWAIN_READ_CANCELLED && *page) {
      // The cut copy replaces the full page. Should it be null, ReadPages sees no page and stops.
      HGLOBAL part =
          CropToLayout(*page, *area, RECT{full[0], full[1], full[2], full[3]}, (code & 0x40) != 0);
      GlobalFree(*page);
      *page = part;
    }
    // The pending transfer still has the full layout, so it is dropped and the wanted area set for
    // the pages that follow.
    if (result == TWAIN_READ_MORE) {
      ps::AbortTwain(0);
      ps::SetTwainLayout(area->left, area->top, area->right, area->bottom);
    }
  }
  return result;
}

void CScanDialog::DriverPrescan() {
  SetControlsEnabled(false);
  m_prescanDpi = 100;
  const int* a = m_scan.m_area;
  HGLOBAL block = nullptr;
  const int result = m_scan.DriverDialogRead(GetHwnd(m_preview), &block, a, m_panel->ScanTypeIndex(),
                                             m_panel->DensitySelection(), false, true);
  // The old previews are freed only once a new page has arrived, so a failed prescan leaves them
  // in place.
  if (result == 1 && block) {
    ps::PrepareDriverRead(GetHwnd(this));
    FreePreviews();
    if (IsOneBitPage(block)) {
      m_bw = block;
    } else {
      m_grey = block;
      // Only scan type 0 uses the density setting for the black-and-white copy; the others convert
      // with 0.
      const int density = m_panel->ScanTypeIndex() != 0 ? 0 : m_scan.m_density;
      if (!ps::ChangeGrayToBlack(&m_bw, m_grey, m_prescanDpi, density, 0)) m_bw = nullptr;
    }
  } else if (block) {
    GlobalFree(block);
  }
  SetControlsEnabled(true);
  // FitAreaToPreview shows the preview itself before it measures, so both branches end with the
  // new picture.
  if (m_panel->AutoArea())
    FitAreaToPreview();
  else
    ShowPreview();
}

void CScanDialog::OnPrescan() {
  if (Driver()) return DriverPrescan();
  const TwainSourceInfo& info = m_scan.m_info;
  ReopenFlatbed(nullptr);
  SetControlsEnabled(false);
  // Capability 0x02 gives a black-and-white prescan. Failing that, colour selector 0 or capability
  // 0x08 gives grey, and the rest colour.
  int kind = (info.capabilitiesC & 0x02)                                     ? TWAIN_BW
             : (m_scan.m_colourSelector == 0 || (info.capabilitiesC & 0x08)) ? TWAIN_GREY
                                                                             : TWAIN_COLOUR;
  m_scan.m_colourKind = kind;
  ps::SetTwainColorType(kind);
  m_scan.ApplyDensity(m_scan.m_colourSelector == 3 ? 6 : 8, 0, 0);
  m_prescanDpi = 75;
  bool set = false;
  // The first resolution the source accepts is used, and m_prescanDpi must match it for the later
  // conversions. If 75 and 100 are refused and 150 is taken, it is 150; if all are refused, 75 is
  // sent again and kept.
  for (int dpi : {75, 100, 150, 200, 300, 400, 600})
    if (ps::SetTwainDPI(dpi) == 1) {
      m_prescanDpi = dpi;
      set = true;
      break;
    }
  if (!set) ps::SetTwainDPI(75);
  const int* a = m_scan.m_area;
  ps::SetTwainLayout(a[0], a[1], a[2], a[3]);
  if (!(info.flagsB & 0x40)) ps::SetTwainADF(0, 0);
  HGLOBAL block = nullptr;
  // 102 and 106 are TransferCode's 70 and 74 with 0x20 added, chosen by the same flag 0x10.
  const int result =
      ReadQuirked(GetHwnd(m_preview), &block, (info.flagsA & 0x10) ? 102 : 106, nullptr, false);
  if (block && (result == 1 || result == 2)) {
    FreePreviews();
    // The blocks are derived in a chain, colour to grey to black and white. A failed step leaves
    // its slot null, and without grey no black-and-white copy is made from a colour page.
    if (kind == TWAIN_COLOUR) {
      m_colour = block;
      if (!ps::ColourToGrey(m_prescanDpi, &m_grey, m_colour, 0, 0)) m_grey = nullptr;
    } else if (kind == TWAIN_GREY) {
      m_grey = block;
    } else {
      m_bw = block;
    }
    if (m_grey && !m_bw) {
      // A source asked for grey may deliver one bit per pixel; the block then moves to the
      // black-and-white slot, leaving one owner for the handle.
      if (IsOneBitPage(m_grey)) {
        m_bw = m_grey;
        m_grey = nullptr;
      } else if (!ps::ChangeGrayToBlack(&m_bw, m_grey, m_prescanDpi, m_scan.m_density, 0)) {
        m_bw = nullptr;
      }
    }
  } else if (block) {
    GlobalFree(block);
  }
  // A prescan needs one page, so further pages the source still offers are dropped.
  if (result == 2) ps::AbortTwain(0);
  SetControlsEnabled(true);
  if (m_panel->AutoArea())
    FitAreaToPreview();
  else
    ShowPreview();
}

// Sets the selection to the edges found in the black-and-white preview. Without that block, with
// automatic area off or with no edges found, the selection stays as it was.
void CScanDialog::FitAreaToPreview() {
  ShowPreview();
  if (!m_bw || !m_panel->AutoArea()) return;
  RECT edges{};
  if (!ps::MakeImageEdge(m_bw, &edges)) return;
  auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(m_bw));
  // The height of a top-down bitmap is negative, so its absolute value is used. A failed lock
  // gives 0 for both sizes, and the test below then returns before dividing by them.
  const int w = h ? h->biWidth : 0, hgt = h ? (h->biHeight < 0 ? -h->biHeight : h->biHeight) : 0;
  GlobalUnlock(m_bw);
  if (w <= 0 || hgt <= 0) return;
  // With 1000 rows shown in 500 pixels, edges.bottom 900 and edges.top 200 become y = (1000 - 900)
  // / 2 = 50 and (1000 - 200) / 2 = 400.
  const wxSize client = m_preview->GetClientSize();
  // Rows are stored from the bottom: the vertical edges count from there.
  MmRect pixels{edges.left * client.x / w, (hgt - edges.bottom) * client.y / hgt,
                edges.right * client.x / w, (hgt - edges.top) * client.y / hgt};
  m_tracker.SetRectMm(m_tracker.PixelsToMm(pixels));
}

// With a grey block the black-and-white copy is made anew for the changed density, without another
// prescan. With black and white alone that cannot be done, so a tip asks for a new prescan; with
// neither block nothing happens.
void CScanDialog::OnDensityNow() {
  if (m_grey) {
    if (m_bw) GlobalFree(m_bw);
    m_bw = nullptr;
    const int density = m_panel->ScanTypeIndex() != 0 ? 0 : m_scan.m_density;
    if (!ps::ChangeGrayToBlack(&m_bw, m_grey, m_prescanDpi, density, 0)) m_bw = nullptr;
    if (m_panel->AutoArea())
      FitAreaToPreview();
    else
      ShowPreview();
  } else if (m_bw) {
    const wxSize size = m_preview->GetClientSize();
    const wxPoint at = m_preview->ClientToScreen(wxPoint(size.x / 3, size.y / 3));
    m_tip.Show(this, at.x, at.y, nullptr,
               "ﾌﾟﾚｽｷｬﾝの画像が異なっています\nもう一度ﾌﾟﾚｽｷｬﾝを行って下さい");
  }
}

// Flag 0x40 picks the pair 70/74 or 134/138, the source's flag 0x10 the first of the pair, and a
// TWAIN parent window adds 0x10 instead of 0x20. With 0x40 set, 0x10 clear and a parent this is 74
// + 16 = 90. ReadQuirked tests bit 0x40 of the result, which only 70 and 74 contain.
int CScanDialog::TransferCode() const {
  const bool other = (m_scan.m_info.flagsA & 0x10) != 0;
  int code = (m_scan.m_flags & 0x40) ? (other ? 70 : 74) : (other ? 134 : 138);
  return code + (m_scan.m_twainParent ? 0x10 : 0x20);
}

// Sends resolution, layout and feeder choice; false means the scan must not start and the caller
// has to enable the controls again. Flag 0x10000 ends it after the resolution, flag 0x40 after the
// layout.
bool CScanDialog::PrepareScan(bool feeder) {
  const TwainSourceInfo& info = m_scan.m_info;
  m_scan.m_resolution = m_panel->Dpi();
  ps::SetTwainDPI(m_scan.m_resolution);
  if (info.flagsA & 0x10000) return true;
  const RECT area = ScanArea();
  ps::SetTwainLayout(area.left, area.top, area.right, area.bottom);
  if (info.flagsB & 0x40) return true;
  const int inUse = ps::SetTwainADF(feeder ? 1 : 0, 0);
  // The feeder counts as on only when it was asked for and the source reports 1; otherwise the
  // scan goes on without it.
  m_scan.m_feederOn = feeder && inUse == 1;
  if (m_scan.m_feederOn && !ps::FeederHasPaper()) {
    ScanMessage(GetHwnd(this), "ADFに原稿がありません、読込みを終了します", MB_ICONWARNING);
    return false;
  }
  return true;
}

// Turns the panel's choices into a colour kind and a density preset, where -1 means no preset.
// Type 0 with entry 3 gives black and white with preset 3; type 0 with entry 6 gives grey with -1;
// type 1 with entry 2 gives grey with 7, or -1 when the colour selector is 3.
void CScanDialog::ApplyColourKind() {
  const int index = m_panel->ScanTypeIndex();
  const int choice = m_panel->DensitySelection();
  const bool fixedSelector = m_scan.m_colourSelector == 3;
  int wanted = TWAIN_GREY, preset = -1;
  if (index == 0 && choice >= 0 && choice <= 4) {
    wanted = TWAIN_BW;
    preset = choice;
  } else if (index == 2) {
    wanted = TWAIN_COLOUR;
    if (!fixedSelector) preset = 8;
  } else if (!fixedSelector && choice != 6) {
    preset = 7;
  }
  m_scan.m_scanTypeIndex = index;
  m_scan.m_colourKind = ColourKindRule(wanted, m_scan.m_info);
  ps::SetTwainColorType(m_scan.m_colourKind);
  // Kept for ReopenFlatbed, which sends the same preset again after each reopening.
  m_preset = preset;
  m_scan.ApplyDensity(preset, m_scan.m_density, 0);
  // These models get the layout a second time, after colour and density, so this must stay behind
  // both calls.
  if (QuirksOf(m_scan.m_source).relayout && !(m_scan.m_info.flagsA & 0x10000)) {
    const RECT area = ScanArea();
    ps::SetTwainLayout(area.left, area.top, area.right, area.bottom);
  }
}

// True when another page should be read. An interval of 0 seconds makes Run return 0 without a
// window, which counts as going on.
bool CScanDialog::WaitForNextInterval(int left, int intervalSeconds) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %d", "間欠スキャン　残りページ数：", left);
  m_status->SetLabel(ToWx(text));
  if (left <= 0 || m_scan.m_pagesToGo == 0) return false;
  CDlgScanCountdown countdown(this);
  return countdown.Run(left, intervalSeconds) != IDCANCEL;
}

// Reads and delivers pages until a limit, an error or the user ends it. True means the dialog
// stays open, false that the caller should close it. A negative m_pagesToGo is never counted down
// and so sets no limit here.
bool CScanDialog::ReadPages(int code, bool interval, int pages, int intervalSeconds) {
  CDlgScan& s = m_scan;
  int done = 0;
  while (true) {
    if (s.m_pageBudget == 0) {
      s.BudgetWarning();
      break;
    }
    HGLOBAL page = nullptr;
    const RECT area = ScanArea();
    int result = ReadQuirked(s.m_twainParent, &page, code, &area, true);
    // A block that came with a failed read is freed here; pages handed on to SendPage or
    // DeliverDialogPage are not.
    if (!page || (result != 1 && result != 2)) {
      if (page) GlobalFree(page);
      RaiseWindowWithoutActivating(GetHwnd(this));
      Refresh();
      break;
    }
    ++done;
    if (s.m_pagesToGo > 0) --s.m_pagesToGo;
    if (s.m_pageBudget == 1 && IsCanoScanAbortModel(s.m_source)) ps::AbortTwain(0);
    // The resolution is passed in pixels per metre: 300 dpi gives 3000000 / 254 = 11811.
    LRESULT reply = IsOneBitPage(page) ? s.SendPage(page, s.m_resolution * 10000 / 254)
                                       : s.DeliverDialogPage(page, 1);
    // A negative reply refuses the page. Setting m_pagesToGo to 0 makes the result false, so the
    // dialog closes too.
    if (reply < 0) {
      ps::AbortTwain(0);
      s.m_pagesToGo = 0;
      break;
    }
    if (interval) {
      // Each interval page is a read of its own, so pages the source still holds are dropped
      // before the wait.
      if (result == 2) ps::AbortTwain(0);
      if (!WaitForNextInterval(pages - done, intervalSeconds)) break;
      continue;
    }
    if (s.m_mode == -100 && result == 1) break;
    // Pages are still wanted: the loop goes on only if the feeder has more, otherwise it stops and
    // the dialog stays open for the next original.
    if (s.m_pagesToGo != 0) {
      if (result == 2 && s.m_feederOn) continue;
      if (result == 2) ps::AbortTwain(0);
      break;
    }
    ps::AbortTwain(0);
    break;
  }
  return s.m_pagesToGo != 0 && s.m_mode != -100;
}

// The counterpart of ReadPages for a dedicated driver. Without the feeder it reads one page unless
// an interval scan is running; with it, pages are read until the driver delivers none or the
// wanted number is reached.
bool CScanDialog::DriverReadPages(bool interval, int pages, int intervalSeconds) {
  CDlgScan& s = m_scan;
  int done = 0;
  while (true) {
    if (s.m_pageBudget == 0) {
      s.BudgetWarning();
      break;
    }
    const RECT r = ScanArea();
    const int area[4] = {r.left, r.top, r.right, r.bottom};
    HGLOBAL page = nullptr;
    const int result = s.DriverDialogRead(GetHwnd(this), &page, area, m_panel->ScanTypeIndex(),
                                          m_panel->DensitySelection(), s.m_feederOn, false);
    if (result != 1 || !page) {
      if (page) GlobalFree(page);
      break;
    }
    ++done;
    if (s.m_pagesToGo > 0) --s.m_pagesToGo;
    // The driver's page goes on as the dialog's own pages do; its answer is
    // not looked at.
    if (IsOneBitPage(page))
      s.SendPage(page, s.m_resolution * 10000 / 254);
    else
      s.DeliverDialogPage(page, 1);
    if (interval) {
      if (!WaitForNextInterval(pages - done, intervalSeconds)) break;
      continue;
    }
    if (!s.m_feederOn || s.m_pagesToGo == 0) break;
  }
  return s.m_pagesToGo != 0 && s.m_mode != -100;
}

void CScanDialog::OnScan() {
  if (Driver()) {
    SetControlsEnabled(false);
    m_scan.m_resolution = m_panel->Dpi();
    m_scan.m_feederOn = m_panel->Adf() != 0;
    m_scan.m_scanTypeIndex = m_panel->ScanTypeIndex();
    const bool stay = DriverReadPages(false, 0, 0);
    SetControlsEnabled(true);
    if (!stay) OnClose();
    return;
  }
  ReopenFlatbed(nullptr);
  SetControlsEnabled(false);
  const int code = TransferCode();
  // Layout and feeder are settled before colour, since ApplyColourKind may send the layout again.
  if (!PrepareScan(m_panel->Adf() != 0)) {
    SetControlsEnabled(true);
    return;
  }
  ApplyColourKind();
  const bool stay = ReadPages(code, false, 0, 0);
  SetControlsEnabled(true);
  if (!stay) OnClose();
}

void CScanDialog::OnIntervalScan() {
  // With a dedicated driver m_opened stays false, so this call does nothing.
  ReopenFlatbed(nullptr);
  SetControlsEnabled(false);
  const int code = TransferCode();
  int pages = m_panel->PageCount();
  const int interval = m_panel->IntervalSeconds();
  const int delay = m_panel->StartDelay();
  if (Driver()) {
    m_scan.m_resolution = m_panel->Dpi();
    m_scan.m_feederOn = false;
    m_scan.m_scanTypeIndex = m_panel->ScanTypeIndex();
  } else if (!PrepareScan(false)) {
    SetControlsEnabled(true);
    return;
  } else {
    ApplyColourKind();
  }
  // Ten pages on the panel with three still wanted become three; a limit of 0 or below does not
  // reduce the count.
  if (m_scan.m_pagesToGo > 0 && m_scan.m_pagesToGo < pages) pages = m_scan.m_pagesToGo;
  const wxLongLong start = wxGetLocalTimeMillis();
  for (int left = delay; left > 0;) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %d", "スキャン開始まで　残り秒数：", left);
    m_status->SetLabel(ToWx(text));
    wxMilliSleep(50);
    wxYieldIfNeeded();
    // The rest is worked out from the clock, so time spent in event handlers is not added to the
    // delay: with 5 seconds set and 1.2 gone it shows 4.
    left = delay - static_cast<int>((wxGetLocalTimeMillis() - start).GetValue() / 1000);
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s %d", "間欠スキャン　残りページ数：", pages);
  m_status->SetLabel(ToWx(text));
  const bool stay =
      Driver() ? DriverReadPages(true, pages, interval) : ReadPages(code, true, pages, interval);
  SetControlsEnabled(true);
  m_status->SetLabel("");
  if (!stay) OnClose();
}

// Saves the panel, area and window position for the next dialog and ends with wxID_OK. It is
// reached by the close button and by a finished scan; cancelling writes none of this.
void CScanDialog::OnClose() {
  if (m_closing) return;
  WriteInt(kPanel, "SCAN OPTION", m_panel->ScanMethod());
  // An empty resolution is not written, so the one saved earlier remains.
  if (!m_panel->DpiText().empty()) IniWrite(kPanel, "SCAN DPI", m_panel->DpiText().c_str());
  WriteInt(kPanel, "ADF", m_panel->Adf());
  WriteInt(kPanel, "PAGESUM", m_panel->PageCount());
  WriteInt(kPanel, "TIMESUM", m_panel->IntervalSeconds());
  WriteInt(kPanel, "STARTTIME", m_panel->StartDelay());
  WriteInt(kPanel, "NOUDO", m_panel->DensityValue());
  WriteInt(kPanel, "NOUDO COMBOX INDEX", m_panel->DensitySelection());
  IniWrite(kPanel, "NOUDO COMBOX STRING", m_panel->DensityText().c_str());
  WriteInt(kPanel, "SCANTYPE COMBOX INDEX", m_panel->ScanTypeIndex());
  WriteInt(kPanel, "RANGEAUTO", m_panel->AutoArea());
  // The standard page has no area sizes: the area is the preview's.
  const MmRect area = m_tracker.GetRectMm();
  IniWrite("SCAN SIZE", "AREA_CODE", m_panel->AreaCode().c_str());
  WriteInt("SCAN SIZE", "AREA_L", area.left);
  WriteInt("SCAN SIZE", "AREA_T", area.top);
  WriteInt("SCAN SIZE", "AREA_R", area.right);
  WriteInt("SCAN SIZE", "AREA_B", area.bottom);
  ps::WriteIniForTestStatNoudo(m_scan.m_info.settingsName, &m_scan.m_info);
  const wxPoint at = GetScreenPosition();
  WriteInt("Window Pos", "START POSX", at.x);
  WriteInt("Window Pos", "START POSY", at.y);
  WriteRect("RECT", area.left, area.right, area.top, area.bottom);
  const wxSize client = m_preview->GetClientSize();
  WriteRect("FULLRECT", 0, client.x, 0, client.y);
  // Released only after the settings are written, because this sets m_closing and frees the
  // previews.
  ReleaseSource();
  End(wxID_OK);
}

void CScanDialog::OnCancelScan() {
  if (m_closing) return;
  ReleaseSource();
  End(wxID_CANCEL);
}

}  // namespace scanner

// Returns IDOK or IDCANCEL from the dialog, -3 without a target window and -1 when the source does
// not open. Both windows are stored first, as reading and reopening use them; the dialog's
// destructor releases the source on each path.
int CDlgScan::RunScanDialog(HWND target, HWND twainParent) {
  if (!target) return -3;
  m_target = target;
  m_twainParent = twainParent;
  scanner::CScanDialog dialog(platform::ui::FromHwnd(target), *this);
  if (!dialog.Open()) return -1;
  return dialog.Run();
}
