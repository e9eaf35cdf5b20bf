// Memo documents in the thumbnail-with-list view: the memo file read into
// the row (again only when the file is newer than what was read), the
// dates and the due date of the note, and the memo's text kept as the
// document's stored text.
#include <cmath>

#include "common/file_utils.h"
#include "docfiles/memo_file.h"
#include "platform/sys/sysapi.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_list_view.h"
#include "views/thumb_view_host.h"

namespace {

constexpr int kMemoLoaded = 2;  // ViewFlag bit: the memo record is read
// The row's memo record in the item: RowDates 0 created, 1 due, 2 changed,
// 3 the memo file's time when read; RowNumbers 0 colour, 1 alert.
enum { kCreated = 0, kDue = 1, kChanged = 2, kFileTime = 3 };

COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

COleDateTime Midnight(const COleDateTime& date) {
  COleDateTime day(std::floor(date.m_dt));
  day.SetStatus(date.GetStatus());
  return day;
}

COleDateTime FromMemo(const MemoDateTime& date) {
  COleDateTime out(date.m_date);
  if (!date.m_valid) out.SetStatus(COleDateTime::invalid);
  return out;
}

// The memo's text becomes the document's stored text; on a shared desktop
// only under the document's lock, and not at all while another user holds it.
void StoreMemoText(TextRecord& text) {
  CDesktopDb& db = TheFilingStore().Db();
  if (!db.IsOpen()) return;
  if (!db.GetUseLocal()) {
    db.WriteText(text);
    return;
  }
  std::string holder;
  if (!db.GetLockHolderName(text.ItemNo, holder) || !holder.empty() || !db.LockItem(text.ItemNo))
    return;
  db.WriteText(text);
  db.UnlockItem(text.ItemNo);
}

}  // namespace

bool CThumbListView::LoadMemo(ThumbItem* item) {
  const ItemRecord& record = item->ShownRecord;
  const std::string path = m_host->ItemFilePath(record);
  COleDateTime written;
  const bool exists = !path.empty() && GetFileLastWriteTime(path, written) &&
                      written.GetStatus() == COleDateTime::valid;
  const bool loaded = (item->ViewFlag & kMemoLoaded) != 0;
  bool changed = false;
  if (exists && (!loaded || written.m_dt > item->RowDates[kFileTime].m_dt)) {
    item->RowDates[kFileTime] = written;
    item->ViewFlag |= kMemoLoaded;
    // An encrypted memo cannot be read; only its time is kept.
    if (!(record.ExtFlag & 1)) {
      MemoRecord memo;
      ReadMemoFile(path.c_str(), memo);
      item->RowDates[kCreated] = FromMemo(memo.m_createTime);
      item->RowDates[kChanged] = FromMemo(memo.m_modifyTime);
      COleDateTime due = FromMemo(memo.m_officialTime);
      if (due.GetStatus() != COleDateTime::valid) due = Now();
      item->RowDates[kDue] = Midnight(due);
      item->RowText = memo.m_text;
      item->RowNumbers[0] = memo.m_color;
      item->RowNumbers[1] = memo.m_alert;
      TextRecord text;
      text.ItemNo = record.ItemNo;
      text.TextDateTime = written;
      text.TextData = memo.m_text;
      StoreMemoText(text);
    }
    changed = true;
  }
  if (!(item->ViewFlag & kMemoLoaded)) {
    // No memo file: the stored text, dated today, read once.
    item->ViewFlag |= kMemoLoaded;
    item->RowDates[kFileTime] = COleDateTime(2958101.0);  // 9999-01-01
    item->RowDates[kCreated] = item->RowDates[kDue] = Midnight(Now());
    TextRecord stored;
    stored.ItemNo = record.ItemNo;
    LONG found = 0;
    CDesktopDb& db = TheFilingStore().Db();
    item->RowText = db.IsOpen() && db.ReadText(stored, &found) && found ? stored.TextData : "";
    item->RowNumbers[0] = item->RowNumbers[1] = 0;
  }
  return changed;
}

std::string CThumbListView::MemoCreatedText(const ThumbItem* item) {
  const COleDateTime& date = item->RowDates[kCreated];
  return ThumbListMemoDateOf(date.m_dt, date.GetStatus() == COleDateTime::valid, true);
}

std::string CThumbListView::MemoDueText(const ThumbItem* item, bool* overdue) {
  const COleDateTime& due = item->RowDates[kDue];
  *overdue = Now().m_dt > due.m_dt;
  return ThumbListMemoDateOf(due.m_dt, due.GetStatus() == COleDateTime::valid, false);
}
