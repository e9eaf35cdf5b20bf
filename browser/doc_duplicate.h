// Duplicating documents and stacks within their own folder: the copy gets
// the first free title of "<title>のコピー", "<title>のコピーその2" ... (up to
// 999), its file is copied beside the original and its rows (item,
// thumbnail, text, annotations, position) are copied under the new title.
// The folder's document limit is kept, and a stack is copied whole or not
// at all: every page file is copied before any row is written, and a
// failure on the way removes the copies made so far.
#pragma once

#include <string>

#include "common/file_transfer.h"
#include "platform/win/wintypes.h"

class CDataShowPane;
class CDlgFileOpProgress;

// Where a duplicate's thumbnail goes in a freely positioned view.
enum DuplicatePlacement : int {
  PLACE_BY_VIEW = 0,   // position (0, 0): the view places it
  PLACE_BESIDE = 1,    // one pixel right of the source (the view keeps its order)
  PLACE_DIAGONAL = 2,  // 20 pixels right of and below the source
};

// The placement of the pane's current view: free positioning (mode 1 of a
// real folder without grouping) gives PLACE_BESIDE when the view keeps its
// documents sorted and PLACE_DIAGONAL when not; anything else PLACE_BY_VIEW.
int GetDuplicatePlacement(const CDataShowPane& pane);

// The most documents (stacks not counted) a folder may hold: the profile's
// "KankyoShowFolderMax2000", 2000 when missing or outside 10 to 2000.
int GetFolderDocumentLimit();

// The file-operation progress dialog as the copies see it.
class CFileOpProgressLink : public IFileOpProgress {
 public:
  explicit CFileOpProgressLink(CDlgFileOpProgress& dialog) : m_dialog(dialog) {}
  int IsCancelled() override;
  void SetFileText(const std::string& fileLine, const std::string& counterLine) override;

 private:
  CDlgFileOpProgress& m_dialog;
};

// Duplicates the displayed document `itemId` (its shown record: a stack's
// current page becomes a document of its own) in the current folder.
// `progress` may be null; with addToView the copy is added to the display,
// with arrange the view is laid out again. True stops a run over several
// documents (refused, cancelled or failed); false goes on (done, or the
// source file is missing).
bool DuplicateDocument(CDataShowPane& pane, IFileOpProgress* progress, int itemId, int placement,
                       bool addToView, bool arrange);
// The same for the displayed stack `itemId` with all its pages.
bool DuplicateDocuments(CDataShowPane& pane, IFileOpProgress* progress, int itemId, int placement,
                        bool addToView, bool arrange);

// The duplicate commands of the data pane: every selected document and
// stack with the progress dialog, or one given document without it. Both do
// nothing on the search-result node.
void DuplicateSelection(CDataShowPane& pane);
void DuplicateGiven(CDataShowPane& pane, int itemId);

// Lets a drop or paste of documents onto the folder they come from (while
// `pane` shows it) duplicate them as the duplicate command does; null
// removes the pane again.
void InstallSameFolderDuplicate(CDataShowPane* pane);
