#include "app/splash_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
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

}  // namespace

wxBEGIN_EVENT_TABLE(CSplashWnd, wxFrame) EVT_PAINT(CSplashWnd::OnPaint)
    ON_MESSAGE(WM_TIMER, CSplashWnd::OnTimer) wxEND_EVENT_TABLE()

        CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd() {
  if (g_splash == this) g_splash = nullptr;
}

void CSplashWnd::EnableSplashScreen(bool enable) { g_enabled = enable; }

CSplashWnd* CSplashWnd::Current() { return g_splash; }

void CSplashWnd::ShowSplashScreen(wxWindow* parent) {
  if (!g_enabled || g_splash) return;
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
  std::unique_ptr<wxGUIEventLoop> temporary;
  std::unique_ptr<wxEventLoopActivator> activate;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop) {
    temporary = std::make_unique<wxGUIEventLoop>();
    activate = std::make_unique<wxEventLoopActivator>(temporary.get());
    loop = temporary.get();
  }
  const wxLongLong until = wxGetLocalTimeMillis() + kPaintWaitMs;
  while (!m_painted && wxGetLocalTimeMillis() < until) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (!m_painted) wxMilliSleep(2);
  }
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
