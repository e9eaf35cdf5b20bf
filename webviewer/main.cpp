// quillweb: the web viewer server. It shows the desktops the main program
// registered to browsers, read-only, and sits in the tray.
//   quillweb [/browser] [/tray]   start the server (a later start hands its
//                                 command line to the running one)
//   quillweb /config              show only the settings window
//   quillweb /terminate           end the running server
#include <cstdio>
#include <cstdlib>

#include "common/shared_string.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/sync.h"
#include "platform/sys/file_limit.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/app.h"
#include "webviewer/config_frm.h"
#include "webviewer/prop_store.h"
#include "webviewer/start_frm.h"
#include "webviewer/web_util.h"

class TQuillwebApp : public CWinApp {
 public:
  TQuillwebApp() : CWinApp(kWebAppTitle) {}
  BOOL InitInstance() override;
  int ExitInstance() override;

 private:
  HANDLE m_instance = nullptr;
  int m_exitCode = 0;
};

TQuillwebApp theApp;

namespace {
std::string JoinedCommandLine(const std::string& commandLine) {
  std::vector<std::string> items;
  SplitCommandLine(commandLine, &items);
  std::string joined;
  for (const auto& item : items) joined += item;
  return joined;
}

// Hands the command line to the running instance; false when none could
// be reached.
bool HandOver(const std::string& joined) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HWND window = FindWindow("TStartFrm", nullptr);
    if (window && SendStringToInstance(window, WM_QUILLWEB_CMDLINE, joined) == 0) return true;
    Sleep(100);
  }
  return false;
}

// Held from the start on: the first start of the program is the running
// instance.
HANDLE g_instance = nullptr;
}  // namespace

BOOL TQuillwebApp::InitInstance() {
  SetSavePropsApplicationTitle(kWebAppTitle);
  char path[MAX_PATH * 4] = {};
  GetModuleFileName(nullptr, path, sizeof path);
  const std::string folder = FolderOfPathWithSlash(path);
  if (!SetCurrentDirectory(folder.c_str())) {
    WebLog("quillweb: the program folder \"%s\" cannot be made the current folder (error %lu)",
           platform::fs::PathForUser(folder).c_str(), static_cast<unsigned long>(GetLastError()));
    m_exitCode = 1;
    return FALSE;
  }
  m_instance = g_instance;
  g_instance = nullptr;
  // A service stopped or a session that ends asks the server to end: it
  // ends as "/terminate" ends it, its cache folder with it.
  platform::ui::EndOnTerminationSignals();
  auto* start = new TStartFrm;
  m_pMainWnd = start;
  auto* config = new TConfigFrm(start);
  start->SetConfigFrm(config);
  start->StartServer(JoinedCommandLine(m_lpCmdLine));
  return TRUE;
}

int TQuillwebApp::ExitInstance() {
  // The server ends before the window goes, and takes its cache folder.
  if (auto* start = dynamic_cast<TStartFrm*>(m_pMainWnd)) start->StopServer();
  if (m_pMainWnd) {
    m_pMainWnd->Destroy();
    m_pMainWnd = nullptr;
  }
  if (m_instance) CloseHandle(m_instance);
  CWinApp::ExitInstance();
  return m_exitCode;
}

int main(int argc, char** argv) {
  // A later start hands its command line to the running instance before
  // the toolkit starts: "/terminate" needs no display and takes no time to
  // open one, however busy the machine is.
  WM_QUILLWEB_CMDLINE = RegisterWindowMessage("QuillwebCommandLine");
  g_instance = CreateMutex(nullptr, FALSE, "QuillwebSingleInstance");
  if (g_instance && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(g_instance);
    if (HandOver(JoinedCommandLine(platform::ui::CommandLineOf(argc, argv)))) return 0;
    WebLog("quillweb: the running instance cannot be reached");
    return 1;
  }
  // The connections are sized by the open-file limit: the soft limit a
  // session gives (1,024 on Debian) would refuse an office behind one
  // address long before the table of sessions is full.
  platform::sys::RaiseOpenFileLimit();
  // A page is as large as its list of pages (a folder of 100,000 documents
  // makes pages of half a megabyte) and lives for one request: the
  // program's memory must not follow the largest pages it ever sent.
  platform::sys::GiveLargeBlocksBack(128 * 1024);
  const int code = AfxWinMain(argc, argv);
  // The server ended in ExitInstance and what it leaves (handlers that still
  // run, the sessions, the desktops' read-only connections) goes with the
  // process: the libraries' destructors would only hold the end, and could
  // meet a handler still at work.
  std::fflush(nullptr);
  std::_Exit(code);
}
