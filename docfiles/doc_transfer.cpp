/*
 * Moves or copies one document or stack into another folder, files first and database rows second.
 * The checks run before anything is touched; then AnnounceTransfer writes the plan into an intent
 * record, TransferFile handles each file, and the two functions at the end write the rows, or call
 * UndoFiles if that fails. The helpers take source and destination databases separately, and the
 * functions here pass the same one for both. Each problem is told to the user where it is found,
 * under a shared caption, and travels up as a TRANSFER_ code.
 */
#include "docfiles/doc_transfer.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "docfiles/doc_transfer_steps.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/winuser.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"
#include "store/intent_record.h"
#include "store/records.h"

namespace doc_transfer {

namespace {
// One caption for the whole program, empty until a CTellCaption sets it.
std::string& TellCaption() {
  static std::string caption;
  return caption;
}
}  // namespace

// Puts the new caption in place and keeps the one before, so nested objects work as long as they
// are destroyed in reverse order, as local variables are.
CTellCaption::CTellCaption(std::string caption)
    : m_previous(std::exchange(TellCaption(), std::move(caption))) {}

CTellCaption::~CTellCaption() { TellCaption() = std::move(m_previous); }

void Tell(const std::string& text) {
  MessageBox(nullptr, text.c_str(), TellCaption().c_str(), MB_OK);
}

// The format must hold exactly one %s. Text beyond 1199 bytes is cut off, so a long name cannot
// overrun the buffer.
void TellName(const char* format, const std::string& name) {
  char text[1200];
  std::snprintf(text, sizeof text, format, name.c_str());
  Tell(text);
}

// The format must hold exactly one conversion for an int, such as %d.
void TellNumber(const char* format, int number) {
  char text[400];
  std::snprintf(text, sizeof text, format, number);
  Tell(text);
}

void TellDbError(const CDesktopDb& db) { Tell(std::string(kErrorText) + "\n" + db.GetErrorText()); }

// The last character is tested, not the last byte, because the second byte of a Shift-JIS
// character can equal a backslash. An empty directory stays empty; adding a backslash would turn
// it into the root of the drive.
std::string WithSlash(const std::string& dir) {
  return common::EndsWithCharSjis(dir, '\\') || dir.empty() ? dir : dir + "\\";
}

// Also true for a directory of that name, which would be just as much in the way of a new file.
bool FileExists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileName(const ItemRecord& item) { return item.Title + "." + item.Ext; }

// On false the user has been told why and *result holds the code to return; on true *result is
// left alone. Database and disk are both asked, since a file can lie in the folder without the
// database knowing it.
bool NameIsFree(CDesktopDb& destination, const ItemRecord& item, LONG destFolderNo,
                const std::string& destDir, int* result) {
  LONG found = 0, other = 0;
  if (!destination.FindItemByName(destFolderNo, item.Title, item.Ext, &found, &other)) {
    Tell(kErrorText);
    *result = TRANSFER_ERROR;
    return false;
  }
  if (found) {
    TellName(kSameDocumentText, FileName(item));
    *result = TRANSFER_REFUSED;
    return false;
  }
  if (FileExists(destDir + FileName(item))) {
    TellName("フォルダ内に同名のファイル「 %s 」が存在します。\n処理を中止します。",
             FileName(item));
    *result = TRANSFER_REFUSED;
    return false;
  }
  // A name no document's file of the destination folder may take: one the
  // folder's listing keeps no document of (the database engine would take a
  // file named like its own beside the desktop's database for that file),
  // or one that would make the file another file's text or another file
  // its text.
  if (!MayNameDocumentFile(destination.GetMainDbPath(), destDir, FileName(item))) {
    TellName("ファイル名「 %s 」はこのフォルダでは使えません。\n処理を中止します。",
             FileName(item));
    *result = TRANSFER_REFUSED;
    return false;
  }
  return true;
}

// `names` must list only files whose transfer was finished, as for a copy each named file in the
// destination is deleted. Works from the last file back to the first.
void UndoFiles(bool move, const std::string& sourceDir, const std::string& destDir,
               const std::vector<std::string>& names) {
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (move) {
      // The way back leaves whatever lies beside the file alone.
      MoveDocumentFile(nullptr, destDir, sourceDir, *it, false, false);
    } else {
      const std::string copy = destDir + *it;
      // A copy may have taken over the read-only attribute, and such a file could not be deleted.
      SetFileAttributes(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFile(copy.c_str());
    }
  }
}

bool PlaceAtOrigin(CDesktopDb& db, LONG itemNo) {
  ThumbPosRecord pos;
  pos.ItemNo = itemNo;
  LONG found = 0;
  // The stored row is read first so that its other fields survive the write. The number is set
  // again afterwards, so the write goes to this item whatever the read left in the record.
  db.ReadThumbPos(pos, &found);
  pos.ItemNo = itemNo;
  pos.ThumbPosX = 0;
  pos.ThumbPosY = 0;
  return db.WriteThumbPos(pos);
}

// There are two kinds of failure: *opened false means the pages could not be listed at all, while
// false with *opened true means that reading broke off and `pages` holds those read so far. The
// cursor is closed in both of the cases where it was opened.
bool ReadStackPages(CDesktopDb& db, LONG stackNo, std::vector<ItemRecord>& pages, bool* opened) {
  pages.clear();
  *opened = db.OpenStackPages(stackNo);
  if (!*opened) return false;
  bool ok = true;
  for (;;) {
    ItemRecord page;
    LONG end = 0;
    if (!db.FetchItem(page, &end)) {
      ok = false;
      break;
    }
    if (end) break;
    pages.push_back(page);
  }
  db.CloseItemCursor();
  return ok;
}

// Must succeed before the first file is touched, because the identities are read from the files at
// their old place. On false the user has been told and no file has changed.
bool AnnounceTransfer(CIntentRecord& intent, CDesktopDb& source, CDesktopDb& destination, bool move,
                      const ItemRecord& item, bool stack, const std::string& sourceDir,
                      LONG destFolderNo, const std::vector<std::string>& names) {
  IntentRecord plan;
  // What each file is before it moves, and what the destination holds
  // already: the recovery takes back only what the transfer itself made.
  for (const std::string& name : names) {
    plan.moving.push_back({ReadIntentIdentity(sourceDir + name), name});
    if (plan.moving.back().identity.empty()) {
      TellName(kNotFoundText, name);
      return false;
    }
  }
  // Taken before any row is written, so items already in the destination can be told from those
  // the transfer adds.
  if (!destination.GetHighestItemNo(&plan.floor)) {
    TellDbError(destination);
    return false;
  }
  plan.operation = move ? IntentOperation::Move : IntentOperation::Copy;
  plan.stack = stack;
  plan.sourceDb = source.GetMainDbPath();
  plan.sourceFolderNo = item.FolderNo;
  plan.sourceItemNo = item.ItemNo;
  plan.targetDb = destination.GetMainDbPath();
  plan.targetFolderNo = destFolderNo;
  plan.title = item.Title;
  plan.ext = stack ? std::string() : item.Ext;
  plan.files = names;
  // A copy changes only its destination.
  std::vector<std::string> desktops = {plan.targetDb};
  // A move also removes something from the source, so that desktop is named as well.
  if (move) desktops.push_back(plan.sourceDb);
  if (intent.Begin(plan, desktops)) return true;
  Tell(kErrorText);
  return false;
}

// Answers 0 when the file is in place. A move on one volume is a plain rename; a move to another
// volume becomes a copy, a note of the new file in the intent record and the deletion of the
// source; a copy stops before that deletion.
int TransferFile(CIntentRecord& intent, IFileOpProgress* dialog, const std::string& sourceDir,
                 const std::string& destDir, const std::string& name, bool copy, bool dropText) {
  const std::string source = sourceDir + name, target = destDir + name;
  // Without flags the rename neither replaces an existing target nor copies to another volume. The
  // latter fails with ERROR_NOT_SAME_DEVICE and goes on below; for any other error
  // MoveDocumentFile tries the move.
  if (!copy) {
    // A rename keeps the file's identity, which the record holds already.
    if (MoveFileEx(source.c_str(), target.c_str(), 0)) {
      if (dropText) DeleteFile((source + ".txt").c_str());
      return 0;
    }
    if (GetLastError() != ERROR_NOT_SAME_DEVICE)
      return MoveDocumentFile(dialog, sourceDir, destDir, name, false, dropText);
  }
  const int copied = MoveDocumentFile(dialog, sourceDir, destDir, name, true);
  if (copied != 0) return copied;
  // The new file's identity is written before the source goes.
  IntentRecord plan = intent.Record();
  plan.made.push_back({ReadIntentIdentity(target), name});
  // A copy that cannot be recorded is taken away again. The source has not been touched at this
  // point, so the document is still whole.
  if (plan.made.back().identity.empty() || !intent.Update(plan)) {
    DeleteFileForced(target);
    Tell(kErrorText);
    return 1;
  }
  if (copy) return 0;
  // If the source cannot be deleted the copy goes instead, so the file does not end up in both
  // folders.
  if (DeleteFileForced(source) != 0) {
    Tell("ファイルを移動できませんでした。");
    DeleteFileForced(target);
    return 1;
  }
  if (dropText) DeleteFile((source + ".txt").c_str());
  return 0;
}

// On success `names` holds the files that went over, ready for UndoFiles should the caller fail to
// write the rows. On a failure among the files they have already been put back here.
int CheckAndMoveStackFiles(CDesktopDb& source, CDesktopDb& destination, bool move,
                           IFileOpProgress* dialog, const std::string& sourceDir, LONG itemNo,
                           LONG destFolderNo, const std::string& destDir, int limit,
                           const char* cursorError, const char* shortError, ItemRecord& stack,
                           std::vector<ItemRecord>& pages, std::vector<std::string>& names,
                           CIntentRecord& intent) {
  stack = ItemRecord();
  stack.ItemNo = itemNo;
  if (!source.GetItem(stack) || stack.ItemNo == 0) {
    Tell(kErrorText);
    return TRANSFER_ERROR;
  }
  LONG count = 0;
  if (!destination.CountFolderDocuments(destFolderNo, &count)) {
    Tell(kErrorText);
    return TRANSFER_ERROR;
  }
  // The pages count, not the stack itself: with a limit of 500 and 498 documents in the folder,
  // two pages still fit and three do not.
  if (limit < count + stack.PageCount) {
    TellNumber(kStackLimitText, limit);
    return TRANSFER_ERROR;
  }
  LONG found = 0, other = 0;
  if (!destination.FindStackByTitle(destFolderNo, stack.Title, &found, &other)) {
    Tell(kErrorText);
    return TRANSFER_ERROR;
  }
  if (found) {
    TellName(kSameDocumentText, stack.Title);
    return TRANSFER_REFUSED;
  }
  bool opened = false;
  // The result is not needed, because reading that breaks off shows as fewer pages than the
  // stack's PageCount, tested below.
  ReadStackPages(source, itemNo, pages, &opened);
  if (!opened) {
    Tell(cursorError);
    return TRANSFER_ERROR;
  }
  if (static_cast<LONG>(pages.size()) < stack.PageCount) {
    Tell(shortError);
    return TRANSFER_ERROR;
  }
  int result = TRANSFER_DONE;
  // All pages are checked before the first one moves, so a missing file or a taken name on the
  // last page costs nothing.
  for (const ItemRecord& page : pages) {
    if (!FileExists(sourceDir + FileName(page))) {
      TellName(kNotFoundText, FileName(page));
      return TRANSFER_REFUSED;
    }
    if (!NameIsFree(destination, page, destFolderNo, destDir, &result)) return result;
  }
  names.clear();
  // The full list is for the plan; `names` grows only as pages are finished.
  std::vector<std::string> pageFiles;
  for (const ItemRecord& page : pages) pageFiles.push_back(FileName(page));
  if (!AnnounceTransfer(intent, source, destination, move, stack, true, sourceDir, destFolderNo,
                        pageFiles))
    return TRANSFER_ERROR;
  for (const ItemRecord& page : pages) {
    if (TransferFile(intent, dialog, sourceDir, destDir, FileName(page), !move,
                     IsTextBesideDocument(source, page.FolderNo, FileName(page))) != 0) {
      // `names` does not yet hold the page that failed, only those before it.
      UndoFiles(move, sourceDir, destDir, names);
      return TRANSFER_ERROR;
    }
    names.push_back(FileName(page));
  }
  return TRANSFER_DONE;
}

// The counterpart for one document. It needs no list of finished files, since a failure of the
// only file leaves no earlier one to put back.
int CheckAndMoveDocumentFile(CDesktopDb& source, CDesktopDb& destination, bool move,
                             IFileOpProgress* dialog, const std::string& sourceDir, LONG itemNo,
                             LONG destFolderNo, const std::string& destDir, int limit,
                             ItemRecord& item, CIntentRecord& intent) {
  item = ItemRecord();
  item.ItemNo = itemNo;
  if (!source.GetItem(item) || item.ItemNo == 0) {
    Tell(kErrorText);
    return TRANSFER_ERROR;
  }
  if (!FileExists(sourceDir + FileName(item))) {
    TellName(kNotFoundText, FileName(item));
    return TRANSFER_REFUSED;
  }
  LONG count = 0;
  if (!destination.CountFolderDocuments(destFolderNo, &count)) {
    Tell(kErrorText);
    return TRANSFER_ERROR;
  }
  // With a limit of 500, a folder of 499 documents takes one more and a folder of 500 does not.
  if (limit < count + 1) {
    TellNumber(kLimitText, limit);
    return TRANSFER_REFUSED;
  }
  int result = TRANSFER_DONE;
  if (!NameIsFree(destination, item, destFolderNo, destDir, &result)) return result;
  if (!AnnounceTransfer(intent, source, destination, move, item, false, sourceDir, destFolderNo,
                        {FileName(item)}))
    return TRANSFER_ERROR;
  if (TransferFile(intent, dialog, sourceDir, destDir, FileName(item), !move,
                   IsTextBesideDocument(source, item.FolderNo, FileName(item))) != 0)
    return TRANSFER_ERROR;
  return TRANSFER_DONE;
}

}  // namespace doc_transfer

using namespace doc_transfer;

int TransferDocumentWithinDesktop(CDesktopDb& db, bool move, IFileOpProgress* dialog,
                                  const std::string& sourceDirIn, LONG itemNo, LONG destFolderNo,
                                  const std::string& destDirIn, int limit) {
  const std::string sourceDir = WithSlash(sourceDirIn), destDir = WithSlash(destDirIn);
  ItemRecord item;
  // Declared out here so that the record object lives until the rows are written, not just while
  // the file moves.
  CIntentRecord intent;
  const int checked = CheckAndMoveDocumentFile(db, db, move, dialog, sourceDir, itemNo,
                                               destFolderNo, destDir, limit, item, intent);
  if (checked != TRANSFER_DONE) return checked;
  // A move keeps the item's number; a copy replaces it with that of the new item, so PlaceAtOrigin
  // reaches the right one.
  LONG newItemNo = itemNo;
  const bool written = move ? db.MoveItemToFolder(itemNo, destFolderNo, item.Title, {})
                            : db.CopyItemData(itemNo, destFolderNo, item.Title, {}, &newItemNo);
  // The file is already in its new place, so it has to go back before the error is told.
  if (!written) {
    UndoFiles(move, sourceDir, destDir, {FileName(item)});
    TellDbError(db);
    return TRANSFER_ERROR;
  }
  // The answer is not used: a position that could not be written does not undo a finished
  // transfer.
  PlaceAtOrigin(db, newItemNo);
  return TRANSFER_DONE;
}

int TransferStackWithinDesktop(CDesktopDb& db, bool move, IFileOpProgress* dialog,
                               const std::string& sourceDirIn, LONG itemNo, LONG destFolderNo,
                               const std::string& destDirIn, int limit) {
  const std::string sourceDir = WithSlash(sourceDirIn), destDir = WithSlash(destDirIn);
  ItemRecord stack;
  std::vector<ItemRecord> pages;
  std::vector<std::string> done;
  CIntentRecord intent;
  const int checked =
      CheckAndMoveStackFiles(db, db, move, dialog, sourceDir, itemNo, destFolderNo, destDir, limit,
                             "エラー：CSTSDB(1)", "エラー：CSTSDB(2)", stack, pages, done, intent);
  if (checked != TRANSFER_DONE) return checked;
  // The titles go to the database in the order in which the pages were read.
  std::vector<std::string> titles;
  for (const ItemRecord& page : pages) titles.push_back(page.Title);
  LONG newItemNo = itemNo;
  const bool written = move
                           ? db.MoveItemToFolder(itemNo, destFolderNo, stack.Title, titles)
                           : db.CopyItemData(itemNo, destFolderNo, stack.Title, titles, &newItemNo);
  if (!written) {
    // `done` names each page file that went over, so the whole stack is taken back together.
    UndoFiles(move, sourceDir, destDir, done);
    TellDbError(db);
    return TRANSFER_ERROR;
  }
  PlaceAtOrigin(db, newItemNo);
  return TRANSFER_DONE;
}
