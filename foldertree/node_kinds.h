// Small helpers on the node data word of the folder tree (kind in the low
// word, desktop number in the high word), shared by the tree's sources.
#pragma once

#include "common/system_utils.h"
#include "platform/win/wintypes.h"
#include "store/filing_store.h"

namespace foldertree {

inline bool Matches(LONG kind, LONG mask, LONG exclude = 0) {
  return MatchNodeKind(static_cast<WORD>(kind), static_cast<WORD>(mask),
                       static_cast<WORD>(exclude));
}

inline LONG KindOf(DWORD data) { return static_cast<LONG>(data & 0xFFFF); }
inline LONG NumberOf(DWORD data) { return static_cast<LONG>(data >> 16); }

inline DWORD NodeData(LONG number, LONG kind) {
  return (static_cast<DWORD>(number) << 16) | static_cast<DWORD>(kind & 0xFFFF);
}

// The stored kind of the registration list a node's desktop belongs to.
inline LONG StoreDesktopKind(LONG kind) {
  return (kind & NODE_PLACE_MASK) | NODE_GROUP_FOLDERS | NODE_LEVEL_DESKTOP;
}

// The icon kind of a folder node below a desktop of `desktopKind`.
inline int IconKindOfChild(LONG desktopKind, LONG number) {
  if (desktopKind & NODE_PLACE_LOCAL) return 3;
  if (desktopKind & NODE_PLACE_NETWORK) return 6;
  if (desktopKind & NODE_PLACE_REMOVABLE) return 10;
  if (desktopKind & NODE_PLACE_EXTENDED) return number == 1 ? 15 : number == 2 ? 13 : 0;
  return 0;
}

}  // namespace foldertree
