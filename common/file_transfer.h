// Copying, moving and deleting files and folder trees: deletion through the
// shell (to the recycle bin), forced deletion of read-only files, renaming,
// emptying and cloning folder trees, a block-wise copy that checks the
// target drive, reports progress and can be cancelled, and the move of one
// document file with the text file that may accompany it.
//
// Result codes of the copy and the moves built on it: 0 success; 2 source
// missing; 3 drive unreadable; 112 not enough space; 80 target exists; a
// system error code from opening, reading or writing; or the progress
// callback's cancel answer (-1 from StandardCopyProgress). A cancelled or
// failed copy never leaves a partial target file. The copy and the moves
// tell the user about a failure in a message box where it happens.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// Progress and cancel callback of the block copy. Phase 1 comes before each
// block of 64 KiB with the bytes copied so far and the file size (both cut
// to INT_MAX); a non-zero answer cancels the copy and becomes its result.
// Phase 2 comes once, with 0 and 0, when a read or write fails; its answer
// is ignored.
using TransferProgressCallback = int (*)(int phase, int done, int total);

// The file-operation progress dialog as the copy sees it.
class IFileOpProgress {
 public:
  virtual ~IFileOpProgress() = default;
  // Pumps the waiting window messages, then returns non-zero when Cancel was
  // pressed since the last call, and clears that flag.
  virtual int IsCancelled() = 0;
  // Sets the file-name line and the counter line.
  virtual void SetFileText(const std::string& fileLine, const std::string& counterLine) = 0;
};

// Asks the progress dialog of the current MoveDocumentFile or
// CloneFileWithDialog for Cancel: -1
// (after setting its lines to "キャンセル処理中..." and "") when it was
// pressed; on a failed block the same lines are set. 0 in every other case.
int StandardCopyProgress(int phase, int done, int total);
// Answers 0 in every phase: a copy that is never cancelled.
int NeverCancelCopyProgress(int phase, int done, int total);

// ---- deletion and renaming ----

// Deletes through the shell, to the recycle bin unless Shift is held down
// at that moment; without confirmation unless `confirm`. The shell's result
// (0 success).
int ShellDeleteFile(const std::string& path, HWND owner, bool confirm);
// The same for several paths in one operation; 0 for an empty list.
int ShellDeleteFiles(const std::vector<std::string>& paths, HWND owner, bool confirm);
// Sends the existing ones of `paths` to the recycle bin (owned by the main
// window, with confirmation); true when the shell reported a failure.
bool RecycleFiles(const std::vector<std::string>& paths);
// Sets or clears the read-only attribute of an existing file: 0 (also when
// nothing had to change), -1 for a missing path, a folder or a failure.
int SetFileReadOnly(const std::string& path, bool readOnly);
// Deletes an existing file, clearing its read-only attribute first: 0, or -1
// for a missing path, a folder or a failure.
int DeleteFileForced(const std::string& path);
// Renames or moves an existing file (read-only attribute cleared first): 0,
// or -1 for an empty or missing source, a folder, an existing target or a
// failure.
int RenameFile(const std::string& source, const std::string& target);

// ---- folder trees ----

// Deletes every file and sub-folder inside the folder, which stays (a link
// to a folder is removed, never emptied); true when everything went; false
// for an empty name or a folder that cannot be listed.
bool ClearFolderTree(const std::string& folder);
// Copies the source's files and sub-folders into the existing target,
// recursively, never replacing a file; the copies lose their read-only
// attribute. False when the target is or lies inside the source, or at the
// first failure.
bool CloneFolderTree(const std::string& source, const std::string& target);
// The length of the longest relative path below the folder (names and one
// separator per level; links to folders count as names); 2 when the folder
// cannot be listed.
int GetMaxRelativePathLength(const std::string& folder);

// ---- copy and move ----

// Copies one file in blocks (see the top of this file for the results); the
// target gets the source's times.
int CloneFileWithProgress(const std::string& source, const std::string& target, bool failIfExists,
                          TransferProgressCallback callback);
// CloneFileWithProgress with `dialog` (may be null) offering Cancel before
// each block through StandardCopyProgress; the dialog is used for this one
// copy only.
int CloneFileWithDialog(IFileOpProgress* dialog, const std::string& source,
                        const std::string& target, bool failIfExists);
// Copies folder\name to the target folder (replacing a file there) and then,
// unless `copyOnly`, deletes the source: the copy's result, or 1 when the
// source cannot be deleted (the copy is then removed again).
int MoveOneFile(const std::string& sourceFolder, const std::string& targetFolder,
                const std::string& name, bool copyOnly);
// Moves (or copies) the folder `name` with everything in it from one parent
// to the other: 0; 1 when a folder cannot be made or the source cannot be
// removed; 2 when the source cannot be listed; 3 when a path would exceed
// 260 characters (checked before anything moves); or the first failure of
// MoveOneFile. What was moved before a failure stays moved.
int MoveFolderTree(const std::string& sourceParent, const std::string& targetParent,
                   const std::string& name, bool copyOnly);
// Moves or copies one document file between folders with `dialog` (may be
// null) showing progress and offering Cancel. A move on one drive renames
// the file; across drives it copies and deletes. After a move the text file
// beside the source ("<source>.txt") is deleted when `dropText` says it is
// the file's text (a document of its own of that name stays). 0 or a
// failure code.
int MoveDocumentFile(IFileOpProgress* dialog, const std::string& sourceFolder,
                     const std::string& targetFolder, const std::string& name, bool copy,
                     bool dropText = true);
