// The client of a desktop: its name, its row in the table Connection, and
// the release of the locks it left behind.
#include <string>

#include "common/ole_date.h"
#include "common/sjis_scan.h"
#include "platform/sys/sysapi.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

std::string MakeClientName(const std::string& user, const std::string& computer) {
  std::string name = user + "@" + computer;
  // These characters cannot stand in a table name or a quoted literal. Only
  // whole characters are replaced: the second byte of a double-byte
  // character (0x5B, 0x5D in "ゼゾ") is no bracket, and replacing it would
  // give two users one name.
  for (size_t i = 0; i < name.size(); i += common::CharLengthAt(name, i)) {
    const char c = name[i];
    if (c == '.' || c == '!' || c == '\'' || c == '[' || c == ']') name[i] = '_';
  }
  return name;
}

void CDesktopDb::BuildClientName() {
  char user[1024] = {};
  char computer[1024] = {};
  DWORD userSize = sizeof user, computerSize = sizeof computer;
  const bool hasUser = GetUserName(user, &userSize);
  const bool hasComputer = GetComputerName(computer, &computerSize);
  m_clientName = MakeClientName(hasUser ? user : "", hasComputer ? computer : "");
}

bool CDesktopDb::RegisterConnection() {
  if (!BeginOperation()) return false;
  std::string quoted = m_clientName;
  QuoteSqlLiteral(quoted);
  std::string sql = "SELECT * FROM [Connection] WHERE UserName = '" + quoted + "'";
  CAdoRecordset rs;
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF() && (!rs.AddNew() || !rs.SetField(1L, CDbValue::Text(m_clientName))))
    return TakeProviderError();
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (!rs.SetField(2L, DateValue(COleDateTime(now))) || !rs.Update()) return TakeProviderError();
  CDbValue id;
  if (!rs.GetField(0L, id)) return TakeProviderError();
  m_userId = id.AsLong();
  rs.Close();
  ReleaseAllLocks();
  return true;
}

bool CDesktopDb::ReleaseAllLocks() {
  if (!m_mainConnection) return false;
  std::string id = std::to_string(m_userId);
  // Both kinds go together or neither does.
  if (!m_mainConnection->BeginTrans()) {
    m_mainConnection->ClearErrors();
    return false;
  }
  bool ok = m_mainConnection->Execute(("DELETE FROM ItemLock WHERE UserID = " + id).c_str()) &&
            m_mainConnection->Execute(("DELETE FROM FolderLock WHERE UserID = " + id).c_str()) &&
            m_mainConnection->CommitTrans();
  if (!ok) {
    m_mainConnection->RollbackTrans();
    m_mainConnection->ClearErrors();
  }
  return ok;
}
