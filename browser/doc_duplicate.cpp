#include "browser/doc_duplicate.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "common/name_rules.h"
#include "common/sjis_text.h"
#include "dialogs/dlg_fileop_progress.h"
#include "docfiles/doc_transfer.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/profile.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr char kCaption[] = "データの複製";
constexpr int kLastCopyNumber = 999;

void BringMainWindowForward() {
  if (wxWindow* main = AfxGetMainWnd()) SetForegroundWindow(platform::ui::GetHwnd(main));
}

// The document messages carry the command's caption; the stack messages
// are the application's boxes.
void Tell(const std::string& text, UINT icon = 0) {
  MessageBox(nullptr, text.c_str(), kCaption, MB_OK | icon);
}
void TellPlain(const std::string& text, UINT icon = 0) {
  AfxMessageBox(text.c_str(), MB_OK | icon);
}

std::string LimitText(int limit) {
  char text[200];
  std::snprintf(text, sizeof text, "データの登録は、各フォルダ %d 件までです", limit);
  return text;
}

void TellDbError(CDesktopDb& db, const char* place) {
  std::string text = std::string("エラーが発生しました。\n処理を中止します。(") + place + ")";
  if (!db.GetErrorText().empty()) text += "\n" + db.GetErrorText();
  Tell(text);
}

COleDateTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

bool FileExists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "<title>のコピー" for number 1, else "<title>のコピーその<number>".
std::string CopyTitle(const std::string& title, int number) {
  if (number == 1) return title + "のコピー";
  return RepeatedName(title + "のコピー", RepeatForm::kSono, number);
}

enum class NameResult { Found, TooLong, NoneFree, Failed };

// The first free copy title of a document: no file of that name in the
// directory, a name a document's file may take there (MayNameDocumentFile),
// no document of that title and extension in the folder, and
// (for a stack's pages) not one of the names already chosen, kept upper-case
// in `chosen`. A name too long ends the search; a name with another fault
// is passed over.
NameResult FindDocumentCopyTitle(CDesktopDb& db, LONG folderNo, const std::string& directory,
                                 const std::string& title, const std::string& ext,
                                 const std::vector<std::string>& chosen, std::string* result) {
  for (int number = 1; number <= kLastCopyNumber; ++number) {
    const std::string candidate = CopyTitle(title, number);
    const std::string name = candidate + "." + ext;
    if (FileExists(directory + name)) continue;
    // Nor a name no document's file may take there.
    if (!MayNameDocumentFile(db.GetMainDbPath(), directory, name)) continue;
    LONG found = 0, other = 0;
    if (!db.FindItemByName(folderNo, candidate, ext, &found, &other)) return NameResult::Failed;
    if (found) continue;
    if (std::find(chosen.begin(), chosen.end(), MakeUpperSjis(name)) != chosen.end()) continue;
    const int fault = CheckFileNameParts(candidate, ext);
    if (fault == -5) return NameResult::TooLong;
    if (fault != 0) continue;
    *result = candidate;
    return NameResult::Found;
  }
  return NameResult::NoneFree;
}

// The first free copy title of a stack: no stack of that title in the
// folder, and no character a file name may not hold.
NameResult FindStackCopyTitle(CDesktopDb& db, LONG folderNo, const std::string& title,
                              std::string* result) {
  for (int number = 1; number <= kLastCopyNumber; ++number) {
    const std::string candidate = CopyTitle(title, number);
    if (CheckFileNameChars(candidate) != 0) continue;
    LONG found = 0, other = 0;
    if (!db.FindStackByTitle(folderNo, candidate, &found, &other)) return NameResult::Failed;
    if (found) continue;
    *result = candidate;
    return NameResult::Found;
  }
  return NameResult::NoneFree;
}

// The current folder and its directory (with "\") when documents may be
// duplicated there; false (told for a read-only folder) otherwise.
bool DuplicateTarget(CFilingStore& store, FolderRecord* folder, std::string* directory) {
  const FolderRecord& current = store.CurrentFolder();
  if (current.NodeKind & NODE_SEARCH) return false;
  if (current.ReadOnly) {
    Tell("このメディアは書き込みできません。", MB_ICONWARNING);
    return false;
  }
  std::string path;
  if (store.ResolveFolderPath(current, &path, true) != 0 || path.empty()) return false;
  if (GetLastCharSjis(path) != "\\") path += "\\";
  *folder = current;
  *directory = path;
  return true;
}

// Writes the copy's position: the source's (keyed by `sourceKey`) moved as
// the placement says. With resetMissing a source without a position row
// first gets a zero one.
ThumbPosRecord PlaceCopy(CFilingStore& store, CDesktopDb& db, LONG sourceKey, LONG copyNo,
                         int placement, bool resetMissing) {
  ThumbPosRecord pos{sourceKey, 0, 0, 0};
  LONG found = 0;
  if (!db.ReadThumbPos(pos, &found) || !found) {
    pos = ThumbPosRecord{sourceKey, 0, 0, 0};
    if (resetMissing) store.ResetThumbPos(db, pos);
  }
  pos.ItemNo = copyNo;
  switch (placement) {
    case PLACE_BESIDE:
      pos.ThumbPosX += 1;
      break;
    case PLACE_DIAGONAL:
      pos.ThumbPosX += 20;
      pos.ThumbPosY += 20;
      break;
    default:
      pos.ThumbPosX = 0;
      pos.ThumbPosY = 0;
      break;
  }
  db.WriteThumbPos(pos);
  return pos;
}

void RemoveCopies(const std::vector<std::string>& paths) {
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) DeleteFileForced(*it);
}

void SetText(IFileOpProgress* progress, const std::string& fileLine,
             const std::string& counterLine = "") {
  if (progress) progress->SetFileText(fileLine, counterLine);
}

}  // namespace

int GetDuplicatePlacement(const CDataShowPane& pane) {
  // Free positioning already means view mode 1 without grouping.
  int freePositioning = 0, keepSorted = 1;
  pane.GetArrangeFlags(&freePositioning, &keepSorted);
  if (!freePositioning) return PLACE_BY_VIEW;
  return keepSorted ? PLACE_BESIDE : PLACE_DIAGONAL;
}

int GetFolderDocumentLimit() {
  const int stored = BrowserProfile().GetProfileInt("Browser", "KankyoShowFolderMax2000", 2000);
  return stored < 10 || stored > 2000 ? 2000 : stored;
}

int CFileOpProgressLink::IsCancelled() { return m_dialog.IsCancelled() ? 1 : 0; }

void CFileOpProgressLink::SetFileText(const std::string& fileLine, const std::string& counterLine) {
  m_dialog.SetFileText(fileLine, counterLine);
}

bool DuplicateDocument(CDataShowPane& pane, IFileOpProgress* progress, int itemId, int placement,
                       bool addToView, bool arrange) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const ThumbItem* item = DisplayedItems().FindById(itemId);
  if (!item) return false;
  // Copied: the collection grows below.
  const ItemRecord source = item->ShownRecord;
  const LONG positionKey = item->IsStack ? item->StackRecord.ItemNo : source.ItemNo;
  const int group = item->Group;

  if (store.CurrentFolder().NodeKind & NODE_SEARCH) return true;
  FolderRecord folder;
  std::string directory;
  if (!DuplicateTarget(store, &folder, &directory)) return true;
  const std::string fileName = source.Title + "." + source.Ext;
  if (progress) {
    progress->SetFileText("データ「 " + fileName + " 」", "");
    if (progress->IsCancelled()) return true;
  }

  const int limit = GetFolderDocumentLimit();
  LONG count = 0;
  if (!db.CountFolderDocuments(folder.FolderNo, &count)) {
    TellDbError(db, "DPD1");
    return true;
  }
  if (count + 1 > limit) {
    Tell(LimitText(limit), MB_ICONWARNING);
    return true;
  }

  std::string title;
  switch (
      FindDocumentCopyTitle(db, folder.FolderNo, directory, source.Title, source.Ext, {}, &title)) {
    case NameResult::Found:
      break;
    case NameResult::TooLong:
      Tell("複製するにはファイル名が長すぎます。");
      return true;
    case NameResult::NoneFree:
      BringMainWindowForward();
      Tell("複製に失敗しました。");
      return true;
    case NameResult::Failed:
      TellDbError(db, "DPD2");
      return true;
  }

  const std::string sourcePath = directory + fileName;
  if (!FileExists(sourcePath)) {
    BringMainWindowForward();
    Tell("データ「 " + fileName + " 」を複製しようとしましたが、ファイルを発見できませんでした。");
    return false;
  }
  const std::string targetPath = directory + title + "." + source.Ext;
  if (CloneFileWithDialog(progress, sourcePath, targetPath, true) != 0) return true;

  LONG copyNo = 0;
  if (!db.CopyItemData(source.ItemNo, folder.FolderNo, title, {}, &copyNo)) {
    // Without its rows the copied file would turn up as a new document of
    // its own at the next synchronisation.
    DeleteFileForced(targetPath);
    TellDbError(db, "DPD3");
    return true;
  }
  ItemRecord copy;
  copy.ItemNo = copyNo;
  if (!db.GetItem(copy) || copy.ItemNo == 0) {
    TellDbError(db, "DPD4");
    return true;
  }
  const ThumbPosRecord pos = PlaceCopy(store, db, positionKey, copyNo, placement, false);

  if (addToView) {
    SetText(progress, "", "表示更新処理中");
    ThumbRecord thumb;
    thumb.ItemNo = copyNo;
    LONG found = 0;
    if (!db.ReadThumbnail(thumb, &found) || !found) {
      thumb = ThumbRecord();
      thumb.ItemNo = copyNo;
      thumb.ThumbDateTime = Now();
    }
    ThumbItem* added = DisplayedItems().AddNew();
    added->ShownRecord = copy;
    added->Group = group;
    pane.FillThumbItem(added, thumb, thumb.ThumbSizeX, thumb.ThumbSizeY, pos.ThumbPosX,
                       pos.ThumbPosY, 0);
    if (arrange) pane.ArrangeItems(0, true);
  }
  return false;
}

bool DuplicateDocuments(CDataShowPane& pane, IFileOpProgress* progress, int itemId, int placement,
                        bool addToView, bool arrange) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const ThumbItem* item = DisplayedItems().FindById(itemId);
  if (!item || !item->IsStack) return false;
  const LONG stackNo = item->StackRecord.ItemNo;
  const int group = item->Group;

  if (store.CurrentFolder().NodeKind & NODE_SEARCH) return true;
  FolderRecord folder;
  std::string directory;
  if (!DuplicateTarget(store, &folder, &directory)) return true;
  // The row as it is now: its pages may have changed since it was shown.
  ItemRecord stack;
  stack.ItemNo = stackNo;
  if (!db.GetItem(stack) || stack.ItemNo == 0) {
    TellDbError(db, "DPS1");
    return true;
  }
  char line[600];
  if (progress) {
    std::snprintf(line, sizeof line, "データ「 %s 」：全 %d ファイル", stack.Title.c_str(),
                  static_cast<int>(stack.PageCount));
    progress->SetFileText(line, "");
    if (progress->IsCancelled()) return true;
  }

  const int limit = GetFolderDocumentLimit();
  LONG count = 0;
  if (!db.CountFolderDocuments(folder.FolderNo, &count)) {
    TellDbError(db, "DPS2");
    return true;
  }
  if (count + stack.PageCount > limit) {
    TellPlain(LimitText(limit), MB_ICONWARNING);
    return true;
  }

  // Every page's copy name first, so nothing is copied for a stack that
  // cannot be duplicated whole.
  struct PageCopy {
    std::string source, target;
  };
  std::vector<PageCopy> copies;
  std::vector<std::string> pageTitles, chosen;
  for (LONG pageNo = 1; pageNo <= stack.PageCount; ++pageNo) {
    ItemRecord page;
    ThumbRecord thumb;
    LONG hasThumb = 0;
    if (!db.GetPageWithThumb(stackNo, pageNo, page, thumb, &hasThumb) || page.ItemNo == 0) {
      TellDbError(db, "DPS3");
      return true;
    }
    if (progress) {
      std::snprintf(line, sizeof line, "データ「 %s 」：全 %d ファイル中 %d ファイル目",
                    stack.Title.c_str(), static_cast<int>(stack.PageCount),
                    static_cast<int>(pageNo));
      progress->SetFileText(line, page.Title + "." + page.Ext);
    }
    std::string title;
    switch (FindDocumentCopyTitle(db, folder.FolderNo, directory, page.Title, page.Ext, chosen,
                                  &title)) {
      case NameResult::Found:
        break;
      case NameResult::TooLong:
        TellPlain("複製するにはファイル名が長すぎます。");
        return true;
      case NameResult::NoneFree:
        TellPlain("複製に失敗しました。");
        return true;
      case NameResult::Failed:
        TellDbError(db, "DPS4");
        return true;
    }
    const std::string name = title + "." + page.Ext;
    chosen.push_back(MakeUpperSjis(name));
    pageTitles.push_back(title);
    copies.push_back({directory + page.Title + "." + page.Ext, directory + name});
  }

  SetText(progress, "", "スタック処理中");
  std::string stackTitle;
  switch (FindStackCopyTitle(db, folder.FolderNo, stack.Title, &stackTitle)) {
    case NameResult::Found:
      break;
    case NameResult::Failed:
      TellDbError(db, "DPS5");
      return true;
    default:
      TellPlain("複製に失敗しました。");
      return true;
  }

  // The files first and the rows only when every file is there: a stack
  // whose rows name files that were never copied would show pages that
  // cannot be opened. A failed or cancelled copy has told the user (or was
  // the user's) and takes the copies made so far away again.
  std::vector<std::string> made;
  for (const PageCopy& copy : copies) {
    if (CloneFileWithDialog(progress, copy.source, copy.target, true) != 0) {
      RemoveCopies(made);
      return true;
    }
    made.push_back(copy.target);
  }
  LONG copyNo = 0;
  if (!db.CopyItemData(stackNo, folder.FolderNo, stackTitle, pageTitles, &copyNo)) {
    RemoveCopies(made);
    TellDbError(db, "DPS6");
    return true;
  }
  ItemRecord copyStack;
  copyStack.ItemNo = copyNo;
  if (!db.GetItem(copyStack) || copyStack.ItemNo == 0) {
    TellDbError(db, "DPS7");
    return true;
  }
  const ThumbPosRecord pos = PlaceCopy(store, db, stackNo, copyNo, placement, true);

  if (addToView) {
    SetText(progress, "", "表示更新処理中");
    SIZE layout{0, 0};
    db.GetStackMaxThumbSize(copyNo, &layout);
    ItemRecord page;
    ThumbRecord thumb;
    LONG hasThumb = 0;
    db.GetPageWithThumb(copyNo, copyStack.PageNo, page, thumb, &hasThumb);
    if (!hasThumb) {
      thumb = ThumbRecord();
      thumb.ItemNo = page.ItemNo;
      thumb.ThumbDateTime = Now();
    }
    ThumbItem* added = DisplayedItems().AddNew();
    added->IsStack = 1;
    added->StackRecord = copyStack;
    added->ShownRecord = page;
    added->Group = group;
    pane.FillThumbItem(added, thumb, layout.cx, layout.cy, pos.ThumbPosX, pos.ThumbPosY, 0);
    if (arrange) pane.ArrangeItems(0, true);
  }
  return false;
}

void DuplicateSelection(CDataShowPane& pane) {
  CFilingStore& store = TheFilingStore();
  if (store.CurrentFolder().NodeKind & NODE_SEARCH) return;
  wxWindow* main = AfxGetMainWnd();
  BringMainWindowForward();
  // The progress dialog disables the main window while it is open.
  CDlgFileOpProgress dialog;
  dialog.Create(main);
  dialog.SetOperation(FILEOP_DUPLICATE);
  dialog.SetFileText("", "");
  CFileOpProgressLink progress(dialog);

  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<int> ids(static_cast<size_t>(room));
  const int count = std::max(pane.GetSelectedIds(ids.data(), room), 0);
  ids.resize(static_cast<size_t>(count));
  const int placement = GetDuplicatePlacement(pane);
  for (int id : ids) {
    const ThumbItem* item = DisplayedItems().FindById(id);
    if (!item) continue;
    const bool stop = item->IsStack
                          ? DuplicateDocuments(pane, &progress, id, placement, true, false)
                          : DuplicateDocument(pane, &progress, id, placement, true, false);
    if (stop) break;
  }
  pane.ArrangeItems(0, true);
  dialog.DestroyWindow();
  BringMainWindowForward();
}

void DuplicateGiven(CDataShowPane& pane, int itemId) {
  if (TheFilingStore().CurrentFolder().NodeKind & NODE_SEARCH) return;
  DuplicateDocument(pane, nullptr, itemId, GetDuplicatePlacement(pane), true, true);
}

void InstallSameFolderDuplicate(CDataShowPane* pane) {
  if (!pane) {
    SetSameFolderDuplicateHook(nullptr);
    return;
  }
  SetSameFolderDuplicateHook([pane](const SameFolderItem& item) {
    const int placement = GetDuplicatePlacement(*pane);
    const bool stop =
        item.stack ? DuplicateDocuments(*pane, nullptr, item.displayedId, placement, true, true)
                   : DuplicateDocument(*pane, nullptr, item.displayedId, placement, true, true);
    return stop ? TRANSFER_ERROR : TRANSFER_DONE;
  });
}
