/*
 * Holds the user dialogue around stack changes: locking, naming, page order and error messages,
 * with the change itself left to the host or the caller. Documents are looked up by id in the
 * displayed items. A false result from the asking and locking functions means the change must not
 * go on, and any message due has already been shown.
 */
#include "views/thumb_view_stack_ui.h"

#include <cstdio>

#include "platform/sys/sysapi.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "store/stack_changes.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_view_host.h"

namespace {

// Empty text counts as blank; a double-byte space does not.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// The database's error text is added on a second line when there is one, so call this before
// another database operation can replace it.
void ReportStackFailure(wxWindow* owner, IThumbViewHost* host) {
  std::string text = "スタックの変更に失敗しました。";
  const std::string& reason = TheFilingStore().Db().GetErrorText();
  if (!reason.empty()) text += "\n" + reason;
  MessageBox(platform::ui::GetHwnd(owner), text.c_str(), host->AppTitle().c_str(),
             MB_OK | MB_ICONEXCLAMATION);
}

// True only when the lock was taken. Each refusal shows its own message, naming the holder where
// known, and a vanished document also makes the view show the folder again.
bool LockForStackChange(wxWindow* owner, IThumbViewHost* host, CStackChangeLock& lock,
                        const std::vector<StackLockItem>& items) {
  const HWND hwnd = platform::ui::GetHwnd(owner);
  const std::string caption = host->AppTitle();
  char text[512];
  switch (lock.Lock(items)) {
    case StackLockResult::kLocked:
      return true;
    case StackLockResult::kFolderBusy:
      snprintf(text, sizeof text, "現在%sが作業中です。しばらくしてから再試行してください。",
               lock.Holder().c_str());
      MessageBox(hwnd, text, caption.c_str(), MB_OK);
      return false;
    case StackLockResult::kItemBusy:
      if (lock.Holder().empty())
        snprintf(text, sizeof text, "この文書は他のユーザーが編集中です。");
      else
        snprintf(text, sizeof text, "この文書は%sが編集中です。", lock.Holder().c_str());
      MessageBox(hwnd, text, caption.c_str(), MB_OK);
      return false;
    case StackLockResult::kItemGone:
      MessageBox(hwnd, "文書が存在していません。他のユーザーに消された可能性があります。",
                 caption.c_str(), MB_OK);
      host->ReshowCurrentFolder();
      return false;
  }
  return false;
}

void StackDropUnderLocks(wxWindow* owner, IThumbViewHost* host, int targetId) {
  // The dropped documents, then the target: every document the stack
  // changes is locked and read again.
  CThumbItemArray& displayed = ThumbItems();
  std::vector<StackLockItem> items;
  for (int i = 0; i < displayed.GetSize(); ++i) {
    ThumbItem* item = displayed.GetAt(i);
    // The target is skipped here even when selected, so it is listed once and last: 4, 7 and 9
    // selected with target 7 give 4, 9, 7.
    if (item->Selected && item->Id != targetId)
      items.push_back({item->OwnRecord().ItemNo, item->IsStack != 0});
  }
  if (ThumbItem* target = displayed.FindById(targetId))
    items.push_back({target->OwnRecord().ItemNo, target->IsStack != 0});
  // The lock object must outlive the StackDocuments call, so it is declared outside the condition.
  CStackChangeLock lock(TheFilingStore());
  if (LockForStackChange(owner, host, lock, items)) host->StackDocuments(targetId, true);
}

// Cancelling and a blank name both return false, but *name may have been written by then.
bool AskNewStackName(wxWindow* owner, IThumbViewHost* host, std::string* name) {
  if (!host->AskStackName(name)) return false;
  // A name of blanks only would make a stack without a title.
  if (!IsBlank(*name)) return true;
  MessageBox(platform::ui::GetHwnd(owner), "スタック名が入力されていません。",
             host->AppTitle().c_str(), MB_OK);
  return false;
}

bool AskStackPageOrder(wxWindow* owner, IThumbViewHost* host, int itemId,
                       std::vector<LONG>* numbers, LONG* pageNo) {
  ThumbItem* item = ThumbItems().FindById(itemId);
  if (!item || !item->IsStack) return false;
  std::vector<ItemRecord> pages;
  if (!ReadStackPages(TheFilingStore().Db(), item->StackRecord.ItemNo, pages)) {
    MessageBox(platform::ui::GetHwnd(owner), "エラーが発生しました。ReorderStack",
               host->AppTitle().c_str(), MB_OK);
    return false;
  }
  // Page numbers start at 1 and the dialog's indexes at 0, so page 3 goes in as 2 and comes back
  // with 1 added. When no page was chosen the current one is kept.
  const int current = item->StackRecord.PageNo - 1;
  std::vector<unsigned> order;
  int chosen = -1;
  if (!host->AskPageOrder(pages, current, &order, &chosen)) return false;
  // The dialog ran modally: the stack may have left the view meanwhile.
  if (!ThumbItems().FindById(itemId)) return false;
  *numbers = PageNumbersOfOrder(order, pages.size());
  *pageNo = (chosen >= 0 ? chosen : current) + 1;
  return true;
}

// On false the item and both outputs are unchanged. A record number of 0 after the read also
// counts as not found.
bool RereadShownItem(ThumbItem* item, ThumbRecord* thumb, SIZE* size, SIZE fallback) {
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord fresh;
  fresh.ItemNo = item->ShownRecord.ItemNo;
  if (!db.GetItem(fresh) || fresh.ItemNo == 0) return false;
  item->ShownRecord = fresh;
  *thumb = ThumbRecord();
  thumb->ItemNo = fresh.ItemNo;
  LONG found = 0;
  // A failed read may have left part of a record behind, so it is reset to an empty one, stamped
  // with the local time.
  if (!db.ReadThumbnail(*thumb, &found) || !found) {
    *thumb = ThumbRecord();
    thumb->ItemNo = fresh.ItemNo;
    SYSTEMTIME now;
    GetLocalTime(&now);
    thumb->ThumbDateTime = COleDateTime(now);
  }
  *size = SIZE{thumb->ThumbSizeX, thumb->ThumbSizeY};
  // A stack takes its size from the database's figure for the whole stack, not from the shown
  // page, and the fallback applies only if that query fails.
  if (item->IsStack && !db.GetStackMaxThumbSize(item->StackRecord.ItemNo, size)) *size = fallback;
  return true;
}
