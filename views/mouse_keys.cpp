#include "views/mouse_keys.h"

#include <wx/event.h>
#include <wx/utils.h>

#include "platform/ui/winuser.h"

UINT MouseKeyFlags(const wxMouseEvent& event) {
  UINT flags = 0;
  bool left = event.LeftIsDown();
  // The toolkit takes the left button out of the state of every button
  // press it reports, so a right press made while the left button is held
  // does not show it. The pointer's own state, asked as the press is
  // handled, tells whether the left button is held.
  const wxEventType type = event.GetEventType();
  if (!left && (type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK ||
                type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_DCLICK))
    left = wxGetMouseState().LeftIsDown();
  if (left) flags |= MK_LBUTTON;
  if (event.RightIsDown()) flags |= MK_RBUTTON;
  if (event.ShiftDown()) flags |= MK_SHIFT;
  if (event.ControlDown()) flags |= MK_CONTROL;
  return flags;
}
