// Opening one document of the current desktop: image documents in the
// browser's viewer mode, shortcuts to folders of registered desktops by
// moving the tree there, every other document with the application the
// desktop uses for its type. Encrypted documents of other kinds are
// decrypted into the private work folder and that copy is opened; the
// password never leaves this process.
#include "app/open_document.h"

#include <wx/window.h>

#include <algorithm>
#include <cstdio>

#include "app/app_globals.h"
#include "app/main_frame.h"
#include "app/private_work.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/local_time.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/dlg_decrypt.h"
#include "docfiles/encrypted_file.h"
#include "platform/fs/fileapi.h"
#include "platform/process/process.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "store/filing_store.h"

namespace {

constexpr const char* kLaunchCaption = "アプリケーションの起動";
constexpr const char* kDeleted = "文書が存在していません。他のユーザーに消された可能性があります。";
// A decrypted copy written this recently is taken for the one just opened.
constexpr double kFreshCopyDays = 1.0 / 8640;

// Local time, the clock the fresh-copy test in OpenDocument compares a file's write time with.
COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

// The first test is needed because INVALID_FILE_ATTRIBUTES has all bits set, so a missing path
// would pass the directory test alone.
bool IsExistingFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int LaunchWithApplication(wxWindow* owner, const std::string& path, const std::string& folder,
                          const std::function<bool()>& rowStillThere) {
  const HWND hwnd = platform::ui::GetHwnd(owner);
  // The result follows the ShellExecute convention: a value above 32 means started, a lower one is
  // an error code.
  const INT_PTR result =
      reinterpret_cast<INT_PTR>(OpenWithDefaultApplication(path.c_str(), folder.c_str()));
  if (result > 32) return 0;
  switch (result) {
    case SE_ERR_NOASSOC:
      MessageBox(hwnd, "このファイルは単独起動できません", kLaunchCaption, MB_OK);
      break;
    case SE_ERR_FNF:
    case SE_ERR_PNF:
      // An empty rowStillThere counts as "row still there", so the plain file-not-found message
      // appears. The row is looked up only after the start has failed for a missing file or path.
      if (rowStillThere && !rowStillThere()) {
        MessageBox(hwnd, kDeleted, kLaunchCaption, MB_OK);
        TheFilingStore().NotifyCurrentChanged(0, false);
      } else {
        MessageBox(hwnd, "ファイルを発見できません", kLaunchCaption, MB_OK);
      }
      break;
    default:
      MessageBox(hwnd, "アプリケーションの起動に失敗しました", kLaunchCaption, MB_OK);
      break;
  }
  return static_cast<int>(result);
}

// Moves the tree to a folder of a registered desktop; false when the folder
// lies in none.
bool CMainFrame::ShowShortcutFolder(const std::string& target) {
  CFilingStore& store = TheFilingStore();
  // The added "\" lets a target equal to the desktop's own folder match, and keeps "C:\Data2" from
  // matching "C:\Data\".
  const std::string upperTarget = MakeUpperSjis(target + "\\");
  for (const LONG kind : {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP}) {
    for (int n = 1; n <= store.GetDesktopCount(kind); ++n) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, n);
      if (!registration) continue;
      // The search must know Shift-JIS, since the second byte of a double-byte character can have
      // the value of "\".
      const size_t slash = common::FindLastSjis(registration->Path, '\\');
      if (slash == std::string::npos) continue;
      char buffer[MAX_PATH + 1] = {};
      const std::string base = registration->Path.substr(0, slash + 1);
      // The buffer has MAX_PATH + 1 zeroed bytes, so a base of up to MAX_PATH bytes still leaves a
      // terminator.
      if (base.size() > MAX_PATH) continue;
      std::copy(base.begin(), base.end(), buffer);
      ExpandLongPathName(buffer, sizeof buffer);
      const std::string folder = buffer;
      if (upperTarget.compare(0, folder.size(), MakeUpperSjis(folder)) != 0) continue;
      // A desktop that cannot be opened still counts as handled: true keeps OpenDocument from
      // launching the shortcut as an ordinary file.
      if (!store.OpenDesktop(kind, n, 1)) return true;
      FolderRecord record;
      record.NodeKind = kind == KIND_LOCAL_DESKTOP ? KIND_LOCAL_FOLDER : KIND_NETWORK_FOLDER;
      record.RegistrationNo = n;
      // With the folder "C:\Data\", the target "C:\Data\Sub\" leaves "Sub\", which loses its last
      // "\" below. The target "C:\Data" is shorter than the folder and leaves "", which stands for
      // the desktop itself and takes the desktop's kind instead of a folder kind.
      std::string below = target.size() > folder.size() ? target.substr(folder.size()) : "";
      if (common::EndsWithCharSjis(below, '\\')) below.pop_back();
      record.Path = below;
      if (below.empty()) record.NodeKind = kind;
      store.SelectFolder(&record, nullptr);
      if (m_browser) m_browser->ShowFolderNode(record);
      return true;
    }
  }
  return false;
}

// Runs the steps in order, each of which may end the opening. The date and the history are written
// before any password is asked, so a cancelled dialog leaves both changed. From step 4 on, every
// return must go through finish().
void CMainFrame::OpenDocument(LONG itemNo, int fromHistory) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  ItemRecord item;
  item.ItemNo = itemNo;
  std::string folder;
  // 1. The document.
  if (db.GetUseLocal()) {
    if (!store.GetItemFilePath(itemNo, &item, folder, true)) {
      AfxMessageBox(kDeleted);
      return;
    }
  } else if (!db.GetItem(item) || item.ItemNo == 0) {
    return;
  }
  // 2. The reference date.
  item.AccessDateTime = TodayAtMidnight();
  db.UpdateItemFields(8, item);
  // 3. The history.
  LONG kind = 0, number = 0;
  store.GetCurrentDesktop(&kind, &number, nullptr);
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  const std::string dbPath = registration ? registration->Path : std::string();
  auto& history = m_searchState.history;
  // An older entry is dropped before the new one is added, so reopening a document does not list
  // it twice. The database path is part of the key because item numbers may repeat between
  // desktops. The break is required, as erase invalidates the iterator.
  for (auto it = history.begin(); it != history.end(); ++it) {
    if (it->itemNo == itemNo && it->dbPath == dbPath) {
      history.erase(it);
      break;
    }
  }
  AddHistoryEntry(itemNo, dbPath, item.Title + "." + item.Ext);

  // 4. Busy until the document is open.
  AppBusy = TRUE;
  platform::ui::CFocusKeeper focus;
  // In viewer mode the focus stays where it is and the import queue is not processed here.
  auto finish = [&] {
    if (m_browser && m_browser->IsViewerMode()) return;
    focus.Restore();
    ProcessImportQueue();
  };

  // 5. The path.
  if (!store.GetFolderPathByNo(item.FolderNo, folder, true)) {
    finish();
    return;
  }
  // No separator is added, so the folder path has to end with "\".
  std::string path = folder + item.Title + "." + item.Ext;

  // 6. Encrypted documents.
  std::string password;
  // The flag is tested first, so an unflagged file is not examined. A flagged file that turns out
  // not to be encrypted is opened as it is, without a password.
  const bool encrypted =
      (item.ExtFlag & 1) && ClassifyEncryptedFile(path.c_str()) == CLASSIFY_ENCRYPTED;
  const bool image = item.ItemType == 5 || item.ItemType == 9;
  std::string plainCopy;
  if (encrypted) {
    const std::string work = PrivateWorkFolder();
    // plainCopy stays empty when there is no private folder, which step 9 reports as a failed
    // start. Images get no copy; the viewer receives the password instead.
    if (!image && !work.empty()) {
      plainCopy = work + "\\" + item.Title + "." + item.Ext;
      COleDateTime written;
      // 1/8640 day is 10 seconds. For a copy written at 12:00:00, a second request at 12:00:09
      // ends here without a dialog or another start, while one at 12:00:11 goes on to ask for the
      // password.
      if (GetFileLastWriteTime(plainCopy, written) && written.m_dt + kFreshCopyDays > Now().m_dt) {
        finish();
        return;
      }
    }
    CDlgDecrypt dialog(this);
    if (dialog.DoModal() != IDOK) {
      finish();
      return;
    }
    // The password is checked before anything is decrypted or shown. A wrong one ends the opening;
    // the dialog does not come back.
    if (CheckDocumentPassword(path.c_str(), dialog.m_password.c_str()) != PASSWORD_OK) {
      AfxMessageBox("パスワードが間違っています。");
      finish();
      return;
    }
    password = dialog.m_password;
  }

  // 7. Images in viewer mode.
  if (image) {
    if (m_browser) m_browser->OpenInViewer(itemNo, password, fromHistory != 0);
    finish();
    return;
  }

  // 8. Shortcuts to folders of registered desktops.
  if (MakeUpperSjis(item.Ext) == "LNK") {
    if (ResolveShortcut(path) != 0) {
      finish();
      return;
    }
    const std::string target = GetShortcutTargetPath(path);
    // ShowShortcutFolder must stay last in the condition because it opens a desktop and moves the
    // tree. Shortcuts to files, or to folders outside the registered desktops, fall through to the
    // steps below.
    if (!target.empty() && IsExistingFolder(target) && ShowShortcutFolder(target)) {
      finish();
      return;
    }
  }

  // 9. Encrypted documents of other kinds: a decrypted copy in the private
  // work folder is opened instead.
  if (encrypted) {
    if (plainCopy.empty()) {
      MessageBox(GetSafeHwnd(), "アプリケーションの起動に失敗しました", kLaunchCaption, MB_OK);
      finish();
      return;
    }
    // A copy left by an earlier opening is removed before the new one is written under the same
    // name.
    DeleteFileForced(plainCopy);
    if (CryptDocumentFile(path.c_str(), plainCopy.c_str(), password.c_str(), true) != CRYPT_DONE) {
      MessageBox(GetSafeHwnd(), "アプリケーションの起動に失敗しました", kLaunchCaption, MB_OK);
      finish();
      return;
    }
    // Only the path changes; the application's working folder remains the document's own folder.
    path = plainCopy;
  }

  // 10. Other documents.
  const int result = LaunchWithApplication(this, path, folder, [&] {
    ItemRecord again;
    again.ItemNo = itemNo;
    return db.GetItem(again) && again.ItemNo != 0;
  });
  // This has to come before finish(), whose Restore would otherwise take the focus back from the
  // application just started.
  if (result == 0) focus.Forget();
  finish();
}

// A shorter route than CMainFrame::OpenDocument: no history entry, busy flag, fresh-copy test or
// shortcut handling.
void OpenItemWithApplication(wxWindow* owner, LONG itemNo) {
  CFilingStore& store = TheFilingStore();
  ItemRecord item;
  std::string folder;
  if (!store.GetItemFilePath(itemNo, &item, folder, true)) return;
  // Leaves before the reference date is touched.
  if (item.ItemType == 1 || item.ItemType == 5) return;
  item.AccessDateTime = TodayAtMidnight();
  store.Db().UpdateItemFields(8, item);
  std::string path = folder + item.Title + "." + item.Ext;
  if ((item.ExtFlag & 1) && ClassifyEncryptedFile(path.c_str()) == CLASSIFY_ENCRYPTED) {
    CDlgDecrypt dialog(owner);
    if (dialog.DoModal() != IDOK) return;
    if (CheckDocumentPassword(path.c_str(), dialog.m_password.c_str()) != PASSWORD_OK) {
      AfxMessageBox("パスワードが間違っています。");
      return;
    }
    const std::string work = PrivateWorkFolder();
    const std::string copy =
        work.empty() ? std::string() : work + "\\" + item.Title + "." + item.Ext;
    // The order matters: an empty path stops the test before the delete and the decryption, and
    // the comma operator removes the old copy before the new one is written.
    if (copy.empty() || (DeleteFileForced(copy),
                         CryptDocumentFile(path.c_str(), copy.c_str(), dialog.m_password.c_str(),
                                           true) != CRYPT_DONE)) {
      MessageBox(platform::ui::GetHwnd(owner), "アプリケーションの起動に失敗しました",
                 kLaunchCaption, MB_OK);
      return;
    }
    path = copy;
  }
  // Without a row check, a missing file is reported as not found and the store is not notified.
  LaunchWithApplication(owner, path, folder, nullptr);
}
