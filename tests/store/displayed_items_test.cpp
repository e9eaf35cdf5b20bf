/*
 * Tests the collection of displayed items by filling it from short tables of documents and then
 * searching, walking, sorting or trimming it. Fill turns a table into items and returns their ids,
 * and Titles turns ids back into titles so that an expected order can be read. Ids count up from 1
 * in a new collection, so the first row is id 1 with item number 101, and many expectations use
 * such numbers directly. An id stays with its item when the order changes, while an index does
 * not.
 */
#include "store/displayed_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of test input. The defaults describe an undated, ungrouped document, so a row states
// only what its case depends on.
struct Doc {
  const char* title;
  const char* ext;
  bool stack = false;
  double date = 0;
  int group = -1;
};

// Adds the rows in order. The returned ids follow the rows, not any later sorting.
std::vector<int> Fill(CThumbItemArray& items, const std::vector<Doc>& docs) {
  std::vector<int> ids;
  for (const Doc& d : docs) {
    ThumbItem* item = items.AddNew();
    // Settled before the own record is asked for, because for a stack that record is StackRecord
    // and not ShownRecord.
    item->IsStack = d.stack ? 1 : 0;
    ItemRecord& own = item->OwnRecord();
    // Keeps item numbers apart from ids: id 2 gets number 102, so a lookup that mixed up the two
    // would fail.
    own.ItemNo = 100 + item->Id;
    own.Title = d.title;
    own.Ext = d.stack ? "" : d.ext;
    own.ItemType = d.stack ? 1 : 0;
    own.ItemDateTime = d.date;
    // A sort that read the wrong one of the two date fields would come out in the opposite day
    // order.
    own.AccessDateTime = -d.date;
    item->Group = d.group;
    ids.push_back(item->Id);
  }
  return ids;
}

// The ids must still be in the collection, since the result of FindById is used without a check.
std::vector<std::string> Titles(const CThumbItemArray& items, const std::vector<int>& ids) {
  std::vector<std::string> titles;
  for (int id : ids) titles.push_back(items.FindById(id)->OwnRecord().Title);
  return titles;
}

// The next id comes from a counter and not from the size: with ids 1 and 3 left, the size is 2 but
// the new item gets 4.
TEST(DisplayedItems, IdsAreSerialAndStartAgainAfterRemoveAll) {
  CThumbItemArray items;
  Fill(items, {{"a", "txt"}, {"b", "txt"}, {"c", "txt"}});
  EXPECT_EQ(items.GetAt(2)->Id, 3);
  items.RemoveById(2);
  items.RemoveById(42);  // not there: nothing happens
  EXPECT_EQ(items.GetSize(), 2);
  EXPECT_EQ(items.AddNew()->Id, 4);  // ids are never reused while displayed
  EXPECT_EQ(items.IndexOfId(4), 2);
  EXPECT_FALSE(items.Contains(2));
  items.RemoveAll();
  EXPECT_EQ(items.AddNew()->Id, 1);
  // An item added after RemoveAll must start unset. In these fields -1 means none, whereas the id
  // lookups answer 0 for none.
  const ThumbItem& fresh = *items.GetAt(0);
  EXPECT_EQ(fresh.StackRecord.ItemNo, -1);
  EXPECT_EQ(fresh.ShownRecord.ItemNo, -1);
  EXPECT_EQ(fresh.Position.ItemNo, -1);
  EXPECT_EQ(fresh.Group, -1);
  EXPECT_EQ(fresh.ViewIndex, -1);
  EXPECT_FALSE(fresh.Picture.IsFilled());
}

// Item 2 is a stack with two numbers, 102 of its own and 500 of the page it shows, and the lookups
// differ in which one they compare. An answer of 0 can mean "not found" because ids start at 1.
TEST(DisplayedItems, LookupsBySelectionAndItemNumber) {
  CThumbItemArray items;
  Fill(items, {{"a", "txt"}, {"s", "", true}, {"c", "txt"}});
  items.GetAt(1)->ShownRecord.ItemNo = 500;  // the stack's current page
  EXPECT_EQ(items.FindIdByStackItemNo(102), 2);
  EXPECT_EQ(items.FindIdByStackItemNo(101), 0);  // a document, not a stack
  EXPECT_EQ(items.FindIdByShownItemNo(500), 2);
  EXPECT_EQ(items.FindIdByItemNo(102), 2);
  EXPECT_EQ(items.FindIdByItemNo(500), 0);
  EXPECT_EQ(items.GetFirstSelectedId(), 0);

  items.SelectAll(1);
  int two[2] = {9, 9};
  EXPECT_EQ(items.GetSelectedIds(two, 2), -1);  // three selected, room for two
  int three[3];
  EXPECT_EQ(items.GetSelectedIds(three, 3), 3);
  EXPECT_EQ(three[2], 3);
  items.SelectOnly(3);
  // Not initialised, so the null expected in slot 1 has to be written by GetSelectedItems behind
  // the last item found.
  ThumbItem* selected[3];
  EXPECT_EQ(items.GetSelectedItems(selected, 3), 1);
  EXPECT_EQ(selected[0]->Id, 3);
  EXPECT_EQ(selected[1], nullptr);
  EXPECT_EQ(items.GetFirstSelectedId(), 3);
  // The selection goes away with the removed item and does not pass to a neighbour.
  items.RemoveById(3);
  EXPECT_EQ(items.GetFirstSelected(), nullptr);

  // The argument is an index: index 1 is the stack with id 2, while id 1 would be a plain
  // document.
  const DisplayedItemKeys keys = items.GetKeys(1);
  EXPECT_TRUE(keys.isStack);
  EXPECT_EQ(keys.stackItemNo, 102);
  EXPECT_EQ(keys.shownItemNo, 500);
}

// The first argument of GetNeighbour is the direction, 0 forward and 1 backward, and the second is
// the id to start from, with 0 for no start.
TEST(DisplayedItems, MoveToFrontAndNeighbours) {
  CThumbItemArray items;
  Fill(items, {{"a", "txt"}, {"b", "txt"}, {"c", "txt"}});
  items.MoveToFront(99);
  EXPECT_EQ(items.GetAt(0)->Id, 1);
  items.MoveToFront(3);
  EXPECT_EQ(items.GetAt(0)->Id, 3);  // order is now 3 1 2

  EXPECT_EQ(items.GetNeighbour(0, 0)->Id, 3);    // forward from nothing: the first
  EXPECT_EQ(items.GetNeighbour(1, 0)->Id, 2);    // backward from nothing: the last
  EXPECT_EQ(items.GetNeighbour(1, 3), nullptr);  // before the first
  std::vector<int> walked;
  // Feeding each returned id back in visits the items in display order, and the null after the
  // last item ends the walk.
  for (ThumbItem* item = items.GetNeighbour(0, 0); item; item = items.GetNeighbour(0, item->Id)) {
    walked.push_back(item->Id);
  }
  EXPECT_EQ(walked, (std::vector<int>{3, 1, 2}));
  items.RemoveById(1);  // the remembered place is stale now
  // The order is now 3 2, so item 2 has moved from index 2 to index 1.
  EXPECT_EQ(items.GetNeighbour(0, 3)->Id, 2);
}

TEST(DisplayedItems, GridPositionsStartANewRowForEachGroup) {
  CThumbItemArray items;
  // Groups of 5 and 2 items, four to a row: rows [1 2 3 4] [5] | [6 7].
  Fill(items, {{"1", "a", false, 0, 0},
               {"2", "a", false, 0, 0},
               {"3", "a", false, 0, 0},
               {"4", "a", false, 0, 0},
               {"5", "a", false, 0, 0},
               {"6", "b", false, 0, 1},
               {"7", "b", false, 0, 1}});
  // The group count includes the item's own group, and the row is counted from the top of the
  // whole grid. Item 6 follows the five items of group 0, which take two rows at four to a row, so
  // it has groups 2, row 2, column 0.
  struct Case {
    int id, groups, rows, column;
  } cases[] = {{1, 1, 0, 0}, {4, 1, 0, 3}, {5, 1, 1, 0}, {6, 2, 2, 0}, {7, 2, 2, 1}};
  for (const Case& c : cases) {
    int groups = -1, rows = -1, column = -1;
    ASSERT_TRUE(items.GetItemGridPosition(c.id, 4, groups, rows, column)) << c.id;
    EXPECT_EQ(groups, c.groups) << c.id;
    EXPECT_EQ(rows, c.rows) << c.id;
    EXPECT_EQ(column, c.column) << c.id;
  }
  int groups = 0, rows = 0, column = 0;
  EXPECT_FALSE(items.GetItemGridPosition(99, 4, groups, rows, column));

  // Here only what lies before the group is counted, so group 0 gives 0 and 0 where its first item
  // gave a group count of 1.
  int before = -1, rowsBefore = -1;
  ASSERT_TRUE(items.GetGroupGridPosition(1, 4, before, rowsBefore));
  EXPECT_EQ(before, 1);
  EXPECT_EQ(rowsBefore, 2);
  ASSERT_TRUE(items.GetGroupGridPosition(0, 4, before, rowsBefore));
  EXPECT_EQ(before, 0);
  EXPECT_EQ(rowsBefore, 0);
  EXPECT_FALSE(items.GetGroupGridPosition(5, 4, before, rowsBefore));

  // After removals the grid follows the items that are left.
  items.RemoveById(1);
  items.RemoveById(2);
  // Items 3, 4 and 5 now fit in one row, so item 6 moves up from row 2 to row 1.
  ASSERT_TRUE(items.GetItemGridPosition(6, 4, groups, rows, column));
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(column, 0);
}

TEST(DisplayedItems, SortOrders) {
  // The whole part is the day: 45000.25 and 45000.75 tie and fall back to the name. Negated for
  // the access date they still share the whole part -45000, which gives c, a, b.
  const double day1 = 45000.25, day1Late = 45000.75, day2 = 45001.1;
  struct Case {
    int key;
    bool withExtension;
    std::vector<Doc> docs;
    std::vector<std::string> expected;
  } cases[] = {
      // Digits compare as numbers.
      {SORT_NAME_ASCENDING, false, {{"p10", "x"}, {"p2", "x"}, {"p1", "x"}}, {"p1", "p2", "p10"}},
      {SORT_NAME_DESCENDING, false, {{"p10", "x"}, {"p2", "x"}, {"p1", "x"}}, {"p10", "p2", "p1"}},
      // Japanese titles with numbers.
      {SORT_NAME_ASCENDING,
       false,
       {{"請求書10", "pdf"}, {"請求書2", "pdf"}, {"あ", "pdf"}},
       {"あ", "請求書2", "請求書10"}},
      // With the extension, document "A"+"TXT" meets stack "A.TXT": the stack
      // comes after, and before it when the order is reversed.
      {SORT_NAME_ASCENDING,
       true,
       {{"A.TXT", "", true}, {"A", "TXT"}, {"B", "txt"}},
       {"A", "A.TXT", "B"}},
      {SORT_NAME_DESCENDING,
       true,
       {{"A.TXT", "", true}, {"A", "TXT"}, {"B", "txt"}},
       {"B", "A.TXT", "A"}},
      // Same day: by name (time of day ignored); key 8 reverses both.
      {SORT_DATE_ASCENDING,
       false,
       {{"b", "x", false, day1}, {"c", "x", false, day2}, {"a", "x", false, day1Late}},
       {"a", "b", "c"}},
      {SORT_DATE_DESCENDING,
       false,
       {{"b", "x", false, day1}, {"c", "x", false, day2}, {"a", "x", false, day1Late}},
       {"c", "b", "a"}},
      // Access dates are the negated item dates here, so the order flips.
      {SORT_ACCESS_ASCENDING,
       false,
       {{"b", "x", false, day1}, {"c", "x", false, day2}, {"a", "x", false, day1Late}},
       {"c", "a", "b"}},
      // Groups in their order, then the ungrouped; group 7 is beyond the
      // store's count of 2 and left out.
      {SORT_NAME_ASCENDING,
       false,
       {{"z", "x", false, 0, -1},
        {"y", "x", false, 0, 1},
        {"x", "x", false, 0, 0},
        {"w", "x", false, 0, 7},
        {"v", "x", false, 0, 1}},
       {"x", "v", "y", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CThumbItemArray items;
    Fill(items, c.docs);
    std::vector<int> ids;
    // The 2 is the number of groups that count, so groups 0 and 1 are listed and a higher one is
    // not.
    ASSERT_TRUE(items.GetSortedIds(c.key, c.withExtension, ids, 2));
    EXPECT_EQ(Titles(items, ids), c.expected);
  }
}

// With a count of 0, group 5 is beyond the counted ones. GetSortedIds would leave such an item
// out, but Sort must put it at the end, or reordering would lose it.
TEST(DisplayedItems, SortReordersTheCollectionAndKeepsUncountedGroups) {
  CThumbItemArray items;
  Fill(items, {{"c", "x"}, {"a", "x", false, 0, 5}, {"b", "x"}});
  ASSERT_TRUE(items.Sort(SORT_NAME_ASCENDING, false, 0));
  std::vector<std::string> order;
  for (int i = 0; i < items.GetSize(); ++i) order.push_back(items.GetAt(i)->OwnRecord().Title);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
}

// Add takes over the pointers, so nothing here deletes the records.
TEST(DisplayedItems, RecordArrayOwnsItsRecords) {
  CItemRecordArray records;
  for (LONG no : {1, 2}) {
    auto* record = new ItemRecord;
    record->ItemNo = no;
    records.Add(record);
  }
  EXPECT_EQ(records.GetAt(1)->ItemNo, 2);
  records.RemoveAll();  // frees them (checked by the sanitizer builds)
  EXPECT_EQ(records.GetSize(), 0);
}

}  // namespace
