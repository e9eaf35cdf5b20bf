// The locks a stack change on a shared desktop takes: the desktop's folder
// lock, then every document the change touches, each row read again. The
// view asks for them and shows the answer; what was taken is released when
// the scope ends, on every way out.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

class CFilingStore;

struct StackLockItem {
  LONG itemNo = 0;
  bool isStack = false;  // a stack's row is locked through its alias
};

enum class StackLockResult {
  kLocked,      // every lock taken (or the desktop is not shared)
  kFolderBusy,  // another user works on the desktop: `holder` names them
  kItemBusy,    // another user edits a document: `holder` names them, or is empty
  kItemGone,    // a document's row is gone; the item locks are released
};

class CStackChangeLock {
 public:
  explicit CStackChangeLock(CFilingStore& store);
  ~CStackChangeLock();
  CStackChangeLock(const CStackChangeLock&) = delete;
  CStackChangeLock& operator=(const CStackChangeLock&) = delete;

  StackLockResult Lock(const std::vector<StackLockItem>& items);
  const std::string& Holder() const { return m_holder; }

 private:
  CFilingStore& m_store;
  bool m_shared = false;
  bool m_folderLocked = false;
  bool m_itemsLocked = false;
  std::string m_holder;
};
