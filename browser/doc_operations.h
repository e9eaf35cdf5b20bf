// The document operations of the data pane built in this folder, reached
// from the pane's operation dispatcher before the host's own.
#pragma once

#include "platform/win/wintypes.h"

class CDataShowPane;

// Runs operation `code` when it is carried out here: delete (1), the
// duplications (8, 9, 10), the title change of a stack and the read-only
// refusal (12), copy (15) and paste (16), showing a document's folder (25),
// the debug detail (29), the thumbnail update (34), the rotations (30, 31,
// 32), the format conversion (35), the encryption operations (39, 40,
// 41) and the video rotation (50); the stack operations (3, 4) end here on search results. False for
// any other code and for the in-place title edit of a document, which the
// views do.
bool RunDocumentOperation(CDataShowPane& pane, int code, LPARAM argument);
