// The main program's application object: one instance per user (a later
// start hands its command line to the running one and ends), the program's
// paths written for other programs, first-run steps, work folders, the main
// frame's creation and the hand-over of this start's own request to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/registry/profile.h"
#include "platform/ui/app.h"
#include "platform/ui/frame.h"
#include "resources/quillary/command_ids.h"

// The names of the single-instance objects.
inline constexpr const char kInstanceMutexName[] = "VLTQuillfile4Inst";
inline constexpr const char kInstanceWindowProperty[] = "VLTQuillfile4Tag";
// The profile's company key and the section of the paths for other programs.
inline constexpr const char kRegistryKey[] = "Veltrasoft";
inline constexpr const char kImporterSection[] = "Importer";
// The main frame's caption and base title.
inline constexpr const char kMainFrameTitle[] = "Quillary v.7.0";
// The frame resource (menu, accelerators, icon, title) and the About box.
inline constexpr UINT kMainFrameResourceId = 128;
inline constexpr UINT IDD_ABOUTBOX = 197;
using resources::cmd::ID_APP_ABOUT;
// Frame commands start-up sends or posts (the automatic update).
using resources::cmd::ID_ASYNC_UPDATE_CHECK;
using resources::cmd::ID_FIRST_RUN_UPDATE;

// What start-up and the About command ask of the main frame beyond
// CFrameWnd. The main frame (CMainFrame, app/main_frame.h) implements it and
// shows the splash window (CSplashWnd::ShowSplashScreen, app/splash_wnd.h)
// in its OnCreate; for a frame that does not implement it (the plain window
// used until the main frame exists) start-up shows the splash itself and
// skips these steps.
class IStartupFrame {
 public:
  virtual ~IStartupFrame() = default;
  // Stores the caption start-up set, the base of later captions.
  virtual void SetBaseTitle(const std::string& title) = 0;
  // Clears AppBusy and works the requests that arrived meanwhile.
  virtual void ProcessImportQueue() = 0;
  // Rebuilds the browser's folder tree: tree mode 0 without reload, then
  // the mode chosen in the tree-mode combo box with reload.
  virtual void RebuildFolderTree() = 0;
  // Ends the programs the frame started that end with it (the web viewer
  // server), when the program ends without its window being closed.
  virtual void EndCompanionPrograms() {}
};

// A request found on a command line.
struct CommandLineRequest {
  enum Kind { None, Scanning, Zm2Convert, Import, Url, ScannerButton, PathList };
  Kind kind = None;
  // The registered message of the request (0 for None).
  UINT message = 0;
  // The message a later start shows when the hand-over fails; null when
  // its result is not looked at.
  const char* failureText = nullptr;
};

// Finds the request of a command line: the switches "/Scanning",
// "/ZM2.Import", "/Import", "/Url", "/RBX4Scanner" in that order, each only
// as a whole argument (split by the Windows command-line rules, so a link
// that contains "/Import" is not a switch), else a path list when the line
// is not blank. The switches are compared with their case.
CommandLineRequest FindCommandLineRequest(const std::string& commandLine);

// The line a later start hands to the running program, whose working
// folder is another: each argument of a path list that is a path made the
// full path it names in this start's working folder (a relative name, "~",
// a drive-relative name), in the arguments' order. An argument that begins
// with "/" (a full path, or a switch) goes as it stands. The lines of the
// other requests, whose arguments name nothing in the working folder (a
// description in the import folder, a link), and a line that cannot be
// split go unchanged.
std::string CommandLineForRunningInstance(const std::string& commandLine);

// True when the line asks for a start this program has no meaning for
// (an embedded or automation start, /RegServer, /UnregServer: no COM server
// here); start-up then ends at once with exit code 0.
bool IsComServerCommandLine(const std::string& commandLine);

// The name of the single-instance mutex. Settings and data belong to the
// user here, so the mutex does too: a bare name, which lives in the user's
// runtime folder (each user, and each private environment, runs an instance
// of its own). The converter checks the same name.
std::string InstanceMutexName();

// The running main frame: the first top-level window of the user's
// processes that carries the window property kInstanceWindowProperty; null
// when there is none.
HWND FindRunningMainFrame();

// What a later start does: brings the running frame to the front and hands
// it this start's request (the whole command line in a shared-memory
// string). Without a running frame (the converter holds the mutex, or the
// frame is not up yet) it says so. 0 when handed over or nothing to hand
// over, 1 no running frame, 2 the hand-over failed (the failure shown).
int HandOverToRunningInstance(const std::string& commandLine);

class CFilingApp : public CWinApp {
 public:
  CFilingApp();
  ~CFilingApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // The splash window sees every input message first.
  BOOL PreTranslateMessage(MSG* msg) override;

  // ID_APP_ABOUT: the About box, with the busy flag set meanwhile.
  void OnAppAbout();

  // True when the user may write under HKLM "SOFTWARE\Veltrasoft\Quillfile\7.0".
  static bool HasMachineWriteAccess();

  // The registry profile (HKCU "Software\Veltrasoft\Quillfile7\<section>").
  CProfile& Profile() { return m_profile; }
  const CProfile& Profile() const { return m_profile; }
  int GetProfileInt(const char* section, const char* entry, int defaultValue) const {
    return m_profile.GetProfileInt(section, entry, defaultValue);
  }
  std::string GetProfileString(const char* section, const char* entry,
                               const char* defaultValue = nullptr) const {
    return m_profile.GetProfileString(section, entry, defaultValue);
  }
  BOOL WriteProfileInt(const char* section, const char* entry, int value) {
    return m_profile.WriteProfileInt(section, entry, value);
  }
  BOOL WriteProfileString(const char* section, const char* entry, const char* value) {
    return m_profile.WriteProfileString(section, entry, value);
  }

  // Makes the main frame (not yet created); set by main() before
  // AfxWinMain. Unset: a plain frame window.
  std::function<CFrameWnd*()> m_createMainFrame;

  // True when this start's command line carried a request; the start-up
  // restore then skips its backup.
  BYTE m_startedWithRequest = FALSE;
  // The help file (the program folder's "Quillaryhelp.chm").
  std::string m_helpFilePath;

 private:
  bool CreateMainWindow();
  void ForwardOwnRequest();
  void OnAboutCommand(wxCommandEvent& event);

  CProfile m_profile;
  HANDLE m_instanceMutex = nullptr;
  // The mutex made again after the first-run conversion; held until exit.
  HANDLE m_instanceMutexAgain = nullptr;

  wxDECLARE_EVENT_TABLE();
};

// The program's application object.
CFilingApp& TheApp();
