// The document list of view mode 7: a report list of the displayed
// documents (a stack is one row) with five columns whose widths the profile
// keeps, sorting by any column with the thumbnail views' sort setting,
// small icons per kind (blended on selected rows), context menus that post
// the data pane's operations, drags of the selection, the in-place title
// edit and the page order of a stack.
#pragma once

#include <memory>

#include "browser/pane_views.h"
#include "browser/thumb_pane_view.h"

class wxListCtrl;

// Makes the list of a pane (null for the other kinds).
std::unique_ptr<IPaneView> MakeDocListPaneView(PaneViewKind kind, CDataShowPane* pane,
                                               const ThumbPaneSettings& settings);

// The pane's operations the list carries out in mode 7: 11 page order of a
// stack, 12 the in-place title edit. True when handled.
bool RunDocListOperation(CDataShowPane* pane, int code, LPARAM argument);

// The list control of a pane's list view (tests drive it); null when the
// pane's list is not this one.
wxListCtrl* DocListControl(CDataShowPane* pane);
