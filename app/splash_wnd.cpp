#include "app/splash_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/mstream.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <memory>
#include <vector>

#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace {

CSplashWnd* g_splash = nullptr;
bool g_enabled = false;
constexpr UINT_PTR kTimerId = 1;

// The whole file, or empty when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::vector<unsigned char> data;
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  if (size != INVALID_FILE_SIZE && high == 0 && size <= 64u * 1024 * 1024) {
    data.resize(size);
    DWORD read = 0;
    if (!ReadFile(file, data.data(), size, &read, nullptr) || read != size) data.clear();
  }
  CloseHandle(file);
  return data;
}

// What the splash uncovered is painted now; the rest of the main window
// stays as it is (it was painted already and is not painted again).
void UpdateMainWindow() {
  if (wxWindow* main = AfxGetMainWnd()) main->Update();
}

// Lets the window system's own events (mapping, sizes, paints) be handled
// until `done` says so or `ms` passed, in start-up's steps too, where no
// event loop runs yet: no input, timer, posted message or pending event of
// the program runs meanwhile. Requests the program made go to the window
// system on the way.
template <typename Done>
void HandleWindowSystemEvents(long ms, Done done) {
  std::unique_ptr<wxGUIEventLoop> temporary;
  std::unique_ptr<wxEventLoopActivator> activate;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop) {
    temporary = std::make_unique<wxGUIEventLoop>();
    activate = std::make_unique<wxEventLoopActivator>(temporary.get());
    loop = temporary.get();
  }
  const wxLongLong until = wxGetLocalTimeMillis() + ms;
  for (;;) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (done() || wxGetLocalTimeMillis() >= until) break;
    wxMilliSleep(2);
  }
}

// Another window of the program coming on the screen while the splash is
// up: a modal one (message boxes, dialogs, the toolkit's choosers) before
// it shows, any other (a progress, a modeless dialog) as it shows.
class CSplashGivesWay : public wxModalDialogHook, public wxEventFilter {
 public:
  static void Install() {
    static CSplashGivesWay* installed = [] {
      auto* hook = new CSplashGivesWay;  // lives as long as the program
      hook->Register();
      wxEvtHandler::AddFilter(hook);
      return hook;
    }();
    (void)installed;
  }

 protected:
  int Enter(wxDialog*) override {
    CSplashWnd::HideSplashScreenNow();
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_SHOW || !g_splash) return Event_Skip;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    auto& shown = static_cast<wxShowEvent&>(event);
    // The window the splash stands over (the main frame) comes with it.
    if (shown.IsShown() && window && window->IsTopLevel() && window != g_splash &&
        window != g_splash->GetParent())
      CSplashWnd::HideSplashScreenNow();
    return Event_Skip;
  }
};

}  // namespace

wxBEGIN_EVENT_TABLE(CSplashWnd, wxFrame) EVT_PAINT(CSplashWnd::OnPaint)
    ON_MESSAGE(WM_TIMER, CSplashWnd::OnTimer) wxEND_EVENT_TABLE()

        CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd() {
  if (g_splash == this) g_splash = nullptr;
}

void CSplashWnd::EnableSplashScreen(bool enable) { g_enabled = enable; }

CSplashWnd* CSplashWnd::Current() { return g_splash; }

void CSplashWnd::HideSplashScreenNow() {
  CSplashWnd* splash = g_splash;
  if (!splash) return;
  splash->HideSplashScreen();
  // The window system takes the splash off the screen before this returns.
  HandleWindowSystemEvents(kPaintWaitMs, [] { return true; });
}

void CSplashWnd::ShowSplashScreen(wxWindow* parent) {
  if (!g_enabled || g_splash) return;
  CSplashGivesWay::Install();
  auto* splash = new CSplashWnd;
  g_splash = splash;
  if (!splash->LoadSplashBitmap(StandardFolders().program + kPictureFile) ||
      !splash->Create(parent)) {
    delete splash;  // clears g_splash
    return;
  }
  splash->WaitUntilPainted();
}

// Only what the window system reports about windows (mapping, sizes,
// paints) is handled meanwhile: no input, timer, posted message or pending
// event of the program runs inside start-up's steps.
void CSplashWnd::WaitUntilPainted() {
  HandleWindowSystemEvents(kPaintWaitMs, [this] { return m_painted; });
  // What the paint drew goes to the window system now, not with the next
  // request of the steps that follow.
  Update();
}

bool CSplashWnd::LoadSplashBitmap(const std::string& path) {
  std::vector<unsigned char> data = ReadWholeFile(path);
  if (data.empty()) return false;
  wxMemoryInputStream stream(data.data(), data.size());
  wxLogNull quiet;  // a damaged picture means no splash, not a log window
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_BMP) || !image.IsOk()) return false;
  m_picture = wxBitmap(image);
  return m_picture.IsOk();
}

bool CSplashWnd::Create(wxWindow* parent) {
  const long style =
      wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | (parent ? wxFRAME_FLOAT_ON_PARENT : 0);
  if (!wxFrame::Create(parent, wxID_ANY, wxString(), wxPoint(0, 0),
                       wxSize(m_picture.GetWidth(), m_picture.GetHeight()), style))
    return false;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetClientSize(m_picture.GetWidth(), m_picture.GetHeight());
  // Centred on the owner as the framework centres a window, else on the
  // screen.
  if (parent && parent->IsShown())
    CentreOnParent();
  else
    CentreOnScreen();
  Show();
  // Without a window manager GTK shows a frame without children at 1 x 1
  // until its size is set again once it is shown.
  SetClientSize(m_picture.GetWidth(), m_picture.GetHeight());
  SetTimer(platform::ui::GetHwnd(this), kTimerId, kShowTimeMs, nullptr);
  return true;
}

void CSplashWnd::HideSplashScreen() {
  KillTimer(platform::ui::GetHwnd(this), kTimerId);
  if (g_splash == this) g_splash = nullptr;
  Hide();
  Destroy();  // the object goes with its window
  UpdateMainWindow();
}

void CSplashWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(m_picture, 0, 0, false);
  m_painted = true;
}

LRESULT CSplashWnd::OnTimer(WPARAM id, LPARAM) {
  if (id == kTimerId) HideSplashScreen();
  return 0;
}

BOOL CSplashWnd::PreTranslateAppMessage(MSG* msg) {
  if (!g_splash || !msg) return FALSE;
  switch (msg->message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      g_splash->HideSplashScreen();
      return TRUE;
    default:
      return FALSE;
  }
}
