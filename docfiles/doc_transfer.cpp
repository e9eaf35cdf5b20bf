#include "docfiles/doc_transfer.h"

#include <cstdio>
#include <vector>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/winuser.h"
#include "store/desktop_db.h"
#include "store/filing_store.h"
#include "store/records.h"

namespace {

void Tell(const std::string& text) { MessageBox(nullptr, text.c_str(), "", MB_OK); }

void TellName(const char* format, const std::string& name) {
  char text[1200];
  std::snprintf(text, sizeof text, format, name.c_str());
  Tell(text);
}

std::string WithSlash(const std::string& dir) {
  // Scanned by characters: a "\" that is the second byte of a double-byte
  // character does not end the path.
  bool endsWithSlash = false;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    const auto c = static_cast<unsigned char>(dir[i]);
    endsWithSlash = c == '\\';
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < dir.size()) ++i;
  }
  return endsWithSlash || dir.empty() ? dir : dir + "\\";
}

bool FileExists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileName(const ItemRecord& item) { return item.Title + "." + item.Ext; }

// The same-name checks of one file against the destination folder's rows
// and directory; true when it may go.
bool NameIsFree(CDesktopDb& db, const ItemRecord& item, LONG destFolderNo,
                const std::string& destDir, int* result) {
  LONG found = 0, other = 0;
  if (!db.FindItemByName(destFolderNo, item.Title, item.Ext, &found, &other)) {
    Tell("エラーが発生しました。\n処理を中止します。");
    *result = TRANSFER_ERROR;
    return false;
  }
  if (found) {
    TellName("フォルダ内に同名の文書「 %s 」が存在します。\n処理を中止します。", FileName(item));
    *result = TRANSFER_REFUSED;
    return false;
  }
  if (FileExists(destDir + FileName(item))) {
    TellName("フォルダ内に同名のファイル「 %s 」が存在します。\n処理を中止します。",
             FileName(item));
    *result = TRANSFER_REFUSED;
    return false;
  }
  return true;
}

// Undoes the file moves or copies made so far, newest first.
void Undo(bool move, const std::string& sourceDir, const std::string& destDir,
          const std::vector<std::string>& names) {
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (move) {
      MoveDocumentFile(nullptr, destDir, sourceDir, *it, false);
    } else {
      const std::string copy = destDir + *it;
      SetFileAttributes(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFile(copy.c_str());
    }
  }
}

void PlaceAtOrigin(CDesktopDb& db, LONG itemNo) {
  ThumbPosRecord pos;
  pos.ItemNo = itemNo;
  LONG found = 0;
  db.ReadThumbPos(pos, &found);
  pos.ItemNo = itemNo;
  pos.ThumbPosX = 0;
  pos.ThumbPosY = 0;
  db.WriteThumbPos(pos);
}

}  // namespace

int TransferDocumentWithinDesktop(CDesktopDb& db, bool move, IFileOpProgress* dialog,
                                  const std::string& sourceDirIn, LONG itemNo, LONG destFolderNo,
                                  const std::string& destDirIn, int limit) {
  const std::string sourceDir = WithSlash(sourceDirIn), destDir = WithSlash(destDirIn);
  ItemRecord item;
  item.ItemNo = itemNo;
  if (!db.GetItem(item) || item.ItemNo == 0) {
    Tell("エラーが発生しました。\n処理を中止します。");
    return TRANSFER_ERROR;
  }
  if (!FileExists(sourceDir + FileName(item))) {
    TellName("文書「 %s 」を発見できませんでした。\n処理を中止します。", FileName(item));
    return TRANSFER_REFUSED;
  }
  LONG count = 0;
  if (!db.CountFolderDocuments(destFolderNo, &count)) {
    Tell("エラーが発生しました。\n処理を中止します。");
    return TRANSFER_ERROR;
  }
  if (limit < count + 1) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "データの登録は、各フォルダ %d 件までです。\n処理を中止します。", limit);
    Tell(text);
    return TRANSFER_REFUSED;
  }
  int result = TRANSFER_DONE;
  if (!NameIsFree(db, item, destFolderNo, destDir, &result)) return result;
  if (MoveDocumentFile(dialog, sourceDir, destDir, FileName(item), !move) != 0)
    return TRANSFER_ERROR;
  LONG newItemNo = itemNo;
  const bool written = move ? db.MoveItemToFolder(itemNo, destFolderNo, item.Title, {})
                            : db.CopyItemData(itemNo, destFolderNo, item.Title, {}, &newItemNo);
  if (!written) {
    Undo(move, sourceDir, destDir, {FileName(item)});
    Tell("エラーが発生しました。\n処理を中止します。\n" + db.GetErrorText());
    return TRANSFER_ERROR;
  }
  PlaceAtOrigin(db, newItemNo);
  return TRANSFER_DONE;
}

int TransferStackWithinDesktop(CDesktopDb& db, bool move, IFileOpProgress* dialog,
                               const std::string& sourceDirIn, LONG itemNo, LONG destFolderNo,
                               const std::string& destDirIn, int limit) {
  const std::string sourceDir = WithSlash(sourceDirIn), destDir = WithSlash(destDirIn);
  ItemRecord stack;
  stack.ItemNo = itemNo;
  if (!db.GetItem(stack) || stack.ItemNo == 0) {
    Tell("エラーが発生しました。\n処理を中止します。");
    return TRANSFER_ERROR;
  }
  LONG count = 0;
  if (!db.CountFolderDocuments(destFolderNo, &count)) {
    Tell("エラーが発生しました。\n処理を中止します。");
    return TRANSFER_ERROR;
  }
  if (limit < count + stack.PageCount) {
    char text[300];
    std::snprintf(
        text, sizeof text,
        "登録可能数を超えました。\nデータの登録は、各フォルダ %d 件までです。\n処理を中止します。",
        limit);
    Tell(text);
    return TRANSFER_ERROR;
  }
  LONG found = 0, other = 0;
  if (!db.FindStackByTitle(destFolderNo, stack.Title, &found, &other)) {
    Tell("エラーが発生しました。\n処理を中止します。");
    return TRANSFER_ERROR;
  }
  if (found) {
    TellName("フォルダ内に同名の文書「 %s 」が存在します。\n処理を中止します。", stack.Title);
    return TRANSFER_REFUSED;
  }
  if (!db.OpenStackPages(itemNo)) {
    Tell("エラー：CSTSDB(1)");
    return TRANSFER_ERROR;
  }
  std::vector<ItemRecord> pages;
  for (;;) {
    ItemRecord page;
    LONG end = 0;
    if (!db.FetchItem(page, &end) || end) break;
    pages.push_back(page);
  }
  db.CloseItemCursor();
  if (static_cast<LONG>(pages.size()) < stack.PageCount) {
    Tell("エラー：CSTSDB(2)");
    return TRANSFER_ERROR;
  }
  int result = TRANSFER_DONE;
  for (const ItemRecord& page : pages) {
    if (!FileExists(sourceDir + FileName(page))) {
      TellName("文書「 %s 」を発見できませんでした。\n処理を中止します。", FileName(page));
      return TRANSFER_REFUSED;
    }
    if (!NameIsFree(db, page, destFolderNo, destDir, &result)) return result;
  }
  std::vector<std::string> done;
  std::vector<std::string> titles;
  for (const ItemRecord& page : pages) {
    if (MoveDocumentFile(dialog, sourceDir, destDir, FileName(page), !move) != 0) {
      Undo(move, sourceDir, destDir, done);
      return TRANSFER_ERROR;
    }
    done.push_back(FileName(page));
    titles.push_back(page.Title);
  }
  LONG newItemNo = itemNo;
  const bool written = move
                           ? db.MoveItemToFolder(itemNo, destFolderNo, stack.Title, titles)
                           : db.CopyItemData(itemNo, destFolderNo, stack.Title, titles, &newItemNo);
  if (!written) {
    Undo(move, sourceDir, destDir, done);
    Tell("エラーが発生しました。\n処理を中止します。\n" + db.GetErrorText());
    return TRANSFER_ERROR;
  }
  PlaceAtOrigin(db, newItemNo);
  return TRANSFER_DONE;
}

void TransferDroppedDocuments(CFilingStore& store, int operation, const FolderRecord& destination,
                              std::vector<DocumentClipboardEntry> entries, IFileOpProgress* dialog,
                              int limit) {
  if (operation != DOC_OP_COPY && operation != DOC_OP_MOVE) return;
  if (entries.empty()) return;
  const std::string word = DocOperationWord(operation);
  std::string refusal;
  if (!AcceptClipboardEntries(store, operation, entries, &refusal)) {
    Tell(refusal);
    return;
  }
  std::string destDir;
  if (store.ResolveFolderPath(destination, &destDir, true) != 0) return;
  if (destDir.empty()) {
    Tell(word + "先のフォルダを発見できませんでした。\n処理を中止します。");
    return;
  }
  if (CheckDestinationFolder(destDir, word)) return;

  LONG currentKind = 0, currentNumber = 0;
  store.GetCurrentDesktop(&currentKind, &currentNumber, nullptr);
  const LONG currentPlace = currentKind & NODE_PLACE_MASK;
  if ((destination.NodeKind & NODE_PLACE_MASK) != currentPlace ||
      destination.RegistrationNo != currentNumber)
    return;
  CDesktopDb& db = store.Db();

  for (const DocumentClipboardEntry& entry : entries) {
    const LONG number = FindEntryDesktop(store, entry);
    const LONG place = entry.NodeKind & NODE_PLACE_MASK;
    if (place != currentPlace || number != currentNumber) return;
    FolderRecord source;
    source.Path = entry.Path;
    source.RegistrationNo = number;
    source.MediaID = entry.MediaID;
    source.NodeKind =
        entry.Path.empty() ? entry.NodeKind : (place | NODE_GROUP_FOLDERS | NODE_LEVEL_FOLDER);
    if (store.FindFolderByPath(nullptr, source, true) != 0) return;
    if (source.FolderNo == destination.FolderNo) return;
    std::string sourceDir;
    if (store.ResolveFolderPath(source, &sourceDir, true) != 0) return;
    const std::string shown = entry.Stack ? entry.Title : entry.Title + "." + entry.Ext;
    if (dialog) dialog->SetFileText(shown, "");
    if (place != NODE_PLACE_REMOVABLE && CheckPathExists(sourceDir) != 0) {
      TellName("文書「 %s 」を発見できませんでした。\n処理を中止します。", shown);
      continue;
    }
    LONG found = 0, itemNo = 0;
    const bool looked =
        entry.Stack ? db.FindStackByTitle(source.FolderNo, entry.Title, &found, &itemNo)
                    : db.FindItemByName(source.FolderNo, entry.Title, entry.Ext, &found, &itemNo);
    if (!looked || !found) {
      TellName("文書「 %s 」を発見できませんでした。\n処理を中止します。", shown);
      continue;
    }
    if (db.GetUseLocal()) {
      if (!(entry.Stack ? db.LockItemAlias(itemNo) : db.LockItem(itemNo))) {
        db.ReleaseAllLocks();
        Tell("選択された文書を他のユーザーが使用しています。\n処理を中止します。");
        continue;
      }
    }
    const int result = (entry.Stack ? TransferStackWithinDesktop : TransferDocumentWithinDesktop)(
        db, operation == DOC_OP_MOVE, dialog, sourceDir, itemNo, destination.FolderNo, destDir,
        limit);
    if (db.GetUseLocal()) db.ReleaseAllLocks();
    if (result == TRANSFER_ERROR) return;
  }
}
