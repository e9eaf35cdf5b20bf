// Drags of the program's windows, under the one rule of drag_model.h: every
// drag (a folder in the tree, a splitter, a page, a row of a list, and the
// toolkit's drag and drop of documents to other windows and programs) runs
// here, so that each ends the same way whatever the hand does meanwhile.
//
// A window that drags keeps a CDrag. It begins its drag with Begin (after
// its own press and drag distance, or when its toolkit control says a drag
// begins) and, at the release of the button, asks End whether to drop. The
// layer watches every event of the program while the drag runs and cancels
// it on anything else, calling the window's cancel, which undoes what the
// window shows of the drag and moves nothing. The mouse the drag took is
// given back when it ends, however it ends, and no window below it on the
// toolkit's stack of captures gets it back: the window that held the mouse
// before the drag is told it lost it. After a cancel, the release of the
// drag's button (and any other button pressed meanwhile) reaches nothing:
// no window, no menu opened during the drag.
#pragma once

#include <wx/dnd.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>

#include "platform/ui/drag_model.h"

namespace platform::ui {

class CDrag {
 public:
  // `cancel` ends the window's drag with nothing moved (not called when the
  // window itself is being destroyed).
  explicit CDrag(std::function<void()> cancel = {});
  ~CDrag();
  CDrag(const CDrag&) = delete;
  CDrag& operator=(const CDrag&) = delete;

  // Begins a drag of `window` with `button` held: false when no drag may
  // begin now (another drag runs, or a drag cancelled meanwhile holds the
  // button). `takeMouse`: the layer takes the mouse for the window (false
  // where the toolkit's control takes it itself).
  bool Begin(wxWindow* window, bool takeMouse = true, int button = 1);
  // The window's release of the drag's button: true when the drag is
  // dropped (let go over the window it began in, nothing cancelled it).
  // The drag is over either way and the mouse given back.
  bool End();
  // The window ends its own drag with nothing dropped (its cancel is not
  // called); a drag that did not run changes nothing.
  void Abandon();
  bool IsRunning() const;

  // The toolkit's drag and drop of `data` from `window` under the same
  // rule: runs it and answers its result, wxDragCancel when it was
  // cancelled, whatever a target said.
  wxDragResult RunToolkitDrag(wxWindow* window, wxDropSource& source, int flags);

 private:
  friend class CDragWatch;
  std::function<void()> m_cancel;
};

// The bar that shows where a splitter goes while it is dragged: a grey
// window of `parent` above the windows beside it, drawn and taken away by
// the toolkit as any window is (no drawing over other windows to undo).
class CSplitterBar {
 public:
  CSplitterBar() = default;
  ~CSplitterBar() { Hide(); }
  CSplitterBar(const CSplitterBar&) = delete;
  CSplitterBar& operator=(const CSplitterBar&) = delete;
  // Shows the bar at `rect` of `parent`'s client area, or moves it there.
  void Show(wxWindow* parent, const wxRect& rect);
  void Hide();
  bool IsShown() const { return m_bar; }

 private:
  // Gone with its parent, should that go first.
  wxWeakRef<wxWindow> m_bar;
};

// A window a drag shows of itself beside the pointer (its image): the
// pointer goes through it to what lies below, so that the drag is let go
// over that window, and the toolkit's drag and drop finds its drop targets
// there. Called before the window is shown.
void LetPointerThrough(wxWindow* window);

// What the layer does with one event while drags may run; the window layer's
// own event filter calls it first for every event. True: the event was a
// drag's own (an Escape that cancelled it) and goes no further.
bool FilterDragEvent(wxEvent& event);

// The program ends (its main loop is asked to end): a drag running is
// cancelled first.
void CancelDragForQuit();

// For tests: the model the layer runs (read only).
const CDragModel& CurrentDragModel();

}  // namespace platform::ui
