// Moving and copying documents and stacks between folders of one desktop:
// the files on disk and the rows of the destination. Every check is made
// before anything moves, and a failure after files were moved or copied
// puts them back, so a document is never left with its file in one folder
// and its row in another.
#pragma once

#include <string>
#include <vector>

#include "docfiles/doc_clipboard.h"
#include "platform/win/wintypes.h"
#include "store/records.h"

class CDesktopDb;
class CFilingStore;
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

// Carries out a drop or paste of documents named by a clipboard block onto
// the folder `destination` (operation DOC_OP_COPY or DOC_OP_MOVE; a
// shortcut changes nothing). A block with any entry that is not from a
// registered desktop, or that names a path outside its desktop, is refused
// as a whole with the source-not-found message. Entries are carried out in
// order; a refused entry is told and the next one follows, an error stops.
// Only transfers within the current desktop are carried out: an entry of
// another desktop, and a drop onto the entry's own folder, end the run.
void TransferDroppedDocuments(CFilingStore& store, int operation, const FolderRecord& destination,
                              std::vector<DocumentClipboardEntry> entries, IFileOpProgress* dialog,
                              int limit);
