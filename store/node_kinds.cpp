#include "store/node_kinds.h"

#include "common/file_utils.h"
#include "common/system_utils.h"
#include "store/filing_store.h"

namespace store::detail {

bool MatchesKind(LONG kind, LONG mask) {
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

}  // namespace store::detail
