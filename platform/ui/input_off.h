// Taking a window's input away for a long command, and giving it back on
// every way out.
//
// A long command (a scan, a registration, an import) keeps the main window
// from taking input while it works and pumps the window system meanwhile.
// Whatever takes the input away holds a CInputOff for that time: while one
// or more of them stand for a window, it is disabled; when the last one
// goes, the window is enabled again, whatever happened in between (a modal
// dialog that disabled and enabled it, another command's guard, an early
// return or an exception). The state found at the start is never restored:
// a window found disabled by a modal dialog that has ended since would stay
// dead for good.
//
// Work that must not outlive the event that started it (an engine that
// holds the window's busy state) is ended by the hooks of
// AfterOutermostEvent, which run each time the program is back in its main
// loop: after an event handler that was not called from inside another one.
#pragma once

#include <wx/window.h>

#include <functional>

#include "platform/win/wintypes.h"

namespace platform::ui {

class CInputOff {
 public:
  CInputOff() = default;
  explicit CInputOff(HWND window);
  explicit CInputOff(wxWindow* window);
  ~CInputOff();
  CInputOff(CInputOff&& other) noexcept;
  CInputOff& operator=(CInputOff&& other) noexcept;
  CInputOff(const CInputOff&) = delete;
  CInputOff& operator=(const CInputOff&) = delete;

  // Gives the input back now (when this was the last guard of the window).
  void Release();
  bool Holds() const { return m_window != nullptr; }

 private:
  HWND m_window = nullptr;
};

// How many guards hold the window's input away.
int InputOffCount(HWND window);

// Adds work that runs each time the program is back in its main loop after
// an event (see the top of this file). The hooks live as long as the
// program; a hook that dispatches events does not run the hooks again.
void AfterOutermostEvent(std::function<void()> hook);

// One level of event handling: the toolkit's event dispatch makes one around
// every handler it calls; when the outermost goes, the hooks run. The GUI
// test harness makes one around each test body, which plays the part of a
// command the user started.
class CEventScope {
 public:
  CEventScope();
  ~CEventScope();
  CEventScope(const CEventScope&) = delete;
  CEventScope& operator=(const CEventScope&) = delete;
};

}  // namespace platform::ui
