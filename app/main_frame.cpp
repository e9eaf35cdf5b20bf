// The main frame: creation, status bar, the start-up restore of the last
// desktop, closing and the frame state in the profile. Its command map is
// in main_frame_commands.cpp.
#include "app/main_frame.h"

#include <wx/aui/auibar.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>

#include "app/app_globals.h"
#include "app/awaiting_commands.h"
#include "app/frame_bars.h"
#include "app/import_requests.h"
#include "app/last_desktop.h"
#include "app/private_work.h"
#include "app/program_hooks.h"
#include "app/splash_wnd.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/system_utils.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/profile.h"
#include "platform/ui/draw.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/frame_ids.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"

using namespace resources::frame;
using platform::ui::ToWx;

CMainFrame::BrowserFactory CMainFrame::s_browserFactory;
CMainFrame::SearchCommand CMainFrame::s_searchCommand;

void CMainFrame::SetSearchCommand(SearchCommand command) { s_searchCommand = std::move(command); }
std::string CMainFrame::s_lastImportFolder;

namespace {

CMainFrame* g_mainFrame = nullptr;

constexpr int kStatusWidths[] = {-1, 85, 115, 65, 95};
// The longest texts the panes show; a pane is widened when the toolkit's
// font needs more room for them than the given width.
constexpr const char* kStatusSamples[] = {"", "99999 x 99999", "Portable Network Graphics",
                                          "16777216色", "99999 個のデータ"};
constexpr int kStatusIds[] = {0, ID_INDICATOR_IMAGESIZE, ID_INDICATOR_FORMAT, ID_INDICATOR_DEPTH,
                              ID_INDICATOR_COUNT};
constexpr int kMinWidth = 600;
constexpr int kMinHeight = 450;
constexpr int kImagingTestChild = 0;

int StatusIndex(int paneId) {
  for (int i = 1; i < 5; ++i) {
    if (kStatusIds[i] == paneId) return i;
  }
  return -1;
}

// The client when no browser window exists: the frame's gradient.
class CEmptyClient : public wxWindow {
 public:
  CEmptyClient(CMainFrame* frame, int id) : wxWindow(frame, id), m_frame(frame) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      const wxSize size = GetClientSize();
      RECT rect{0, 0, size.x, size.y};
      m_frame->FillGradientRect(dc, rect, 0, 0, false);
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      Refresh(false);
      event.Skip();
    });
  }

 private:
  CMainFrame* m_frame;
};

}  // namespace

CMainFrame* GetMainFrame() { return g_mainFrame; }

void CMainFrame::SetBrowserFactory(BrowserFactory factory) {
  s_browserFactory = std::move(factory);
}

CMainFrame::CMainFrame() {
  g_mainFrame = this;
  // Renamed documents keep their history entries, whoever renamed them.
  CDesktopDb::SetTitleListener([](const std::string& dbPath, const ItemRecord& item) {
    if (g_mainFrame && item.ItemType != 1)
      g_mainFrame->FollowTitleChange(dbPath, item.ItemNo, item.Title + "." + item.Ext);
  });
}

CMainFrame::~CMainFrame() {
  // The toolkit sends the window's destroy event from its own base class's
  // destructor, when this frame's members are already gone; sent here, its
  // handlers (ending the companion programs by the settings) still find them.
  SendDestroyEvent();
  if (m_sameSizeFilter) RemoveEventHandler(m_sameSizeFilter.get());
  m_aui.UnInit();
  if (g_mainFrame == this) {
    g_mainFrame = nullptr;
    CDesktopDb::SetTitleListener(nullptr);
  }
}

BOOL CMainFrame::LoadFrame(UINT id, long style, wxWindow* parent) {
  if (!CFrameWnd::LoadFrame(id, style, parent)) return FALSE;
  // The keys of an in-place edit, until the first switch of the tables.
  LoadEditingAccelTable(IsViewerMode() ? IDR_ACCEL_VIEWER_EDIT : IDR_ACCEL_BROWSE_EDIT);
  return TRUE;
}

// The stored size when both values are set, cut to the screen; the stored
// position, centred by default. A size of 0 leaves both to the system.
void CMainFrame::ApplyStoredPlacement() {
  CProfile& profile = FrameProfile();
  int width = profile.GetProfileInt(kBrowserSection, "MainFrameWidth", 0);
  int height = profile.GetProfileInt(kBrowserSection, "MainFrameHeight", 0);
  const wxRect screen = wxDisplay(static_cast<unsigned>(0)).GetGeometry();
  if (width == 0 || height == 0) {
    // The system's choice for a new main window: three quarters of the
    // screen (the toolkit alone would make it the minimum size).
    const wxRect area = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
    SetSize(area.x + area.width / 8, area.y + area.height / 8, area.width * 3 / 4,
            area.height * 3 / 4);
    return;
  }
  width = std::min(width, screen.width);
  height = std::min(height, screen.height);
  const int left =
      profile.GetProfileInt(kBrowserSection, "MainFrameLeft", (screen.width - width) / 2);
  const int top =
      profile.GetProfileInt(kBrowserSection, "MainFrameTop", (screen.height - height) / 2);
  SetSize(left, top, width, height);
  m_normalRect = wxRect(left, top, width, height);
  m_storedPlace = wxRect(left, top, width, height);
  m_holdStoredPlace = true;
}

int CMainFrame::OnCreate() {
  if (CFrameWnd::OnCreate() == -1) return -1;
  // The splash first: it is what the user sees while the rest of the frame
  // and the browser window are made.
  CSplashWnd::ShowSplashScreen(this);
  SetMinSize(wxSize(kMinWidth, kMinHeight));
  ApplyStoredPlacement();
  m_aui.SetManagedWindow(this);
  // The layout manager lays the bars and the browser out again and repaints
  // the whole frame at once on every size event of the frame; the toolkit
  // sends several of the same size when the menu bar is replaced (entering
  // and leaving the viewer). Only a size that differs from the last one
  // passes; the layout of the same size is the one already on screen.
  m_sameSizeFilter = std::make_unique<wxEvtHandler>();
  m_sameSizeFilter->Bind(wxEVT_SIZE, [this, last = wxSize()](wxSizeEvent& event) mutable {
    if (event.GetEventObject() != this || event.GetSize() != last) {
      if (event.GetEventObject() == this) last = event.GetSize();
      event.Skip();
    }
  });
  PushEventHandler(m_sameSizeFilter.get());

  // 1. The browser window, or an empty client until one exists.
  wxWindow* client = nullptr;
  if (s_browserFactory) m_browser = s_browserFactory(this, AFX_IDW_PANE_FIRST);
  if (m_browser) {
    client = m_browser->Window();
    SetCommandChild(client);
  } else {
    client = new CEmptyClient(this, AFX_IDW_PANE_FIRST);
  }
  m_aui.AddPane(client, wxAuiPaneInfo().Name("browser").CenterPane().PaneBorder(false));

  // 2. A test instance of the imaging control: without it the program
  // cannot run, and start-up ends at the application-wide control.
  {
    CImagingCtrl probe;
    if (CreateImagingControl(&probe, GetSafeHwnd(), kImagingTestChild) != 0) {
      m_aui.Update();
      return 1;
    }
  }

  // 4.-9. The bars and the status bar.
  m_bars = std::make_unique<CFrameBars>(this, m_aui, [this](wxDC& dc, const wxRect& rect) {
    FillGradientRect(dc, platform::ui::FromWxRect(rect), 0, 0, false);
  });
  m_bars->CreateAll();
  CreateStatusPanes();

  // 10. The bar layout of the last run.
  m_bars->LoadState(FrameProfile());
  m_aui.Update();

  // 12.-14. Launch entries, preferences.
  BuildLauncherMenu();
  CProfile& profile = FrameProfile();
  m_viewerGrayscale = profile.GetProfileInt(kBrowserSection, "ViewerGrayscaleView", 1);
  LoadSettings(profile, m_settings);
  ApplyImportSettings(m_settings);
  LoadSearchSettings(profile, m_searchState, TheFilingStore());

  // Decrypted copies an earlier run left behind.
  ClearPrivateWorkFolder();

  // 15. The last desktop comes back once the message loop runs. Requests
  // wait for it: the rest of start-up (the folder tree shown) must not work
  // them before.
  StartupRestoreFlag = TRUE;
  PostMessage(GetSafeHwnd(), WM_STARTUP_RESTORE, 0, 0);

  // 16. Button frames: hot white, pressed grey.
  m_bars->SetFrameColours(RGB(255, 255, 255), RGB(128, 128, 128));

  // 20. The menu titles.
  m_menuTitles.clear();
  for (int i = 0; i < kMenuTitleCount; ++i) {
    m_menuTitles.push_back(platform::ui::LoadResourceString(IDS_MENU_TITLE_FIRST + i));
  }

  // 21. The web viewer server, when it is in use: once the last desktop is
  // back on the screen (StartWebServerLater).

  // The menus hold the history and the launch entries before they first
  // open: a menu changed while it opens keeps the size it had.
  UpdateUndoMenu();

  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnCloseWindow, this);
  Bind(wxEVT_DESTROY, &CMainFrame::OnDestroyWindow, this);
  Bind(wxEVT_SIZE, &CMainFrame::OnSizeOrMove, this);
  Bind(wxEVT_MOVE, &CMainFrame::OnMoveWindow, this);
  return 0;
}

void CMainFrame::CreateStatusPanes() {
  m_statusBar = CreateStatusBar(5, wxSTB_DEFAULT_STYLE, AFX_IDW_STATUS_BAR);
  int widths[5];
  for (int i = 0; i < 5; ++i) {
    widths[i] = kStatusWidths[i];
    if (i > 0) {
      const int needed = m_statusBar->GetTextExtent(ToWx(kStatusSamples[i])).x + 12;
      widths[i] = std::max(widths[i], needed);
    }
  }
  m_statusBar->SetStatusWidths(5, widths);
  for (int i = 0; i < 5; ++i) m_statusBar->SetStatusText(wxString(), i);
  SetStatusBarPane(0);
}

bool CMainFrame::OnCmdMsg(wxEvent& event) {
  if (CFrameWnd::OnCmdMsg(event)) return true;
  // A command nobody can carry out yet is disabled, whatever the frame's
  // own update rules would say.
  if (event.GetEventType() == wxEVT_UPDATE_UI && IsCommandAwaitingItsWork(event.GetId())) {
    static_cast<wxUpdateUIEvent&>(event).Enable(false);
    return true;
  }
  return false;
}

// ---- bars ----

wxAuiToolBar* CMainFrame::GetBar(int childId) const {
  return m_bars ? m_bars->Get(childId) : nullptr;
}
wxAuiToolBar* CMainFrame::GetMainToolBar() const { return GetBar(AFX_IDW_TOOLBAR); }
wxAuiToolBar* CMainFrame::GetAppBar() const { return GetBar(ID_APPBAR); }

void CMainFrame::ShowBar(int childId, bool show) {
  if (m_bars) m_bars->Show(childId, show);
}

bool CMainFrame::IsBarVisible(int childId) const { return m_bars && m_bars->IsShown(childId); }

void CMainFrame::RedrawAllBars() {
  if (m_bars) m_bars->RedrawAll();
  Refresh(true);
  if (m_browser) m_browser->Window()->Refresh(true);
}

// ---- status bar ----

void CMainFrame::SetStatusPaneText(int paneId, const std::string& text) {
  const int index = StatusIndex(paneId);
  if (!m_statusBar || index < 0) return;
  // A text wider than its pane (the bar's font is the desktop's) widens it.
  const int needed = m_statusBar->GetTextExtent(ToWx(text)).x + 16;
  if (needed > m_statusBar->GetStatusWidth(index)) {
    std::vector<int> widths(static_cast<size_t>(m_statusBar->GetFieldsCount()));
    for (size_t i = 0; i < widths.size(); ++i)
      widths[i] = m_statusBar->GetStatusWidth(static_cast<int>(i));
    widths[static_cast<size_t>(index)] = needed;
    m_statusBar->SetStatusWidths(static_cast<int>(widths.size()), widths.data());
  }
  m_statusBar->SetStatusText(ToWx(text), index);
}

std::string CMainFrame::GetStatusPaneText(int paneId) const {
  const int index = StatusIndex(paneId);
  if (!m_statusBar || index < 0) return {};
  return platform::ui::FromWx(m_statusBar->GetStatusText(index));
}

void CMainFrame::ShowItemCount(int count) {
  std::string text;
  if (count != -1) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), LoadResourceText(IDS_ITEM_COUNT).c_str(), count);
    text = buffer;
  }
  SetStatusPaneText(ID_INDICATOR_COUNT, text);
}

void CMainFrame::UpdateQuickProperty(LONG itemId) {
  const bool paneShown = m_browser && m_browser->IsQuickPropertyShown();
  if (itemId == -2) {
    // The displayed documents were read again (or the pane comes back): the
    // ids they had may now belong to others, or to none, so what is shown
    // goes, and the next document asked for is shown afresh.
    if (m_quickPropertyId > 0) {
      SetQuickPropertyTexts("", "", "");
      if (paneShown) PostMessage(m_browser->GetQuickPropertyHwnd(), WM_USER, 0, 0);
    }
    m_quickPropertyId = -2;
    return;
  }
  if (itemId == 0) {
    if (m_quickPropertyId != 0) {
      SetQuickPropertyTexts("", "", "");
      if (paneShown) PostMessage(m_browser->GetQuickPropertyHwnd(), WM_USER, 0, 0);
    }
  } else if (itemId != m_quickPropertyId) {
    if (paneShown) {
      SetQuickPropertyTexts("", "", "");
      PostMessage(m_browser->GetQuickPropertyHwnd(), WM_USER, static_cast<WPARAM>(itemId), 0);
    } else {
      std::string size, format, depth;
      ItemRecord item;
      std::string path;
      if (TheFilingStore().GetItemFilePath(itemId, &item, path, false) && item.ItemType == 5) {
        path += item.Title;
        if (!item.Ext.empty()) path += "." + item.Ext;
        if (theImagingCtrl.GetFileInfo(path.c_str(), 1, 0) == 0) {
          char buffer[64];
          std::snprintf(buffer, sizeof(buffer), "%d x %d",
                        static_cast<int>(theImagingCtrl.GetInfoWidth()),
                        static_cast<int>(theImagingCtrl.GetInfoHeight()));
          size = buffer;
          format = GetImageFormatName(theImagingCtrl.GetInfoFormat(), theImagingCtrl.GetInfoBits());
          depth = GetColorDepthName(theImagingCtrl.GetInfoFormat(), theImagingCtrl.GetInfoBits());
        } else {
          size = format = depth = LoadResourceText(IDS_UNKNOWN);
        }
      }
      SetQuickPropertyTexts(size, format, depth);
    }
  }
  m_quickPropertyId = itemId;
}

void CMainFrame::ShowQuickPropertyAgain(LONG itemId) {
  if (itemId <= 0 || itemId != m_quickPropertyId) return;
  UpdateQuickProperty(0);
  UpdateQuickProperty(itemId);
}

// The size pane keeps its text while the viewer is shown.
void CMainFrame::SetQuickPropertyTexts(const std::string& size, const std::string& format,
                                       const std::string& depth) {
  if (!IsViewerMode()) SetStatusPaneText(ID_INDICATOR_IMAGESIZE, size);
  SetStatusPaneText(ID_INDICATOR_FORMAT, format);
  SetStatusPaneText(ID_INDICATOR_DEPTH, depth);
}

// ---- painting ----

void CMainFrame::FillGradientRect(wxDC& dc, const RECT& rect, COLORREF c1, COLORREF c2,
                                  bool horizontal) {
  if (c1 == 0 && c2 == 0) {
    c1 = static_cast<COLORREF>(m_settings.ShowGradient1);
    c2 = static_cast<COLORREF>(m_settings.ShowGradient2);
  }
  platform::ui::FillGradientRect(dc, rect, c1, c2, horizontal);
}

// ---- keys and the busy menu ----

void CMainFrame::SetAccelerators(int set) {
  ClearAccelTable();
  ClearEditingAccelTable();
  const bool viewer = IsViewerMode();
  const UINT editing = viewer ? IDR_ACCEL_VIEWER_EDIT : IDR_ACCEL_BROWSE_EDIT;
  if (set == 0) {
    LoadAccelTable(viewer ? IDR_ACCEL_VIEWER : resources::frame::IDR_MAINFRAME);
  } else if (set == 1) {
    LoadAccelTable(editing);
  } else {
    return;
  }
  // Whichever window opens a title or name edit in place, the editing set
  // is in force while it is open (the frame's key translation asks).
  LoadEditingAccelTable(editing);
}

void CMainFrame::SwitchMenu(bool viewer) {
  static const char* const kViewerTitles[] = {"ファイル(&F)", "編集(&E)",           "表示(&V)",
                                              "画像(&I)",     "アノテーション(&A)", "ヘルプ(&H)"};
  m_menuTitles.clear();
  if (viewer) {
    for (const char* title : kViewerTitles) m_menuTitles.push_back(title);
  } else {
    for (int i = 0; i < kMenuTitleCount; ++i)
      m_menuTitles.push_back(platform::ui::LoadResourceString(IDS_MENU_TITLE_FIRST + i));
  }
  LoadMenu(viewer ? IDR_ACCEL_VIEWER : resources::frame::IDR_MAINFRAME);
  SetAccelerators(0);
  UpdateUndoMenu();
}

void CMainFrame::EnableTopMenu(int position, bool enable) {
  wxMenuBar* bar = GetMenuBar();
  if (bar && position >= 0 && static_cast<size_t>(position) < bar->GetMenuCount())
    bar->EnableTop(static_cast<size_t>(position), enable);
}

bool CMainFrame::SetBusyMenu(bool busy) {
  if (IsViewerMode()) return false;
  if (busy && m_browser)
    m_busyInput = platform::ui::CInputOff(m_browser->Window());
  else if (!busy)
    m_busyInput.Release();
  LoadMenu(busy ? IDR_BUSYMENU : resources::frame::IDR_MAINFRAME);
  if (busy) {
    wxMenuBar* bar = GetMenuBar();
    for (size_t i = 0; bar && i < bar->GetMenuCount(); ++i) bar->EnableTop(i, false);
  }
  m_busyMenu = busy;
  UpdateUndoMenu();
  if (m_bars) {
    m_bars->EnableBar(AFX_IDW_TOOLBAR, !busy);
    m_bars->EnableBar(ID_APPBAR, !busy);
  }
  return true;
}

// ---- the start-up restore ----

LRESULT CMainFrame::OnStartupRestore(WPARAM, LPARAM) {
  AppBusy = TRUE;
  StartupRestoreFlag = TRUE;
  CFilingStore& store = TheFilingStore();
  store.SelectSpecialNode(0);
  RebuildFolderTree();
  SetDbSizeWarningSuppressed(true);
  const bool startedWithRequest = TheFilingAppStartedWithRequest();
  if (m_settings.DBBackUp && m_settings.DBTiming == 0 && !startedWithRequest) {
    BackupManagementFiles(0);
  }
  if (m_settings.FolderFirstCheck) {
    if (m_settings.FolderFirstMode != 0) {
      SelectFolderByPath(m_settings.FolderFirstPath, 0);
    } else {
      RestoreLastDesktop();
    }
  }
  SetDbSizeWarningSuppressed(false);
  for (const LONG kind : {KIND_LOCAL_DESKTOP, KIND_EXTENDED_DESKTOP}) {
    for (int number = 1; number <= store.GetDesktopCount(kind); ++number) {
      if (const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number)) {
        WarnIfDatabaseTooLarge(registration->Path, 1);
      }
    }
  }
  StartupRestoreFlag = FALSE;
  m_startupRestored = true;
  // Moves from a few seconds on are the user's: a window manager that is
  // slow to place the new window (a busy machine) still gets it put back.
  m_storedPlaceTimer = std::make_unique<wxTimer>();
  m_storedPlaceTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_holdStoredPlace = false; });
  m_storedPlaceTimer->StartOnce(kHoldStoredPlaceMs);
  WriteProgramHookReport();
  if (m_closeAfterRestore) {
    // The user closed the window meanwhile: nothing more is started.
    PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
    return 0;
  }
  ProcessImportQueue();
  StartWebServerLater();
  return 0;
}

int CMainFrame::s_webServerDelayMs = 1500;

void CMainFrame::SetWebServerDelay(int milliseconds) { s_webServerDelayMs = milliseconds; }

void CMainFrame::StartWebServerLater() {
  if (!m_settings.ViewerWebServer || m_webServerTimer) return;
  // The restored folder paints its thumbnails meanwhile.
  m_webServerTimer = std::make_unique<wxTimer>();
  m_webServerTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (m_settings.ViewerWebServer && !m_closing) StartWebServer(false);
  });
  m_webServerTimer->StartOnce(std::max(1, s_webServerDelayMs));
}

void CMainFrame::RestoreLastDesktop() {
  CProfile& profile = FrameProfile();
  const std::string typeText = profile.GetProfileString(kBrowserSection, "CurrentDesktopType", "0");
  const std::string path = profile.GetProfileString(kBrowserSection, "CurrentDesktopPath", "");
  const std::string idText = profile.GetProfileString(kBrowserSection, "CurrentDesktopID", "");
  const LONG type = std::strtol(typeText.c_str(), nullptr, 10);
  const LONGLONG id = std::strtoll(idText.c_str(), nullptr, 10);
  if (type != KIND_LOCAL_DESKTOP && type != KIND_NETWORK_DESKTOP &&
      type != KIND_REMOVABLE_DESKTOP && type != KIND_EXTENDED_DESKTOP) {
    return;
  }
  if (m_browser) {
    m_browser->SelectDesktopNode(type, path, id);
  } else {
    OpenSavedDesktop(type, path, id);
  }
}

void CMainFrame::SelectFolderByPath(const std::string& path, int flag) {
  SelectFolderByPathChecked(*this, path, flag != 0);
}

void CMainFrame::RebuildFolderTree() {
  if (m_browser) {
    m_browser->RebuildFolderTree(0, false);
    m_browser->RebuildFolderTree(m_browser->GetTreeMode(), true);
  }
}

// ---- closing ----

void CMainFrame::OnCloseWindow(wxCloseEvent& event) {
  if (m_closing) {
    event.Veto();
    return;
  }
  // A close asked for while a modal window runs over the frame (another
  // program's WM_CLOSE) would destroy the frame, and with it the dialog
  // that lives on the stack of the command that showed it, under that
  // dialog's loop. The modal windows end as Cancel ends them, and the frame
  // closes once their loops have returned and it takes input again.
  if (platform::ui::ModalWindowsRunning() || !IsEnabled()) {
    platform::ui::CancelModalWindows();
    if (!m_closeWhenFree) {
      m_closeWhenFree = true;
      Bind(wxEVT_IDLE, &CMainFrame::OnIdleCloseWhenFree, this);
    }
    if (event.CanVeto()) event.Veto();
    return;
  }
  if (!m_startupRestored && event.CanVeto()) {
    m_closeAfterRestore = true;
    event.Veto();
    return;
  }
  m_closing = true;
  m_closeSteps.clear();
  // A title or folder name typed in place is taken (or refused with its
  // message) before anything closes, as the loss of the focus would take
  // it, however the close was asked for.
  platform::ui::EndInPlaceEdits();
  // 1. Data left for disc writing belongs to a burning library that does
  // not exist here: nothing is asked.
  // 2. Leave the viewer.
  if (IsViewerMode()) {
    m_closeSteps.push_back("leave-viewer");
    m_browser->LeaveViewerMode();
  }
  // 3. Close the current desktop and tell the views.
  m_closeSteps.push_back("close-desktop");
  TheFilingStore().CloseDesktop(0);
  TheFilingStore().NotifyCurrentChanged(0, false);
  // 4. The backup at close.
  if (m_settings.DBBackUp && m_settings.DBTiming == 1) {
    m_closeSteps.push_back("backup");
    BackupManagementFiles(0);
  }
  // 5. Bars, placement, registrations, preferences, the last desktop.
  m_closeSteps.push_back("save-state");
  SaveFrameState();
  // 6. An empty import folder for the next run.
  m_closeSteps.push_back("clear-import");
  ClearImportFolder();
  // 7. The window goes; the message loop ends with it.
  m_closeSteps.push_back("destroy");
  event.Skip();
  Destroy();
}

void CMainFrame::OnIdleCloseWhenFree(wxIdleEvent& event) {
  event.Skip();
  if (platform::ui::ModalWindowsRunning() || !IsEnabled()) return;
  Unbind(wxEVT_IDLE, &CMainFrame::OnIdleCloseWhenFree, this);
  m_closeWhenFree = false;
  Close();
}

void CMainFrame::ClearImportFolder() {
  const std::string folder = StandardFolders().data + "import";
  if (GetFolderState(folder) != 0) {
    MakeSureDirectoryPathExists((folder + "\\").c_str());
  } else {
    ClearFolderTree(folder);
  }
}

void CMainFrame::OnDestroyWindow(wxWindowDestroyEvent& event) {
  if (event.GetEventObject() == this && m_settings.ViewerWebServer) StartWebServer(true);
  event.Skip();
}

void CMainFrame::EndCompanionPrograms() {
  if (m_settings.ViewerWebServer) StartWebServer(true);
}

void CMainFrame::OnSizeOrMove(wxSizeEvent& event) {
  RememberNormalRect();
  event.Skip();
}

void CMainFrame::OnMoveWindow(wxMoveEvent& event) {
  // A window manager may place a new window by its own rule, whatever
  // position the program gave (some ignore 0,0): the window goes back to
  // its stored place once, when it first shows elsewhere.
  if (m_holdStoredPlace && IsShown() && !IsMaximized() &&
      GetPosition() != m_storedPlace.GetPosition()) {
    m_holdStoredPlace = false;
    CallAfter([this] { SetSize(m_storedPlace); });
  }
  RememberNormalRect();
  event.Skip();
}

void CMainFrame::RememberNormalRect() {
  if (!IsMaximized() && !IsIconized() && !IsFullScreen() && IsShown()) m_normalRect = GetRect();
}

void CMainFrame::SaveFrameState() {
  CProfile& profile = FrameProfile();
  if (m_bars) m_bars->SaveState(profile);
  RememberNormalRect();
  const wxRect normal = m_normalRect.IsEmpty() ? GetRect() : m_normalRect;
  profile.WriteProfileInt(kBrowserSection, "MainFrameWidth", normal.width);
  profile.WriteProfileInt(kBrowserSection, "MainFrameHeight", normal.height);
  profile.WriteProfileInt(kBrowserSection, "MainFrameLeft", normal.x);
  profile.WriteProfileInt(kBrowserSection, "MainFrameTop", normal.y);
  profile.WriteProfileInt(kBrowserSection, "MainFrameMaximized", IsMaximized() ? 1 : 0);
  SaveDesktopRegistrations();
  SaveSearchRequest(profile, m_searchRequest);
  SaveSettings(profile, m_settings);
  SaveSearchSettings(profile, m_searchState, TheFilingStore());
  SaveLastDesktop();
}

void CMainFrame::SaveLastDesktop() {
  CFilingStore& store = TheFilingStore();
  FolderRecord root;
  store.GetDesktopRootFolder(&root);
  const LastDesktop last = DescribeLastDesktop(store, root);
  CProfile& profile = FrameProfile();
  profile.WriteProfileString(kBrowserSection, "CurrentDesktopType",
                             std::to_string(last.type).c_str());
  profile.WriteProfileString(kBrowserSection, "CurrentDesktopID", std::to_string(last.id).c_str());
  profile.WriteProfileString(kBrowserSection, "CurrentDesktopPath", last.path.c_str());
}

// ---- the request queue ----

void CMainFrame::ProcessImportQueue() { RunImportQueue(*this); }
