// The application object of a windowed program and its start.
//
// A program defines one global object of a CWinApp subclass and a main that
// calls AfxWinMain:
//
//   CFilingApp theApp;
//   int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
//
// AfxWinMain starts the toolkit with CP932 as the conversion of every narrow
// string, runs InitInstance, the message loop while it returned TRUE, then
// ExitInstance, whose result is the process's exit code.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <functional>
#include <string>

#include "platform/ui/winuser.h"

class CWinApp : public wxEvtHandler {
 public:
  // The application name; when null it is string resource 57344 of the
  // resource module, else the program file's name.
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // TRUE enters the message loop; FALSE ends the program (after
  // ExitInstance).
  virtual BOOL InitInstance();
  // The exit code; by default the one given to PostQuitMessage (0).
  virtual int ExitInstance();
  // Sees input messages (keys, mouse buttons, mouse moves and wheel) and
  // posted messages before their window does; TRUE swallows the message.
  virtual BOOL PreTranslateMessage(MSG* msg);

  // CP932 application name (message box captions): the name given to the
  // constructor, else string resource 57344, else the program file's name.
  const std::string& GetAppName() const;

  // The main window: closing it ends the message loop. Set by InitInstance.
  wxWindow* m_pMainWnd = nullptr;
  // The command line after the program name, CP932, arguments that hold
  // blanks in double quotes (characters without a CP932 form read "?").
  std::string m_lpCmdLine;

  // Commands no window handled reach the application object's event table
  // (for instance the About command).

 private:
  friend class CToolkitApp;
  mutable std::string m_appName;
};

// The one application object, or null before it is constructed.
CWinApp* AfxGetApp();
// The application's main window, or null.
wxWindow* AfxGetMainWnd();

// Runs the application object (see the top of this file); returns the exit
// code.
int AfxWinMain(int argc, char** argv);

namespace platform::ui {

// Starts the toolkit without running an application object's InitInstance,
// for the GUI test harness and tools that only show dialogs: display
// connection, CP932 conversion, image formats, diagnostics, messages from
// other processes. An application object that exists meanwhile still gets
// the commands no window handled and its pre-translation. False when there
// is no display.
bool StartToolkit(int argc, char** argv);
void StopToolkit();

// The command line (CP932) the application object gets as m_lpCmdLine for
// the program's arguments; for work a program does before AfxWinMain.
std::string CommandLineOf(int argc, char** argv);

// From now on the system's requests to end the program (SIGTERM, SIGINT,
// SIGHUP: a service stopped, a session that ends, Ctrl+C in a terminal) end
// it as PostQuitMessage(0) does, on the UI thread: the message loop ends
// and ExitInstance runs, with everything it cleans up. Call once the
// toolkit runs (InitInstance).
void EndOnTerminationSignals();

// From now on the system's requests to end the program (SIGTERM, SIGINT,
// SIGHUP) first run `last` on the UI thread, then end the program as the
// request does by default. For what must not outlive the program (other
// programs it started); call once the toolkit runs.
void RunBeforeTerminationSignals(std::function<void()> last);

}  // namespace platform::ui
