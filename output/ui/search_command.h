// The search command of the main frame: the search sheet, the choice and
// opening of the target desktop, the run behind a progress dialog, and the
// result shown as the desktop's search-result node.
#pragma once

#include <functional>
#include <string>

#include "output/search_run.h"
#include "output/ui/search_sheet.h"

class CMainFrame;

// The whole command (the frame's search handler).
void RunSearchCommand(CMainFrame& frame);

// What the sheet is opened with: every registered desktop under the name
// the user knows it by (a desktop named by its folder shows the folder as
// the user's path), the current and the remembered desktop, today, and the
// folders of the open desktop.
SearchSheetHost MakeSearchSheetHost();

// The target and run of a request that the sheet produced: `kind` and
// `number` name the desktop chosen on the file page (kind 0: the current
// desktop, else the first registered one). Shows the messages of a missing
// desktop, an unreadable registration and an empty result; the hits are
// shown through the filing store. Returns the number of hits (-1 when no
// search ran). `selectResultNode` selects the search-result node of the
// folder tree (may be empty).
LONG SearchDesktop(SearchRequest request, const SearchFolderChoice& folders, LONG kind, LONG number,
                   const std::function<void()>& selectResultNode);

// The desktop the search runs on when the file page did not choose one:
// the current desktop (or the desktop of the current folder), else the
// first registered desktop; false when there is none.
bool ChooseTargetDesktop(LONG* kind, LONG* number);
