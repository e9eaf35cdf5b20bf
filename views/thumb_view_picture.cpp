/*
 * Tries one source after another for an item's picture and stops once it is filled, ending with
 * the file's icon.
 */
#include "views/thumb_view_picture.h"

#include "common/file_utils.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_view_host.h"

void FillThumbPicture(IThumbViewHost* host, ThumbItem* item) {
  // A filled picture is kept as it is, so a caller that wants a new one must empty it first.
  if (item->Picture.IsFilled()) return;
  const ItemRecord& shown = item->ShownRecord;
  if (shown.ExtFlag & 1) {
    item->Picture.SetResourceIcon(IDI_ENCRYPTED_DOCUMENT);
    return;
  }
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  ThumbRecord thumb;
  thumb.ItemNo = shown.ItemNo;
  LONG found = 0;
  const std::string path = host->ItemFilePath(shown);
  if (db.IsOpen() && db.ReadThumbnail(thumb, &found) && found && !thumb.ThumbData.empty()) {
    if (shown.ItemType != 3 && CFilingStore::HasPageImage(shown.ItemType)) {
      COleDateTime written;
      // Only a file written later than the thumbnail's own time is rendered again.
      if (GetFileLastWriteTime(path, written) && written.m_dt > thumb.ThumbDateTime.m_dt) {
        ThumbRecord fresh;
        fresh.ItemNo = shown.ItemNo;
        if (host->RenderThumbnail(fresh, shown, path)) {
          fresh.ItemNo = shown.ItemNo;
          store.ReplaceThumbnail(db, fresh);
          thumb = fresh;
        } else {
          // Filling the picture here keeps the outdated thumbnail from being decoded below.
          item->Picture.SetFileIcon(path);
        }
      }
    }
    if (!item->Picture.IsFilled()) {
      host->DecodeThumbnail(item, thumb);
      if (shown.ItemType != 5) item->Picture.SetOverlayIcon(path);
    }
  }
  // Also catches a thumbnail that did not decode.
  if (!item->Picture.IsFilled()) item->Picture.SetFileIcon(path);
}
