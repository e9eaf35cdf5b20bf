// The folder tree's in-place renaming of folders, the start and feedback of
// a folder drag, the info tips of desktop nodes, the restore command and
// the tree's own handling of the commands it shares an id with the main
// frame's menu.
#include <wx/textctrl.h>

#include <utility>

#include "app/frame_access.h"
#include "common/file_utils.h"
#include "common/name_rules.h"
#include "common/sjis_scan.h"
#include "common/system_utils.h"
#include "foldertree/folder_tree.h"
#include "foldertree/node_kinds.h"
#include "foldertree/tree_drop_target.h"
#include "platform/db/ado.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"
#include "platform/win/winerror.h"
#include "resources/quillary/frame_ids.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"
#include "store/folder_names.h"

using namespace foldertree;

namespace {

const char* const kRenameCaption = "名前の変更";

bool IsLeadByte(unsigned char c) { return platform::text::IsLeadByte(c); }

// The new name as a folder can take it: single-byte blanks trimmed at both
// ends, then trailing and leading runs of "." and " " cut (a double-byte
// character ends a run; its second byte is never taken for one of them).
std::string CleanFolderName(const std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v'; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  // The end of the last character that is not a single-byte blank, found
  // by walking forward so that trail bytes are never judged alone.
  size_t lastKept = begin;
  size_t lastKeptNoDot = begin;
  for (size_t i = begin; i < end;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t width = IsLeadByte(c) && i + 1 < end ? 2 : 1;
    if (width == 2 || !blank(text[i])) lastKept = i + width;
    if (width == 2 || (text[i] != '.' && text[i] != ' ')) lastKeptNoDot = i + width;
    i += width;
  }
  end = lastKept;
  if (lastKeptNoDot < end) end = lastKeptNoDot;
  while (begin < end && (text[begin] == '.' || text[begin] == ' ')) ++begin;
  return text.substr(begin, end - begin);
}

// True when the name holds nothing but blanks, single-byte or ideographic:
// such a name would make a folder whose label shows nothing.
bool IsOnlyBlanks(const std::string& name) {
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c) && i + 1 < name.size()) {
      if (c != 0x81 || static_cast<unsigned char>(name[i + 1]) != 0x40) return false;
      i += 2;
    } else {
      if (c != ' ' && c != '\t') return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

void CFolderTree::BindEditHandlers() {
  Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CFolderTree::OnBeginLabelEdit, this);
  Bind(wxEVT_TREE_END_LABEL_EDIT, &CFolderTree::OnEndLabelEdit, this);
  Bind(wxEVT_TREE_BEGIN_DRAG, &CFolderTree::OnBeginDrag, this);
  Bind(wxEVT_TREE_END_DRAG, &CFolderTree::OnEndDrag, this);
  Bind(wxEVT_MOTION, &CFolderTree::OnMouseMove, this);
  Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &CFolderTree::OnGetInfoTip, this);
  Bind(wxEVT_MENU, &CFolderTree::OnRenameCommand, this, ID_TREE_RENAME);
  Bind(wxEVT_MENU, &CFolderTree::OnRestoreCommand, this, ID_TREE_RESTORE);
  Bind(wxEVT_MENU, &CFolderTree::OnPropertiesCommand, this, ID_TREE_PROPERTIES);
  Bind(wxEVT_MENU, &CFolderTree::OnBackupCommand, this, ID_TREE_BACKUP);
  Bind(wxEVT_MENU, &CFolderTree::OnMakeDiscCommand, this, ID_TREE_MAKE_DISC);
  // The context menu's states are the tree's own: the main frame's menu
  // has commands of the same ids (32904 is its backup) whose state
  // handlers must not decide the tree's items.
  Bind(wxEVT_UPDATE_UI, &CFolderTree::OnUpdateMenuItem, this);
  // Documents and files dropped on a node go into its folder.
  SetDropTarget(new CFolderTreeDropTarget(this));
  // The File menu's new folder (Ctrl+N) reaches the browser window, the
  // frame's client: it makes a folder below the selected node.
  if (wxWindow* parent = GetParent()) {
    parent->Bind(wxEVT_MENU, &CFolderTree::OnFileNewFolder, this, ID_FILE_NEW_FOLDER);
    parent->Bind(wxEVT_UPDATE_UI, &CFolderTree::OnUpdateFileNewFolder, this, ID_FILE_NEW_FOLDER);
  }
}

void CFolderTree::OnFileNewFolder(wxCommandEvent&) {
  const wxTreeItemId node = GetSelection();
  if (!node.IsOk()) return;
  m_commandNode = node;
  wxCommandEvent command(wxEVT_MENU, ID_TREE_NEW_FOLDER);
  command.SetEventObject(this);
  wxPostEvent(this, command);
}

void CFolderTree::OnUpdateFileNewFolder(wxUpdateUIEvent& event) {
  const wxTreeItemId node = GetSelection();
  const LONG kind = node.IsOk() ? KindOf(GetNodeData(node)) : 0;
  event.Enable(kind != 0 && !(kind & NODE_SEARCH) && !(kind & NODE_LEVEL_ROOT) &&
               (kind & NODE_GROUP_FOLDERS));
}

FolderRecord NodeFolderRecord(const FolderNodeInfo& info) {
  FolderRecord record;
  record.MediaID = info.registration.MediaID;
  record.Path = info.relativePath;
  if (info.ownKind & NODE_PLACE_REMOVABLE) record.Label = info.registration.Volume;
  record.Desktop = 1;
  record.ReadOnly = info.registration.ReadOnly;
  record.NodeKind = info.ownKind;
  record.RegistrationNo = info.number;
  return record;
}

// ---- label editing ----

bool CFolderTree::CanEditLabel(const wxTreeItemId& item) const {
  if (!item.IsOk() || !Matches(KindOf(GetNodeData(item)), 260)) return false;
  const wxWindow* top = wxGetTopLevelParent(const_cast<CFolderTree*>(this));
  return top == nullptr || top->IsEnabled();
}

void CFolderTree::OnBeginLabelEdit(wxTreeEvent& event) {
  if (!CanEditLabel(event.GetItem())) {
    event.Veto();
    return;
  }
  m_editNode = event.GetItem();
}

void CFolderTree::OnEndLabelEdit(wxTreeEvent& event) {
  // The tree never takes the text itself: a rename that succeeds sets the
  // folder's real name (the typed text may carry blanks and dots).
  event.Veto();
  const wxTreeItemId item = event.GetItem();
  m_editNode = wxTreeItemId();
  if (event.IsEditCancelled() || !item.IsOk() || !Matches(KindOf(GetNodeData(item)), 260)) return;
  // A name refused under a command that ended the edit is not offered
  // again: the command goes on, and the user was told why.
  if (RenameFolder(item, platform::ui::FromWx(event.GetLabel())) == RENAME_REFUSED &&
      !m_endingForCommand)
    ReopenLabelEdit(item);
}

bool CFolderTree::HasNode(const wxTreeItemId& item) const {
  std::vector<wxTreeItemId> pending{GetRootItem()};
  while (!pending.empty()) {
    const wxTreeItemId node = pending.back();
    pending.pop_back();
    if (node == item) return true;
    for (const wxTreeItemId& child : Children(node)) pending.push_back(child);
  }
  return false;
}

void CFolderTree::OnRenameCommand(wxCommandEvent&) {
  const wxTreeItemId node = GetSelection();
  if (node.IsOk()) EditLabel(node);
}

void CFolderTree::ReopenLabelEdit(const wxTreeItemId& item) {
  // Once the toolkit is done with the refused text.
  CallAfter([this, item] {
    if (!HasNode(item)) return;
    if (!GetEditControl()) EditLabel(item);
    if (wxTextCtrl* edit = GetEditControl()) {
      edit->ChangeValue(platform::ui::ToWx(GetNodeText(item)));
      edit->SelectAll();
      edit->ShowPosition(edit->GetLastPosition());
    }
  });
}

int CFolderTree::RenameFolder(const wxTreeItemId& item, const std::string& text) {
  const std::string name = CleanFolderName(text);
  if (IsOnlyBlanks(name)) {
    MessageBox(nullptr, "フォルダ名を入力して下さい。", kRenameCaption, MB_ICONSTOP);
    return RENAME_REFUSED;
  }
  if (FindForbiddenNameChar(name) != 0) {
    const std::string message =
        std::string("フォルダ名には次の文字は使えません。\n\t") + kForbiddenTitleChars;
    MessageBox(nullptr, message.c_str(), kRenameCaption, MB_ICONSTOP);
    return RENAME_REFUSED;
  }
  if (!IsListedFolderName(name)) {
    // The tree and the desktop's walks skip a folder of such a name: renamed
    // so, it would vanish with its documents.
    const std::string message = "「" + name +
                                "」という名前のフォルダはデスクトップに表示されません。\n"
                                "別の名前を指定してください。";
    MessageBox(nullptr, message.c_str(), kRenameCaption, MB_ICONSTOP);
    return RENAME_REFUSED;
  }
  const std::string oldName = GetNodeText(item);
  if (name == oldName) return RENAME_STOPPED;
  FolderNodeInfo info;
  if (GetNodeInfo(item, &info) != 0 || !(info.ownKind & NODE_LEVEL_FOLDER)) return RENAME_STOPPED;
  CFilingStore& store = TheFilingStore();
  const FolderRecord node = NodeFolderRecord(info);
  std::string directory;
  if (store.ResolveFolderPath(node, &directory, false) != 0) return RENAME_STOPPED;
  const size_t cut = common::FindLastSjis(directory, '\\');
  if (cut == std::string::npos) return RENAME_STOPPED;
  const std::string parent = directory.substr(0, cut + 1);
  const size_t relativeCut = common::FindLastSjis(info.relativePath, '\\');
  const std::string newRelative =
      (relativeCut == std::string::npos ? std::string()
                                        : info.relativePath.substr(0, relativeCut + 1)) +
      name;

  CDesktopSession session;
  if (session.Open(info.desktopKind, info.number) != 0) {
    MessageBox(nullptr, "名前の変更に失敗しました。\n管理ファイルにアクセスできません。",
               kRenameCaption, MB_ICONSTOP);
    return RENAME_STOPPED;
  }
  CDesktopDb* db = session.GetDb();
  const bool network = db->GetUseLocal();
  bool refused = false;
  if (!LockFolderAndBelow(db, node.Path, &refused)) {
    if (refused)
      MessageBox(nullptr, "選択されたフォルダを他のユーザーが使用しています。", nullptr, MB_OK);
    return RENAME_STOPPED;
  }
  auto fail = [&](const char* message, bool reopen) {
    MessageBox(nullptr, message, kRenameCaption, MB_ICONSTOP);
    if (network) db->ReleaseAllLocks();
    return reopen ? RENAME_REFUSED : RENAME_STOPPED;
  };
  const std::string target = parent + name;
  if (!MoveFile((parent + oldName).c_str(), target.c_str())) {
    switch (GetLastError()) {
      case ERROR_FILENAME_EXCED_RANGE:
        return fail("フォルダ名が長すぎます。", true);
      case ERROR_ALREADY_EXISTS: {
        WIN32_FIND_DATA found;
        HANDLE find = FindFirstFile(target.c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return fail("名前の変更に失敗しました。", true);
        FindClose(find);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          return fail("指定された名前のフォルダがすでに存在します。別の名前を指定してください。",
                      true);
        return fail("指定された名前のファイルがすでに存在します。別の名前を指定してください。",
                    true);
      }
      case ERROR_ACCESS_DENIED:
        return fail("書き込みできないメディアです。", false);
      case ERROR_WRITE_PROTECT:
        return fail("書き込みが禁止されています。", false);
      default:
        return fail("名前の変更に失敗しました。", true);
    }
  }
  // The rows of the folder and of every folder below it follow the new
  // name, all or none; when they cannot, the folder gets its old name back.
  if (!RebaseFolderRows(db, node.Path, newRelative)) {
    MoveFile(target.c_str(), (parent + oldName).c_str());
    return fail("名前の変更に失敗しました。", false);
  }
  SetItemText(item, platform::ui::ToWx(name));
  store.RefreshCurrentFolder();
  if (network) db->ReleaseAllLocks();
  return RENAME_DONE;
}

// ---- folder drags ----

bool CFolderTree::CanTakeFolder(const wxTreeItemId& item) const {
  if (!item.IsOk()) return false;
  const LONG kind = KindOf(GetNodeData(item));
  return !(kind & NODE_SEARCH) && !(kind & NODE_LEVEL_ROOT) && (kind & NODE_GROUP_FOLDERS);
}

void CFolderTree::OnBeginDrag(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  if (!item.IsOk()) return;
  m_commandNode = item;
  if (!Matches(KindOf(GetNodeData(item)), 260)) return;  // not allowed: nothing starts
  // The tree carries the drag (mouse capture, drop highlight of the node
  // under the cursor) until the button is released; the window layer ends
  // it on anything else, and no drag begins again while the button that
  // began a cancelled one is held.
  if (!m_folderDrag.Begin(this, false)) return;
  m_dragNode = item;
  m_dropNode = wxTreeItemId();
  event.Allow();
}

void CFolderTree::OnMouseMove(wxMouseEvent& event) {
  if (m_dragNode.IsOk()) {
    int flags = 0;
    wxTreeItemId hit = HitTest(event.GetPosition(), flags);
    if (!(flags & (wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMICON))) hit = wxTreeItemId();
    if (hit != m_dropNode || !m_dropNode.IsOk()) {
      m_dropNode = hit;
      m_noDropShown = !CanTakeFolder(hit);
      SetCursor(wxCursor(m_noDropShown ? wxCURSOR_NO_ENTRY : wxCURSOR_ARROW));
      if (hit.IsOk()) {
        const wxTreeItemId before = GetPrevVisible(hit);
        const wxTreeItemId after = GetNextVisible(hit);
        if (before.IsOk()) EnsureVisible(before);
        if (after.IsOk()) EnsureVisible(after);
      }
    }
  } else {
    // No document is under the mouse any more.
    UpdateFrameQuickProperty(this, 0);
    RestoreTipAfterMenu();
  }
  event.Skip();
}

void CFolderTree::OnEndDrag(wxTreeEvent&) {
  const wxTreeItemId dragged = m_dragNode;
  const wxTreeItemId target = m_dropNode;
  m_dragNode = wxTreeItemId();
  m_dropNode = wxTreeItemId();
  m_noDropShown = false;
  SetCursor(wxNullCursor);
  if (m_folderDrag.End() && dragged.IsOk() && target.IsOk()) MoveFolderNode(dragged, target);
}

void CFolderTree::CancelFolderDrag() {
  m_folderDrag.Abandon();
  const bool toolkitDrag = m_isDragging;
  m_dragNode = wxTreeItemId();
  m_dropNode = wxTreeItemId();
  m_noDropShown = false;
  if (!toolkitDrag) return;
  // The toolkit's own drag state, left as the release of the button leaves
  // it, but with no end of the drag reported: nothing is dropped.
  if (HasCapture()) ReleaseMouse();
  if (m_dropTarget) DrawDropEffect(m_dropTarget);  // draws the highlight away
  m_dropTarget = nullptr;
  m_isDragging = false;
  m_dragCount = 0;
  // The release that follows is no second click on the node pressed.
  m_lastOnSame = false;
  const wxTreeItemId dragged(m_oldSelection);
  m_oldSelection = nullptr;
  SetCursor(m_oldCursor);
  // The drag took the highlight off the selected node; it comes back
  // without a change of the selection being reported (the node shown stays
  // shown). A press that selected another node meanwhile keeps that one.
  if (dragged.IsOk() && dragged == GetFocusedItem() && !IsSelected(dragged)) {
    const bool notify = std::exchange(m_notify, false);
    SelectItem(dragged);
    m_notify = notify;
  }
}

// ---- info tips ----

std::string CFolderTree::GetInfoTip(const wxTreeItemId& item) const {
  if (!item.IsOk()) return {};
  const DWORD data = GetNodeData(item);
  const LONG kind = KindOf(data);
  if (!(kind & NODE_LEVEL_DESKTOP) || (kind & NODE_SEARCH)) return {};
  const DesktopRegistration* registration =
      TheFilingStore().GetDesktopRegistration(kind, static_cast<LONG>(data >> 16));
  if (!registration) return {};
  // A desktop named by its folder shows the folder as the user knows it;
  // a medium's label or a share's description stays as it is.
  return platform::fs::NameOrPathForUser(registration->Volume);
}

void CFolderTree::OnGetInfoTip(wxTreeEvent& event) {
  const std::string tip = GetInfoTip(event.GetItem());
  if (tip.empty())
    event.Veto();
  else
    event.SetToolTip(platform::ui::ToWx(tip));
}

// ---- commands ----

void CFolderTree::OnRestoreCommand(wxCommandEvent&) {
  // Restoring a backup is the main frame's.
  if (wxWindow* top = wxGetTopLevelParent(this))
    PostMessage(platform::ui::GetHwnd(top), WM_COMMAND, resources::frame::ID_RESTORE, 0);
}

void CFolderTree::OnPropertiesCommand(wxCommandEvent&) {
  // Handled here so that it never reaches the frame's command of the same
  // id (its backup).
  ShowProperties(m_commandNode.IsOk() ? m_commandNode : GetSelection());
}

void CFolderTree::OnBackupCommand(wxCommandEvent&) {
  BackupDesktopNode(m_commandNode.IsOk() ? m_commandNode : GetSelection());
}

void CFolderTree::OnMakeDiscCommand(wxCommandEvent&) {
  MakeRemovableDisc(m_commandNode.IsOk() ? m_commandNode : GetSelection());
}

bool CFolderTree::IsCarriedCommand(int id) const {
  switch (id) {
    case ID_TREE_RENAME:
    case ID_TREE_RESTORE:
    case ID_ADD_DESKTOP:
    case ID_ADD_NETWORK_DESKTOP:
      return true;
    case ID_TREE_DELETE:
    case ID_TREE_NEW_FOLDER:
    case ID_TREE_COLOR:
    case ID_TREE_EXPORT:
    case ID_TREE_ENCRYPT:
    case ID_TREE_DECRYPT:
    case ID_TREE_PROPERTIES:
    case ID_TREE_BACKUP:
    case ID_TREE_MAKE_DISC:
      return true;
    default:
      return false;
  }
}

void CFolderTree::OnUpdateMenuItem(wxUpdateUIEvent& event) {
  const int id = event.GetId();
  for (const TreeMenuItem& item : m_menuItems) {
    if (item.id != id) continue;
    event.Enable(item.enabled && IsCarriedCommand(id));
    return;
  }
  event.Skip();
}
