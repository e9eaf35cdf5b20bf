/*
 * Encrypts and decrypts document files in place and keeps the database row, thumbnail and stored
 * text in step with them. Both directions run the same way: the original is renamed to a free work
 * name, the converted file is written under the old name, the row is updated, and only then is the
 * original deleted. Until the row is written, a failed step moves the original back. The pane
 * operations ask for a password, pass a document's shown record or a stack's page records to these
 * two functions, and end by restoring the focus and running the host's import queue.
 */
#include "browser/doc_encrypt.h"

#include <wx/window.h>

#include <cstdio>
#include <vector>

#include "browser/data_pane.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_decrypt.h"
#include "dialogs/dlg_encrypt.h"
#include "docfiles/encrypted_file.h"
#include "docfiles/text_extract.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/winuser.h"
#include "store/filing_store.h"
#include "store/stack_changes.h"

namespace {

constexpr char kCaption[] = "暗号化";
constexpr char kEncryptFailed[] = "暗号化に失敗しました。";
constexpr char kDecryptFailed[] = "暗号化解除に失敗しました。";
constexpr char kNoMatch[] = "パスワードに一致する暗号化された文書が存在しませんでした。";

void Tell(const std::string& text, const char* caption = kCaption) {
  MessageBox(nullptr, text.c_str(), caption, MB_OK);
}

// The document's file path, empty when its folder cannot be resolved.
std::string DocumentPath(CFilingStore& store, const ItemRecord& item) {
  std::string folder;
  if (!store.GetFolderPathByNo(item.FolderNo, folder, true) || folder.empty()) return {};
  // The test goes by character, not by byte: in Shift-JIS the second byte of a two-byte character
  // can be 0x5C, as in 表 (0x95 0x5C), and a byte test would take it for the separator.
  if (!common::EndsWithCharSjis(folder, '\\')) folder += '\\';
  return folder + item.Title + "." + item.Ext;
}

// The checks both directions share: the file exists and opens for reading.
bool CheckFileUsable(const std::string& path) {
  if (GetFileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Tell("ファイルが存在していません。");
    return false;
  }
  // Sharing only reads makes the open fail while another program has the file open for writing.
  HANDLE h =
      CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Tell(
        "このファイルは他のアプリケーションで排他モードで開かれています。\n"
        "アプリケーションを終了してから実行してください。");
    return false;
  }
  // The handle does not share deletion, so left open it would block the MoveFile that both callers
  // do later.
  CloseHandle(h);
  return true;
}

// The first free "<path>.tmp<n>".
std::string WorkFileName(const std::string& path) {
  // With a.doc.tmp0 present and a.doc.tmp1 absent the result is a.doc.tmp1. The name lies in the
  // document's own folder, so moving the original there is a plain rename.
  for (int n = 0;; ++n) {
    const std::string name = path + ".tmp" + std::to_string(n);
    if (GetFileAttributes(name.c_str()) == INVALID_FILE_ATTRIBUTES) return name;
  }
}

// DeleteFile refuses a read-only file, and encrypted files are given that attribute, so both
// deletions here call this first. A missing file is left alone.
void ClearReadOnly(const std::string& path) {
  const DWORD a = GetFileAttributes(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributes(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
}

// Drops the changed file and moves the kept original back under its name.
void PutBack(const std::string& path, const std::string& work) {
  // There may be nothing to delete when the conversion failed early. MoveFile does not overwrite,
  // so whatever was created must go first.
  ClearReadOnly(path);
  DeleteFile(path.c_str());
  MoveFile(work.c_str(), path.c_str());
}

void RemoveWorkFile(const std::string& work) {
  ClearReadOnly(work);
  DeleteFile(work.c_str());
}

// Writes the ItemType and ExtFlag columns.
bool WriteMarks(CDesktopDb& db, const ItemRecord& item) { return db.UpdateItemFields(0x22, item); }

std::string RowFailure(const char* what, CDesktopDb& db) {
  std::string text = what;
  if (!db.GetErrorText().empty()) text += "\n" + db.GetErrorText();
  return text;
}

}  // namespace

bool EncryptDocumentFile(CFilingStore& store, ItemRecord& item, const std::string& password) {
  const std::string path = DocumentPath(store, item);
  if (path.empty()) return false;
  if (!CheckFileUsable(path)) return false;
  // Asks the file itself, not ExtFlag, so a row that lacks the mark cannot lead to a second
  // encryption on top of the first.
  if (ClassifyEncryptedFile(path.c_str()) == CLASSIFY_ENCRYPTED) return false;

  const std::string work = WorkFileName(path);
  if (!MoveFile(path.c_str(), work.c_str())) {
    Tell(kEncryptFailed);
    return false;
  }
  if (CryptDocumentFile(work.c_str(), path.c_str(), password.c_str(), false) != CRYPT_DONE) {
    PutBack(path, work);
    Tell(kEncryptFailed);
    return false;
  }
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributes(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);

  // The original stays beside the new file until the row says encrypted, so
  // a failed write can leave file and row as they were.
  CDesktopDb& db = store.Db();
  // Changes go to a copy so that the caller's record keeps its old values if the row write fails.
  // An image with type 5 and ExtFlag 0 becomes type 9 and ExtFlag 1; other types change only the
  // flag.
  ItemRecord updated = item;
  updated.ExtFlag |= ITEM_FLAG_ENCRYPTED;
  if (updated.ItemType == ITEM_TYPE_IMAGE) updated.ItemType = ITEM_TYPE_ENCRYPTED_IMAGE;
  if (!WriteMarks(db, updated)) {
    PutBack(path, work);
    Tell(RowFailure(kEncryptFailed, db));
    return false;
  }
  RemoveWorkFile(work);
  item = updated;

  // File and row agree from here on, so a failure with the thumbnail or text no longer changes the
  // result. The thumbnail takes the encrypted file's write time because DecryptDocumentFile drops
  // one that is older than the file.
  ThumbRecord thumb;
  thumb.ItemNo = item.ItemNo;
  LONG found = 0;
  COleDateTime written;
  if (db.ReadThumbnail(thumb, &found) && found && GetFileLastWriteTime(path, written)) {
    thumb.ThumbDateTime = written;
    db.UpdateThumbnail(thumb, 4);
  }
  if (item.ItemType != ITEM_TYPE_ENCRYPTED_IMAGE) db.DeleteText(item.ItemNo);
  return true;
}

DecryptResult DecryptDocumentFile(CFilingStore& store, ItemRecord& item,
                                  const std::string& password) {
  const std::string path = DocumentPath(store, item);
  if (path.empty()) return DecryptResult::Skipped;
  if (!CheckFileUsable(path)) return DecryptResult::Failed;
  if (ClassifyEncryptedFile(path.c_str()) != CLASSIFY_ENCRYPTED) return DecryptResult::Skipped;
  // Checked before the rename, so a wrong password leaves the file untouched.
  if (CheckDocumentPassword(path.c_str(), password.c_str()) != PASSWORD_OK)
    return DecryptResult::WrongPassword;

  // Must be read before the rename: afterwards the path names the decrypted file.
  COleDateTime encryptedTime;
  const bool haveTime = GetFileLastWriteTime(path, encryptedTime);
  const std::string work = WorkFileName(path);
  if (!MoveFile(path.c_str(), work.c_str())) {
    Tell(kDecryptFailed);
    return DecryptResult::Failed;
  }
  if (CryptDocumentFile(work.c_str(), path.c_str(), password.c_str(), true) != CRYPT_DONE) {
    PutBack(path, work);
    Tell(kDecryptFailed);
    return DecryptResult::Failed;
  }
  ClearReadOnly(path);

  CDesktopDb& db = store.Db();
  ItemRecord updated = item;
  updated.ExtFlag &= ~ITEM_FLAG_ENCRYPTED;
  if (updated.ItemType == ITEM_TYPE_ENCRYPTED_IMAGE) updated.ItemType = ITEM_TYPE_IMAGE;
  if (!WriteMarks(db, updated)) {
    PutBack(path, work);
    Tell(RowFailure(kDecryptFailed, db));
    return DecryptResult::Failed;
  }
  RemoveWorkFile(work);
  item = updated;

  COleDateTime written;
  const bool haveWritten = GetFileLastWriteTime(path, written);
  ThumbRecord thumb;
  thumb.ItemNo = item.ItemNo;
  LONG found = 0;
  if (db.ReadThumbnail(thumb, &found) && found) {
    // If encryption stamped file and thumbnail 10:00, the thumbnail is not older and is kept,
    // restamped with the decrypted file's time. If the encrypted file was written again at 10:30,
    // the thumbnail is out of date and goes.
    if (haveTime && encryptedTime.m_dt > thumb.ThumbDateTime.m_dt) {
      db.DeleteThumbnail(item.ItemNo);
    } else if (haveWritten) {
      thumb.ThumbDateTime = written;
      db.UpdateThumbnail(thumb, 4);
    }
  }
  // Restores the text that encryption deleted. The type has already been set back, so images are
  // skipped here.
  if (item.ItemType != ITEM_TYPE_IMAGE) {
    TextRecord text;
    if (ExtractDocumentTextToString(path.c_str(), text.TextData)) {
      text.ItemNo = item.ItemNo;
      if (haveWritten) text.TextDateTime = written;
      db.WriteText(text);
    }
  }
  return DecryptResult::Done;
}

// ---- the data pane's operations ----

namespace {

// Runs after a cancelled dialog too, so the focus returns and queued imports proceed either way.
void Finish(CDataShowPane& pane, const platform::ui::CFocusKeeper& focus) {
  focus.Restore();
  if (pane.Host().processImportQueue) pane.Host().processImportQueue();
}

void Redisplay() { TheFilingStore().NotifyCurrentChanged(0, false); }

// Returns pointers to the displayed items themselves, so changes to their records reach the
// display's collection. With 12 items shown and 3 selected, the buffer of 12 shrinks to 3; a
// negative count gives an empty list.
std::vector<ThumbItem*> Selection(CDataShowPane& pane) {
  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<ThumbItem*> selected(static_cast<size_t>(room));
  int count = pane.GetSelectedItems(selected.data(), room);
  selected.resize(static_cast<size_t>(std::max(count, 0)));
  return selected;
}

// The pages of a stack in page order (those read before a failure).
std::vector<ItemRecord> StackPages(CDesktopDb& db, LONG stackNo) {
  std::vector<ItemRecord> pages;
  ReadStackPages(db, stackNo, pages);
  return pages;
}

bool AskPassword(bool decrypt, std::string& password) {
  if (decrypt) {
    CDlgDecrypt dialog;
    if (dialog.DoModal() != IDOK) return false;
    password = dialog.m_password;
  } else {
    CDlgEncrypt dialog;
    if (dialog.DoModal() != IDOK) return false;
    password = dialog.m_password;
  }
  return true;
}

}  // namespace

// The record's flag picks the direction. Other failures are reported further down; only a wrong
// password needs its message here.
void EncryptOneWithPassword(CDataShowPane& pane, int itemId, const std::string& password) {
  ThumbItem* item = DisplayedItems().FindById(itemId);
  if (!item) return;
  ItemRecord& shown = item->ShownRecord;
  bool changed = false;
  if (shown.ExtFlag & ITEM_FLAG_ENCRYPTED) {
    const DecryptResult result = DecryptDocumentFile(TheFilingStore(), shown, password);
    changed = result == DecryptResult::Done;
    // Saying nothing here would leave the user guessing why nothing happened.
    if (result == DecryptResult::WrongPassword) Tell(kNoMatch, "暗号化解除");
  } else {
    changed = EncryptDocumentFile(TheFilingStore(), shown, password);
  }
  if (!changed) return;
  item->Picture.Clear();
  pane.RedrawItem(itemId);
  Redisplay();
}

bool EncryptWithPassword(CDataShowPane& pane, int itemId) {
  platform::ui::CFocusKeeper focus;
  ThumbItem* item = DisplayedItems().FindById(itemId);
  std::string password;
  // The pointer only serves to choose the dialog; the item is looked up again by its id once the
  // dialog has closed.
  if (item && AskPassword((item->ShownRecord.ExtFlag & ITEM_FLAG_ENCRYPTED) != 0, password))
    EncryptOneWithPassword(pane, itemId, password);
  Finish(pane, focus);
  return true;
}

// One document's failure does not stop the rest, and the display is refreshed whatever the
// outcome.
void EncryptSelectionWithPassword(CDataShowPane& pane, const std::string& password) {
  CFilingStore& store = TheFilingStore();
  auto encryptOne = [&](ItemRecord& record) {
    if (record.ExtFlag & ITEM_FLAG_ENCRYPTED)
      Tell(record.Title + "は、既に暗号化されています。");
    else
      EncryptDocumentFile(store, record, password);
  };
  for (ThumbItem* item : Selection(pane)) {
    if (item->IsStack) {
      // These pages are copies read from the database, so their changes reach the display through
      // the rows, not through the item.
      for (ItemRecord& page : StackPages(store.Db(), item->StackRecord.ItemNo)) encryptOne(page);
    } else {
      encryptOne(item->ShownRecord);
    }
  }
  Redisplay();
}

bool EncryptSelection(CDataShowPane& pane) {
  platform::ui::CFocusKeeper focus;
  std::string password;
  const bool asked = AskPassword(false, password);
  if (asked) EncryptSelectionWithPassword(pane, password);
  Finish(pane, focus);
  // Tells whether the dialog was confirmed, not whether a file was encrypted.
  return asked;
}

void DecryptSelectionWithPassword(CDataShowPane& pane, const std::string& password) {
  CFilingStore& store = TheFilingStore();
  bool any = false;
  auto decryptOne = [&](ItemRecord& record) {
    if (!(record.ExtFlag & ITEM_FLAG_ENCRYPTED)) return;
    if (DecryptDocumentFile(store, record, password) == DecryptResult::Done) any = true;
  };
  for (ThumbItem* item : Selection(pane)) {
    if (item->IsStack) {
      for (ItemRecord& page : StackPages(store.Db(), item->StackRecord.ItemNo)) decryptOne(page);
    } else {
      decryptOne(item->ShownRecord);
    }
  }
  // One answer for the whole run: if the password fits 1 of 3 documents, the display is refreshed
  // and the other two stay encrypted without a message.
  if (any)
    Redisplay();
  else
    Tell(kNoMatch, "暗号化解除");
}

bool DecryptSelection(CDataShowPane& pane) {
  platform::ui::CFocusKeeper focus;
  std::string password;
  const bool asked = AskPassword(true, password);
  if (asked) DecryptSelectionWithPassword(pane, password);
  Finish(pane, focus);
  return asked;
}
