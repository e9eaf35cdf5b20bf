// Recovery of the operations whose process died half-way, from the intent
// records they left in the desktops' settings folders.
//
// An import is kept when its rows are complete (every page has its row and,
// for several pages, the pages form one stack of exactly those pages), and
// undone otherwise: its rows (with the stack) and its files go. A move or
// copy is finished when the target's rows were committed (the target folder
// holds the item under its title; inside one desktop a moved item's row
// names the target folder), and undone otherwise: the files go back to the
// source folder, or a copy's files are removed. Finishing a move brings any
// file still in the source folder over and deletes the source's rows.
//
// Every file is reached as <the desktop's folder>\<its folder row's path>\<a
// plain name>: the desktop's folder comes from the desktop being opened (or
// from the registrations), never from the record, so a record cannot make
// the recovery touch anything outside its desktops' folders. A move between
// two desktops is recorded in both; the other desktop is changed only when
// it is a registered one and holds the same record.
#include <cstdio>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/log.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"
#include "store/intent_record.h"

namespace {

constexpr DWORD kMaxRecordBytes = 256 * 1024;

IntentDesktopResolver g_resolver = nullptr;
void* g_resolverContext = nullptr;
// The other desktop of a move is opened while a record is recovered; its
// own records wait for its own open.
thread_local int g_recovering = 0;

bool SamePath(const std::string& a, const std::string& b) {
  return MakeUpperSjis(a) == MakeUpperSjis(b);
}

// The position of the last "\" or ".", stepping over double-byte characters.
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

// A folder row's path: empty (the desktop itself) or plain names joined by
// "\"; nothing that climbs out of the desktop's folder.
bool IsRelativeFolderPath(const std::string& path) {
  if (path.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '\\') {
      if (platform::text::IsLeadByte(static_cast<unsigned char>(path[end])) &&
          end + 1 < path.size())
        ++end;
      ++end;
    }
    if (!IsPlainFileName(path.substr(start, end - start))) return false;
    if (end >= path.size()) return true;
    start = end + 1;
  }
}

// The folder's directory with a trailing "\"; false when the desktop has no
// such folder row.
bool FolderDir(CDesktopDb& db, const std::string& root, LONG folderNo, std::string& dir) {
  FolderRecord folder;
  folder.FolderNo = folderNo;
  if (!db.GetFolder(folder) || folder.FolderNo == 0) return false;
  if (!IsRelativeFolderPath(folder.Path)) return false;
  dir = root + (folder.Path.empty() ? std::string() : "\\" + folder.Path) + "\\";
  return true;
}

bool Exists(const std::string& path) {
  return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a file the operation made; a folder of that name is none of its.
bool RemoveFile(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFile(path.c_str()) != FALSE;
}

// The image layer writes a file under ".<name>.XXXXXX" beside it and renames
// it into place: a writer that died leaves that temporary behind.
bool RemoveTemporariesOf(const std::string& dir, const std::string& name) {
  const std::string prefix = "." + name + ".";
  std::vector<std::string> found;
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile((dir + prefix + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  do {
    const std::string entry = data.cFileName;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    bool random = true;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
      const char c = entry[i];
      random =
          random && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    if (random) found.push_back(entry);
  } while (FindNextFile(find, &data));
  FindClose(find);
  bool removed = true;
  for (const std::string& entry : found) removed = RemoveFile(dir + entry) && removed;
  return removed;
}

void SplitName(const std::string& name, std::string& title, std::string& ext) {
  const std::size_t dot = FindLastOf(name, '.');
  title = dot == std::string::npos ? name : name.substr(0, dot);
  ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// ---- an import ----

// True when the record is settled (kept or undone), false when something
// failed and the record must stay for the next open.
bool RecoverImport(CDesktopDb& db, const std::string& root, const IntentRecord& record,
                   std::string& note) {
  std::string dir;
  if (!FolderDir(db, root, record.sourceFolderNo, dir)) {
    note = "the folder of an interrupted import is gone";
    return true;
  }
  std::vector<ItemRecord> rows;
  bool complete = !record.files.empty();
  LONG mother = -1;
  for (const std::string& name : record.files) {
    std::string title, ext;
    SplitName(name, title, ext);
    LONG found = 0, itemNo = 0;
    if (!db.FindItemByName(record.sourceFolderNo, title, ext, &found, &itemNo)) return false;
    ItemRecord row;
    row.ItemNo = itemNo;
    if (found && itemNo > 0 && (!db.GetItem(row) || row.ItemNo == 0)) return false;
    if (!found || itemNo <= 0) {
      row.ItemNo = 0;
      complete = false;
    } else if (mother == -1) {
      mother = row.MotherItemNo;
    } else if (mother != row.MotherItemNo) {
      complete = false;
    }
    if (row.ItemNo > 0 && !Exists(dir + name)) complete = false;
    rows.push_back(row);
  }
  if (complete && record.stack) {
    ItemRecord stack;
    stack.ItemNo = mother;
    complete = mother > 0 && db.GetItem(stack) && stack.ItemNo == mother && stack.ItemType == 1 &&
               db.CountStackPages(mother) == static_cast<LONG>(record.files.size());
  }
  if (complete) {
    for (const std::string& name : record.files) RemoveTemporariesOf(dir, name);
    note = "an interrupted import was complete and is kept";
    return true;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ItemRecord& row = rows[i];
    if (row.ItemNo > 0) {
      // A stack made of the import's pages holds nothing else.
      if (row.MotherItemNo > 0 && !db.DeleteItem(row.MotherItemNo)) return false;
      if (!db.DeleteItem(row.ItemNo)) return false;
      db.DeleteText(row.ItemNo);
    }
    if (!RemoveFile(dir + record.files[i]) || !RemoveTemporariesOf(dir, record.files[i]))
      return false;
  }
  note = "an interrupted import was undone";
  return true;
}

// ---- a move or a copy ----

// A copy changed its target only: its files go again unless the target's
// rows were committed.
bool RecoverCopy(CDesktopDb& target, const std::string& targetRoot, const IntentRecord& record,
                 std::string& note) {
  std::string targetDir;
  if (!FolderDir(target, targetRoot, record.targetFolderNo, targetDir)) {
    note = "the folder of an interrupted copy is gone";
    return true;
  }
  LONG found = 0, itemNo = 0;
  const bool looked =
      record.stack
          ? target.FindStackByTitle(record.targetFolderNo, record.title, &found, &itemNo)
          : target.FindItemByName(record.targetFolderNo, record.title, record.ext, &found, &itemNo);
  if (!looked) return false;
  if (found != 0 && itemNo > 0) {
    note = "an interrupted copy was complete and is kept";
    return true;
  }
  for (const std::string& name : record.files) {
    if (!RemoveFile(targetDir + name)) return false;
  }
  note = "an interrupted copy was undone";
  return true;
}

bool RecoverTransfer(CDesktopDb& source, const std::string& sourceRoot, CDesktopDb& target,
                     const std::string& targetRoot, const IntentRecord& record, std::string& note) {
  const bool sameDesktop = &source == &target;
  std::string sourceDir, targetDir;
  if (!FolderDir(source, sourceRoot, record.sourceFolderNo, sourceDir) ||
      !FolderDir(target, targetRoot, record.targetFolderNo, targetDir)) {
    note = "a folder of an interrupted move is gone";
    return true;
  }
  if (SamePath(sourceDir, targetDir)) {
    note = "an interrupted move names one folder twice";
    return true;
  }
  bool committed = false;
  if (sameDesktop) {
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
  for (const std::string& name : record.files) {
    const bool inSource = Exists(sourceDir + name);
    const bool inTarget = Exists(targetDir + name);
    if (committed) {
      // The target's rows were written after every file had arrived whole.
      if (inSource && inTarget && !RemoveFile(sourceDir + name)) return false;
      if (inSource && !inTarget &&
          MoveDocumentFile(nullptr, sourceDir, targetDir, name, false) != 0)
        return false;
    } else {
      // A copy across drives may have been cut short: the source's is whole.
      if (inTarget && inSource && !RemoveFile(targetDir + name)) return false;
      if (inTarget && !inSource &&
          MoveDocumentFile(nullptr, targetDir, sourceDir, name, false) != 0)
        return false;
    }
  }
  if (committed && !sameDesktop) {
    ItemRecord item;
    item.ItemNo = record.sourceItemNo;
    if (!source.GetItem(item)) return false;
    if (item.ItemNo != 0 && item.FolderNo == record.sourceFolderNo && item.Title == record.title &&
        !source.DeleteItem(item.ItemNo))
      return false;
  }
  note = committed ? "an interrupted move was finished" : "an interrupted move was undone";
  return true;
}

// ---- records on disk ----

// Opens a record for its recovery, denying others to read or write it.
// Null with *busy when its writer (or another recovery) still holds it.
HANDLE TakeRecord(const std::string& path, bool* busy) {
  *busy = false;
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  *busy = GetLastError() == ERROR_SHARING_VIOLATION;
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

void SetAside(const std::string& path, HANDLE file, std::vector<std::string>& notes,
              const std::string& name, const std::string& why) {
  MoveFileEx(path.c_str(), (path + ".bad").c_str(), MOVEFILE_REPLACE_EXISTING);
  CloseHandle(file);
  Report(notes, name, "set aside, not followed (" + why + ")");
}

void RemoveRecord(const std::string& path, HANDLE file) {
  DeleteFile(path.c_str());
  CloseHandle(file);
}

// Recovers one record of `db`'s settings folder (held through `file`).
void RecoverRecord(CDesktopDb& db, const std::string& folder, const std::string& name, HANDLE file,
                   std::vector<std::string>& notes) {
  const std::string path = folder + "\\" + name;
  std::string text, why;
  IntentRecord record;
  if (!ReadRecord(file, text)) return SetAside(path, file, notes, name, "too large");
  if (!ParseIntentRecord(text, record, &why)) return SetAside(path, file, notes, name, why);

  const std::string& own = db.GetMainDbPath();
  IntentDesktop ownDesktop;
  if (!ResolveDesktop(own, true, ownDesktop)) {
    CloseHandle(file);
    return Report(notes, name, "left for later: the desktop's folder is not known here");
  }
  std::string note;
  if (record.operation == IntentOperation::Import) {
    if (!SamePath(record.sourceDb, own))
      return SetAside(path, file, notes, name, "an import into another desktop");
    if (!RecoverImport(db, ownDesktop.root, record, note)) {
      CloseHandle(file);
      return Report(notes, name, "left for later: " + db.GetErrorText());
    }
    RemoveRecord(path, file);
    return Report(notes, name, note);
  }

  const bool ownIsSource = SamePath(record.sourceDb, own);
  const bool ownIsTarget = SamePath(record.targetDb, own);
  if (!ownIsSource && !ownIsTarget)
    return SetAside(path, file, notes, name, "a move between other desktops");
  if (record.operation == IntentOperation::Copy) {
    // A copy's record lies in its target only.
    if (!ownIsTarget) return SetAside(path, file, notes, name, "a copy into another desktop");
    if (!RecoverCopy(db, ownDesktop.root, record, note)) {
      CloseHandle(file);
      return Report(notes, name, "left for later: " + db.GetErrorText());
    }
    RemoveRecord(path, file);
    return Report(notes, name, note);
  }
  if (ownIsSource && ownIsTarget) {
    if (!RecoverTransfer(db, ownDesktop.root, db, ownDesktop.root, record, note)) {
      CloseHandle(file);
      return Report(notes, name, "left for later: " + db.GetErrorText());
    }
    RemoveRecord(path, file);
    return Report(notes, name, note);
  }

  const std::string& otherPath = ownIsSource ? record.targetDb : record.sourceDb;
  IntentDesktop other;
  if (!ResolveDesktop(otherPath, false, other)) {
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
  const std::string otherFolder = IntentFolderOf(otherPath);
  const std::string twinPath = otherFolder + "\\" + name;
  bool busy = false;
  HANDLE twin = TakeRecord(twinPath, &busy);
  if (busy) {
    CloseHandle(file);
    return;
  }
  if (!twin) {
    RemoveRecord(path, file);
    return Report(notes, name, "a move between desktops that had not begun or had ended");
  }
  std::string twinText;
  if (!ReadRecord(twin, twinText) || twinText != text) {
    CloseHandle(twin);
    return SetAside(path, file, notes, name, "its twin in the other desktop differs");
  }
  CDesktopDb otherDb;
  ++g_recovering;
  const bool opened = otherDb.OpenDesktopDb(other.localPath, otherPath, other.useLocal);
  --g_recovering;
  bool settled = false;
  if (opened) {
    settled = ownIsSource ? RecoverTransfer(db, ownDesktop.root, otherDb, other.root, record, note)
                          : RecoverTransfer(otherDb, other.root, db, ownDesktop.root, record, note);
    if (!settled) note = db.GetErrorText().empty() ? otherDb.GetErrorText() : db.GetErrorText();
    otherDb.Close();
  } else {
    note = "the other desktop does not open";
  }
  if (!settled) {
    CloseHandle(twin);
    CloseHandle(file);
    return Report(notes, name, "left for later: " + note);
  }
  RemoveRecord(twinPath, twin);
  RemoveRecord(path, file);
  Report(notes, name, note);
}

}  // namespace

void SetIntentDesktopResolver(IntentDesktopResolver resolver, void* context) {
  g_resolver = resolver;
  g_resolverContext = context;
}

void RecoverInterruptedOperations(CDesktopDb& db, std::vector<std::string>& notes) {
  if (g_recovering > 0 || !db.IsOpen()) return;
  const std::string folder = IntentFolderOf(db.GetMainDbPath());
  if (folder.empty() || GetFolderState(folder) != 0) return;
  std::vector<std::string> records, temporaries;
  WIN32_FIND_DATA found;
  HANDLE find = FindFirstFile((folder + "\\intent-*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::string name = found.cFileName;
      const std::size_t dot = FindLastOf(name, '.');
      const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
      if (SamePath(ext, ".qxi")) records.push_back(name);
      if (SamePath(ext, ".tmp")) temporaries.push_back(name);
    } while (FindNextFile(find, &found));
    FindClose(find);
  }
  // A record that was never put in place: its writer changed nothing yet.
  for (const std::string& name : temporaries) {
    bool busy = false;
    if (HANDLE file = TakeRecord(folder + "\\" + name, &busy))
      RemoveRecord(folder + "\\" + name, file);
  }
  for (const std::string& name : records) {
    bool busy = false;
    HANDLE file = TakeRecord(folder + "\\" + name, &busy);
    if (!file) continue;  // its writer is at work, or it is gone
    RecoverRecord(db, folder, name, file, notes);
  }
}
