// The main program's one top-level window: the browser window as its client,
// seven dockable tool bars, the status bar, the menus, the routing of every
// command (the browser window first, then the frame's own map) and the
// fixed orders of the start-up restore and of closing.
//
// How the application creates it (after the settings and the resource
// module are in place):
//
//   auto* frame = new CMainFrame;
//   m_pMainWnd = frame;
//   if (!frame->LoadFrame(kMainFrameResourceId)) return FALSE;   // 128
//   frame->SetBaseTitle("Quillary v.7.0");
//   frame->Show();   // or Maximize() when "MainFrameMaximized" is set
//
// LoadFrame brings menu 128, accelerator table 128 and icon 128, then
// OnCreate builds the browser window (through the factory installed with
// SetBrowserFactory, when there is one), the bars and the status bar, loads
// the settings and posts WM_STARTUP_RESTORE, which restores the last
// desktop once the message loop runs.
#pragma once

#include <wx/aui/framemanager.h>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/statusbr.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_access.h"
#include "app/frame_client.h"
#include "app/quillary_app.h"
#include "app/settings.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_off.h"
#include "platform/ui/winuser.h"
#include "resources/quillary/frame_ids.h"

class wxAuiToolBar;
class wxTimer;
class CFrameBars;
class CProfile;
struct LastDesktop;

// Child window ids.
using resources::frame::AFX_IDW_PANE_FIRST;
using resources::frame::AFX_IDW_STATUS_BAR;
using resources::frame::AFX_IDW_TOOLBAR;
using resources::frame::ID_ANN_TOOLBAR;
using resources::frame::ID_APPBAR;
using resources::frame::ID_EDIT_TOOLBAR;
using resources::frame::ID_IMAGE_TOOLBAR;
using resources::frame::ID_VIEWER_SPREAD_TOOLBAR;
using resources::frame::ID_VIEWER_TOOLBAR;

// Status bar panes (indicator ids).
constexpr int ID_INDICATOR_IMAGESIZE = 2100;
constexpr int ID_INDICATOR_FORMAT = 2101;
constexpr int ID_INDICATOR_DEPTH = 2102;
constexpr int ID_INDICATOR_COUNT = 2103;

// Messages the frame posts to itself.
constexpr UINT WM_STARTUP_RESTORE = WM_USER + 27;
constexpr UINT WM_ASYNC_UPDATE_DONE = WM_USER + 40;

// The number of launch entries.
constexpr int kMaxLaunchEntries = 14;

class CMainFrame : public CFrameWnd, public IStartupFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // The browser window is made by a factory the program installs (the
  // window lives in its own library); without one the frame's client stays
  // empty and every command goes to the frame's own map.
  using BrowserFactory = std::function<IBrowserWindow*(CMainFrame* frame, int id)>;
  static void SetBrowserFactory(BrowserFactory factory);
  // The search command's work (the search sheet and run live in a library
  // above the frame's); unset, the command does nothing.
  using SearchCommand = std::function<void(CMainFrame& frame)>;
  static void SetSearchCommand(SearchCommand command);

  BOOL LoadFrame(UINT id, long style = wxDEFAULT_FRAME_STYLE, wxWindow* parent = nullptr);
  int OnCreate() override;
  bool OnCmdMsg(wxEvent& event) override;

  // ---- accessors ----
  IBrowserWindow* GetBrowserWnd() const { return m_browser; }
  wxAuiToolBar* GetMainToolBar() const;
  wxAuiToolBar* GetAppBar() const;
  wxAuiToolBar* GetBar(int childId) const;
  // Shows or hides a bar at once (viewer-mode switches, the bar commands).
  void ShowBar(int childId, bool show);
  bool IsBarVisible(int childId) const;
  // The layout manager of the bars and the browser window.
  wxAuiManager& GetLayoutManager() { return m_aui; }
  bool IsViewerMode() const { return m_browser && m_browser->IsViewerMode(); }

  // ---- status bar ----
  void SetStatusPaneText(int paneId, const std::string& text);
  std::string GetStatusPaneText(int paneId) const;
  // "%d 個のデータ"; -1 empties the pane.
  void ShowItemCount(int count);
  // The quick property pane shows document `itemId` (0: none; -2: the
  // documents were read again, what is shown goes and the next one asked
  // for is shown afresh).
  void UpdateQuickProperty(LONG itemId);
  // The document's title changed: shown again when it is the one shown.
  void ShowQuickPropertyAgain(LONG itemId);

  // ---- painting ----
  // c1 and c2 both 0: the settings' two gradient colours.
  void FillGradientRect(wxDC& dc, const RECT& rect, COLORREF c1, COLORREF c2, bool horizontal);
  void RedrawAllBars();

  // ---- menus and keys ----
  // Set 0: normal keys, 1: only the two edit-safe keys; browse or viewer
  // tables by the mode; any other set: no keys.
  void SetAccelerators(int set);
  // While the recognition engine works: the busy menu, browser and bars
  // disabled. False (nothing done) in viewer mode.
  bool SetBusyMenu(bool busy);
  // The viewer's menu 137 or the browser's menu 128, with its titles and
  // its key table.
  void SwitchMenu(bool viewer);
  // Enables or greys a top-level menu by position.
  void EnableTopMenu(int position, bool enable);
  const std::vector<std::string>& MenuTitles() const { return m_menuTitles; }
  // The history and launch items and the viewer's undo item, as each time
  // a menu opens.
  void UpdateUndoMenu();
  void OpenHistoryEntry(int index);
  // Adds a document to the history (newest first, at most kHistoryMax).
  void AddHistoryEntry(LONG itemNo, const std::string& dbPath, const std::string& fileName);
  // A document of the history renamed (wherever that was done): its entry
  // shows the new name.
  void FollowTitleChange(const std::string& dbPath, LONG itemNo, const std::string& fileName);
  // The launch entries: menu texts, programs and codes (a negative code is
  // a built-in target; missing codes are 0).
  void SetLaunchEntries(const std::vector<std::string>& names,
                        const std::vector<std::string>& others, const std::vector<int>& codes = {});
  // The application bar's buttons for the launch entries, with their icons
  // (an invalid icon shows the blank picture).
  void ShowLaunchButtons(const std::vector<wxBitmap>& icons);
  int GetLaunchCount() const { return m_launchCount; }
  const std::string& GetLaunchName(int index) const { return m_launchNames[index]; }
  const std::string& GetLaunchProgram(int index) const { return m_launchOthers[index]; }
  int GetLaunchCode(int index) const { return m_launchCodes[index]; }
  // The tool tip of a bar button (empty: none).
  std::string GetToolTipText(int id) const;

  // ---- settings ----
  AppSettings& Settings() { return m_settings; }
  const AppSettings& Settings() const { return m_settings; }
  // The search and pane state, with the history (newest first).
  SearchSettings& SearchState() { return m_searchState; }
  SearchRequestState& SearchRequest() { return m_searchRequest; }
  // Words the next search command puts into its sheet once (the keyword
  // search sets them before it posts the command).
  std::string& PendingSearchText() { return m_pendingSearchText; }

  // ---- life (IStartupFrame) ----
  void SetBaseTitle(const std::string& text) override { m_baseTitle = text; }
  const std::string& GetBaseTitle() const { return m_baseTitle; }
  // Ends a long operation: clears AppBusy and works the requests that
  // arrived meanwhile (nothing while the start-up restore runs).
  void ProcessImportQueue() override;
  // Tree mode 0 without reload, then the combo box's mode with reload.
  void RebuildFolderTree() override;
  void EndCompanionPrograms() override;
  void SaveFrameState();
  bool IsStartupRestored() const { return m_startupRestored; }
  bool IsBusyMenu() const { return m_busyMenu; }

  // How the frame starts other programs and opens documents and web
  // addresses (the shell's open); tests replace it.
  using ShellOpen = std::function<HINSTANCE(const std::string& file, const std::string& parameters,
                                            int showCommand)>;
  static void SetShellOpen(ShellOpen open);
  // How long after the start-up restore the web viewer server starts
  // (1500 ms; tests shorten it).
  static void SetWebServerDelay(int milliseconds);

  // The preferences sheet and the launch-application settings live above
  // this library; the program installs them here.
  using FrameCommand = std::function<void(CMainFrame& frame)>;
  static void SetPreferencesCommand(FrameCommand command);
  static void SetLaunchSettingsCommand(FrameCommand command);
  // Loads the launch entries and their icons (BuildLauncherMenu).
  static void SetLauncherLoader(FrameCommand loader);
  static HINSTANCE ShellOpenFile(const std::string& file, const std::string& parameters,
                                 int showCommand);
  // Opens the program folder's readme.htm, the program's help, in the
  // desktop's browser; says why not and answers false when it cannot.
  static bool OpenReadme();

  // The last folder of the import file dialog.
  static std::string s_lastImportFolder;

 protected:
  // ---- frame (main_frame.cpp) ----
  void ApplyStoredPlacement();
  void CreateStatusPanes();
  void SetQuickPropertyTexts(const std::string& size, const std::string& format,
                             const std::string& depth);
  void OnCloseWindow(wxCloseEvent& event);
  // A close put off while a modal window ran comes once none runs.
  void OnIdleCloseWhenFree(wxIdleEvent& event);
  void OnDestroyWindow(wxWindowDestroyEvent& event);
  void OnSizeOrMove(wxSizeEvent& event);
  void OnMoveWindow(wxMoveEvent& event);
  void RememberNormalRect();
  LRESULT OnStartupRestore(WPARAM, LPARAM);
  void RestoreLastDesktop();
  void SelectFolderByPath(const std::string& path, int flag);
  void OpenSavedDesktop(LONG type, const std::string& path, LONGLONG id);
  void SaveLastDesktop();
  void ClearImportFolder();
  void StartWebServer(bool terminate);
  // The web viewer server of the settings, started a while after the
  // start-up restore so that it does not compete with the first paints.
  void StartWebServerLater();

  // ---- focus and menus (main_frame_commands.cpp) ----
  void OnSetFocus(wxFocusEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  void OnAppExit(wxCommandEvent&);

  // ---- command map (main_frame_commands.cpp) ----
  void OnPrint(wxCommandEvent&);
  void OnUpdatePrint(wxUpdateUIEvent&);
  void OnPrinterSetup(wxCommandEvent&);
  void OnHelp(wxCommandEvent&);
  void WinHelp(DWORD data, UINT command);
  void OnHomePage(wxCommandEvent&);
  void OnOnlineSupport(wxCommandEvent&);
  void OnReadme(wxCommandEvent&);
  void OnToggleAppBar(wxCommandEvent&);
  void OnUpdateAppBar(wxUpdateUIEvent&);
  void OnUpdateImport(wxUpdateUIEvent&);
  void OnUpdateUpdateCheck(wxUpdateUIEvent&);
  void OnUpdateBackup(wxUpdateUIEvent&);
  void OnUpdateScanner(wxUpdateUIEvent&);
  void OnUpdateAlwaysEnabled(wxUpdateUIEvent&);
  void OnLaunchApplication(wxCommandEvent&);
  void OnPrinterEntry(wxCommandEvent&);
  void OnHistory(wxCommandEvent&);
  void OnUpdateQuickProperty(wxUpdateUIEvent&);
  void OnAddMemo(wxCommandEvent&);
  void OnUseWebServer(wxCommandEvent&);
  void OnUpdateUseWebServer(wxUpdateUIEvent&);
  void OnBusyMenuItem(wxCommandEvent&);
  LRESULT OnMemoModified(WPARAM, LPARAM);
  LRESULT OnAsyncUpdateDone(WPARAM, LPARAM);

  // ---- commands whose work lives in other parts of the program
  // (main_frame_actions.cpp) ----
  void OnAddDesktop(wxCommandEvent&);
  void OnAddNetworkDesktop(wxCommandEvent&);
  void OnPreferences(wxCommandEvent&);
  void OnSearch(wxCommandEvent&);
  void OnScan(wxCommandEvent&);
  void OnSelectScanner(wxCommandEvent&);
  void OnLaunchAppSettings(wxCommandEvent&);
  void OnUpdateCheck(wxCommandEvent&);
  void OnImport(wxCommandEvent&);
  void OnBackup(wxCommandEvent&);
  void OnRestore(wxCommandEvent&);
  void OnQuickProperty(wxCommandEvent&);
  void OnFirstRunUpdate(wxCommandEvent&);
  void OnAsyncUpdate(wxCommandEvent&);
  LRESULT OnScannedPage(WPARAM, LPARAM);
  LRESULT OnHotScanRequest(WPARAM, LPARAM);
  LRESULT OnConvertRequest(WPARAM, LPARAM);
  LRESULT OnImportRequest(WPARAM, LPARAM);
  LRESULT OnCommandLineImportRequest(WPARAM, LPARAM);
  LRESULT OnUrlImportRequest(WPARAM, LPARAM);
  LRESULT OnScannerButtonRequest(WPARAM, LPARAM);
  LRESULT OnCheckWaiting(WPARAM, LPARAM);

 public:
  // The file dialog of the import command: the chosen paths are added to
  // `paths`; their number (0 when cancelled). The folder of the first
  // becomes the last import folder.
  int ChooseImportFiles(std::vector<std::string>& paths, int option);

  // Work of other parts the frame calls; each does what exists of it.
  void BackupManagementFiles(LONG forcedDesktop);
  // Opens a document of the current desktop (fromHistory 1: chosen from the
  // history list).
  void OpenDocument(LONG itemNo, int fromHistory = 0);
  bool ShowShortcutFolder(const std::string& target);
  void PrintItems(const std::vector<LONG>& itemNos);
  void BuildLauncherMenu();
  void SaveDesktopRegistrations();
  bool IsUpdateCheckRunning() const { return m_updateCheckRunning; }
  // Whether the update library can run (told by the automatic update).
  void SetUpdateLibraryUsable(bool usable) { m_updateLibraryUsable = usable; }

  // Which of the steps of closing ran, in order (for the program's own
  // diagnostics and its tests).
  const std::vector<std::string>& CloseSteps() const { return m_closeSteps; }

 protected:
  static BrowserFactory s_browserFactory;
  static SearchCommand s_searchCommand;
  std::string m_pendingSearchText;

  IBrowserWindow* m_browser = nullptr;
  wxAuiManager m_aui;
  // Ahead of the layout manager: size events that keep the frame's size.
  std::unique_ptr<wxEvtHandler> m_sameSizeFilter;
  std::unique_ptr<CFrameBars> m_bars;
  wxStatusBar* m_statusBar = nullptr;
  AppSettings m_settings;
  SearchSettings m_searchState;
  SearchRequestState m_searchRequest;

  std::array<std::string, kMaxLaunchEntries> m_launchNames;
  std::array<std::string, kMaxLaunchEntries> m_launchOthers;
  std::array<int, kMaxLaunchEntries> m_launchCodes{};
  int m_launchCount = 0;

  std::vector<std::string> m_menuTitles;
  wxFont m_menuFont;
  std::string m_baseTitle;
  int m_viewerGrayscale = 1;
  LONG m_quickPropertyId = 0;
  bool m_updateLibraryUsable = false;
  bool m_updateCheckRunning = false;
  bool m_closing = false;
  bool m_startupRestored = false;
  // A close asked for before the start-up restore was over: the restore
  // lets messages through while it opens the last desktop, and a window
  // destroyed under it would be used after it went. The close comes when
  // the restore is over.
  bool m_closeAfterRestore = false;
  bool m_closeWhenFree = false;
  std::unique_ptr<wxTimer> m_webServerTimer;
  bool m_busyMenu = false;
  // The browser window takes no input while the frame is busy.
  platform::ui::CInputOff m_busyInput;
  wxRect m_normalRect;
  // The stored place, held against the window manager's own placement
  // until the window is on the screen (see OnMoveWindow).
  wxRect m_storedPlace;
  bool m_holdStoredPlace = false;
  std::unique_ptr<wxTimer> m_storedPlaceTimer;
  static constexpr int kHoldStoredPlaceMs = 5000;
  static ShellOpen s_shellOpen;
  static int s_webServerDelayMs;
  static FrameCommand s_preferencesCommand;
  static FrameCommand s_launchSettingsCommand;
  static FrameCommand s_launcherLoader;
  std::vector<std::string> m_closeSteps;

  wxDECLARE_EVENT_TABLE();
};

// The application's main frame, or null.
CMainFrame* GetMainFrame();

// A file-dialog filter as the program writes it ("name|*.a; *.b||") in the
// toolkit's form: no closing "||", no blanks after ";".
wxString ToolkitFilter(const std::string& filter);

// A string resource of the program (CP932).
std::string LoadResourceText(UINT id);
// Whether this start's command line carried a request.
bool TheFilingAppStartedWithRequest();
