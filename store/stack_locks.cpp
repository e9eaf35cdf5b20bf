/*
 * Takes the folder lock before the item locks, and remembers what it holds so that the destructor
 * can release it in reverse order.
 */
#include "store/stack_locks.h"

#include "common/folder_lock.h"
#include "store/filing_store.h"

CStackChangeLock::CStackChangeLock(CFilingStore& store) : m_store(store) {
  CDesktopDb& db = store.Db();
  m_shared = db.IsOpen() && db.GetUseLocal();
}

CStackChangeLock::~CStackChangeLock() {
  if (m_itemsLocked) m_store.Db().UnlockAllItems();
  if (m_folderLocked) ReleaseFolderLock(m_store.GetDesktopSettingsFolder());
}

StackLockResult CStackChangeLock::Lock(const std::vector<StackLockItem>& items) {
  // A desktop that is not shared needs no locks, so the destructor has nothing to release either.
  if (!m_shared) return StackLockResult::kLocked;
  if (!AcquireFolderLock(m_store.GetDesktopSettingsFolder(), &m_holder))
    return StackLockResult::kFolderBusy;
  m_folderLocked = true;
  CDesktopDb& db = m_store.Db();
  for (const StackLockItem& item : items) {
    const bool locked = item.isStack ? db.LockItemAlias(item.itemNo) : db.LockItem(item.itemNo);
    if (!locked) {
      // Cleared so that a failed name lookup leaves the holder empty.
      m_holder.clear();
      db.GetLockHolderName(item.itemNo, m_holder);
      // Only item locks go here; the folder lock stays until destruction.
      db.ReleaseAllLocks();
      return StackLockResult::kItemBusy;
    }
    ItemRecord fresh;
    fresh.ItemNo = item.itemNo;
    if (!db.GetItem(fresh) || fresh.ItemNo == 0) {
      db.ReleaseAllLocks();
      return StackLockResult::kItemGone;
    }
  }
  m_itemsLocked = true;
  return StackLockResult::kLocked;
}
