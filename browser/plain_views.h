// The browser's own plain document views and folder tree: used where no
// view or tree library is installed (the pane and the browser work and are
// tested with them). A plain view draws the displayed documents in a grid
// of the pane's cell metrics (modes 1 to 6, with the category headings) or
// as text rows (mode 7); a plain tree lists the local desktops of the
// registry profile and their folders on disk.
#pragma once

#include <memory>

#include "browser/pane_views.h"

std::unique_ptr<IPaneView> MakePlainPaneView(PaneViewKind kind, CDataShowPane* pane);
std::unique_ptr<IFolderTree> MakePlainFolderTree(wxWindow* parent, int id,
                                                 std::function<void()> onSelChanged);
