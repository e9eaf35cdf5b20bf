// The application's message boxes: MessageBox (winuser.h) with the
// application's name as caption and its active window as owner (kept above
// the window that holds that window's input, as MessageBox's boxes are).
// The icon is exactly the one the flags ask for (none when they name none).
#pragma once

#include "platform/ui/winuser.h"

int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// The text is string resource `stringId`.
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
