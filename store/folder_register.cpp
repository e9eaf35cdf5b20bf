// Registering folder trees made outside the program: the folders of a tree
// are listed as FolderMST paths and each one without a row gets one; and a
// dropped folder tree is made again below a target folder with its files
// gathered for the import.
#include <unordered_map>
#include <unordered_set>

#include "common/file_utils.h"
#include "common/sjis_text.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/path_map.h"
#include "store/filing_store.h"
#include "store/folder_names.h"
#include "store/node_kinds.h"

using store::detail::CRowBatch;
using store::detail::IsLocalKind;
using store::detail::IsProtectedFolder;
using store::detail::ListWalkedSubfolders;
using store::detail::MatchesKind;

namespace {

// The kind of the folder below a local, network or removable desktop or
// folder; 0 for any other kind.
LONG FolderKindBelow(LONG kind) {
  static const LONG kPlaces[] = {NODE_PLACE_LOCAL, NODE_PLACE_NETWORK, NODE_PLACE_REMOVABLE};
  for (LONG place : kPlaces) {
    const LONG folderKind = NODE_GROUP_FOLDERS | place | NODE_LEVEL_FOLDER;
    if (MatchesKind(kind, NODE_GROUP_FOLDERS | place | NODE_LEVEL_DESKTOP)) return folderKind;
    if (MatchesKind(kind, folderKind)) return folderKind;
  }
  return 0;
}

FolderRecord RecordBelow(const FolderRecord& top, LONG kind, const std::string& path) {
  FolderRecord record;
  record.FolderNo = 0;
  record.MediaID = top.MediaID;
  record.Path = path;
  record.NodeKind = kind;
  record.RegistrationNo = top.RegistrationNo;
  return record;
}

}  // namespace

bool CFilingStore::CollectSubfolders(const FolderRecord& folder, std::vector<std::string>& paths) {
  std::string directory;
  if (ResolveFolderPath(folder, &directory, true) != 0) return true;
  return CollectSubfoldersOf(folder, directory, paths);
}

bool CFilingStore::CollectSubfoldersOf(const FolderRecord& folder, const std::string& directory,
                                       std::vector<std::string>& paths) {
  const LONG childKind = FolderKindBelow(folder.NodeKind);
  if (childKind == 0) return false;
  const bool local = IsLocalKind(folder.NodeKind);
  if (local && IsProtectedFolder(directory)) return false;
  paths.push_back(folder.Path);
  std::vector<std::string> names;
  names.reserve(50);
  if (!ListWalkedSubfolders(directory, local, names)) return false;
  for (const std::string& name : names) {
    const std::string path = folder.Path.empty() ? name : folder.Path + "\\" + name;
    FolderRecord child = RecordBelow(folder, childKind, path);
    // Every folder of the walk keeps the starting record's medium and
    // registration.
    child.MediaID = folder.MediaID;
    if (CollectSubfoldersOf(child, directory + "\\" + name, paths)) return true;
  }
  return false;
}

bool CFilingStore::RegisterFolderTree(IRefreshDialog* dialog, const FolderRecord& folder,
                                      std::vector<std::string>& paths) {
  if (ResolveFolderPath(folder, nullptr, true) != 0) return true;
  // Paths by their upper-case form, so that every row removes the first
  // listed path equal to its own.
  std::unordered_map<std::string, std::vector<size_t>> byPath;
  for (size_t i = 0; i < paths.size(); ++i) byPath[MakeUpperSjis(paths[i])].push_back(i);
  std::vector<bool> registered(paths.size(), false);
  if (!m_db.OpenFolderCursor()) return true;
  for (;;) {
    FolderRecord row;
    LONG end = 0;
    if (!m_db.FetchFolder(row, &end)) {
      m_db.CloseFolderCursor();
      return true;
    }
    if (end) break;
    auto match = byPath.find(MakeUpperSjis(row.Path));
    if (match == byPath.end() || match->second.empty()) continue;
    registered[match->second.front()] = true;
    match->second.erase(match->second.begin());
  }
  m_db.CloseFolderCursor();
  std::vector<std::string> left;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!registered[i]) left.push_back(paths[i]);
  }
  paths = left;

  // Folders whose names differ only in case share one row. The rows are
  // saved together (see CRowBatch).
  std::unordered_set<std::string> added;
  CRowBatch batch(m_db);
  for (const std::string& path : paths) {
    if (dialog) dialog->SetText("登録中...\n" + platform::fs::RelativePathForUser(path));
    if (!added.insert(MakeUpperSjis(path)).second) continue;
    if (!batch.Pace()) return true;
    FolderRecord record;
    if (path.empty()) {
      record = folder;
    } else {
      const LONG kind = FolderKindBelow(folder.NodeKind);
      if (kind == 0) return true;
      record = RecordBelow(folder, kind, path);
    }
    m_db.AddFolder(record);
  }
  return !batch.Commit();
}

LONG CFilingStore::ReplicateFolderTree(const std::string& source, const std::string& root,
                                       const std::string& target,
                                       std::vector<std::string>* skipped) {
  const std::string relative = source.size() > root.size() ? source.substr(root.size()) : "";
  const std::string made = target + "\\" + relative;
  std::string folder = made;
  if (GetLastCharSjis(folder) != "\\") folder += "\\";
  if (!MakeSureDirectoryPathExists(folder.c_str())) return 0;
  m_replicatedTargets.push_back(made);
  WIN32_FIND_DATA found;
  HANDLE find = FindFirstFile((source + "\\*.*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  LONG result = 1;
  do {
    const std::string name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name == "." || name == "..") continue;
      if (!IsListedFolderName(name)) {
        if (skipped) skipped->push_back(source + "\\" + name);
        continue;
      }
      if (ReplicateFolderTree(source + "\\" + name, root, target, skipped) == 0) {
        result = 0;
        break;
      }
    } else if ((found.dwFileAttributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY)) == 0) {
      m_replicatedFiles.push_back(source + "\\" + name);
      m_replicatedFileDirs.push_back(relative);
    }
  } while (FindNextFile(find, &found));
  FindClose(find);
  return result;
}
