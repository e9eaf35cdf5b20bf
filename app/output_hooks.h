// The output commands the main frame runs but whose windows live above it
// (output/ui): installed by the program at start.
#pragma once

#include <functional>
#include <vector>

#include "platform/win/wintypes.h"

class CMainFrame;

struct OutputHooks {
  // The print command for the selected documents (stacks by their ItemNo).
  std::function<void(CMainFrame&, const std::vector<LONG>&)> printItems;
};
OutputHooks& TheOutputHooks();
