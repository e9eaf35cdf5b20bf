// The thumbnail view's stack operations: a stack made from the selection or
// by a drop onto a document, one page taken out, a stack dissolved into its
// pages and its pages reordered. Each changes the database first and then
// the displayed items and their windows in place, without loading the
// folder again. When the database refuses a change the view says so and
// shows what the database holds.
#include <wx/utils.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <memory>

#include "common/name_rules.h"
#include "common/system_utils.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/window.h"
#include "store/displayed_items.h"
#include "store/stack_locks.h"
#include "views/thumb_view.h"

namespace {

// A stored position with a negative coordinate counts as none.
POINT Normalised(POINT p) {
  if (p.x < 0 || p.y < 0) return POINT{0, 0};
  return p;
}

// Whether a window at `w` lies before the point in row order: in a higher
// row, or in the same 16-pixel row band and further left.
bool LiesBefore(POINT w, POINT point) {
  return point.y > w.y + 16 || (point.y > w.y - 16 && point.x > w.x);
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Lock of window updates that can end before its scope does.
class CUpdateLock {
 public:
  explicit CUpdateLock(wxWindow* window) : m_lock(std::make_unique<wxWindowUpdateLocker>(window)) {}
  void Unlock() { m_lock.reset(); }

 private:
  std::unique_ptr<wxWindowUpdateLocker> m_lock;
};

}  // namespace

// ---- helpers ----

void CThumbView::Relayout() {
  int freePlacement = 0, autoArrange = 1;
  m_host->GetArrangeFlags(&freePlacement, &autoArrange);
  if (autoArrange)
    Arrange(13, false);
  else
    UpdateScrollBars(false);
  m_host->ShowItemCount(GetShownCount());
}

void CThumbView::ReportStackFailure() {
  std::string text = "スタックの変更に失敗しました。";
  const std::string& reason = TheFilingStore().Db().GetErrorText();
  if (!reason.empty()) text += "\n" + reason;
  MessageBox(platform::ui::GetHwnd(this), text.c_str(), m_host->AppTitle().c_str(),
             MB_OK | MB_ICONEXCLAMATION);
}

void CThumbView::ResyncStack(int index) {
  if (index < 0 || index >= GetShownCount()) return;
  CThumbItemWnd* wnd = m_shown[static_cast<size_t>(index)];
  ThumbItem* item = wnd->Item();
  if (!item) return;
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord stack;
  stack.ItemNo = item->StackRecord.ItemNo;
  ItemRecord page;
  ThumbRecord thumb;
  LONG hasThumb = 0;
  SIZE size{0, 0};
  if (!db.GetItem(stack) || stack.ItemNo == 0 || stack.ItemType != 1 ||
      !db.GetPageWithThumb(stack.ItemNo, stack.PageNo, page, thumb, &hasThumb) ||
      page.ItemNo == 0 || !db.GetStackMaxThumbSize(stack.ItemNo, &size)) {
    // The stack is gone or changed beyond one item: the folder as stored.
    m_host->ReshowCurrentFolder();
    return;
  }
  if (!hasThumb) {
    thumb = ThumbRecord();
    thumb.ItemNo = page.ItemNo;
    thumb.ThumbDateTime = LocalNow(false);
  }
  item->StackRecord = stack;
  item->ShownRecord = page;
  const bool selected = wnd->IsSelected();
  const POINT position = wnd->GetPosition();
  m_host->FillThumbItem(item, thumb, size.cx, size.cy, position.x, position.y);
  if (selected) wnd->SetSelected(true);
  Refresh();
  Update();
}

// ---- making a stack ----

void CThumbView::DropStackOnItem(int targetId) {
  const HWND owner = platform::ui::GetHwnd(this);
  const std::string caption = m_host->AppTitle();
  // The dropped documents, then the target: every document the stack
  // changes is locked and read again.
  std::vector<StackLockItem> items;
  for (CThumbItemWnd* wnd : m_shown)
    if (wnd->IsSelected() && wnd->Item() && wnd->GetItemId() != targetId)
      items.push_back({wnd->Item()->OwnRecord().ItemNo, wnd->Item()->IsStack});
  if (ThumbItem* target = ThumbItems().FindById(targetId))
    items.push_back({target->OwnRecord().ItemNo, target->IsStack});
  CStackChangeLock lock(TheFilingStore());
  char text[512];
  switch (lock.Lock(items)) {
    case StackLockResult::kLocked:
      m_host->StackDocuments(targetId, true);
      return;
    case StackLockResult::kFolderBusy:
      snprintf(text, sizeof text, "現在%sが作業中です。しばらくしてから再試行してください。",
               lock.Holder().c_str());
      MessageBox(owner, text, caption.c_str(), MB_OK);
      return;
    case StackLockResult::kItemBusy:
      if (lock.Holder().empty())
        snprintf(text, sizeof text, "この文書は他のユーザーが編集中です。");
      else
        snprintf(text, sizeof text, "この文書は%sが編集中です。", lock.Holder().c_str());
      MessageBox(owner, text, caption.c_str(), MB_OK);
      return;
    case StackLockResult::kItemGone:
      MessageBox(owner, "文書が存在していません。他のユーザーに消された可能性があります。",
                 caption.c_str(), MB_OK);
      m_host->ReshowCurrentFolder();
      return;
  }
}

void CThumbView::CreateStack(int targetId, bool drop) {
  wxBusyCursor wait;
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  std::string name;
  if (!drop) {
    if (!m_host->AskStackName(&name)) return;
    // A name of blanks only would make a stack without a title.
    if (IsBlank(name)) {
      MessageBox(platform::ui::GetHwnd(this), "スタック名が入力されていません。",
                 m_host->AppTitle().c_str(), MB_OK);
      return;
    }
  }

  CUpdateLock lock(this);
  auto giveUp = [&] {
    lock.Unlock();
    Refresh();
    Update();
  };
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
    if (!wnd->IsSelected() || !item || (target && item == target)) continue;
    itemNos.push_back(item->OwnRecord().ItemNo);
    removed.push_back(item->Id);
    const POINT w = Normalised(wnd->GetPosition());
    if (item->IsStack) {
      if (titleSource == 3 && w.x <= 0) continue;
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
  if (itemNos.size() < 2) return giveUp();

  const LONG folderNo = store.CurrentFolder().FolderNo;
  if (titleSource == 1) {
    // A title taken from a document must not name another stack of the
    // folder: "(2)", "(3)" ... are tried in turn.
    const std::optional<std::string> free =
        FirstFreeName(title, kViewStackRepeat, [&](const std::string& candidate) {
          LONG found = 0, existing = 0;
          if (!db.FindStackByTitle(folderNo, candidate, &found, &existing))
            return std::optional<bool>();
          return std::optional<bool>(found != 0);
        });
    if (!free) return giveUp();
    title = *free;
  }

  ItemRecord stack;
  stack.ItemNo = 0;
  stack.Title = title;
  stack.ItemType = 1;
  stack.ItemDateTime = stack.AccessDateTime = LocalNow(true);
  stack.FolderNo = folderNo;
  stack.MotherItemNo = 0;
  stack.PageNo = 1;
  stack.ExtFlag = 0;
  stack.Creator = GetUserNameString();
  stack.PageCount = 0;
  const LONG count = static_cast<LONG>(itemNos.size());
  bool made;
  if (drop) {
    made = db.InsertIntoStack(itemNos.data(), count, stack);
  } else {
    stack.Title = name;
    made = db.StackItems(itemNos.data(), count, stack);
  }
  // The database keeps its error; the view stays as it was.
  if (!made) return giveUp();

  ThumbPosRecord position{stack.ItemNo, 0, point.x, point.y};
  store.SaveThumbPos(db, position);
  RemoveItemsChecked(removed.data(), static_cast<int>(removed.size()));

  ItemRecord page;
  ThumbRecord thumb;
  LONG hasThumb = 0;
  SIZE size{0, 0};
  ThumbPosRecord stored{stack.ItemNo, 0, 0, 0};
  LONG hasPosition = 0;
  if (!db.GetPageWithThumb(stack.ItemNo, stack.PageNo, page, thumb, &hasThumb) ||
      page.ItemNo == 0 || !db.GetStackMaxThumbSize(stack.ItemNo, &size) ||
      !db.ReadThumbPos(stored, &hasPosition)) {
    // The stack was made but cannot be read back: the folder as stored.
    lock.Unlock();
    m_host->ReshowCurrentFolder();
    return;
  }
  if (!hasThumb) {
    thumb = ThumbRecord();
    thumb.ItemNo = page.ItemNo;
    thumb.ThumbDateTime = LocalNow(false);
  }
  if (!hasPosition) store.ResetThumbPos(db, stored);

  ThumbItem* item = ThumbItems().AddNew();
  item->IsStack = 1;
  item->StackRecord = stack;
  item->ShownRecord = page;
  m_host->FillThumbItem(item, thumb, size.cx, size.cy, stored.ThumbPosX, stored.ThumbPosY);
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

namespace {

// The stack's ThumbPos row; a stack without one gets (0, 0) written.
ThumbPosRecord ReadStackPosition(LONG stackNo) {
  CFilingStore& store = TheFilingStore();
  ThumbPosRecord pos{stackNo, 0, 0, 0};
  LONG found = 0;
  if (!store.Db().ReadThumbPos(pos, &found) || !found) {
    pos = ThumbPosRecord{stackNo, 0, 0, 0};
    store.ResetThumbPos(store.Db(), pos);
  }
  return pos;
}

// A page that left its stack, as the database now holds it.
void MakeTopLevel(ItemRecord& page, LONG folderNo) {
  page.MotherItemNo = 0;
  page.PageNo = 0;
  page.FolderNo = folderNo;
}

ThumbRecord EmptyThumb(LONG itemNo, const COleDateTime& now) {
  ThumbRecord thumb;
  thumb.ItemNo = itemNo;
  thumb.ThumbDateTime = now;
  return thumb;
}

}  // namespace

void CThumbView::UnstackOnePageAt(int index) {
  wxBusyCursor wait;
  if (index < 0 || index >= GetShownCount()) return;
  CThumbItemWnd* stackWnd = m_shown[static_cast<size_t>(index)];
  ThumbItem* stackItem = stackWnd->Item();
  if (!stackItem || !stackItem->IsStack) return;
  if (stackItem->StackRecord.PageCount == 2) {
    SplitStackPage(index);
    return;
  }
  if (!IsRealFolderNode(true)) return;
  CDesktopDb& db = TheFilingStore().Db();
  const ThumbPosRecord s = ReadStackPosition(stackItem->StackRecord.ItemNo);
  ItemRecord page = stackItem->ShownRecord;
  ThumbRecord pageThumb;
  pageThumb.ItemNo = page.ItemNo;
  LONG found = 0;
  if (!db.ReadThumbnail(pageThumb, &found) || !found)
    pageThumb = EmptyThumb(page.ItemNo, LocalNow(false));

  CUpdateLock lock(this);
  LONG dissolved = 0;
  if (!db.RemoveStackPage(stackItem->StackRecord.ItemNo, &dissolved)) {
    lock.Unlock();
    ReportStackFailure();
    ResyncStack(index);
    return;
  }
  if (dissolved) {
    // The stack had fewer pages than shown (changed elsewhere) and is gone.
    lock.Unlock();
    m_host->ReshowCurrentFolder();
    return;
  }
  bool failed = false;
  ItemRecord& stack = stackItem->StackRecord;
  if (stack.PageNo >= stack.PageCount) {
    stack.PageNo = stack.PageCount - 1;
    if (!db.UpdateItemFields(0x10, stack)) failed = true;
  }
  --stack.PageCount;
  MakeTopLevel(page, stack.FolderNo);

  int freePlacement = 0, autoArrange = 1;
  m_host->GetArrangeFlags(&freePlacement, &autoArrange);
  ThumbPosRecord pagePos{page.ItemNo, s.ThumbIndex, 0, 0};
  POINT shownAt{s.ThumbPosX + 1, s.ThumbPosY};
  if (freePlacement) {
    if (!autoArrange) shownAt = POINT{s.ThumbPosX + 20, s.ThumbPosY + 20};
    pagePos.ThumbPosX = shownAt.x;
    pagePos.ThumbPosY = shownAt.y;
  }
  if (!db.WriteThumbPos(pagePos)) failed = true;
  ThumbItem* pageItem = ThumbItems().AddNew();
  pageItem->ShownRecord = page;
  m_host->FillThumbItem(pageItem, pageThumb, pageThumb.ThumbSizeX, pageThumb.ThumbSizeY, shownAt.x,
                        shownAt.y);

  // The stack shows its new current page.
  SIZE size{stackItem->LayoutWidth, stackItem->LayoutHeight};
  ItemRecord current;
  ThumbRecord currentThumb;
  LONG hasThumb = 0;
  if (!db.GetStackMaxThumbSize(stack.ItemNo, &size) ||
      !db.GetPageWithThumb(stack.ItemNo, stack.PageNo, current, currentThumb, &hasThumb) ||
      current.ItemNo == 0) {
    failed = true;
  } else {
    if (!hasThumb) currentThumb = EmptyThumb(current.ItemNo, LocalNow(false));
    stackItem->ShownRecord = current;
    m_host->FillThumbItem(stackItem, currentThumb, size.cx, size.cy, s.ThumbPosX, s.ThumbPosY);
  }

  if (failed) {
    lock.Unlock();
    ReportStackFailure();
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

void CThumbView::SplitStackPage(int index) {
  if (!IsRealFolderNode(true) || index < 0 || index >= GetShownCount()) return;
  CThumbItemWnd* stackWnd = m_shown[static_cast<size_t>(index)];
  ThumbItem* stackItem = stackWnd->Item();
  if (!stackItem || !stackItem->IsStack) return;
  CDesktopDb& db = TheFilingStore().Db();
  const ItemRecord stack = stackItem->StackRecord;
  const ThumbPosRecord s = ReadStackPosition(stack.ItemNo);

  // Both pages are read before anything changes.
  ItemRecord pages[2];
  ThumbRecord thumbs[2];
  for (int n = 1; n <= 2; ++n) {
    LONG hasThumb = 0;
    ItemRecord& page = pages[n - 1];
    if (!db.GetPageWithThumb(stack.ItemNo, n, page, thumbs[n - 1], &hasThumb) || page.ItemNo == 0) {
      ReportStackFailure();
      ResyncStack(index);
      return;
    }
    if (!hasThumb) thumbs[n - 1] = EmptyThumb(page.ItemNo, LocalNow(false));
  }

  CUpdateLock lock(this);
  if (!db.DissolveStack(stack.ItemNo)) {
    lock.Unlock();
    ReportStackFailure();
    ResyncStack(index);
    return;
  }
  RemoveItemWindowAt(index);
  ThumbItems().RemoveById(stackItem->Id);

  int freePlacement = 0, autoArrange = 1;
  m_host->GetArrangeFlags(&freePlacement, &autoArrange);
  bool failed = false;
  int ids[2] = {0, 0};
  for (int n = 1; n <= 2; ++n) {
    ItemRecord& page = pages[n - 1];
    MakeTopLevel(page, stack.FolderNo);
    // The page the stack showed comes to lie 20 pixels down and right
    // (1 pixel right when the view arranges itself).
    const bool wasShown = n == stack.PageNo;
    const int d = wasShown ? 20 : 0;
    const int u = wasShown ? 1 : 0;
    ThumbPosRecord pos{page.ItemNo, s.ThumbIndex, 0, 0};
    POINT shownAt{s.ThumbPosX + u, s.ThumbPosY};
    if (freePlacement) {
      if (!autoArrange) shownAt = POINT{s.ThumbPosX + d, s.ThumbPosY + d};
      pos.ThumbPosX = shownAt.x;
      pos.ThumbPosY = shownAt.y;
    }
    if (!db.WriteThumbPos(pos)) failed = true;
    ThumbItem* item = ThumbItems().AddNew();
    item->ShownRecord = page;
    ids[n - 1] = item->Id;
    m_host->FillThumbItem(item, thumbs[n - 1], thumbs[n - 1].ThumbSizeX, thumbs[n - 1].ThumbSizeY,
                          shownAt.x, shownAt.y);
  }
  if (failed) {
    lock.Unlock();
    ReportStackFailure();
    m_host->ReshowCurrentFolder();
    return;
  }
  const int shownId = stack.PageNo == 1 ? ids[0] : ids[1];
  const int otherId = stack.PageNo == 1 ? ids[1] : ids[0];
  if (CThumbItemWnd* other = FindItemWnd(otherId)) other->BringToTop();
  const int shownIndex = FindItemIndex(shownId);
  if (shownIndex >= 0) m_shown[static_cast<size_t>(shownIndex)]->BringToTop();
  SelectOnlyIndex(shownIndex);
  lock.Unlock();
  Refresh();
  Update();
  Relayout();
}

void CThumbView::UnstackAllPagesAt(int index) {
  wxBusyCursor wait;
  if (!IsRealFolderNode(true) || index < 0 || index >= GetShownCount()) return;
  ThumbItem* stackItem = m_shown[static_cast<size_t>(index)]->Item();
  if (!stackItem || !stackItem->IsStack) return;
  CDesktopDb& db = TheFilingStore().Db();
  const ItemRecord stack = stackItem->StackRecord;
  const ThumbPosRecord s = ReadStackPosition(stack.ItemNo);

  // Every page is read before anything changes.
  const int count = std::max<LONG>(stack.PageCount, 0);
  std::vector<ItemRecord> pages(static_cast<size_t>(count));
  std::vector<ThumbRecord> thumbs(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    LONG hasThumb = 0;
    if (!db.GetPageWithThumb(stack.ItemNo, i + 1, pages[static_cast<size_t>(i)],
                             thumbs[static_cast<size_t>(i)], &hasThumb) ||
        pages[static_cast<size_t>(i)].ItemNo == 0) {
      ReportStackFailure();
      ResyncStack(index);
      return;
    }
    if (!hasThumb)
      thumbs[static_cast<size_t>(i)] =
          EmptyThumb(pages[static_cast<size_t>(i)].ItemNo, LocalNow(false));
  }

  CUpdateLock lock(this);
  if (!db.DissolveStack(stack.ItemNo)) {
    lock.Unlock();
    ReportStackFailure();
    ResyncStack(index);
    return;
  }
  RemoveItemWindowAt(index);
  ThumbItems().RemoveById(stackItem->Id);

  int freePlacement = 0, autoArrange = 1;
  m_host->GetArrangeFlags(&freePlacement, &autoArrange);
  bool failed = false;
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) {
    ItemRecord& page = pages[static_cast<size_t>(i)];
    const ThumbRecord& thumb = thumbs[static_cast<size_t>(i)];
    MakeTopLevel(page, stack.FolderNo);
    ThumbPosRecord pos{page.ItemNo, s.ThumbIndex, 0, 0};
    POINT shownAt{s.ThumbPosX + i, s.ThumbPosY};
    if (freePlacement) {
      if (!autoArrange) shownAt = POINT{s.ThumbPosX + 20 * i, s.ThumbPosY + 20 * i};
      pos.ThumbPosX = shownAt.x;
      pos.ThumbPosY = shownAt.y;
    }
    if (!db.WriteThumbPos(pos)) failed = true;
    ThumbItem* item = ThumbItems().AddNew();
    item->ShownRecord = page;
    ids.push_back(item->Id);
    m_host->FillThumbItem(item, thumb, thumb.ThumbSizeX, thumb.ThumbSizeY, shownAt.x, shownAt.y);
  }
  if (failed) {
    lock.Unlock();
    ReportStackFailure();
    m_host->ReshowCurrentFolder();
    return;
  }
  // All pages end selected with page 1 on top.
  SelectOnly(0);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (CThumbItemWnd* wnd = FindItemWnd(*it)) {
      wnd->BringToTop();
      wnd->SetSelected(true);
    }
  }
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
  CDesktopDb& db = TheFilingStore().Db();
  const HWND owner = platform::ui::GetHwnd(this);
  const std::string caption = m_host->AppTitle();
  const int itemId = item->Id;
  const LONG stackNo = item->StackRecord.ItemNo;

  std::vector<ItemRecord> pages;
  if (!db.OpenStackPages(stackNo)) {
    MessageBox(owner, "エラーが発生しました。ReorderStack", caption.c_str(), MB_OK);
    return;
  }
  for (;;) {
    ItemRecord page;
    LONG end = 0;
    if (!db.FetchItem(page, &end)) {
      db.CloseItemCursor();
      MessageBox(owner, "エラーが発生しました。ReorderStack", caption.c_str(), MB_OK);
      return;
    }
    if (end) break;
    pages.push_back(page);
  }
  db.CloseItemCursor();

  const int current = item->StackRecord.PageNo - 1;
  std::vector<unsigned> order;
  int chosen = -1;
  if (!m_host->AskPageOrder(pages, current, &order, &chosen)) return;
  // The dialog ran modally: the stack may have left the view meanwhile.
  item = ThumbItems().FindById(itemId);
  wnd = FindItemWnd(itemId);
  if (!item || !wnd) return;
  index = FindItemIndex(itemId);

  const LONG count = static_cast<LONG>(pages.size());
  std::vector<LONG> numbers(pages.size(), 0);
  for (size_t i = 0; i < order.size() && i < numbers.size(); ++i)
    if (order[i] < numbers.size()) numbers[order[i]] = static_cast<LONG>(i) + 1;
  if (!db.ReorderStackPages(stackNo, count, numbers.data())) {
    ReportStackFailure();
    ResyncStack(index);
    return;
  }
  ItemRecord stack = item->StackRecord;
  stack.PageNo = (chosen >= 0 ? chosen : current) + 1;
  ItemRecord page;
  ThumbRecord thumb;
  LONG hasThumb = 0;
  SIZE size{0, 0};
  if (!db.UpdateItemFields(0x10, stack) || !db.GetItem(stack) || stack.ItemNo == 0 ||
      !db.GetPageWithThumb(stack.ItemNo, stack.PageNo, page, thumb, &hasThumb) ||
      page.ItemNo == 0 || !db.GetStackMaxThumbSize(stack.ItemNo, &size)) {
    ReportStackFailure();
    ResyncStack(index);
    return;
  }
  if (!hasThumb) thumb = EmptyThumb(page.ItemNo, LocalNow(false));
  item->StackRecord = stack;
  item->ShownRecord = page;
  if (page.ExtFlag & 1) {
    wnd->ClearPicture();
    wnd->UpdateLayout();
    wnd->Refresh();
    wnd->Update();
  } else {
    const POINT position = wnd->GetPosition();
    m_host->FillThumbItem(item, thumb, size.cx, size.cy, position.x, position.y);
  }
  wnd->SetSelected(true);
}
