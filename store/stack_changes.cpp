/*
 * Carries out stack changes against the database and gathers the rows, thumbnails and places a
 * view needs to redraw. Taking pages out runs in a fixed order: the stack's place and the
 * thumbnails are read, one database call commits the change, then the pages' positions are
 * written. That call divides the outcomes: up to it a failure gives kRefused, and once it has
 * committed the result is never kRefused, since nothing here undoes it. ReadStackPage is the
 * shared step that reads back what a stack shows.
 */
#include "store/stack_changes.h"

#include <algorithm>
#include <optional>

#include "common/local_time.h"
#include "common/name_rules.h"
#include "common/system_utils.h"
#include "platform/sys/sysapi.h"
#include "store/filing_store.h"
#include "store/stack_row.h"

namespace {

ThumbRecord EmptyThumb(LONG itemNo) {
  ThumbRecord thumb;
  thumb.ItemNo = itemNo;
  thumb.ThumbDateTime = LocalTimeNow();
  return thumb;
}

// The stack's ThumbPos row; a stack without one gets (0, 0) written.
ThumbPosRecord ReadStackPosition(CFilingStore& store, LONG stackNo) {
  ThumbPosRecord pos{stackNo, 0, 0, 0};
  LONG found = 0;
  // A failed read and a missing row are treated alike, so callers always get a usable place.
  if (!store.Db().ReadThumbPos(pos, &found) || !found) {
    pos = ThumbPosRecord{stackNo, 0, 0, 0};
    store.ResetThumbPos(store.Db(), pos);
  }
  return pos;
}

// A page that left its stack, as the database now holds it.
void MakeTopLevel(ItemRecord& page, LONG folderNo) {
  // Repeats in memory what the database's own UPDATE did to the row; nothing is written here.
  page.MotherItemNo = 0;
  page.PageNo = 0;
  page.FolderNo = folderNo;
}

// Places the page at `step` from the stack's place `s` and writes its
// ThumbPos row; false when the row cannot be written.
bool PlacePage(CDesktopDb& db, const ThumbPosRecord& s, int step, const PagePlacement& placement,
               PlacedPage& placed) {
  // Without free placement the row is still written, with the stack's ThumbIndex and (0, 0). For a
  // stack at (100, 50), step 2 shows the page at (102, 50), or at (140, 90) with free placement
  // and no auto-arranging.
  ThumbPosRecord pos{placed.page.ItemNo, s.ThumbIndex, 0, 0};
  POINT shownAt{s.ThumbPosX + step, s.ThumbPosY};
  if (placement.freePlacement) {
    if (!placement.autoArrange) shownAt = POINT{s.ThumbPosX + 20 * step, s.ThumbPosY + 20 * step};
    pos.ThumbPosX = shownAt.x;
    pos.ThumbPosY = shownAt.y;
  }
  placed.shownAt = shownAt;
  return db.WriteThumbPos(pos);
}

// The stack's shown page and its largest thumbnail, for a stack row the
// caller holds.
bool ReadStackPage(CDesktopDb& db, const ItemRecord& stack, ShownStack& shown) {
  // The page is looked up by stack.PageNo, so the caller's row must carry the current number.
  LONG hasThumb = 0;
  SIZE size{0, 0};
  if (!db.GetPageWithThumb(stack.ItemNo, stack.PageNo, shown.page, shown.thumb, &hasThumb) ||
      shown.page.ItemNo == 0 || !db.GetStackMaxThumbSize(stack.ItemNo, &size))
    return false;
  if (!hasThumb) shown.thumb = EmptyThumb(shown.page.ItemNo);
  shown.stack = stack;
  shown.size = size;
  return true;
}

}  // namespace

bool ReadShownStack(CDesktopDb& db, LONG stackNo, ShownStack& shown) {
  ItemRecord stack;
  stack.ItemNo = stackNo;
  // The row may have changed since the view read it: ItemNo 0 means no row, and ItemType 1 marks a
  // stack.
  if (!db.GetItem(stack) || stack.ItemNo == 0 || stack.ItemType != 1) return false;
  return ReadStackPage(db, stack, shown);
}

// Appends to `pages` without clearing it. The cursor is closed on both ways out of the loop.
bool ReadStackPages(CDesktopDb& db, LONG stackNo, std::vector<ItemRecord>& pages) {
  if (!db.OpenStackPages(stackNo)) return false;
  for (;;) {
    ItemRecord page;
    LONG end = 0;
    if (!db.FetchItem(page, &end)) {
      db.CloseItemCursor();
      return false;
    }
    if (end) break;
    pages.push_back(page);
  }
  db.CloseItemCursor();
  return true;
}

// ---- making a stack ----

StackMade MakeStack(CFilingStore& store, const StackRequest& request, ShownStack& shown,
                    ThumbPosRecord& position) {
  CDesktopDb& db = store.Db();
  const LONG folderNo = store.CurrentFolder().FolderNo;
  std::string title = request.title;
  if (request.titleMustBeFree) {
    // A title taken from a document must not name another stack of the
    // folder: "(2)", "(3)" ... are tried in turn.
    const std::optional<std::string> free =
        FirstFreeName(title, kViewStackRepeat, [&](const std::string& candidate) {
          // An empty optional reports that the lookup itself failed, which is different from
          // false, a free title.
          LONG found = 0, existing = 0;
          if (!db.FindStackByTitle(folderNo, candidate, &found, &existing))
            return std::optional<bool>();
          return std::optional<bool>(found != 0);
        });
    if (!free) return StackMade::kRefused;
    title = *free;
  }

  // ItemNo and the page count stay 0 here; the database call below fills them in.
  ItemRecord stack = NewStackRow(title, folderNo, 0);
  const LONG count = static_cast<LONG>(request.itemNos.size());
  bool made;
  if (request.drop) {
    // Dropping two documents on a five-page stack showing page 3 keeps pages 1 and 2, makes the
    // documents 3 and 4 and moves old page 3 to 5. The target's row is deleted, so the result has
    // a new ItemNo and shows page 3.
    made = db.InsertIntoStack(request.itemNos.data(), count, stack);
  } else {
    stack.Title = request.name;
    made = db.StackItems(request.itemNos.data(), count, stack);
  }
  // The database keeps its error.
  if (!made) return StackMade::kRefused;

  // Must follow the database call, which sets stack.ItemNo. The stack is committed by now, so a
  // failed read below gives kUnreadable.
  ThumbPosRecord placed{stack.ItemNo, 0, request.position.x, request.position.y};
  store.SaveThumbPos(db, placed);

  position = ThumbPosRecord{stack.ItemNo, 0, 0, 0};
  LONG hasPosition = 0;
  if (!ReadStackPage(db, stack, shown) || !db.ReadThumbPos(position, &hasPosition))
    return StackMade::kUnreadable;
  if (!hasPosition) store.ResetThumbPos(db, position);
  return StackMade::kMade;
}

// ---- taking pages out ----

StackChange TakeOutShownPage(CFilingStore& store, ItemRecord& stack, const ItemRecord& page,
                             const PagePlacement& placement, PlacedPage& taken, POINT& stackAt,
                             ShownStack& rest) {
  CDesktopDb& db = store.Db();
  const ThumbPosRecord s = ReadStackPosition(store, stack.ItemNo);
  stackAt = POINT{s.ThumbPosX, s.ThumbPosY};
  taken.page = page;
  taken.thumb = ThumbRecord();
  taken.thumb.ItemNo = page.ItemNo;
  LONG found = 0;
  // A thumbnail that cannot be read does not stop the change; an empty one stands in.
  if (!db.ReadThumbnail(taken.thumb, &found) || !found) taken.thumb = EmptyThumb(page.ItemNo);

  LONG dissolved = 0;
  // The database takes out the page its own row names as current, not `page`, so both must agree
  // beforehand. With exactly two stored pages it dissolves the stack instead, so this path needs
  // at least three.
  if (!db.RemoveStackPage(stack.ItemNo, &dissolved)) return StackChange::kRefused;
  // The stack had fewer pages than shown (changed elsewhere) and is gone.
  if (dissolved) return StackChange::kGoneElsewhere;
  bool failed = false;
  // Compared before the count drops: page 5 of 5 becomes page 4 of 4, while at page 2 of 5 the
  // number stays and the former page 3 moves into it.
  if (stack.PageNo >= stack.PageCount) {
    stack.PageNo = stack.PageCount - 1;
    if (!db.UpdateItemFields(0x10, stack)) failed = true;
  }
  --stack.PageCount;
  MakeTopLevel(taken.page, stack.FolderNo);
  if (!PlacePage(db, s, 1, placement, taken)) failed = true;

  // What the stack shows now; none (page 0) when it cannot be read.
  if (!ReadStackPage(db, stack, rest)) {
    rest.page = ItemRecord();
    rest.page.ItemNo = 0;
    failed = true;
  }
  return failed ? StackChange::kPartly : StackChange::kDone;
}

// `count` should be the stack's full page count: DissolveStack frees every page, but only the
// first `count` are placed and returned. A count beyond the last page fails in the read loop,
// before any change.
StackChange DissolveStackIntoPages(CFilingStore& store, const ItemRecord& stack, int count,
                                   DissolveLayout layout, const PagePlacement& placement,
                                   std::vector<PlacedPage>& pages) {
  CDesktopDb& db = store.Db();
  const ThumbPosRecord s = ReadStackPosition(store, stack.ItemNo);
  // Every page is read before anything changes.
  pages.assign(static_cast<size_t>(std::max(count, 0)), PlacedPage());
  for (size_t i = 0; i < pages.size(); ++i) {
    LONG hasThumb = 0;
    PlacedPage& placed = pages[i];
    if (!db.GetPageWithThumb(stack.ItemNo, static_cast<LONG>(i) + 1, placed.page, placed.thumb,
                             &hasThumb) ||
        placed.page.ItemNo == 0)
      return StackChange::kRefused;
    if (!hasThumb) placed.thumb = EmptyThumb(placed.page.ItemNo);
  }
  if (!db.DissolveStack(stack.ItemNo)) return StackChange::kRefused;

  bool failed = false;
  for (size_t i = 0; i < pages.size(); ++i) {
    PlacedPage& placed = pages[i];
    MakeTopLevel(placed.page, stack.FolderNo);
    // Split in two, the page the stack showed comes to lie one step aside.
    const int step = layout == DissolveLayout::kFanOut
                         ? static_cast<int>(i)
                         : (static_cast<LONG>(i) + 1 == stack.PageNo ? 1 : 0);
    // A failed write does not end the loop, because the stack is already gone and the remaining
    // pages still need their places.
    if (!PlacePage(db, s, step, placement, placed)) failed = true;
  }
  return failed ? StackChange::kPartly : StackChange::kDone;
}

// ---- page order and the shown page ----

std::vector<LONG> PageNumbersOfOrder(const std::vector<unsigned>& order, size_t pageCount) {
  // Inverts the order: {2, 0, 1} gives {2, 3, 1}, as present page 3 comes first. A repeated or
  // out-of-range index leaves some number unused, which ReorderStackPages refuses.
  std::vector<LONG> numbers(pageCount, 0);
  for (size_t i = 0; i < order.size() && i < numbers.size(); ++i)
    if (order[i] < numbers.size()) numbers[order[i]] = static_cast<LONG>(i) + 1;
  return numbers;
}

bool ApplyStackPageOrder(CDesktopDb& db, const ItemRecord& stack, std::vector<LONG> numbers,
                         LONG pageNo, ShownStack& shown) {
  if (!db.ReorderStackPages(stack.ItemNo, static_cast<LONG>(numbers.size()), numbers.data()))
    return false;
  ItemRecord fresh = stack;
  fresh.PageNo = pageNo;
  // The new order is already committed here, so false no longer means that nothing changed. The
  // shown page is stored before the row is read again, so `fresh` comes back with it.
  if (!db.UpdateItemFields(0x10, fresh) || !db.GetItem(fresh) || fresh.ItemNo == 0) return false;
  return ReadStackPage(db, fresh, shown);
}

void ShowStackPage(CDesktopDb& db, const ItemRecord& stack, ItemRecord& page, ThumbRecord& thumb) {
  // Stored first because RemoveStackPage later goes by this number to choose the page it takes
  // out.
  db.UpdateItemFields(0x10, stack);
  LONG hasThumb = 0;
  db.GetPageWithThumb(stack.ItemNo, stack.PageNo, page, thumb, &hasThumb);
}
