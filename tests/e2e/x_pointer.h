// The pointer as the screen shows it, read from the X server (its XFixes
// extension). Kept apart from the toolkit headers, as Xlib's macros clash
// with them.
#pragma once

#include <string>

namespace e2e {

// The pointer's image shown now on the display of $DISPLAY (its size, hot
// spot and pixels), to be compared with another; empty when it cannot be
// read.
std::string PointerImage();

}  // namespace e2e
