// Recovery of the operations whose process died half-way, from the intent
// records they left in the desktops' settings folders.
//
// An import is kept when its rows are complete (every page has its file and
// row and, for several pages, the pages form one stack of exactly those
// pages), and undone otherwise: its rows (with the stack) and its files go.
// A move or copy is finished when the target's rows were committed (the
// target folder holds the item under its title; inside one desktop a moved
// item's row names the target folder), and undone otherwise: the files go
// back to the source folder, or a copy's files are removed. Finishing a move
// brings any file still in the source folder over and deletes the source's
// rows. A folder move is finished when the target holds its folder rows and
// undone otherwise. The pages of a scan run are stacked when they are not.
//
// Only what the dead writer provably made is taken back or removed: a file
// whose identity the record gives (or that lies under a staging name of the
// record's own), a row that names such a file and that the writer made.
// Everything else is left as it is. What cannot be proven now (a folder
// moved away, or swapped for a link, while the recovery runs) keeps the
// record, so that a later open finishes the work once it can: a record goes
// only when its end is proven.
//
// Every file is reached from the desktop's folder held open, through its
// folder row's path, one component at a time and never through a link: the
// desktop's folder comes from the desktop being opened (or from the
// registrations), never from the record, so a record cannot make the
// recovery touch anything outside its desktops' folders. A move between two
// desktops is recorded in both; the other desktop is changed only when it is
// a registered one and holds the same record.
#include <algorithm>
#include <cstdio>
#include <set>

#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/held_folder.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/log.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "store/folder_transfer.h"
#include "store/intent_record.h"
#include "store/stack_changes.h"
#include "store/stack_row.h"

namespace {

using platform::fs::CHeldFolder;
using platform::fs::EntryKind;
using platform::fs::FileIdentity;

constexpr DWORD kMaxRecordBytes = 4 * 1024 * 1024;
constexpr std::size_t kIdLength = 16;
constexpr LONG kStackType = 1;  // ItemType of a stack's row

IntentDesktopResolver g_resolver = nullptr;
void* g_resolverContext = nullptr;
// The other desktop of a move is opened while a record is recovered; its
// own records wait for its own open.
thread_local int g_recovering = 0;

bool SamePath(const std::string& a, const std::string& b) {
  return MakeUpperSjis(a) == MakeUpperSjis(b);
}

// The position of the last `wanted`, stepping over double-byte characters.
std::size_t FindLastOf(const std::string& text, char wanted) {
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (platform::text::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == wanted) {
      found = i;
    }
  }
  return found;
}

bool ResolveDesktop(const std::string& mainDbPath, bool own, IntentDesktop& desktop) {
  desktop = IntentDesktop();
  if (g_resolver && g_resolver(g_resolverContext, mainDbPath, desktop))
    return !desktop.root.empty();
  if (!own) return false;
  // A local or network desktop: the main file lies in the desktop's folder.
  const std::size_t slash = FindLastOf(mainDbPath, '\\');
  if (slash == std::string::npos) return false;
  if (!SamePath(mainDbPath.substr(slash + 1), kMainDbName)) return false;
  desktop.root = mainDbPath.substr(0, slash);
  return true;
}

void SplitName(const std::string& name, std::string& title, std::string& ext) {
  const std::size_t dot = FindLastOf(name, '.');
  title = dot == std::string::npos ? name : name.substr(0, dot);
  ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Splits a folder path into the path of its parent and its last name.
void SplitFolderPath(const std::string& path, std::string& parent, std::string& name) {
  const std::size_t slash = FindLastOf(path, '\\');
  parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::string* IdentityOf(const std::vector<IntentFile>& files, const std::string& name) {
  for (const IntentFile& file : files) {
    if (file.name == name) return &file.identity;
  }
  return nullptr;
}

// Whether `name` in `dir` is the file (folder) of that identity.
bool IsThe(const CHeldFolder& dir, const std::string& name, const std::string* identity,
           EntryKind kind = EntryKind::File) {
  FileIdentity found;
  return identity && dir.Look(name, &found) == kind && found.Text() == *identity;
}

enum class Reach { Ok, NoRow, NoFolder };

// The directory of a folder row, reached below the desktop's folder.
Reach OpenFolderDir(CDesktopDb& db, const CHeldFolder& root, LONG folderNo, CHeldFolder& dir) {
  FolderRecord folder;
  folder.FolderNo = folderNo;
  if (!db.GetFolder(folder) || folder.FolderNo == 0) return Reach::NoRow;
  if (!IsRelativeFolderPath(folder.Path) || !dir.OpenBelow(root, folder.Path))
    return Reach::NoFolder;
  return Reach::Ok;
}

// What the note says of a folder not reached. A folder whose row is gone
// settles the record; one whose directory is not there, or is a link, may
// have been moved away for a while, with what the record is about: the
// record stays for the next open (false).
bool Unreachable(Reach reach, const std::string& what, std::string& note) {
  note = "an interrupted " + what + ": " +
         (reach == Reach::NoRow ? "its folder is gone"
                                : "its folder cannot be reached without following a link; "
                                  "nothing was changed, the next open tries again");
  return reach == Reach::NoRow;
}

// Removes what the writer of record `id` (of an interrupted `what`) left
// under its staging names. A link under one of them is not followed, and
// may stand in the place of what the writer left there while that is moved
// away: the record then stays for the next open (false, with the note).
bool RemoveStaging(const CHeldFolder& dir, const std::string& id, const std::string& what,
                   std::string& note) {
  bool removed = true, linked = false;
  for (const std::string& name : dir.Names()) {
    if (!IsIntentStagingName(id, name)) continue;
    const EntryKind kind = dir.Look(name);
    if (kind == EntryKind::File) removed = dir.RemoveFile(name) && removed;
    if (kind == EntryKind::Folder) removed = dir.RemoveTree(name) && removed;
    linked = linked || kind == EntryKind::Link;
  }
  if (linked)
    note = "an interrupted " + what +
           ": a link stands under its staging name; what it left there cannot be proven "
           "removed, the next open tries again";
  return removed && !linked;
}

// The row of the folder that names `name`; ItemNo 0 when none.
bool RowNaming(CDesktopDb& db, LONG folderNo, const std::string& name, ItemRecord& row) {
  row = ItemRecord();
  std::string title, ext;
  SplitName(name, title, ext);
  LONG found = 0, itemNo = 0;
  if (!db.FindItemByName(folderNo, title, ext, &found, &itemNo)) return false;
  if (!found || itemNo <= 0) return true;
  row.ItemNo = itemNo;
  if (!db.GetItem(row)) return false;
  return true;
}

bool ReadStackPageNumbers(CDesktopDb& db, LONG stackNo, std::vector<LONG>& pages) {
  pages.clear();
  std::vector<ItemRecord> rows;
  if (!ReadStackPages(db, stackNo, rows)) return false;
  for (const ItemRecord& page : rows) pages.push_back(page.ItemNo);
  return true;
}

// ---- an import ----

// True when the record is settled (kept or undone), false when something
// failed and the record must stay for the next open.
bool RecoverImport(CDesktopDb& db, const CHeldFolder& root, const IntentRecord& record,
                   const std::string& id, std::string& note) {
  CHeldFolder dir;
  const Reach reach = OpenFolderDir(db, root, record.sourceFolderNo, dir);
  if (reach != Reach::Ok) return Unreachable(reach, "import", note);
  // What the import made: each page's file by its identity, and the row
  // naming it, when the import recorded it or numbered it above the floor.
  struct Page {
    std::string name;
    const std::string* identity = nullptr;
    bool proven = false;
    ItemRecord row;       // ItemNo 0: no row of the import's
    bool others = false;  // a row the import did not make names the file
  };
  std::vector<Page> pages;
  std::set<LONG> own;
  for (const std::string& name : record.files) {
    Page page;
    page.name = name;
    page.identity = IdentityOf(record.made, name);
    page.proven = IsThe(dir, name, page.identity);
    if (page.proven) {
      if (!RowNaming(db, record.sourceFolderNo, name, page.row)) return false;
      const bool made =
          page.row.ItemNo > 0 && page.row.FolderNo == record.sourceFolderNo &&
          page.row.ItemType != kStackType &&
          (page.row.ItemNo > record.floor || std::find(record.items.begin(), record.items.end(),
                                                       page.row.ItemNo) != record.items.end());
      if (!made) {
        page.others = page.row.ItemNo > 0;
        page.row = ItemRecord();
      }
      if (page.row.ItemNo > 0) own.insert(page.row.ItemNo);
    }
    pages.push_back(page);
  }
  bool complete = !pages.empty();
  for (const Page& page : pages) complete = complete && page.proven && page.row.ItemNo > 0;
  if (complete && record.stack) {
    const LONG mother = pages.front().row.MotherItemNo;
    for (const Page& page : pages) complete = complete && page.row.MotherItemNo == mother;
    ItemRecord stack;
    stack.ItemNo = mother;
    complete = complete && mother > record.floor && db.GetItem(stack) && stack.ItemNo == mother &&
               stack.ItemType == kStackType && stack.FolderNo == record.sourceFolderNo &&
               db.CountStackPages(mother) == static_cast<LONG>(pages.size());
  } else if (complete) {
    complete = pages.size() == 1 && pages.front().row.MotherItemNo == 0;
  }
  if (complete) {
    if (!RemoveStaging(dir, id, "import", note)) return false;
    note = "an interrupted import was complete and is kept";
    return true;
  }
  // A stack is taken back only when the import made it of its own pages
  // alone; pages of a stack it did not make stay with their files.
  std::set<LONG> stacksDone, kept;
  for (const Page& page : pages) {
    const LONG mother = page.row.MotherItemNo;
    if (page.row.ItemNo <= 0 || mother <= 0 || stacksDone.count(mother)) continue;
    stacksDone.insert(mother);
    ItemRecord stack;
    stack.ItemNo = mother;
    std::vector<LONG> stackPages;
    if (!db.GetItem(stack) || !ReadStackPageNumbers(db, mother, stackPages)) return false;
    bool ours = mother > record.floor && stack.ItemNo == mother && stack.ItemType == kStackType &&
                stack.FolderNo == record.sourceFolderNo;
    for (LONG number : stackPages) ours = ours && own.count(number) > 0;
    if (ours) {
      if (!db.DeleteItem(mother)) return false;
    } else {
      for (LONG number : stackPages) kept.insert(number);
    }
  }
  int left = 0;
  for (const Page& page : pages) {
    if (page.row.ItemNo > 0 && kept.count(page.row.ItemNo)) continue;
    if (page.row.ItemNo > 0) {
      if (!db.DeleteItem(page.row.ItemNo)) return false;
      db.DeleteText(page.row.ItemNo);
    }
    // A file that a row the import did not make names stays with that row.
    if (page.proven && !page.others) {
      FileIdentity identity;
      FileIdentity::Parse(*page.identity, identity);
      if (!dir.RemoveFile(page.name, &identity)) return false;
    } else if (dir.Look(page.name) != EntryKind::Missing) {
      ++left;
    }
  }
  if (!RemoveStaging(dir, id, "import", note)) return false;
  note = "an interrupted import was undone";
  if (left > 0)
    note += "; " + std::to_string(left) + " file(s) of its names it had not made were left alone";
  return true;
}

// ---- the pages of a scan run ----

bool RecoverStack(CDesktopDb& db, const CHeldFolder& root, const IntentRecord& record,
                  std::string& note) {
  CHeldFolder dir;
  const Reach reach = OpenFolderDir(db, root, record.sourceFolderNo, dir);
  if (reach != Reach::Ok) return Unreachable(reach, "scan run", note);
  std::vector<LONG> loose;
  bool stacked = false;
  for (const IntentPage& page : record.pages) {
    ItemRecord row;
    row.ItemNo = page.itemNo;
    if (!db.GetItem(row)) return false;
    if (row.ItemNo != page.itemNo || row.FolderNo != record.sourceFolderNo ||
        row.ItemType == kStackType || row.Title + "." + row.Ext != page.file.name ||
        !IsThe(dir, page.file.name, &page.file.identity))
      continue;
    if (row.MotherItemNo != 0) {
      stacked = true;
    } else if (std::find(loose.begin(), loose.end(), row.ItemNo) == loose.end()) {
      loose.push_back(row.ItemNo);
    }
  }
  if (stacked) {
    note = "the pages of an interrupted scan run had been stacked";
    return true;
  }
  if (loose.size() < 2) {
    note = "an interrupted scan run left no pages to stack";
    return true;
  }
  ItemRecord stack =
      NewStackRow(record.title, record.sourceFolderNo, static_cast<LONG>(loose.size()));
  if (!db.StackItems(loose.data(), static_cast<LONG>(loose.size()), stack)) return false;
  ThumbPosRecord position;
  position.ItemNo = stack.ItemNo;
  db.WriteThumbPos(position);
  note = "the pages of an interrupted scan run were stacked";
  return true;
}

// ---- a move or a copy ----

// `source` is null for a copy whose source desktop is not at hand.
bool RecoverTransfer(CDesktopDb* sourceDb, const CHeldFolder& sourceRoot, CDesktopDb& target,
                     const CHeldFolder& targetRoot, const IntentRecord& record, std::string& note) {
  const bool sameDesktop = sourceDb == &target;
  const bool copy = record.operation == IntentOperation::Copy;
  const char* what = copy ? "copy" : "move";
  CHeldFolder sourceDir, targetDir;
  Reach reach = OpenFolderDir(target, targetRoot, record.targetFolderNo, targetDir);
  if (reach == Reach::Ok && sourceDb) {
    const Reach sourceReach =
        OpenFolderDir(*sourceDb, sourceRoot, record.sourceFolderNo, sourceDir);
    // A copy's source only shows which copies are whole.
    if (!copy) reach = sourceReach;
  }
  if (!copy && !sourceDb) reach = Reach::NoRow;
  CDesktopDb& source = sourceDb ? *sourceDb : target;
  if (reach != Reach::Ok) return Unreachable(reach, what, note);
  if (sameDesktop && record.sourceFolderNo == record.targetFolderNo) {
    note = std::string("an interrupted ") + what + " names one folder twice";
    return true;
  }
  bool committed = false;
  if (sameDesktop && !copy) {
    ItemRecord item;
    item.ItemNo = record.sourceItemNo;
    if (!source.GetItem(item)) return false;
    committed = item.ItemNo != 0 && item.FolderNo == record.targetFolderNo;
  } else {
    LONG found = 0, itemNo = 0;
    const bool looked =
        record.stack ? target.FindStackByTitle(record.targetFolderNo, record.title, &found, &itemNo)
                     : target.FindItemByName(record.targetFolderNo, record.title, record.ext,
                                             &found, &itemNo);
    if (!looked) return false;
    committed = found != 0 && itemNo > 0;
  }
  if (committed && !copy && !sameDesktop) {
    ItemRecord item;
    item.ItemNo = record.sourceItemNo;
    if (!source.GetItem(item)) return false;
    if (item.ItemNo != 0 && item.FolderNo == record.sourceFolderNo && item.Title == record.title &&
        !source.DeleteItem(item.ItemNo))
      return false;
  }
  int left = 0;
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    const std::string& name = record.files[i];
    const std::string& moving = record.moving[i].identity;
    const std::string* made = IdentityOf(record.made, name);
    FileIdentity inSource, inTarget;
    const bool hasSource = sourceDir.Look(name, &inSource) == EntryKind::File;
    const bool hasTarget = targetDir.Look(name, &inTarget) == EntryKind::File;
    const bool original = hasSource && inSource.Text() == moving;
    const bool targetMade =
        hasTarget && (inTarget.Text() == moving || (made && inTarget.Text() == *made));
    // A file in the target that no target row names and whose bytes are
    // the start of the original's is the copy's, cut short or whole.
    const auto copyOfOriginal = [&] {
      ItemRecord named;
      if (!RowNaming(target, record.targetFolderNo, name, named)) return false;
      return named.ItemNo == 0 && original && targetDir.IsStartOf(name, sourceDir, name);
    };
    bool ok = true;
    if (copy) {
      if (!committed && hasTarget && (targetMade || copyOfOriginal()))
        ok = targetDir.RemoveFile(name, &inTarget);
    } else if (committed) {
      // The target's rows were written after every file had arrived whole.
      if (hasSource && hasTarget) {
        if (original && inTarget.size == inSource.size &&
            targetDir.IsStartOf(name, sourceDir, name))
          ok = sourceDir.RemoveFile(name, &inSource);
        else
          ++left;
      } else if (hasSource) {
        if (original)
          ok = sourceDir.MoveFile(name, targetDir, name);
        else
          ++left;
      }
    } else {
      // A copy across volumes may have been cut short: the source's is whole.
      if (hasSource && hasTarget) {
        if (copyOfOriginal())
          ok = targetDir.RemoveFile(name, &inTarget);
        else
          ++left;
      } else if (hasTarget) {
        if (targetMade)
          ok = targetDir.MoveFile(name, sourceDir, name);
        else
          ++left;
      }
    }
    if (!ok) return false;
  }
  if (copy)
    note = committed ? "an interrupted copy was complete and is kept"
                     : "an interrupted copy was undone";
  else
    note = committed ? "an interrupted move was finished" : "an interrupted move was undone";
  if (left > 0)
    note += "; " + std::to_string(left) + " file(s) it had not made or moved were left alone";
  return true;
}

// ---- a folder move ----

// Opens the folder `name` of `dir` when it is the folder of that identity.
bool OpenProven(const CHeldFolder& dir, const std::string& name, const std::string& identity,
                CHeldFolder& folder) {
  FileIdentity expected;
  return FileIdentity::Parse(identity, expected) && OpenProvenFolder(dir, name, expected, folder);
}

// Removes the folder `name` of `dir`, which must be the folder `identity`,
// with all it holds, modelled on `model` (see CHeldFolder::EmptyFolder).
bool RemoveProven(const CHeldFolder& dir, const std::string& name, const std::string& identity,
                  const CHeldFolder* model) {
  FileIdentity expected;
  return FileIdentity::Parse(identity, expected) && dir.EmptyFolder(name, expected, model) &&
         dir.RemoveEmptyFolder(name, expected);
}

// A folder move is finished or undone only as far as each step can be
// proven: the folder moved or removed is the one whose identity the record
// gives, found in its place; a folder that is in neither of its places, or
// a part of it that is not what it should be, leaves everything as it is
// with the record, for a later open. A folder that is gone is proven gone
// only when the record says it was emptied first: only then can nothing of
// it be somewhere else.
bool RecoverFolderMove(CDesktopDb& source, const CHeldFolder& sourceRoot, CDesktopDb& target,
                       const CHeldFolder& targetRoot, const IntentRecord& record,
                       const std::string& id, std::string& note) {
  const bool sameDesktop = &source == &target;
  std::string parentPath, name;
  SplitFolderPath(record.sourcePath, parentPath, name);
  const std::string newPath = record.targetPath.empty() ? name : record.targetPath + "\\" + name;
  const auto later = [&](const char* why) {
    note = std::string("an interrupted folder move: ") + why +
           "; nothing more was changed, the next open tries again";
    return false;
  };
  CHeldFolder from, to;
  if (!from.OpenBelow(sourceRoot, parentPath) || !to.OpenBelow(targetRoot, record.targetPath))
    return later("its folders cannot be reached without following a link");
  const std::string& moving = record.moving.front().identity;
  if (sameDesktop) {
    FolderRecord top;
    top.FolderNo = record.sourceFolderNo;
    if (!source.GetFolder(top)) return false;
    if (top.FolderNo == 0) {
      note = "an interrupted folder move: its folder is gone";
      return true;
    }
    const bool committed = SamePath(top.Path, newPath);
    const bool atOld = IsThe(from, name, &moving, EntryKind::Folder);
    const bool atNew = IsThe(to, name, &moving, EntryKind::Folder);
    // The move only ever renames the folder: in neither place, it was
    // moved away, and may come back.
    if (!atOld && !atNew) return later("its folder is in neither of its places");
    const CHeldFolder* out = committed && atOld && !atNew    ? &from
                             : !committed && atNew && !atOld ? &to
                                                             : nullptr;
    if (out) {
      const CHeldFolder& into = out == &from ? to : from;
      if (!out->Rename(name, into, name))
        return later("its folder cannot be moved to where its rows say it is");
      // What went is the folder proven a moment ago, unless someone swapped
      // it meanwhile: then what went comes back.
      if (!IsThe(into, name, &moving, EntryKind::Folder)) {
        into.Rename(name, *out, name);
        return later("its folder changed while it was moved");
      }
    }
    note = committed ? "an interrupted folder move was finished"
                     : "an interrupted folder move was undone";
    return true;
  }
  const auto emptied = [&](const std::string& identity) {
    return std::any_of(record.emptied.begin(), record.emptied.end(),
                       [&](const IntentFile& file) { return file.identity == identity; });
  };
  FolderRecord moved;
  if (!FindFolderRow(target, newPath, moved)) return false;
  const bool committed = moved.FolderNo > record.floor;
  if (!committed) {
    // The copy goes, from under its staging name or from its place; a copy
    // not yet made (no identity written) is an empty staging folder.
    if (!record.made.empty()) {
      const std::string& made = record.made.front().identity;
      const std::string staging = IntentStagingName(id, 0);
      const bool staged = IsThe(to, staging, &made, EntryKind::Folder);
      const bool inPlace = IsThe(to, name, &made, EntryKind::Folder);
      if (staged || inPlace) {
        // What the copy may hold shows in the folder it was copied from,
        // which the move had not touched yet.
        CHeldFolder original;
        const bool modelled = OpenProven(from, name, moving, original);
        if (!modelled && !emptied(made))
          return later("the folder its copy was made of cannot be proven");
        if (!RemoveProven(to, staged ? staging : name, made, modelled ? &original : nullptr))
          return later("its copy changed while it was taken back");
      } else if (!emptied(made)) {
        // Away (another folder, a link or nothing in its place): it may come back.
        return later("its copy cannot be proven");
      }
    } else if (const EntryKind staged = to.Look(IntentStagingName(id, 0));
               staged == EntryKind::Link || staged == EntryKind::Other) {
      // Its staging folder, made before its identity was written, may be
      // away for a while, a link in its place.
      return later("its staging folder cannot be proven");
    }
    if (!RemoveStaging(to, id, "folder move", note)) return false;
    note = "an interrupted folder move was undone";
    return true;
  }
  // The target holds the folder's rows: the source goes, rows and folder,
  // when it is the folder that was moved and whole, which its copy in the
  // target shows.
  FolderRecord top;
  top.FolderNo = record.sourceFolderNo;
  if (!source.GetFolder(top)) return false;
  const bool rowsLeft = top.FolderNo != 0 && SamePath(top.Path, record.sourcePath);
  const EntryKind there = from.Look(name);
  if (there == EntryKind::Missing && !emptied(moving))
    return later("its source folder is not where it was");
  if (there != EntryKind::Missing && !IsThe(from, name, &moving, EntryKind::Folder))
    return later("its source folder cannot be proven (something else stands in its place)");
  CHeldFolder copy;
  if (there != EntryKind::Missing && !emptied(moving) &&
      (record.made.empty() || !OpenProven(to, name, record.made.front().identity, copy)))
    return later("its copy is not where its rows are");
  if (rowsLeft && !DeleteFolderRows(source, record.sourcePath)) return false;
  if (there != EntryKind::Missing &&
      !RemoveProven(from, name, moving, copy.IsOpen() ? &copy : nullptr))
    return later("its source folder changed while it was removed");
  if (!RemoveStaging(to, id, "folder move", note)) return false;
  note = "an interrupted folder move was finished";
  return true;
}

// ---- records on disk ----

// Opens a record for its recovery, denying others to read or write it.
// Null with *busy when its writer (or another recovery) still holds it; null
// with *foreign when it is no regular file (a link, a FIFO, a folder).
HANDLE TakeRecord(const CHeldFolder& settings, const std::string& name, bool* busy, bool* foreign) {
  *busy = *foreign = false;
  EntryKind kind = EntryKind::Missing;
  HANDLE file = settings.OpenFile(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                  OPEN_EXISTING, &kind);
  if (file != INVALID_HANDLE_VALUE) return file;
  *busy = GetLastError() == ERROR_SHARING_VIOLATION;
  *foreign = kind == EntryKind::Link || kind == EntryKind::Other || kind == EntryKind::Folder;
  return nullptr;
}

bool ReadRecord(HANDLE file, std::string& text) {
  text.clear();
  char buffer[8192];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
    if (text.size() > kMaxRecordBytes) return false;
  }
  return true;
}

void Report(std::vector<std::string>& notes, const std::string& name, const std::string& text) {
  notes.push_back(name + ": " + text);
  platform::ui::LogLine("Quillary: intent record " + platform::text::ToUtf8Lossy(name) + ": " +
                        platform::text::ToUtf8Lossy(text));
}

void SetAside(const CHeldFolder& settings, const std::string& name, HANDLE file,
              std::vector<std::string>& notes, const std::string& why) {
  settings.RenameOver(name, name + ".bad");
  if (file) CloseHandle(file);
  Report(notes, name, "set aside, not followed (" + why + ")");
}

void RemoveRecord(const CHeldFolder& settings, const std::string& name, HANDLE file) {
  settings.RemoveFile(name);
  CloseHandle(file);
}

// The id of a record's name "intent-<id>.qxi" (<id> as the writer makes
// it); empty for any other name.
std::string IdOfRecord(const std::string& name) {
  const std::string prefix = "intent-", suffix = ".qxi";
  if (name.size() != prefix.size() + kIdLength + suffix.size() ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return {};
  const std::string id = name.substr(prefix.size(), kIdLength);
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  return id;
}

bool OpenSettingsFolder(const std::string& mainDbPath, CHeldFolder& settings,
                        std::string* problem) {
  const std::string path = IntentFolderOf(mainDbPath);
  const std::size_t slash = FindLastOf(path, '\\');
  if (slash == std::string::npos) return false;
  std::string folder = path.substr(0, slash);
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  CHeldFolder main;
  if (!main.Open(folder)) return false;
  if (settings.OpenBelow(main, path.substr(slash + 1))) return true;
  if (problem && GetLastError() == ERROR_ACCESS_DENIED)
    *problem = "the settings folder is a link or no folder: not followed";
  return false;
}

// Whether record `a` knows all `b` knows: its files made and folders
// emptied begin with those of `b`.
bool KnowsAllOf(const IntentRecord& a, const IntentRecord& b) {
  const auto begins = [](const std::vector<IntentFile>& longer,
                         const std::vector<IntentFile>& shorter) {
    return longer.size() >= shorter.size() &&
           std::equal(shorter.begin(), shorter.end(), longer.begin());
  };
  return begins(a.made, b.made) && begins(a.emptied, b.emptied);
}

// Whether two records in two desktops are the same record: the same in
// every line, but that one may know of more files made or folders emptied
// than the other (the writer died between rewriting the one and the
// other).
bool AreTwins(const IntentRecord& a, const IntentRecord& b) {
  if (!KnowsAllOf(a, b) && !KnowsAllOf(b, a)) return false;
  IntentRecord left = a, right = b;
  left.made.clear();
  right.made.clear();
  left.emptied.clear();
  right.emptied.clear();
  return FormatIntentRecord(left) == FormatIntentRecord(right);
}

// Recovers one record of `db`'s settings folder (held through `file`).
void RecoverRecord(CDesktopDb& db, const CHeldFolder& settings, const std::string& name,
                   HANDLE file, std::vector<std::string>& notes) {
  std::string text, why;
  IntentRecord record;
  const std::string id = IdOfRecord(name);
  if (id.empty()) return SetAside(settings, name, file, notes, "not a record name of ours");
  if (!ReadRecord(file, text)) return SetAside(settings, name, file, notes, "too large");
  if (!ParseIntentRecord(text, record, &why)) return SetAside(settings, name, file, notes, why);

  const std::string& own = db.GetMainDbPath();
  IntentDesktop ownDesktop;
  CHeldFolder ownRoot;
  if (!ResolveDesktop(own, true, ownDesktop) || !ownRoot.Open(ownDesktop.root)) {
    CloseHandle(file);
    return Report(notes, name, "left for later: the desktop's folder is not known here");
  }
  std::string note;
  const auto settle = [&](bool settled) {
    if (!settled) {
      CloseHandle(file);
      return Report(notes, name, "left for later: " + (note.empty() ? db.GetErrorText() : note));
    }
    RemoveRecord(settings, name, file);
    Report(notes, name, note);
  };
  if (record.operation == IntentOperation::Import || record.operation == IntentOperation::Stack) {
    if (!SamePath(record.sourceDb, own))
      return SetAside(settings, name, file, notes, "an import into another desktop");
    return settle(record.operation == IntentOperation::Import
                      ? RecoverImport(db, ownRoot, record, id, note)
                      : RecoverStack(db, ownRoot, record, note));
  }

  const bool ownIsSource = SamePath(record.sourceDb, own);
  const bool ownIsTarget = SamePath(record.targetDb, own);
  if (!ownIsSource && !ownIsTarget)
    return SetAside(settings, name, file, notes, "a move between other desktops");
  if (record.operation == IntentOperation::Copy) {
    // A copy's record lies in its target only.
    if (!ownIsTarget) return SetAside(settings, name, file, notes, "a copy into another desktop");
    if (!ownIsSource) {
      // Its source is only read: what its files were shows which copies
      // are whole; without that desktop only the copies' own identities
      // prove them.
      IntentDesktop other;
      CHeldFolder otherRoot;
      CDesktopDb otherDb;
      if (ResolveDesktop(record.sourceDb, false, other) && otherRoot.Open(other.root)) {
        ++g_recovering;
        if (!otherDb.OpenDesktopDb(other.localPath, record.sourceDb, other.useLocal))
          otherRoot.Close();
        --g_recovering;
      }
      const bool settled = RecoverTransfer(otherRoot.IsOpen() ? &otherDb : nullptr, otherRoot, db,
                                           ownRoot, record, note);
      if (otherDb.IsOpen()) otherDb.Close();
      return settle(settled);
    }
    return settle(RecoverTransfer(&db, ownRoot, db, ownRoot, record, note));
  }
  if (ownIsSource && ownIsTarget) {
    return settle(record.operation == IntentOperation::FolderMove
                      ? RecoverFolderMove(db, ownRoot, db, ownRoot, record, id, note)
                      : RecoverTransfer(&db, ownRoot, db, ownRoot, record, note));
  }

  const std::string& otherPath = ownIsSource ? record.targetDb : record.sourceDb;
  IntentDesktop other;
  CHeldFolder otherRoot;
  if (!ResolveDesktop(otherPath, false, other) || !otherRoot.Open(other.root)) {
    // Another user's desktop, or one this program does not know: the
    // record waits for the program that knows both.
    CloseHandle(file);
    return Report(notes, name, "left for later: the other desktop is not registered here");
  }
  // Its twin in the other desktop is held too, so that no recovery there
  // runs at the same time. The writer put the record in both desktops
  // before the first file moved and removes them only after the last
  // step, so a record without its twin belongs to a move that had not
  // begun or had ended: nothing is to be done. Only a twin of the same
  // text lets the recovery change the other desktop: whoever can write
  // one desktop's settings folder cannot move files out of, or into,
  // another desktop of the user's with it.
  CHeldFolder otherSettings;
  bool busy = false, foreign = false;
  HANDLE twin = nullptr;
  std::string problem;
  if (OpenSettingsFolder(otherPath, otherSettings, &problem))
    twin = TakeRecord(otherSettings, name, &busy, &foreign);
  if (busy) {
    CloseHandle(file);
    return;
  }
  // A settings folder that is a link may be one moved away for a while,
  // with the twin in it: nothing shows whether the move had begun. So may
  // a missing one, in either desktop: the twin may be away with it. (A
  // writer that died after it wrote the target's record, before it made
  // the source's settings folder, leaves a record that waits for that
  // folder.)
  if (!problem.empty() || !otherSettings.IsOpen()) {
    CloseHandle(file);
    if (problem.empty()) problem = "the settings folder is not there";
    return Report(notes, name, "left for later: in the other desktop, " + problem);
  }
  if (!twin) {
    if (foreign) return SetAside(settings, name, file, notes, "its twin is no regular file");
    RemoveRecord(settings, name, file);
    return Report(notes, name, "a move between desktops that had not begun or had ended");
  }
  std::string twinText;
  IntentRecord twinRecord;
  if (!ReadRecord(twin, twinText) || !ParseIntentRecord(twinText, twinRecord, nullptr) ||
      !AreTwins(record, twinRecord)) {
    CloseHandle(twin);
    return SetAside(settings, name, file, notes, "its twin in the other desktop differs");
  }
  // The writer rewrites one desktop's record after the other's: what it
  // made or emptied last may be known to one of them only.
  if (!KnowsAllOf(record, twinRecord)) record = twinRecord;
  CDesktopDb otherDb;
  ++g_recovering;
  const bool opened = otherDb.OpenDesktopDb(other.localPath, otherPath, other.useLocal);
  --g_recovering;
  bool settled = false;
  if (opened) {
    CDesktopDb& sourceDb = ownIsSource ? db : otherDb;
    CDesktopDb& targetDb = ownIsSource ? otherDb : db;
    const CHeldFolder& sourceRoot = ownIsSource ? ownRoot : otherRoot;
    const CHeldFolder& targetRoot = ownIsSource ? otherRoot : ownRoot;
    settled = record.operation == IntentOperation::FolderMove
                  ? RecoverFolderMove(sourceDb, sourceRoot, targetDb, targetRoot, record, id, note)
                  : RecoverTransfer(&sourceDb, sourceRoot, targetDb, targetRoot, record, note);
    if (!settled && note.empty())
      note = db.GetErrorText().empty() ? otherDb.GetErrorText() : db.GetErrorText();
    otherDb.Close();
  } else {
    note = "the other desktop does not open";
  }
  if (!settled) {
    CloseHandle(twin);
    CloseHandle(file);
    return Report(notes, name, "left for later: " + note);
  }
  RemoveRecord(otherSettings, name, twin);
  RemoveRecord(settings, name, file);
  Report(notes, name, note);
}

bool EndsWith(const std::string& name, const char* suffix) {
  const std::size_t length = std::char_traits<char>::length(suffix);
  return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

}  // namespace

void SetIntentDesktopResolver(IntentDesktopResolver resolver, void* context) {
  g_resolver = resolver;
  g_resolverContext = context;
}

void RecoverInterruptedOperations(CDesktopDb& db, std::vector<std::string>& notes) {
  if (g_recovering > 0 || !db.IsOpen()) return;
  CHeldFolder settings;
  std::string problem;
  if (!OpenSettingsFolder(db.GetMainDbPath(), settings, &problem)) {
    if (!problem.empty()) Report(notes, "_qx7setting", problem);
    return;
  }
  std::vector<std::string> records, temporaries;
  for (const std::string& name : settings.Names()) {
    if (name.compare(0, 7, "intent-") != 0) continue;
    if (EndsWith(name, ".qxi")) records.push_back(name);
    if (EndsWith(name, ".tmp")) temporaries.push_back(name);
  }
  std::sort(records.begin(), records.end());
  // A record that was never put in place: its writer changed nothing yet.
  for (const std::string& name : temporaries) {
    bool busy = false, foreign = false;
    if (HANDLE file = TakeRecord(settings, name, &busy, &foreign))
      RemoveRecord(settings, name, file);
    else if (foreign)
      SetAside(settings, name, nullptr, notes, "no regular file");
  }
  for (const std::string& name : records) {
    bool busy = false, foreign = false;
    HANDLE file = TakeRecord(settings, name, &busy, &foreign);
    if (foreign) {
      SetAside(settings, name, nullptr, notes, "no regular file");
      continue;
    }
    if (!file) continue;  // its writer is at work, or it is gone
    RecoverRecord(db, settings, name, file, notes);
  }
}
