// A drop or paste of documents named by a clipboard block: the destination
// folder and desktop, then for each entry its desktop, its folder and the
// transfer that fits (duplicate in its own folder, within its desktop, into
// another desktop) under the item lock of a shared desktop.
#include <memory>
#include <utility>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "docfiles/doc_transfer.h"
#include "docfiles/doc_transfer_steps.h"
#include "docfiles/import_settings.h"
#include "platform/ui/input.h"
#include "store/desktop_db.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"

using namespace doc_transfer;

namespace {

SameFolderDuplicateHook& DuplicateHook() {
  static SameFolderDuplicateHook hook;
  return hook;
}

FileOpProgressFactory& ProgressFactory() {
  static FileOpProgressFactory factory;
  return factory;
}

// The progress dialog's operation codes.
constexpr int kProgressCopy = 3;
constexpr int kProgressMove = 4;

// The desktop-level kind of a place (274, 290, 322, 386); 0 for a kind that
// is no real folder or desktop of a known place.
LONG DesktopKindOfPlace(LONG kind) {
  if (kind & NODE_SEARCH) return 0;
  if (!(kind & NODE_GROUP_FOLDERS)) return 0;
  if (!(kind & (NODE_LEVEL_DESKTOP | NODE_LEVEL_FOLDER))) return 0;
  const LONG place = kind & NODE_PLACE_MASK;
  if (place != NODE_PLACE_LOCAL && place != NODE_PLACE_NETWORK && place != NODE_PLACE_REMOVABLE &&
      place != NODE_PLACE_EXTENDED)
    return 0;
  return place | NODE_GROUP_FOLDERS | NODE_LEVEL_DESKTOP;
}

std::string ShownName(const DocumentClipboardEntry& entry) {
  return entry.Stack ? entry.Title : entry.Title + "." + entry.Ext;
}

// Finds the entry's stack or document in the folder: 0 not found (told),
// -1 the lookup failed (told), else its ItemNo.
LONG FindEntryItem(CDesktopDb& db, LONG folderNo, const DocumentClipboardEntry& entry) {
  LONG found = 0, itemNo = 0;
  const bool looked = entry.Stack
                          ? db.FindStackByTitle(folderNo, entry.Title, &found, &itemNo)
                          : db.FindItemByName(folderNo, entry.Title, entry.Ext, &found, &itemNo);
  if (!looked) {
    TellDbError(db);
    return -1;
  }
  if (!found) {
    TellName(kNotFoundText, ShownName(entry));
    return 0;
  }
  return itemNo;
}

int PassThrough(int result) {
  return result == TRANSFER_DONE || result == TRANSFER_REFUSED ? result : TRANSFER_ERROR;
}

// An entry dropped onto the folder it lies in: the data pane duplicates it
// when that folder is the one shown.
int DuplicateIntoSameFolder(CFilingStore& store, const DocumentClipboardEntry& entry,
                            CDesktopDb& db, LONG folderNo, int limit) {
  const FolderRecord& current = store.CurrentFolder();
  if ((current.NodeKind & NODE_SEARCH) || current.FolderNo != folderNo) return TRANSFER_REFUSED;
  const LONG itemNo = FindEntryItem(db, folderNo, entry);
  if (itemNo < 0) return TRANSFER_ERROR;
  if (itemNo == 0) return TRANSFER_REFUSED;
  const int id = store.FindThumbItemId(itemNo);
  if (id == 0) return TRANSFER_DONE;
  if (entry.Stack) {
    ItemRecord stack;
    stack.ItemNo = itemNo;
    LONG count = 0;
    if (!db.GetItem(stack) || !db.CountFolderDocuments(folderNo, &count)) {
      Tell(kErrorText);
      return TRANSFER_ERROR;
    }
    if (limit < count + stack.PageCount) {
      TellNumber(kLimitText, limit);
      return TRANSFER_ERROR;
    }
  }
  const SameFolderDuplicateHook& hook = DuplicateHook();
  if (!hook) return TRANSFER_REFUSED;
  SameFolderItem item;
  item.itemNo = itemNo;
  item.stack = entry.Stack;
  item.displayedId = id;
  return PassThrough(hook(item));
}

// Finds the item in the source folder, holds its lock while a shared
// desktop is used, and carries it into the destination folder (of the same
// database or of `destination`).
int TransferLocked(IFileOpProgress* dialog, const DocumentClipboardEntry& entry, CDesktopDb& source,
                   CDesktopDb& destination, bool sameDesktop, LONG sourceFolderNo,
                   LONG destFolderNo, const std::string& sourceDir, const std::string& destDir,
                   bool move, int limit) {
  const LONG itemNo = FindEntryItem(source, sourceFolderNo, entry);
  if (itemNo < 0) return TRANSFER_ERROR;
  if (itemNo == 0) return TRANSFER_REFUSED;
  const bool shared = source.GetUseLocal();
  if (shared && !(entry.Stack ? source.LockItemAlias(itemNo) : source.LockItem(itemNo))) {
    source.ReleaseAllLocks();
    Tell("選択された文書を他のユーザーが使用しています。\n処理を中止します。");
    return TRANSFER_REFUSED;
  }
  int result;
  if (sameDesktop) {
    result = (entry.Stack ? TransferStackWithinDesktop : TransferDocumentWithinDesktop)(
        source, move, dialog, sourceDir, itemNo, destFolderNo, destDir, limit);
  } else {
    result = (entry.Stack ? TransferStackToOtherDesktop : TransferDocumentToOtherDesktop)(
        source, destination, move, dialog, sourceDir, itemNo, destFolderNo, destDir, limit);
  }
  if (shared) source.ReleaseAllLocks();
  return PassThrough(result);
}

}  // namespace

void SetSameFolderDuplicateHook(SameFolderDuplicateHook hook) { DuplicateHook() = std::move(hook); }

void SetFileOpProgressFactory(FileOpProgressFactory factory) {
  ProgressFactory() = std::move(factory);
}

int TransferDocuments(CFilingStore& store, IFileOpProgress* dialog,
                      const DocumentClipboardEntry& entry, CDesktopDb& source,
                      CDesktopDb& destination, const FolderRecord& sourceFolder,
                      const FolderRecord& destFolder, bool move, int limit) {
  std::string sourceDir;
  if (store.ResolveFolderPath(sourceFolder, &sourceDir, true) != 0) return TRANSFER_ERROR;
  const std::string shown = ShownName(entry);
  if (dialog) dialog->SetFileText(shown, "");
  if ((sourceFolder.NodeKind & NODE_PLACE_MASK) != NODE_PLACE_REMOVABLE) {
    // A bare drive keeps its backslash: "C:" alone names the drive's
    // current folder.
    const bool bareDrive = sourceDir.size() == 2 && sourceDir[1] == ':';
    if (CheckPathExists(bareDrive ? sourceDir + "\\" : sourceDir) != 0) {
      TellName(kNotFoundText, shown);
      return TRANSFER_REFUSED;
    }
  }
  sourceDir = WithSlash(sourceDir);
  if (!entry.Stack) {
    LONG count = 0;
    if (!destination.CountFolderDocuments(destFolder.FolderNo, &count)) {
      Tell(kErrorText);
      return TRANSFER_ERROR;
    }
    if (limit < count + 1) {
      TellNumber(kLimitText, limit);
      return TRANSFER_REFUSED;
    }
  }
  const bool sameDesktop =
      DesktopKindOfPlace(sourceFolder.NodeKind) == DesktopKindOfPlace(destFolder.NodeKind) &&
      sourceFolder.RegistrationNo == destFolder.RegistrationNo && &source == &destination;
  if (sameDesktop && sourceFolder.FolderNo == destFolder.FolderNo)
    return PassThrough(DuplicateIntoSameFolder(store, entry, source, sourceFolder.FolderNo, limit));
  std::string destDir;
  if (store.ResolveFolderPath(destFolder, &destDir, true) != 0) return TRANSFER_ERROR;
  return TransferLocked(dialog, entry, source, destination, sameDesktop, sourceFolder.FolderNo,
                        destFolder.FolderNo, sourceDir, WithSlash(destDir), move, limit);
}

void TransferDroppedDocuments(CFilingStore& store, int operation, const FolderRecord& destination,
                              std::vector<DocumentClipboardEntry> entries) {
  if (operation != DOC_OP_COPY && operation != DOC_OP_MOVE) return;
  if (entries.empty()) return;
  const std::string word = DocOperationWord(operation);
  const CTellCaption caption(word);
  std::string refusal;
  if (!AcceptClipboardEntries(store, operation, entries, &refusal)) {
    Tell(refusal);
    return;
  }
  const LONG destKind = DesktopKindOfPlace(destination.NodeKind);
  if (destKind == 0) return;

  // A removable medium takes documents of its own medium only, never of
  // another medium.
  if ((destKind & NODE_PLACE_MASK) == NODE_PLACE_REMOVABLE) {
    const DesktopRegistration* registration =
        store.GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, destination.RegistrationNo);
    if (!registration) return;
    for (const DocumentClipboardEntry& entry : entries) {
      if ((entry.NodeKind & NODE_PLACE_MASK) == NODE_PLACE_REMOVABLE &&
          entry.MediaID != registration->MediaID) {
        Tell("リムーバブルメディアからリムーバブルメディアへの" + word +
             "はできません。\n処理を中止します。");
        return;
      }
    }
  }

  const std::string destNotFound =
      word + "先のフォルダを発見できませんでした。\n処理を中止します。";
  std::string destDir;
  if (store.ResolveFolderPath(destination, &destDir, true) != 0) return;
  if (destDir.empty()) {
    Tell(destNotFound);
    return;
  }
  if (CheckDestinationFolder(destDir, word)) return;
  CDesktopSession destSession;
  if (destSession.Open(destKind, destination.RegistrationNo) != 0 || !destSession.GetDb()) {
    Tell(destNotFound);
    return;
  }

  CWaitCursor wait;
  std::unique_ptr<IFileOpProgress> progress;
  if (ProgressFactory())
    progress = ProgressFactory()(operation == DOC_OP_COPY ? kProgressCopy : kProgressMove);
  const int limit = TheImportSettings().ShowFolderMax2000;
  const bool move = operation == DOC_OP_MOVE;

  for (const DocumentClipboardEntry& entry : entries) {
    const LONG number = FindEntryDesktop(store, entry);
    if (number == 0) {
      Tell(SourceNotFoundMessage(operation));
      break;
    }
    const LONG place = entry.NodeKind & NODE_PLACE_MASK;
    CDesktopSession sourceSession;
    if (sourceSession.Open(place | NODE_GROUP_FOLDERS | NODE_LEVEL_DESKTOP, number) != 0 ||
        !sourceSession.GetDb()) {
      Tell(word + "元のフォルダを発見できませんでした。(3)\n処理を中止します。");
      break;
    }
    // Two desktops that are both not the current one are never paired.
    if (!destSession.UsesCurrentDesktop() && !sourceSession.UsesCurrentDesktop()) break;
    FolderRecord source;
    source.Path = entry.Path;
    source.RegistrationNo = number;
    source.MediaID = entry.MediaID;
    source.NodeKind =
        place | NODE_GROUP_FOLDERS | (entry.Path.empty() ? NODE_LEVEL_DESKTOP : NODE_LEVEL_FOLDER);
    if (store.FindFolderByPath(sourceSession.GetDb(), source, true) != 0) break;
    const int result = TransferDocuments(store, progress.get(), entry, *sourceSession.GetDb(),
                                         *destSession.GetDb(), source, destination, move, limit);
    if (result == TRANSFER_ERROR) break;
  }
  // The dialog goes first: it gives the main window back.
  progress.reset();
}
