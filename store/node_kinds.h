// Node-kind tests and the folder listing shared by the store's folder walks
// (internal to store/).
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

namespace store::detail {

// MatchNodeKind with nothing excluded.
bool MatchesKind(LONG kind, LONG mask);

// A local desktop or a folder of one.
bool IsLocalKind(LONG kind);

// The program's and the system's own folders, which are never walked.
bool IsProtectedFolder(const std::string& folder);

// The names of the folders a walk enters below `directory` (a Windows path):
// those FilterFolderWalkEntry lets through and, below a local desktop,
// no protected folder. False when the folder cannot be listed.
bool ListWalkedSubfolders(const std::string& directory, bool local,
                          std::vector<std::string>& names);

}  // namespace store::detail
