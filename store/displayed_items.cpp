/*
 * Owns the displayed documents as heap-allocated items and answers lookups by id, record number
 * and selection, grid positions and neighbours. Ordering runs through a record list, key and
 * extension flag shared by the whole process: GetSortedIds loads them from the items,
 * CItemSortIndex orders indices into that list, and the indices are turned back into ids group by
 * group. Sort then rebuilds the collection from those ids. Because the sort state is global, one
 * sort must finish before the next begins. Item pointers handed out still belong to the collection
 * and dangle after RemoveById or RemoveAll.
 */
#include "store/displayed_items.h"

#include <algorithm>

#include "common/sjis_text.h"

namespace {

// The shared state of every sort index of the process.
std::vector<const ItemRecord*> g_sortRecords;
int g_sortKey = 0;
bool g_sortWithExtension = false;

// The calendar day of a day number; the time of day is dropped (a negative
// day number keeps its fraction as the time of that earlier day).
long CalendarDay(const COleDateTime& date) { return static_cast<long>(date.m_dt); }

// Title "a" with Ext "txt" compares as "a.txt" when the extension flag is set, but an item of type
// 1 compares as plain "a" either way.
std::string SortName(const ItemRecord& record) {
  if (g_sortWithExtension && record.ItemType != 1) return record.Title + "." + record.Ext;
  return record.Title;
}

bool KnownSortKey(int key) {
  switch (key) {
    case SORT_NAME_ASCENDING:
    case SORT_NAME_DESCENDING:
    case SORT_DATE_ASCENDING:
    case SORT_DATE_DESCENDING:
    case SORT_ACCESS_ASCENDING:
    case SORT_ACCESS_DESCENDING:
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- CItemSortIndex ----------------------------------------------------------

void CItemSortIndex::Reset() {
  g_sortRecords.clear();
  g_sortKey = 0;
  g_sortWithExtension = false;
  m_indices.clear();
}

// Both values are process-wide and Reset puts them back to zero, so this has to come after Reset
// and before Sort.
void CItemSortIndex::SetSortKey(int key, bool withExtension) {
  g_sortKey = key;
  g_sortWithExtension = withExtension;
}

std::vector<const ItemRecord*>& CItemSortIndex::Records() { return g_sortRecords; }

// The indices start as 0, 1, 2 and so on. The stable sort then keeps records that compare equal in
// the order in which they were appended.
void CItemSortIndex::Sort() {
  m_indices.resize(g_sortRecords.size());
  for (size_t i = 0; i < m_indices.size(); ++i) m_indices[i] = static_cast<unsigned>(i);
  // Any other key leaves the order undefined; the list order is as good as
  // any and keeps the comparison consistent.
  if (!KnownSortKey(g_sortKey)) return;
  std::stable_sort(m_indices.begin(), m_indices.end(),
                   [](unsigned a, unsigned b) { return Compare(a, b) < 0; });
}

int CItemSortIndex::Compare(size_t i, size_t j) {
  if (!KnownSortKey(g_sortKey)) return 1;
  const ItemRecord& a = *g_sortRecords[i];
  const ItemRecord& b = *g_sortRecords[j];
  int result = 0;
  if (g_sortKey == SORT_DATE_ASCENDING || g_sortKey == SORT_DATE_DESCENDING ||
      g_sortKey == SORT_ACCESS_ASCENDING || g_sortKey == SORT_ACCESS_DESCENDING) {
    const bool access = g_sortKey == SORT_ACCESS_ASCENDING || g_sortKey == SORT_ACCESS_DESCENDING;
    // Only whole days are compared: day numbers 10.25 and 10.75 both become 10, so the names
    // decide between them.
    const long dayA = CalendarDay(access ? a.AccessDateTime : a.ItemDateTime);
    const long dayB = CalendarDay(access ? b.AccessDateTime : b.ItemDateTime);
    if (dayA != dayB) result = dayA < dayB ? -1 : 1;
  }
  if (result == 0) {
    const int names = CompareNamesNatural(SortName(a), SortName(b));
    result = names < 0 ? -1 : names > 0 ? 1 : 0;
    // Between equal names the item of type 1 comes after the other in ascending order, and the
    // negation below puts it first in descending order.
    if (result == 0 && (a.ItemType == 1) != (b.ItemType == 1)) result = a.ItemType == 1 ? 1 : -1;
  }
  const bool descending = g_sortKey == SORT_NAME_DESCENDING || g_sortKey == SORT_DATE_DESCENDING ||
                          g_sortKey == SORT_ACCESS_DESCENDING;
  // The negation covers the tie-breakers too, so a descending date order also lists the names
  // within one day in descending order.
  return descending ? -result : result;
}

// --- CThumbItemArray ---------------------------------------------------------

CThumbItemArray::~CThumbItemArray() { RemoveAll(); }

// The serial is raised before use, so the first id is 1 and 0 stays free to mean "no item" in the
// find methods and in GetNeighbour.
ThumbItem* CThumbItemArray::AddNew() {
  auto* item = new ThumbItem;
  item->Id = ++m_serial;
  m_items.push_back(item);
  return item;
}

void CThumbItemArray::RemoveById(int id) {
  const int index = IndexOfId(id);
  if (index < 0) return;
  delete m_items[static_cast<size_t>(index)];
  m_items.erase(m_items.begin() + index);
}

// Ids start again at 1 afterwards, so an id remembered from before the call may later name a
// different item.
void CThumbItemArray::RemoveAll() {
  for (ThumbItem* item : m_items) delete item;
  m_items.clear();
  m_serial = 0;
  m_lastNeighbour = -1;
}

DisplayedItemKeys CThumbItemArray::GetKeys(int index) const {
  const ThumbItem& item = *GetAt(index);
  DisplayedItemKeys keys;
  keys.id = item.Id;
  keys.isStack = item.IsStack != 0;
  keys.stackItemNo = item.StackRecord.ItemNo;
  keys.shownItemNo = item.ShownRecord.ItemNo;
  keys.group = item.Group;
  return keys;
}

int CThumbItemArray::IndexOfId(int id) const {
  // Items get rising ids and are appended, so the list is sorted by id
  // unless one was moved to the front: a binary search finds the id at
  // once in a sorted list, and the walk below answers in any case.
  size_t low = 0, high = m_items.size();
  // The search keeps the half-open range [low, high). With ids 3, 1, 2 and a search for 3 it looks
  // at 1, then at 2, moves right both times and misses; the walk then finds 3 at index 0. An
  // absent id costs the search and a full walk.
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int at = m_items[middle]->Id;
    if (at == id) return static_cast<int>(middle);
    if (at < id)
      low = middle + 1;
    else
      high = middle;
  }
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i]->Id == id) return static_cast<int>(i);
  }
  return -1;
}

ThumbItem* CThumbItemArray::FindById(int id) const {
  const int index = IndexOfId(id);
  return index < 0 ? nullptr : GetAt(index);
}

int CThumbItemArray::FindIdByStackItemNo(LONG itemNo) const {
  for (const ThumbItem* item : m_items) {
    if (item->IsStack && item->StackRecord.ItemNo == itemNo) return item->Id;
  }
  return 0;
}

// Stacks match here as well, by the record they show; FindIdByItemNo compares a stack's own row
// instead.
int CThumbItemArray::FindIdByShownItemNo(LONG itemNo) const {
  for (const ThumbItem* item : m_items) {
    if (item->ShownRecord.ItemNo == itemNo) return item->Id;
  }
  return 0;
}

int CThumbItemArray::FindIdByItemNo(LONG itemNo) const {
  for (const ThumbItem* item : m_items) {
    if (item->OwnRecord().ItemNo == itemNo) return item->Id;
  }
  return 0;
}

int CThumbItemArray::GetFirstSelectedId() const {
  const ThumbItem* item = GetFirstSelected();
  return item ? item->Id : 0;
}

ThumbItem* CThumbItemArray::GetFirstSelected() const {
  for (ThumbItem* item : m_items) {
    if (item->Selected) return item;
  }
  return nullptr;
}

int CThumbItemArray::GetSelectedIds(int* out, int n) const {
  std::fill(out, out + std::max(n, 0), 0);
  int count = 0;
  for (const ThumbItem* item : m_items) {
    if (!item->Selected) continue;
    // On overflow `out` keeps the first n ids although the result is -1. With n = 0 a single
    // selected item is enough for -1, and no selection gives 0.
    if (count >= n) return -1;
    out[count++] = item->Id;
  }
  return count;
}

int CThumbItemArray::GetSelectedItems(ThumbItem** out, int n) const {
  std::fill(out, out + std::max(n, 0), nullptr);
  int count = 0;
  for (ThumbItem* item : m_items) {
    if (!item->Selected) continue;
    if (count >= n) return -1;
    out[count++] = item;
  }
  return count;
}

void CThumbItemArray::SelectAll(int value) {
  for (ThumbItem* item : m_items) item->Selected = value;
}

void CThumbItemArray::SelectOnly(int id) {
  for (ThumbItem* item : m_items) item->Selected = item->Id == id ? 1 : 0;
}

void CThumbItemArray::MoveToFront(int id) {
  const int index = IndexOfId(id);
  // An unknown id gives -1 and the first item gives 0; neither needs a move.
  if (index <= 0) return;
  ThumbItem* item = m_items[static_cast<size_t>(index)];
  m_items.erase(m_items.begin() + index);
  m_items.insert(m_items.begin(), item);
}

// Stepping through the list calls this again and again, so the last position is remembered. It is
// trusted only while it is in range and still holds `id`, because items may have been removed or
// moved since.
ThumbItem* CThumbItemArray::GetNeighbour(int direction, int id) {
  const int size = GetSize();
  int index;
  if (id == 0) {
    // With 5 items, going backward starts at 5 and lands on index 4; going forward starts at -1
    // and lands on 0.
    index = direction == 1 ? size : -1;  // one past the end the step comes from
  } else if (m_lastNeighbour >= 0 && m_lastNeighbour < size && GetAt(m_lastNeighbour)->Id == id) {
    index = m_lastNeighbour;
  } else {
    index = IndexOfId(id);
  }
  const int next = direction == 1 ? index - 1 : index + 1;
  if (next < 0 || next >= size) {
    m_lastNeighbour = -1;
    return nullptr;
  }
  m_lastNeighbour = next;
  return GetAt(next);
}

bool CThumbItemArray::GetItemGridPosition(int id, int perRow, int& groups, int& rows,
                                          int& column) const {
  groups = rows = column = 0;
  bool first = true;
  int group = 0;
  for (const ThumbItem* item : m_items) {
    if (first || item->Group != group) {
      first = false;
      group = item->Group;
      ++groups;
      // A row that was filled exactly has already been counted and left column at 0, so only a
      // partly filled row is closed here.
      if (column > 0) {
        ++rows;
        column = 0;
      }
    }
    // The test comes before the column advances, so the results describe the item's own cell. With
    // perRow 3, four items in group 0 and one in group 1, the fifth item gets groups 2, rows 2,
    // column 0.
    if (item->Id == id) return true;
    if (++column >= perRow) {
      ++rows;
      column = 0;
    }
  }
  return false;
}

bool CThumbItemArray::GetGroupGridPosition(int wanted, int perRow, int& groupsBefore,
                                           int& rowsBefore) const {
  groupsBefore = rowsBefore = 0;
  bool first = true;
  int group = 0;
  int column = 0;
  for (const ThumbItem* item : m_items) {
    if (first || item->Group != group) {
      first = false;
      group = item->Group;
      if (column > 0) {
        ++rowsBefore;
        column = 0;
      }
      // The unfinished row before the group is closed first, and the wanted group itself is not
      // counted. In the layout of four and one items with perRow 3, group 1 gives groupsBefore 1
      // and rowsBefore 2.
      if (group == wanted) return true;
      ++groupsBefore;
    }
    if (++column >= perRow) {
      ++rowsBefore;
      column = 0;
    }
  }
  return false;
}

bool CThumbItemArray::GetSortedIds(int key, bool withExtension, std::vector<int>& out,
                                   int groupCount) const {
  out.clear();
  if (groupCount < 0) groupCount = static_cast<int>(TheFilingStore().GroupCounts().size());
  CItemSortIndex index;
  index.Reset();
  CItemSortIndex::SetSortKey(key, withExtension);
  // The records are appended in the order of m_items, so an index from the sort addresses both
  // lists.
  for (const ThumbItem* item : m_items) CItemSortIndex::Records().push_back(&item->OwnRecord());
  index.Sort();
  // Each pass walks the whole sorted index and picks one group, which keeps the sort order within
  // the group.
  auto appendGroup = [&](int group) {
    for (unsigned i : index.Indices()) {
      if (m_items[i]->Group == group) out.push_back(m_items[i]->Id);
    }
  };
  for (int g = 0; g < groupCount; ++g) appendGroup(g);
  // Items whose group is outside -1 to groupCount - 1 get no pass and are missing from `out`; Sort
  // appends them itself.
  appendGroup(-1);
  CItemSortIndex::Records().clear();  // the records are not ours to keep
  return true;
}

bool CThumbItemArray::Sort(int key, bool withExtension, int groupCount) {
  std::vector<int> ids;
  GetSortedIds(key, withExtension, ids, groupCount);
  std::vector<ThumbItem*> sorted;
  sorted.reserve(m_items.size());
  for (int id : ids) sorted.push_back(FindById(id));
  // Items of a group the store no longer counts keep their place at the end
  // rather than being lost.
  for (ThumbItem* item : m_items) {
    if (std::find(sorted.begin(), sorted.end(), item) == sorted.end()) sorted.push_back(item);
  }
  // Only the order of the pointers changes, so pointers to items and their ids stay valid.
  m_items = std::move(sorted);
  m_lastNeighbour = -1;
  return true;
}

// --- CItemRecordArray --------------------------------------------------------

void CItemRecordArray::RemoveAll() {
  for (ItemRecord* record : m_records) delete record;
  m_records.clear();
}
