// The folder tree's commands that change folders: a new folder named in
// place, deleting a folder (to the trash, or for good), and colouring a
// folder or a desktop. Also where imports go when no folder was chosen,
// the switch to a real-folder mode, and pruning nodes of vanished folders.
#include <wx/window.h>

#include "app/app_globals.h"
#include "app/frame_access.h"
#include "browser/browser_wnd.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/dlg_folder_color.h"
#include "foldertree/desktop_registrations.h"
#include "foldertree/folder_tree.h"
#include "foldertree/node_kinds.h"
#include "foldertree/node_pictures.h"
#include "platform/fs/fileapi.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"
#include "store/folder_names.h"
#include "views/tree_mode_combo.h"

using namespace foldertree;

namespace {

const char* const kDeleteCaption = "フォルダの削除";
const char* const kOtherUser = "選択されたフォルダを他のユーザーが使用しています。";

// The test is double-byte aware because the second byte of a Shift-JIS character can have the same
// value as a backslash.
std::string WithBackslash(const std::string& path) {
  return common::EndsWithCharSjis(path, '\\') ? path : path + "\\";
}

// Ends a command that set the busy flag: the focus goes back and the
// requests that waited are worked.
void EndBusyCommand(wxWindow* tree, const platform::ui::CFocusKeeper& focus) {
  focus.Restore();
  // The flag is cleared here only when ProcessFrameImportQueue returns false; otherwise it is left
  // as it is.
  if (!ProcessFrameImportQueue(tree)) AppBusy = 0;
}

}  // namespace

// Deletes a directory with all its contents through the shell and returns the shell's result, 0
// for success. No confirmation is shown by the shell, so the caller has to ask the user first.
int DeleteFolderTree(const std::string& directory, bool forGood) {
  // The shell expects a list of paths closed by an extra null character. The string must outlive
  // the call because pFrom points into it.
  std::string list = directory;
  list += '\0';
  list += '\0';
  SHFILEOPSTRUCT op{};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // FOF_ALLOWUNDO is what sends the folder to the recycle bin; without it the folder is removed
  // for good.
  if (!forGood) op.fFlags |= FOF_ALLOWUNDO;
  return SHFileOperation(&op);
}

// Locks the rows of a folder and of everything below it, all or none: when one lock is refused or
// a read fails, the locks already taken are released. A false result with *refused still false
// means the read failed, so the caller can tell that apart from another user holding a folder. A
// database for which GetUseLocal is false needs no locks and succeeds at once.
bool LockFolderAndBelow(CDesktopDb* db, const std::string& relativePath, bool* refused) {
  *refused = false;
  if (!db->GetUseLocal() || !db->OpenFolderCursor()) return true;
  FolderRecord root;
  root.Path = relativePath;
  FolderRecord row;
  LONG end = 0;
  while (true) {
    if (!db->FetchFolder(row, &end)) {
      db->CloseFolderCursor();
      db->ReleaseAllLocks();
      return false;
    }
    if (end) break;
    FolderRecord probe = row;
    // Rebasing a copy of the row from the folder's path onto that same path serves only as a test
    // of whether the row belongs to the folder; the changed copy is thrown away.
    if (RebaseFolderPath(probe, root, root.Path) != 0 && !db->LockFolder(row.FolderNo)) {
      db->CloseFolderCursor();
      db->ReleaseAllLocks();
      *refused = true;
      return false;
    }
  }
  db->CloseFolderCursor();
  return true;
}

// The node a command was opened on goes before the selection, because the two can differ.
wxTreeItemId CFolderTree::CommandTarget() const {
  return m_commandNode.IsOk() ? m_commandNode : GetSelection();
}

// ---- new folder ----

void CFolderTree::OnNewFolderCommand(wxCommandEvent&) {
  // An open name or title edit ends first, as a click elsewhere ends it:
  // the new folder's node and the edit of its name come after it.
  platform::ui::EndInPlaceEdits();
  const wxTreeItemId parent = CommandTarget();
  std::string name = "新しいフォルダ";
  if (!CreateNewFolder(parent, &name)) return;
  // CreateNewFolder may have numbered the name, so the new node is looked for by the name that was
  // really used.
  for (const wxTreeItemId& child : Children(parent)) {
    if (GetNodeText(child) != name) continue;
    SelectItem(child);
    EditLabel(child);
    break;
  }
}

// Makes a directory below a folder or desktop node and opens the parent so that the new node is
// listed. Search nodes and nodes at root level are refused. On success *name holds the name used;
// on failure it is left unchanged.
bool CFolderTree::CreateNewFolder(const wxTreeItemId& parent, std::string* name) {
  FolderNodeInfo info;
  if (!parent.IsOk() || GetNodeInfo(parent, &info) != 0) return false;
  const LONG kind = KindOf(GetNodeData(parent));
  if ((kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) || !(kind & NODE_GROUP_FOLDERS))
    return false;
  std::string directory;
  if (TheFilingStore().ResolveFolderPath(NodeFolderRecord(info), &directory, true) != 0)
    return false;
  directory = WithBackslash(directory);
  std::string chosen = *name;
  // Numbering starts at 2: when "X" exists "X (2)" is tried, then "X (3)", until a name is free.
  for (int n = 2; CheckPathExists(directory + chosen) == 0; ++n)
    chosen = *name + " (" + std::to_string(n) + ")";
  // A folder the tree would not list is never made.
  if (!IsListedFolderName(chosen) || !CreateDirectory((directory + chosen).c_str(), nullptr)) {
    MessageBox(nullptr, "フォルダの作成に失敗しました。", "フォルダの新規作成", MB_OK);
    return false;
  }
  // The order matters: a node without children cannot be expanded, and expanding one that is
  // already open does nothing. Closing it first makes the expansion run again, now with the new
  // folder on disk.
  SetItemHasChildren(parent, true);
  if (IsExpanded(parent)) Collapse(parent);
  Expand(parent);
  *name = chosen;
  return true;
}

// This form works on the selection and ignores the node a context menu was opened on.
bool CFolderTree::CreateNewFolder(std::string* name) {
  return CreateNewFolder(GetSelection(), name);
}

// ---- delete ----

void CFolderTree::OnDeleteCommand(wxCommandEvent&) {
  const wxTreeItemId node = CommandTarget();
  if (!node.IsOk()) return;
  const DWORD data = GetNodeData(node);
  const LONG kind = KindOf(data);
  if ((kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT)) return;
  // A desktop node only loses its registration; just folder nodes go on to the deletion of files.
  if (kind & NODE_LEVEL_DESKTOP) {
    if (!Matches(kind, 130))
      RemoveDesktopRegistration(node, StoreDesktopKind(kind), NumberOf(data));
  } else if (kind & NODE_GROUP_FOLDERS) {
    // A negative key state means that Shift is held down, which asks for deletion for good.
    DeleteFolder(node, GetKeyState(VK_SHIFT) < 0);
  }
  if (HasNode(node) || GetSelection().IsOk()) SetFocus();
}

// Deletes in a fixed order: check the folder, lock its rows, ask the user, remove the files, then
// bring the data pane, the tree and the database in line. Nothing is changed on disk or in the
// tree before the user has agreed. The result tells a stop before the question, a refusal by the
// user, a failed deletion and success apart.
int CFolderTree::DeleteFolder(const wxTreeItemId& node, bool forGood) {
  FolderNodeInfo info;
  if (GetNodeInfo(node, &info) != 0 || !(info.ownKind & NODE_LEVEL_FOLDER)) return DELETE_STOPPED;
  CFilingStore& store = TheFilingStore();
  std::string directory;
  if (store.ResolveFolderPath(NodeFolderRecord(info), &directory, true) != 0) return DELETE_STOPPED;
  // For a folder that is already gone there is nothing to ask or delete; its node and rows are
  // still cleaned up below.
  const bool existed = GetFolderState(directory) == 0;
  if (existed && GetSystemFolderRelation(directory) != 0) {
    MessageBox(nullptr, "このフォルダは削除できません", kDeleteCaption, MB_OK);
    return DELETE_STOPPED;
  }
  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) {
    AfxMessageBox("管理ファイルを開けませんでした。", MB_OK);
    return DELETE_STOPPED;
  }
  CDesktopDb* db = session.GetDb();
  const bool network = db->GetUseLocal();
  bool refused = false;
  if (!LockFolderAndBelow(db, info.relativePath, &refused)) {
    if (refused) AfxMessageBox(kOtherUser, MB_OK);
    return DELETE_STOPPED;
  }
  // Each return after the locks are taken goes through this, so that the rows do not stay locked
  // for other users.
  auto finish = [&](int result) {
    if (network) db->ReleaseAllLocks();
    return result;
  };
  const std::string name = GetNodeText(node);
  if (existed) {
    // The user confirms; deleting for good (Shift) is asked twice, since
    // nothing brings the folder back.
    const std::string question =
        forGood ? "フォルダ '" + name + "' とその中のすべてのファイルを完全に削除しますか？"
                : "フォルダ '" + name + "' とその中のすべてのファイルをごみ箱に移動しますか？";
    if (MessageBox(nullptr, question.c_str(), kDeleteCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return finish(DELETE_DECLINED);
    if (forGood && MessageBox(nullptr, "削除したフォルダは元に戻せません。本当に削除しますか？",
                              kDeleteCaption, MB_YESNO | MB_ICONWARNING) != IDYES)
      return finish(DELETE_DECLINED);
    // A zero result is not enough by itself; the folder must really be gone before its node and
    // rows are dropped.
    if (DeleteFolderTree(directory, forGood) != 0 || GetFolderState(directory) == 0) {
      MessageBox(nullptr, "フォルダの削除に失敗しました。", kDeleteCaption, MB_OK);
      return finish(DELETE_FAILED);
    }
  }
  // A data pane showing the folder or one inside it shows nothing now.
  const wxTreeItemId parent = GetItemParent(node);
  FolderRecord current;
  NodeLocation location;
  store.GetCurrentRecords(&current, &location);
  std::string currentDirectory;
  // When the current folder cannot be resolved the pane counts as not showing the deleted one.
  if (store.ResolveFolderPath(current, &currentDirectory, false) != 0) currentDirectory.clear();
  // Both paths are upper-cased and closed with a backslash, so the prefix test ignores case and
  // stops at whole names: "C:\A\" matches "C:\A\B\" but not "C:\AB\".
  const std::string deleted = MakeUpperSjis(WithBackslash(directory));
  const bool showing = !currentDirectory.empty() &&
                       MakeUpperSjis(WithBackslash(currentDirectory)).rfind(deleted, 0) == 0;
  if (showing) {
    store.SelectSpecialNode(0);
    store.ClearThumbItems();
  }
  // Worked out before the node is deleted, because IsDescendant climbs from the selection through
  // nodes that will not exist afterwards.
  const bool selectParent = showing || GetSelection() == node || IsDescendant(node, GetSelection());
  Delete(node);
  // The remembered id would otherwise point to a deleted item, and CommandTarget would hand it
  // out.
  if (m_commandNode == node) m_commandNode = wxTreeItemId();
  // When the last child has gone, the parent is closed and loses its expand button.
  if (parent.IsOk() && GetChildrenCount(parent, false) == 0) {
    Collapse(parent);
    SetItemHasChildren(parent, false);
  }
  if (selectParent && parent.IsOk()) SelectItem(parent);
  // Runs after the folder has left the disk, since it looks for missing folders, and before finish
  // gives up the locks.
  store.PruneMissingFolders(StoreDesktopKind(info.desktopKind), info.number);
  // Read again because the selection may have moved since the first reading.
  store.GetCurrentRecords(&current, &location);
  if (current.NodeKind & NODE_SEARCH) store.NotifyCurrentChanged(0, false);
  return finish(DELETE_DONE);
}

// Climbs from the item to the root. The ancestor itself counts as its own descendant, and an
// invalid item gives false.
bool CFolderTree::IsDescendant(const wxTreeItemId& ancestor, const wxTreeItemId& item) const {
  for (wxTreeItemId at = item; at.IsOk(); at = GetItemParent(at))
    if (at == ancestor) return true;
  return false;
}

// ---- colour ----

void CFolderTree::OnColourCommand(wxCommandEvent&) {
  const wxTreeItemId node = CommandTarget();
  if (!node.IsOk()) return;
  SetItemDropHighlight(node, true);
  CDlgFolderColor dialog(this);
  // The dialog is passed as a callback so that it opens only after ChangeColour has accepted the
  // node.
  ChangeColour(node, [&dialog] { return static_cast<int>(dialog.DoModal()); });
  // The node may have disappeared while the dialog was open.
  if (HasNode(node)) SetItemDropHighlight(node, false);
}

// Sets the colour of a folder or desktop in the database, in the desktop's registration and on the
// node's picture. Returns the colour from 0 to 8, or -1 when the node is refused, its database
// cannot be opened or the choice is cancelled. The choice is asked for only after these checks.
int CFolderTree::ChangeColour(const wxTreeItemId& node, const std::function<int()>& choose) {
  FolderNodeInfo info;
  if (GetNodeInfo(node, &info) != 0) return -1;
  if (info.desktopKind & NODE_PLACE_NETWORK) {
    AfxMessageBox("ネットワークデスクトップのフォルダの色指定はできません。", MB_OK);
    return -1;
  }
  if (!(info.ownKind & NODE_GROUP_FOLDERS)) {
    AfxMessageBox("仮想フォルダの色指定はできません。", MB_OK);
    return -1;
  }
  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) {
    AfxMessageBox("管理ファイルを開けませんでした。", MB_OK);
    return -1;
  }
  // From here on both ways out must go through EndBusyCommand, or the program would stay marked as
  // busy.
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  CFilingStore& store = TheFilingStore();
  FolderRecord record = NodeFolderRecord(info);
  // A missing row does not stop the command: only the database update is left out, while the
  // picture still changes.
  const bool found = store.FindFolderByPath(session.GetDb(), record, false) == 0;
  const int colour = choose();
  if (colour < 0 || colour > 8) {
    EndBusyCommand(this, focus);
    return -1;
  }
  if (found) {
    // The colour lives in bits 4 to 7 and the other bits are kept: with colour 3, 0x25 becomes
    // 0x05 | 0x30 = 0x35. The highest colour, 8, gives 0x80 and still fits.
    record.ExtFlag = (record.ExtFlag & ~0xF0) | (colour * 16);
    session.GetDb()->UpdateFolder(record);
  }
  const LONG kind = info.ownKind;
  // A desktop's colour is also kept in its registration, in the same shifted form, and saved at
  // once so that the next load finds it.
  if (kind == KIND_LOCAL_DESKTOP || kind == KIND_REMOVABLE_DESKTOP) {
    if (DesktopRegistration* registration = store.GetDesktopRegistration(kind, info.number)) {
      registration->Color = colour * 16;
      SaveDesktopRegistrations();
    }
  }
  SetNodeColour(node, colour);
  EndBusyCommand(this, focus);
  return colour;
}

// Changes only the pictures of the node and stores nothing. Kinds not listed in the switch, and
// colours for which no pictures are found, leave the node as it is.
void CFolderTree::SetNodeColour(const wxTreeItemId& node, int colour) {
  FolderNodeInfo info;
  if (GetNodeInfo(node, &info) != 0) return;
  int iconKind = 0;
  switch (info.ownKind) {
    case KIND_LOCAL_DESKTOP:
      iconKind = 2;
      break;
    case KIND_REMOVABLE_DESKTOP:
      iconKind = info.registration.ReadOnly ? 9 : 8;
      break;
    case KIND_LOCAL_FOLDER:
    case KIND_EXTENDED_FOLDER:
      iconKind = 3;
      break;
    case KIND_NETWORK_FOLDER:
      iconKind = 6;
      break;
    case KIND_REMOVABLE_FOLDER:
      iconKind = 10;
      break;
    default:
      return;  // memo and favourites keep their pictures
  }
  int normal = 0, selected = 0;
  if (!NodeImagesOf(iconKind, colour, &normal, &selected)) return;
  SetItemImage(node, normal, wxTreeItemIcon_Normal);
  SetItemImage(node, selected, wxTreeItemIcon_Selected);
}

// ---- import target, folder mode, pruning ----

bool CFolderTree::SwitchToFolderMode() {
  // The mode combo is looked for in the tree's parent window; without it, or with nothing selected
  // in it, the mode cannot be changed.
  wxWindow* parent = GetParent();
  auto* combo =
      parent ? dynamic_cast<CTreeModeCombo*>(parent->FindWindow(IDC_TREE_MODE_COMBO)) : nullptr;
  if (!combo || combo->GetSelection() == wxNOT_FOUND) return false;
  // Already in a folder mode: the tree is not rebuilt, so its open nodes and selection stay.
  if (combo->GetSelectedMode() & TREE_MODE_FOLDERS) return true;
  for (unsigned i = 0; i < combo->GetCount(); ++i) {
    // The client data holds the mode bits themselves, not a pointer to anything.
    const DWORD mode = static_cast<DWORD>(reinterpret_cast<uintptr_t>(combo->GetClientData(i)));
    if (!(mode & TREE_MODE_FOLDERS)) continue;
    // Setting the selection from code raises no event in wxWidgets, so the tree has to be rebuilt
    // explicitly.
    combo->SetSelection(static_cast<int>(i));
    RebuildTree(mode, false);
    return true;
  }
  return false;
}

// Shows the current desktop folder in a folder mode; 1 when its node was found, otherwise 0. An
// unsuitable desktop is turned down before the switch, so the tree is not rebuilt for nothing.
int CFolderTree::EnsureFolderMode(bool localOnly) {
  FolderRecord root;
  TheFilingStore().GetDesktopRootFolder(&root);
  const LONG kind = root.NodeKind;
  if (kind == 0 || (kind & NODE_SEARCH) || (kind & NODE_LEVEL_ROOT) ||
      !(kind & NODE_GROUP_FOLDERS) || (localOnly && !(kind & NODE_PLACE_LOCAL)))
    return 0;
  if (!SwitchToFolderMode()) return 0;
  // Keeps only the place of the current node and makes a desktop-level kind of it, the form in
  // which desktops are looked up.
  const LONG desktopKind = (kind & NODE_PLACE_MASK) | NODE_GROUP_FOLDERS | NODE_LEVEL_DESKTOP;
  return FindDesktopNode(desktopKind, root.RegistrationNo, root.Path) == 0 ? 1 : 0;
}

// Finds a place for imports and returns 1 when one is selected. It tries the current folder, then
// the current desktop, then the first writable local desktop, the first writable network desktop
// and finally a writable removable one. With localOnly the search ends after the local desktops.
int CFolderTree::SelectImportTarget(bool localOnly) {
  if (localOnly ? IsCurrentLocalImportTarget() : IsCurrentImportTarget()) return 1;
  CFilingStore& store = TheFilingStore();
  FolderRecord root;
  store.GetDesktopRootFolder(&root);
  const LONG kind = root.NodeKind;
  // The current desktop again, unless its registration is read-only: a
  // read-only desktop never takes imports.
  const DesktopRegistration* current =
      store.GetDesktopRegistration(StoreDesktopKind(kind), root.RegistrationNo);
  if (kind != 0 && !(kind & NODE_SEARCH) && !(kind & NODE_LEVEL_ROOT) &&
      (kind & NODE_GROUP_FOLDERS) && (!localOnly || (kind & NODE_PLACE_LOCAL)) &&
      !(kind & (NODE_PLACE_REMOVABLE | NODE_PLACE_EXTENDED)) && current && !current->ReadOnly &&
      EnsureFolderMode(localOnly) == 1)
    return 1;
  // The desktop is opened in the store before its node is looked for. The answer is final: the
  // callers below return it without trying another desktop.
  auto openAndSelect = [&](LONG desktopKind, int number) {
    if (!store.OpenDesktop(desktopKind, number, 0)) return 0;
    FolderRecord record;
    record.NodeKind = desktopKind;
    record.RegistrationNo = number;
    store.SelectFolder(&record, nullptr);
    return FindDesktopNode(desktopKind, number, "") == 0 ? 1 : 0;
  };
  auto firstWritable = [&](LONG desktopKind) {
    // Registrations count from 1, which leaves 0 free to mean that none is writable.
    for (int n = 1; n <= store.GetDesktopCount(desktopKind); ++n) {
      const DesktopRegistration* registration = store.GetDesktopRegistration(desktopKind, n);
      if (registration && !registration->ReadOnly) return n;
    }
    return 0;
  };
  if (const int number = firstWritable(KIND_LOCAL_DESKTOP))
    return openAndSelect(KIND_LOCAL_DESKTOP, number);
  if (localOnly) return 0;
  if (const int number = firstWritable(KIND_NETWORK_DESKTOP))
    return openAndSelect(KIND_NETWORK_DESKTOP, number);
  for (int n = 1; n <= store.GetDesktopCount(KIND_REMOVABLE_DESKTOP); ++n) {
    const DesktopRegistration* registration =
        store.GetDesktopRegistration(KIND_REMOVABLE_DESKTOP, n);
    if (!registration || registration->ReadOnly) continue;
    FolderRecord record;
    record.MediaID = registration->MediaID;
    record.NodeKind = KIND_REMOVABLE_DESKTOP;
    record.RegistrationNo = n;
    std::string directory;
    // A removable desktop whose folder cannot be resolved is passed over and the next one is
    // tried.
    if (store.ResolveFolderPath(record, &directory, false) != 0) continue;
    return openAndSelect(KIND_REMOVABLE_DESKTOP, n);
  }
  return 0;
}

// Returns 0 for success and 1 for failure, the opposite of SelectImportTarget and
// EnsureFolderMode.
int CFolderTree::ShowFolderNode(LONG kind, LONG number, const std::string& path) {
  if (!SwitchToFolderMode()) return 1;
  return FindDesktopNode(kind, number, path) == 0 ? 0 : 1;
}

// Looks for a path among the rows of the store's open database, ignoring case. That database
// belongs to the current desktop, so for another desktop the answer is -1, meaning that nothing
// can be said.
int CFolderTree::IsFolderRegistered(LONG kind, LONG number, const std::string& path) {
  CFilingStore& store = TheFilingStore();
  LONG currentKind = 0, currentNumber = 0;
  BYTE flag = 0;
  store.GetCurrentDesktop(&currentKind, &currentNumber, &flag);
  if ((currentKind & NODE_PLACE_MASK) != (kind & NODE_PLACE_MASK) || currentNumber != number)
    return -1;
  CDesktopDb& db = store.Db();
  if (!db.OpenFolderCursor()) return 0;
  const std::string wanted = MakeUpperSjis(path) + "\\";
  FolderRecord row;
  LONG end = 0;
  int found = 0;
  while (db.FetchFolder(row, &end) && !end) {
    if (MakeUpperSjis(row.Path) + "\\" == wanted) {
      found = 1;
      break;
    }
  }
  db.CloseFolderCursor();
  return found;
}

// The node after `node` in display order, not entering a collapsed node.
wxTreeItemId CFolderTree::NextShownNode(const wxTreeItemId& node, bool enter) const {
  if (enter && IsExpanded(node)) {
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = GetFirstChild(node, cookie);
    if (child.IsOk()) return child;
  }
  // Climbs until an ancestor has a next sibling: after the last child of "A" comes the node behind
  // "A". At the root the walk ends with an invalid id.
  for (wxTreeItemId at = node; at.IsOk() && at != GetRootItem(); at = GetItemParent(at)) {
    const wxTreeItemId sibling = GetNextSibling(at);
    if (sibling.IsOk()) return sibling;
  }
  return wxTreeItemId();
}

// Drops nodes whose folders have gone and then refreshes what is left, changing neither disk nor
// database here. Network folders are not tested, so their nodes stay.
int CFolderTree::PruneMissingFolders() {
  CFilingStore& store = TheFilingStore();
  wxTreeItemIdValue cookie;
  const wxTreeItemId first = GetFirstChild(GetRootItem(), cookie);
  // First walk: folder nodes whose folders are gone. A deleted node takes
  // its children with it, so the walk goes on after its subtree, never
  // from a node that no longer exists.
  for (wxTreeItemId node = first; node.IsOk();) {
    const LONG kind = KindOf(GetNodeData(node));
    bool vanished = false;
    FolderNodeInfo info;
    if (!(kind & NODE_SEARCH) && (kind & NODE_GROUP_FOLDERS) && (kind & NODE_LEVEL_FOLDER) &&
        GetNodeInfo(node, &info) == 0) {
      if (kind & NODE_PLACE_LOCAL) {
        vanished = GetFolderState(info.rootText + info.folderText + "\\" + info.relativePath) != 0;
      } else if (kind & NODE_PLACE_REMOVABLE) {
        // Only a plain 0 counts as gone. The -1 for a desktop that is not current keeps the node.
        vanished = IsFolderRegistered(info.desktopKind, info.number, info.relativePath) == 0;
      } else if (kind & NODE_PLACE_EXTENDED) {
        FolderRecord record;
        record.Path = info.relativePath;
        record.NodeKind = info.ownKind;
        record.RegistrationNo = info.number;
        std::string directory;
        // A path that cannot be resolved proves nothing, so the node is kept in that case.
        vanished = store.ResolveFolderPath(record, &directory, true) == 0 &&
                   GetFolderState(directory) != 0;
      }
    }
    if (!vanished) {
      node = NextShownNode(node, true);
      continue;
    }
    // The successor is fetched while the node still exists, and outside its subtree, since the
    // children are deleted with it.
    const wxTreeItemId next = NextShownNode(node, false);
    // Done before the deletion because the test needs the parent chain; it covers a command node
    // anywhere in the subtree.
    if (m_commandNode.IsOk() && IsDescendant(node, m_commandNode)) m_commandNode = wxTreeItemId();
    Delete(node);
    node = next;
  }
  // Next walk: every desktop and folder node lists its children again.
  std::vector<wxTreeItemId> nodes;
  // The nodes are collected first because listing children again can change the tree under a
  // running walk. The HasNode test below then skips those that have gone meanwhile.
  for (wxTreeItemId node = GetFirstChild(GetRootItem(), cookie); node.IsOk();
       node = NextShownNode(node, true)) {
    const LONG kind = KindOf(GetNodeData(node));
    if (!(kind & NODE_SEARCH) && !(kind & NODE_LEVEL_ROOT) && (kind & NODE_GROUP_FOLDERS))
      nodes.push_back(node);
  }
  for (const wxTreeItemId& node : nodes) {
    if (!HasNode(node)) continue;
    UpdateChildrenFlag(node, true);
    // Only open nodes are listed again at once; closed ones just have their children flag brought
    // up to date.
    if (IsExpanded(node)) ExpandNodeWorker(node);
  }
  return 0;
}
