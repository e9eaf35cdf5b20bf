// Moving and copying documents and stacks between folders of one desktop:
// the files on disk and the rows of the destination. Every check is made
// before anything moves, and a failure after files were moved or copied
// puts them back, so a document is never left with its file in one folder
// and its row in another.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

class CDesktopDb;
class IFileOpProgress;

// Results of one entry: done; refused (told, the next entry may follow);
// error (told, the transfer stops).
constexpr int TRANSFER_DONE = 0;
constexpr int TRANSFER_REFUSED = 1;
constexpr int TRANSFER_ERROR = 2;

// The item `itemNo` (a document or a stack) of `sourceDir` goes to the
// folder `destFolderNo` whose directory is `destDir` (both with or without
// a trailing "\"); `limit` is the number of documents a folder may hold.
int TransferDocumentWithinDesktop(CDesktopDb& db, bool move, IFileOpProgress* dialog,
                                  const std::string& sourceDir, LONG itemNo, LONG destFolderNo,
                                  const std::string& destDir, int limit);
int TransferStackWithinDesktop(CDesktopDb& db, bool move, IFileOpProgress* dialog,
                               const std::string& sourceDir, LONG itemNo, LONG destFolderNo,
                               const std::string& destDir, int limit);
