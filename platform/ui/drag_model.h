// The one rule every drag of the program follows, with no window in it:
//
// A drag runs while the button that began it is held, and is dropped only
// when that button is let go over the window it was begun in. Anything else
// first (another button, Escape, a menu, the mouse or the focus taken by
// another window, the window hidden or closed, a close of the program, the
// button let go over another window) cancels it with nothing moved.
// After a cancel no drag begins until that button is let go.
//
// The window layer (platform/ui/drag.h) feeds it what happens to the mouse
// and to the program's windows; windows only ask it to begin their drags.
#pragma once

namespace platform::ui {

enum class DragInput {
  Press,       // a button pressed (`button`: 1 left, 2 right, 3 middle, ...)
  Release,     // a button let go; `overOwner`: over the drag's window
  Move,        // the pointer moved; `held`: whether the drag's button is held
  Begin,       // a window asks to begin its drag with `button`
  Escape,      // the Escape key
  MenuOpened,  // a menu of the program opened
  MouseLost,   // the drag's window lost the mouse to another window or program
  FocusLost,   // the keyboard went to another program's window
  Hidden,      // the drag's window hidden, minimised or destroyed
  CloseAsked,  // the program, or the drag's top-level window, asked to close
  Ended,       // the window ended its drag itself; `flag`: its button still held
};

struct DragEvent {
  DragInput input;
  int button = 0;
  // Release: let go over the window the drag was begun in; Move, Ended:
  // the drag's button still held.
  bool flag = true;
};

enum class DragOutcome {
  None,       // nothing for the window to do
  Begun,      // the drag asked for runs
  Refused,    // the drag asked for may not begin
  Dropped,    // the window drops what it drags where the button was let go
  Cancelled,  // the window ends its drag with nothing moved
};

class CDragModel {
 public:
  enum class State {
    Idle,      // no button held that could begin a drag
    Pressed,   // a button held: a window may begin a drag
    Dragging,  // a drag runs
    Spent,     // a drag, or the press that could have begun one, was
               // cancelled while its button is still held
  };

  DragOutcome Feed(const DragEvent& event);

  State GetState() const { return m_state; }
  // The button of the press or drag (0 while idle).
  int Button() const { return m_state == State::Idle ? 0 : m_button; }
  bool IsDragging() const { return m_state == State::Dragging; }

 private:
  DragOutcome Cancel();

  State m_state = State::Idle;
  int m_button = 0;
};

}  // namespace platform::ui
