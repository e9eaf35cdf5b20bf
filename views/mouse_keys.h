// The key flags of a mouse event as a window message carries them.
#pragma once

#include "platform/win/wintypes.h"

class wxMouseEvent;

// The key flags (MK_LBUTTON, MK_RBUTTON, MK_SHIFT, MK_CONTROL) of a mouse
// event, as Windows gives them in a mouse message's wParam: every button
// held, the pressed one of a button press or double-click included, and the
// keys held.
UINT MouseKeyFlags(const wxMouseEvent& event);
