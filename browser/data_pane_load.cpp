// Loading a node's documents into the displayed-item collection, grouping
// them, and laying the current view out.
#include <algorithm>
#include <cstring>

#include "browser/data_pane.h"
#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/message_box.h"

namespace {

// Node kind bits that mark a grouping. UpdateViewModeCommand tests for any of them, and
// RenderStaleHtml clears them all before it marks a record as a plain folder.
constexpr WORD kGroupingBits = 512 | 1024 | 2048 | 4096 | 8192;

// The kind is cut to its low 16 bits before the match, so a flag above them has no effect here.
bool IsKind(LONG kind, WORD mask) { return MatchNodeKind(static_cast<WORD>(kind), mask, 0); }

bool IsRootCategory(LONG kind) { return (kind & NODE_LEVEL_ROOT) != 0; }

COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

// The name points at a string literal, so a row can be returned by value and kept without owning
// anything.
struct KindRow {
  const char* name;
  int order;
};

// Types 4 and 8 share one row, as do 5 and 9, so the order codes skip 8 and 9. Type 0 and unlisted
// types fall to the last row, 13, which keeps that group at the end.
KindRow KindOfType(LONG type) {
  switch (type) {
    case 1:
      return {"スタック", 1};
    case 2:
      return {"テキスト", 2};
    case 3:
      return {"ＨＴＭＬ", 3};
    case 4:
    case 8:
      return {"ドキュメント", 4};
    case 5:
    case 9:
      return {"画像", 5};
    case 6:
      return {"動画", 6};
    case 7:
      return {"音声", 7};
    case 10:
      return {"リンク", 10};
    case 11:
      return {"インターネットショートカット", 11};
    case 12:
      return {"メモ", 12};
    default:
      return {"その他", 13};
  }
}

}  // namespace

// The texts must match those of KindOfType byte for byte, full-width letters included. The stack's
// name has no entry and so gives an empty list.
std::vector<DWORD> ItemTypesOfKindName(const std::string& name) {
  if (name == "テキスト") return {2};
  if (name == "ＨＴＭＬ") return {3};
  if (name == "ドキュメント") return {4, 8};
  if (name == "画像") return {5, 9};
  if (name == "動画") return {6};
  if (name == "音声") return {7};
  if (name == "リンク") return {10};
  if (name == "インターネットショートカット") return {11};
  if (name == "メモ") return {12};
  if (name == "その他") return {0};
  return {};
}

// The stack flag is tested before the type because a stack's ShownRecord is that of its page: a
// stack showing a type 5 page must land in group 1, not 5.
void KindGroupOf(const ThumbItem& item, std::string* name, int* order) {
  const KindRow row = item.IsStack ? KindOfType(1) : KindOfType(item.ShownRecord.ItemType);
  *name = row.name;
  *order = row.order;
}

// When the folder's path cannot be found, the bare file name is returned, so the result is not
// always a full path.
std::string CDataShowPane::GetItemFilePath(const ItemRecord& item) {
  std::string folder;
  const std::string name = item.Title + "." + item.Ext;
  if (!TheFilingStore().GetFolderPathByNo(item.FolderNo, folder, false)) return name;
  return folder + name;
}

// ---- loading ----

bool CDataShowPane::LoadFolderItems(const FolderRecord& folder, const NodeLocation* condition) {
  // True means the load was given up: too many documents, or a listing that did not open or close.
  // False is the normal result, also for a node with nothing to list. Rows are appended, so the
  // collection must be emptied beforehand, and the store's current folder must already be set
  // because FillThumbItem reads it.
  CDesktopDb& db = TheFilingStore().Db();
  const LONG kind = folder.NodeKind;
  if (kind == 0) return false;
  if (IsRootCategory(kind) && !(kind & NODE_SEARCH)) return false;
  const HWND owner = platform::ui::GetHwnd(this);
  // Search is tested before the folder kind, and it is the one sort of node that may sit at root
  // level and still be listed.
  if (kind & NODE_SEARCH) {
    // The limit itself is still shown: 4000 hits are listed, 4001 bring the message.
    if (db.CountHits() > kMaxNodeDocuments) {
      MessageBox(owner, "検索結果が多すぎて表示できません。", "フォルダ表示", MB_OK);
      return true;
    }
    if (!db.OpenHitListing(0)) return true;
  } else if (IsKind(kind, NODE_GROUP_FOLDERS)) {
    if (!db.OpenFolderListing(folder.FolderNo)) return true;
  } else {
    if (!condition) return false;
    LONG count = 0;
    // A failed count is taken as 0, which passes the limit and leaves it to the opening of the
    // listing to report the failure.
    if (!db.CountItemsMatching(*condition, &count)) count = 0;
    if (count > kMaxNodeDocuments) {
      MessageBox(owner, "条件に当てはまる文書が多すぎて表示できません。", "フォルダ表示", MB_OK);
      return true;
    }
    if (!db.OpenFilteredListing(*condition)) return true;
  }
  return LoadRows(folder);
}

bool CDataShowPane::LoadRows(const FolderRecord& folder) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  CThumbItemArray& items = DisplayedItems();
  for (;;) {
    // The records are declared inside the loop so that no field of one row carries over into the
    // next.
    ItemRecord item;
    ThumbRecord thumb;
    ThumbPosRecord pos;
    ItemRecord page;
    ThumbRecord pageThumb;
    LONG hasThumb = 0, hasPos = 0, pageHasThumb = 0, end = 0;
    if (!db.FetchListingRow(item, thumb, &hasThumb, pos, &hasPos, page, pageThumb, &pageHasThumb,
                            &end) ||
        end)
      break;
    const bool isStack = item.ItemType == 1;
    // The layout size is taken before thumb may be replaced by an empty record below. For a stack
    // it comes from the stack's own row, while the picture comes from its page.
    const LONG layoutX = thumb.ThumbSizeX;
    const LONG layoutY = thumb.ThumbSizeY;
    if (!isStack && !hasThumb) {
      thumb = ThumbRecord();
      thumb.ItemNo = item.ItemNo;
      thumb.ThumbDateTime = Now();
    }
    // A document without a stored position gets 0, 0, which FillThumbItem reads as "not placed
    // yet".
    if (!hasPos) {
      pos = ThumbPosRecord{item.ItemNo, 0, 0, 0};
      store.ResetThumbPos(db, pos);
    }
    if (isStack && !pageHasThumb) {
      pageThumb = ThumbRecord();
      pageThumb.ItemNo = page.ItemNo;
      pageThumb.ThumbDateTime = Now();
    }
    // Bit 1 of ExtFlag marks an encrypted document, which is left out. A new thumbnail goes to the
    // store and not into thumb, so this row is still shown with what was read.
    if (!isStack && item.ItemType == 3 && !(item.ExtFlag & 1))
      RenderStaleHtml(folder, item, thumb, hasThumb);
    ThumbItem* shown = items.AddNew();
    // The records must be set before FillThumbItem, which reads ShownRecord for the flag, the type
    // and the file path. A stack keeps its own record in StackRecord and shows its page.
    if (isStack) {
      shown->IsStack = 1;
      shown->StackRecord = item;
      shown->ShownRecord = page;
      FillThumbItem(shown, pageThumb, layoutX, layoutY, pos.ThumbPosX, pos.ThumbPosY, 0);
    } else {
      shown->ShownRecord = item;
      FillThumbItem(shown, thumb, layoutX, layoutY, pos.ThumbPosX, pos.ThumbPosY, 0);
    }
  }
  return !db.CloseListing();
}

// A web-page document gets a new thumbnail when it has none or its file
// changed after the thumbnail was made.
void CDataShowPane::RenderStaleHtml(const FolderRecord& node, const ItemRecord& item,
                                    const ThumbRecord& thumb, LONG hasThumb) {
  CFilingStore& store = TheFilingStore();
  FolderRecord folder = node;
  // In a search or condition node the documents come from various folders, so the document's own
  // folder is loaded and its kind rewritten to a plain folder before the path is resolved.
  if (!IsKind(node.NodeKind, NODE_GROUP_FOLDERS) || (node.NodeKind & NODE_SEARCH)) {
    folder = FolderRecord();
    folder.FolderNo = item.FolderNo;
    store.LoadFolder(&folder);
    folder.NodeKind = (folder.NodeKind & ~static_cast<LONG>(kGroupingBits)) | NODE_GROUP_FOLDERS;
  }
  std::string directory;
  if (store.ResolveFolderPath(folder, &directory, false) != 0) return;
  const std::string path = directory + "\\" + item.Title + "." + item.Ext;
  if (hasThumb) {
    COleDateTime written;
    // An existing thumbnail stays when the file time cannot be read or is not later. Made at
    // 10:00, it is kept for a file written at 10:00 and replaced for one written at 10:01.
    if (!GetFileLastWriteTime(path, written) || !(written.m_dt > thumb.ThumbDateTime.m_dt)) return;
  }
  ThumbRecord fresh;
  fresh.ItemNo = item.ItemNo;
  if (RenderThumbnail(fresh, item, path)) {
    // The renderer receives the record by reference, so the number is set again to make sure the
    // thumbnail is stored under this document.
    fresh.ItemNo = item.ItemNo;
    store.ReplaceThumbnail(store.Db(), fresh);
  }
}

bool CDataShowPane::RenderThumbnail(ThumbRecord& thumb, const ItemRecord& item,
                                    const std::string& path) {
  // The host's answer is final: when it returns false the store's renderer is not tried. With
  // neither present the result is false.
  if (m_host.renderThumbnail) return m_host.renderThumbnail(thumb, item, path);
  const FilingStoreHooks& hooks = TheFilingStore().Hooks();
  return hooks.renderThumbnail && hooks.renderThumbnail(thumb, item, path);
}

// Returns what the view's AddItem returns, or -1 in mode 6, where nothing is added to a view here
// and ArrangeItems does the layout. The layout size is kept apart from the thumbnail's own size
// because the two can come from different records.
int CDataShowPane::FillThumbItem(ThumbItem* item, const ThumbRecord& thumbnail, int layoutWidth,
                                 int layoutHeight, int x, int y, int decodeOption) {
  item->LayoutWidth = layoutWidth;
  item->LayoutHeight = layoutHeight;
  item->ThumbWidth = thumbnail.ThumbSizeX;
  item->ThumbHeight = thumbnail.ThumbSizeY;
  item->ViewFlag = 0;
  item->Picture.Clear();
  RefreshQuickProperty(-2);
  if (!thumbnail.ThumbData.empty()) {
    // An encrypted document shows an icon in place of its stored picture, which is not decoded.
    if (item->ShownRecord.ExtFlag & 1) {
      item->Picture.SetResourceIcon(IDI_ENCRYPTED_DOCUMENT);
    } else {
      DecodeThumbnail(item, thumbnail, decodeOption);
      if (item->ShownRecord.ItemType != 5)
        item->Picture.SetOverlayIcon(GetItemFilePath(item->ShownRecord));
    }
  }
  const FolderRecord& current = TheFilingStore().CurrentFolder();
  if (current.NodeKind == NODE_SEARCH_RESULTS) {
    LONG hit = 0;
    TheFilingStore().Db().IsHit(item->ShownRecord.ItemNo, &hit);
    item->IsHit = hit ? 1 : 0;
  } else {
    item->Position = ThumbPosRecord{thumbnail.ItemNo, -1, x, y};
    // Only 0, 0 counts as unplaced; a document at 0, 40 has a known position.
    item->PositionKnown = (x != 0 || y != 0) ? 1 : 0;
    item->IsHit = 0;
  }
  if (m_viewMode >= 1 && m_viewMode <= 5)
    return m_thumbView->AddItem(item, layoutWidth, layoutHeight, x, y);
  if (m_viewMode == 7) return m_docList->AddItem(item, 0, 0, 0, 0);
  return -1;
}

// ---- grouping ----

void CDataShowPane::ResetCategoryGroups() {
  // Names, counts and heading positions are parallel lists indexed by group number, so they are
  // cleared together, and -1 takes each item out of its group.
  CFilingStore& store = TheFilingStore();
  store.GroupNames().clear();
  store.GroupCounts().clear();
  store.GroupList2().clear();
  CThumbItemArray& items = DisplayedItems();
  for (int i = 0; i < items.GetSize(); ++i) items.GetAt(i)->Group = -1;
}

namespace {

// Groups keyed by text: the keys in order of discovery, a count per key and
// each item's group.
struct KeyGroups {
  std::vector<std::string> keys;
  std::vector<DWORD> counts;
  std::vector<int> order;  // the sort code per key (by kind)
  // The first item with a key fixes the group's number and sort code. PDF, TXT, PDF gives the keys
  // PDF and TXT, the counts 2 and 1, and the item groups 0, 1, 0.
  void Add(ThumbItem* item, const std::string& key, int code) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) {
        item->Group = static_cast<int>(i);
        ++counts[i];
        return;
      }
    }
    keys.push_back(key);
    counts.push_back(1);
    order.push_back(code);
    item->Group = static_cast<int>(keys.size() - 1);
  }
};

// Renumbers the items to the sorted group order and fills the store's lists.
void StoreGroups(const KeyGroups& groups, const std::vector<int>& sorted,
                 const std::function<std::string(const std::string&)>& nameOf) {
  // Here sorted lists old group numbers in their new order and must hold each one once; newIndex
  // is its inverse. With sorted 2, 0, 1 an item of group 0 moves to group 1. The store's lists are
  // appended to, so they must be empty on entry.
  CFilingStore& store = TheFilingStore();
  std::vector<int> newIndex(groups.keys.size());
  for (size_t i = 0; i < sorted.size(); ++i)
    newIndex[static_cast<size_t>(sorted[i])] = static_cast<int>(i);
  CThumbItemArray& items = DisplayedItems();
  for (int i = 0; i < items.GetSize(); ++i) {
    ThumbItem* item = items.GetAt(i);
    // Ungrouped items hold -1, which must not be used as an index.
    if (item->Group >= 0) item->Group = newIndex[static_cast<size_t>(item->Group)];
  }
  for (int g : sorted) {
    store.GroupNames().push_back(nameOf(groups.keys[static_cast<size_t>(g)]));
    store.GroupCounts().push_back(groups.counts[static_cast<size_t>(g)]);
    // The 0 keeps this list as long as the names until the thumbnail view records the heading's
    // position.
    store.GroupList2().push_back(0);
  }
}

}  // namespace

void CDataShowPane::GroupByExtension() {
  ResetCategoryGroups();
  KeyGroups groups;
  CThumbItemArray& items = DisplayedItems();
  for (int i = 0; i < items.GetSize(); ++i) {
    ThumbItem* item = items.GetAt(i);
    // Upper case brings "pdf" and "PDF" into one group. Stacks use the empty key, which sorts
    // before any other and is given its heading text when the groups are stored.
    groups.Add(item, item->IsStack ? std::string() : MakeUpperSjis(item->ShownRecord.Ext), 0);
  }
  std::vector<int> sorted(groups.keys.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
  std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
    return MakeUpperSjis(groups.keys[static_cast<size_t>(a)]) <
           MakeUpperSjis(groups.keys[static_cast<size_t>(b)]);
  });
  StoreGroups(groups, sorted,
              [](const std::string& key) { return key.empty() ? std::string("スタック") : key; });
}

void CDataShowPane::GroupByKind() {
  ResetCategoryGroups();
  KeyGroups groups;
  CThumbItemArray& items = DisplayedItems();
  for (int i = 0; i < items.GetSize(); ++i) {
    ThumbItem* item = items.GetAt(i);
    std::string name;
    int order = 0;
    KindGroupOf(*item, &name, &order);
    groups.Add(item, name, order);
  }
  std::vector<int> sorted(groups.keys.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
  // Sorting goes by the kind's order code and not by its name, so stacks come first and unlisted
  // types last.
  std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
    return groups.order[static_cast<size_t>(a)] < groups.order[static_cast<size_t>(b)];
  });
  StoreGroups(groups, sorted, [](const std::string& key) { return key; });
}

int CDataShowPane::ClassifyItems(bool reclassify) {
  ResetCategoryGroups();
  CFilingStore& store = TheFilingStore();
  const FolderRecord folder = store.CurrentFolder();
  int result = 0;
  if (m_host.classifyByContent) {
    result = m_host.classifyByContent(folder, reclassify);
  } else {
    // Until the classification exists every document falls into "その他".
    CThumbItemArray& items = DisplayedItems();
    store.GroupNames().push_back("その他");
    store.GroupCounts().push_back(static_cast<DWORD>(items.GetSize()));
    store.GroupList2().push_back(0);
    for (int i = 0; i < items.GetSize(); ++i) items.GetAt(i)->Group = 0;
  }
  // On failure, cancellation or too few documents the groups are left as the classifier left them,
  // and the caller gets its code.
  if (result != 0) return result;
  // The lists are copied before they are cleared because StoreGroups appends to them. Larger
  // groups come first and equal ones keep their order: counts 3, 7, 7 give the order 1, 2, 0.
  KeyGroups groups;
  groups.keys = store.GroupNames();
  groups.counts = store.GroupCounts();
  std::vector<int> sorted(groups.keys.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
  std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
    return groups.counts[static_cast<size_t>(a)] > groups.counts[static_cast<size_t>(b)];
  });
  store.GroupNames().clear();
  store.GroupCounts().clear();
  store.GroupList2().clear();
  StoreGroups(groups, sorted, [](const std::string& key) { return key; });
  return 0;
}

// ---- arranging ----

void CDataShowPane::GetArrangeFlags(int* freePositioning, int* keepSorted) const {
  // Free positioning needs a plain folder, the mixed view and no category. Everything else is kept
  // sorted whatever the auto-sort setting: mode 1 without auto-sort gives 1 and 0, mode 3 gives 0
  // and 1.
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  const bool free = kind != 0 && !IsRootCategory(kind) && !(kind & NODE_SEARCH) &&
                    IsKind(kind, NODE_GROUP_FOLDERS) && m_viewMode == 1 &&
                    m_categoryMode == CATEGORY_NONE;
  *freePositioning = free ? 1 : 0;
  *keepSorted = free ? (m_autoSort ? 1 : 0) : 1;
}

int CDataShowPane::ArrangeItems(int scrollToId, bool showCount) {
  int free = 0, keepSorted = 1;
  GetArrangeFlags(&free, &keepSorted);
  if (m_viewMode >= 1 && m_viewMode <= 5) {
    if (!free) {
      m_thumbView->Arrange(kArrangeSorted, scrollToId);
    } else {
      // New items must have a place before the view is re-sorted or its scroll range is worked
      // out.
      m_thumbView->PlaceNewItems();
      if (keepSorted)
        m_thumbView->Arrange(kArrangeFreeResorted, scrollToId);
      else
        m_thumbView->UpdateScrollBars(scrollToId);
    }
  } else if (m_viewMode == 6) {
    if (free && keepSorted)
      m_thumbListView->Arrange(kArrangeFreeResorted, scrollToId);
    else if (free)
      m_thumbListView->UpdateScrollBars(scrollToId);
    else
      m_thumbListView->Arrange(kArrangeSorted, scrollToId);
  } else if (m_viewMode == 7) {
    m_docList->Arrange(kArrangeSorted, -1);
  }
  if (showCount) ShowItemCount(DisplayedItems().GetSize());
  return 1;
}

// ---- command states ----

void CDataShowPane::UpdateViewModeCommand(int mode, bool* enabled, bool* checked) const {
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  *enabled = false;
  *checked = false;
  // Both outputs are already false, so returning here leaves the command disabled and unchecked.
  if (kind == 0 || IsRootCategory(kind)) return;
  bool on = false;
  // The order matters: a search or folder node is enabled even at desktop level, while a
  // desktop-level node with only grouping bits is not.
  if ((kind & NODE_SEARCH) || IsKind(kind, NODE_GROUP_FOLDERS))
    on = true;
  else if (kind & NODE_LEVEL_DESKTOP)
    on = false;
  else if (kind & kGroupingBits)
    on = true;
  *enabled = on;
  *checked = on && mode == m_viewMode;
}

void CDataShowPane::UpdateCategoryCommand(int category, bool* enabled, bool* checked) const {
  const LONG kind = TheFilingStore().CurrentFolder().NodeKind;
  *enabled = false;
  *checked = false;
  // Categories apply to plain folders only, and not in the list view of mode 7.
  if (m_viewMode == 7 || kind == 0 || IsRootCategory(kind) || (kind & NODE_SEARCH) ||
      !IsKind(kind, NODE_GROUP_FOLDERS))
    return;
  if (kind & NODE_PLACE_NETWORK) {
    if (category == CATEGORY_CONTENT) return;
    *enabled = true;
    // Grouping by content is not offered on a network folder, so a mode of 0x4000 is shown there
    // as no category, and one command stays checked.
    if (category == CATEGORY_NONE)
      *checked = m_categoryMode == CATEGORY_NONE || m_categoryMode == CATEGORY_CONTENT;
    else
      *checked = m_categoryMode == category;
    return;
  }
  *enabled = true;
  *checked = m_categoryMode == category;
}
