#include "platform/ui/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "platform/text/cp932.h"
#include "platform/ui/drag.h"
#include "platform/ui/input.h"
#include "platform/ui/input_off.h"
#include "platform/ui/log.h"
#include "platform/ui/menu_mnemonics.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_system.h"
#include "platform/ui/wx_text.h"

namespace {

CWinApp* g_app = nullptr;
int g_quitCode = 0;
bool g_quitRequested = false;
int g_exitCode = 0;
bool g_initRan = false;
std::string g_commandLine;

constexpr UINT kAppTitleString = 57344;

// One argument of the program's command line (CP932), written as the
// program's splitters read it: quoted when it holds a blank or a double
// quote; inside the quotes a double quote goes after a backslash, and the
// backslashes just before it or before the closing quote are doubled. A
// double-byte character is copied whole: its trail byte may be a
// backslash's byte.
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c == '\\') {
      ++backslashes;
      out += c;
      continue;
    }
    if (c == '"') out.append(backslashes + 1, '\\');
    backslashes = 0;
    out += c;
    if (platform::text::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < arg.size())
      out += arg[++i];
  }
  out.append(backslashes, '\\');
  return out + "\"";
}

std::string BuildCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += QuoteArgument(platform::text::ToCp932Lossy(argv[i]));
  }
  return line;
}

// When the toolkit opens the display it looks for OpenGL, to choose the
// visuals GL drawing would want: that loads the GL libraries and a software
// renderer with its compiler, a large part of the time before the first
// window can be shown, for windows that never draw with GL. It is told not
// to for its start, unless the user has said otherwise; the variable goes
// again once the toolkit has read it, so that programs started from here
// never see it.
bool g_glTurnedOff = false;

void TurnToolkitGlOff() {
  if (getenv("GDK_GL") != nullptr) return;
  g_glTurnedOff = setenv("GDK_GL", "disable", 0) == 0;
}

void ForgetToolkitGlOff() {
  if (!g_glTurnedOff) return;
  unsetenv("GDK_GL");
  g_glTurnedOff = false;
}

}  // namespace

// The toolkit's application object: prepares the toolkit and, when it runs
// the program, hands control to the program's CWinApp.
class CToolkitApp : public wxApp {
 public:
  explicit CToolkitApp(bool runsApplication) : m_runsApplication(runsApplication) {}

  bool OnInit() override {
    g_initRan = true;
    ForgetToolkitGlOff();
    // The toolkit holds its own connection to the display now.
    platform::ui::ReleaseWindowSystemProbe();
    platform::ui::InstallCp932Conversion();
    platform::ui::InstallToolkitDiagnostics();
    platform::ui::InstallMenuMnemonics();
    platform::ui::UseJapaneseToolkitTexts();
    wxInitAllImageHandlers();
    platform::ui::ConnectCrossProcessMessages(true);
    platform::ui::TrackModalWindows();
    CWinApp* app = g_app;
    if (!m_runsApplication || !app) return true;
    // Views scroll at once, as the system the program was made for does:
    // the toolkit would otherwise glide every scroll a program asks for
    // over a fifth of a second (a window's edit boxes filled, a caret put
    // into view), repainting them all the while, and the screen would keep
    // changing after it has shown what it was asked to. Set for a program
    // only: the toolkit's settings read the user's folders once, and a
    // test sets its own before its windows are made.
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    app->m_lpCmdLine = g_commandLine;
    if (!app->InitInstance()) {
      if (app->m_pMainWnd) app->m_pMainWnd->Destroy();
      g_exitCode = app->ExitInstance();
      m_exited = true;
      Shutdown();
      return false;
    }
    if (wxWindow* main = app->m_pMainWnd) {
      SetTopWindow(main);
      // The loop ends with the main window, as the program expects, even
      // when other top-level windows are still open.
      main->Bind(wxEVT_DESTROY, [this, main](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == main) {
          if (g_app && g_app->m_pMainWnd == main) g_app->m_pMainWnd = nullptr;
          ExitMainLoop();
        }
        event.Skip();
      });
    }
    return true;
  }

  // Every handler the toolkit calls runs inside one level of event handling
  // (see platform/ui/input_off.h).
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                        wxEvent& event) const override {
    platform::ui::CEventScope scope;
    wxApp::CallEventHandler(handler, functor, event);
  }

  int OnRun() override {
    if (g_quitRequested) return g_quitCode;
    return wxApp::OnRun();
  }

  int OnExit() override {
    if (m_runsApplication && g_app && !m_exited) {
      m_exited = true;
      g_exitCode = g_app->ExitInstance();
    }
    Shutdown();
    return wxApp::OnExit();
  }

  // Commands and update requests that no window handled go on to the
  // application object's own handlers.
  bool ProcessEvent(wxEvent& event) override {
    if (wxApp::ProcessEvent(event)) return true;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOUSE_CAPTURE_LOST) return AnswerCaptureLoss(event);
    if (!g_app || m_inApplication || (type != wxEVT_MENU && type != wxEVT_UPDATE_UI)) {
      return false;
    }
    m_inApplication = true;
    const bool handled = g_app->ProcessEventLocally(event);
    m_inApplication = false;
    return handled;
  }

  bool ProcessIdle() override {
    platform::ui::NoteIdle();
    return wxApp::ProcessIdle();
  }

  int FilterEvent(wxEvent& event) override {
    // Every drag of the program ends by one rule, whichever window runs it.
    if (platform::ui::FilterDragEvent(event)) return Event_Processed;
    platform::ui::NoteInputKeys(event);
    if (!g_app || m_inPreTranslate) return Event_Skip;
    MSG msg;
    if (!platform::ui::TranslateInputEvent(event, msg)) return Event_Skip;
    m_inPreTranslate = true;
    const BOOL consumed = g_app->PreTranslateMessage(&msg);
    m_inPreTranslate = false;
    return consumed ? Event_Processed : Event_Skip;
  }

  void Shutdown() { platform::ui::ConnectCrossProcessMessages(false); }

  // A window that held the mouse lost it (a menu or another window took it)
  // and had no handler of its own for that: any window that takes the mouse
  // (the toolkit's own controls for their drags among them) is answered
  // here, and is told with WM_CAPTURECHANGED, as the system tells the window
  // that loses the capture, so that it ends what it held the mouse for.
  static bool AnswerCaptureLoss(wxEvent& event) {
    if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject()))
      platform::ui::DispatchWindowMessage(window, WM_CAPTURECHANGED, 0, 0);
    return true;
  }

 private:
  bool m_runsApplication;
  bool m_exited = false;
  bool m_inPreTranslate = false;
  bool m_inApplication = false;
};

CWinApp::CWinApp(const char* appName) : m_appName(appName ? appName : "") {
  if (!g_app) g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

const std::string& CWinApp::GetAppName() const {
  if (m_appName.empty()) {
    m_appName = platform::ui::LoadResourceString(kAppTitleString);
    if (m_appName.empty() && wxTheApp) {
      m_appName = platform::text::ToCp932Lossy(std::string(wxTheApp->GetAppName().utf8_str()));
    }
  }
  return m_appName;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return g_quitCode; }

BOOL CWinApp::PreTranslateMessage(MSG*) { return FALSE; }

CWinApp* AfxGetApp() { return g_app; }

wxWindow* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

int AfxWinMain(int argc, char** argv) {
  if (!g_app) {
    platform::ui::LogLine("no application object");
    return 1;
  }
  g_exitCode = 0;
  g_initRan = false;
  // Without a window system the toolkit would abort the process.
  if (!platform::ui::WindowSystemReachable()) return 1;
  // From the arguments as the system gave them (UTF-8): the toolkit's copy
  // is converted by the C library's locale, which may turn every Japanese
  // character into "_".
  g_commandLine = BuildCommandLine(argc, argv);
  wxApp::SetInstance(new CToolkitApp(true));
  // Messages of the toolkit go to the log from the start: a toolkit that
  // cannot reach the display would otherwise show its complaint in a
  // message box, which ends the program with a trap instead of the
  // message below.
  platform::ui::InstallToolkitLog();
  TurnToolkitGlOff();
  wxEntry(argc, argv);
  ForgetToolkitGlOff();
  platform::ui::ReleaseWindowSystemProbe();
  if (!g_initRan) {
    // The toolkit could not start (no display); InitInstance never ran.
    platform::ui::LogLine("the window system cannot be reached");
    return 1;
  }
  return g_exitCode;
}

void PostQuitMessage(int exitCode) {
  platform::ui::CancelDragForQuit();
  g_quitCode = exitCode;
  g_quitRequested = true;
  if (wxTheApp) wxTheApp->ExitMainLoop();
}

namespace platform::ui {

bool PreTranslatePostedMessage(MSG& msg) { return g_app && g_app->PreTranslateMessage(&msg); }

std::string CommandLineOf(int argc, char** argv) { return BuildCommandLine(argc, argv); }

bool StartToolkit(int argc, char** argv) {
  if (wxTheApp) return true;
  if (!WindowSystemReachable()) return false;
  wxApp::SetInstance(new CToolkitApp(false));
  TurnToolkitGlOff();
  if (!wxEntryStart(argc, argv)) {
    ForgetToolkitGlOff();
    platform::ui::ReleaseWindowSystemProbe();
    return false;
  }
  return wxTheApp->CallOnInit();
}

void EndOnTerminationSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The toolkit's main loop takes the signals and calls back on its own
  // thread, where ending the loop is safe.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          PostQuitMessage(0);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

void RunBeforeTerminationSignals(std::function<void()> last) {
  static std::function<void()> action;
  const bool installed = static_cast<bool>(action);
  action = std::move(last);
  if (installed) return;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          const int received = GPOINTER_TO_INT(data);
          if (action) action();
          ::signal(received, SIG_DFL);
          raise(received);
          return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(signal));
  }
}

void StopToolkit() {
  if (!wxTheApp) return;
  wxTheApp->OnExit();
  wxEntryCleanup();
}

}  // namespace platform::ui
