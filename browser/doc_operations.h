// The document operations of the data pane built in this folder, reached
// from the pane's operation dispatcher before the host's own.
#pragma once

#include "platform/win/wintypes.h"

class CDataShowPane;

// Runs operation `code` when it is copy (15) or paste (16), one of the
// rotations (30, 31, 32) or the encryption operations (39, 40, 41); false
// for any other code.
bool RunDocumentOperation(CDataShowPane& pane, int code, LPARAM argument);
