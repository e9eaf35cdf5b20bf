// Keeps a scan-area list and the preview's areas in step: areas drawn or
// changed on the preview become rows, a row chosen or edited in the list
// selects or moves its area.
#pragma once

#include "scanner/scan_preview_wnd.h"

namespace scanner {

class CScanAreaList;

// The preview's notifications that fill `list` (the other hooks are left
// to the caller).
void LinkPreviewToList(PreviewHooks& hooks, CScanAreaList& list);
// The list's choices and edits passed to `preview`.
void LinkListToPreview(CScanAreaList& list, CScanPreviewWnd& preview);

}  // namespace scanner
