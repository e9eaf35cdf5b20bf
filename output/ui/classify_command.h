// The data pane's grouping by content with its dialogs: the number of
// groups asked in the count dialog, the work shown in a progress dialog
// with a wait cursor.
#pragma once

#include "store/records.h"

// The data pane's classification hook: groups the displayed items of the
// shown folder (see ClassifyByContent for the results).
int ClassifyShownFolderByContent(const FolderRecord& folder, bool reclassify);
