/*
 * Runs the modal scan dialog for one TWAIN source. ShowSheet creates the window on the stack, Open
 * connects and probes the source and then builds the controls, and Run shows the dialog and turns
 * its exit code into the caller's result. Pages, preview and tool bar talk to each other through
 * lambdas that capture the window, while settings and results live in the CScanSheet it refers to.
 * During a scan the code pumps messages from the read progress callback, so End can be entered in
 * mid-read and then merely raises a cancel flag that Scan acts on afterwards.
 */
#include "scanner/scan_sheet_wnd.h"

#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>

#include "platform/imaging/global_memory.h"
#include "platform/scan/partwain.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/font.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "scanner/area_list.h"
#include "scanner/area_preview_link.h"
#include "scanner/dlg_noudo.h"
#include "scanner/dlg_scan_countdown.h"
#include "scanner/regist_page.h"
#include "scanner/scan_panel_page.h"
#include "scanner/scan_preview_wnd.h"
#include "scanner/scan_sheet.h"
#include "scanner/scan_state.h"
#include "scanner/source_quirks.h"
#include "scanner/toolbar_host.h"

namespace ps = platform::scan;

namespace scanner {

using platform::ui::FromWx;
using platform::ui::GetHwnd;
using platform::ui::ToWx;

namespace {

// Divisor between document units and preview pixels at the smallest scale. It has to agree with
// the initial m_zoom of 6, since Build gives this value to the preview while the tool bar picks
// its zoom image from m_zoom.
constexpr int kFitZoom = 6;

// Each button's description and tool tip.
std::string PreviewToolText(int id) {
  // The text before the line break is the description and the text after it the tip. The shortcuts
  // named in the tips are handled in HandleShortcutKey, so change both together.
  switch (id) {
    case IDC_SHEET_ZOOM_MENU:
      return "プレビュー画像の表示倍率を変更する\n表示倍率";
    case IDC_SHEET_ZOOM_TOOL:
      return "クリックした位置を拡大表示する\nズーム (Ctrl+D)";
    case IDC_SHEET_MOVE_TOOL:
      return "プレビュー画像を移動する\n移動 (Ctrl+H)";
    case IDC_SHEET_AREA_TOOL:
      return "スキャン範囲を設定する\nスキャン範囲 (Ctrl+R)";
    case IDC_SHEET_ERASE:
      return "プレビュー画像を消去する\nプレビュー消去 (Ctrl+E)";
    default:
      return "";
  }
}

}  // namespace

// The source is not touched here and the child pointers stay null until Open reaches Build, which
// is why the handlers below test them. The sheet is held by reference and must outlive the window.
CScanSheetWnd::CScanSheetWnd(wxWindow* parent, CScanSheet& sheet)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_sheet(sheet) {
  char title[400];
  std::snprintf(title, sizeof title, "%s ： [%s]", "スキャナ取り込み",
                m_sheet.m_sourceName.c_str());
  SetTitle(ToWx(title));
  // The sheet, its pages and the status line share the status font.
  SetFont(platform::ui::CreatePointFont(90, "MS UI Gothic"));
  // Closing goes through End, so that during a scan it becomes a cancel request. The event is not
  // skipped, which keeps the default close handling from running as well.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(IDCANCEL); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    // Tested before the shortcuts and the pages, so Escape stops a running scan whichever control
    // has the focus.
    if (m_scanning && e.GetKeyCode() == WXK_ESCAPE) return End(IDCANCEL);
    if (HandleShortcutKey(e)) return;
    // The saved-settings page passes Enter and Escape on as OK and cancel;
    // the scan panel and the density page see to their own.
    const int key = e.GetKeyCode();
    if (m_saved && m_tabs && m_tabs->GetCurrentPage() == m_saved) {
      if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) return End(IDOK);
      if (key == WXK_ESCAPE) return End(IDCANCEL);
    }
    e.Skip();
  });
}

// Needs the preview, so it does nothing before Build. Combinations with Alt are left to the normal
// key handling.
bool CScanSheetWnd::HandleShortcutKey(const wxKeyEvent& e) {
  if (!m_preview || !e.ControlDown() || e.AltDown()) return false;
  const int key = e.GetKeyCode();
  if (key >= '1' && key <= '6') {
    // Ctrl+3 gives 2021 + 2 = 2023, which OnTool turns back into zoom 3, a scale of 1/3. The
    // number pad has key codes of its own and gets the same sum below.
    OnTool(IDC_SHEET_ZOOM_1 + key - '1');
    return true;
  }
  if (key >= WXK_NUMPAD1 && key <= WXK_NUMPAD6) {
    OnTool(IDC_SHEET_ZOOM_1 + key - WXK_NUMPAD1);
    return true;
  }
  switch (key) {
    case 'D':
      OnTool(IDC_SHEET_ZOOM_TOOL);
      return true;
    case 'H':
      OnTool(IDC_SHEET_MOVE_TOOL);
      return true;
    case 'R':
      OnTool(IDC_SHEET_AREA_TOOL);
      return true;
    case 'E':
      OnTool(IDC_SHEET_ERASE);
      return true;
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN:
      m_preview->SetFocus();
      m_preview->ScrollBySteps(key == WXK_LEFT    ? -1
                               : key == WXK_RIGHT ? 1
                                                  : 0,
                               key == WXK_UP     ? -1
                               : key == WXK_DOWN ? 1
                                                 : 0);
      return true;
    default:
      return false;
  }
}

// The sheet and the progress callback outlive this window and hold lambdas or handles that refer
// to it, so they are cleared before the members go.
CScanSheetWnd::~CScanSheetWnd() {
  m_sheet.m_retryUi = nullptr;
  m_sheet.m_messageOwner = nullptr;
  ps::SetReadProgress(nullptr);
  CloseSource();
}

// The flag makes repeated calls harmless: End, Run and the destructor all come here, and the
// source is closed once.
void CScanSheetWnd::CloseSource() {
  if (m_sourceOpen) ps::CloseTwain();
  m_sourceOpen = false;
}

bool CScanSheetWnd::Open() {
  if (ps::OpenTwain(GetHwnd(this), m_sheet.m_sourceName.c_str()) < 1) return false;
  // Set before the probe, so that CloseSource really closes the source when the probe fails.
  m_sourceOpen = true;
  TwainSourceInfo probe;
  const int answer = ps::TestTwain(GetHwnd(this), m_sheet.m_sourceName.c_str(), &probe, 3);
  if (answer == -1) {
    CloseSource();
    return false;
  }
  // Only answer 1 hands the probe to the sheet. With an answer other than 1 or -1 the window still
  // opens, on the information the sheet already has.
  if (answer == 1) m_sheet.TakeProbe(probe);
  m_sheet.m_feederCropDone = false;
  m_sheet.m_messageOwner = GetHwnd(this);
  // Whatever the state before the call, this ends with the tabs disabled and the preview locked.
  m_sheet.m_retryUi = [this] {
    EnableUi(true);
    EnableUi(false);
  };
  // Build reads the sheet's area, masks and page set, so it comes after the probe has been taken.
  Build();
  return true;
}

// The order matters: the panel comes first because the preview and the saved-settings page are
// linked to it, and the preview must exist before its area list is linked back. The controls
// belong to their wx parents, so the raw pointers are never deleted here.
void CScanSheetWnd::Build() {
  const RECT& full = m_sheet.m_fullArea;
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  m_tabs = new wxNotebook(this, IDC_SHEET_TABS);
  PanelHooks panel;
  panel.prescan = [this] { Prescan(); };
  panel.scan = [this] { Scan(); };
  panel.end = [this](int code) { End(code); };
  panel.displayMode = [this](int mode) {
    if (m_preview) m_preview->SetDisplayMode(mode);
  };
  panel.userValueMoved = [this] {
    if (m_density) m_density->MarkChanged();
  };
  // Unlike the display mode hook, these area hooks use m_preview without a test, so they must not
  // fire before the preview is created further down.
  panel.deleteArea = [this](int n) { m_preview->DeleteArea(n); };
  panel.moveAreaUp = [this](int n) { m_preview->MoveAreaUp(n); };
  panel.moveAreaDown = [this](int n) { m_preview->MoveAreaDown(n); };
  panel.showNumbers = [this](bool on) { m_preview->ShowNumbers(on); };
  panel.autoArea = [this](bool on) { m_preview->SetAutoArea(on); };
  panel.addArea = [this](int l, int t, int w, int h, bool automatic) {
    m_preview->AddArea(l, t, w, h, automatic);
  };
  m_panel = new CScanPanelPage(m_tabs, m_sheet, panel);
  m_tabs->AddPage(m_panel, ToWx("スキャンパネル"));
  const int set = m_sheet.m_pageSet;
  // Page set 2 has no density page, and sets 3 and 4 have neither that nor the saved-settings
  // page. The saved-settings tab is therefore at index 1 or 2, while the scan panel is always at
  // 0.
  if (set != 2 && set != 3 && set != 4) {
    NoudoHooks noudo;
    noudo.selectTab = [this](int tab) { m_tabs->SetSelection(static_cast<size_t>(tab)); };
    noudo.presetsChanged = [this] { m_panel->RefreshDensity(); };
    m_density = new CDlgNoudo(m_tabs, &m_sheet.m_info, noudo, SheetNoudoLayout());
    m_tabs->AddPage(m_density, ToWx("濃度設定"));
  }
  // The page being left is told first, then the one now shown. The old selection can be -1 when no
  // page was selected before, hence the range test ahead of GetPage.
  m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    const int old = e.GetOldSelection();
    if (m_saved && old >= 0 && m_tabs->GetPage(static_cast<size_t>(old)) == m_saved)
      m_saved->OnHidden();
    if (m_density && m_tabs->GetCurrentPage() == m_density) m_density->OnShowPage();
    if (m_saved && m_tabs->GetCurrentPage() == m_saved) m_saved->OnShown();
    e.Skip();
  });

  PreviewHooks hooks;
  LinkPreviewToList(hooks, *m_panel->Areas());
  // The link's own handler is copied into the lambda before the member is replaced, so the new
  // handler can call it first and then refresh the area bar. Without the copy it would call
  // itself.
  hooks.added = [this, added = hooks.added](int l, int t, int w, int h, const std::string& name) {
    added(l, t, w, h, name);
    m_panel->UpdateAreaBar();
  };
  hooks.pagesToGo = [this] { return m_sheet.m_pagesToGo; };
  // Here the preview has already changed its scale, so this id makes OnTool read the zoom back
  // instead of setting it.
  hooks.zoomChanged = [this] { OnTool(IDC_SHEET_ZOOM_CHANGED); };
  m_preview = new CScanPreviewWnd(this, IDC_SHEET_PREVIEW, hooks);
  m_preview->SetZoom(kFitZoom);
  m_preview->SetDocumentSize(full.right - full.left, full.bottom - full.top);
  // The whole scan area fits at 1/6: an area of 1200 by 1800 units gives a client area of 200 by
  // 300 pixels.
  m_preview->SetClientSize((full.right - full.left) / kFitZoom,
                           (full.bottom - full.top) / kFitZoom);
  // Pins that size for the sizer, which adds the preview with proportion 0 and so does not stretch
  // it.
  m_preview->SetMinSize(m_preview->GetSize());
  LinkListToPreview(*m_panel->Areas(), *m_preview);
  if (set != 3 && set != 4) {
    RegistHooks saved;
    saved.showReferences = [this](const std::vector<DocRect>& r) {
      m_preview->SetReferenceAreas(r);
    };
    saved.clearReferences = [this] { m_preview->ClearReferenceAreas(true); };
    saved.lockPreview = [this](bool on) { m_preview->SetLocked(on); };
    saved.showPanel = [this] { m_tabs->SetSelection(0); };
    m_saved = new CRegistPage(m_tabs, m_sheet, *m_panel, saved);
    m_tabs->AddPage(m_saved, ToWx("登録/呼出"));
  }

  m_panel->Init(m_sheet.m_colorMask, m_sheet.m_intervalMax);
  // Images 0-5 the zoom menu at each zoom, then the zoom, move and area
  // tools and the erase button.
  std::vector<ToolImage> images;
  // The position in this list is the image number used by UpdateToolbar, so zoom z has image z - 1
  // and the tools follow at 6 to 9. Inserting an image shifts all those after it.
  for (int zoom = 1; zoom <= 6; ++zoom)
    images.push_back({"zoom-original", "1/" + std::to_string(zoom), "1/" + std::to_string(zoom)});
  images.push_back({"zoom-in", "", "Z"});
  images.push_back({"list-drag-handle-symbolic", "", "H"});
  images.push_back({"zoom-fit-best", "", "R"});
  images.push_back({"edit-clear", "", "E"});
  m_toolbar = new CToolbarHost(this, IDC_SHEET_TOOLBAR, images, 20, PreviewToolText);
  UpdateToolbar();
  // The id range 2011 to 2026 takes in the tools, the erase button, the zoom menu button and the
  // six zoom items. Menu commands arrive as the same event type, so choices from the popup menu
  // come here too.
  Bind(
      wxEVT_TOOL, [this](wxCommandEvent& e) { OnTool(e.GetId()); }, IDC_SHEET_ZOOM_TOOL,
      IDC_SHEET_ZOOM_6);
  row->Add(m_preview, 0, wxALL, 6);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(m_toolbar, 0, wxTOP, 6);
  right->Add(m_tabs, 0, wxEXPAND | wxTOP, 4);
  row->Add(right, 0, wxEXPAND | wxRIGHT | wxBOTTOM, 6);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row);
  m_status = new wxStaticText(this, IDC_SHEET_STATUS, "");
  m_status->SetFont(GetFont());
  column->Add(m_status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  SetSizerAndFit(column);

  // -99999 stands for "no position stored". Both coordinates must be present, otherwise the window
  // is centred; End writes them when the sheet is closed with OK.
  const int x = IniInt("Window Pos", "START POSX", -99999);
  const int y = IniInt("Window Pos", "START POSY", -99999);
  if (x != -99999 && y != -99999)
    Move(x, y);
  else
    CentreOnScreen();
  m_preview->LoadPrescan();
  // The buttons depend on whether the preview has a picture, so they are set again after the
  // earlier prescan had its chance to load.
  UpdateToolbar();
  m_panel->FindWindow(IDC_PANEL_SCAN)->SetFocus();
  // The window system gives a new window's focus to its first control.
  Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    e.Skip();
    // Deferred until the show event has been handled, so that this focus is the last one set.
    if (e.IsShown()) CallAfter([this] { m_panel->FindWindow(IDC_PANEL_SCAN)->SetFocus(); });
  });
}

// Rebuilds the whole bar from m_zoom, m_tool and the presence of a picture, so callers change
// those first and then call this.
void CScanSheetWnd::UpdateToolbar() {
  // The 0 takes up position 4, which is why the erase button is addressed as position 5 below.
  m_toolbar->SetButtons({IDC_SHEET_ZOOM_MENU, IDC_SHEET_ZOOM_TOOL, IDC_SHEET_MOVE_TOOL,
                         IDC_SHEET_AREA_TOOL, 0, IDC_SHEET_ERASE});
  m_toolbar->SetButtonInfo(0, IDC_SHEET_ZOOM_MENU, CToolbarHost::kButton, m_zoom - 1);
  m_toolbar->SetButtonInfo(1, IDC_SHEET_ZOOM_TOOL, CToolbarHost::kCheckGroup, 6);
  m_toolbar->SetButtonInfo(2, IDC_SHEET_MOVE_TOOL, CToolbarHost::kCheckGroup, 7);
  m_toolbar->SetButtonInfo(3, IDC_SHEET_AREA_TOOL, CToolbarHost::kCheckGroup, 8);
  m_toolbar->SetButtonInfo(5, IDC_SHEET_ERASE, CToolbarHost::kButton, 9);
  const bool picture = m_preview->HasPicture();
  // The area tool is left out on purpose of this list: scan areas can be drawn without a prescan
  // picture.
  for (int id : {IDC_SHEET_ZOOM_MENU, IDC_SHEET_ZOOM_TOOL, IDC_SHEET_MOVE_TOOL, IDC_SHEET_ERASE})
    m_toolbar->EnableButton(id, picture);
  m_toolbar->CheckButton(IDC_SHEET_AREA_TOOL, m_tool == CScanPreviewWnd::kAreaTool);
  m_toolbar->CheckButton(IDC_SHEET_ZOOM_TOOL, m_tool == CScanPreviewWnd::kZoomTool);
  m_toolbar->CheckButton(IDC_SHEET_MOVE_TOOL, m_tool == CScanPreviewWnd::kMoveTool);
}

// Central entry for the tool bar, the menu, the shortcuts and the preview's own zoom changes.
// Branches that change something fall through to UpdateToolbar; most refusals return early.
void CScanSheetWnd::OnTool(int id) {
  const bool picture = m_preview->HasPicture();
  if (id >= IDC_SHEET_ZOOM_1 && id <= IDC_SHEET_ZOOM_6) {
    const int zoom = id - IDC_SHEET_ZOOM_1 + 1;
    if (!picture || zoom == m_zoom) return;
    wxBusyCursor wait;
    m_zoom = zoom;
    m_preview->SetZoom(zoom);
  } else if (id == IDC_SHEET_ZOOM_MENU) {
    if (!picture) return;
    wxMenu menu;
    for (int z = 1; z <= 6; ++z) {
      menu.AppendCheckItem(IDC_SHEET_ZOOM_1 + z - 1,
                           wxString::Format("1/%d(&%d)\tCtrl+%d", z, z, z));
      menu.Check(IDC_SHEET_ZOOM_1 + z - 1, z == m_zoom);
    }
    const wxRect r = m_toolbar->GetButtonRect(IDC_SHEET_ZOOM_MENU);
    // The button rectangle is in screen coordinates and PopupMenu wants client ones. A chosen item
    // returns to OnTool as one of the zoom ids, through the range bound in Build.
    PopupMenu(&menu, ScreenToClient(r.GetBottomLeft()));
  } else if (id == IDC_SHEET_ZOOM_TOOL || id == IDC_SHEET_MOVE_TOOL || id == IDC_SHEET_AREA_TOOL) {
    // The tool is refused without a picture, and the update puts the check marks back to the
    // unchanged m_tool.
    if (id != IDC_SHEET_AREA_TOOL && !picture) return UpdateToolbar();
    m_tool = id == IDC_SHEET_ZOOM_TOOL   ? CScanPreviewWnd::kZoomTool
             : id == IDC_SHEET_MOVE_TOOL ? CScanPreviewWnd::kMoveTool
                                         : CScanPreviewWnd::kAreaTool;
    m_preview->SetTool(m_tool);
  } else if (id == IDC_SHEET_ERASE) {
    if (!picture) return;
    if (MessageBox(GetHwnd(this), "プレビュー画像を消去しますか？", "スキャン",
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    m_preview->ClearPicture();
    // Both the member and the preview go back to 1/6, so the tool bar image and the real scale
    // stay in step.
    m_zoom = 6;
    m_preview->SetZoom(6);
  } else if (id == IDC_SHEET_ZOOM_CHANGED) {
    m_zoom = m_preview->Zoom();
  }
  UpdateToolbar();
}

int CScanSheetWnd::Run() {
  SetReturnCode(0);
  const int code = ShowModal();
  // Covers a modal loop that ended without going through End; after End this call does nothing.
  CloseSource();
  return code == wxID_OK ? 1 : code == wxID_CANCEL ? 2 : -1;
}

std::string CScanSheetWnd::Status() const { return m_status ? FromWx(m_status->GetLabel()) : ""; }

void CScanSheetWnd::SetStatus(const std::string& text) {
  if (m_status) m_status->SetLabel(ToWx(text));
}

// Disables the whole notebook, including the scan panel. SetScanning works page by page instead,
// because the panel's cancel button has to stay usable.
void CScanSheetWnd::EnableUi(bool on) {
  if (m_tabs) m_tabs->Enable(on);
  if (m_preview) m_preview->SetLocked(!on);
}

void CScanSheetWnd::SetScanning(bool on) {
  m_scanning = on;
  // Cleared on both start and end, so a caller that wants to know about a cancel must copy the
  // flag before switching scanning off.
  m_sheet.m_cancelRequested = false;
  m_pageInHand = 1;
  // With -1 the first progress report can't look like a drop in the line count, so page 1 is not
  // counted twice.
  m_lastLines = -1;
  // The pages and the tool bar rest while the pages are read; the panel's
  // cancel button stays, to stop the scan after the page in hand.
  if (m_panel) m_panel->SetScanning(on);
  for (wxWindow* page : {static_cast<wxWindow*>(m_density), static_cast<wxWindow*>(m_saved)})
    if (page) page->Enable(!on);
  if (m_toolbar) m_toolbar->Enable(!on);
  if (m_preview) m_preview->SetLocked(on);
  ps::SetReadProgress(
      on ? ps::ReadProgress([this](int lines, int of) { ShowReadProgress(lines, of); })
         : ps::ReadProgress());
  if (!on) SetStatus("");
}

void CScanSheetWnd::ShowReadProgress(int lines, int of) {
  // A falling line count marks the next page: reports of 1200, 2400 and then 100 lines move the
  // counter from 1 to 2.
  if (lines < m_lastLines) ++m_pageInHand;
  m_lastLines = lines;
  if (!m_sheet.m_cancelRequested) {
    char text[128];
    // The percentage needs a known height; 1200 of 2400 lines shows 50%. The product is formed in
    // 64 bits so that large line counts don't overflow.
    if (of > 0)
      std::snprintf(text, sizeof text, "スキャン中です（%d枚目　%d%%）", m_pageInHand,
                    static_cast<int>(100LL * lines / of));
    else
      std::snprintf(text, sizeof text, "スキャン中です（%d枚目）", m_pageInHand);
    SetStatus(text);
  }
  // The window is drawn and the cancel button heard while the page is read.
  if (m_status) m_status->Update();
  // Handlers run inside the read from here on. A click on cancel or the Escape key reaches End,
  // which sees m_scanning and leaves the window open.
  platform::ui::PumpWaitingMessages();
}

void CScanSheetWnd::End(int code) {
  if (m_scanning) {
    // A scan under way ends after the page in hand; its pages stay.
    if (code != IDOK && !m_sheet.m_cancelRequested) {
      m_sheet.m_cancelRequested = true;
      SetStatus("キャンセル処理中です。しばらくお待ちください。");
    }
    return;
  }
  if (code == IDOK) {
    if (m_panel) m_panel->Save();
    CloseSource();
    const wxPoint at = GetPosition();
    IniWrite("Window Pos", "START POSX", std::to_string(at.x).c_str());
    IniWrite("Window Pos", "START POSY", std::to_string(at.y).c_str());
    ps::WriteIniForTestStatNoudo(m_sheet.m_info.settingsName, &m_sheet.m_info);
    if (m_preview) m_preview->KeepPrescan(true);
  } else {
    CloseSource();
  }
  const int result = code == IDOK ? wxID_OK : wxID_CANCEL;
  SetReturnCode(result);
  // EndModal is valid only inside a running modal loop.
  if (IsModal()) EndModal(result);
}

// Reads the full area from the flatbed at the lowest resolution the source accepts and shows it in
// the preview. The user's density value is kept.
void CScanSheetWnd::Prescan() {
  const TwainSourceInfo& info = m_sheet.m_info;
  m_sheet.ReopenFlatbed(0, nullptr);
  EnableUi(false);
  // These equal 0x06 or 0x0a plus 0x40 and 0x20, the sums TransferCode gives with flag 0x40 set
  // and no TWAIN parent.
  const int code = (info.flagsA & 0x10) ? 0x66 : 0x6a;
  // Selector 3 keeps the preset chosen here whichever colour type follows. For other selectors the
  // black-and-white branch replaces it with 6 and the grey branch with 7, while colour keeps 8.
  int preset = (m_sheet.m_colourSelector == 3 && !(info.flagsB & 0x80000)) ? 6 : 8;
  int type;
  if (info.capabilitiesC & 0x2) {
    type = TWAIN_BW;
    if (m_sheet.m_colourSelector != 3) preset = 6;
  } else if (m_sheet.m_colourSelector != 0 && !(info.capabilitiesC & 0x8)) {
    type = TWAIN_COLOUR;
  } else {
    type = TWAIN_GREY;
    if (m_sheet.m_colourSelector != 3) preset = 7;
  }
  ps::SetTwainColorType(type);
  m_sheet.m_colourType = type;
  // The sheet's value is swapped just for the ApplyDensity call and then put back, so a prescan
  // does not alter the setting used by the next scan.
  const int keptDensity = m_sheet.m_densityValue;
  m_sheet.m_densityValue = m_sheet.DensityValue(preset, 0);
  m_sheet.ApplyDensity(preset);
  m_sheet.m_densityValue = keptDensity;
  bool set = false;
  // Tried in rising order, stopping at the first one accepted: a source that refuses 75 and 100
  // but takes 150 is read at 150.
  for (int dpi : {75, 100, 150, 200, 300, 400, 600})
    if (ps::SetTwainDPI(dpi) == 1) {
      set = true;
      break;
    }
  if (!set) ps::SetTwainDPI(75);
  const RECT& f = m_sheet.m_fullArea;
  ps::SetTwainLayout(f.left, f.top, f.right, f.bottom);
  ps::SetTwainADF(0, 0);
  HGLOBAL page = nullptr;
  const int result = m_sheet.ReadQuirked(GetHwnd(m_preview), &page, code, f, true);
  if (page && (result == 1 || result == 2)) m_preview->SetPicture(page);
  // The page stays owned here and is freed whether or not it was shown, so the preview can't rely
  // on this handle afterwards.
  if (page) GlobalFree(page);
  UpdateToolbar();
  m_preview->Refresh();
  if (result == 2) ps::AbortTwain(0);
  EnableUi(true);
}

// Adds exactly one of 0x40 and 0x80 and one of 0x10 and 0x20. Base 0x06 with the flag clear and a
// TWAIN parent gives 0x06 + 0x80 + 0x10 = 0x96.
int CScanSheetWnd::TransferCode(int base) const {
  return base + ((m_sheet.m_flags & 0x40) ? 0x40 : 0x80) + (m_sheet.m_twainParent ? 0x10 : 0x20);
}

void CScanSheetWnd::Scan() {
  CScanSheet& s = m_sheet;
  const TwainSourceInfo& info = s.m_info;
  s.ReopenFlatbed(0, nullptr);
  SetScanning(true);
  const int code = TransferCode((info.flagsA & 0x10) ? 0x06 : 0x0a);
  HWND readWindow = s.m_twainParent ? s.m_twainParent : GetHwnd(m_preview);
  ps::SetTwainDPI(s.m_resolution);
  std::vector<SheetArea> areas;
  RECT layout = s.m_fullArea;
  int feederResult = 1;
  // With this flag the feeder, the areas and the layout are all skipped: the list stays empty and
  // the layout variable keeps the full area.
  if (!(info.flagsA & 0x10000)) {
    if (info.flagsB & 0x40) {
      ps::SetTwainADF(0, 0);
      s.m_useFeeder = 0;
    } else {
      feederResult = ps::SetTwainADF(s.m_useFeeder, 0);
      // Paper is checked only when the feeder was wanted and accepted. If it is empty, scanning is
      // switched off again and the window stays open for another try.
      if (feederResult == 1 && s.m_useFeeder && !ps::FeederHasPaper()) {
        ScanMessage(GetHwnd(this), "ADFに原稿がありません、読込みを終了します", MB_ICONWARNING);
        SetScanning(false);
        m_panel->FindWindow(IDC_PANEL_PRESCAN)->SetFocus();
        return;
      }
    }
    const RECT& f = s.m_fullArea;
    for (int i = 0; i < m_preview->AreaCount(); ++i) {
      DocRect r;
      if (!m_preview->GetAreaRect(i, r)) continue;
      // Areas reach no further than the glass.
      SheetArea a;
      // The left and top are clipped first, because width and height are measured from the clipped
      // corner. With the glass starting at 0, an area from -20 to 300 becomes left 0, width 300;
      // one wholly outside gets a size of zero or less and is dropped.
      a.left = std::max<int>(r.left, f.left);
      a.top = std::max<int>(r.top, f.top);
      a.width = std::min<int>(r.right, f.right) - a.left;
      a.height = std::min<int>(r.bottom, f.bottom) - a.top;
      if (a.width > 0 && a.height > 0) areas.push_back(a);
    }
    if (!areas.empty()) layout = AreasToLayout(areas, (code & 0x40) != 0);
    ps::SetTwainLayout(layout.left, layout.top, layout.right, layout.bottom);
  }
  const int areaCount = std::max<int>(1, static_cast<int>(areas.size()));
  const int preset = s.m_densityPreset;
  // Black and white is asked for only with presets 0 to 4; with another preset the same colour
  // kind is read as grey.
  const int wanted = (s.m_colourKind == TWAIN_BW && preset >= 0 && preset <= 4) ? TWAIN_BW
                     : s.m_colourKind == TWAIN_COLOUR                           ? TWAIN_COLOUR
                                                                                : TWAIN_GREY;
  s.m_colourType = ColourKindRule(wanted, info);
  ps::SetTwainColorType(s.m_colourType);
  s.ApplyDensity(preset);
  // These sources get the layout a second time, after resolution, colour and density have been
  // set.
  if (QuirksOf(s.m_sourceName).relayout && !(info.flagsA & 0x10000))
    ps::SetTwainLayout(layout.left, layout.top, layout.right, layout.bottom);
  // Each scan counts as one page per area. With 5 pages to go, 2 areas and 4 scans wanted, 5 is
  // less than 8, so the count becomes 5 / 2 + 1 = 3; rounding up keeps the odd page.
  if (s.m_pagesToGo > 0 && s.m_scanCount > 0 && s.m_pagesToGo < s.m_scanCount * areaCount)
    s.m_scanCount = s.m_pagesToGo / areaCount + (s.m_pagesToGo % areaCount ? 1 : 0);

  std::function<bool(int, int)> between;
  if (s.m_intervalScan) {
    const DWORD start = GetTickCount();
    int shown = -1;
    for (;;) {
      // The unsigned difference stays right when the tick counter wraps. With a delay of 5 and
      // 2300 ms gone, 3 seconds are left.
      const int left = s.m_startDelay - static_cast<int>((GetTickCount() - start) / 1000);
      if (left <= 0) break;
      if (left != shown) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %d", "スキャン開始まで　残り秒数：", left);
        SetStatus(text);
        shown = left;
      }
      // Keeps the window responsive during the wait, and the short sleep stops the loop from
      // taking a whole processor.
      platform::ui::PumpWaitingMessages();
      wxMilliSleep(20);
    }
    auto pagesLeft = [this](int n) {
      SetStatus("間欠スキャン　残りページ数：" + std::to_string(n));
    };
    pagesLeft(s.m_scanCount);
    // Yields false when the user cancels the countdown. It stays empty for scans without
    // intervals.
    between = [this, pagesLeft](int remaining, int) {
      pagesLeft(remaining);
      CDlgScanCountdown countdown(this);
      return countdown.Run(remaining, m_sheet.m_intervalWait) != IDCANCEL;
    };
  }
  s.ReadPages(readWindow, code, areas, layout, s.m_scanCount, between);
  // Copied first because SetScanning(false) clears the flag. Scanning must also be off before End,
  // which would otherwise just take the call for a cancel request.
  const bool cancelled = s.m_cancelRequested;
  SetScanning(false);
  // A cancelled scan ends the run as cancelled; a run that may deliver no
  // more pages, or a run without a window of its own, ends as finished.
  if (cancelled)
    End(IDCANCEL);
  else if (s.m_pagesToGo == 0 || s.m_mode == -100)
    End(IDOK);
  else
    SetFocus();
}

// Returns -1 when the source can't be opened or probed, else Run's result. The destructor detaches
// the window from this sheet on both paths.
int CScanSheet::ShowSheet() {
  CScanSheetWnd window(platform::ui::FromHwnd(m_target), *this);
  if (!window.Open()) return -1;
  return window.Run();
}

}  // namespace scanner
