// Holding a window's painting while its layout changes, so that it paints
// once, when the change is done (the toolkit's freeze).
//
// A window held from painting is not drawn while it is held: whatever comes
// over it and goes (a progress, a message box, a dialog) leaves its area
// unpainted, black or a picture of what was there. So a hold is for work
// that shows nothing on the screen. When something must show while windows
// are held (a read that turned out slow brings its progress, a message is
// to be told), ReleasePaintHolds lets the held windows paint from then on,
// for good: their holds end there, and ending them again later does
// nothing. The windows must then be whole at that moment, not half changed.
#pragma once

#include <wx/window.h>
// After the window's header: the reference needs what it brings.
#include <wx/weakref.h>

namespace platform::ui {

class CPaintHold {
 public:
  CPaintHold() = default;
  // Holds the painting of `window` and its children (none: nothing).
  explicit CPaintHold(wxWindow* window);
  ~CPaintHold();
  CPaintHold(const CPaintHold&) = delete;
  CPaintHold& operator=(const CPaintHold&) = delete;

  // Ends the hold now; the window paints what changed meanwhile.
  void Release();
  bool Holds() const;
  // The window held (null when it went).
  wxWindow* Window() const { return m_window.get(); }

 private:
  wxWeakRef<wxWindow> m_window;
  bool m_holding = false;
};

// Ends every hold on a window of the top-level window of `window` (the
// top-level window itself, its children at any depth): they paint from now
// on. Called before anything comes on the screen over them.
void ReleasePaintHolds(wxWindow* window);

// Whether a hold stands for a window of the top-level window of `window`.
bool PaintHeld(wxWindow* window);

}  // namespace platform::ui
