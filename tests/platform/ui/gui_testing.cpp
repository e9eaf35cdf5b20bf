/*
 * Drives real windows inside one process: it starts the toolkit on first use, then has tests turn
 * the event loop by hand instead of entering a main loop. The fixture brackets each test with
 * handlers that turn program errors and unscripted modal windows into failures. Waiting, showing,
 * capturing and simulated input all come down to one function that turns the loop, so handlers run
 * while a helper waits. The input helpers pause after each action so that its events are handled
 * before the next is sent.
 */
#include "tests/platform/ui/gui_testing.h"

#include <gdk/gdk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/time.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "platform/text/cp932.h"
#include "platform/ui/app.h"
#include "platform/ui/log.h"

namespace quillary::testing {
namespace {

// The toolkit lives for the whole test program; the tests share one event
// loop that the helpers below drive.
bool StartOnce() {
  // The static initialiser runs once per process, so a failed start is remembered too: later tests
  // get false without a second try.
  static bool started = [] {
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    if (!platform::ui::StartToolkit(1, argv)) return false;
    wxEventLoopBase::SetActive(new wxGUIEventLoop);
    return true;
  }();
  return started;
}

// No main loop is running, so posted events and idle work need their own calls after the yield.
// Idle work matters even to TearDown: a top-level window's Destroy() normally leaves the deletion
// to it.
void Turn() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
  if (wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

long long NowMs() { return wxGetLocalTimeMillis().GetValue(); }

}  // namespace

void CGuiTest::SetUp() {
  // A failure here skips the rest of SetUp and the test body, but TearDown still runs, then with
  // an empty m_commandScope.
  ASSERT_TRUE(StartOnce()) << "no X display: GUI tests run under a virtual display "
                              "(tests/platform/ui/run_on_display, tools/test)";
  m_commandScope = std::make_unique<platform::ui::CEventScope>();
  platform::ui::SetProgramErrorHandler(
      [](const std::string& message) { ADD_FAILURE() << "program error: " << message; });
  platform::ui::EnableModalScripting(
      [](const platform::ui::ModalRecord& record, const std::string& why) {
        ADD_FAILURE() << "unscripted modal window (" << why << "): caption \""
                      << platform::text::ToUtf8Lossy(record.caption) << "\" text \""
                      << platform::text::ToUtf8Lossy(record.text) << "\"";
      });
}

void CGuiTest::TearDown() {
  // Ended first, so that work run by the end of the scope still meets the scripting and the error
  // handler, and can still use up scripts before they are counted.
  m_commandScope.reset();
  const size_t unused = platform::ui::PendingModalScripts();
  EXPECT_EQ(0u, unused) << "scripted answers left unused";
  for (wxWindow* window : wxTopLevelWindows) window->Destroy();
  RunUntil([] { return wxTopLevelWindows.empty(); }, 3000);
  platform::ui::DisableModalScripting();
  platform::ui::SetProgramErrorHandler({});
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  // `done` may have effects (collecting a child process, taking a queued
  // item): its first true answer is the answer, so it is never asked again.
  const long long deadline = NowMs() + timeoutMs;
  // The condition is asked before the clock is read, so a timeout of 0 still asks once but turns
  // no event.
  for (;;) {
    if (done()) return true;
    if (NowMs() >= deadline) return false;
    Turn();
    if (done()) return true;
    wxMilliSleep(2);
  }
}

int TestTimeLeftMs(int marginMs) {
  long long left = 10 * 60 * 1000LL;
  if (const char* deadline = std::getenv("QUILLARY_TEST_DEADLINE")) {
    // The variable holds whole seconds since the epoch: with a deadline 90 seconds ahead and a
    // margin of 5000 the result is 85000.
    left = std::atoll(deadline) * 1000 - static_cast<long long>(std::time(nullptr)) * 1000;
  }
  // A deadline already past gives 0 rather than a negative wait, and the cap of one day (86400000)
  // keeps the value within an int.
  return static_cast<int>(std::clamp(left - marginMs, 0LL, 24LL * 3600 * 1000));
}

void RunFor(int milliseconds) {
  const long long deadline = NowMs() + milliseconds;
  while (NowMs() < deadline) {
    Turn();
    wxMilliSleep(2);
  }
}

bool ShowAndActivate(wxWindow* topLevel) {
  topLevel->Show();
  topLevel->Raise();
  if (!RunUntil([&] { return topLevel->IsShownOnScreen(); }, 3000)) return false;
  topLevel->SetFocus();
  RunFor(100);
  return true;
}

wxImage CaptureScreen(const wxRect& area) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y,
                                                 area.width, area.height);
  if (!pixbuf) return wxImage();
  wxImage image(area.width, area.height);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may be padded, so each starts at a multiple of the stride, not of width times channels; a
  // fourth channel is stepped over.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < area.height; ++y) {
    const guchar* p = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < area.width; ++x, p += channels) image.SetRGB(x, y, p[0], p[1], p[2]);
  }
  g_object_unref(pixbuf);
  return image;
}

wxImage CaptureWindow(wxWindow* window) {
  window->Refresh();
  window->Update();
  RunFor(50);
  // The whole window as the screen shows it: with its menu, tool and status
  // bars for a frame.
  // Read from the display each time: the toolkit's screen drawing context
  // keeps the first picture it took of the screen for the whole process.
  return CaptureScreen(window->GetScreenRect());
}

std::string SaveScreenshot(wxWindow* window, const std::string& name) {
  const wxImage image = CaptureWindow(window);
  if (!image.IsOk()) return {};
  wxFileName path(wxGetCwd(), wxString::FromUTF8(name + ".png"));
  path.AppendDir("screenshots");
  if (!path.Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) return {};
  if (!image.SaveFile(path.GetFullPath(), wxBITMAP_TYPE_PNG)) return {};
  return std::string(path.GetFullPath().utf8_str());
}

void MouseMoveTo(wxWindow* window, wxPoint client) {
  wxUIActionSimulator simulator;
  simulator.MouseMove(window->ClientToScreen(client));
  RunFor(30);
}

CEscapeLater::CEscapeLater(int afterMs, std::function<void()> whileOpen) {
  // The timer is a member and its own event handler, so destroying this object before the time
  // comes stops it and no key is sent.
  m_timer.Bind(wxEVT_TIMER, [this, whileOpen = std::move(whileOpen)](wxTimerEvent&) {
    m_pressed = true;
    if (whileOpen) whileOpen();
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  m_timer.StartOnce(afterMs);
}

void ClickAt(wxWindow* window, wxPoint client) {
  MouseMoveTo(window, client);
  wxUIActionSimulator simulator;
  simulator.MouseClick();
  RunFor(30);
}

void DragMouse(wxWindow* window, wxPoint from, wxPoint to) {
  wxUIActionSimulator simulator;
  MouseMoveTo(window, from);
  simulator.MouseDown();
  RunFor(30);
  // In steps, as a hand moves it.
  for (int i = 1; i <= 4; ++i) {
    // Multiplying before dividing makes the last step land on `to`: a drag by (100, 40) passes
    // (25, 10), (50, 20) and (75, 30).
    MouseMoveTo(window, from + (to - from) * i / 4);
  }
  simulator.MouseUp();
  RunFor(30);
}

void PressKey(wxWindow* window, int keyCode, int modifiers) {
  // Without a window manager the keyboard follows the pointer: keep it over
  // the window's top-level window.
  wxWindow* top = wxGetTopLevelParent(window);
  if (top && !top->GetScreenRect().Contains(wxGetMousePosition())) {
    MouseMoveTo(top, wxPoint(top->GetClientSize().x / 2, top->GetClientSize().y / 2));
  }
  // The focus change is given time to be handled before the key is sent, or the key could reach
  // the control that had the focus before.
  window->SetFocus();
  RunFor(30);
  wxUIActionSimulator simulator;
  simulator.Char(keyCode, modifiers);
  RunFor(50);
}

std::vector<std::string> TakeMessageBoxTexts() {
  std::vector<std::string> texts;
  for (const auto& record : platform::ui::ModalRecords())
    if (record.kind == platform::ui::ModalKind::MessageBox) texts.push_back(record.text);
  // This drops records of every kind, not only message boxes, so a test that needs the others must
  // read them first.
  platform::ui::ClearModalRecords();
  return texts;
}

}  // namespace quillary::testing
