// Moving and copying documents and stacks between folders, of one desktop or
// of two: the files on disk and the rows of the destination. Every check is
// made before anything moves. For one document or stack the work is done
// whole or not at all: a failure after files were moved or copied puts them
// back, rows written to another desktop are written in one transaction, and
// a moved document leaves its old desktop only once the new one holds it
// complete.
#pragma once

#include <functional>
#include <memory>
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

// The same into a folder of another desktop: the item's row is added to
// `destination` with its annotation lines, text and thumbnail (a stack page
// by page, then stacked again), placed at the top left of the view. A move
// deletes the item from `source` once the destination holds it.
int TransferDocumentToOtherDesktop(CDesktopDb& source, CDesktopDb& destination, bool move,
                                   IFileOpProgress* dialog, const std::string& sourceDir,
                                   LONG itemNo, LONG destFolderNo, const std::string& destDir,
                                   int limit);
int TransferStackToOtherDesktop(CDesktopDb& source, CDesktopDb& destination, bool move,
                                IFileOpProgress* dialog, const std::string& sourceDir, LONG itemNo,
                                LONG destFolderNo, const std::string& destDir, int limit);

// A document or stack dropped onto the folder it comes from while that
// folder is shown: the data pane duplicates it. `displayedId` is its id
// among the displayed items.
struct SameFolderItem {
  LONG itemNo = 0;
  bool stack = false;
  int displayedId = 0;
};
// Answers TRANSFER_DONE, TRANSFER_REFUSED or TRANSFER_ERROR. The program's
// data pane installs it; without one such a drop is refused quietly.
using SameFolderDuplicateHook = std::function<int(const SameFolderItem& item)>;
void SetSameFolderDuplicateHook(SameFolderDuplicateHook hook);

// The file-operation progress dialog of a transfer (its operation code: 3
// copy, 4 move, 7 shortcut), shown over the main window, which takes no
// input while the dialog exists. The program installs its dialog at
// start-up; without one (or when it answers null) no progress is shown.
using FileOpProgressFactory = std::function<std::unique_ptr<IFileOpProgress>(int operation)>;
void SetFileOpProgressFactory(FileOpProgressFactory factory);

// One entry of a drop: the item named by the entry in `sourceFolder` (of
// the database `source`) goes to `destFolder` (of `destination`, which is
// `source` itself for a folder of the same desktop). Both records carry
// their node kind and desktop number.
int TransferDocuments(CFilingStore& store, IFileOpProgress* dialog,
                      const DocumentClipboardEntry& entry, CDesktopDb& source,
                      CDesktopDb& destination, const FolderRecord& sourceFolder,
                      const FolderRecord& destFolder, bool move, int limit);

// Carries out a drop or paste of documents named by a clipboard block onto
// the folder `destination` (operation DOC_OP_COPY or DOC_OP_MOVE; a
// shortcut changes nothing). A block with any entry that is not from a
// registered desktop, or that names a path outside its desktop, is refused
// as a whole with the source-not-found message. Entries are carried out in
// order; a refused entry is told and the next one follows, an error stops.
// Either the source or the destination must be the current desktop. The
// folder limit is the import's preference.
void TransferDroppedDocuments(CFilingStore& store, int operation, const FolderRecord& destination,
                              std::vector<DocumentClipboardEntry> entries);
