// Names that a folder listing could not show to the program: a file whose
// name has no CP932 form (or holds a character Windows names cannot) is
// left out of FindFirstFile/FindNextFile, never returned mangled, and
// counted here so that a caller can tell the user.
#pragma once

#include "platform/win/wintypes.h"

namespace platform::fs {

// Names left out by the listing behind a find handle (open or not yet
// closed); 0 for an unknown handle.
DWORD GetFindSkippedCount(HANDLE findHandle);

// Names left out by every listing of this process so far.
ULONGLONG GetSkippedNameCount();

}  // namespace platform::fs
