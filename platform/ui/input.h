// Input-side services: the wait cursor, virtual-key codes of toolkit keys,
// and the view of toolkit input events as window messages (MSG) for the
// application's pre-translation. Capture, timers and enabling are in
// winuser.h (SetCapture, SetTimer, EnableWindow ...).
#pragma once

#include <wx/event.h>

#include "platform/ui/winuser.h"

// Shows the wait cursor for its lifetime; every way out of the scope (also
// an exception) restores the previous cursor. Restore() shows it again after
// something (a message box) changed the cursor.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore();
};

namespace platform::ui {

// The virtual-key code of a toolkit key code (letters and digits as their
// upper-case ASCII codes), 0 when the key has none.
UINT VirtualKeyFromToolkit(int keyCode);
// The toolkit key code of a virtual key, 0 when there is none.
int ToolkitKeyFromVirtual(UINT vk);

// Key and mouse events as window messages: WM_KEYDOWN / WM_SYSKEYDOWN (Alt
// held) / WM_KEYUP, button down, up and double-click, WM_MOUSEMOVE and
// WM_MOUSEWHEEL, with Windows' wParam and lParam (client coordinates).
// False for any other event.
bool TranslateInputEvent(const wxEvent& event, MSG& msg);

// The key flags of a mouse event as Windows gives them in a mouse message's
// wParam (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON, MK_SHIFT, MK_CONTROL): every
// button held, the pressed one of a button press or double-click included,
// and the keys held.
UINT MouseKeyFlags(const wxMouseEvent& event);

}  // namespace platform::ui
