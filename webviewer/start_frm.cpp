/*
 * Runs the web viewer behind a window that owns the tray icon. StartServer reads the command line,
 * builds the server and reports the outcome through ShowServerStatus, which sets the hint, the
 * icon and the log. A later start's command line arrives in OnCmdLineReceived and takes the same
 * HandleCommandLine path, but acts on the server already running. m_server exists from the first
 * attempt to start, while m_serverUp is set only after a start succeeded. m_menuUsed records use
 * by the menu or a later start, and keeps EndConfigOnlyRun from ending the program.
 */
#include "webviewer/start_frm.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>

#include "common/shared_string.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/wx_text.h"
#include "webviewer/config_frm.h"
#include "webviewer/tray_text.h"
#include "webviewer/web_session.h"
#include "webviewer/web_settings.h"
#include "webviewer/web_util.h"

UINT WM_QUILLWEB_CMDLINE = 0;

namespace {
constexpr char kCacheFolderPrefix[] = "quillweb-";
constexpr int ID_N5 = 1005;  // "ブラウザ起動"
constexpr int ID_N2 = 1002;  // "設定..."
constexpr int ID_N1 = 1001;  // "終了"

std::string ProgramFolder() {
  char path[MAX_PATH * 4] = {};
  GetModuleFileName(nullptr, path, sizeof path);
  return FolderOfPathWithSlash(path);
}

wxIcon MakeIcon(bool running) {
  wxBitmap bitmap(16, 16);
  {
    // The inner block ends the DC's life before CopyFromBitmap: a bitmap still selected into a
    // memory DC must not be used elsewhere.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetBrush(wxBrush(running ? wxColour(0x20, 0xA0, 0x40) : wxColour(0x90, 0x90, 0x90)));
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawEllipse(1, 1, 14, 14);
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}
}  // namespace

class TStartFrm::TTrayIcon : public wxTaskBarIcon {
 public:
  explicit TTrayIcon(TStartFrm* owner) : m_owner(owner) {}

 protected:
  wxMenu* CreatePopupMenu() override { return m_owner->BuildMenu(); }

 private:
  TStartFrm* m_owner;
};

wxBEGIN_EVENT_TABLE(TStartFrm, wxFrame) EVT_MENU(ID_N5, TStartFrm::OnBrowser)
    EVT_MENU(ID_N2, TStartFrm::OnSettings) EVT_MENU(ID_N1, TStartFrm::OnQuit)
        ON_REGISTERED_MESSAGE(WM_QUILLWEB_CMDLINE, TStartFrm::OnCmdLineReceived) wxEND_EVENT_TABLE()

            TStartFrm::TStartFrm()
    : wxFrame(nullptr, wxID_ANY, "Quillaryビューワー") {
  m_trayAvailable = wxTaskBarIcon::IsAvailable();
  if (m_trayAvailable) m_tray = std::make_unique<TTrayIcon>(this);
  // A later start finds this window by its class name.
  platform::ipc::PublishWindow(platform::ui::GetHwnd(this), "TStartFrm", kWebAppTitle);
}

TStartFrm::~TStartFrm() {
  // Unpublished first, so that no later start hands its command line to a window that is going.
  platform::ipc::UnpublishWindow(platform::ui::GetHwnd(this));
  if (m_tray) m_tray->RemoveIcon();
  StopServer();
}

void TStartFrm::StopServer() {
  if (!m_server) return;
  // EndWithProgram gives up the server's internals, so the destructor that reset runs finds
  // nothing left to stop. A second call returns at the test above, which lets the window's
  // destructor follow an earlier stop.
  m_server->EndWithProgram();
  m_server.reset();
  m_serverUp = false;
}

wxMenu* TStartFrm::BuildMenu() {
  auto* menu = new wxMenu;
  menu->Append(ID_N5, platform::ui::ToWx("ブラウザ起動(&B)"));
  menu->AppendSeparator();
  menu->Append(ID_N2, platform::ui::ToWx("設定(&S)..."));
  menu->AppendSeparator();
  menu->Append(ID_N1, platform::ui::ToWx("終了(&X)"));
  menu->Enable(ID_N5, m_serverUp);
  return menu;
}

void TStartFrm::StartServer(const std::string& joinedCommandLine) {
  if (!HandleCommandLine(joinedCommandLine)) return;
  TWebServerOptions options;
  const WebSettingsValues settings = TWebSettings::Instance().Get();
  options.Port = settings.Port;
  options.Address = ListenAddressFor(settings);
  options.FilesFolder = ProgramFolder() + "Files\\";
  char temp[MAX_PATH * 4] = {};
  GetTempPath(sizeof temp, temp);
  // Cache folders of a server that was killed are of no use to anyone.
  RemoveStaleCacheFolders(temp, kCacheFolderPrefix);
  // The random part gives this run its own folder; the shared prefix lets the next start's sweep
  // find it if it is left behind.
  options.CacheFolder = std::string(temp) + kCacheFolderPrefix + RandomHex(6) + "\\";
  m_server = std::make_unique<TWebServer>(options);
  bool started = m_server->Start();
  TWebServer::BindFailure failure = m_server->BindFailureKind();
  // The untouched default port needs rights the user does not have: the
  // server takes the port a user may take instead.
  const int fallback =
      started ? 0 : FallbackWebPort(options.Port, failure == TWebServer::BindFailure::Denied);
  if (fallback) {
    // The failed server is destroyed before its successor is built, since both are given the same
    // cache folder.
    m_server.reset();
    WebLog("quillweb: port %d needs rights this user does not have; port %d is used instead",
           options.Port, fallback);
    options.Port = fallback;
    m_server = std::make_unique<TWebServer>(options);
    started = m_server->Start();
    failure = m_server->BindFailureKind();
  }
  if (!started) {
    m_server.reset();
    ShowServerFailure(failure == TWebServer::BindFailure::InUse    ? kPortInUseDetail
                      : failure == TWebServer::BindFailure::Denied ? kPortDeniedDetail
                                                                   : "");
    return;
  }
  if (!m_trayAvailable) {
    WebLog(
        "quillweb: this desktop has no notification area; the server runs without a tray "
        "icon (quit with \"quillweb /terminate\")");
  }
  WebLog("quillweb: the pages are at http://localhost:%d/", m_server->Port());
  m_serverUp = true;
  // Kept from the settings copy that chose the address, so ServerReachDiffers compares with what
  // runs, not with later changes.
  m_network = ListensOnNetwork(settings);
  if (!m_network) {
    WebLog(
        "quillweb: the pages answer browsers of this computer only (127.0.0.1) until a "
        "password is set or the network is allowed in the settings");
  }
  if (m_browser) OpenBrowser();
  ShowServerStatus(true, kServerRunningStatus);
}

// Terminate wins over Config, and Config over Browser; /tray acts beside any of them. The result
// is true only when neither of the first two was given, which is what lets StartServer go on.
bool TStartFrm::HandleCommandLine(const std::string& text) {
  m_browser = false;
  const TCommandSwitches s = ReadCommandSwitches(text);
  bool result = false;
  if (s.Terminate) {
    EndProgram();
  } else if (s.Config) {
    if (m_config) m_config->ShowSettings();
  } else {
    if (s.Browser) {
      m_browser = true;
      // At the first start the server is not up yet, so m_browser is only noted and StartServer
      // opens the page once the port is bound. For a later start the page opens at once.
      if (m_menuUsed && m_serverUp) OpenBrowser();
    }
    result = true;
  }
  if (s.Tray) ToggleTray();
  return result;
}

void TStartFrm::ToggleTray() {
  // The flag turns even without an icon. Once a status was shown it is true, so the next /tray
  // hides the icon and the one after brings it back with the last hint and colour.
  m_trayActive = !m_trayActive;
  if (!m_tray) return;
  if (m_trayActive) {
    ShowTrayIcon(m_running);
  } else {
    m_tray->RemoveIcon();
  }
}

void TStartFrm::ShowTrayIcon(bool running) {
  if (!m_tray) return;
  m_tray->SetIcon(MakeIcon(running), platform::ui::ToWx(m_hint));
}

void TStartFrm::ShowServerStatus(bool ok, const std::string& status) {
  m_hint = TrayHintText(status);
  m_running = ok;
  m_trayActive = true;
  ShowTrayIcon(ok);
  // The hint also goes to the log, where a desktop without a tray shows it:
  // a line of the log for each of its lines (the log keeps a line break
  // within a line as an escape).
  size_t from = 0;
  for (;;) {
    // For the last line npos serves as the length and takes the rest. The running hint has one
    // break and gives two log lines; a failure with a detail has two breaks and gives three.
    const size_t end = m_hint.find("\r\n", from);
    WebLog("quillweb: %s",
           m_hint.substr(from, end == std::string::npos ? end : end - from).c_str());
    if (end == std::string::npos) break;
    from = end + 2;
  }
  if (!ok) {
    // The balloon of a failure: its heading and text, logged where the
    // toolkit shows no balloons.
    WebLog("quillweb: %sサーバー: %s", kWebAppTitle, status.c_str());
  }
}

void TStartFrm::ShowServerFailure(const std::string& detail) {
  ShowServerStatus(false, ServerFailureStatus(detail));
}

void TStartFrm::EndConfigOnlyRun() {
  if (!m_menuUsed) EndProgram();
}

void TStartFrm::EndProgram() {
  if (m_endRequested) return;
  m_endRequested = true;
  PostQuitMessage(0);
}

void TStartFrm::OpenBrowser() {
  if (!m_server) return;
  // The port comes from the server, not the settings, because the fallback port may be in use.
  const std::string url = "http://localhost:" + std::to_string(m_server->Port()) + "/";
  ShellExecute(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT TStartFrm::OnCmdLineReceived(WPARAM wParam, LPARAM) {
  const std::string text = ReceiveSharedString(wParam);
  // Set before the command line is handled, because HandleCommandLine opens the browser at once
  // only when it is true.
  m_menuUsed = true;
  HandleCommandLine(text);
  return 1;
}

void TStartFrm::OnBrowser(wxCommandEvent&) {
  m_menuUsed = true;
  OpenBrowser();
}

void TStartFrm::OnSettings(wxCommandEvent&) {
  m_menuUsed = true;
  if (m_config) m_config->ShowSettings();
}

void TStartFrm::OnQuit(wxCommandEvent&) { EndProgram(); }
