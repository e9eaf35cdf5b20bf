// The thumbnail view's stack operations: a stack made from the selection or
// by a drop onto a document, one page taken out, a stack dissolved into its
// pages and its pages reordered. Each changes the database first and then
// the displayed items and their windows in place, without loading the
// folder again. When the database refuses a change the view says so and
// shows what the database holds. The reads and writes are the store's
// (store/stack_changes.h); the view moves its windows.
#include <wx/utils.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <memory>

#include "platform/ui/window.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "store/stack_changes.h"
#include "store/stack_locks.h"
#include "views/thumb_view.h"
#include "views/thumb_view_stack_ui.h"

namespace {

// A stored position with a negative coordinate counts as none.
POINT Normalised(POINT p) {
  // One negative coordinate drops both: (-5, 40) becomes (0, 0). CreateStack takes no place from
  // an item whose x is 0.
  if (p.x < 0 || p.y < 0) return POINT{0, 0};
  return p;
}

// Whether a window at `w` lies before the point in row order: in a higher
// row, or in the same 16-pixel row band and further left.
bool LiesBefore(POINT w, POINT point) {
  // With `w` at (100, 200), a point at (10, 217) lies in a later row and a point at (150, 190)
  // lies in the band further right, so both give true. A point at (50, 210) is in the band but
  // further left and gives false.
  return point.y > w.y + 16 || (point.y > w.y - 16 && point.x > w.x);
}

// Lock of window updates that can end before its scope does.
class CUpdateLock {
 public:
  explicit CUpdateLock(wxWindow* window) : m_lock(std::make_unique<wxWindowUpdateLocker>(window)) {}
  // A second call does nothing, and neither does the destructor after it, since the pointer is
  // already empty.
  void Unlock() { m_lock.reset(); }

 private:
  std::unique_ptr<wxWindowUpdateLocker> m_lock;
};

}  // namespace

// ---- helpers ----

void CThumbView::Relayout() {
  // Auto arrange is preset to on, so a host that leaves the flags untouched gets the arranging
  // branch.
  int freePlacement = 0, autoArrange = 1;
  m_host->GetArrangeFlags(&freePlacement, &autoArrange);
  if (autoArrange)
    Arrange(13, false);
  else
    UpdateScrollBars(false);
  m_host->ShowItemCount(GetShownCount());
}

// Brings one displayed stack back to what the database holds after a refused change. The window
// keeps its place and selection; only when the stack cannot be read back is the whole folder shown
// again.
void CThumbView::ResyncStack(int index) {
  if (index < 0 || index >= GetShownCount()) return;
  CThumbItemWnd* wnd = m_shown[static_cast<size_t>(index)];
  ThumbItem* item = wnd->Item();
  if (!item) return;
  ShownStack shown;
  if (!ReadShownStack(TheFilingStore().Db(), item->StackRecord.ItemNo, shown)) {
    // The stack is gone or changed beyond one item: the folder as stored.
    m_host->ReshowCurrentFolder();
    return;
  }
  item->StackRecord = shown.stack;
  item->ShownRecord = shown.page;
  // Both are read before FillThumbItem, which is given the position; the selection is set again
  // after it.
  const bool selected = wnd->IsSelected();
  const POINT position = wnd->GetPosition();
  m_host->FillThumbItem(item, shown.thumb, shown.size.cx, shown.size.cy, position.x, position.y);
  if (selected) wnd->SetSelected(true);
  Refresh();
  Update();
}

// ---- making a stack ----

void CThumbView::DropStackOnItem(int targetId) { StackDropUnderLocks(this, m_host, targetId); }

// Collects the selected items and the target, picks the new stack's title and place from them,
// lets MakeStack store the change, and only then swaps the single items for one stack item. Until
// MakeStack has answered, the displayed items are not touched.
void CThumbView::CreateStack(int targetId, bool drop) {
  wxBusyCursor wait;
  CFilingStore& store = TheFilingStore();
  std::string name;
  // Only a stack made from the menu asks for a name. The dialog runs before the update lock is
  // taken, so the view is not frozen behind it.
  if (!drop && !AskNewStackName(this, m_host, &name)) return;

  CUpdateLock lock(this);
  // The lock has to end first: a window whose updates are locked would not repaint on Refresh and
  // Update.
  auto giveUp = [&] {
    lock.Unlock();
    Refresh();
    Update();
  };
  // A target id of 0 means no target; an id that is not displayed gives no target either.
  const int targetIndex = targetId ? FindItemIndex(targetId) : -1;

  // The title and the place of the new stack. Source kinds: 0 none, 1 a
  // selected document, 2 the target document, 3 a selected stack, 4 the
  // target (its stack title, its position).
  int titleSource = 0, positionSource = 0;
  std::string title;
  POINT point{0, 0};
  std::vector<LONG> itemNos;
  std::vector<int> removed;
  ThumbItem* target =
      targetIndex >= 0 ? m_shown[static_cast<size_t>(targetIndex)]->Item() : nullptr;
  if (target) {
    const POINT p = m_shown[static_cast<size_t>(targetIndex)]->GetPosition();
    // A target with a negative coordinate leaves positionSource at 0, so a selected item can still
    // supply the place.
    if (p.x >= 0 && p.y >= 0) {
      point = p;
      positionSource = 4;
    }
    if (target->IsStack) {
      title = target->StackRecord.Title;
      titleSource = 4;
    } else {
      title = target->ShownRecord.Title;
      titleSource = 2;
    }
  }
  for (CThumbItemWnd* wnd : m_shown) {
    ThumbItem* item = wnd->Item();
    // A target that is selected too is skipped here and added once after the loop, so it comes
    // last in both lists.
    if (!wnd->IsSelected() || !item || (target && item == target)) continue;
    itemNos.push_back(item->OwnRecord().ItemNo);
    removed.push_back(item->Id);
    const POINT w = Normalised(wnd->GetPosition());
    if (item->IsStack) {
      // Skips only the choice of title and place; the item is already in both lists.
      if (titleSource == 3 && w.x <= 0) continue;
      // A stack's title outranks a document's, the target document's included, but not the title
      // of a target stack. With no target, a document at (20, 10) first gives title and place
      // (both sources 1); a stack at (300, 400) then takes over both (both sources 3) although it
      // lies further down.
      if (titleSource <= 2 || (titleSource == 3 && LiesBefore(w, point))) {
        title = item->StackRecord.Title;
        titleSource = 3;
      }
      if (w.x > 0 && (positionSource <= 2 || (positionSource == 3 && LiesBefore(w, point)))) {
        point = w;
        positionSource = 3;
      }
    } else {
      if (titleSource == 1 && w.x <= 0) continue;
      // Among documents alone the first one gives the title until another lies before the place
      // held so far. Sources 2 to 4 are left alone.
      if (titleSource == 0 || (titleSource == 1 && LiesBefore(w, point))) {
        title = item->ShownRecord.Title;
        titleSource = 1;
      }
      if (w.x > 0 && (positionSource == 0 || (positionSource == 1 && LiesBefore(w, point)))) {
        point = w;
        positionSource = 1;
      }
    }
  }
  if (target) {
    itemNos.push_back(target->OwnRecord().ItemNo);
    removed.push_back(target->Id);
  }
  // Checked after the target has been added: a drop with nothing else selected ends here, before
  // the database is touched.
  if (itemNos.size() < 2) return giveUp();

  StackRequest request;
  request.itemNos = std::move(itemNos);
  request.drop = drop;
  request.title = title;
  // Source 1 is left over only when there is no target and no stack is selected, since a target
  // sets 2 or 4 and a selected stack sets 3.
  request.titleMustBeFree = titleSource == 1;
  request.name = name;
  request.position = point;
  ShownStack shown;
  ThumbPosRecord stored;
  const StackMade made = MakeStack(store, request, shown, stored);
  // The database keeps its error; the view stays as it was.
  if (made == StackMade::kRefused) return giveUp();

  // The database holds the stack from here on, so its former items leave the view whether or not
  // the stack can be read back.
  RemoveItemsChecked(removed.data(), static_cast<int>(removed.size()));
  if (made == StackMade::kUnreadable) {
    // The stack was made but cannot be read back: the folder as stored.
    lock.Unlock();
    m_host->ReshowCurrentFolder();
    return;
  }

  ThumbItem* item = ThumbItems().AddNew();
  item->IsStack = 1;
  item->StackRecord = shown.stack;
  item->ShownRecord = shown.page;
  m_host->FillThumbItem(item, shown.thumb, shown.size.cx, shown.size.cy, stored.ThumbPosX,
                        stored.ThumbPosY);
  // The window is looked up by the item's id after the fill, and the selection is skipped when
  // there is none.
  if (CThumbItemWnd* wnd = FindItemWnd(item->Id)) wnd->SetSelected(true);

  lock.Unlock();
  Refresh();
  Update();
  wxBusyCursor placing;
  PlaceNewItems();
  Relayout();
}

// ---- taking pages out ----

void CThumbView::UnstackOnePage(int id) {
  // The menu works with ids and the work below with indexes; an id no longer displayed gives a
  // negative index and nothing happens.
  const int index = FindItemIndex(id);
  if (index >= 0) UnstackOnePageAt(index);
}

void CThumbView::UnstackAllPages(int id) {
  const int index = FindItemIndex(id);
  if (index >= 0) UnstackAllPagesAt(index);
}

void CThumbView::ReorderStack(int id) {
  const int index = FindItemIndex(id);
  if (index >= 0) ReorderStackAt(index);
}

PagePlacement CThumbView::CurrentPagePlacement() const {
  int freePlacement = 0, autoArrange = 1;
  m_host->GetArrangeFlags(&freePlacement, &autoArrange);
  return PagePlacement{freePlacement != 0, autoArrange != 0};
}

// Takes the displayed page out of a stack of more than two pages. The database is changed first;
// the page then gets an item of its own and the stack's item is refilled with the page that is now
// current.
void CThumbView::UnstackOnePageAt(int index) {
  wxBusyCursor wait;
  if (index < 0 || index >= GetShownCount()) return;
  CThumbItemWnd* stackWnd = m_shown[static_cast<size_t>(index)];
  ThumbItem* stackItem = stackWnd->Item();
  if (!stackItem || !stackItem->IsStack) return;
  // Taking one page of two would leave a stack of a single page, so the stack is dissolved
  // instead.
  if (stackItem->StackRecord.PageCount == 2) {
    SplitStackPage(index);
    return;
  }
  if (!IsRealFolderNode(true)) return;

  CUpdateLock lock(this);
  PlacedPage taken;
  POINT stackAt{0, 0};
  ShownStack rest;
  const StackChange change =
      TakeOutShownPage(TheFilingStore(), stackItem->StackRecord, stackItem->ShownRecord,
                       CurrentPagePlacement(), taken, stackAt, rest);
  if (change == StackChange::kRefused) {
    // Unlocked before the message so that the view can repaint while it is up.
    lock.Unlock();
    ReportStackFailure(this, m_host);
    ResyncStack(index);
    return;
  }
  if (change == StackChange::kGoneElsewhere) {
    lock.Unlock();
    m_host->ReshowCurrentFolder();
    return;
  }
  ThumbItem* pageItem = ThumbItems().AddNew();
  pageItem->ShownRecord = taken.page;
  m_host->FillThumbItem(pageItem, taken.thumb, taken.thumb.ThumbSizeX, taken.thumb.ThumbSizeY,
                        taken.shownAt.x, taken.shownAt.y);
  // The stack shows its new current page.
  if (rest.page.ItemNo != 0) {
    // Reached only when a new current page came back; with ItemNo 0 the stack's picture stays as
    // it is.
    stackItem->ShownRecord = rest.page;
    m_host->FillThumbItem(stackItem, rest.thumb, rest.size.cx, rest.size.cy, stackAt.x, stackAt.y);
  }
  // Part of the change is stored, so refreshing this one item would not do: the reason is told and
  // the folder is loaded again.
  if (change == StackChange::kPartly) {
    lock.Unlock();
    ReportStackFailure(this, m_host);
    m_host->ReshowCurrentFolder();
    return;
  }
  const int pageIndex = FindItemIndex(pageItem->Id);
  if (pageIndex >= 0) m_shown[static_cast<size_t>(pageIndex)]->BringToTop();
  SelectOnlyIndex(pageIndex);
  lock.Unlock();
  Refresh();
  Update();
  Relayout();
}

// Replaces the stack's window and item by one item for each page. The ids come back in the order
// of `pages`, which the selection callbacks rely on.
std::vector<int> CThumbView::ShowDissolvedStack(int index, const std::vector<PlacedPage>& pages) {
  ThumbItem* stackItem = m_shown[static_cast<size_t>(index)]->Item();
  // The window goes before the item it points to. Pointers to the stack's item must not be used
  // after these two steps.
  RemoveItemWindowAt(index);
  ThumbItems().RemoveById(stackItem->Id);
  std::vector<int> ids;
  for (const PlacedPage& placed : pages) {
    ThumbItem* item = ThumbItems().AddNew();
    item->ShownRecord = placed.page;
    ids.push_back(item->Id);
    m_host->FillThumbItem(item, placed.thumb, placed.thumb.ThumbSizeX, placed.thumb.ThumbSizeY,
                          placed.shownAt.x, placed.shownAt.y);
  }
  return ids;
}

void CThumbView::SplitStackPage(int index) {
  if (!IsRealFolderNode(true) || index < 0 || index >= GetShownCount()) return;
  ThumbItem* stackItem = m_shown[static_cast<size_t>(index)]->Item();
  if (!stackItem || !stackItem->IsStack) return;
  // A copy, because the callback below still reads PageNo after ShowDissolvedStack has removed the
  // item.
  const ItemRecord stack = stackItem->StackRecord;
  // The callback runs only after kDone and reads ids[0] and ids[1], so a finished change has to
  // deliver both pages.
  DissolveStack(index, stack, 2, DissolveLayout::kShownAside, [&](const std::vector<int>& ids) {
    const int shownId = stack.PageNo == 1 ? ids[0] : ids[1];
    const int otherId = stack.PageNo == 1 ? ids[1] : ids[0];
    // The other page is raised first, so that the page the stack was showing ends on top of it.
    if (CThumbItemWnd* other = FindItemWnd(otherId)) other->BringToTop();
    const int shownIndex = FindItemIndex(shownId);
    if (shownIndex >= 0) m_shown[static_cast<size_t>(shownIndex)]->BringToTop();
    SelectOnlyIndex(shownIndex);
  });
}

void CThumbView::UnstackAllPagesAt(int index) {
  wxBusyCursor wait;
  if (!IsRealFolderNode(true) || index < 0 || index >= GetShownCount()) return;
  ThumbItem* stackItem = m_shown[static_cast<size_t>(index)]->Item();
  if (!stackItem || !stackItem->IsStack) return;
  const ItemRecord stack = stackItem->StackRecord;
  // A negative page count is passed on as 0.
  DissolveStack(index, stack, std::max<LONG>(stack.PageCount, 0), DissolveLayout::kFanOut,
                [&](const std::vector<int>& ids) {
                  // All pages end selected with page 1 on top.
                  SelectOnly(0);
                  // Raised from last to first: ids 7, 8, 9 are raised as 9, 8, 7, which leaves 7,
                  // page 1, on top.
                  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
                    if (CThumbItemWnd* wnd = FindItemWnd(*it)) {
                      wnd->BringToTop();
                      wnd->SetSelected(true);
                    }
                  }
                });
}

// The common course of both ways to dissolve a stack. `index` must be valid, which both callers
// check; `select` sets the selection and window order while updates are still locked, so the view
// repaints once with the final state.
void CThumbView::DissolveStack(int index, const ItemRecord& stack, int count, DissolveLayout layout,
                               const std::function<void(const std::vector<int>&)>& select) {
  std::vector<PlacedPage> pages;
  CUpdateLock lock(this);
  const StackChange change =
      DissolveStackIntoPages(TheFilingStore(), stack, count, layout, CurrentPagePlacement(), pages);
  // A refusal leaves the stack's item in place, so `index` still fits for the resync.
  if (change == StackChange::kRefused) {
    lock.Unlock();
    ReportStackFailure(this, m_host);
    ResyncStack(index);
    return;
  }
  const std::vector<int> ids = ShowDissolvedStack(index, pages);
  if (change != StackChange::kDone) {
    lock.Unlock();
    ReportStackFailure(this, m_host);
    m_host->ReshowCurrentFolder();
    return;
  }
  select(ids);
  lock.Unlock();
  Refresh();
  Update();
  Relayout();
}

// ---- page order ----

void CThumbView::ReorderStackAt(int index) {
  if (index < 0 || index >= GetShownCount()) return;
  CThumbItemWnd* wnd = m_shown[static_cast<size_t>(index)];
  ThumbItem* item = wnd->Item();
  if (!item || !item->IsStack) return;
  // The id is kept because the view can change while the dialog runs; item, window and index are
  // all looked up again after it.
  const int itemId = item->Id;
  std::vector<LONG> numbers;
  LONG pageNo = 0;
  if (!AskStackPageOrder(this, m_host, itemId, &numbers, &pageNo)) return;
  item = ThumbItems().FindById(itemId);
  wnd = FindItemWnd(itemId);
  if (!item || !wnd) return;
  index = FindItemIndex(itemId);

  ShownStack shown;
  if (!ApplyStackPageOrder(TheFilingStore().Db(), item->StackRecord, std::move(numbers), pageNo,
                           shown)) {
    ReportStackFailure(this, m_host);
    ResyncStack(index);
    return;
  }
  item->StackRecord = shown.stack;
  item->ShownRecord = shown.page;
  const ItemRecord& page = shown.page;
  // With the lowest bit of ExtFlag set, the thumbnail read is not used: the picture is cleared and
  // the window laid out without it. Otherwise the item is refilled where it stands.
  if (page.ExtFlag & 1) {
    wnd->ClearPicture();
    wnd->UpdateLayout();
    wnd->Refresh();
    wnd->Update();
  } else {
    const POINT position = wnd->GetPosition();
    m_host->FillThumbItem(item, shown.thumb, shown.size.cx, shown.size.cy, position.x, position.y);
  }
  wnd->SetSelected(true);
}
