// Handing a text to a window of another program (or another start of this
// one) with a registered window message: the text travels in a named
// shared-memory block "ZM3SHAREDFILE<n>" whose number n is the message's
// wParam. The sender makes the block, sends synchronously and closes its
// handle after the receiver's handler returned; the receiver opens the block
// within its handler and copies the text out.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

// 0 when the message was delivered with the text in a block and the
// receiver accepted it (answered non-zero); 1 when no block could be made or
// mapped (nothing is sent then), the window could not be reached, or the
// receiver refused the request (answered 0).
int SendStringToInstance(HWND window, UINT message, const std::string& text);

// The text of block `number`; empty when the block cannot be opened or
// mapped. The text ends at its terminating zero or at the end of the block,
// whichever comes first.
std::string ReceiveSharedString(WPARAM number);
