// File operations that stay inside a folder whatever links others plant in
// it: opening a file that must lie inside a folder, and deleting a folder
// tree from descriptors, so a folder swapped for a link while the walk runs
// is never followed.
#pragma once

#include "platform/fs/fileapi.h"

namespace platform::fs {

// Opens the existing regular file `path` for reading (shared for reading
// and writing, as CreateFile with GENERIC_READ does) when, with every link
// on its way resolved, it lies inside `folder` (both Windows paths).
// INVALID_HANDLE_VALUE otherwise: ERROR_ACCESS_DENIED when the file lies
// outside the folder or is no regular file (a pipe, a device, a folder),
// else the error of the open. A pipe never holds the call. The handle reads
// the file that was checked, whatever happens to the path afterwards.
HANDLE OpenFileInsideFolder(LPCSTR folder, LPCSTR path);

// Opens the existing regular file `path` for reading, wherever it lies,
// shared with others as `shareMode` says (as CreateFile with GENERIC_READ
// and OPEN_EXISTING). ERROR_ACCESS_DENIED for a pipe, a socket, a device or
// a folder, or a link to one, which is never opened and never holds the
// call; ERROR_SHARING_VIOLATION when another open refuses the sharing.
// CreateFile opens existing files the same way.
HANDLE OpenRegularFile(LPCSTR path, DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE);

// Deletes the folder `relative` below `base` (Windows paths; `relative`
// names one or more components separated by "\"), files and sub-folders,
// then the folder itself. `base` is taken as it is; below it nothing is
// followed: each folder is opened without following a link, relative to
// the descriptor of its parent, listed and emptied through that
// descriptor. A link met on the way or inside the tree is removed itself
// (what it points to stays), also when a folder is swapped for one while
// the walk runs. Read-only files stay, and so do the folders holding them.
// TRUE when the folder (or a link standing in its place) is gone; FALSE
// with the last error otherwise (ERROR_PATH_NOT_FOUND when it was not
// there).
BOOL DeleteFolderTreeBelow(LPCSTR base, LPCSTR relative);

}  // namespace platform::fs
