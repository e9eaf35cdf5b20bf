// Showing a node in the data pane, the view-mode and category commands, and
// the dispatcher of the document operations.
#include "app/app_globals.h"
#include "browser/data_pane.h"
#include "common/folder_lock.h"
#include "common/system_utils.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"

namespace {

// Kind 0, no folder at all, is treated like a root: ShowFolder gives both the default view without
// grouping, and ChangeViewMode ignores both.
bool IsRootOrNone(LONG kind) { return kind == 0 || (kind & NODE_LEVEL_ROOT) != 0; }

bool IsRealFolderKind(LONG kind) {
  return MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(NODE_GROUP_FOLDERS), 0);
}

LONG WithModeAndCategory(LONG flags, int mode, int category) {
  // Only the mode and category fields are replaced. Both values are ORed in unshifted, so they
  // must already sit in their mask's bit positions.
  return (flags & ~(kViewModeMask | kCategoryMask)) | mode | category;
}

}  // namespace

// The folder is a copy, so changes to its ExtFlag last only if they are saved. The order matters:
// the old items and view are cleared, the folder is selected, the mode is set, and only then are
// items loaded, grouped and arranged.
void CDataShowPane::ShowFolder(FolderRecord folder, NodeLocation* condition, int scrollToId,
                               bool reclassify) {
  CFilingStore& store = TheFilingStore();
  // A show started while the program is already busy leaves the flag set at the end, so the outer
  // work stays marked busy.
  const BYTE wasBusy = AppBusy;
  AppBusy = 1;
  CWaitCursor wait;
  DisplayedItems().RemoveAll();
  ClearView();
  store.SelectFolder(&folder, condition);
  if (folder.NodeKind == NODE_SEARCH_RESULTS && m_host.searchFolderExtFlag)
    folder.ExtFlag = m_host.searchFolderExtFlag();

  const int defaultMode = m_host.defaultViewMode ? m_host.defaultViewMode() : 1;
  const int defaultCategory = m_host.defaultCategory ? m_host.defaultCategory() : CATEGORY_NONE;
  const LONG kind = folder.NodeKind;
  if (IsRootOrNone(kind)) {
    SetViewMode(defaultMode, defaultCategory, false);
  } else {
    const bool search = (kind & NODE_SEARCH) != 0;
    int mode = static_cast<int>(folder.ExtFlag & kViewModeMask);
    // Mode 0 means none was stored. Registration 1 of an extended place then opens in mode 6,
    // anything else in the default mode.
    if (mode == 0)
      mode = ((kind & NODE_PLACE_EXTENDED) && folder.RegistrationNo == 1) ? 6 : defaultMode;
    int category = defaultCategory;
    const int stored = static_cast<int>(folder.ExtFlag & kCategoryMask);
    // A stored category counts only for a real folder that is not a search, and only if it is one
    // of the four known values; otherwise the default category stands.
    if (IsRealFolderKind(kind) && !search &&
        (stored == CATEGORY_NONE || stored == CATEGORY_EXTENSION || stored == CATEGORY_KIND ||
         stored == CATEGORY_CONTENT))
      category = stored;
    SetViewMode(mode, category, search);
  }

  // A nonzero result skips the grouping, but the arranging and redrawing below still run.
  if (!LoadFolderItems(folder, condition)) {
    if (IsRootOrNone(kind) || DisplayedItems().GetSize() == 0) {
      // With nothing to group, only the pane's current category is reset. The folder's stored flag
      // is untouched, so its grouping can return once it has items.
      m_categoryMode = CATEGORY_NONE;
      ClearGrouping();
    } else if (m_categoryMode == CATEGORY_EXTENSION) {
      GroupByExtension();
    } else if (m_categoryMode == CATEGORY_KIND) {
      GroupByKind();
    } else if (m_categoryMode == CATEGORY_CONTENT) {
      const int result = ClassifyItems(reclassify);
      // Any nonzero result drops the grouping: -2 reports too few documents, a positive value a
      // general failure, and other negative values fall back without a message.
      if (result != 0) {
        if (result == -2)
          MessageBoxText("文書数が少ないので文書内容での分類ができませんでした。");
        else if (result > 0)
          MessageBoxText("文書内容での分類ができませんでした。");
        const LONG fallback = (folder.ExtFlag & ~0x6000L) | CATEGORY_NONE;
        folder.ExtFlag = fallback;
        if (kind & NODE_SEARCH) {
          if (m_host.saveSearchFolderExtFlag) m_host.saveSearchFolderExtFlag(fallback);
        } else {
          store.SaveFolderView(folder, kViewModeMask | kCategoryMask);
        }
        m_categoryMode = CATEGORY_NONE;
        ClearGrouping();
      }
    } else {
      ClearGrouping();
    }
  }
  ArrangeItems(scrollToId, true);
  if (IPaneView* view = CurrentView()) {
    view->Window()->Refresh(false);
    view->Window()->Update();
  }
  if (!wasBusy) {
    // When the import hook is set, AppBusy is still 1 as it is called, and this method does not
    // clear it afterwards.
    if (m_host.processImportQueue)
      m_host.processImportQueue();
    else
      AppBusy = 0;
  }
}

void CDataShowPane::ChangeViewMode(int mode, int category, bool force) {
  // Modes 0 and 7 carry no grouping, so asking for mode 7 while grouped by kind also drops the
  // category.
  if (mode == 0 || mode == 7) category = CATEGORY_NONE;
  CFilingStore& store = TheFilingStore();
  FolderRecord folder;
  NodeLocation condition;
  store.GetCurrentRecords(&folder, &condition);
  // Compared before SetViewMode runs, so it describes the step away from the old view. It reaches
  // ShowFolder as reclassify: a new mode alone does not ask for a new classification.
  const bool changed = category != m_categoryMode || force;
  const LONG kind = folder.NodeKind;
  if (IsRootOrNone(kind)) return;
  const bool same = category == m_categoryMode && mode == m_viewMode;
  if (kind == NODE_SEARCH_RESULTS) {
    if (same && !force) return;
    if (!same) SetViewMode(mode, category, true);
    // The host's current flags are the base here, so bits outside mode and category survive the
    // save.
    const LONG current = m_host.searchFolderExtFlag ? m_host.searchFolderExtFlag() : 0;
    const LONG flags = WithModeAndCategory(current, mode, category);
    folder.ExtFlag = flags;
    if (m_host.saveSearchFolderExtFlag) m_host.saveSearchFolderExtFlag(flags);
    ShowFolder(folder, &condition, 1, changed);
  } else if (kind & NODE_SEARCH) {
    return;
  } else if (IsRealFolderKind(kind)) {
    if (same && !force) return;
    if (!same) SetViewMode(mode, category, true);
    folder.ExtFlag = WithModeAndCategory(folder.ExtFlag, mode, category);
    // A desktop that cannot be written keeps the view while the program runs.
    store.SaveFolderView(folder, kViewModeMask | kCategoryMask);
    ShowFolder(folder, &condition, 1, changed);
  } else {
    // For the remaining kinds only a new mode counts; a category command passes the current mode
    // and so ends here.
    if (mode == m_viewMode) return;
    SetViewMode(mode, m_categoryMode, true);
    folder.ExtFlag = WithModeAndCategory(folder.ExtFlag, mode, category);
    store.SaveFolderView(folder, kViewModeMask | kCategoryMask);
    ShowFolder(folder, &condition, 1, false);
  }
}

void CDataShowPane::OnDisplayCommand(int commandId) {
  if (const int mode = ViewModeOfCommand(commandId)) {
    ChangeViewMode(mode, m_categoryMode, false);
  } else if (const int category = CategoryOfCommand(commandId)) {
    // Choosing content grouping again forces a fresh classification, although neither mode nor
    // category changes.
    ChangeViewMode(m_viewMode, category, category == CATEGORY_CONTENT);
  }
}

// ---- operations ----

bool CDataShowPane::IsUncheckedOperation(int code) {
  // OCR (5) writes the documents' text rows, so on a shared desktop it
  // takes their item locks like every other change.
  switch (code) {
    // These codes skip the item locks and rereading in RunOperation, so on a shared desktop they
    // run even with nothing selected. The folder lock is still taken for them.
    case 2:
    case 14:
    case 15:
    case 16:
    case 26:
    case 27:
    case 37:
    case 38:
    case 43:
      return true;
    default:
      return false;
  }
}

LRESULT CDataShowPane::OnDataPaneOp(WPARAM code, LPARAM argument) {
  // An operation that pumps messages (a progress dialog) must not have the
  // next one run inside it: later messages wait their turn in order.
  if (m_running) {
    // The caller gets 1 at once; the result of the queued operation is dropped when it runs later.
    m_pending.emplace_back(code, argument);
    return 1;
  }
  m_running = true;
  LRESULT result = RunOperation(static_cast<int>(code), argument);
  while (!m_pending.empty()) {
    // The pair is copied out before pop_front destroys it. The entry must also leave the queue
    // before it runs, since the operation may append more, which this loop then picks up.
    const auto [nextCode, nextArgument] = m_pending.front();
    m_pending.pop_front();
    RunOperation(static_cast<int>(nextCode), nextArgument);
  }
  m_running = false;
  return result;
}

// Returns 1 once the switch has been passed, 0 when a lock is refused or nothing is selected, and
// -1 when a selected document is gone or its stack has changed.
LRESULT CDataShowPane::RunOperation(int code, LPARAM argument) {
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  // An edit open in place ends before an operation that may open a window;
  // the renaming (12) opens one itself, and the selections, reloads and
  // redraws the program posts leave it open.
  const bool leavesEdits = code == 12 || code == 26 || code == 27 || code == 37 || code == 38;
  platform::ui::CFocusKeeper focus(leavesEdits ? platform::ui::CFocusKeeper::Edits::Leave
                                               : platform::ui::CFocusKeeper::Edits::End);
  const HWND owner = platform::ui::GetHwnd(this);
  const std::string caption = Caption();
  const bool shared = db.IsOpen() && db.GetUseLocal();
  if (shared) {
    std::string holder;
    if (!AcquireFolderLock(store.GetDesktopSettingsFolder(), &holder)) {
      char text[512];
      snprintf(text, sizeof text, "現在%sが作業中です。しばらくしてから再試行してください。",
               holder.c_str());
      MessageBox(owner, text, caption.c_str(), MB_OK);
      return 0;
    }
    if (!IsUncheckedOperation(code)) {
      // Room for every displayed item, and at least one slot so the buffer is never empty. With 5
      // displayed and 2 selected, the first call counts 2, the list shrinks to 2 and the second
      // call fills it.
      const int room = std::max(DisplayedItems().GetSize(), 1);
      std::vector<ThumbItem*> selected(static_cast<size_t>(room));
      int count = GetSelectedItems(selected.data(), room);
      if (count < 0) count = 0;
      if (count == 0) {
        ReleaseFolderLock(store.GetDesktopSettingsFolder());
        return 0;
      }
      selected.resize(static_cast<size_t>(count));
      GetSelectedItems(selected.data(), count);
      auto stop = [&](const std::string& text, bool reshow) {
        MessageBox(owner, text.c_str(), caption.c_str(), MB_OK);
        db.ReleaseAllLocks();
        if (reshow) store.NotifyCurrentChanged(0, false);
        ReleaseFolderLock(store.GetDesktopSettingsFolder());
      };
      for (ThumbItem* item : selected) {
        const LONG itemNo = item->IsStack ? item->StackRecord.ItemNo : item->ShownRecord.ItemNo;
        // The lock comes before the reread, so the fresh row is fetched while this user holds the
        // item.
        if (!db.LockItem(itemNo)) {
          std::string name;
          db.GetLockHolderName(itemNo, name);
          char text[512];
          if (name.empty())
            snprintf(text, sizeof text, "この文書は他のユーザーが編集中です。");
          else
            snprintf(text, sizeof text, "この文書は%sが編集中です。", name.c_str());
          stop(text, false);
          return 0;
        }
        ItemRecord fresh;
        fresh.ItemNo = itemNo;
        if (!db.GetItem(fresh) || fresh.ItemNo == 0) {
          stop("文書が存在していません。他のユーザーに消された可能性があります。", true);
          return -1;
        }
        if (item->IsStack) {
          // Codes 3 and 4 depend on the stack's page position and count. If the pane shows 3 pages
          // and the database now has 4, the operation stops and the view is refreshed.
          if ((code == 3 || code == 4) && (fresh.PageNo != item->StackRecord.PageNo ||
                                           fresh.PageCount != item->StackRecord.PageCount)) {
            item->StackRecord = fresh;
            stop("スタック情報が他のユーザーに変更されています。", true);
            return -1;
          }
          item->StackRecord = fresh;
        } else {
          item->ShownRecord = fresh;
        }
      }
    }
  }

  switch (code) {
    case 2:
      SelectAll();
      break;
    case 7:
      ShowProperties(static_cast<int>(argument));
      break;
    case 14:
      ArrangeEvenly();
      break;
    case 26:
      SelectItem(static_cast<int>(argument), false);
      break;
    case 27:
      SelectItem(static_cast<int>(argument), true);
      break;
    case 37:
      ReloadItem(static_cast<int>(argument));
      break;
    case 38:
      RedrawItem(static_cast<int>(argument));
      break;
    default:
      // Other codes from 1 to 50 go to the host. A code outside that range, or a missing hook,
      // does nothing and still returns 1.
      if (code >= 1 && code <= 50 && m_host.runOperation) m_host.runOperation(code, argument);
      break;
  }

  // Renaming leaves its own edit open, and restoring the earlier focus would take the input away
  // from it.
  if (code != 12) focus.Restore();
  if (db.IsOpen() && db.GetUseLocal()) {
    db.UnlockAllItems();
    ReleaseFolderLock(store.GetDesktopSettingsFolder());
  }
  return 1;
}
