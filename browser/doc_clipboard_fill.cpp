/*
 * Turns the selected items into clipboard entries and a flat list of file paths. The current
 * desktop's registration decides how folders are found: local and network places build paths from
 * the management file's folder, the others ask the store to resolve each one. The two lists do not
 * match by index, since a stack adds one entry but a path per page, and an entry may have no path.
 */
#include "browser/doc_clipboard_fill.h"

#include "common/sjis_scan.h"
#include "store/desktop_db.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

bool CollectDocumentClipboard(CFilingStore& store, const std::vector<ThumbItem*>& items,
                              std::vector<DocumentClipboardEntry>& entries,
                              std::vector<std::string>& paths) {
  entries.clear();
  paths.clear();
  LONG kind = 0, number = 0;
  store.GetCurrentDesktop(&kind, &number, nullptr);
  const DesktopRegistration* registration =
      store.GetDesktopRegistration(store.DesktopKindOf(kind), number);
  if (!registration) return false;
  const LONG place = kind & NODE_PLACE_MASK;
  if (place != NODE_PLACE_LOCAL && place != NODE_PLACE_NETWORK && place != NODE_PLACE_REMOVABLE &&
      place != NODE_PLACE_EXTENDED)
    return false;
  // The folder of the management file: the registration's path without its
  // last "\" and file name.
  std::string desktopFolder;
  if (place == NODE_PLACE_LOCAL || place == NODE_PLACE_NETWORK) {
    // The search must know Shift-JIS, where a backslash byte can be the second half of a
    // character. "C:\docs\a.dat" gives "C:\docs".
    const std::size_t slash = common::FindLastSjis(registration->Path, '\\');
    desktopFolder =
        slash == std::string::npos ? std::string() : registration->Path.substr(0, slash);
  }
  CDesktopDb& db = store.Db();
  for (ThumbItem* item : items) {
    const ItemRecord& own = item->OwnRecord();
    FolderRecord folder;
    folder.FolderNo = own.FolderNo;
    // An item whose folder row cannot be read is left out of both lists.
    if (!db.GetFolder(folder) || folder.FolderNo == 0) continue;
    DocumentClipboardEntry e;
    e.NodeKind =
        place | NODE_GROUP_FOLDERS | (folder.Path.empty() ? NODE_LEVEL_DESKTOP : NODE_LEVEL_FOLDER);
    e.ExtendedNumber = place == NODE_PLACE_EXTENDED ? number : 0;
    e.MediaID = registration->MediaID;
    e.DesktopFolder = desktopFolder;
    e.Path = folder.Path;
    e.Stack = item->IsStack != 0;
    e.Title = own.Title;
    e.Ext = e.Stack ? std::string() : own.Ext;
    entries.push_back(e);

    std::string directory;
    if (!desktopFolder.empty()) {
      directory = folder.Path.empty() ? desktopFolder : desktopFolder + "\\" + folder.Path;
    } else {
      folder.NodeKind = e.NodeKind;
      folder.RegistrationNo = number;
      // A nonzero result means no usable path; the entry already added stays, without files.
      if (store.ResolveFolderPath(folder, &directory, false) != 0) directory.clear();
    }
    if (directory.empty()) continue;
    if (!e.Stack) {
      paths.push_back(directory + "\\" + own.Title + "." + own.Ext);
      continue;
    }
    if (!db.OpenStackPages(own.ItemNo)) continue;
    for (LONG n = 0; n < own.PageCount; ++n) {
      ItemRecord page;
      LONG end = 0;
      // Leaves only the page loop, so the cursor is still closed below and pages already read are
      // kept.
      if (!db.FetchItem(page, &end) || end) break;
      paths.push_back(directory + "\\" + page.Title + "." + page.Ext);
    }
    db.CloseItemCursor();
  }
  return !entries.empty();
}
