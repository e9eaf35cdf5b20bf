// Folder moves: a folder with everything below it moved to another folder
// of its desktop, or carried into another desktop, with its rows. Each move
// is announced in an intent record (store/intent_record.h) in every desktop
// it changes, so that a process that dies half-way leaves either the move
// done or nothing of it, never the folder in two places.
#pragma once

#include <string>
#include <vector>

#include "platform/fs/held_folder.h"
#include "platform/win/wintypes.h"
#include "store/records.h"

class CDesktopDb;

// The folder rows of `path` and below, each with its path under `newPath`.
bool CollectFolderRows(CDesktopDb* db, const std::string& path, const std::string& newPath,
                       std::vector<FolderRecord>* oldRows, std::vector<std::string>* newPaths);

// Gives the rows of the folder `oldPath` and of every folder below it the
// path under `newPath`, in one transaction: false (nothing changed) when a
// row cannot be read or written.
bool RebaseFolderRows(CDesktopDb* db, const std::string& oldPath, const std::string& newPath);

// Carries the rows of the folder `sourcePath` and of every folder below it
// (folders, documents, stacks with their pages, thumbnails, texts and
// annotations; not the thumbnail positions) into `target` below
// `targetPath`, in one transaction; with `move` the source rows are then
// deleted. 0, or 1 with neither database changed.
int TransferFolderRows(CDesktopDb* source, const std::string& sourcePath, CDesktopDb* target,
                       const std::string& targetPath, bool move);

// Deletes the rows of the folder `path` and of every folder below it with
// their documents, in one transaction.
bool DeleteFolderRows(CDesktopDb& db, const std::string& path);

// Opens the folder `name` of `dir` into `folder` when it is the folder
// `identity`.
bool OpenProvenFolder(const platform::fs::CHeldFolder& dir, const std::string& name,
                      const platform::fs::FileIdentity& identity,
                      platform::fs::CHeldFolder& folder);

// The folder row whose path is `path` (ignoring case); FolderNo 0 when none.
bool FindFolderRow(CDesktopDb& db, const std::string& path, FolderRecord& row);

enum class FolderMoveResult {
  Done,
  SourceMissing,     // the folder's directory is not there
  TargetMissing,     // the receiving folder's directory is not there
  TargetTaken,       // the receiving folder holds that name already
  Failed,            // nothing moved
  SourceNotRemoved,  // moved; the source's directory could not be removed
};

// Moves the folder row `sourcePath` and its directory `name` in the folder
// `containing` (Windows path) to the folder `targetDir` whose row is
// `targetPath`, inside the desktop of `db`: the directory renamed and the
// rows re-rooted in one transaction. Both folders are reached from the
// desktop's folder (the paths less their rows' paths) one component at a
// time, never through a link: a folder that is a link is not there
// (Failed), and a receiving folder replaced by a link while the directory
// goes in gives it back (TargetMissing). A directory that cannot be given
// back keeps the move's intent record, which the next open of the desktop
// follows.
FolderMoveResult MoveFolderWithinDesktop(CDesktopDb& db, const std::string& containing,
                                         const std::string& sourcePath,
                                         const std::string& targetDir,
                                         const std::string& targetPath);

// The same into another desktop: the directory copied into the receiving
// folder under a staging name, renamed into place, the rows carried into
// `target` and deleted from `source`, then the source's directory removed.
// A receiving folder replaced by a link before the rows are carried loses
// the copy again (TargetMissing).
FolderMoveResult MoveFolderToDesktop(CDesktopDb& source, const std::string& containing,
                                     const std::string& sourcePath, CDesktopDb& target,
                                     const std::string& targetDir, const std::string& targetPath);
