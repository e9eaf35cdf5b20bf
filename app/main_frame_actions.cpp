// The commands and requests of the main frame whose work belongs to other
// parts of the program (desktop registration, preferences, search, scanning,
// the launcher, the automatic update, import, backup, the quick property
// pane, opening and printing documents, requests from other programs).
// Each does what exists of its part; until a part exists its command does
// nothing visible. Also the frame's small services: profile, strings, the
// shell's open and the browser-less restore of the last desktop.
#include "app/app_globals.h"
#include "app/backup_commands.h"
#include "app/backup_maintenance.h"
#include "app/desktop_registration.h"
#include "app/import_requests.h"
#include "app/last_desktop.h"
#include "app/main_frame.h"
#include "app/output_hooks.h"
#include "app/scan_commands.h"
#include "platform/imaging/global_memory.h"
#include "platform/process/process.h"
#include "platform/registry/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource.h"
#include "store/filing_store.h"

CMainFrame::ShellOpen CMainFrame::s_shellOpen;
CMainFrame::FrameCommand CMainFrame::s_preferencesCommand;
CMainFrame::FrameCommand CMainFrame::s_launchSettingsCommand;
CMainFrame::FrameCommand CMainFrame::s_launcherLoader;

namespace {

CFilingApp* FilingApp() { return dynamic_cast<CFilingApp*>(AfxGetApp()); }

}  // namespace

CProfile& FrameProfile() {
  if (CFilingApp* app = FilingApp()) return app->Profile();
  static CProfile profile = [] {
    CProfile p("Quillfile7");
    p.SetRegistryKey(kRegistryKey);
    return p;
  }();
  return profile;
}

std::string LoadResourceText(UINT id) { return platform::ui::LoadResourceString(id); }

bool TheFilingAppStartedWithRequest() {
  CFilingApp* app = FilingApp();
  return app && app->m_startedWithRequest;
}

void CMainFrame::SetShellOpen(ShellOpen open) { s_shellOpen = std::move(open); }
void CMainFrame::SetPreferencesCommand(FrameCommand command) {
  s_preferencesCommand = std::move(command);
}
void CMainFrame::SetLaunchSettingsCommand(FrameCommand command) {
  s_launchSettingsCommand = std::move(command);
}
void CMainFrame::SetLauncherLoader(FrameCommand loader) { s_launcherLoader = std::move(loader); }

HINSTANCE CMainFrame::ShellOpenFile(const std::string& file, const std::string& parameters,
                                    int showCommand) {
  if (s_shellOpen) return s_shellOpen(file, parameters, showCommand);
  return ShellExecute(nullptr, "open", file.c_str(),
                      parameters.empty() ? nullptr : parameters.c_str(), nullptr, showCommand);
}

// Without a folder tree the frame opens the saved desktop itself and makes
// the saved folder current, as selecting its node would.
void CMainFrame::OpenSavedDesktop(LONG type, const std::string& path, LONGLONG id) {
  CFilingStore& store = TheFilingStore();
  LastDesktop saved;
  saved.type = type;
  saved.path = path;
  saved.id = id;
  LONG kind = 0, number = 0;
  FolderRecord folder;
  if (!FindSavedDesktop(store, saved, &kind, &number, &folder)) return;
  if (!store.OpenDesktop(kind, number, 1)) return;
  store.SelectFolder(&folder, nullptr);
  store.NotifyCurrentChanged(0, false);
}

// ---- work of other parts ----

// 0: the periodic run at start or close; any other value: the preferences'
// immediate button, which runs it even when it is not due.
void CMainFrame::BackupManagementFiles(LONG forced) {
  std::function<void(bool)> webServer;
  if (m_settings.ViewerWebServer) webServer = [this](bool stop) { StartWebServer(stop); };
  RunManagementFileMaintenance(forced != 0, m_settings.DBInterval, this, webServer);
}
void CMainFrame::PrintItems(const std::vector<LONG>& itemNos) {
  if (TheOutputHooks().printItems) TheOutputHooks().printItems(*this, itemNos);
}
void CMainFrame::BuildLauncherMenu() {
  if (s_launcherLoader) s_launcherLoader(*this);
}
// The registrations are written by the folder tree when they change.
void CMainFrame::SaveDesktopRegistrations() {}

void CMainFrame::OnAddDesktop(wxCommandEvent&) { RunAddDesktopCommand(this, false); }
void CMainFrame::OnAddNetworkDesktop(wxCommandEvent&) { RunAddDesktopCommand(this, true); }
void CMainFrame::OnPreferences(wxCommandEvent&) {
  if (s_preferencesCommand) s_preferencesCommand(*this);
}
void CMainFrame::OnSearch(wxCommandEvent&) {
  if (s_searchCommand) s_searchCommand(*this);
}
void CMainFrame::OnScan(wxCommandEvent&) { RunScanCommand(*this); }
void CMainFrame::OnSelectScanner(wxCommandEvent&) { RunSelectScannerCommand(*this); }
void CMainFrame::OnLaunchAppSettings(wxCommandEvent&) {
  if (s_launchSettingsCommand) s_launchSettingsCommand(*this);
}
// Updates come from the package system: the command stays disabled.
void CMainFrame::OnUpdateCheck(wxCommandEvent&) {}
void CMainFrame::OnImport(wxCommandEvent&) { RunImportCommand(*this); }
void CMainFrame::OnBackup(wxCommandEvent&) { RunBackupCommand(*this); }
void CMainFrame::OnRestore(wxCommandEvent&) { RunRestoreCommand(*this); }
void CMainFrame::OnFirstRunUpdate(wxCommandEvent&) {}
void CMainFrame::OnAsyncUpdate(wxCommandEvent&) {}

void CMainFrame::OnQuickProperty(wxCommandEvent&) {
  if (m_searchState.showQuickProperty) {
    m_searchState.showQuickProperty = 0;
  } else {
    // The pane shows nothing old when it comes back.
    UpdateQuickProperty(0);
    m_searchState.showQuickProperty = 1;
  }
  if (m_browser) {
    // The browser window lays its panes out again on a size event.
    wxWindow* window = m_browser->Window();
    window->SendSizeEvent();
    if (m_searchState.showQuickProperty) {
      window->Refresh();
      window->Update();
    }
  }
  UpdateQuickProperty(-2);
}

LRESULT CMainFrame::OnAsyncUpdateDone(WPARAM, LPARAM) {
  m_updateCheckRunning = false;
  return 0;
}

// ---- requests from other programs ----

LRESULT CMainFrame::OnScannedPage(WPARAM code, LPARAM block) {
  return ReceiveScannedPage(*this, code, block);
}
// The handlers only queue; the queue is worked when the program is idle.
LRESULT CMainFrame::OnHotScanRequest(WPARAM, LPARAM) {
  return QueueRequest(*this, nullptr, &TheRequestQueues().hotScan, 0);
}
LRESULT CMainFrame::OnConvertRequest(WPARAM block, LPARAM) { return RefuseConvertRequest(block); }
LRESULT CMainFrame::OnImportRequest(WPARAM block, LPARAM) {
  return QueueRequest(*this, &TheRequestQueues().importIni, nullptr, block);
}
LRESULT CMainFrame::OnCommandLineImportRequest(WPARAM block, LPARAM) {
  return QueueRequest(*this, &TheRequestQueues().commandLine, nullptr, block);
}
LRESULT CMainFrame::OnUrlImportRequest(WPARAM block, LPARAM) {
  return QueueRequest(*this, &TheRequestQueues().url, nullptr, block);
}
LRESULT CMainFrame::OnScannerButtonRequest(WPARAM, LPARAM) {
  return QueueRequest(*this, nullptr, &TheRequestQueues().scannerButton, 0);
}

LRESULT CMainFrame::OnCheckWaiting(WPARAM, LPARAM) {
  if (!AppBusy) ProcessImportQueue();
  return 1;
}
