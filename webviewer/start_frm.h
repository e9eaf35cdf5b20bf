// The web viewer program's hidden start window: the tray icon and its
// menu, the command line and its hand-over from a later start, and the
// server's start and status.
#pragma once

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <memory>
#include <string>

#include "platform/ui/window.h"
#include "webviewer/web_server.h"

class TConfigFrm;

// The registered message that carries a later start's command line.
extern UINT WM_QUILLWEB_CMDLINE;

class TStartFrm : public wxFrame {
 public:
  TStartFrm();
  ~TStartFrm() override;

  void SetConfigFrm(TConfigFrm* config) { m_config = config; }
  // Starts the server for the command line of this start; false when the
  // program is to end or show only the settings (the loop still runs).
  void StartServer(const std::string& joinedCommandLine);
  bool HandleCommandLine(const std::string& text);
  void ShowServerStatus(bool ok, const std::string& status);
  void ShowServerFailure(const std::string& detail);
  void EndConfigOnlyRun();
  void EndProgram();
  // Stops the server and removes its cache folder (at the program's end).
  void StopServer();
  // Whether a running server listens otherwise than `network` says (the
  // network or this computer only): a change applies at the next start.
  bool ServerReachDiffers(bool network) const { return m_server && network != m_network; }

 private:
  LRESULT OnCmdLineReceived(WPARAM wParam, LPARAM lParam);
  void OnBrowser(wxCommandEvent&);
  void OnSettings(wxCommandEvent&);
  void OnQuit(wxCommandEvent&);
  void OpenBrowser();
  void ToggleTray();
  void ShowTrayIcon(bool running);
  wxMenu* BuildMenu();

  class TTrayIcon;
  std::unique_ptr<TTrayIcon> m_tray;
  bool m_trayAvailable = false;
  bool m_trayActive = false;
  bool m_running = false;
  bool m_menuUsed = false;
  bool m_browser = false;
  bool m_serverUp = false;
  bool m_endRequested = false;
  bool m_network = false;  // the running server listens on every interface
  std::string m_hint;
  TConfigFrm* m_config = nullptr;
  std::unique_ptr<TWebServer> m_server;

  wxDECLARE_EVENT_TABLE();
};
