// Intent records: an operation that changes the files and the rows of a
// desktop in several steps (an import that stores pages, a move between
// folders or desktops) first writes a small record into the settings folder
// of each desktop it changes, saying what it is about to do, and removes it
// when it is complete. A process that dies half-way leaves its record
// behind; the next open of either desktop finds it and finishes or undoes
// the operation, so that every document is whole in exactly one place.
//
// A record is the file "intent-<id>.qxi" in the desktop's settings folder
// ("_qx7setting" beside the main file), CP932 text, one "key=value" a line:
//
//   QXINTENT 1
//   operation=import | move | copy
//   stack=0 | 1
//   import:   desktop=<main file>  folder=<FolderNo>
//   move/copy: source=<main file>  sourcefolder=<FolderNo>  sourceitem=<ItemNo>
//              target=<main file>  targetfolder=<FolderNo>  title=<title>  ext=<ext>
//   file=<file name>        (one line per file the operation adds or moves)
//   end
//
// A copy is recorded in its target desktop, a move in both desktops (the
// same name and text), an import in the desktop that receives it.
//
// It is written under a temporary name, flushed and renamed into place. Its
// writer keeps it open for as long as it works, denying others to write it;
// the kernel lets go of that when the process dies, on a share as well as on
// a local disk (the same byte-range locks the database files rely on). A
// record that another process holds open is never touched.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CDesktopDb;

enum class IntentOperation { Import, Move, Copy };

struct IntentRecord {
  IntentOperation operation = IntentOperation::Import;
  bool stack = false;
  // An import: the desktop and the folder that receive the files.
  // A move or copy: the source (also the import's desktop) and the target.
  std::string sourceDb;
  LONG sourceFolderNo = 0;
  LONG sourceItemNo = 0;
  std::string targetDb;
  LONG targetFolderNo = 0;
  std::string title;
  std::string ext;
  // Plain file names (no folder part) the operation adds or moves.
  std::vector<std::string> files;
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

// The settings folder of a desktop's main file ("C:\d\qx7.mdb" gives
// "C:\d\_qx7setting"); empty for a path without a folder.
std::string IntentFolderOf(const std::string& mainDbPath);

// The writer's side. Begin writes the record into the settings folder of
// each desktop named (one for an import or a move inside one desktop, two
// for a move between desktops) and holds it; Update rewrites it (an import
// learns the names of its pages one by one, always before it stores the
// page); Finish removes it. The destructor finishes a record not finished.
class CIntentRecord {
 public:
  CIntentRecord() = default;
  ~CIntentRecord();
  CIntentRecord(const CIntentRecord&) = delete;
  CIntentRecord& operator=(const CIntentRecord&) = delete;

  // False when a record cannot be written (the operation must then not
  // start); the records written so far are removed again.
  bool Begin(const IntentRecord& record, const std::vector<std::string>& mainDbPaths);
  bool Update(const IntentRecord& record);
  void Finish();
  bool Active() const { return !m_places.empty(); }
  const IntentRecord& Record() const { return m_record; }

 private:
  struct Place {
    std::string path;  // the record's file
    HANDLE handle = nullptr;
  };
  std::vector<Place> m_places;
  IntentRecord m_record;
};

// Recovery, run by every open of a desktop: each record in the desktop's
// settings folder whose writer is gone is carried out to its end or undone,
// then removed. A record that cannot be read, or that names files, folders or
// desktops that are not its desktops' own, is renamed "<name>.bad" and never
// followed. What was done is appended to `notes` (one line each).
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
