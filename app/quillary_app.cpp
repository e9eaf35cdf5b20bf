#include "app/quillary_app.h"

#include <wx/toplevel.h>

#include "app/about_dlg.h"
#include "app/app_globals.h"
#include "app/backup_commands.h"
#include "app/splash_wnd.h"
#include "app/startup_steps.h"
#include "common/file_utils.h"
#include "common/shared_string.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/sync.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "store/filing_store.h"

namespace {

CFilingApp* g_filingApp = nullptr;

constexpr const char kAlreadyRunning[] =
    "Quillary または\nデータベースコンバーター が既に起動しています。";

struct SwitchEntry {
  const char* text;
  CommandLineRequest::Kind kind;
  const UINT* message;
  const char* failureText;
};

// The switches in the order they are tested.
const SwitchEntry kSwitches[] = {
    {"/Scanning", CommandLineRequest::Scanning, &QLRYPOSTPARTWAINHOTSCANMESSAGE, nullptr},
    {"/ZM2.Import", CommandLineRequest::Zm2Convert, &QLRYZM2CONVERTMESSAGE,
     "コンバートに失敗しました。"},
    {"/Import", CommandLineRequest::Import, &QLRYGLP70IMPORTMESSAGE, "インポートに失敗しました。"},
    {"/Url", CommandLineRequest::Url, &QLRYURLIMPORTMESSAGE, "インポートに失敗しました。"},
    {"/RBX4Scanner", CommandLineRequest::ScannerButton, &QLRYSENNYOUSCANNERMESSAGE,
     "インポートに失敗しました。"},
};

// The arguments of a command line that holds no program name.
std::vector<std::string> SplitArguments(const std::string& commandLine) {
  std::vector<std::string> items = platform::process::SplitCommandLine("q " + commandLine);
  if (!items.empty()) items.erase(items.begin());
  return items;
}

// The line without white space at either end (the ideographic space
// included), stepping over double-byte characters.
std::string TrimSjis(const std::string& text) { return TrimSjisBlanks(text, " \t\r\n"); }

// One argument of a path list as the running program splits it again:
// at blanks, a quoted one whole, a double quote inside it after a
// backslash (and the backslashes before it and before the closing quote
// doubled).
std::string QuoteForReceiver(const std::string& argument) {
  return platform::process::QuoteArgument(argument);
}

// A link ("http://host/", "file:///x"): a scheme of two characters or more
// (a letter, then letters, digits, "+", "-" or "."), then "://". It names
// no file of the working folder; "C://x" is a drive's path.
bool IsLinkArgument(const std::string& argument) {
  const size_t colon = argument.find("://");
  if (colon == std::string::npos || colon < 2) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(argument[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = argument[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The full path of a path as it came on the command line, in this
// process's working folder: a relative name, a "~" the shell left as it is,
// a drive-relative or relative Windows form. In a working folder without a
// Windows form the path names no file (it holds "?"), so that the running
// program refuses it, naming it, instead of taking a name of its own
// folder. Empty when the argument is no path at all.
std::string FullPathHere(const std::string& typed) {
  std::string full;
  return platform::fs::PathFromArgument(typed, full) ? full : std::string();
}

BOOL FindTaggedWindow(HWND hwnd, LPARAM lParam) {
  if (GetProp(hwnd, kInstanceWindowProperty) != nullptr) {
    *reinterpret_cast<HWND*>(lParam) = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

CommandLineRequest FindCommandLineRequest(const std::string& commandLine) {
  CommandLineRequest request;
  const std::vector<std::string> arguments = SplitArguments(commandLine);
  for (const SwitchEntry& entry : kSwitches) {
    for (const std::string& argument : arguments) {
      if (argument == entry.text) {
        request.kind = entry.kind;
        request.message = *entry.message;
        request.failureText = entry.failureText;
        return request;
      }
    }
  }
  if (!TrimSjis(commandLine).empty()) {
    request.kind = CommandLineRequest::PathList;
    request.message = QLRYCOMMANDLINEIMPORTMESSAGE;
    request.failureText = "インポートに失敗しました。";
  }
  return request;
}

std::string CommandLineForRunningInstance(const std::string& commandLine) {
  if (FindCommandLineRequest(commandLine).kind != CommandLineRequest::PathList) return commandLine;
  // The running program takes a whole line that names a file or folder for
  // that one path, before it splits the line.
  if (GetFileAttributes(commandLine.c_str()) != INVALID_FILE_ATTRIBUTES) {
    const std::string full = FullPathHere(commandLine);
    return full.empty() ? commandLine : QuoteForReceiver(full);
  }
  std::vector<std::string> arguments;
  if (SplitCommandLine(commandLine, &arguments) != 0) return commandLine;  // refused there
  std::string line;
  for (const std::string& argument : arguments) {
    std::string handed = argument;
    // An argument that begins with "/" is a full path already, or a
    // switch ("/current", "/web", "/memo", or one the program passes
    // over): either goes as it stands, as does a link.
    if (argument[0] != '/' && !IsLinkArgument(argument)) {
      const std::string full = FullPathHere(argument);
      if (!full.empty()) handed = full;
    }
    if (!line.empty()) line += ' ';
    line += QuoteForReceiver(handed);
  }
  return line;
}

bool IsComServerCommandLine(const std::string& commandLine) {
  for (std::string argument : SplitArguments(commandLine)) {
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) continue;
    argument = MakeUpperSjis(argument.substr(1));
    if (argument == "EMBEDDING" || argument == "AUTOMATION" || argument == "REGSERVER" ||
        argument == "UNREGSERVER")
      return true;
  }
  return false;
}

std::string InstanceMutexName() { return kInstanceMutexName; }

HWND FindRunningMainFrame() {
  HWND found = nullptr;
  EnumWindows(&FindTaggedWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

int HandOverToRunningInstance(const std::string& commandLine) {
  HWND frame = FindRunningMainFrame();
  if (!frame) {
    AfxMessageBox(kAlreadyRunning, MB_ICONINFORMATION);
    return 1;
  }
  platform::ipc::RequestBringToFront(frame, platform::ipc::kFrontRestoreIfMinimized |
                                                platform::ipc::kFrontForeground |
                                                platform::ipc::kFrontLastActivePopup);
  const CommandLineRequest request = FindCommandLineRequest(commandLine);
  if (request.kind == CommandLineRequest::None) return 0;
  // The whole line (the receiver parses it again), its paths made full:
  // the running program's working folder is not this one.
  const std::string handed = CommandLineForRunningInstance(commandLine);
  if (SendStringToInstance(frame, request.message, handed) != 0 && request.failureText) {
    AfxMessageBox(request.failureText, MB_OK);
    return 2;
  }
  return 0;
}

// ---- the application object ----

wxBEGIN_EVENT_TABLE(CFilingApp, CWinApp) EVT_MENU(ID_APP_ABOUT, CFilingApp::OnAboutCommand)
    wxEND_EVENT_TABLE()

        CFilingApp::CFilingApp() {
  g_filingApp = this;
}

CFilingApp::~CFilingApp() {
  if (m_instanceMutex) CloseHandle(m_instanceMutex);
  if (m_instanceMutexAgain) CloseHandle(m_instanceMutexAgain);
  if (g_filingApp == this) g_filingApp = nullptr;
}

CFilingApp& TheApp() { return *g_filingApp; }

BOOL CFilingApp::InitInstance() {
  // The profile: HKCU "Software\Veltrasoft\<application name>".
  m_profile.SetAppName(GetAppName().c_str());
  m_profile.SetRegistryKey(kRegistryKey);

  // Starts as a component server (embedded, automation, registering) have
  // no meaning here: they end cleanly before anything else, so that such a
  // switch never reaches a running instance as a file to import.
  if (IsComServerCommandLine(m_lpCmdLine)) return FALSE;

  // One instance per user: a later start hands its request over.
  const std::string mutexName = InstanceMutexName();
  SetLastError(NO_ERROR);
  HANDLE mutex = CreateMutex(nullptr, FALSE, mutexName.c_str());
  const DWORD error = GetLastError();
  if ((!mutex && error == ERROR_ACCESS_DENIED) || (mutex && error == ERROR_ALREADY_EXISTS)) {
    if (mutex) CloseHandle(mutex);
    HandOverToRunningInstance(m_lpCmdLine);
    return FALSE;
  }
  m_instanceMutex = mutex;  // any other failure: go on without it

  // The splash window for this start.
  CSplashWnd::EnableSplashScreen(true);

  // The scanner library's INI file name (its result is not used).
  char twainIni[260] = {};
  MakeTwainIniFileName(twainIni);

  // Folders, paths for other programs. Times follow the machine's time zone
  // as the user set it (the zone of the environment, else the system's):
  // dates shown, stored and put into names are the user's own local time.
  InitStandardFolders();
  const StandardFolderPaths& folders = StandardFolders();
  char programFile[MAX_PATH + 1] = {};
  GetModuleFileName(nullptr, programFile, sizeof programFile);
  WriteImporterValues(m_profile, programFile, folders.data);
  _tzset();

  // First run: the older product's launcher list; the scanner button's file.
  RunFirstRunStep(m_profile, "FirstRunCopyAppData", [&] { ImportOldLauncherList(m_profile); });
  WriteScannerButtonSuspend(0);
  WriteScannerButtonExePath();

  // The main frame.
  if (!CreateMainWindow()) return FALSE;
  // The system's request to end the program ends what ends with the window.
  platform::ui::RunBeforeTerminationSignals([] {
    if (auto* startup = dynamic_cast<IStartupFrame*>(AfxGetMainWnd()))
      startup->EndCompanionPrograms();
  });

  // This start's own request, else the update check.
  const bool ownRequest = FindCommandLineRequest(m_lpCmdLine).kind != CommandLineRequest::None;
  ForwardOwnRequest();
  HWND frame = platform::ui::GetHwnd(m_pMainWnd);
  if (!ownRequest && HasMachineWriteAccess()) {
    if (!RunFirstRunStep(m_profile, "FirstRunUpdateCheck",
                         [&] { SendMessage(frame, WM_COMMAND, ID_FIRST_RUN_UPDATE, 0); })) {
      if (m_profile.GetProfileInt("Browser", "AsyncUpdateCheck", 1) != 0)
        PostMessage(frame, WM_COMMAND, ID_ASYNC_UPDATE_CHECK, 0);
    }
  }

  // The first-run conversion of an older version's desktops. The
  // converter refuses to run while the instance mutex exists.
  RunFirstRunStep(m_profile, "FirstRunConvert", [&] {
    if (!m_profile.GetProfileString("Browser", "LocalDesktopPath0", "").empty()) return;
    if (FindOlderVersionSettings() == 0) return;
    if (m_instanceMutex) {
      CloseHandle(m_instanceMutex);
      m_instanceMutex = nullptr;
    }
    std::string commandLine = "\"" + folders.program + "quillconv.exe\"";
    // The converter's window is the user's now: the splash, which stays
    // above every window and is not taken down while start-up waits, goes
    // first.
    CSplashWnd::HideSplashScreenNow();
    STARTUPINFO startup;
    PROCESS_INFORMATION process{};
    if (CreateProcess(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    m_instanceMutexAgain = CreateMutex(nullptr, FALSE, mutexName.c_str());
  });

  // First run: the sample desktop; then the folder tree with the desktops.
  RunFirstRunStep(m_profile, "FirstRunCopySamples", [&] { RegisterDefaultDesktop(m_profile); });
  if (auto* startup = dynamic_cast<IStartupFrame*>(m_pMainWnd)) startup->RebuildFolderTree();

  // Work folders, extended desktops, help, OCR folder, scanner.
  PrepareWorkFolders(folders.data);
  PrepareBackupWork();
  CreateExtendedDatabases(folders.data);
  m_helpFilePath = folders.program + "Quillaryhelp.chm";
  PrepareOcrInFolder();
  SetDadirevMaxLimitAPI(999);
  return TRUE;
}

bool CFilingApp::CreateMainWindow() {
  CFrameWnd* frame = m_createMainFrame ? m_createMainFrame() : new CFrameWnd;
  m_pMainWnd = frame;
  if (!frame->LoadFrame(kMainFrameResourceId, wxDEFAULT_FRAME_STYLE)) {
    m_pMainWnd = nullptr;
    return false;
  }
  frame->SetTitle(platform::ui::ToWx(kMainFrameTitle));
  if (auto* startup = dynamic_cast<IStartupFrame*>(frame))
    startup->SetBaseTitle(kMainFrameTitle);
  else
    CSplashWnd::ShowSplashScreen(frame);  // the main frame shows it in its OnCreate
  // The application-wide imaging control (a failure ends the process).
  CreateMainImagingControl();
  // The mark by which a later start finds this frame; then show it.
  HWND hwnd = platform::ui::GetHwnd(frame);
  SetProp(hwnd, kInstanceWindowProperty, reinterpret_cast<HANDLE>(1));
  if (m_profile.GetProfileInt("Browser", "MainFrameMaximized", 0) != 0) frame->Maximize(true);
  frame->Show(true);
  frame->Update();
  return true;
}

void CFilingApp::ForwardOwnRequest() {
  const CommandLineRequest request = FindCommandLineRequest(m_lpCmdLine);
  if (request.kind == CommandLineRequest::None) return;
  m_startedWithRequest = TRUE;
  RequestPendingFlag = TRUE;
  HWND frame = platform::ui::GetHwnd(m_pMainWnd);
  if (request.kind == CommandLineRequest::Scanning ||
      request.kind == CommandLineRequest::ScannerButton) {
    PostMessage(frame, request.message, 0, 0);
  } else {
    SendStringToInstance(frame, request.message, m_lpCmdLine);
  }
}

int CFilingApp::ExitInstance() { return CWinApp::ExitInstance(); }

BOOL CFilingApp::PreTranslateMessage(MSG* msg) {
  if (CSplashWnd::PreTranslateAppMessage(msg)) return TRUE;
  return CWinApp::PreTranslateMessage(msg);
}

void CFilingApp::OnAboutCommand(wxCommandEvent&) { OnAppAbout(); }

void CFilingApp::OnAppAbout() {
  AppBusy = TRUE;
  platform::ui::CFocusKeeper focus;
  CAboutDlg dialog(m_pMainWnd);
  dialog.DoModal();
  focus.Restore();
  if (auto* startup = dynamic_cast<IStartupFrame*>(m_pMainWnd))
    startup->ProcessImportQueue();
  else
    AppBusy = FALSE;
}

bool CFilingApp::HasMachineWriteAccess() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrasoft\\Quillfile\\7.0", 0, nullptr,
                     REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                     &disposition) != ERROR_SUCCESS)
    return false;
  DWORD one = 1;
  const LONG written = RegSetValueEx(key, "UserCheck", 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegDeleteValue(key, "UserCheck");
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}
