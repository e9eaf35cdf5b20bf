// The focus across a command, and the edits opened in place over a label.
//
// A command that opens a dialog, a message box or a progress window gives
// the focus back when it ends to the window that had it. The window that
// had it may be gone by then: an in-place edit (a document's title, a
// folder's name) ends when it loses the focus, and its owner destroys it.
// So a command holds a CFocusKeeper instead of a window pointer: the keeper
// first ends any open in-place edit, as the loss of the focus would end it,
// then remembers the focused window through a reference that learns of the
// window's destruction, and gives the focus back only to a window that
// still exists.
//
// Every command (a menu item, a tool bar button, a key of a frame's table,
// a context menu's item, a posted WM_COMMAND) ends the open in-place edits
// before any handler of it runs, as the loss of the focus would end them:
// the typed text is taken, or refused with its message, before the command
// acts on the document or folder. The commands pass one door for this (an
// event filter of the toolkit's), whatever window they are meant for.
#pragma once

#include <wx/window.h>
// After the window: the reference's checks use what its headers bring.
#include <wx/weakref.h>

#include <functional>

namespace platform::ui {

// How a window that opens edits in place ends the one it has open: at once,
// before it returns, committing what the loss of the focus commits (cancel
// false) or dropping the typed text as Escape does (cancel true). It
// answers false when it had no edit open. The owner may destroy the edit
// (and so the registered window, when the edit itself registered).
using InPlaceEditEnd = std::function<bool(bool cancel)>;
// Whether the window has an edit open now (or one that ended and whose
// text is still to be taken).
using InPlaceEditOpen = std::function<bool()>;

// Registers `window` (an edit, or a window whose edits come and go) with
// how to end its open edit and how to tell that one is open (without it:
// while the window is shown). The registration goes with the window.
void AddInPlaceEditor(wxWindow* window, InPlaceEditEnd end, InPlaceEditOpen open = {});

// Ends every open in-place edit as the loss of the focus ends it. An edit
// whose end opened it again (a refused name: the user was told why) is then
// ended as Escape ends it, so that no edit is open when this returns. A
// call made while edits are being ended returns at once.
void EndInPlaceEdits();

// Whether an in-place edit is open in the top-level window `top`.
bool IsInPlaceEditOpen(const wxWindow* top);

class CFocusKeeper {
 public:
  enum class Edits {
    End,    // a command that may open a window: open edits end first
    Leave,  // work that opens no window (a redraw the program posted)
  };

  explicit CFocusKeeper(Edits edits = Edits::End);
  CFocusKeeper(const CFocusKeeper&) = delete;
  CFocusKeeper& operator=(const CFocusKeeper&) = delete;

  // The window that had the focus, while it exists (null otherwise).
  wxWindow* Window() const;
  // Gives the focus back to that window when it still exists, is not being
  // destroyed and does not have the focus.
  void Restore() const;
  // Nothing to give back (another program took the focus).
  void Forget() { m_window.Release(); }

 private:
  wxWeakRef<wxWindow> m_window;
};

}  // namespace platform::ui
