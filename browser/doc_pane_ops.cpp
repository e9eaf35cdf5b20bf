#include "browser/doc_pane_ops.h"

#include <wx/app.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/app_globals.h"
#include "app/settings.h"
#include "browser/browser_wnd.h"
#include "browser/data_pane.h"
#include "browser/title_change.h"
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "dialogs/dlg_debug_detail.h"
#include "dialogs/dlg_progress.h"
#include "dialogs/dlg_title_change.h"
#include "dialogs/picture_read.h"
#include "docfiles/doc_import.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "platform/registry/profile.h"
#include "platform/ui/app.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"
#include "platform/win/winerror.h"
#include "store/desktop_files.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"

namespace {

constexpr char kDeleteCaption[] = "データの削除";
constexpr char kTitleCaption[] = "タイトルの変更";
constexpr LONG kTypeImage = 5;
constexpr LONG kTypeSound = 7;

HWND OwnerOf(CDataShowPane& pane) { return platform::ui::GetHwnd(&pane); }

wxWindow* MainWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

std::vector<ThumbItem*> SelectedItems(CDataShowPane& pane) {
  const int room = std::max(DisplayedItems().GetSize(), 1);
  std::vector<ThumbItem*> items(static_cast<size_t>(room));
  const int count = pane.GetSelectedItems(items.data(), room);
  items.resize(static_cast<size_t>(std::max(count, 0)));
  return items;
}

std::string WithBackslash(std::string directory) {
  if (!directory.empty() && !common::EndsWithCharSjis(directory, '\\')) directory += '\\';
  return directory;
}

// The pages of a stack in page order, at most its page count. The item
// cursor is closed again before anything else runs.
std::vector<ItemRecord> ReadStackPages(CDesktopDb& db, const ItemRecord& stack) {
  std::vector<ItemRecord> pages;
  const LONG count = stack.PageCount > 0 ? stack.PageCount : db.CountStackPages(stack.ItemNo);
  if (!db.OpenStackPages(stack.ItemNo)) return pages;
  for (LONG n = 0; n < count; ++n) {
    ItemRecord page;
    LONG end = 0;
    if (!db.FetchItem(page, &end) || end) break;
    pages.push_back(page);
  }
  db.CloseItemCursor();
  return pages;
}

// The documents behind a displayed item: the document, or a stack's pages.
std::vector<ItemRecord> DocumentsOf(CDesktopDb& db, const ThumbItem& item) {
  if (!item.IsStack) return {item.ShownRecord};
  return ReadStackPages(db, item.StackRecord);
}

bool FileExists(const std::string& path) { return GetFileState(path) == 0; }

// ---- printable tests ----

struct PrintPreferenceNames {
  const char* image;
  const char* userSelect;
  const char* extensions;
};
constexpr PrintPreferenceNames kPrinterPreferences = {"KankyoPrintImage", "KankyoPrintUserSelect",
                                                      "KankyoPrintFileExt"};
constexpr PrintPreferenceNames kPdfFactoryPreferences = {
    "KankyoPdfFactoryImage", "KankyoPdfFactoryUserSelect", "KankyoPdfFactoryFileExt"};
constexpr PrintPreferenceNames kFinePrintPreferences = {
    "KankyoFinePrintImage", "KankyoFinePrintUserSelect", "KankyoFinePrintFileExt"};

struct PrintPreferences {
  bool image = false;
  bool userSelect = false;
  std::string extensions;
};

const SettingDescriptor* FindSetting(const char* name) {
  for (const SettingDescriptor& d : SettingsTable())
    if (std::string(d.name) == name) return &d;
  return nullptr;
}

// The three preferences of one output path as the preferences sheet saved
// them, each with its own default when it was never saved.
PrintPreferences ReadPrintPreferences(const PrintPreferenceNames& names) {
  CProfile& profile = BrowserProfile();
  auto number = [&](const char* name) {
    const SettingDescriptor* d = FindSetting(name);
    return profile.GetProfileInt(kBrowserSection, name, d ? d->intDefault : 0);
  };
  PrintPreferences out;
  out.image = number(names.image) != 0;
  out.userSelect = number(names.userSelect) != 0;
  const SettingDescriptor* list = FindSetting(names.extensions);
  out.extensions = profile.GetProfileString(kBrowserSection, names.extensions,
                                            list && list->stringDefault ? list->stringDefault : "");
  return out;
}

bool IsDocumentPrintable(const ItemRecord& doc, const PrintPreferences& preferences) {
  if (doc.ItemType == kTypeImage && preferences.image) return true;
  return preferences.userSelect &&
         CBrowserWnd::IsThumbnailExtension(preferences.extensions, doc.Ext);
}

bool IsPrintableBy(const ThumbItem& item, const PrintPreferences& preferences) {
  if (!item.IsStack) return IsDocumentPrintable(item.ShownRecord, preferences);
  // Page by page without the item cursor: the command states ask while
  // another operation's walk may be open.
  CDesktopDb& db = TheFilingStore().Db();
  const LONG stackNo = item.StackRecord.ItemNo;
  const LONG count =
      item.StackRecord.PageCount > 0 ? item.StackRecord.PageCount : db.CountStackPages(stackNo);
  for (LONG n = 1; n <= count; ++n) {
    ItemRecord page;
    if (!db.GetStackPage(stackNo, n, page) || page.ItemNo == 0) continue;
    if (IsDocumentPrintable(page, preferences)) return true;
  }
  return false;
}

}  // namespace

int SelectionKindBit(const ThumbItem& item) {
  const ItemRecord& shown = item.ShownRecord;
  if (shown.ExtFlag & 1) return SELECT_KIND_ENCRYPTED;
  switch (shown.ItemType) {
    case 2:
      return SELECT_KIND_TEXT;
    case 3:
      return SELECT_KIND_HTML;
    case 4:
      return SELECT_KIND_DOCUMENT;
    case 5:
    case 9:
      return SELECT_KIND_IMAGE;
    case 6:
      return SELECT_KIND_VIDEO;
    case 7:
      return SELECT_KIND_SOUND;
    case 8:
      return SELECT_KIND_PDF;
    case 10:
      return SELECT_KIND_LINK;
    case 11:
      return SELECT_KIND_SHORTCUT;
    case 12:
      return SELECT_KIND_MEMO;
    default:
      return SELECT_KIND_OTHER;
  }
}

bool IsShowingSearchResults() {
  return TheFilingStore().CurrentFolder().NodeKind == NODE_SEARCH_RESULTS;
}

// ---- delete ----

void DeleteSelection(CDataShowPane& pane) {
  CWaitCursor wait;
  const std::vector<ThumbItem*> selected = SelectedItems(pane);
  if (selected.empty()) {
    MessageBox(OwnerOf(pane), "データが選択されていません。", kDeleteCaption, MB_OK);
    return;
  }
  std::vector<int> ids;
  for (const ThumbItem* item : selected) ids.push_back(item->Id);
  DeleteDocuments(pane, std::move(ids), false);
  if (IPaneView* view = pane.CurrentView()) {
    view->Window()->Refresh();
    view->Window()->Update();
  }
}

bool DeleteWorker(std::vector<int>& ids, bool permanent) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  struct Doomed {
    std::string path;
    int id;
    bool document;  // false: a document's companion text file
  };
  struct Target {
    int id;
    LONG itemNo;  // the stack's row for a stack
  };
  std::vector<Doomed> files;
  std::vector<Target> targets;
  for (const int id : ids) {
    const ThumbItem* item = DisplayedItems().FindById(id);
    if (!item) continue;
    std::string directory;
    if (!store.GetFolderPathByNo(item->ShownRecord.FolderNo, directory, true) || directory.empty())
      return true;
    directory = WithBackslash(directory);
    for (const ItemRecord& doc : DocumentsOf(db, *item)) {
      const std::string path = directory + doc.Title + "." + doc.Ext;
      files.push_back({path, id, true});
      // The text beside the file goes with it, unless it is a document of
      // its own.
      const std::string companion = path + ".txt";
      if (FileExists(companion) &&
          IsTextBesideDocument(db, doc.FolderNo, doc.Title + "." + doc.Ext))
        files.push_back({companion, id, false});
    }
    targets.push_back({id, item->OwnRecord().ItemNo});
  }

  if (permanent) {
    for (const Doomed& file : files) DeleteFileForced(file.path);
  } else {
    std::vector<std::string> present;
    for (const Doomed& file : files)
      if (FileExists(file.path)) present.push_back(file.path);
    const HWND owner = platform::ui::GetHwnd(AfxGetMainWnd());
    const int result = present.empty() ? 0 : ShellDeleteFiles(present, owner, true);
    if (result == static_cast<int>(ERROR_CANCELLED)) return true;
    if (result != 0) {
      // The shell stops at the first file it cannot take, and files before
      // it are already in the trash. The user agreed to all of them, so the
      // rest go one by one; whatever stays keeps its document below.
      for (const std::string& path : present)
        if (FileExists(path)) ShellDeleteFile(path, owner, false);
    }
  }

  // A document stays when any of its files is still there (a stack: any
  // page's file).
  std::vector<int> kept;
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (file->document && FileExists(file->path)) kept.push_back(file->id);
  }
  std::vector<int> gone;
  bool failed = false;
  for (const Target& target : targets) {
    if (std::find(kept.begin(), kept.end(), target.id) != kept.end()) continue;
    if (!db.DeleteItem(target.itemNo)) {
      failed = true;
      continue;
    }
    gone.push_back(target.id);
  }
  ids = gone;
  if (failed) {
    // The files are gone but their rows could not be; they stay shown until
    // the folder is brought in line with its files.
    const std::string text =
        "エラーが発生しました。\n処理を中止します。(DEL)\n" + db.GetErrorText();
    MessageBox(nullptr, text.c_str(), kDeleteCaption, MB_OK);
  }
  return ids.empty();
}

void DeleteDocuments(CDataShowPane& pane, std::vector<int> ids, bool permanent) {
  if (DeleteWorker(ids, permanent)) return;
  const int count = static_cast<int>(ids.size());
  if (IPaneView* view = pane.CurrentView()) {
    const int mode = pane.GetViewMode();
    if (mode >= VIEW_MIXED && mode <= VIEW_EXTRA_LARGE) {
      {
        wxWindowUpdateLocker lock(&pane);
        view->RemoveItems(ids.data(), count);
      }
      pane.Refresh();
      pane.Update();
    } else {
      view->RemoveItems(ids.data(), count);
    }
  }
  // Whatever the view did, the deleted documents leave the collection.
  CThumbItemArray& items = DisplayedItems();
  for (const int id : ids)
    if (items.Contains(id)) items.RemoveById(id);
  const int category = pane.GetCategoryMode();
  if (category != 0 && category != CATEGORY_NONE) TheFilingStore().CountThumbItemsPerGroup();
  pane.ArrangeItems(0, true);
  // The quick property pane may show one of them: it shows it no more.
  pane.RefreshQuickProperty(-2);
}

// ---- title change ----

bool RenameTitle(CDataShowPane& pane, int id) {
  CFilingStore& store = TheFilingStore();
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const DesktopRegistration* registration = store.GetDesktopRegistration(kind, number);
  if (!registration) return true;
  if (registration->ReadOnly) {
    MessageBox(OwnerOf(pane), "このメディアは書き込みできません。", kTitleCaption,
               MB_OK | MB_ICONEXCLAMATION);
    return true;
  }
  const ThumbItem* item = DisplayedItems().FindById(id);
  if (!item) return true;
  if (!item->IsStack) return false;
  RenameWorker(pane, id);
  return true;
}

void RenameFirstSelected(CDataShowPane& pane) {
  const int id = pane.GetFirstSelectedId();
  if (id <= 0) return;
  // The same road as the operation: a stack here, a document's in-place
  // edit in its view.
  if (pane.Host().runOperation) pane.Host().runOperation(12, id);
}

void RenameWorker(CDataShowPane& pane, int id) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  ThumbItem* item = DisplayedItems().FindById(id);
  if (!item || !item->IsStack) return;
  const LONG stackNo = item->StackRecord.ItemNo;
  std::string directory;
  if (!store.GetFolderPathByNo(item->StackRecord.FolderNo, directory, true)) return;
  while (common::EndsWithCharSjis(directory, '\\')) directory.pop_back();

  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  CDlgTitleChange dialog(&pane);
  dialog.m_stackNo = stackNo;
  dialog.m_directory = directory;
  if (dialog.DoModal() == IDOK) {
    item = DisplayedItems().FindById(id);
    ItemRecord stack;
    stack.ItemNo = stackNo;
    if (item && db.GetItem(stack) && stack.ItemNo != 0) {
      // The row does not hold the page count; the title dialog does not
      // change it.
      stack.PageCount = item->StackRecord.PageCount;
      item->StackRecord = stack;
      ItemRecord page;
      ThumbRecord thumb;
      LONG hasThumb = 0;
      if (db.GetPageWithThumb(stackNo, stack.PageNo, page, thumb, &hasThumb) && page.ItemNo != 0)
        item->ShownRecord = page;
      pane.RedrawItem(id);
    }
  }
  focus.Restore();
  if (pane.Host().processImportQueue)
    pane.Host().processImportQueue();
  else
    AppBusy = 0;
}

std::string ShowTitleError(int code, const std::string& name) { return TitleErrorText(code, name); }

// ---- the document's folder ----

void JumpToItemFolder(CDataShowPane& pane, int id) {
  CFilingStore& store = TheFilingStore();
  const ThumbItem* item = DisplayedItems().FindById(id);
  if (!item) return;
  const LONG key = item->OwnRecord().ItemNo;
  FolderRecord folder;
  folder.FolderNo = item->OwnRecord().FolderNo;
  store.LoadFolder(&folder);
  if (folder.FolderNo == 0) return;
  // Selecting the node shows the folder at once: `item` is gone from here on.
  item = nullptr;
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  const bool registeredDesktop = (kind & NODE_GROUP_FOLDERS) && (kind & NODE_LEVEL_DESKTOP);
  if (registeredDesktop) {
    if (auto* browser = dynamic_cast<CBrowserWnd*>(pane.GetParent()))
      if (IFolderTree* tree = browser->GetFolderTree()) tree->SelectFolderNode(folder);
  }
  const int shown = store.FindThumbItemId(key);
  if (shown > 0) PostMessage(OwnerOf(pane), WM_DATAPANE_OP, 27, shown);
}

// ---- debug detail ----

void ShowDebugDetail(CDataShowPane& pane, int id) {
  const ThumbItem* item = DisplayedItems().FindById(id);
  if (!item) return;
  CDlgDebugDetail dialog(&pane);
  dialog.m_itemNo = std::to_string(item->ShownRecord.ItemNo);
  dialog.m_itemType = std::to_string(item->ShownRecord.ItemType);
  dialog.m_folderNo = std::to_string(item->ShownRecord.FolderNo);
  dialog.DoModal();
}

// ---- thumbnails ----

void UpdateThumbnails(CDataShowPane& pane, int id) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const std::vector<ThumbItem*> selected = SelectedItems(pane);
  if (selected.empty()) return;

  // A sound, or a document of no known kind whose extension gets no page
  // picture, has nothing to render: the user picks a picture for it.
  if (const ThumbItem* target = DisplayedItems().FindById(id)) {
    const ItemRecord& doc = target->ShownRecord;
    if (doc.ItemType == kTypeSound ||
        (doc.ItemType == 0 &&
         !CBrowserWnd::IsThumbnailExtension(TheImportSettings().ThumbExt, doc.Ext))) {
      const LONG itemNo = doc.ItemNo;
      ThumbRecord thumb;
      if (!store.BrowseImageFile(thumb)) return;
      thumb.ItemNo = itemNo;
      store.ReplaceThumbnail(db, thumb);
      pane.RefreshItem(id);
      return;
    }
  }

  std::vector<int> ids;
  int total = 0;
  for (const ThumbItem* item : selected) {
    ids.push_back(item->Id);
    total += item->IsStack ? std::max<LONG>(item->StackRecord.PageCount, 1) : 1;
  }
  std::unique_ptr<CDlgProgress> progress;
  if (total > 1) {
    progress = std::make_unique<CDlgProgress>();
    if (progress->Create(MainWindow()))
      progress->SetRange(0, total);
    else
      progress.reset();
  }
  // The files are read as a picture a user opens is: Cancel (the
  // progress window's, else that of a slow read's own) ends a slow read and
  // the update, the thumbnail of that file as it was.
  std::function<bool()> progressCancelled;
  if (progress) progressCancelled = [&progress] { return progress->IsCancelled(); };
  CPictureReadRun reads(MainWindow(), progressCancelled);
  int done = 0;
  for (const int itemId : ids) {
    if (reads.Cancelled()) break;
    const ThumbItem* item = DisplayedItems().FindById(itemId);
    if (!item) continue;
    ItemRecord own;
    std::string directory;
    if (!store.GetItemFilePath(item->OwnRecord().ItemNo, &own, directory, true)) break;
    directory = WithBackslash(directory);
    own.PageCount = item->OwnRecord().PageCount;
    const std::vector<ItemRecord> docs =
        item->IsStack ? ReadStackPages(db, own) : std::vector<ItemRecord>{own};
    for (const ItemRecord& doc : docs) {
      const std::string path = directory + doc.Title + "." + doc.Ext;
      ThumbRecord fresh;
      fresh.ItemNo = doc.ItemNo;
      if (reads.Read(theImagingCtrl, path, [&] { return RenderFileImage(3, fresh, doc, &path); }) &&
          fresh.ItemNo == doc.ItemNo)
        store.ReplaceThumbnail(db, fresh);
      if (reads.Cancelled()) break;
      // A file the reading ended keeps its thumbnail, and the user hears why.
      if (!reads.Reason().empty()) {
        reads.Close();
        AfxMessageBox(reads.Reason().c_str(), MB_OK | MB_ICONWARNING);
      }
      ++done;
      if (progress) progress->SetPos(done);
    }
    pane.RefreshItem(itemId);
    if (progress && progress->IsCancelled()) break;
  }
  if (progress) progress->DestroyWindow();
}

// ---- selection tests ----

int CountSelected(CDataShowPane& pane, int mask) {
  std::unique_ptr<PrintPreferences> printer, pdfFactory, finePrint;
  auto printable = [](const ThumbItem& item, std::unique_ptr<PrintPreferences>& preferences,
                      const PrintPreferenceNames& names) {
    if (!preferences) preferences = std::make_unique<PrintPreferences>(ReadPrintPreferences(names));
    return IsPrintableBy(item, *preferences);
  };
  int count = 0;
  for (const ThumbItem* item : SelectedItems(pane)) {
    if (!(mask & SelectionKindBit(*item))) continue;
    if ((mask & SELECT_PRINTABLE) && !printable(*item, printer, kPrinterPreferences)) continue;
    if ((mask & SELECT_PDF_FACTORY_PRINTABLE) &&
        !printable(*item, pdfFactory, kPdfFactoryPreferences))
      continue;
    if ((mask & SELECT_FINE_PRINT_PRINTABLE) && !printable(*item, finePrint, kFinePrintPreferences))
      continue;
    ++count;
    if ((mask & SELECT_STOP_AT_ONE) && count >= 1) break;
    if ((mask & SELECT_STOP_AT_TWO) && count >= 2) break;
  }
  return count;
}

bool IsItemPrintable(const ThumbItem& item) {
  return IsPrintableBy(item, ReadPrintPreferences(kPrinterPreferences));
}

bool IsItemPdfFactoryPrintable(const ThumbItem& item) {
  return IsPrintableBy(item, ReadPrintPreferences(kPdfFactoryPreferences));
}

bool IsItemFinePrintPrintable(const ThumbItem& item) {
  return IsPrintableBy(item, ReadPrintPreferences(kFinePrintPreferences));
}
