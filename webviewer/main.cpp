// quillweb: the web viewer server. It shows the desktops the main program
// registered to browsers, read-only, and sits in the tray.
//   quillweb [/browser] [/tray]   start the server (a later start hands its
//                                 command line to the running one)
//   quillweb /config              show only the settings window
//   quillweb /terminate           end the running server
#include "common/shared_string.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/sync.h"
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
  WM_QUILLWEB_CMDLINE = RegisterWindowMessage("QuillwebCommandLine");
  const std::string joined = JoinedCommandLine(m_lpCmdLine);
  m_instance = CreateMutex(nullptr, FALSE, "QuillwebSingleInstance");
  if (m_instance && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (!HandOver(joined)) {
      WebLog("quillweb: the running instance cannot be reached");
      m_exitCode = 1;
    }
    return FALSE;
  }
  // A service stopped or a session that ends asks the server to end: it
  // ends as "/terminate" ends it, its cache folder with it.
  platform::ui::EndOnTerminationSignals();
  auto* start = new TStartFrm;
  m_pMainWnd = start;
  auto* config = new TConfigFrm(start);
  start->SetConfigFrm(config);
  start->StartServer(joined);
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

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
