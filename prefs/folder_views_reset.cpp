/*
 * Clears the folders' own view and grouping bits on the local, network and removable desktops.
 * Each desktop is opened in its own session, its folder rows are read into memory, the cursor is
 * closed, and only then are changed rows written back. A desktop that fails is listed by path, and
 * the walk goes on with the next.
 */
#include "prefs/folder_views_reset.h"

#include "store/desktop_session.h"
#include "store/filing_store.h"

FolderResetResult ResetAllFolderViews(CFilingStore& store) {
  FolderResetResult result;
  // Views kept only while the program runs are reset as well, whatever the
  // rows take.
  store.ForgetUnsavedFolderViews();
  for (const LONG kind : {KIND_LOCAL_DESKTOP, KIND_NETWORK_DESKTOP, KIND_REMOVABLE_DESKTOP}) {
    const int count = store.GetDesktopCount(kind);
    for (LONG number = 1; number <= count; ++number) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
      const std::string name = registration ? registration->Path : std::string();
      CDesktopSession session;
      CDesktopDb* db = session.Open(kind, number) == 0 ? session.GetDb() : nullptr;
      if (!db || !db->OpenFolderCursor()) {
        result.notReset.push_back(name);
        continue;
      }
      // Read the rows first: the walk's cursor is not to be written through.
      std::vector<FolderRecord> folders;
      LONG end = 0;
      bool readFailed = false;
      while (true) {
        FolderRecord folder;
        if (!db->FetchFolder(folder, &end)) {
          readFailed = true;
          break;
        }
        // The fetch that sets `end` brought no folder, so its record is dropped.
        if (end) break;
        folders.push_back(folder);
      }
      db->CloseFolderCursor();
      bool writeFailed = false;
      for (FolderRecord& folder : folders) {
        if ((folder.ExtFlag & kFolderViewBits) == 0) continue;
        // The other flags stay: 0x1102 becomes 0x0100.
        folder.ExtFlag &= ~kFolderViewBits;
        // A failed write marks the desktop, but its remaining folders are still tried.
        if (!db->UpdateFolder(folder)) writeFailed = true;
      }
      if (readFailed || writeFailed) {
        result.notReset.push_back(name);
      } else {
        ++result.desktopsReset;
      }
    }
  }
  return result;
}
