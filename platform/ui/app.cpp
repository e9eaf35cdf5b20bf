#include "platform/ui/app.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <atomic>

#include "platform/text/cp932.h"
#include "platform/ui/input.h"
#include "platform/ui/log.h"
#include "platform/ui/resource.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/wx_text.h"

namespace {

CWinApp* g_app = nullptr;
int g_quitCode = 0;
bool g_quitRequested = false;
int g_exitCode = 0;
bool g_initRan = false;

constexpr UINT kAppTitleString = 57344;

std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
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

void PrepareToolkit() {
  platform::ui::InstallCp932Conversion();
  platform::ui::InstallToolkitDiagnostics();
  wxInitAllImageHandlers();
}

}  // namespace

// The toolkit's application object: hands control to the program's CWinApp.
class CToolkitApp : public wxApp {
 public:
  bool OnInit() override {
    g_initRan = true;
    PrepareToolkit();
    CWinApp* app = g_app;
    if (!app) return true;
    SetNextHandler(app);
    if (app->m_appName.empty()) {
      app->m_appName = platform::ui::LoadResourceString(kAppTitleString);
      if (app->m_appName.empty()) {
        app->m_appName = platform::text::ToCp932Lossy(std::string(GetAppName().utf8_str()));
      }
    }
    app->m_lpCmdLine = BuildCommandLine(argc, argv);
    if (!app->InitInstance()) {
      if (app->m_pMainWnd) app->m_pMainWnd->Destroy();
      g_exitCode = app->ExitInstance();
      m_exited = true;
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

  int OnRun() override {
    if (g_quitRequested) return g_quitCode;
    return wxApp::OnRun();
  }

  int OnExit() override {
    if (g_app && !m_exited) {
      m_exited = true;
      g_exitCode = g_app->ExitInstance();
    }
    return wxApp::OnExit();
  }

  int FilterEvent(wxEvent& event) override {
    if (!g_app || m_inPreTranslate) return Event_Skip;
    MSG msg;
    if (!platform::ui::TranslateInputEvent(event, msg)) return Event_Skip;
    m_inPreTranslate = true;
    BOOL consumed = g_app->PreTranslateMessage(&msg);
    m_inPreTranslate = false;
    return consumed ? Event_Processed : Event_Skip;
  }

 private:
  bool m_exited = false;
  bool m_inPreTranslate = false;
};

CWinApp::CWinApp(const char* appName) : m_appName(appName ? appName : "") {
  if (!g_app) g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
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
  wxApp::SetInstance(new CToolkitApp);
  wxEntry(argc, argv);
  if (!g_initRan) {
    // The toolkit could not start (no display); InitInstance never ran.
    platform::ui::LogLine("the window system cannot be reached");
    return 1;
  }
  return g_exitCode;
}

void PostQuitMessage(int exitCode) {
  g_quitCode = exitCode;
  g_quitRequested = true;
  if (wxTheApp) wxTheApp->ExitMainLoop();
}

namespace platform::ui {

bool PreTranslatePostedMessage(MSG& msg) { return g_app && g_app->PreTranslateMessage(&msg); }

namespace {

// No command-line parsing of its own: the host's arguments are not ours.
class CBareApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

bool StartToolkit(int argc, char** argv) {
  if (wxTheApp) return true;
  wxApp::SetInstance(new CBareApp);
  if (!wxEntryStart(argc, argv)) return false;
  PrepareToolkit();
  return wxTheApp->CallOnInit();
}

void StopToolkit() {
  if (!wxTheApp) return;
  wxTheApp->OnExit();
  wxEntryCleanup();
}

}  // namespace platform::ui
