// The GUI test harness: tests that drive real windows derive their fixture
// from CGuiTest.
//
// For each test the fixture starts the toolkit (once per process, on the
// display the test command provides), turns modal scripting on so that a
// message box or modal dialog without a script fails the test at once
// instead of waiting for a click, turns program errors (a dialog class that
// binds a control its template lacks, a missing resource) into test
// failures, and afterwards fails the test when scripts were left unused and
// destroys the windows it left open. Every wait is bounded. The test body
// runs as a command the user started would: inside one level of event
// handling, so the work that ends with a command (platform/ui/input_off.h)
// ends when the test does.
//
// Register GUI tests with quillary_gui_test() (tests/platform/ui/
// CMakeLists.txt): label "gui", a time limit, and a display of their own
// for tests that inject input or read the screen.
#pragma once

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/input_off.h"
#include "platform/ui/modal_hook.h"

namespace quillary::testing {

class CGuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Ends the test body's level of event handling: from here on the test
  // drives the program as its main loop would.
  void LeaveCommandScope() { m_commandScope.reset(); }

 private:
  std::unique_ptr<platform::ui::CEventScope> m_commandScope;
};

// Runs the event loop (input, painting, timers, posted messages) until
// `done` is true or the time is up; true once `done` answered true.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for a while.
void RunFor(int milliseconds);
// The time left of the test's own (ctest's bound for it, counted from its
// start, display included), less `marginMs` for what comes after a wait:
// a test that waits long asks it, so that its wait ends, and the test
// fails with its own message, before ctest ends it. Ten minutes when the
// test was started without a bound.
int TestTimeLeftMs(int marginMs);

// What the screen shows in `area` (screen coordinates), read at once from the
// display: no event is handled meanwhile.
wxImage CaptureScreen(const wxRect& area);
// A shown window as the screen shows it (a frame with its bars).
wxImage CaptureWindow(wxWindow* window);
// Saves it as <test folder>/screenshots/<name>.png; returns the path, empty
// on failure.
std::string SaveScreenshot(wxWindow* window, const std::string& name);

// Input through the X server, as a user's (needs a display of the test's
// own). Positions are client coordinates of `window`.
void MouseMoveTo(wxWindow* window, wxPoint client);
void ClickAt(wxWindow* window, wxPoint client);
void DragMouse(wxWindow* window, wxPoint from, wxPoint to);
// Gives `window` the keyboard focus, then presses and releases the key.
void PressKey(wxWindow* window, int keyCode, int modifiers = 0);

// Presses Escape `afterMs` from now: a pop-up menu that real input opens
// meanwhile runs its own loop, whose timer closes it so (after `whileOpen`
// looked at what is shown). Pressed() tells that the time came.
class CEscapeLater {
 public:
  explicit CEscapeLater(int afterMs, std::function<void()> whileOpen = nullptr);
  bool Pressed() const { return m_pressed; }

 private:
  wxTimer m_timer;
  bool m_pressed = false;
};

// Brings a top-level window to the front with the focus and waits until it
// is shown.
bool ShowAndActivate(wxWindow* topLevel);

// The texts of the message boxes shown since the modal records were last
// cleared; they are cleared.
std::vector<std::string> TakeMessageBoxTexts();

}  // namespace quillary::testing
