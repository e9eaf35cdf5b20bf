// Moving a folder by dragging its node onto another desktop or folder:
// the refusals, the question, then the move of the store (directory and
// rows, recorded so that a process that dies half-way leaves the folder in
// one place), and the tree.
#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "foldertree/folder_tree.h"
#include "foldertree/node_kinds.h"
#include "platform/db/ado.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wx_text.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"

using namespace foldertree;

namespace {

const char* const kMoveCaption = "フォルダの移動";

// Fills the first two "%s" in turn. The second search starts behind the text just put in, so a
// folder name that itself contains "%s" is not taken for the second placeholder.
std::string Format(const char* format, const std::string& a, const std::string& b = "") {
  std::string text = format;
  const size_t first = text.find("%s");
  if (first != std::string::npos) text.replace(first, 2, a);
  const size_t second = text.find("%s", first == std::string::npos ? 0 : first + a.size());
  if (second != std::string::npos) text.replace(second, 2, b);
  return text;
}

}  // namespace

int CFolderTree::MoveFolderNode(const wxTreeItemId& dragged, const wxTreeItemId& target) {
  // Dropping a node on itself or on its present parent is no move, and a target that cannot take
  // folders is ignored without a message.
  if (!dragged.IsOk() || !target.IsOk() || dragged == target || GetItemParent(dragged) == target ||
      !CanTakeFolder(target))
    return MOVE_NOTHING;
  FolderNodeInfo to, from;
  if (GetNodeInfo(target, &to) != 0 || GetNodeInfo(dragged, &from) != 0) return MOVE_NOTHING;
  if ((to.desktopKind & NODE_PLACE_REMOVABLE) && (from.desktopKind & NODE_PLACE_REMOVABLE) &&
      to.number != from.number) {
    MessageBox(nullptr,
               "リムーバブルデスクトップ間のフォルダの移動はできません。\n処理を中止します。",
               kMoveCaption, MB_OK);
    return MOVE_REFUSED;
  }
  CFilingStore& store = TheFilingStore();
  std::string targetDirectory, draggedDirectory;
  if (store.ResolveFolderPath(NodeFolderRecord(to), &targetDirectory, true) != 0 ||
      store.ResolveFolderPath(NodeFolderRecord(from), &draggedDirectory, true) != 0)
    return MOVE_NOTHING;
  targetDirectory =
      common::EndsWithCharSjis(targetDirectory, '\\') ? targetDirectory : targetDirectory + "\\";
  // Splits off the directory that holds the folder, with its backslash: "C:\Desk\A\B" gives
  // "C:\Desk\A\".
  const size_t cut = common::FindLastSjis(draggedDirectory, '\\');
  if (cut == std::string::npos) return MOVE_NOTHING;
  const std::string containing = draggedDirectory.substr(0, cut + 1);
  const std::string name = GetNodeText(dragged);
  const std::string upperTarget = MakeUpperSjis(targetDirectory);
  // Windows names do not differ by case, so both sides are compared in upper case. The parent node
  // was ruled out above; this also catches the same directory reached through another node.
  if (upperTarget == MakeUpperSjis(containing)) {
    MessageBox(
        nullptr,
        Format("%s を移動できません。受け側のフォルダは送り側フォルダと同じフォルダです。", name)
            .c_str(),
        kMoveCaption, MB_ICONERROR);
    return MOVE_REFUSED;
  }
  // A folder cannot go into itself or below itself. The backslash after the name matters: moving
  // "C:\D\A" to "C:\D\A\B\" is refused, to "C:\D\AB\" it is not.
  if (upperTarget.rfind(MakeUpperSjis(containing + name + "\\"), 0) == 0) {
    MessageBox(
        nullptr,
        Format("%s を移動できません。受け側のフォルダは送り側フォルダのサブフォルダです。", name)
            .c_str(),
        kMoveCaption, MB_ICONERROR);
    return MOVE_REFUSED;
  }
  const bool sameDesktop = to.desktopKind == from.desktopKind && to.number == from.number;
  // Both sessions have to live until the end of the method, because the database pointers below
  // come from them. Within one desktop the target session stays unopened and both pointers are the
  // same.
  CDesktopSession sourceSession, targetSession;
  if (sourceSession.Open(from.desktopKind, from.number) != 0) return MOVE_NOTHING;
  if (!sameDesktop && targetSession.Open(to.desktopKind, to.number) != 0) return MOVE_NOTHING;
  CDesktopDb* sourceDb = sourceSession.GetDb();
  CDesktopDb* targetDb = sameDesktop ? sourceDb : targetSession.GetDb();
  // Nobody else may work in the folders being moved, in their own desktop.
  bool refused = false;
  if (!LockFolderAndBelow(sourceDb, from.relativePath, &refused)) {
    if (refused) AfxMessageBox("選択されたフォルダを他のユーザーが使用しています。", MB_OK);
    return MOVE_REFUSED;
  }
  // Once the locks are held, every return has to go through here so that they are given back.
  auto finish = [&](int result) {
    if (sourceDb->GetUseLocal()) sourceDb->ReleaseAllLocks();
    return result;
  };
  const std::string source = containing + name;
  const std::string destination = targetDirectory + name;
  // CheckPathExists answers 0 for a path that exists. Testing before the question spares the user
  // a confirmation that could not be carried out.
  if (CheckPathExists(destination) == 0) {
    MessageBox(nullptr, Format("このフォルダにはすでに '%s' フォルダが存在します。", name).c_str(),
               kMoveCaption, MB_ICONERROR);
    return finish(MOVE_REFUSED);
  }
  if (MessageBox(nullptr,
                 Format("「 %s 」を「 %s 」に移動します。\nよろしいですか？", name,
                        platform::fs::PathForUser(targetDirectory))
                     .c_str(),
                 kMoveCaption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return finish(MOVE_DECLINED);
  // The deepest path below the folder has to fit in both places. With MAX_PATH at 260, a
  // destination of 200 characters and a longest inner path of 58 makes 259 and passes; 59 makes
  // 260 and is refused.
  const int longest = GetMaxRelativePathLength(source);
  if (source.size() + longest + 1 >= MAX_PATH || destination.size() + longest + 1 >= MAX_PATH) {
    MessageBox(nullptr, "パスが長すぎます。\n処理を中止します。", kMoveCaption, MB_OK);
    return finish(MOVE_FAILED);
  }
  const std::string newRelative = to.relativePath.empty() ? name : to.relativePath + "\\" + name;
  auto failed = [&](const char* message) {
    MessageBox(nullptr, message, kMoveCaption, MB_OK);
    return finish(MOVE_FAILED);
  };
  const FolderMoveResult result =
      sameDesktop ? MoveFolderWithinDesktop(*sourceDb, containing, from.relativePath,
                                            targetDirectory, to.relativePath)
                  : MoveFolderToDesktop(*sourceDb, containing, from.relativePath, *targetDb,
                                        targetDirectory, to.relativePath);
  switch (result) {
    case FolderMoveResult::Done:
      break;
    // The folder has arrived at its new place, so after the message this goes on like a success
    // and the tree is brought up to date.
    case FolderMoveResult::SourceNotRemoved:
      MessageBox(nullptr, "移動元のフォルダを削除できませんでした。", kMoveCaption, MB_OK);
      break;
    case FolderMoveResult::TargetMissing:
      return failed("移動先のフォルダを発見できませんでした。\n処理を中止します。");
    case FolderMoveResult::SourceMissing:
      return failed("移動元のフォルダを発見できませんでした。\n処理を中止します。");
    // The name was free at the check above but taken when the move ran, so this counts as refused
    // and not as failed.
    case FolderMoveResult::TargetTaken:
      MessageBox(nullptr,
                 Format("このフォルダにはすでに '%s' フォルダが存在します。", name).c_str(),
                 kMoveCaption, MB_ICONERROR);
      return finish(MOVE_REFUSED);
    case FolderMoveResult::Failed:
      return failed("フォルダの移動に失敗しました。\n処理を中止します。");
  }
  // The tree follows.
  FolderRecord moved;
  moved.Path = newRelative;
  // The colour is read from the moved row in the target database; 0 is used when the row is not
  // found.
  const int colour =
      store.FindFolderByPath(targetDb, moved, true) == 0 ? KindPlaceToNumber(moved.ExtFlag) : 0;
  // Read before the deletion, after which the dragged item can no longer be asked for its parent.
  const wxTreeItemId oldParent = GetItemParent(dragged);
  if (!ItemHasChildren(target)) UpdateChildrenFlag(target, true);
  // A closed target gets no node now, since its next expansion reads the folder from the disk or
  // the database anyway.
  if (IsExpanded(target)) {
    const wxTreeItemId node =
        InsertNode(target, name, IconKindOfChild(to.desktopKind, to.number), colour, true,
                   NodeData(to.number, (to.ownKind & ~NODE_LEVEL_MASK) | NODE_LEVEL_FOLDER), true);
    if (node.IsOk()) UpdateChildrenFlag(node, true);
  }
  // The command node may be the dragged one or lie below it; it has to be dropped before the
  // deletion leaves it pointing at a removed item.
  if (m_commandNode.IsOk() && IsDescendant(dragged, m_commandNode)) m_commandNode = wxTreeItemId();
  Delete(dragged);
  if (oldParent.IsOk() && GetChildrenCount(oldParent, false) == 0)
    SetItemHasChildren(oldParent, false);
  store.RefreshCurrentFolder();
  return finish(MOVE_DONE);
}
