// Keeping the windows of a program that another program of ours started
// above that program's window: the starting program names its window to the
// started one, which then shows each of its top-level windows as owned by
// it, so that the window system never puts the owner above them.
#pragma once

#include <string>

#include "platform/ui/winuser.h"

namespace platform::ui {

// The window system's name of the top-level window that holds `window`, to
// pass to a program this one starts; empty when there is none (the window
// is not realized, or the window system has no names for other programs).
std::string WindowNameForOtherPrograms(HWND window);

// From now on every top-level window of this program that has no shown
// owner of its own is kept above the window `name` names (as
// WindowNameForOtherPrograms gave it). An empty or malformed name, or one of
// no window that exists, changes nothing. Call once the toolkit runs.
void OwnTopLevelWindowsBy(const std::string& name);

// The screen rectangle (with its frame) of the other program's window that
// OwnTopLevelWindowsBy named, while it is shown; false when none was named
// or it is not shown now.
bool OtherProgramOwnerRect(RECT* rect);

}  // namespace platform::ui
