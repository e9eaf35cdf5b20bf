// The demonstration program of the window framework: a frame with menus,
// accelerators, a tool bar and a status bar; a browser-like child that
// takes some commands before the frame; a view that paints with the drawing
// helpers and draws a rubber band; a settings dialog with data exchange and
// a modeless progress dialog that pumps messages.
#pragma once

#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/draw.h"
#include "platform/ui/frame.h"
#include "platform/ui/window.h"

class wxGauge;

// Posted by the frame to itself when it is created; handled once the
// message loop runs.
constexpr UINT WM_DEMO_STARTUP = WM_USER + 27;
// wParam is noted in the frame's log, so tests can see the order.
constexpr UINT WM_DEMO_NOTE = WM_USER + 60;

// Registered message "QuillaryDemoPing": answers 1 + wParam.
extern UINT g_demoPingMessage;
// Registers the demo's messages (once).
void RegisterDemoMessages();

class CDemoView : public wxWindow {
 public:
  explicit CDemoView(wxWindow* parent);

  bool m_gradient = true;
  const platform::ui::CXorFrames& Band() const { return m_band; }
  RECT LastBand() const { return m_lastBand; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
  void EndBand();

  platform::ui::CXorFrames m_band{this};
  bool m_banding = false;
  wxPoint m_anchor;
  RECT m_current{};
  RECT m_lastBand{};

  wxDECLARE_EVENT_TABLE();
};

// Stands for the browser window: the frame offers it every command first.
class CDemoBrowser : public wxWindow {
 public:
  CDemoBrowser(wxWindow* parent, std::vector<std::string>* log);
  CDemoView* GetView() { return m_view; }

 private:
  void OnCopy(wxCommandEvent& event);
  void OnSelectAll(wxCommandEvent& event);
  void OnUpdateSelectAll(wxUpdateUIEvent& event);

  std::vector<std::string>* m_log;
  CDemoView* m_view;

  wxDECLARE_EVENT_TABLE();
};

class CDemoFrame : public CFrameWnd {
 public:
  CDemoFrame() = default;
  int OnCreate() override;

  CDemoBrowser* GetBrowser() { return m_browser; }

  // What ran, in order ("frame:delete", "note:3", ...).
  std::vector<std::string> m_log;
  bool m_locked = false;
  bool m_editKeys = false;
  bool m_startupDone = false;
  int m_pings = 0;
  bool m_pingOnUiThread = false;
  int m_progressReached = -1;
  bool m_progressCancelled = false;
  bool m_ownerDisabledDuringProgress = false;
  std::string m_name = "サンプル";
  int m_count = 10;
  int m_showGradient = 1;
  int m_viewKind = 0;
  int m_sort = 0;

 private:
  void OnFileNew(wxCommandEvent& event);
  void OnShowMessage(wxCommandEvent& event);
  void OnSettings(wxCommandEvent& event);
  void OnProgress(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnSelectAll(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnUpdateDelete(wxUpdateUIEvent& event);
  void OnLock(wxCommandEvent& event);
  void OnUpdateLock(wxUpdateUIEvent& event);
  void OnSwitchKeys(wxCommandEvent& event);
  void OnUpdateSwitchKeys(wxUpdateUIEvent& event);
  void OnGradient(wxCommandEvent& event);
  void OnUpdateGradient(wxUpdateUIEvent& event);
  void OnLaunch(wxCommandEvent& event);
  void OnUpdateLaunch(wxUpdateUIEvent& event);
  void OnEditKeysCommand(wxCommandEvent& event);
  LRESULT OnStartup(WPARAM wParam, LPARAM lParam);
  LRESULT OnNote(WPARAM wParam, LPARAM lParam);
  LRESULT OnPing(WPARAM wParam, LPARAM lParam);

  CDemoBrowser* m_browser = nullptr;

  wxDECLARE_EVENT_TABLE();
};

class CDlgDemoSettings : public CDialog {
 public:
  explicit CDlgDemoSettings(wxWindow* parent);

  std::string m_name;
  int m_count = 0;
  int m_showGradient = 0;
  int m_viewKind = 0;
  int m_sort = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
};

// A modeless progress dialog in the manner of the program's: it disables
// its owner while it exists, pumps messages whenever the operation reports
// progress or asks for a cancel, and remembers a Cancel press.
class CDlgDemoProgress : public CDialog {
 public:
  CDlgDemoProgress();
  ~CDlgDemoProgress() override;

  BOOL Create(wxWindow* parent);
  BOOL DestroyWindow() override;
  int SetPos(int position);
  BOOL IsCancelled();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override {}
  void OnCancel() override { m_cancelled = true; }

 private:
  HWND m_owner = nullptr;
  bool m_ownerDisabled = false;
  bool m_cancelled = false;
  wxGauge* m_bar = nullptr;
};

class CDemoApp : public CWinApp {
 public:
  CDemoApp() = default;
  BOOL InitInstance() override;
  int ExitInstance() override;

  // Exit code the demo ends with right after its start-up message ran
  // (-1: keep running).
  int m_quitAfterStartup = -1;
  bool m_exitInstanceRan = false;

 private:
  void OnAppAbout(wxCommandEvent& event);

  wxDECLARE_EVENT_TABLE();
};
