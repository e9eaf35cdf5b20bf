// The documents the data pane shows for the selected node: one ThumbItem
// each, addressed by a serial id that stays fixed while it is displayed,
// with the selection, the grid positions of the category groups and the
// display orders.
#pragma once

#include <string>
#include <vector>

#include "common/ole_date.h"
#include "common/thumb_image.h"
#include "store/filing_store.h"
#include "store/records.h"

// A record that names no row (ItemNo -1), as a new item holds.
inline ItemRecord UnsetItemRecord() {
  ItemRecord record;
  record.ItemNo = -1;
  return record;
}

struct ThumbItem {
  int Id = 0;
  int IsStack = 0;
  ItemRecord StackRecord = UnsetItemRecord();
  ItemRecord ShownRecord = UnsetItemRecord();
  int LayoutWidth = 0;
  int LayoutHeight = 0;
  int ThumbWidth = 0;
  int ThumbHeight = 0;
  ThumbImage Picture;
  int PositionKnown = 0;
  ThumbPosRecord Position{-1, 0, 0, 0};  // ItemNo -1: never written
  int Selected = 0;
  int IsHit = 0;  // a real hit of the search-results node
  int Group = -1;
  // State kept for the views.
  int ViewFlag = 0;
  std::string ViewText;
  int ViewIndex = -1;
  int ViewValue = 0;
  // Row data cached by the thumbnail-with-list view.
  COleDateTime RowDates[4];
  std::string RowText;
  int RowNumbers[2] = {0, 0};

  // The stack's row for a stack, otherwise the document's.
  ItemRecord& OwnRecord() { return IsStack ? StackRecord : ShownRecord; }
  const ItemRecord& OwnRecord() const { return IsStack ? StackRecord : ShownRecord; }
};

// Sort keys of the display orders.
enum ItemSortKey {
  SORT_NAME_ASCENDING = 1,
  SORT_NAME_DESCENDING = 2,
  SORT_DATE_ASCENDING = 7,  // day of ItemDateTime, then name
  SORT_DATE_DESCENDING = 8,
  SORT_ACCESS_ASCENDING = 11,  // day of AccessDateTime, then name
  SORT_ACCESS_DESCENDING = 12,
};

// An index sorted over the process's shared record list. Use: Reset,
// SetSortKey, append to Records(), Sort, read Indices(). One sort at a time.
class CItemSortIndex {
 public:
  void Reset();
  static void SetSortKey(int key, bool withExtension);
  static std::vector<const ItemRecord*>& Records();
  void Sort();
  // -1, 0 or 1 for the records at two indices of the shared list.
  static int Compare(size_t i, size_t j);
  const std::vector<unsigned>& Indices() const { return m_indices; }

 private:
  std::vector<unsigned> m_indices;
};

class CThumbItemArray : public IDisplayedItems {
 public:
  CThumbItemArray() = default;
  ~CThumbItemArray() override;
  CThumbItemArray(const CThumbItemArray&) = delete;
  CThumbItemArray& operator=(const CThumbItemArray&) = delete;

  ThumbItem* AddNew();
  void RemoveById(int id);
  void RemoveAll() override;  // the next id is 1 again

  int GetSize() const override { return static_cast<int>(m_items.size()); }
  ThumbItem* GetAt(int index) const { return m_items[static_cast<size_t>(index)]; }
  DisplayedItemKeys GetKeys(int index) const override;

  int IndexOfId(int id) const;
  ThumbItem* FindById(int id) const;
  bool Contains(int id) const { return IndexOfId(id) >= 0; }
  int FindIdByStackItemNo(LONG itemNo) const;
  int FindIdByShownItemNo(LONG itemNo) const;
  int FindIdByItemNo(LONG itemNo) const;

  int GetFirstSelectedId() const;
  ThumbItem* GetFirstSelected() const;
  // The selected ids (items) into `out` of room `n`, cleared first: their
  // count, or -1 as soon as one does not fit.
  int GetSelectedIds(int* out, int n) const;
  int GetSelectedItems(ThumbItem** out, int n) const;
  void SelectAll(int value);
  void SelectOnly(int id);
  void MoveToFront(int id);
  // The item before (direction 1) or after (any other) the one with `id`;
  // id 0 gives the last (backward) or first (forward) item; null past an end.
  ThumbItem* GetNeighbour(int direction, int id);

  // Where an item lands when the items are laid out in collection order,
  // perRow to a row, each change of group starting a new row: the groups
  // started including its own, the rows completed before its row, and its
  // column.
  bool GetItemGridPosition(int id, int perRow, int& groups, int& rows, int& column) const;
  // The groups started and rows completed before the first row of a group.
  bool GetGroupGridPosition(int group, int perRow, int& groupsBefore, int& rowsBefore) const;

  // Every id in display order: by group (0 .. groupCount - 1, then the
  // ungrouped items), sorted within each. groupCount < 0 takes the filing
  // store's number of groups.
  bool GetSortedIds(int key, bool withExtension, std::vector<int>& out, int groupCount = -1) const;
  // Reorders the collection itself into that order.
  bool Sort(int key, bool withExtension, int groupCount = -1);

 private:
  std::vector<ThumbItem*> m_items;
  int m_serial = 0;
  int m_lastNeighbour = -1;
};

// The owning array of item records the document operations collect.
class CItemRecordArray {
 public:
  CItemRecordArray() = default;
  ~CItemRecordArray() { RemoveAll(); }
  CItemRecordArray(const CItemRecordArray&) = delete;
  CItemRecordArray& operator=(const CItemRecordArray&) = delete;

  void Add(ItemRecord* record) { m_records.push_back(record); }
  int GetSize() const { return static_cast<int>(m_records.size()); }
  ItemRecord* GetAt(int index) const { return m_records[static_cast<size_t>(index)]; }
  void RemoveAll();

 private:
  std::vector<ItemRecord*> m_records;
};
