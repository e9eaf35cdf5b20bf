#include "browser/doc_rotate.h"

#include <wx/app.h>
#include <wx/window.h>

#include <cstring>
#include <vector>

#include "browser/data_pane.h"
#include "browser/doc_encrypt.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_fileop_progress.h"
#include "dialogs/picture_read.h"
#include "docfiles/annotation_turn.h"
#include "docfiles/doc_import.h"
#include "docfiles/image_formats.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/storage_format.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/global_memory.h"
#include "platform/ui/winuser.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"

namespace {

constexpr char kCaption[] = "回転";
constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr short kResize = 1;

void Tell(const char* format, const ItemRecord& item, const std::string& more = {}) {
  char text[2400];
  std::snprintf(text, sizeof text, format, item.Title.c_str(), item.Ext.c_str(), more.c_str());
  MessageBox(nullptr, text, kCaption, MB_OK);
}

void FreeImage(CLead& control) {
  if (control.GetBitmap()) control.SetBitmap(0);
}

// Turns the stored thumbnail picture; false when it cannot be decoded or
// encoded again (the row is then left alone).
bool TurnThumbnail(ThumbRecord& thumb, int angle) {
  CLead& control = theImagingCtrl;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, thumb.ThumbData.size());
  if (!block) return false;
  std::memcpy(GlobalLock(block), thumb.ThumbData.data(), thumb.ThumbData.size());
  GlobalUnlock(block);
  const short loaded =
      control.LoadFromMemory(block, 0, 1, 1, static_cast<std::int32_t>(thumb.ThumbData.size()));
  GlobalFree(block);
  if (loaded != 0) return false;
  bool done = false;
  if (control.Rotate(angle * 100, kResize, kWhite) == 0) {
    const bool eight = control.GetBitsPerPixel() == 8;
    HGLOBAL out = nullptr;
    std::int32_t size = 0;
    if (control.SaveToMemory(&out, eight ? 75 : 10, eight ? 8 : 24, eight ? 0 : 20, &size) == 0 &&
        out) {
      const auto* bytes = static_cast<const BYTE*>(GlobalLock(out));
      thumb.ThumbData.assign(bytes, bytes + size);
      GlobalUnlock(out);
      GlobalFree(out);
      done = true;
    }
  }
  FreeImage(control);
  return done;
}

}  // namespace

RotateResult RotateDocument(CFilingStore& store, const ItemRecord& item,
                            const std::string& directory, int angle, CPictureReadRun* reads) {
  if (item.ItemType != ITEM_TYPE_IMAGE) return RotateResult::NotImage;
  const std::string path = directory + item.Title + "." + item.Ext;
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    Tell("ファイル %s.%s を発見できませんでした。", item);
    return RotateResult::NotFound;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    Tell("ファイル %s.%s は書込み禁止になっていますので、回転できません。", item);
    return RotateResult::ReadOnly;
  }

  // A file that does not load is not turned, so its thumbnail must not be
  // either: picture and file would disagree from then on.
  CImagingCtrl& control = theImagingCtrl;
  FreeImage(control);
  bool saved = false;
  short loaded = -1;
  int oldWidth = 0, oldHeight = 0, newWidth = 0, newHeight = 0;
  try {
    loaded = reads ? reads->Load(control, path) : control.LoadImageFile(path.c_str(), 0, 1, 1);
    if (reads && reads->Cancelled()) {
      FreeImage(control);
      return RotateResult::Cancelled;
    }
    if (loaded == 0) {
      int format = 0, bits = 0, quality = 0;
      std::string ext;
      bool keep = false;
      ChooseStorageFormat(control, path, &format, &bits, &quality, &ext, &keep, 1, nullptr);
      oldWidth = static_cast<int>(control.GetImageWidth());
      oldHeight = static_cast<int>(control.GetImageHeight());
      saved = control.Rotate(angle * 100, kResize, kWhite) == 0;
      newWidth = static_cast<int>(control.GetImageWidth());
      newHeight = static_cast<int>(control.GetImageHeight());
      saved = saved &&
              control.SaveImageFile(path.c_str(), static_cast<short>(format),
                                    static_cast<short>(bits), static_cast<short>(quality), 0) == 0;
    }
  } catch (...) {
    saved = false;
  }
  FreeImage(control);
  if (!saved) {
    // A read the reading ended says which file and why.
    const std::string reason = loaded != 0 ? PictureReadReason(loaded, path) : std::string();
    Tell(reason.empty() ? "ファイル %s.%s を回転できませんでした。"
                        : "ファイル %s.%s を回転できませんでした。\n%s",
         item, reason);
    return RotateResult::NotRotated;
  }

  CDesktopDb& db = store.Db();
  AnnRecord annotations;
  annotations.ItemNo = item.ItemNo;
  if (db.ReadAnnotations(annotations) && !annotations.Lines.empty()) {
    // The annotations turn with the page, so that they stay on what they
    // mark.
    TurnAnnotationLines(annotations.Lines, angle * 100, oldWidth, oldHeight, newWidth, newHeight);
    if (!db.DeleteAnnotations(item.ItemNo) || !db.WriteAnnotations(annotations))
      Tell("ファイル %s.%s のアノテーションを回転できませんでした。", item);
    db.DeleteThumbnail(item.ItemNo);
    ThumbRecord fresh;
    fresh.ItemNo = item.ItemNo;
    if (RenderFileImage(3, fresh, item, &path) && fresh.ItemNo == item.ItemNo)
      store.ReplaceThumbnail(db, fresh);
    return RotateResult::Rotated;
  }
  ThumbRecord thumb;
  thumb.ItemNo = item.ItemNo;
  LONG found = 0;
  if (!db.ReadThumbnail(thumb, &found) || !found || thumb.ThumbData.empty())
    return RotateResult::Rotated;
  if (!TurnThumbnail(thumb, angle)) return RotateResult::Rotated;
  GetFileLastWriteTime(path, thumb.ThumbDateTime);
  if (angle != 180) std::swap(thumb.ThumbSizeX, thumb.ThumbSizeY);
  db.UpdateThumbnail(thumb, 0xE);
  return RotateResult::Rotated;
}

void RotateSelection(CDataShowPane& pane, int angle) {
  const int mode = pane.GetViewMode();
  if (mode < VIEW_MIXED || mode > VIEW_THUMB_LIST) return;
  if (angle != 90 && angle != 180 && angle != 270) return;
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();

  CDlgFileOpProgress progress;
  progress.Create(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
  progress.SetOperation(FILEOP_ROTATE);
  progress.SetFileText("", "");
  // A slow picture's read ends on the progress window's Cancel, and the
  // rotation with it.
  CPictureReadRun reads(&pane, [&progress] { return progress.IsCancelled(); });

  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<ThumbItem*> selected(static_cast<size_t>(room));
  const int count = std::max(pane.GetSelectedItems(selected.data(), room), 0);
  selected.resize(static_cast<size_t>(count));
  std::vector<LONG> remembered;
  for (ThumbItem* item : selected) remembered.push_back(item->OwnRecord().ItemNo);
  FolderRecord folder;
  NodeLocation location;
  store.GetCurrentRecords(&folder, &location);
  FreeImage(theImagingCtrl);

  bool stop = false;
  auto rotateOne = [&](const ItemRecord& doc, const std::string& directory) {
    if (doc.ItemType != ITEM_TYPE_IMAGE) return;
    progress.SetFileText(doc.Title + "." + doc.Ext, "");
    if (progress.IsCancelled()) {
      stop = true;
      return;
    }
    if (RotateDocument(store, doc, directory, angle, &reads) == RotateResult::Cancelled)
      stop = true;
  };
  for (ThumbItem* item : selected) {
    if (stop) break;
    const ItemRecord& shown = item->ShownRecord;
    std::string directory;
    if (!store.GetFolderPathByNo(shown.FolderNo, directory, true) || directory.empty()) break;
    if (!common::EndsWithCharSjis(directory, '\\')) directory += '\\';
    if (!item->IsStack) {
      rotateOne(shown, directory);
      continue;
    }
    std::vector<ItemRecord> pages;
    if (!db.OpenStackPages(item->StackRecord.ItemNo)) continue;
    for (LONG n = 0; n < std::max<LONG>(item->StackRecord.PageCount, 0); ++n) {
      ItemRecord page;
      LONG end = 0;
      if (!db.FetchItem(page, &end) || end) break;
      pages.push_back(page);
    }
    db.CloseItemCursor();
    for (const ItemRecord& page : pages) {
      if (stop) break;
      rotateOne(page, directory);
    }
  }

  progress.SetFileText("", "表示更新処理中");
  pane.ShowFolder(folder, &location, 0, false);
  for (LONG itemNo : remembered) {
    const int id = DisplayedItems().FindIdByItemNo(itemNo);
    if (id > 0) pane.SelectItem(id, true);
  }
  progress.DestroyWindow();
}
