// The main frame's command map: every command reaches it after the browser
// window declined it. The frame's own small commands (printing, help, web
// pages, the application bar, memo and web server, launch and history
// items) and the menu preparation live here.
#include <wx/aui/auibar.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/printdlg.h>
#include <wx/timer.h>

#include <cstdio>

#include "app/app_globals.h"
#include "app/frame_bars.h"
#include "app/main_frame.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/path_map.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/frame_ids.h"
#include "store/filing_store.h"

using namespace resources::frame;
using platform::ui::ToWx;

namespace {

// Position in the File menu just ahead of the history: entry j goes in at 19 + j, so the newest
// one stands at position 20. UpdateUndoMenu relies on the fixed items above staying as they are;
// an item added or removed up there needs this number moved with it.
constexpr size_t kHistoryInsertBase = 19;
// Positions in the menu bar, not command ids. UpdateUndoMenu compares the number of menus with the
// highest position it needs before it asks for one.
constexpr int kFileMenu = 0;
constexpr int kEditMenu = 1;
constexpr int kToolsMenu = 3;

// "&" doubled, so that a name shows its ampersands.
std::string DoubleAmpersands(const std::string& text) {
  std::string out;
  // A byte scan is enough: "&" is 0x26 and CP932 trail bytes start at 0x40, so it cannot be half
  // of a character. "R&D" becomes "R&&D", which a menu draws as "R&D".
  for (const char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// The text without its extension: up to the last "." that is a character
// of its own (never the trail byte of a double-byte character).
std::string WithoutExtension(const std::string& text) {
  // "plan.old.tif" becomes "plan.old"; a name without a dot comes back whole, and one whose only
  // dot is its first character becomes empty.
  const size_t dot = common::FindLastSjis(text, '.');
  return dot == std::string::npos ? text : text.substr(0, dot);
}

// Clears the entries of an id range, both ends included, so that UpdateUndoMenu can put them in
// afresh. FindChildItem looks in this menu alone, not in its submenus.
void DeleteItemsInRange(wxMenu* menu, int first, int last) {
  // The inner loop runs until the id is gone, so an id used by several items is cleared too.
  // Destroy also frees the item, so no pointer to one may be kept across this call.
  for (int id = first; id <= last; ++id) {
    while (wxMenuItem* item = menu->FindChildItem(id)) menu->Destroy(item);
  }
}

// Both texts are string resource ids. The frame owns the box when there is one; before it exists,
// or after it went, the box has no owner.
int ShowBox(UINT textId, UINT captionId, UINT type) {
  CMainFrame* frame = GetMainFrame();
  return MessageBox(frame ? frame->GetSafeHwnd() : nullptr, LoadResourceText(textId).c_str(),
                    LoadResourceText(captionId).c_str(), type);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CMainFrame, CFrameWnd)
  EVT_SET_FOCUS(CMainFrame::OnSetFocus)
  EVT_MENU(ID_ADD_DESKTOP, CMainFrame::OnAddDesktop)
  EVT_MENU(ID_PREFERENCES, CMainFrame::OnPreferences)
  EVT_MENU(ID_SEARCH, CMainFrame::OnSearch)
  EVT_MENU(ID_SCAN, CMainFrame::OnScan)
  EVT_MENU(ID_SELECT_SCANNER, CMainFrame::OnSelectScanner)
  EVT_MENU(ID_FILE_PRINT, CMainFrame::OnPrint)
  EVT_MENU(ID_FILE_PRINT_SETUP, CMainFrame::OnPrinterSetup)
  EVT_UPDATE_UI(ID_FILE_PRINT, CMainFrame::OnUpdatePrint)
  EVT_MENU(ID_LAUNCH_APP_SETTINGS, CMainFrame::OnLaunchAppSettings)
  EVT_MENU_OPEN(CMainFrame::OnMenuOpen)
  EVT_MENU(ID_HOME_PAGE, CMainFrame::OnHomePage)
  EVT_MENU(ID_UPDATE_CHECK, CMainFrame::OnUpdateCheck)
  EVT_MENU(ID_HELP, CMainFrame::OnHelp)
  EVT_MENU(ID_VIEWER_HELP, CMainFrame::OnHelp)
  EVT_UPDATE_UI(ID_APP_BAR, CMainFrame::OnUpdateAppBar)
  EVT_MENU(ID_APP_BAR, CMainFrame::OnToggleAppBar)
  EVT_UPDATE_UI(ID_IMPORT, CMainFrame::OnUpdateImport)
  EVT_MENU(ID_IMPORT, CMainFrame::OnImport)
  EVT_UPDATE_UI(ID_UPDATE_CHECK, CMainFrame::OnUpdateUpdateCheck)
  EVT_MENU(ID_ADD_NETWORK_DESKTOP, CMainFrame::OnAddNetworkDesktop)
  EVT_UPDATE_UI(ID_BACKUP, CMainFrame::OnUpdateBackup)
  EVT_MENU(ID_BACKUP, CMainFrame::OnBackup)
  EVT_MENU(ID_RESTORE, CMainFrame::OnRestore)
  EVT_UPDATE_UI(ID_SCAN, CMainFrame::OnUpdateScanner)
  EVT_UPDATE_UI(ID_SELECT_SCANNER, CMainFrame::OnUpdateScanner)
  EVT_UPDATE_UI_RANGE(ID_LAUNCH_BUTTON_FIRST, ID_LAUNCH_BUTTON_LAST, CMainFrame::OnUpdateAlwaysEnabled)
  EVT_MENU_RANGE(ID_LAUNCH_BUTTON_FIRST, ID_LAUNCH_BUTTON_LAST, CMainFrame::OnLaunchApplication)
  EVT_MENU_RANGE(ID_LAUNCH_ENTRY_FIRST, ID_LAUNCH_ENTRY_LAST, CMainFrame::OnPrinterEntry)
  EVT_MENU_RANGE(ID_HISTORY_FIRST, ID_HISTORY_LAST, CMainFrame::OnHistory)
  ON_MESSAGE(WM_STARTUP_RESTORE, CMainFrame::OnStartupRestore)
  ON_REGISTERED_MESSAGE(SENDPARTWAINDRVMESSAGE, CMainFrame::OnScannedPage)
  ON_REGISTERED_MESSAGE(QLRYPOSTPARTWAINHOTSCANMESSAGE, CMainFrame::OnHotScanRequest)
  ON_REGISTERED_MESSAGE(QLRYZM2CONVERTMESSAGE, CMainFrame::OnConvertRequest)
  ON_REGISTERED_MESSAGE(QLRYGLP70IMPORTMESSAGE, CMainFrame::OnImportRequest)
  ON_REGISTERED_MESSAGE(QLRYCOMMANDLINEIMPORTMESSAGE, CMainFrame::OnCommandLineImportRequest)
  ON_REGISTERED_MESSAGE(QLRYURLIMPORTMESSAGE, CMainFrame::OnUrlImportRequest)
  ON_REGISTERED_MESSAGE(QLRYSENNYOUSCANNERMESSAGE, CMainFrame::OnScannerButtonRequest)
  ON_REGISTERED_MESSAGE(QLRYCHKWAITINGMESSAGE, CMainFrame::OnCheckWaiting)
  ON_REGISTERED_MESSAGE(QLRYQXMEMOMODIFYMESSAGE, CMainFrame::OnMemoModified)
  EVT_MENU(ID_QUICK_PROPERTY, CMainFrame::OnQuickProperty)
  EVT_UPDATE_UI(ID_QUICK_PROPERTY, CMainFrame::OnUpdateQuickProperty)
  EVT_MENU(ID_ADD_MEMO, CMainFrame::OnAddMemo)
  EVT_UPDATE_UI(ID_ADD_MEMO, CMainFrame::OnUpdateAlwaysEnabled)
  EVT_MENU(ID_USE_WEB_SERVER, CMainFrame::OnUseWebServer)
  EVT_UPDATE_UI(ID_USE_WEB_SERVER, CMainFrame::OnUpdateUseWebServer)
  EVT_MENU(ID_FIRST_RUN_UPDATE, CMainFrame::OnFirstRunUpdate)
  EVT_MENU(ID_ASYNC_UPDATE_CHECK, CMainFrame::OnAsyncUpdate)
  ON_MESSAGE(WM_ASYNC_UPDATE_DONE, CMainFrame::OnAsyncUpdateDone)
  EVT_MENU(ID_README, CMainFrame::OnReadme)
  EVT_MENU(ID_ONLINE_SUPPORT, CMainFrame::OnOnlineSupport)
  EVT_MENU(ID_APP_EXIT, CMainFrame::OnAppExit)
  EVT_MENU(ID_BUSY_MENU_ITEM, CMainFrame::OnBusyMenuItem)
wxEND_EVENT_TABLE()
    // clang-format on

    // ---- focus, exit ----

    void CMainFrame::OnSetFocus(wxFocusEvent& event) {
  // The frame hands the focus on to the browser window, so that keys arrive there. A window that
  // is hidden, or whose parent is, cannot use it; then the event goes on to the default handling.
  if (m_browser && m_browser->Window()->IsShownOnScreen()) {
    m_browser->Window()->SetFocus();
    return;
  }
  event.Skip();
}

// Close() raises a close event instead of destroying the frame, so a handler may still put the
// closing off and the frame can outlive this call.
void CMainFrame::OnAppExit(wxCommandEvent&) { Close(); }

// Empty on purpose of the event table: a handler that does not call Skip() uses the command up, so
// it goes no further.
void CMainFrame::OnBusyMenuItem(wxCommandEvent&) {}

// ---- printing ----

void CMainFrame::OnPrint(wxCommandEvent&) {
  // Set before the first message box: while it is set OnCheckWaiting leaves the request queue
  // alone. Each way out below must therefore call finish, whose ProcessImportQueue clears the flag
  // and works what arrived meanwhile.
  AppBusy = TRUE;
  platform::ui::CFocusKeeper focus;
  // The order matters: the focus goes back first, and only then may waiting requests start work of
  // their own.
  const auto finish = [&] {
    focus.Restore();
    ProcessImportQueue();
  };
  // With both kinds of printing switched off no document could qualify, so the browser window is
  // not even asked.
  if (!m_settings.PrintImage && !m_settings.PrintUserSelect) {
    ShowBox(IDS_PRINT_NOTHING, IDS_PRINT_CAPTION, MB_OK);
    finish();
    return;
  }
  // Counts what is selected, while the list holds only what can be printed; the two together
  // choose the message. Three selected and none printable gives 3 and an empty list, so "nothing
  // to print"; without a browser window it stays 0 and the user is told to select first.
  int selected = 0;
  std::vector<LONG> items;
  if (m_browser) {
    items = m_browser->GetPrintableSelection(m_settings.PrintFileExt, m_settings.PrintImage != 0,
                                             m_settings.PrintUserSelect != 0, &selected);
  }
  if (selected == 0) {
    ShowBox(IDS_PRINT_SELECT_FIRST, IDS_PRINT_CAPTION, MB_OK);
  } else if (items.empty()) {
    ShowBox(IDS_PRINT_NOTHING, IDS_PRINT_CAPTION, MB_OK);
  } else {
    PrintItems(items);
  }
  finish();
}

// Enabled for any selection, printable or not: the command then prints it
// or says why it cannot (a key that did nothing would say nothing).
void CMainFrame::OnUpdatePrint(wxUpdateUIEvent& event) {
  // Uses the count alone and drops the list. The toolkit asks again whenever it refreshes the
  // command's state, so GetPrintableSelection runs far more often from here than from OnPrint.
  int selected = 0;
  if (m_browser) {
    m_browser->GetPrintableSelection(m_settings.PrintFileExt, m_settings.PrintImage != 0,
                                     m_settings.PrintUserSelect != 0, &selected);
  }
  event.Enable(selected > 0);
}

void CMainFrame::OnPrinterSetup(wxCommandEvent&) {
  wxPageSetupDialogData data;
  wxPageSetupDialog dialog(this, &data);
  dialog.ShowModal();
}

// ---- help and web pages ----

void CMainFrame::OnHelp(wxCommandEvent&) { WinHelp(0, 11); }

// The program's help is the README page the build writes beside the
// programs; it opens in the desktop's browser, as Help > 初めにお読みください
// opens it.
void CMainFrame::WinHelp(DWORD, UINT) {
  // Both arguments are ignored: whatever topic or command a caller passes, the readme page opens.
  CWaitCursor wait;
  // A mouse capture still held by a window here is given up before another program comes to the
  // front.
  ReleaseCapture();
  OpenReadme();
}

void CMainFrame::OnHomePage(wxCommandEvent&) {
  // ShellExecute answers with a number dressed as a handle: above 32 is success, 32 or less an
  // error code. A function installed with SetShellOpen has to keep to the same convention, since
  // the callers here test for it.
  if (reinterpret_cast<INT_PTR>(
          ShellOpenFile(LoadResourceText(IDS_HOMEPAGE_URL), "", SW_SHOWNORMAL)) <= 32) {
    AfxMessageBox(LoadResourceText(IDS_WEB_OPEN_FAILED).c_str(), MB_ICONERROR);
  }
}

void CMainFrame::OnOnlineSupport(wxCommandEvent&) {
  if (reinterpret_cast<INT_PTR>(
          ShellOpenFile(LoadResourceText(IDS_SUPPORT_URL), "", SW_SHOWNORMAL)) <= 32) {
    AfxMessageBox(LoadResourceText(IDS_WEB_OPEN_FAILED).c_str(), MB_ICONERROR);
  }
}

void CMainFrame::OnReadme(wxCommandEvent&) { OpenReadme(); }

bool CMainFrame::OpenReadme() {
  // The name is appended directly, so the program folder must come with its closing backslash. The
  // same holds for the programs started in OnAddMemo and StartWebServer.
  const std::string readme = StandardFolders().program + "readme.htm";
  const INT_PTR result = reinterpret_cast<INT_PTR>(ShellOpenFile(readme, "", SW_SHOWNORMAL));
  if (result > 32) return true;
  // The page is there but no browser shows it: that, not a missing file.
  const bool missing = result == SE_ERR_FNF || result == SE_ERR_PNF;
  AfxMessageBox(LoadResourceText(missing ? IDS_README_MISSING : IDS_WEB_OPEN_FAILED).c_str(),
                MB_ICONERROR);
  return false;
}

// ---- bars, panes, memo, web server ----

void CMainFrame::OnUpdateAppBar(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(IsBarVisible(ID_APPBAR));
}

// Asks the same question as OnUpdateAppBar, so the check mark and the effect of the command agree
// even when the bar was shown or hidden from elsewhere through ShowBar.
void CMainFrame::OnToggleAppBar(wxCommandEvent&) { ShowBar(ID_APPBAR, !IsBarVisible(ID_APPBAR)); }

void CMainFrame::OnUpdateQuickProperty(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(m_searchState.showQuickProperty != 0);
}

// Serves both the launch buttons and the memo command in the event table; a condition added here
// would change both.
void CMainFrame::OnUpdateAlwaysEnabled(wxUpdateUIEvent& event) { event.Enable(true); }

void CMainFrame::OnAddMemo(wxCommandEvent&) {
  CFilingStore& store = TheFilingStore();
  const FolderRecord& folder = store.CurrentFolder();
  std::string parameters;
  // The memo program is given a folder only when the current one lies in the extended place under
  // registration 1; in other places it starts without an argument. The mask leaves just the place
  // bits, so the level of the folder does not matter, and quoting keeps a path with blanks one
  // argument.
  if ((folder.NodeKind & NODE_PLACE_MASK) == NODE_PLACE_EXTENDED && folder.RegistrationNo == 1) {
    parameters = platform::process::QuoteArgument(store.GetCurrentFolderPath(false));
  }
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ShellOpenFile(StandardFolders().program + "qxmemo.exe", parameters, SW_HIDE));
  if (result > 32) return;
  // The memo program is another program, none of this system's: missing
  // from the program folder it is said not to be found, as the maker's
  // other products are; any other failure of its start is told as any
  // application's is.
  const char* text = result == SE_ERR_FNF || result == SE_ERR_PNF
                         ? "メモプログラムを発見できませんでした。"
                     : result == SE_ERR_NOASSOC ? "このファイルは単独起動できません"
                                                : "アプリケーションの起動に失敗しました";
  MessageBox(GetSafeHwnd(), text, "アプリケーションの起動", MB_OK | MB_ICONEXCLAMATION);
}

void CMainFrame::OnUseWebServer(wxCommandEvent&) {
  CWaitCursor wait;
  // Read before the setting is turned over, because it decides both steps: 1 becomes 0 and the
  // server is told to end, 0 becomes 1 and it is started.
  const bool wasOn = m_settings.ViewerWebServer != 0;
  m_settings.ViewerWebServer = wasOn ? 0 : 1;
  // The choice of the user replaces a start still waiting.
  if (m_webServerTimer) m_webServerTimer->Stop();
  StartWebServer(wasOn);
  // Holds this thread, and with it the window, for one second after the request; the wait cursor
  // stays up until the method returns.
  Sleep(1000);
}

void CMainFrame::OnUpdateUseWebServer(wxUpdateUIEvent& event) {
  event.Enable(true);
  event.Check(m_settings.ViewerWebServer != 0);
}

// The same program both starts the server and, run with "/terminate", ends it. The answer of the
// start is not passed on, so callers cannot tell from here whether it worked.
void CMainFrame::StartWebServer(bool terminate) {
  ShellOpenFile(StandardFolders().program + "quillweb.exe", terminate ? "/terminate" : "", SW_HIDE);
}

// Only repaints the frame, background included; nothing is read again from the store here. The 1
// is the answer to whoever sent the message.
LRESULT CMainFrame::OnMemoModified(WPARAM, LPARAM) {
  Refresh(true);
  return 1;
}

// ---- rules of the update handlers ----

void CMainFrame::OnUpdateImport(wxUpdateUIEvent& event) {
  CFilingStore& store = TheFilingStore();
  FolderRecord folder;
  store.GetCurrentRecords(&folder, nullptr);
  const WORD kind = static_cast<WORD>(folder.NodeKind);
  bool enable = false;
  // Import needs a real target: a current folder (kind 0 means none) that belongs to the folder
  // group and is neither a search node nor a root node.
  if (kind != 0 && !MatchNodeKind(kind, NODE_SEARCH, 0) &&
      !MatchNodeKind(kind, NODE_LEVEL_ROOT, 0) && MatchNodeKind(kind, NODE_GROUP_FOLDERS, 0)) {
    // Only a removable place is tested for being read-only, through the registration of the
    // current desktop. When there is no registration the command stays grey.
    if (MatchNodeKind(kind, NODE_PLACE_REMOVABLE, 0)) {
      LONG currentKind = 0, number = 0;
      store.GetCurrentDesktop(&currentKind, &number, nullptr);
      const DesktopRegistration* registration = store.GetDesktopRegistration(currentKind, number);
      enable = registration && registration->ReadOnly == 0;
    } else {
      enable = true;
    }
  }
  event.Enable(enable);
}

void CMainFrame::OnUpdateUpdateCheck(wxUpdateUIEvent& event) {
  // Grey until SetUpdateLibraryUsable has been told true, as the flag starts false.
  // OnAsyncUpdateDone lowers the running flag, which lets the command come back.
  event.Enable(m_updateLibraryUsable && !IsViewerMode() && !AppBusy &&
               CFilingApp::HasMachineWriteAccess() && !m_updateCheckRunning);
}

void CMainFrame::OnUpdateBackup(wxUpdateUIEvent& event) {
  FolderRecord folder;
  TheFilingStore().GetCurrentRecords(&folder, nullptr);
  event.Enable(MatchNodeKind(static_cast<WORD>(folder.NodeKind),
                             static_cast<WORD>(KIND_LOCAL_DESKTOP | KIND_LOCAL_FOLDER), 0));
}

void CMainFrame::OnUpdateScanner(wxUpdateUIEvent& event) {
  // Bit 0 of the tree mode decides: modes 1 and 3 enable both scanner commands, 0 and 2 grey them,
  // and so does a frame without a browser window.
  event.Enable(m_browser && (m_browser->GetTreeMode() & 1) != 0);
}

// ---- launch entries ----

void CMainFrame::OnLaunchApplication(wxCommandEvent& event) {
  // Buttons and menu items have separate id ranges but lead to the same zero-based launch index:
  // the first id of either range gives 0, the entry at m_launchNames[0].
  if (m_browser) m_browser->SendToApplication(event.GetId() - ID_LAUNCH_BUTTON_FIRST);
}

void CMainFrame::OnPrinterEntry(wxCommandEvent& event) {
  if (m_browser) m_browser->SendToApplication(event.GetId() - ID_LAUNCH_ENTRY_FIRST);
}

void CMainFrame::SetLaunchEntries(const std::vector<std::string>& names,
                                  const std::vector<std::string>& others,
                                  const std::vector<int>& codes) {
  // The names set the count and the other two lists only follow. Twenty names are cut to 14; three
  // names with one program leave the second and third entry with an empty program and code 0.
  m_launchCount = static_cast<int>(std::min<size_t>(names.size(), kMaxLaunchEntries));
  // Runs over all the slots, not just the used ones, so that a shorter list leaves no text or code
  // of the former one behind.
  for (int i = 0; i < kMaxLaunchEntries; ++i) {
    m_launchNames[i] = i < m_launchCount ? names[i] : std::string();
    m_launchOthers[i] =
        i < m_launchCount && static_cast<size_t>(i) < others.size() ? others[i] : std::string();
    m_launchCodes[i] = i < m_launchCount && static_cast<size_t>(i) < codes.size() ? codes[i] : 0;
  }
  UpdateUndoMenu();
}

// Takes the names SetLaunchEntries stored, so it must be called after it; that method renews the
// menu but not the buttons. Before the bars are built this does nothing.
void CMainFrame::ShowLaunchButtons(const std::vector<wxBitmap>& icons) {
  if (!m_bars) return;
  const std::vector<std::string> names(m_launchNames.begin(),
                                       m_launchNames.begin() + m_launchCount);
  m_bars->SetAppButtons(names, icons);
}

std::string CMainFrame::GetToolTipText(int id) const {
  if (id == 0) return {};
  std::string tip;
  // Only ids below the current launch count are named after their entry. Any other id is looked up
  // as a string resource, where the tip is the part behind the first line feed, or the whole text
  // when there is none.
  if (id >= ID_LAUNCH_BUTTON_FIRST && id - ID_LAUNCH_BUTTON_FIRST < m_launchCount) {
    tip = m_launchNames[id - ID_LAUNCH_BUTTON_FIRST];
  } else {
    tip = LoadResourceText(static_cast<UINT>(id));
    const size_t lf = tip.find('\n');
    if (lf != std::string::npos) tip = tip.substr(lf + 1);
  }
  // At most 79 bytes, never ending inside a double-byte character.
  size_t end = 0;
  // Goes forward by whole characters. After 78 single bytes a double-byte character would end at
  // 80, past 79, so the tip stops at 78 and does not keep half of it.
  while (end < tip.size()) {
    const size_t next = end + common::CharLengthAt(tip, end);
    if (next > 79) break;
    end = next;
  }
  return tip.substr(0, std::min(end, tip.size()));
}

// ---- history ----

void CMainFrame::OnHistory(wxCommandEvent& event) {
  OpenHistoryEntry(event.GetId() - ID_HISTORY_FIRST);
}

void CMainFrame::AddHistoryEntry(LONG itemNo, const std::string& dbPath,
                                 const std::string& fileName) {
  auto& history = m_searchState.history;
  // New entries go to the front and the cut below drops the oldest. The list is not searched for
  // the same document first, so one document can stand in it more than once.
  history.insert(history.begin(), HistoryEntry{itemNo, dbPath, fileName});
  if (history.size() > static_cast<size_t>(kHistoryMax)) history.resize(kHistoryMax);
  UpdateUndoMenu();
}

void CMainFrame::FollowTitleChange(const std::string& dbPath, LONG itemNo,
                                   const std::string& fileName) {
  // Paths are compared in upper case, so the same database written in another case still matches.
  // The loop does not stop at the first hit, since several entries may name the document.
  const std::string path = MakeUpperSjis(dbPath);
  for (HistoryEntry& entry : m_searchState.history)
    if (entry.itemNo == itemNo && MakeUpperSjis(entry.dbPath) == path) entry.text = fileName;
  UpdateUndoMenu();
}

void CMainFrame::OpenHistoryEntry(int index) {
  auto& history = m_searchState.history;
  if (index < 0 || static_cast<size_t>(index) >= history.size()) return;
  // A copy, not a reference: the list can change before the last use of the entry, as showing the
  // folder or opening the document may run code that adds to the history.
  const HistoryEntry entry = history[static_cast<size_t>(index)];
  CFilingStore& store = TheFilingStore();
  LONG kind = 0, number = 0;
  for (const LONG place :
       {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP, KIND_REMOVABLE_DESKTOP, KIND_EXTENDED_DESKTOP}) {
    // Registration numbers start at 1. Kind 0 stands for "not found yet", so the first match ends
    // this loop and then the outer one; local desktops are tried first, extended ones last.
    for (int n = 1; kind == 0 && n <= store.GetDesktopCount(place); ++n) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(place, n);
      if (registration && registration->Path == entry.dbPath) {
        kind = place;
        number = n;
      }
    }
    if (kind != 0) break;
  }
  // Tells the user, drops the entry and rebuilds the menu. The index was checked against the list
  // above, so the erase hits the chosen entry.
  const auto forget = [&] {
    ShowBox(IDS_HISTORY_MISSING, IDS_HISTORY_CAPTION, MB_OK);
    history.erase(history.begin() + index);
    UpdateUndoMenu();
  };
  // The database is no longer registered. Nothing has been opened yet, so there is nothing to put
  // back.
  if (kind == 0) {
    forget();
    return;
  }
  // Must be read before OpenDesktop below, which changes what is current; the way back after a
  // missing document needs the folder, the node, the desktop and its flag.
  FolderRecord previousFolder;
  NodeLocation previousNode;
  store.GetCurrentRecords(&previousFolder, &previousNode);
  LONG previousKind = 0, previousNumber = 0;
  BYTE previousFlag = 0;
  store.GetCurrentDesktop(&previousKind, &previousNumber, &previousFlag);
  store.OpenDesktop(kind, number, 0);
  ItemRecord item;
  // The number goes in as the key and the record comes back in the same object; a number of 0
  // afterwards counts as not found, like a failed read.
  item.ItemNo = entry.itemNo;
  if (!store.Db().GetItem(item) || item.ItemNo == 0) {
    forget();
    // What was shown before is shown again, its desktop open again first:
    // the view reads the folder from the open desktop, and the next import
    // or command acts on what the tree still marks.
    if (previousNumber != 0 && store.GetDesktopRegistration(previousKind, previousNumber)) {
      store.OpenDesktop(previousKind, previousNumber, previousFlag);
    } else {
      store.CloseDesktop(previousKind);
    }
    // With a notify target the view itself shows the old folder; without one only the store's
    // current folder is set back.
    if (IStoreNotifyTarget* target = store.GetNotifyTarget()) {
      target->ShowFolder(previousFolder, &previousNode, 0, false);
    } else {
      store.SelectFolder(&previousFolder, &previousNode);
    }
    return;
  }
  FolderRecord folder;
  folder.FolderNo = item.FolderNo;
  store.Db().GetFolder(folder);
  // Rebuilds the node kind: the desktop's own record takes the place's kind, a folder below it
  // that kind plus 2. This holds only while each folder constant stays 2 above its desktop
  // constant.
  folder.NodeKind = folder.Desktop != 0 ? kind : kind + 2;
  folder.RegistrationNo = number;
  // The folder comes first, because OpenDocument looks for the number in the current desktop.
  if (m_browser) m_browser->ShowFolderNode(folder);
  OpenDocument(entry.itemNo, 1);
}

// ---- menu preparation ----

void CMainFrame::OnMenuOpen(wxMenuEvent& event) {
  // Rebuilds the items before the menu is used, so changes to the settings or the undo state show
  // without a notice of their own. Skip() lets other handlers see the event too.
  UpdateUndoMenu();
  event.Skip();
}

void CMainFrame::UpdateUndoMenu() {
  wxMenuBar* bar = GetMenuBar();
  // While the frame is busy another menu is up, and the positions used below would not fit it.
  if (!bar || m_busyMenu) return;
  if (IsViewerMode()) {
    if (bar->GetMenuCount() <= static_cast<size_t>(kEditMenu)) return;
    wxMenu* edit = bar->GetMenu(kEditMenu);
    // Either of the two may be there from the last time, so both go and one is put back at the
    // top. m_browser needs no test here, since IsViewerMode is true only with a browser window.
    DeleteItemsInRange(edit, ID_VIEWER_UNDO, ID_VIEWER_REDO);
    const bool undo = m_browser->CanUndo();
    edit->Insert(0, undo ? ID_VIEWER_UNDO : ID_VIEWER_REDO,
                 ToWx(LoadResourceText(undo ? IDS_VIEWER_UNDO : IDS_VIEWER_REDO)));
    return;
  }
  if (bar->GetMenuCount() <= static_cast<size_t>(kToolsMenu)) return;

  wxMenu* file = bar->GetMenu(kFileMenu);
  // The range reaches past the real entries to the placeholders. Once it is cleared, position 20
  // holds either the separator of the last run or the fixed item that follows.
  DeleteItemsInRange(file, ID_HISTORY_FIRST, ID_HISTORY_PLACEHOLDER_LAST);
  const auto& history = m_searchState.history;
  // The separator after the entries is there only with entries.
  const bool separated = file->GetMenuItemCount() > kHistoryInsertBase + 1 &&
                         file->FindItemByPosition(kHistoryInsertBase + 1)->IsSeparator();
  if (history.empty()) {
    if (separated) file->Destroy(file->FindItemByPosition(kHistoryInsertBase + 1));
  } else {
    // The separator goes in at 20 before the entries, and each entry then pushes it down. Three
    // entries take positions 20, 21 and 22 and leave it at 23.
    if (!separated && file->GetMenuItemCount() > kHistoryInsertBase + 1)
      file->InsertSeparator(kHistoryInsertBase + 1);
    for (size_t j = 1; j <= history.size() && j <= static_cast<size_t>(kHistoryMax); ++j) {
      std::string text = history[j - 1].text;
      if (!m_settings.ShowExtMode) text = WithoutExtension(text);
      char prefix[16];
      // The keys run 1 to 9; the tenth entry and any after it get 0.
      std::snprintf(prefix, sizeof(prefix), "&%d ", j >= 10 ? 0 : static_cast<int>(j));
      // In a menu shorter than expected the position is held to its end, because Insert does not
      // accept one beyond it.
      const size_t position = std::min(kHistoryInsertBase + j, file->GetMenuItemCount());
      // Entry 1 gets the first id of the range, and OnHistory subtracts that id again to reach
      // index 0, the newest. The name's ampersands are doubled, the one in the prefix is not, so
      // only the digit becomes the key.
      file->Insert(position, ID_HISTORY_FIRST - 1 + static_cast<int>(j),
                   ToWx(prefix + DoubleAmpersands(text)));
    }
  }

  wxMenu* tools = bar->GetMenu(kToolsMenu);
  DeleteItemsInRange(tools, ID_LAUNCH_ENTRY_FIRST, ID_LAUNCH_ENTRY_PLACEHOLDER_LAST);
  for (int i = 1; i <= m_launchCount; ++i) {
    std::string name = m_launchNames[i - 1];
    const size_t amp = name.find('&');
    // A name that marks its own key with "&" is left alone; one without gets a digit: "Paint" as
    // the second entry reads "Paint(&2)". Ampersands are not doubled here, since they are meant as
    // key marks.
    if (amp == std::string::npos || (amp + 1 == name.size())) {
      char suffix[16];
      std::snprintf(suffix, sizeof(suffix), "(&%d)", i >= 10 ? 0 : i);
      name += suffix;
    }
    tools->Append(ID_LAUNCH_ENTRY_FIRST - 1 + i, ToWx(name));
  }
}

// ---- the import command's file dialog ----

namespace {

constexpr const char kImportFilter[] =
    "全て (*.*)|*.*|画像のみ|*.bmp; *.eps; *.fpx; *.gif; *.jpg; *.pcx; *.dcx; *.png; *.psd; "
    "*.ras; *.tif; *.wmf|テキスト (*.txt)|*.txt|Word (*.doc, *.rtf)|*.doc; *.rtf|Excel (*.xls, "
    "*.csv)|*.xls; *.xlb; *.csv|一太郎 (*.jtd, *.jtdc, *.jtt, *.jttc)|*.jtd; *.jtdc; *.jtt; "
    "*.jttc|HTML (*.html, *.htm, *.mht, *.mhtml, *.eml)|*.html; *.htm; *.mht; *.mhtml; "
    "*.eml|PDF (*.pdf)|*.pdf|PowerPoint (*.ppt, *.pps, *.pot)|*.ppt; *.pps; *.pot||";

}  // namespace

wxString ToolkitFilter(const std::string& filter) {
  std::string out;
  for (size_t i = 0; i < filter.size(); ++i) {
    // Drops just the blank right behind a ";": "*.doc; *.rtf||" ends up as "*.doc;*.rtf". Blanks
    // elsewhere stay, so the readable names keep theirs.
    if (filter[i] == ' ' && i > 0 && filter[i - 1] == ';') continue;
    out += filter[i];
  }
  while (!out.empty() && out.back() == '|') out.pop_back();
  return ToWx(out);
}

int CMainFrame::ChooseImportFiles(std::vector<std::string>& paths, int) {
  // The folder of the last import, else the user's documents.
  std::string start = s_lastImportFolder;
  if (start.empty()) start = StandardFolders().myDocuments;
  std::string startPosix;
  // A start folder that has no path on this system is left empty, and the dialog then picks its
  // own.
  if (!platform::fs::ToPosixPath(start, startPosix)) startPosix.clear();
  wxFileDialog dialog(this, ToWx(LoadResourceText(IDS_IMPORT_TITLE)),
                      wxString::FromUTF8(startPosix), wxString(), ToolkitFilter(kImportFilter),
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  // On cancel both the caller's list and the last import folder stay as they were.
  if (dialog.ShowModal() != wxID_OK) return 0;
  wxArrayString chosen;
  dialog.GetPaths(chosen);
  int count = 0;
  for (const wxString& posix : chosen) {
    std::string path;
    // A name without a CP932 form cannot be imported; it is left out.
    if (!platform::fs::ToWindowsPath(std::string(posix.utf8_str()), path)) continue;
    // The first name that could be converted sets the folder, which need not be the first one
    // chosen.
    if (count == 0) {
      // The backslash byte 0x5C can also be the trail byte of a CP932 character, as in "表"; a
      // plain search could cut the path inside such a name.
      const size_t slash = common::FindLastSjis(path, '\\');
      s_lastImportFolder = slash == std::string::npos ? path : path.substr(0, slash);
    }
    // Paths are added behind what the caller already had, so the answer counts this call's files
    // and not the length of the list.
    paths.push_back(path);
    ++count;
  }
  return count;
}
