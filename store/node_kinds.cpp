/*
 * Wraps MatchNodeKind for kind tests and lists the subfolders a walk may enter, filtering each
 * found entry before its name is kept.
 */
#include "store/node_kinds.h"

#include "common/file_utils.h"
#include "common/system_utils.h"
#include "platform/fs/fileapi.h"
#include "store/filing_store.h"

namespace store::detail {

bool MatchesKind(LONG kind, LONG mask) {
  // The casts keep the low 16 bits only: a kind of 0x10002 is tested as 2.
  return MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(mask), 0);
}

bool IsLocalKind(LONG kind) { return MatchesKind(kind, KIND_LOCAL_DESKTOP | KIND_LOCAL_FOLDER); }

bool IsProtectedFolder(const std::string& folder) {
  switch (GetSystemFolderRelation(folder)) {
    case -1:
    case 1:
    case 3:
    case 4:
    case 6:
      return true;
    default:
      return false;
  }
}

// Names are appended, so what the caller already has in the vector stays; a false return adds
// nothing.
bool ListWalkedSubfolders(const std::string& directory, bool local,
                          std::vector<std::string>& names) {
  // The names are read and the listing closed before the walk goes deeper,
  // so one listing is open at a time.
  WIN32_FIND_DATA found;
  HANDLE find = FindFirstFileEx((directory + "\\*.*").c_str(), FindExInfoBasic, &found,
                                FindExSearchLimitToDirectories, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    // In a do-while, continue jumps to the FindNextFile condition, so a skipped entry still
    // advances the search.
    if (FilterFolderWalkEntry(found) != 0) continue;
    if (local && IsProtectedFolder(directory + "\\" + found.cFileName)) continue;
    names.emplace_back(found.cFileName);
  } while (FindNextFile(find, &found));
  FindClose(find);
  return true;
}

}  // namespace store::detail
