// Intent records: an operation that changes the files and the rows of a
// desktop in several steps (an import that stores pages, a move between
// folders or desktops, a folder moved, the pages of a scan run stacked)
// first writes a small record into the settings folder of each desktop it
// changes, saying what it is about to do, and removes it when it is
// complete. A process that dies half-way leaves its record behind; the next
// open of either desktop finds it and finishes or undoes the operation, so
// that every document is whole in exactly one place.
//
// A record is the file "intent-<id>.qxi" in the desktop's settings folder
// ("_qx7setting" beside the main file), <id> sixteen hexadecimal digits,
// CP932 text, one "key=value" a line:
//
//   QXINTENT 2
//   operation=import | move | copy | stack | foldermove
//   stack=0 | 1                                     (import, move, copy)
//   import, stack: desktop=<main file>  folder=<FolderNo>
//   move, copy:    source=<main file>  sourcefolder=<FolderNo>  sourceitem=<ItemNo>
//                  target=<main file>  targetfolder=<FolderNo>  title=<title>  ext=<ext>
//   stack:         title=<the stack's title>
//   foldermove:    source=<main file>  sourcefolder=<FolderNo>  sourcepath=<folder path>
//                  target=<main file>  targetpath=<folder path of the receiving folder>
//   floor=<number>   the receiving desktop's highest ItemNo (FolderNo for a
//                    folder move) when the operation began: what it makes
//                    comes above
//   file=<name>      a file the operation adds (announced before it is made)
//                    or moves; one line each
//   moving=<identity> <name>  a file (folder) moved, as it was at the start
//   made=<identity> <name>    a file (folder) the operation made, once made
//   emptied=<identity> <name> a folder move: the moved folder or the copy
//                             (as its moving or made line gives it) was
//                             emptied, and only the empty folder is left to
//                             remove; once it is gone too, nothing of it is
//                             anywhere
//   item=<ItemNo>             a row the operation made, once made
//   page=<ItemNo> <identity> <name>  a page of a scan run, once imported
//   end
//
// The identities (platform::fs::FileIdentity) and numbers are the proof of
// what the writer made: the recovery takes back, moves or removes only a
// file whose identity the record gives and a row that names such a file
// and that the writer made (recorded, or numbered above the floor). What
// it cannot prove it leaves alone. New files are made under a staging name
// that carries the record's id (IntentStagingName) and renamed into place
// once their identity is written; what a writer left under such a name is
// its own.
//
// A copy is recorded in its target desktop, a move in both desktops (the
// same name and text), an import or a stack in the desktop that receives it.
//
// It is written under a temporary name, flushed and renamed into place. Its
// writer keeps it open for as long as it works, denying others to write it;
// the kernel lets go of that when the process dies, on a share as well as on
// a local disk (the same byte-range locks the database files rely on). A
// record that another process holds open is never touched.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CDesktopDb;

enum class IntentOperation { Import, Move, Copy, Stack, FolderMove };

// A file or folder with its identity (FileIdentity's text form).
struct IntentFile {
  std::string identity;
  std::string name;
  bool operator==(const IntentFile& other) const {
    return identity == other.identity && name == other.name;
  }
};

// A page of a scan run: its row and its file.
struct IntentPage {
  LONG itemNo = 0;
  IntentFile file;
};

struct IntentRecord {
  IntentOperation operation = IntentOperation::Import;
  bool stack = false;
  // An import or a stack: the desktop and the folder that receive the
  // files. A move or copy: the source (also the import's desktop) and the
  // target. A folder move: the source desktop and the moved folder's row.
  std::string sourceDb;
  LONG sourceFolderNo = 0;
  LONG sourceItemNo = 0;
  std::string targetDb;
  LONG targetFolderNo = 0;
  std::string title;
  std::string ext;
  // A folder move: the moved folder's path and the receiving folder's path
  // (empty: the desktop itself), relative to their desktops.
  std::string sourcePath;
  std::string targetPath;
  LONG floor = 0;
  // Plain file names (no folder part) the operation adds or moves.
  std::vector<std::string> files;
  std::vector<IntentFile> moving;
  std::vector<IntentFile> made;
  // A folder move: the folders (of `moving` and `made`) it emptied.
  std::vector<IntentFile> emptied;
  std::vector<LONG> items;
  std::vector<IntentPage> pages;
};

// The text of a record, and its reading. The reading accepts nothing but
// what FormatIntentRecord writes: a damaged or foreign record is refused
// with the reason in *why.
std::string FormatIntentRecord(const IntentRecord& record);
bool ParseIntentRecord(const std::string& text, IntentRecord& record, std::string* why);

// A name of one file inside one folder: not empty, no folder separator,
// drive, wildcard or control character, not "." or "..", whole double-byte
// characters.
bool IsPlainFileName(const std::string& name);
// A folder row's path: empty, or plain names joined by "\".
bool IsRelativeFolderPath(const std::string& path);

// The settings folder of a desktop's main file ("C:\d\qx7.mdb" gives
// "C:\d\_qx7setting"); empty for a path without a folder.
std::string IntentFolderOf(const std::string& mainDbPath);

// The name under which the writer of record `id` makes its new entry
// number `n` (n >= 1) of extension `ext`, or with n == 0 its new folder:
// ".~qx<id>-<n>.<ext>", ".~qx<id>". No document is ever named so.
std::string IntentStagingName(const std::string& id, int n, const std::string& ext = "");
// Whether `name` is one of the entries IntentStagingName gives for `id`,
// or a temporary file the image layer makes beside one of them.
bool IsIntentStagingName(const std::string& id, const std::string& name);

// The identity text of the file or folder at a Windows path; empty when it
// cannot be read.
std::string ReadIntentIdentity(const std::string& path);

// The writer's side. Begin writes the record into the settings folder of
// each desktop named (one for an import or a move inside one desktop, two
// for a move between desktops) and holds it; Update rewrites it (an import
// learns the names of its pages one by one, always before it stores the
// page, and what it made as it makes it); Finish removes it. The destructor
// finishes a record not finished. The settings folder is reached without
// following a link: a record is never written elsewhere.
class CIntentRecord {
 public:
  CIntentRecord();
  ~CIntentRecord();
  CIntentRecord(const CIntentRecord&) = delete;
  CIntentRecord& operator=(const CIntentRecord&) = delete;

  // False when a record cannot be written (the operation must then not
  // start); the records written so far are removed again.
  bool Begin(const IntentRecord& record, const std::vector<std::string>& mainDbPaths);
  bool Update(const IntentRecord& record);
  void Finish();
  // Lets go of the record without removing it, as a writer that dies does:
  // the next open of its desktops carries the operation out or takes it
  // back. For a writer that could not undo its own failed operation.
  void Abandon();
  bool Active() const;
  const IntentRecord& Record() const { return m_record; }
  // The record's id (chosen by Begin), for its staging names.
  const std::string& Id() const { return m_id; }

 private:
  struct Place;
  std::vector<std::unique_ptr<Place>> m_places;
  IntentRecord m_record;
  std::string m_id;
};

// Recovery, run by every open of a desktop: each record in the desktop's
// settings folder whose writer is gone is carried out to its end or undone,
// then removed. A record that cannot be read, that is no regular file (a
// link, a FIFO), or that names files, folders or desktops that are not its
// desktops' own, is renamed "<name>.bad" and never followed. What was done
// is appended to `notes` (one line each).
void RecoverInterruptedOperations(CDesktopDb& db, std::vector<std::string>& notes);

// The folder of a desktop's documents (the folder of its desktop row), from
// its main file. A local or network desktop's main file lies in that
// folder; for a desktop of another place the filing store answers from its
// registrations. The resolver answers false for a main file that is no
// registered desktop; it is also asked whether the other desktop of a move
// is a registered one. Without a resolver only the first rule holds.
struct IntentDesktop {
  std::string root;       // the desktop's folder, without a trailing "\"
  std::string localPath;  // its per-user file, when it has one in use
  bool useLocal = false;
};
using IntentDesktopResolver = bool (*)(void* context, const std::string& mainDbPath,
                                       IntentDesktop& desktop);
void SetIntentDesktopResolver(IntentDesktopResolver resolver, void* context);
