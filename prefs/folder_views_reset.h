// Puts every folder of the local, network and removable desktops back to the
// default view and grouping (the bits of a folder's own choice cleared).
#pragma once

#include <string>
#include <vector>

class CFilingStore;

// The bits of a folder's ExtFlag that hold its own view mode and grouping.
constexpr long kFolderViewBits = 0x7007;

struct FolderResetResult {
  int desktopsReset = 0;
  // The desktops (their folder paths) that could not be opened or read, and
  // those where a folder could not be written.
  std::vector<std::string> notReset;
};

FolderResetResult ResetAllFolderViews(CFilingStore& store);
