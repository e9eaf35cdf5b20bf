// Item and folder locks of a shared desktop. A lock is a row in ItemLock or
// FolderLock; the tables' primary keys refuse a second row for the same
// document or folder, so the insert alone decides which client wins. A lock
// older than an hour is stale and may be cleared by any other client, which
// frees the locks of a client that ended without releasing them.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/ole_date.h"
#include "platform/fs/fileapi.h"
#include "platform/sys/sysapi.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

// The two kinds of lock differ only in table and key column.
struct LockTable {
  const char* table;
  const char* key;
};
constexpr LockTable kItemLocks = {"ItemLock", "ItemNo"};
constexpr LockTable kFolderLocks = {"FolderLock", "FolderNo"};

// The columns of both lock tables by ordinal.
enum LockColumn : long { kLockKey, kLockUserId, kLockDate };

// How long a lock holds against other clients, in seconds.
constexpr long long kLockLifetimeSeconds = 60 * 60;

std::string Format(const char* format, long a, long b = 0) {
  char sql[200];
  std::snprintf(sql, sizeof sql, format, a, b);
  return sql;
}

// The date a client stamps its locks with and compares other locks against:
// the last access of the desktop's main file, so that every client of a
// shared desktop reads the same clock (the file server's); the local clock
// only when the file cannot be asked.
COleDateTime GetLockDate(const std::string& mainPath) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  FILETIME local;
  SYSTEMTIME time;
  if (GetFileAttributesEx(mainPath.c_str(), GetFileExInfoStandard, &data) &&
      FileTimeToLocalFileTime(&data.ftLastAccessTime, &local) &&
      FileTimeToSystemTime(&local, &time)) {
    return COleDateTime(time);
  }
  GetLocalTime(&time);
  return COleDateTime(time);
}

// Whether a lock dated `holderDate` is stale for a requester whose lock date
// is `own`: the requester's date is more than an hour after the holder's. A
// holder date that reads as Null counts as day 0, so such a lock is always
// stale; an invalid date of the requester makes no lock stale. The dates
// are compared in whole seconds: a stored date keeps six decimals of a day,
// and a lock exactly an hour old must not turn stale by that rounding.
bool IsLockStale(const COleDateTime& own, const CDbValue& holderDate) {
  if (own.GetStatus() != COleDateTime::valid) return false;
  double holder = 0;
  if (!holderDate.AsDate(&holder)) holder = 0;
  const double seconds = (own.m_dt - holder) * 86400.0;
  return std::llround(seconds) > kLockLifetimeSeconds;
}

}  // namespace

bool CDesktopDb::LockItem(LONG itemNo) {
  return TakeLock(kItemLocks.table, kItemLocks.key, itemNo);
}

bool CDesktopDb::LockItemAlias(LONG itemNo) { return LockItem(itemNo); }

bool CDesktopDb::LockFolder(LONG folderNo) {
  return TakeLock(kFolderLocks.table, kFolderLocks.key, folderNo);
}

bool CDesktopDb::TakeLock(const char* table, const char* keyColumn, LONG key) {
  if (!BeginOperation()) return false;
  const std::string select =
      std::string("SELECT * FROM ") + table + " WHERE " + keyColumn + " = " + std::to_string(key);
  for (;;) {
    const COleDateTime own = GetLockDate(m_mainDbPath);
    const std::string insert = std::string("INSERT INTO ") + table + " SELECT " +
                               std::to_string(key) + " AS " + keyColumn + ", " +
                               std::to_string(m_userId) + " AS UserID , " +
                               FormatSqlDate(own.m_dt) + " AS LockDate";
    if (m_mainConnection->Execute(insert.c_str())) return true;
    // The expected refusal of a second lock row; who holds it decides.
    m_mainConnection->ClearErrors();

    CAdoRecordset rs;
    if (!rs.Open(select.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
      return TakeProviderError();
    LONG holder = -1;
    CDbValue holderId, holderDate;
    if (!rs.IsEOF()) {
      if (!rs.GetField(kLockUserId, holderId) || !rs.GetField(kLockDate, holderDate))
        return TakeProviderError();
      holder = holderId.AsLong();
    }
    rs.Close();

    if (holder == m_userId) return true;
    if (holder == -1 || !IsLockStale(own, holderDate)) return false;
    // The holder's locks of this kind are all as old: clear them and ask
    // again.
    long deleted = 0;
    const std::string clear =
        std::string("DELETE FROM ") + table + " WHERE UserID = " + std::to_string(holder);
    if (!m_mainConnection->Execute(clear.c_str(), &deleted)) return TakeProviderError();
    // A lock row that its holder's ID does not select (a Null UserID) can
    // never be cleared this way; asking again would never end.
    if (deleted == 0) return false;
  }
}

bool CDesktopDb::UnlockItem(LONG itemNo) {
  return ExecuteUnlock(Format("DELETE FROM ItemLock WHERE ItemNo = %ld", itemNo));
}

bool CDesktopDb::UnlockAllItems() {
  return ExecuteUnlock(Format("DELETE FROM ItemLock WHERE UserID = %ld", m_userId));
}

bool CDesktopDb::ExecuteUnlock(const std::string& sql) {
  // The unlock operations neither test the connection nor record an error.
  if (!m_mainConnection) return false;
  if (m_mainConnection->Execute(sql.c_str())) return true;
  m_mainConnection->ClearErrors();
  return false;
}

bool CDesktopDb::GetLockHolderName(LONG itemNo, std::string& name) {
  name.clear();
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  std::string sql = Format("SELECT UserID FROM ItemLock WHERE ItemNo = %ld", itemNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) return true;
  CDbValue value;
  if (!rs.GetField(0L, value)) return TakeProviderError();
  const LONG holder = value.AsLong();
  rs.Close();

  sql = Format("SELECT * FROM [Connection] WHERE ID = %ld", holder);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (!rs.IsEOF()) {
    if (!rs.GetField(1L, value)) return TakeProviderError();
    name = TextFromValue(value);
  }
  rs.Close();
  return true;
}

bool CDesktopDb::RegisterConnectionAsForTesting(const std::string& clientName) {
  m_clientName = clientName;
  return RegisterConnection();
}
