// Moving a folder by dragging its node onto another desktop or folder:
// the refusals, the question, the directory and the rows. Within one
// desktop the directory is renamed and the rows re-rooted in one
// transaction; to another desktop the directory is copied, its rows are
// carried into the other database in one transaction, and only then are
// the source rows and directory removed. A failure on the way leaves the
// source as it was.
#include <map>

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

std::string Format(const char* format, const std::string& a, const std::string& b = "") {
  std::string text = format;
  const size_t first = text.find("%s");
  if (first != std::string::npos) text.replace(first, 2, a);
  const size_t second = text.find("%s", first == std::string::npos ? 0 : first + a.size());
  if (second != std::string::npos) text.replace(second, 2, b);
  return text;
}

bool ReadItems(CDesktopDb* db, LONG folderNo, std::vector<ItemRecord>* items) {
  if (!db->OpenFolderItems(folderNo)) return false;
  ItemRecord item;
  LONG end = 0;
  while (true) {
    if (!db->FetchItem(item, &end)) {
      db->CloseItemCursor();
      return false;
    }
    if (end) break;
    items->push_back(item);
  }
  db->CloseItemCursor();
  return true;
}

// Writes the carried rows into the target; false at the first row that
// cannot be read or written. `newFolders` receives the new FolderNo values.
bool CopyRows(CDesktopDb* source, CDesktopDb* target, const std::vector<FolderRecord>& folders,
              const std::vector<std::string>& newPaths, std::vector<LONG>* newFolders) {
  for (size_t i = 0; i < folders.size(); ++i) {
    FolderRecord row;
    row.Path = newPaths[i];
    row.ExtFlag = folders[i].ExtFlag & ~0x7000;  // view mode and colour stay
    if (!target->AddFolder(row) || row.FolderNo == 0) return false;
    newFolders->push_back(row.FolderNo);
  }
  std::map<LONG, LONG> stacks;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::vector<ItemRecord> items;
    if (!ReadItems(source, folders[i].FolderNo, &items)) return false;
    for (ItemRecord item : items) {
      if (item.ItemType != 1) continue;
      const LONG old = item.ItemNo;
      item.FolderNo = (*newFolders)[i];
      if (!target->AddItem(item)) return false;
      stacks[old] = item.ItemNo;
    }
    for (ItemRecord item : items) {
      if (item.ItemType == 1) continue;
      const LONG old = item.ItemNo;
      item.FolderNo = (*newFolders)[i];
      if (item.MotherItemNo != 0) {
        const auto stack = stacks.find(item.MotherItemNo);
        item.MotherItemNo = stack == stacks.end() ? 0 : stack->second;
      }
      if (!target->AddItem(item)) return false;
      ThumbRecord thumb;
      thumb.ItemNo = old;
      LONG found = 0;
      if (!source->ReadThumbnail(thumb, &found)) return false;
      if (found) {
        thumb.ItemNo = item.ItemNo;
        if (!target->WriteThumbnail(thumb)) return false;
      }
      TextRecord text;
      text.ItemNo = old;
      found = 0;
      if (!source->ReadText(text, &found)) return false;
      if (found) {
        text.ItemNo = item.ItemNo;
        if (!target->WriteText(text)) return false;
      }
      AnnRecord annotations;
      annotations.ItemNo = old;
      if (source->ReadAnnotations(annotations) && !annotations.Lines.empty()) {
        annotations.ItemNo = item.ItemNo;
        if (!target->WriteAnnotations(annotations)) return false;
      }
    }
  }
  return true;
}

bool DeleteRows(CDesktopDb* db, const std::vector<LONG>& folders) {
  for (const LONG folderNo : folders) {
    std::vector<ItemRecord> items;
    if (!ReadItems(db, folderNo, &items)) return false;
    for (const ItemRecord& item : items)
      if (item.MotherItemNo == 0 && !db->DeleteItem(item.ItemNo)) return false;
    if (!db->DeleteFolder(folderNo)) return false;
  }
  return true;
}

}  // namespace

// The folder rows of `path` and below, each with its path under `newPath`.
bool CollectFolderRows(CDesktopDb* db, const std::string& path, const std::string& newPath,
                       std::vector<FolderRecord>* oldRows, std::vector<std::string>* newPaths) {
  if (!db->OpenFolderCursor()) return false;
  FolderRecord root;
  root.Path = path;
  FolderRecord row;
  LONG end = 0;
  while (true) {
    if (!db->FetchFolder(row, &end)) {
      db->CloseFolderCursor();
      return false;
    }
    if (end) break;
    FolderRecord moved = row;
    if (RebaseFolderPath(moved, root, newPath) == 0) continue;
    oldRows->push_back(row);
    newPaths->push_back(moved.Path);
  }
  db->CloseFolderCursor();
  return true;
}

int TransferFolderRows(CDesktopDb* source, const std::string& sourcePath, CDesktopDb* target,
                       const std::string& targetPath, bool move) {
  if (sourcePath.empty()) return 1;
  const size_t cut = common::FindLastSjis(sourcePath, '\\');
  const std::string name = cut == std::string::npos ? sourcePath : sourcePath.substr(cut + 1);
  const std::string newPath = targetPath.empty() ? name : targetPath + "\\" + name;
  std::vector<FolderRecord> folders;
  std::vector<std::string> newPaths;
  if (!CollectFolderRows(source, sourcePath, newPath, &folders, &newPaths)) return 1;
  CAdoConnection* into = target->MainConnection();
  CAdoConnection* from = source->MainConnection();
  if (!into || !from || into->BeginTrans() == 0) return 1;
  std::vector<LONG> newFolders;
  if (!CopyRows(source, target, folders, newPaths, &newFolders)) {
    into->RollbackTrans();
    return 1;
  }
  if (!move) {
    if (into->CommitTrans()) return 0;
    into->RollbackTrans();
    return 1;
  }
  // The source rows go in a transaction of their own; the carried rows are
  // committed first and taken out again should the source keep its rows.
  std::vector<LONG> oldFolders;
  for (const FolderRecord& folder : folders) oldFolders.push_back(folder.FolderNo);
  if (from->BeginTrans() == 0) {
    into->RollbackTrans();
    return 1;
  }
  if (!DeleteRows(source, oldFolders)) {
    from->RollbackTrans();
    into->RollbackTrans();
    return 1;
  }
  if (!into->CommitTrans()) {
    into->RollbackTrans();
    from->RollbackTrans();
    return 1;
  }
  if (!from->CommitTrans()) {
    from->RollbackTrans();
    DeleteRows(target, newFolders);
    return 1;
  }
  return 0;
}

int CFolderTree::MoveFolderNode(const wxTreeItemId& dragged, const wxTreeItemId& target) {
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
  const size_t cut = common::FindLastSjis(draggedDirectory, '\\');
  if (cut == std::string::npos) return MOVE_NOTHING;
  const std::string containing = draggedDirectory.substr(0, cut + 1);
  const std::string name = GetNodeText(dragged);
  const std::string upperTarget = MakeUpperSjis(targetDirectory);
  if (upperTarget == MakeUpperSjis(containing)) {
    MessageBox(
        nullptr,
        Format("%s を移動できません。受け側のフォルダは送り側フォルダと同じフォルダです。", name)
            .c_str(),
        kMoveCaption, MB_ICONERROR);
    return MOVE_REFUSED;
  }
  if (upperTarget.rfind(MakeUpperSjis(containing + name + "\\"), 0) == 0) {
    MessageBox(
        nullptr,
        Format("%s を移動できません。受け側のフォルダは送り側フォルダのサブフォルダです。", name)
            .c_str(),
        kMoveCaption, MB_ICONERROR);
    return MOVE_REFUSED;
  }
  const bool sameDesktop = to.desktopKind == from.desktopKind && to.number == from.number;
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
  auto finish = [&](int result) {
    if (sourceDb->GetUseLocal()) sourceDb->ReleaseAllLocks();
    return result;
  };
  const std::string source = containing + name;
  const std::string destination = targetDirectory + name;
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
  if (sameDesktop) {
    if (!MoveFile(source.c_str(), destination.c_str())) {
      const DWORD error = GetLastError();
      return failed(error == ERROR_PATH_NOT_FOUND
                        ? "移動先のフォルダを発見できませんでした。\n処理を中止します。"
                    : error == ERROR_FILE_NOT_FOUND
                        ? "移動元のフォルダを発見できませんでした。\n処理を中止します。"
                        : "フォルダの移動に失敗しました。\n処理を中止します。");
    }
    if (!RebaseFolderRows(sourceDb, from.relativePath, newRelative)) {
      MoveFile(destination.c_str(), source.c_str());
      return failed("フォルダの移動に失敗しました。\n処理を中止します。");
    }
  } else {
    // Copy, carry the rows, and only then remove the source.
    if (MoveFolderTree(containing, targetDirectory, name, true) != 0) {
      if (CheckPathExists(destination) == 0) DeleteFolderTree(destination, true);
      return failed("フォルダの移動に失敗しました。\n処理を中止します。");
    }
    if (TransferFolderRows(sourceDb, from.relativePath, targetDb, to.relativePath, true) != 0) {
      DeleteFolderTree(destination, true);
      return failed("フォルダの移動に失敗しました。\n処理を中止します。");
    }
    // The copy is complete and its rows are in place: the source goes.
    if (DeleteFolderTree(source, true) != 0)
      MessageBox(nullptr, "移動元のフォルダを削除できませんでした。", kMoveCaption, MB_OK);
  }
  // The tree follows.
  FolderRecord moved;
  moved.Path = newRelative;
  const int colour =
      store.FindFolderByPath(targetDb, moved, true) == 0 ? KindPlaceToNumber(moved.ExtFlag) : 0;
  const wxTreeItemId oldParent = GetItemParent(dragged);
  if (!ItemHasChildren(target)) UpdateChildrenFlag(target, true);
  if (IsExpanded(target)) {
    const wxTreeItemId node =
        InsertNode(target, name, IconKindOfChild(to.desktopKind, to.number), colour, true,
                   NodeData(to.number, (to.ownKind & ~NODE_LEVEL_MASK) | NODE_LEVEL_FOLDER), true);
    if (node.IsOk()) UpdateChildrenFlag(node, true);
  }
  if (m_commandNode.IsOk() && IsDescendant(dragged, m_commandNode)) m_commandNode = wxTreeItemId();
  Delete(dragged);
  if (oldParent.IsOk() && GetChildrenCount(oldParent, false) == 0)
    SetItemHasChildren(oldParent, false);
  store.RefreshCurrentFolder();
  return finish(MOVE_DONE);
}
