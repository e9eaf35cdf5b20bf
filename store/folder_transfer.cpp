// Folder moves with their rows, each announced in an intent record before
// its first step. Within one desktop the directory is renamed and the rows
// re-rooted in one transaction; into another desktop the directory is
// copied under a staging name of the record's, renamed into place, its rows
// carried into the other database in one transaction, and only then are the
// source rows and directory removed. The record holds the identity of the
// source directory and of the copy, so that the recovery of a process that
// died half-way finishes or undoes exactly this move and nothing else.
#include "store/folder_transfer.h"

#include <map>
#include <optional>

#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/db/ado.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/held_folder.h"
#include "store/desktop_db.h"
#include "store/intent_record.h"

namespace {

using platform::fs::CHeldFolder;
using platform::fs::EntryKind;
using platform::fs::FileIdentity;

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

std::string LastName(const std::string& path) {
  const size_t cut = common::FindLastSjis(path, '\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Below(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

// The result of a failed rename or open of a folder the move works on.
FolderMoveResult MissingOr(DWORD error, FolderMoveResult missing) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? missing
                                                                        : FolderMoveResult::Failed;
}

}  // namespace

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

bool RebaseFolderRows(CDesktopDb* db, const std::string& oldPath, const std::string& newPath) {
  std::vector<FolderRecord> rows;
  std::vector<std::string> paths;
  if (!CollectFolderRows(db, oldPath, newPath, &rows, &paths)) return false;
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Path = paths[i];
  CAdoConnection* connection = db->MainConnection();
  if (!connection || connection->BeginTrans() == 0) return false;
  for (FolderRecord& changed : rows) {
    if (!db->UpdateFolder(changed)) {
      connection->RollbackTrans();
      return false;
    }
  }
  if (connection->CommitTrans()) return true;
  connection->RollbackTrans();
  return false;
}

int TransferFolderRows(CDesktopDb* source, const std::string& sourcePath, CDesktopDb* target,
                       const std::string& targetPath, bool move) {
  if (sourcePath.empty()) return 1;
  const std::string newPath = Below(targetPath, LastName(sourcePath));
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

bool DeleteFolderRows(CDesktopDb& db, const std::string& path) {
  std::vector<FolderRecord> rows;
  std::vector<std::string> paths;
  if (path.empty() || !CollectFolderRows(&db, path, path, &rows, &paths)) return false;
  std::vector<LONG> folders;
  for (const FolderRecord& row : rows) folders.push_back(row.FolderNo);
  CAdoConnection* connection = db.MainConnection();
  if (!connection || connection->BeginTrans() == 0) return false;
  if (DeleteRows(&db, folders) && connection->CommitTrans()) return true;
  connection->RollbackTrans();
  return false;
}

bool OpenProvenFolder(const CHeldFolder& dir, const std::string& name, const FileIdentity& identity,
                      CHeldFolder& folder) {
  FileIdentity held;
  return folder.OpenBelow(dir, name) && folder.Identity(held) && held == identity;
}

bool FindFolderRow(CDesktopDb& db, const std::string& path, FolderRecord& found) {
  found = FolderRecord();
  if (!db.OpenFolderCursor()) return false;
  const std::string key = MakeUpperSjis(path);
  FolderRecord row;
  for (;;) {
    LONG end = 0;
    if (!db.FetchFolder(row, &end)) {
      db.CloseFolderCursor();
      return false;
    }
    if (end) break;
    if (MakeUpperSjis(row.Path) == key) {
      found = row;
      break;
    }
  }
  db.CloseFolderCursor();
  return true;
}

namespace {

// The desktop's folder of a folder's directory `dir` (a Windows path, with
// or without its closing "\") whose row path is `relative`: `dir` less the
// components of `relative`, which must end it (without regard to case).
bool DesktopFolderOf(std::string dir, const std::string& relative, std::string& desktop) {
  while (common::EndsWithCharSjis(dir, '\\')) dir.pop_back();
  std::string rest = relative;
  while (!rest.empty()) {
    const size_t cut = common::FindLastSjis(dir, '\\');
    const size_t restCut = common::FindLastSjis(rest, '\\');
    if (cut == std::string::npos) return false;
    const std::string component = restCut == std::string::npos ? rest : rest.substr(restCut + 1);
    if (component.empty() || MakeUpperSjis(dir.substr(cut + 1)) != MakeUpperSjis(component))
      return false;
    dir.erase(cut);
    rest.erase(restCut == std::string::npos ? 0 : restCut);
  }
  if (dir.empty()) return false;
  if (dir.size() == 2 && dir[1] == ':') dir += '\\';
  desktop = dir;
  return true;
}

// Opens the directory of the folder row `relative` whose Windows path is
// `dir`: the desktop's folder as the program names it, and from there one
// component at a time, never through a link (a link on the way is
// ERROR_ACCESS_DENIED).
bool OpenInDesktop(const std::string& dir, const std::string& relative, CHeldFolder& desktop,
                   CHeldFolder& folder) {
  std::string root;
  if (!DesktopFolderOf(dir, relative, root)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return desktop.Open(root) && folder.OpenBelow(desktop, relative);
}

// Whether the folder held as `folder` is still the directory of the row
// `relative` below `desktop`: someone who can write the desktop may have
// moved it away and put a link in its place while the move ran.
bool StillInPlace(const CHeldFolder& desktop, const std::string& relative,
                  const CHeldFolder& folder) {
  CHeldFolder again;
  FileIdentity there, held;
  return again.OpenBelow(desktop, relative) && again.Identity(there) && folder.Identity(held) &&
         there == held;
}

// Removes the folder `entry` of `dir`, the folder `identity` of the move
// (named `name` in its record), modelled on `model` (see
// CHeldFolder::EmptyFolder): emptied, the record told, then the empty
// folder removed. False when a step fails; the record then holds what the
// next open of the desktops needs to finish the removal.
bool RemoveMovedFolder(CIntentRecord& intent, IntentRecord& plan, const CHeldFolder& dir,
                       const std::string& entry, const std::string& name,
                       const FileIdentity& identity, const CHeldFolder& model) {
  if (!dir.EmptyFolder(entry, identity, &model)) return false;
  plan.emptied.push_back({identity.Text(), name});
  return intent.Update(plan) && dir.RemoveEmptyFolder(entry, identity);
}

// The ends of a move: both desktops' folders and the two folders reached
// from them.
struct MoveEnds {
  CHeldFolder sourceDesktop, targetDesktop, from, to;
};

// What both moves check before anything changes: both folders held, the
// folder `name` there in the one and its name free in the other, and its row
// found in `source`. Fills the plan of the move but for its target database;
// answers the refusal, or nothing when the move may go on.
std::optional<FolderMoveResult> StartFolderMove(CDesktopDb& source, const std::string& containing,
                                                const std::string& sourcePath,
                                                const std::string& targetDir,
                                                const std::string& targetPath,
                                                const std::string& name, MoveEnds& ends,
                                                FileIdentity& moving, IntentRecord& plan) {
  CHeldFolder& from = ends.from;
  CHeldFolder& to = ends.to;
  if (!OpenInDesktop(containing, common::FolderOfPath(sourcePath), ends.sourceDesktop, from))
    return MissingOr(GetLastError(), FolderMoveResult::SourceMissing);
  if (!OpenInDesktop(targetDir, targetPath, ends.targetDesktop, to))
    return MissingOr(GetLastError(), FolderMoveResult::TargetMissing);
  if (from.Look(name, &moving) != EntryKind::Folder) return FolderMoveResult::SourceMissing;
  if (to.Look(name) != EntryKind::Missing) return FolderMoveResult::TargetTaken;
  FolderRecord top;
  if (!FindFolderRow(source, sourcePath, top) || top.FolderNo == 0) return FolderMoveResult::Failed;

  plan.operation = IntentOperation::FolderMove;
  plan.sourceDb = source.GetMainDbPath();
  plan.sourceFolderNo = top.FolderNo;
  plan.sourcePath = sourcePath;
  plan.targetPath = targetPath;
  plan.moving = {{moving.Text(), name}};
  return std::nullopt;
}

}  // namespace

FolderMoveResult MoveFolderWithinDesktop(CDesktopDb& db, const std::string& containing,
                                         const std::string& sourcePath,
                                         const std::string& targetDir,
                                         const std::string& targetPath) {
  const std::string name = LastName(sourcePath);
  MoveEnds ends;
  const CHeldFolder &from = ends.from, &to = ends.to;
  FileIdentity moving;
  IntentRecord plan;
  if (auto refused = StartFolderMove(db, containing, sourcePath, targetDir, targetPath, name, ends,
                                     moving, plan))
    return *refused;
  plan.targetDb = plan.sourceDb;
  CIntentRecord intent;
  if (!intent.Begin(plan, {plan.sourceDb})) return FolderMoveResult::Failed;
  if (!from.Rename(name, to, name)) {
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS ? FolderMoveResult::TargetTaken
                                         : MissingOr(error, FolderMoveResult::SourceMissing);
  }
  // The folder goes back where its rows still say it is. A folder that
  // cannot go back (something else took its old place meanwhile) keeps the
  // record: the next open of the desktop puts it back once it can.
  const auto undo = [&](FolderMoveResult result) {
    if (!to.Rename(name, from, name)) intent.Abandon();
    return result;
  };
  // The receiving folder taken away while the folder went in: it comes back.
  if (!StillInPlace(ends.targetDesktop, targetPath, to))
    return undo(FolderMoveResult::TargetMissing);
  if (!RebaseFolderRows(&db, sourcePath, Below(targetPath, name)))
    return undo(FolderMoveResult::Failed);
  return FolderMoveResult::Done;
}

FolderMoveResult MoveFolderToDesktop(CDesktopDb& source, const std::string& containing,
                                     const std::string& sourcePath, CDesktopDb& target,
                                     const std::string& targetDir, const std::string& targetPath) {
  const std::string name = LastName(sourcePath);
  MoveEnds ends;
  const CHeldFolder &from = ends.from, &to = ends.to;
  FileIdentity moving;
  IntentRecord plan;
  if (auto refused = StartFolderMove(source, containing, sourcePath, targetDir, targetPath, name,
                                     ends, moving, plan))
    return *refused;
  plan.targetDb = target.GetMainDbPath();
  if (!target.GetHighestFolderNo(&plan.floor)) return FolderMoveResult::Failed;
  CIntentRecord intent;
  if (!intent.Begin(plan, {plan.targetDb, plan.sourceDb})) return FolderMoveResult::Failed;

  // The copy is made under a name of the record's own, and its identity
  // written before anything goes into it.
  const std::string staging = IntentStagingName(intent.Id(), 0);
  CHeldFolder copy;
  if (!copy.MakeBelow(to, staging)) return FolderMoveResult::Failed;
  FileIdentity made;
  to.Look(staging, &made);
  plan.made = {{made.Text(), name}};
  // A copy that cannot be taken back (another folder stands in its place,
  // or the folder it was copied from, which shows what it may hold, is not
  // where it was) keeps the record: the next open of either desktop takes
  // it back once it can be proven again.
  auto undo = [&](const std::string& entry) {
    copy.Close();
    CHeldFolder original;
    if (!OpenProvenFolder(from, name, moving, original) ||
        !RemoveMovedFolder(intent, plan, to, entry, name, made, original))
      intent.Abandon();
    return FolderMoveResult::Failed;
  };
  if (!intent.Update(plan) || !from.CopyTreeInto(name, copy)) return undo(staging);
  copy.Close();
  if (!to.Flush() || !to.Rename(staging, to, name)) return undo(staging);
  // What went in must be the copy: a folder put under the staging name while
  // the copy was made is no folder of this move, and gets no rows.
  FileIdentity placed;
  if (to.Look(name, &placed) != EntryKind::Folder || placed != made) return undo(name);
  // The receiving folder taken away while the copy was made or put in
  // place: the copy goes with it, and no row follows.
  if (!StillInPlace(ends.targetDesktop, targetPath, to)) {
    undo(name);
    return FolderMoveResult::TargetMissing;
  }
  if (TransferFolderRows(&source, sourcePath, &target, targetPath, true) != 0) return undo(name);
  // The copy is complete and its rows are in place: the source goes,
  // modelled on the copy. A source that cannot be removed (or whose copy is
  // no longer in place to show what it holds) keeps the record, so that the
  // next open removes it rather than leave it without rows.
  CHeldFolder placedCopy;
  if (!OpenProvenFolder(to, name, made, placedCopy) ||
      !RemoveMovedFolder(intent, plan, from, name, name, moving, placedCopy)) {
    intent.Abandon();
    return FolderMoveResult::SourceNotRemoved;
  }
  return FolderMoveResult::Done;
}
