// Stack operations of the thumbnail-with-list view. The database side is
// shared with the thumbnail view (store/stack_changes.h); this view only
// keeps the displayed-item collection in step and repaints. Pictures of
// changed documents are cleared and filled again by the next paint.
#include <wx/utils.h>

#include <cstdio>

#include "common/system_utils.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "store/stack_changes.h"
#include "store/stack_locks.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_list_view.h"
#include "views/thumb_view_host.h"
#include "views/thumb_view_menus.h"
#include "views/thumb_view_stack_ui.h"

namespace {

// Replaces the stack row and its shown page together, so the two records in an item describe the
// same state. Zeroing ViewFlag also clears the bit that RedrawItem clears for clearInfo, so the
// row's texts are built again. Nothing is repainted here; the callers do that.
void ShowRecords(ThumbItem* item, const ShownStack& shown) {
  item->IsStack = 1;
  item->StackRecord = shown.stack;
  item->ShownRecord = shown.page;
  item->Picture.Clear();
  item->ViewFlag = 0;
}

// Nothing is placed freely in this view.
const PagePlacement kArranged{false, true};

}  // namespace

// Reads the stack again by the ItemNo the item still holds, which brings the row back in line
// after a refused change. When the stack can no longer be read, patching one row is not enough and
// the whole folder is shown again.
void CThumbListView::ResyncStack(int id) {
  ThumbItem* item = ThumbItems().FindById(id);
  if (!item) return;
  ShownStack shown;
  if (!ReadShownStack(TheFilingStore().Db(), item->StackRecord.ItemNo, shown)) {
    m_host->ReshowCurrentFolder();
    return;
  }
  ShowRecords(item, shown);
  Refresh(false);
}

void CThumbListView::AfterStackChange() {
  // Key 13 keeps the collection's order, and reset is false so the scroll position is not sent
  // back to the top left.
  Relayout(13, false);
  m_host->ShowItemCount(ThumbItems().GetSize());
}

void CThumbListView::DropStackOnItem(int targetId) { StackDropUnderLocks(this, m_host, targetId); }

// Collects the members from the selection and the target, lets MakeStack change the database, and
// only then swaps the member items for one stack item. A targetId of 0 means no target, while an
// id that is no longer displayed cancels the operation.
void CThumbListView::CreateStack(int targetId, bool drop) {
  wxBusyCursor wait;
  std::string name;
  // The name is asked before any item pointer is taken, so none is held across the question.
  if (!drop && !AskNewStackName(this, m_host, &name)) return;
  CThumbItemArray& items = ThumbItems();
  ThumbItem* target = targetId ? items.FindById(targetId) : nullptr;
  if (targetId && !target) return;

  // Title sources: 0 none, 1 a selected document, 2 the target document, 3
  // a selected stack, 4 the target stack.
  int source = 0;
  // A higher source wins, and the first of equal rank stays. With no target and document A, stack
  // S and stack T selected in that order, A sets source 1, S replaces it with 3, and T is passed
  // over because 3 is above 2. A target document's title gives way to a selected stack's, a target
  // stack's does not.
  std::string title;
  if (target) {
    title = target->IsStack ? target->StackRecord.Title : target->ShownRecord.Title;
    source = target->IsStack ? 4 : 2;
  }
  std::vector<LONG> itemNos;
  std::vector<int> removed;
  for (int i = 0; i < items.GetSize(); ++i) {
    ThumbItem* item = items.GetAt(i);
    // The target is left out here even when it is selected and added after the loop, so it is
    // counted once and comes last.
    if (!item->Selected || item == target) continue;
    itemNos.push_back(item->OwnRecord().ItemNo);
    removed.push_back(item->Id);
    if (item->IsStack && source <= 2) {
      title = item->StackRecord.Title;
      source = 3;
    } else if (!item->IsStack && source == 0) {
      title = item->ShownRecord.Title;
      source = 1;
    }
  }
  if (target) {
    itemNos.push_back(target->OwnRecord().ItemNo);
    removed.push_back(target->Id);
  }
  // One document makes no stack: a single selected document without a target, or a target with
  // nothing else selected, gives a size of 1 and ends in a repaint.
  if (itemNos.size() < 2) {
    Refresh();
    Update();
    return;
  }
  StackRequest request;
  request.itemNos = std::move(itemNos);
  request.drop = drop;
  request.title = title;
  // Set only when the title was taken from a selected document, with neither a target nor a
  // selected stack to supply one.
  request.titleMustBeFree = source == 1;
  request.name = name;
  ShownStack shown;
  ThumbPosRecord stored;
  const StackMade made = MakeStack(TheFilingStore(), request, shown, stored);
  if (made == StackMade::kRefused) {
    // Nothing changed; the database keeps the reason.
    Refresh();
    return;
  }
  // The items go only after the refusal check, so a refused request leaves the collection as it
  // was. The target pointer must not be used from here on.
  for (int id : removed) items.RemoveById(id);
  if (made == StackMade::kUnreadable) {
    m_host->ReshowCurrentFolder();
    return;
  }
  ThumbItem* item = items.AddNew();
  ShowRecords(item, shown);
  // Every selected item was among those removed, so the new stack becomes the only selection.
  SetItemSelected(item, true);
  AfterStackChange();
  // This has to follow the relayout, because the scroll position is clamped to the extent and page
  // size computed there.
  EnsureItemVisible(item->Id);
}

// Takes the shown page out of a stack and selects it. A two-page stack is dissolved instead, since
// taking one page out would leave a stack of one.
void CThumbListView::UnstackOnePage(int id) {
  wxBusyCursor wait;
  ThumbItem* stack = ThumbItems().FindById(id);
  if (!stack || !stack->IsStack || !IsRealFolderNodeShown()) return;
  if (stack->StackRecord.PageCount == 2) {
    // Two pages: the stack is taken apart, the shown page selected.
    const ItemRecord record = stack->StackRecord;
    std::vector<PlacedPage> pages;
    const StackChange change = DissolveStackIntoPages(
        TheFilingStore(), record, 2, DissolveLayout::kShownAside, kArranged, pages);
    if (change == StackChange::kRefused) {
      ReportStackFailure(this, m_host);
      ResyncStack(id);
      return;
    }
    ThumbItems().RemoveById(id);
    int shownId = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      ThumbItem* page = ThumbItems().AddNew();
      page->ShownRecord = pages[i].page;
      // PageNo counts from 1 and the index from 0, so PageNo 2 matches pages[1].
      if (static_cast<LONG>(i) + 1 == record.PageNo) shownId = page->Id;
    }
    // Neither refused nor done: the pages handed back are already in the collection, but the
    // folder is shown again so that the view follows the database.
    if (change != StackChange::kDone) {
      ReportStackFailure(this, m_host);
      m_host->ReshowCurrentFolder();
      return;
    }
    SelectOnly(shownId);
    AfterStackChange();
    return;
  }
  PlacedPage taken;
  POINT stackAt{0, 0};
  ShownStack rest;
  const StackChange change = TakeOutShownPage(TheFilingStore(), stack->StackRecord,
                                              stack->ShownRecord, kArranged, taken, stackAt, rest);
  if (change == StackChange::kRefused) {
    ReportStackFailure(this, m_host);
    ResyncStack(id);
    return;
  }
  if (change == StackChange::kGoneElsewhere) {
    m_host->ReshowCurrentFolder();
    return;
  }
  ThumbItem* page = ThumbItems().AddNew();
  page->ShownRecord = taken.page;
  // Looked up again by id, since the collection has grown since the first lookup.
  stack = ThumbItems().FindById(id);
  // A rest without an ItemNo carries no page to show, and the stack item then keeps its old
  // records.
  if (stack && rest.page.ItemNo != 0) ShowRecords(stack, rest);
  if (change == StackChange::kPartly) {
    ReportStackFailure(this, m_host);
    m_host->ReshowCurrentFolder();
    return;
  }
  SelectOnly(page->Id);
  AfterStackChange();
}

// Replaces the stack item by one item for each page handed back and leaves those pages selected.
void CThumbListView::UnstackAllPages(int id) {
  wxBusyCursor wait;
  ThumbItem* stack = ThumbItems().FindById(id);
  if (!stack || !stack->IsStack || !IsRealFolderNodeShown()) return;
  // Copied because the item that owns the record is removed before the pages are added.
  const ItemRecord record = stack->StackRecord;
  std::vector<PlacedPage> pages;
  const StackChange change =
      DissolveStackIntoPages(TheFilingStore(), record, std::max<LONG>(record.PageCount, 0),
                             DissolveLayout::kFanOut, kArranged, pages);
  if (change == StackChange::kRefused) {
    ReportStackFailure(this, m_host);
    ResyncStack(id);
    return;
  }
  ThumbItems().RemoveById(id);
  // Clears the old selection first, so that only the pages added below end up selected.
  SelectAll(false);
  for (const PlacedPage& placed : pages) {
    ThumbItem* page = ThumbItems().AddNew();
    page->ShownRecord = placed.page;
    SetItemSelected(page, true);
  }
  if (change != StackChange::kDone) {
    ReportStackFailure(this, m_host);
    m_host->ReshowCurrentFolder();
    return;
  }
  AfterStackChange();
}

void CThumbListView::ReorderStack(int id) {
  std::vector<LONG> numbers;
  LONG pageNo = 0;
  if (!AskStackPageOrder(this, m_host, id, &numbers, &pageNo)) return;
  ThumbItem* item = ThumbItems().FindById(id);
  ShownStack shown;
  if (!ApplyStackPageOrder(TheFilingStore().Db(), item->StackRecord, std::move(numbers), pageNo,
                           shown)) {
    ReportStackFailure(this, m_host);
    ResyncStack(id);
    return;
  }
  // The number of displayed items stays the same, so redrawing this row is enough and no relayout
  // follows.
  ShowRecords(item, shown);
  SetItemSelected(item, true);
  RedrawItem(id, true, true);
}

void CThumbListView::FlipStackPage(int id, int area) {
  ThumbItem* item = ThumbItems().FindById(id);
  if (!item || !item->IsStack) return;
  // Any area other than TLA_PREV_PAGE steps forward. From page 1 a step back gives 0, which is out
  // of range and only rings the bell.
  const LONG next = item->StackRecord.PageNo + (area == TLA_PREV_PAGE ? -1 : 1);
  if (next < 1 || next > item->StackRecord.PageCount) {
    wxBell();
    return;
  }
  // The shown page is written to the stack's row: on a shared desktop only
  // under the stack's lock.
  CStackChangeLock lock(TheFilingStore());
  if (!LockForStackChange(this, m_host, lock, {{item->StackRecord.ItemNo, true}})) return;
  // Taken afresh by id, so the pointer from before the lock is not used again.
  item = ThumbItems().FindById(id);
  if (!item) return;
  ItemRecord stack = item->StackRecord;
  stack.PageNo = next;
  ItemRecord page = item->ShownRecord;
  ThumbRecord thumb;
  ShowStackPage(TheFilingStore().Db(), stack, page, thumb);
  item->StackRecord = stack;
  item->ShownRecord = page;
  item->Picture.Clear();
  SetItemSelected(item, true);
  // ViewFlag was not reset above; passing true for clearInfo is what gets the texts built again
  // for the new page.
  RedrawItem(id, true, true);
}
