// Bringing a folder's rows in line with its files: rows whose file is gone
// are deleted (a page leaves its stack first), files without a row are
// registered through the document import. Text companions ("a.pdf.TXT"
// beside "a.pdf") are never documents of their own.
#include <unordered_map>

#include "common/file_transfer.h"
#include "common/file_utils.h"
#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"
#include "store/folder_names.h"
#include "store/node_kinds.h"

using common::FolderOfPath;
using store::detail::CRowBatch;
using store::detail::EndsWithNoCase;
using store::detail::IsLocalKind;
using store::detail::IsProtectedFolder;
using store::detail::ListWalkedSubfolders;
using store::detail::MatchesKind;

namespace {

// The kind of a folder below a folder of `kind`; 0 when none can be made.
LONG ChildFolderKind(LONG kind) {
  static const LONG kPlaces[] = {NODE_PLACE_LOCAL, NODE_PLACE_NETWORK, NODE_PLACE_REMOVABLE,
                                 NODE_PLACE_EXTENDED};
  for (LONG place : kPlaces) {
    const LONG folderKind = NODE_GROUP_FOLDERS | place | NODE_LEVEL_FOLDER;
    if (MatchesKind(kind, NODE_GROUP_FOLDERS | place | NODE_LEVEL_DESKTOP)) return folderKind;
    if (MatchesKind(kind, folderKind)) return kind;
  }
  return 0;
}

// A file of the folder `directory` that the listing passes to the
// synchronisation, for the desktop of the main file `mainPath`.
bool IsDocumentCandidate(const WIN32_FIND_DATA& entry, const std::string& mainPath,
                         const std::string& directory) {
  constexpr DWORD kSkipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  if (entry.dwFileAttributes & kSkipped) return false;
  // Not the program's own files, nor the database engine's beside the
  // desktop's main and thumbnail file (their journals, write-ahead logs and
  // shared memory, and the super-journal of a commit across both, which a
  // writer that died may leave behind), nor the program's work files there.
  // A file named like the engine's anywhere else is a document.
  return IsDocumentFileName(mainPath, directory, entry.cFileName);
}

// Whether the row of a document named `name`, whose file the listing did
// not take, still has its file: a document an earlier version filed under
// a name that is now hidden or a work file's keeps its row while its file
// is there (it can be given another title). Rows under the names of the
// program's own or the database engine's files are not kept: such a file
// may be the program's or the engine's.
bool KeepsEarlierDocument(const std::string& mainPath, const std::string& directory,
                          const std::string& name) {
  if (IsSystemOrManagementFile(name) || IsDesktopEngineFile(mainPath, directory, name))
    return false;
  if (!IsHiddenFileName(name) && !IsDesktopWorkFile(mainPath, directory, name)) return false;
  WIN32_FIND_DATA entry;
  HANDLE find = FindFirstFile((directory + "\\" + name).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  // A regular file of its own, never a link.
  return (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

int FilterFolderWalkEntry(const WIN32_FIND_DATA& entry) {
  const std::string name = entry.cFileName;
  if (name == "." || name == "..") return 2;
  // A link to a folder is not walked: it may lead back up the tree, and its
  // documents belong to the folder it points to.
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (entry.dwFileAttributes &
       (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return 1;
  }
  if (!IsListedFolderName(name)) return 3;
  return 0;
}

bool CFilingStore::ImportFilesToFolder(CDesktopDb* db, FolderRecord& folder,
                                       const std::string& directory, const std::string& name,
                                       LONG& count, int limit, int mode) {
  if (!m_hooks.importFileToFolder) return false;
  return m_hooks.importFileToFolder(db, folder, directory, name, count, limit, mode);
}

bool CFilingStore::SaveGatheredRows() { return !m_importBatch || m_importBatch->Commit(); }

bool CFilingStore::SyncFolderWithDisk(IRefreshDialog* dialog, FolderRecord& folder, int mode) {
  auto cancelled = [dialog] { return dialog && dialog->IsCancelled(); };
  if (cancelled()) return true;
  const DesktopRegistration* registration = GetDesktopRegistration(m_currentKind, m_currentNumber);
  if (!registration) return true;
  std::string displayName;
  if (m_currentKind & (NODE_PLACE_LOCAL | NODE_PLACE_NETWORK)) {
    displayName = FolderOfPath(registration->Path);
    if (!folder.Path.empty()) displayName += "\\" + folder.Path;
    displayName = platform::fs::PathForUser(displayName);
  } else if (m_currentKind & (NODE_PLACE_REMOVABLE | NODE_PLACE_EXTENDED)) {
    displayName = "(" + registration->Volume + ")" + platform::fs::RelativePathForUser(folder.Path);
  } else {
    return true;
  }
  std::string text = "検索中...\n" + displayName;
  if (dialog) dialog->SetText(text);

  std::string directory;
  if (ResolveFolderPath(FolderRecord(folder), &directory, true) != 0) return true;
  const bool bareDrive = directory.size() == 2 && directory[1] == ':';
  if (IsLocalKind(folder.NodeKind) && !bareDrive) {
    WIN32_FIND_DATA self;
    HANDLE find = FindFirstFile(directory.c_str(), &self);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (FilterFolderWalkEntry(self) != 0) return false;
  }
  if (cancelled()) return true;
  text += "\nファイル確認";
  if (dialog) dialog->SetText(text);

  // Every file of the directory takes part, however many there are: a
  // document whose file exists keeps its row.
  struct Entry {
    std::string name;   // as found
    std::string upper;  // MakeUpperSjis(name); empty once it belongs to a row
    // A pipe, a socket or a device (or a link to one): it keeps a row of
    // its name but is never registered (a pipe's opening would wait for a
    // writer).
    bool special = false;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::vector<size_t>> byName;
  const std::string mainPath = m_db.GetMainDbPath();
  {
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile((directory + "\\*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
      if (!IsDocumentCandidate(found, mainPath, directory)) continue;
      Entry entry{found.cFileName, MakeUpperSjis(found.cFileName),
                  (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0};
      byName[entry.upper].push_back(entries.size());
      entries.push_back(std::move(entry));
    } while (FindNextFile(find, &found));
    FindClose(find);
  }

  if (cancelled()) return true;
  text += "\n削除ファイル確認";
  if (dialog) dialog->SetText(text);
  if (FindFolderByPath(nullptr, folder, false) != 0) return false;

  // Rows of documents and pages (stacks have no file of their own).
  std::vector<LONG> vanished;
  if (!m_db.OpenFolderDocuments(folder.FolderNo)) return false;
  for (;;) {
    ItemRecord row;
    LONG end = 0;
    if (!m_db.FetchItem(row, &end) || end) break;
    if (row.ItemType == 1) continue;
    const std::string fileName = MakeUpperSjis(row.Title + "." + row.Ext);
    auto file = byName.find(fileName);
    const bool present = file != byName.end();
    if (present) {
      for (size_t i : file->second) entries[i].upper.clear();
    }
    auto companion = byName.find(fileName + ".TXT");
    if (companion != byName.end()) {
      for (size_t i : companion->second) entries[i].upper.clear();
    }
    if (!present && !KeepsEarlierDocument(mainPath, directory, row.Title + "." + row.Ext))
      vanished.push_back(row.ItemNo);
  }
  m_db.CloseItemCursor();
  // The folder's changes are saved together (see CRowBatch), with those of
  // the other folders of the walk when this is one.
  CRowBatch own(m_db);
  CRowBatch& batch = m_walkBatch ? *m_walkBatch : own;
  for (LONG itemNo : vanished) {
    if (!batch.Pace()) return true;
    ItemRecord row;
    row.ItemNo = itemNo;
    if (!m_db.GetItem(row) || row.ItemNo == 0) continue;
    if (row.MotherItemNo != 0) {
      LONG dissolved = 0;
      m_db.RemoveStackPageItem(row.MotherItemNo, row.ItemNo, &dissolved);
    }
    m_db.DeleteItem(row.ItemNo);
    // The text goes with its document, unless it is a document itself.
    const std::string companionPath = directory + "\\" + row.Title + "." + row.Ext + ".TXT";
    if (GetFileState(companionPath) == 0 &&
        IsTextBesideDocument(m_db, folder.FolderNo, row.Title + "." + row.Ext))
      DeleteFileForced(companionPath);
  }

  // A ".TXT" file beside the file it belongs to is that file's text.
  for (Entry& entry : entries) {
    if (!entry.upper.empty() && IsCompanionTextName(directory, entry.name)) entry.upper.clear();
  }
  if (cancelled()) return true;

  LONG count = 0;
  m_db.CountFolderDocuments(folder.FolderNo, &count);
  const int limit = FolderDocumentLimit();
  size_t left = 0;
  for (const Entry& entry : entries) left += entry.upper.empty() || entry.special ? 0 : 1;
  if (dialog && !dialog->IsVisible() && left >= 3) dialog->Show();
  const std::string addingText = text + "\n追加中...";
  struct ImportBatch {
    store::detail::CRowBatch*& slot;
    ~ImportBatch() { slot = nullptr; }
  } importing{m_importBatch};
  m_importBatch = &batch;
  for (const Entry& entry : entries) {
    if (entry.upper.empty() || entry.special) continue;
    if (cancelled()) return true;
    if (dialog) dialog->SetText(addingText);
    if (!batch.Pace()) return true;
    if (ImportFilesToFolder(nullptr, folder, directory + "\\", entry.name, count, limit, mode)) {
      return true;
    }
  }
  // Rows that could not be saved stop the walk: the disk is full or failing.
  return !own.Commit();
}

bool CFilingStore::ScanFolderFiles(IRefreshDialog* dialog, FolderRecord& folder) {
  // Every folder of the walk is found by path: the rows are read once for
  // the whole walk (see FindFolderIndexed).
  struct WalkScope {
    CFilingStore& store;
    explicit WalkScope(CFilingStore& s) : store(s) { store.BeginFolderWalk(); }
    ~WalkScope() { store.EndFolderWalk(); }
  } walk(*this);
  if (m_walkBatch) return ScanFolderTree(dialog, folder);
  CRowBatch batch(m_db);
  struct UseBatch {
    CRowBatch*& slot;
    ~UseBatch() { slot = nullptr; }
  } use{m_walkBatch};
  m_walkBatch = &batch;
  const bool stopped = ScanFolderTree(dialog, folder);
  // Rows that could not be saved stop the walk: the disk is full or failing.
  return !batch.Commit() || stopped;
}

bool CFilingStore::ScanFolderTree(IRefreshDialog* dialog, FolderRecord& folder) {
  if (dialog && dialog->IsCancelled()) return true;
  std::string directory;
  if (ResolveFolderPath(FolderRecord(folder), &directory, true) != 0) return true;
  const bool local = IsLocalKind(folder.NodeKind);
  if (local && IsProtectedFolder(directory)) return false;
  if ((folder.NodeKind & NODE_PLACE_MASK) == 0) return false;
  if (SyncFolderWithDisk(dialog, folder, 2)) return true;

  std::vector<std::string> names;
  if (!ListWalkedSubfolders(directory, local, names)) return false;
  for (const std::string& name : names) {
    const LONG kind = ChildFolderKind(folder.NodeKind);
    if (kind == 0) return true;
    FolderRecord child;
    child.FolderNo = 0;
    child.MediaID = folder.MediaID;
    child.Path = folder.Path.empty() ? name : folder.Path + "\\" + name;
    child.NodeKind = kind;
    child.RegistrationNo = folder.RegistrationNo;
    if (ScanFolderTree(dialog, child)) return true;
  }
  return false;
}
