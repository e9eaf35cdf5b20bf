// Turning the folder tree's selection into what the data pane shows, and
// the commands that re-read the selected node's folders or thumbnails.
#include <algorithm>
#include <vector>

#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "common/file_utils.h"
#include "common/folder_lock.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "dialogs/dlg_work_progress.h"
#include "dialogs/picture_read.h"
#include "dialogs/refresh_dialog.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/input.h"
#include "platform/ui/input_off.h"
#include "platform/ui/message_box.h"
#include "resources/quillary/dialog_ids.h"

namespace {

const char* const kRefreshCaption = "最新の情報に更新";

// Narrows the kind to the 16 bits MatchNodeKind takes, so callers can pass the LONG kinds that the
// records and the tree use.
bool Matches(LONG kind, WORD mask) { return MatchNodeKind(static_cast<WORD>(kind), mask, 0); }

// Last day of a month in the Gregorian calendar: February has 29 days in 2024 and 2000 but 28 in
// 1900. A month outside 1 to 12 gives 31 and never indexes the table.
int LastDay(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

// The fields not set here, milliseconds among them, stay zero from the initialisation.
COleDateTime At(int y, int m, int d, int hh, int mm, int ss) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(hh);
  st.wMinute = static_cast<WORD>(mm);
  st.wSecond = static_cast<WORD>(ss);
  return COleDateTime(st);
}

// Builds the record the pane and the store work with from a tree node. With withPath false the
// path stays empty, which is how the nodes that filter by kind, extension, creator or date are
// shown: their condition does the narrowing. Only removable media carry a label.
FolderRecord RecordOf(const TreeNodeInfo& info, bool withPath) {
  FolderRecord record;
  record.FolderNo = 0;
  record.MediaID = info.registration.MediaID;
  record.Path = withPath ? info.relativePath : std::string();
  if (info.nodeKind & NODE_PLACE_REMOVABLE) record.Label = info.registration.Volume;
  record.Desktop = 1;
  record.ReadOnly = info.registration.ReadOnly;
  record.ExtFlag = 0;
  record.NodeKind = info.nodeKind;
  record.RegistrationNo = info.desktopNumber;
  return record;
}

}  // namespace

// Turns a year, month or day node into a range from its first second to 23:59:59 of its last day.
// Level 2 with 2024 and month 2 gives 1 February 00:00:00 to 29 February 23:59:59. Any other level
// returns false with the dates untouched, though ConditionKind is already set, so the caller must
// drop the condition.
bool DateConditionOf(const TreeNodeDate& date, LONG conditionKind, NodeLocation* condition) {
  condition->ConditionKind = conditionKind;
  switch (date.level) {
    case 1:
      condition->DateFrom = At(date.year, 1, 1, 0, 0, 0);
      condition->DateTo = At(date.year, 12, 31, 23, 59, 59);
      return true;
    case 2:
      condition->DateFrom = At(date.year, date.month, 1, 0, 0, 0);
      condition->DateTo = At(date.year, date.month, LastDay(date.year, date.month), 23, 59, 59);
      return true;
    case 3:
      condition->DateFrom = At(date.year, date.month, date.day, 0, 0, 0);
      condition->DateTo = At(date.year, date.month, date.day, 23, 59, 59);
      return true;
    default:
      return false;
  }
}

void CBrowserWnd::OnTreeSelChanged() {
  // Showing a node can pump messages (the folder synchronisation, slow
  // thumbnails), and the user may click another node meanwhile. That node
  // is not shown inside the first one's display, which would then finish
  // over it: the pane shows nodes one after the other until it shows the
  // node the tree has selected, so every later operation works on the
  // folder the user sees selected.
  if (m_showingNode) {
    // The nested call only leaves this mark. The loop of the outer call reads the tree's selection
    // again, so several clicks during one display lead to a single further pass, for the last
    // node.
    m_selectionPending = true;
    return;
  }
  m_showingNode = true;
  platform::ui::CFocusKeeper focus;
  do {
    // Cleared before the node is shown, not after, because a click that arrives during
    // OnFolderSelected sets it again and must not be lost.
    m_selectionPending = false;
    OnFolderSelected();
  } while (m_selectionPending);
  m_showingNode = false;
  focus.Restore();
}

void CBrowserWnd::ShowRecord(FolderRecord record, NodeLocation* condition) {
  m_pane->ShowFolder(record, condition, 1, false);
}

// Closes the desktop before showing a blank record, so the pane does not go on showing an open
// desktop's folder.
void CBrowserWnd::ShowEmpty(NodeLocation* condition) {
  TheFilingStore().CloseDesktop(0);
  ShowRecord(FolderRecord(), condition);
}

// Shows a folder or a filtered view, under the folder lock when the open desktop's database is in
// GetUseLocal mode. False is returned only when somebody else holds the lock: the user is told
// who, and the pane is not changed. Once the lock is taken, both ways out release it, and a new
// way out must do the same. OpenDesktop has to come first, since the database and the settings
// folder are those of the current desktop.
bool CBrowserWnd::ShowLocked(FolderRecord record, NodeLocation* condition) {
  CFilingStore& store = TheFilingStore();
  const LONG kind = record.NodeKind;
  const bool shared =
      kind != 0 && !(kind & NODE_LEVEL_ROOT) && store.Db().IsOpen() && store.Db().GetUseLocal();
  std::string settings;
  if (shared) {
    settings = store.GetDesktopSettingsFolder();
    std::string holder;
    if (!AcquireFolderLock(settings, &holder)) {
      char text[512];
      snprintf(text, sizeof text, "現在%sが作業中です。しばらくしてから再試行してください。",
               holder.c_str());
      MessageBox(platform::ui::GetHwnd(this), text, Caption().c_str(), MB_OK);
      return false;
    }
  }
  // Only a plain folder is synchronised with the disk; a filtered view, which has a condition, is
  // shown from the database as it stands. The record is passed by reference, so a change made to
  // it there reaches ShowRecord below.
  if (Matches(kind, NODE_GROUP_FOLDERS) && condition == nullptr) RunAutoRegistration(record);
  // Another node was selected during the synchronisation: it is shown next.
  if (m_selectionPending) {
    if (shared) ReleaseFolderLock(settings);
    return true;
  }
  ShowRecord(record, condition);
  if (shared) ReleaseFolderLock(settings);
  return true;
}

// Decides from the kind bits of the selected node what the pane shows. The order of the tests
// matters: search nodes and roots are handled first and return, then folders, and what remains
// must carry one of the filter bits 512 to 8192. A node whose details cannot be read, or whose
// desktop does not open, ends in an empty pane instead of leaving the previous folder on view.
void CBrowserWnd::OnFolderSelected() {
  CFilingStore& store = TheFilingStore();
  DWORD data = 0;
  if (!m_tree || !m_tree->GetSelectedData(&data)) {
    ShowEmpty();
    return;
  }
  // The node kind is in the low 16 bits of the tree's item data; the rest is masked off before any
  // comparison.
  const LONG k = static_cast<LONG>(data & 0xFFFF);
  if (k & NODE_SEARCH) {
    if (k == NODE_SEARCH_RESULTS) {
      FolderRecord current;
      NodeLocation condition;
      store.GetCurrentRecords(&current, &condition);
      // The results are already on view, and showing them again would only repeat the work.
      if (current.NodeKind == NODE_SEARCH_RESULTS) return;
      // Search results still need an open desktop. The one the store remembers is reopened, but
      // only if it is of desktop level and still registered; otherwise the pane is emptied with
      // the search condition kept.
      LONG kind = 0, number = 0;
      store.GetRememberedDesktop(&kind, &number);
      if (Matches(kind, NODE_LEVEL_DESKTOP) && store.GetDesktopRegistration(kind, number) &&
          store.OpenDesktop(kind, number, 1)) {
        current.NodeKind = NODE_SEARCH_RESULTS;
        ShowRecord(current, &condition);
      } else {
        ShowEmpty(&condition);
      }
    } else if (k == NODE_SEARCH_OTHER) {
      ShowEmpty();
    }
    return;
  }
  if (k & NODE_LEVEL_ROOT) {
    store.CloseDesktop(k);
    FolderRecord root;
    root.NodeKind = k;
    ShowRecord(root, nullptr);
    return;
  }
  TreeNodeInfo info;
  if (Matches(k, NODE_GROUP_FOLDERS)) {
    if (!m_tree->GetSelectedInfo(&info)) return ShowEmpty();
    FolderRecord record = RecordOf(info, true);
    if (!store.OpenDesktop(info.desktopKind, info.desktopNumber, 0)) return ShowEmpty();
    ShowLocked(record, nullptr);
    return;
  }
  const bool byDate = (k & (4096 | 8192)) != 0;
  if (!(k & (512 | 1024 | 2048)) && !byDate) return;
  if (!m_tree->GetSelectedInfo(&info)) return ShowEmpty();
  // At desktop level nothing has been chosen to filter by yet, so the desktop itself is shown
  // without a condition.
  if (k & NODE_LEVEL_DESKTOP) {
    if (!store.OpenDesktop(info.desktopKind, info.desktopNumber, 0)) return ShowEmpty();
    FolderRecord record;
    record.NodeKind = info.desktopKind;
    record.RegistrationNo = info.desktopNumber;
    ShowRecord(record, nullptr);
    return;
  }
  FolderRecord record = RecordOf(info, false);
  NodeLocation condition;
  // The bit of the node chooses the condition: 512 filters by document kind, 1024 by extension,
  // 2048 by creator, each taken from the node's text. The two date bits share one branch, where
  // 4096 becomes condition kind 4 and 8192 becomes 5.
  if (k & 512) {
    condition.ConditionKind = 1;
    condition.ItemTypes = ItemTypesOfKindName(m_tree->GetSelectedText());
  } else if (k & 1024) {
    condition.ConditionKind = 2;
    condition.Extensions = {m_tree->GetSelectedText()};
  } else if (k & 2048) {
    condition.ConditionKind = 3;
    condition.Creator = m_tree->GetSelectedText();
  } else {
    TreeNodeDate date;
    if (!m_tree->GetSelectedDate(&date) || !DateConditionOf(date, (k & 4096) ? 4 : 5, &condition))
      return ShowEmpty();
  }
  if (!store.OpenDesktop(info.desktopKind, info.desktopNumber, 0)) return ShowEmpty();
  ShowLocked(record, &condition);
}

// Brings the folder's entries in line with the disk before it is shown. It runs when the
// preference is on, which it is without a host callback, or when the place is an extended one.
// m_autoRegistration must be set as well, and no request may be pending.
void CBrowserWnd::RunAutoRegistration(FolderRecord& record) {
  const bool preference = m_host.autoRegister ? m_host.autoRegister() : true;
  if (!(preference || (record.NodeKind & NODE_PLACE_EXTENDED)) || !m_autoRegistration ||
      RequestPendingFlag)
    return;
  CFilingStore& store = TheFilingStore();
  if (record.NodeKind & NODE_PLACE_REMOVABLE) {
    std::string directory;
    // A removable medium whose path cannot be resolved ends the attempt here, before the view is
    // cleared, and its folder is then shown from the database.
    if (store.ResolveFolderPath(record, &directory, false) != 0) return;
  }
  m_pane->ClearView();
  wxWindow* owner = m_host.frame ? m_host.frame : wxGetTopLevelParent(this);
  CDlgRefresh refresh;
  // The window only reports progress. If it cannot be created, the synchronisation below runs all
  // the same.
  if (refresh.Create(resources::dlg::IDD_REFRESH, owner)) {
    refresh.SetText("更新中...");
    if (owner) refresh.CentreOnParent();
    refresh.Update();
  }
  store.SyncFolderWithDisk(&refresh, record, 1);
  refresh.DestroyWindow();
}

// True means the refresh must not go on, and the user has already been told why. The roots are
// matched by their exact kind, the search nodes by a bit. A missing tree counts as nothing
// selected.
bool CBrowserWnd::CheckRefreshTarget() {
  DWORD data = 0;
  const char* text = nullptr;
  if (!m_tree || !m_tree->GetSelectedData(&data)) {
    text = "フォルダが選択されていません。";
  } else {
    const LONG k = static_cast<LONG>(data & 0xFFFF);
    if (k == KIND_LOCAL_ROOT)
      text = "ローカルのルートは更新できません。";
    else if (k == KIND_NETWORK_ROOT)
      text = "ネットワークのルートは更新できません。";
    else if (k == KIND_REMOVABLE_ROOT)
      text = "リムーバブルのルートは更新できません。";
    else if (k & NODE_SEARCH)
      text = "検索結果は更新できません。";
  }
  if (!text) return false;
  MessageBox(platform::ui::GetHwnd(this), text, kRefreshCaption, MB_OK);
  return true;
}

void CBrowserWnd::OnRefreshCommand(wxCommandEvent&) {
  if (CheckRefreshTarget()) return;
  // Set before the question is asked, so the program counts as busy while the message box is open.
  // ProcessImportQueue at the end is needed after either answer, since it gives the flag up or
  // leaves that to the host.
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  if (MessageBox(platform::ui::GetHwnd(this),
                 "これから選択したフォルダとそのサブフォルダ内のデータを検索しデスクトップに登録"
                 "します。\nデータ数の量により登録処理に時間がかかる場合があります。\n継続しますか"
                 "？",
                 kRefreshCaption, MB_YESNO) == IDYES)
    RunRefresh();
  focus.Restore();
  ProcessImportQueue();
}

void CBrowserWnd::OnRefreshAddedDesktopCommand(wxCommandEvent&) {
  if (CheckRefreshTarget()) return;
  // RebuildTree returns true when the work should end there, so the question comes up only after
  // false, which it also returns for nodes that are not removable.
  if (!RebuildTree() &&
      MessageBox(platform::ui::GetHwnd(this),
                 "これから追加したデスクトップとそのサブフォルダ内のデータを検索しデスクトップに"
                 "登録します。\nデータ数の量により登録処理に時間がかかる場合があります。\n継続し"
                 "ますか？",
                 kRefreshCaption, MB_YESNO) == IDYES)
    RunRefresh();
}

void CBrowserWnd::RunRefresh() {
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  RefreshFolder();
  focus.Restore();
  ProcessImportQueue();
}

// Registers the subfolders of a removable desktop or folder. True tells the caller to stop:
// nothing is selected, the subfolders could not be listed, or RegisterFolderTree returned true.
// False lets the refresh of the files follow.
bool CBrowserWnd::RebuildTree() {
  DWORD data = 0;
  if (!m_tree || !m_tree->GetSelectedData(&data)) return true;
  const LONG k = static_cast<LONG>(data & 0xFFFF);
  if (k != KIND_REMOVABLE_DESKTOP && k != KIND_REMOVABLE_FOLDER) return false;
  TreeNodeInfo info;
  if (!m_tree->GetSelectedInfo(&info)) return true;
  CFilingStore& store = TheFilingStore();
  m_pane->ClearView();
  wxWindow* owner = m_host.frame ? m_host.frame : wxGetTopLevelParent(this);
  platform::ui::CInputOff input(owner);
  CDlgRefresh refresh;
  ShowTreeReadingProgress(refresh, owner);
  FolderRecord current;
  NodeLocation condition;
  store.GetCurrentRecords(&current, &condition);
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  store.PruneMissingFolders(kind, number);
  std::vector<std::string> paths;
  // CollectSubfolders returns true on failure. The paths are then not registered, but the clean-up
  // below runs on either outcome.
  const bool listingFailed = store.CollectSubfolders(current, paths);
  bool result = true;
  if (!listingFailed) result = store.RegisterFolderTree(&refresh, current, paths);
  refresh.SetText("表示の更新中...");
  m_tree->RemoveVanishedNodes();
  EndImportOcr();
  input.Release();
  refresh.DestroyWindow();
  return listingFailed ? true : result;
}

void CBrowserWnd::RefreshFolder() {
  if (CheckRefreshTarget()) return;
  TreeNodeInfo info;
  if (!m_tree->GetSelectedInfo(&info)) return;
  CFilingStore& store = TheFilingStore();
  const LONG k = info.nodeKind;
  if (MatchNodeKind(static_cast<WORD>(k),
                    NODE_GROUP_FOLDERS | NODE_PLACE_LOCAL | NODE_PLACE_NETWORK |
                        NODE_LEVEL_DESKTOP | NODE_LEVEL_FOLDER,
                    0)) {
    // The base is the registered volume or, when that is empty, the folder part of the registered
    // path. With base "D:" and relative path "Scans" the folder checked is "D:\Scans".
    std::string base = info.registration.Volume;
    if (base.empty()) base = common::FolderOfPath(info.registration.Path);
    const std::string directory =
        info.relativePath.empty() ? base : base + "\\" + info.relativePath;
    // A drive letter alone, such as "D:", is not put to the path check; everything longer must
    // exist, or the refresh ends before the view is cleared.
    const bool bareDrive = directory.size() == 2 && directory[1] == ':';
    if (!bareDrive && CheckPathExists(directory) != 0) {
      MessageBox(platform::ui::GetHwnd(this),
                 "フォルダを発見できませんでした。\n処理を中止します。", kRefreshCaption, MB_OK);
      return;
    }
  }
  m_pane->ClearView();
  wxWindow* owner = m_host.frame ? m_host.frame : wxGetTopLevelParent(this);
  platform::ui::CInputOff input(owner);
  CDlgRefresh refresh;
  refresh.Create(resources::dlg::IDD_REFRESH, owner);
  refresh.Show();
  // The current records are read before the scan, as they are what is scanned and then shown
  // again. A cancelled scan changes only the text: the folder is still redisplayed with what has
  // been registered so far.
  FolderRecord current;
  NodeLocation condition;
  store.GetCurrentRecords(&current, &condition);
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  store.PruneMissingFolders(kind, number);
  const bool cancelled = store.ScanFolderFiles(&refresh, current);
  refresh.SetText(cancelled ? "キャンセル処理中" : "再表示処理中");
  if (k == KIND_REMOVABLE_DESKTOP || k == KIND_REMOVABLE_FOLDER) UpdateMediumRegistration(info);
  // A condition is passed on only when its kind is not zero. Otherwise the pane gets null, as it
  // does for a plain folder.
  m_pane->ShowFolder(current, condition.ConditionKind ? &condition : nullptr, 1, false);
  m_tree->RemoveVanishedNodes();
  EndImportOcr();
  input.Release();
  refresh.DestroyWindow();
}

// Compares the registration of a removable medium with the medium in the drive and carries a new
// label or a lifted write protection into the registration, the tree and the database. It returns
// true only if something changed; when the medium is not in, nothing is touched.
bool CBrowserWnd::UpdateMediumRegistration(const TreeNodeInfo& info) {
  CFilingStore& store = TheFilingStore();
  DesktopRegistration* registration =
      store.GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, info.desktopNumber);
  // The medium's drive ("D:"), when it is in.
  FolderRecord desktop;
  desktop.NodeKind = KIND_REMOVABLE_DESKTOP;
  desktop.RegistrationNo = info.desktopNumber;
  std::string root;
  // Only a root of exactly two characters, a drive such as "D:", is accepted. The backslash is
  // added afterwards because GetVolumeInformation needs a root path that ends in one.
  if (!registration || store.ResolveFolderPath(desktop, &root, false) != 0 || root.size() != 2)
    return false;
  root += "\\";
  bool changed = false;
  // A medium that can be written now loses its write protection. Free bytes
  // would not tell: a medium mounted read-only still reports them.
  if (registration->ReadOnly && platform::fs::FolderIsWritable(root)) {
    registration->ReadOnly = 0;
    changed = true;
  }
  char label[MAX_PATH + 1] = {};
  if (GetVolumeInformation(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr,
                           0) &&
      registration->Volume != label) {
    registration->Volume = label;
    changed = true;
  }
  if (!changed) return false;
  m_tree->SaveDesktopRegistrations();
  m_tree->RefreshRemovableIcons();
  m_tree->RefreshDesktopLabels();
  // The desktop's own folder rows carry its label and write protection.
  LONG kind = 0, number = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&kind, &number, &flag);
  CDesktopDb& db = store.Db();
  // The medium may not be the desktop open now; its rows can be reached only if the store's
  // current desktop is the same one.
  if (kind == KIND_REMOVABLE_DESKTOP && number == info.desktopNumber && db.OpenFolderCursor()) {
    std::vector<FolderRecord> rows;
    FolderRecord row;
    LONG end = 0;
    while (db.FetchFolder(row, &end) && !end) {
      // The rows are gathered first and written only after the cursor is closed, so the table is
      // not changed while it is being read. An empty path marks the desktop's own row.
      if (row.Path.empty()) rows.push_back(row);
    }
    db.CloseFolderCursor();
    for (FolderRecord& desktopRow : rows) {
      desktopRow.Label = registration->Volume;
      desktopRow.ReadOnly = registration->ReadOnly;
      db.UpdateFolder(desktopRow);
    }
  }
  m_tree->SelectDesktopNode(KIND_REMOVABLE_DESKTOP, "", registration->MediaID);
  return true;
}

// The leading dot and the closing bar make this a match of whole entries: "jp" looks for ".JP|"
// and does not find it in ".JPG|.PNG|". Each entry in the list, the last included, therefore needs
// its bar.
bool CBrowserWnd::IsThumbnailExtension(const std::string& list, const std::string& extension) {
  // The preference holds the extensions in lower case; the document's may be
  // in any case, so both are compared upper-cased.
  const std::string pattern = "." + MakeUpperSjis(extension) + "|";
  return MakeUpperSjis(list).find(pattern) != std::string::npos;
}

void CBrowserWnd::OnUpdateAllThumbnailsCommand(wxCommandEvent&) { UpdateAllThumbnails(); }

// Renews the missing or outdated thumbnails of the displayed search results, or of the current
// folder and everything below it. Unlike CheckRefreshTarget it accepts search nodes, as only the
// roots and an empty selection are refused. Both branches hand each file to the check function
// below, and the stop flag they share ends all loops.
void CBrowserWnd::UpdateAllThumbnails() {
  DWORD data = 0;
  const char* text = nullptr;
  if (!m_tree || !m_tree->GetSelectedData(&data)) {
    text = "フォルダが選択されていません。";
  } else {
    const LONG k = static_cast<LONG>(data & 0xFFFF);
    if (k == KIND_LOCAL_ROOT) text = "ローカルのルートは更新できません。";
    if (k == KIND_NETWORK_ROOT) text = "ネットワークのルートは更新できません。";
    if (k == KIND_REMOVABLE_ROOT) text = "リムーバブルのルートは更新できません。";
  }
  if (text) {
    MessageBox(platform::ui::GetHwnd(this), text, kRefreshCaption, MB_OK);
    return;
  }
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  CDlgWorkProgress progress;
  progress.Create(this);
  progress.SetWindowText("更新中です。");
  progress.SetMessage("更新ファイルを探しています。");
  progress.SetPos(0);
  const std::string extensions = m_host.thumbExtensions ? m_host.thumbExtensions() : std::string();
  bool stop = false;
  // The files are read as a picture a user opens is: the progress window's
  // Cancel ends a slow read too, and the update with it.
  CPictureReadRun reads(this, [&progress] { return progress.IsCancelled(); });
  // One document file: a new thumbnail when the file is newer than its
  // thumbnail, or when it has none and its kind gets one.
  auto check = [&](const ItemRecord& item, const std::string& directory) {
    if (stop) return;
    const std::string path = directory + item.Title + "." + item.Ext;
    ThumbRecord thumb;
    thumb.ItemNo = item.ItemNo;
    LONG found = 0;
    db.ReadThumbnail(thumb, &found);
    bool render = false;
    if (found) {
      COleDateTime written;
      // If the file's time cannot be read, the thumbnail is left as it is.
      render = GetFileLastWriteTime(path, written) && written.m_dt > thumb.ThumbDateTime.m_dt;
    } else {
      render =
          IsThumbnailExtension(extensions, item.Ext) || CFilingStore::HasPageImage(item.ItemType);
    }
    if (!render) return;
    progress.SetMessage(item.Title);
    ThumbRecord fresh;
    fresh.ItemNo = item.ItemNo;
    // The host's renderer comes before the pane's own when there is one. Either runs inside the
    // reading guard, so Cancel reaches it during a single file too.
    const bool made = reads.Read(theImagingCtrl, path, [&] {
      return m_host.renderThumbnail ? m_host.renderThumbnail(fresh, item, path)
                                    : m_pane->RenderThumbnail(fresh, item, path);
    });
    stop = reads.Cancelled();
    // A file the reading ended keeps its thumbnail, and the user hears why.
    if (!stop && !reads.Reason().empty())
      AfxMessageBox(reads.Reason().c_str(), MB_OK | MB_ICONWARNING);
    if (made) {
      // The renderer got the record by reference and may have written to it, so the number is set
      // again before the record is stored.
      fresh.ItemNo = item.ItemNo;
      store.ReplaceThumbnail(db, fresh);
    }
  };
  FolderRecord current;
  NodeLocation condition;
  store.GetCurrentRecords(&current, &condition);
  if (current.NodeKind & NODE_SEARCH) {
    CThumbItemArray& items = DisplayedItems();
    progress.SetRange32(0, items.GetSize());
    for (int i = 0; i < items.GetSize() && !stop; ++i) {
      progress.SetMessage("更新ファイルを探しています。");
      ThumbItem* shown = items.GetAt(i);
      ItemRecord item;
      std::string directory;
      if (!store.GetItemFilePath(shown->OwnRecord().ItemNo, &item, directory, false)) break;
      if (item.ItemType == 1) {
        // The pages are collected and the cursor closed before the first check, because check
        // reads and writes through the same database object.
        std::vector<ItemRecord> pages;
        if (db.OpenStackPages(item.ItemNo)) {
          ItemRecord page;
          LONG end = 0;
          while (db.FetchItem(page, &end) && !end) pages.push_back(page);
          db.CloseItemCursor();
        }
        for (const ItemRecord& page : pages) check(page, directory);
      } else {
        check(item, directory);
      }
      m_pane->RefreshItem(shown->Id);
      progress.SetPos(i);
      stop = stop || progress.IsCancelled();
    }
  } else {
    std::vector<FolderRecord> folders;
    // The closing backslash keeps sibling folders apart: for "Docs" the prefix is "DOCS\", which
    // matches "docs" and "docs\2024" but not "Docs2". An empty current path takes every folder of
    // the desktop.
    const std::string prefix = MakeUpperSjis(current.Path) + "\\";
    if (db.OpenFolderCursor()) {
      FolderRecord folder;
      LONG end = 0;
      while (db.FetchFolder(folder, &end) && !end) {
        if (current.Path.empty() || (MakeUpperSjis(folder.Path) + "\\").rfind(prefix, 0) == 0)
          folders.push_back(folder);
      }
      db.CloseFolderCursor();
    }
    progress.SetRange32(0, static_cast<int>(folders.size()));
    const std::string base = store.GetCurrentDesktopPath(false);
    for (size_t f = 0; f < folders.size() && !stop; ++f) {
      progress.SetMessage("更新ファイルを探しています。");
      std::string directory = base + folders[f].Path;
      // The test must know Shift_JIS, where the second byte of a character can equal the
      // backslash, as in 表. Comparing the last byte alone would leave out a needed separator.
      if (!directory.empty() && !common::EndsWithCharSjis(directory, '\\')) directory += "\\";
      std::vector<ItemRecord> documents;
      if (db.OpenFolderItems(folders[f].FolderNo)) {
        ItemRecord item;
        LONG end = 0;
        while (db.FetchItem(item, &end) && !end) documents.push_back(item);
        db.CloseItemCursor();
      }
      for (const ItemRecord& item : documents) {
        if (item.ItemType == 1) {
          const LONG pages = db.CountStackPages(item.ItemNo);
          // Stack pages are numbered from 1. A page that cannot be read, or has no item number, is
          // passed over.
          for (LONG p = 1; p <= pages; ++p) {
            ItemRecord page;
            if (db.GetStackPage(item.ItemNo, p, page) && page.ItemNo) check(page, directory);
          }
        } else {
          check(item, directory);
        }
        // Cancel is asked for after each document too, so a folder full of current thumbnails can
        // also be left early.
        if (stop || (stop = progress.IsCancelled())) break;
      }
      progress.SetPos(static_cast<int>(f));
    }
    store.NotifyCurrentChanged(0, false);
  }
  focus.Restore();
  ProcessImportQueue();
  progress.DestroyWindow();
}
