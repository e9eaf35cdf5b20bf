// Tests of node kinds and folders shared by the store's sources (internal to
// store/).
#pragma once

#include <string>

#include "platform/win/wintypes.h"

namespace store::detail {

// MatchNodeKind with nothing excluded.
bool MatchesKind(LONG kind, LONG mask);

// A local desktop or a folder of one.
bool IsLocalKind(LONG kind);

// The program's and the system's own folders, which are never walked.
bool IsProtectedFolder(const std::string& folder);

}  // namespace store::detail
