// Grouping a folder's displayed documents by content: texts gathered (and
// extracted into the text table where missing or stale), converted to code
// files, weighted, clustered, and the groups written into the displayed
// items and the store's group lists; the result saved per folder and
// applied again when the folder is shown another time.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"

class CFilingStore;
class CThumbItemArray;

// What the classification shows the user.
class IClassifyUi {
 public:
  virtual ~IClassifyUi() = default;
  // The number of groups, proposed and at most `maximum`; false: cancelled.
  virtual bool AskGroupCount(int proposal, int maximum, int* chosen) = 0;
  virtual void StartProgress() = 0;  // caption "文書分類", message "分類準備中..."
  virtual void SetMessage(const std::string& text) = 0;
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int pos) = 0;
  virtual void Step() = 0;
  virtual bool Cancelled() = 0;  // pumps waiting messages
  virtual void EndProgress() = 0;
};

// Results of ClassifyByContent.
constexpr int CLASSIFY_OK = 0;
constexpr int CLASSIFY_NO_WORK_FOLDER = 1;
constexpr int CLASSIFY_CANCELLED = -1;
constexpr int CLASSIFY_TOO_FEW = -2;
constexpr int CLASSIFY_COUNT_TEXTS_FAILED = 102;
constexpr int CLASSIFY_COUNT_DOCUMENTS_FAILED = 103;
constexpr int CLASSIFY_CONVERT_FAILED = 104;
constexpr int CLASSIFY_NORMALIZE_FAILED = 105;
constexpr int CLASSIFY_VECTORS_FAILED = 106;
constexpr int CLASSIFY_CLUSTER_FAILED = 107;

// The proposal of the count dialog for `count` documents with text.
int ProposedGroupCount(int count);

// Groups the displayed items of `folder` (the shown folder of the current
// desktop). With `reclassify` 0 a saved grouping is applied when there is
// one. The store's group lists and each item's Group are filled.
int ClassifyByContent(const FolderRecord& folder, bool reclassify, CFilingStore& store,
                      CThumbItemArray& items, IClassifyUi& ui);

// One document's text for the classification: as gathered for each
// displayed item (a stack's pages joined), its id and whether its code
// file must be made again.
struct ClassifyText {
  LONG id = 0;
  std::string text;
  bool changed = false;
};
// Gathers the texts of the displayed items; 0, -1 when cancelled, or the
// folder resolution's code.
int CollectClassifyTexts(IClassifyUi& ui, const FolderRecord& folder, CFilingStore& store,
                         CThumbItemArray& items, const std::string& workDir,
                         std::vector<ClassifyText>& texts);
