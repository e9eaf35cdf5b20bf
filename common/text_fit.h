// Fitting Shift-JIS text into a width in pixels without splitting a
// double-byte character, and a guard for one drawing case.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class wxDC;

// Splits `text` into the longest head of whole characters whose extent in
// the DC's font is not wider than `width` and the rest; returns the head's
// size. When not even the first character fits, or the text is empty, head
// and rest are empty and the size is (0, 0).
SIZE FitTextToWidth(wxDC& dc, int width, const std::string& text, std::string& head,
                    std::string& rest);

// False when the format has both DT_WORDBREAK and DT_EDITCONTROL and the
// rectangle is narrower than 30 pixels (DrawText is skipped then); true
// otherwise.
bool CanDrawTextInRect(const RECT& rect, UINT format);
