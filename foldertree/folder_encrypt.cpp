// Encrypting or decrypting, with one password, every document of the
// current folder and, when asked, of every folder below it, under a
// progress window whose Cancel stops between two documents. The work on
// each file is the document encryption's.
#include "app/app_globals.h"
#include "app/frame_access.h"
#include "browser/doc_encrypt.h"
#include "dialogs/dlg_decrypt.h"
#include "dialogs/dlg_encrypt.h"
#include "dialogs/dlg_work_progress.h"
#include "foldertree/folder_tree.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "store/filing_store.h"

namespace {

// The documents of the chosen folders, read before any file changes so
// that no cursor stays open while the per-file work uses the database.
std::vector<ItemRecord> ChosenDocuments(CFilingStore& store, bool encrypt, bool subfolders) {
  FolderRecord current;
  NodeLocation location;
  store.GetCurrentRecords(&current, &location);
  // The closing backslash keeps out folders that merely begin with the same letters: with the
  // current path "A" the prefix is "A\", which takes in "A\B" but not "AB\C".
  const std::string prefix = current.Path + "\\";
  CDesktopDb& db = store.Db();
  std::vector<LONG> folders;
  if (db.OpenFolderCursor()) {
    FolderRecord row;
    LONG end = 0;
    while (db.FetchFolder(row, &end) && !end) {
      // The current folder is matched by its number, the folders below it by the start of their
      // path. An empty path is the desktop's own folder, and then every row counts as lying below
      // it.
      const bool chosen = row.FolderNo == current.FolderNo ||
                          (subfolders && (current.Path.empty() || row.Path.rfind(prefix, 0) == 0));
      if (chosen) folders.push_back(row.FolderNo);
    }
    db.CloseFolderCursor();
  }
  std::vector<ItemRecord> documents;
  for (const LONG folderNo : folders) {
    if (!db.OpenFolderItems(folderNo)) break;
    ItemRecord item;
    LONG end = 0;
    while (db.FetchItem(item, &end) && !end) {
      if (item.ItemType == 1) continue;  // a stack has no file of its own
      const bool encrypted = (item.ExtFlag & ITEM_FLAG_ENCRYPTED) != 0;
      // Documents already in the wanted state are left out: encrypting lists the plain ones,
      // decrypting the encrypted ones.
      if (encrypted != encrypt) documents.push_back(item);
    }
    db.CloseItemCursor();
  }
  return documents;
}

}  // namespace

int CFolderTree::EncryptCurrentFolder(bool encrypt, const std::string& password, bool subfolders,
                                      const FolderProgress& progress) {
  CFilingStore& store = TheFilingStore();
  std::vector<ItemRecord> documents = ChosenDocuments(store, encrypt, subfolders);
  int converted = 0;
  for (size_t i = 0; i < documents.size(); ++i) {
    ItemRecord& item = documents[i];
    // Asked before the file is touched, so a false answer leaves this document as it is and the
    // returned count covers the ones converted so far.
    if (progress && !progress(static_cast<int>(i), static_cast<int>(documents.size()),
                              item.Title + "." + item.Ext))
      break;
    // The comparison with Done belongs to the decrypting branch alone; encrypting is judged by the
    // plain result of its call. A document that fails is not counted, and the loop goes on with
    // the next one.
    if (encrypt ? EncryptDocumentFile(store, item, password)
                : DecryptDocumentFile(store, item, password) == DecryptResult::Done)
      ++converted;
  }
  return converted;
}

void CFolderTree::OnEncryptCommand(wxCommandEvent& event) {
  const bool encrypt = event.GetId() == ID_TREE_ENCRYPT;
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  // Runs on each way out, also when the password dialog is declined. AppBusy drops to 0 here only
  // when ProcessFrameImportQueue answers false.
  auto end = [&] {
    focus.Restore();
    if (!ProcessFrameImportQueue(this)) AppBusy = 0;
  };
  std::string password;
  bool subfolders = false;
  if (encrypt) {
    CDlgEncrypt dialog(this);
    dialog.m_showSubfolderOption = 1;
    if (dialog.DoModal() != IDOK) return end();
    password = dialog.m_password;
    subfolders = dialog.m_subfolders != 0;
  } else {
    CDlgDecrypt dialog(this);
    dialog.m_showSubfolderOption = 1;
    if (dialog.DoModal() != IDOK) return end();
    password = dialog.m_password;
    subfolders = dialog.m_subfolders != 0;
  }
  const char* caption = encrypt ? "暗号化" : "暗号化解除";
  int converted = 0;
  {
    CDlgWorkProgress window;
    window.Create(this);
    window.SetWindowText(caption);
    window.SetPos(0);
    converted = EncryptCurrentFolder(encrypt, password, subfolders,
                                     [&](int done, int total, const std::string& name) {
                                       // The total is first known in the first call, so the range
                                       // is set there; with no documents to convert the callback
                                       // does not run.
                                       if (done == 0) window.SetRange32(0, total);
                                       window.SetMessage(name);
                                       window.SetPos(done);
                                       return !window.IsCancelled();
                                     });
    window.DestroyWindow();
  }
  // Encrypting refreshes the view whatever the count. Decrypting refreshes after at least one
  // success and otherwise reports that no encrypted document matched the password.
  if (encrypt || converted > 0) {
    TheFilingStore().NotifyCurrentChanged(0, false);
  } else {
    MessageBox(nullptr, "パスワードに一致する暗号化された文書が存在しませんでした。", caption,
               MB_OK);
  }
  end();
}
