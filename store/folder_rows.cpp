// The rows of FolderMST: one per registered folder of a desktop, the
// desktop's own folder (empty Path) included. Rows travel by column ordinal;
// the record keeps Desktop before ReadOnly while the table has ReadOnly
// first, so the two mappers cross them.
#include <cstdarg>
#include <cstdio>

#include "platform/db/errors.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

bool WriteFolderFields(const FolderRecord& folder, CAdoRecordset& rs) {
  const CDbValue label = TextOrNull(folder.Label);
  const CDbValue path = TextOrNull(folder.Path);
  return rs.SetField(1L, CDbValue::Integer(folder.MediaID)) && rs.SetField(2L, path) &&
         rs.SetField(3L, label) && rs.SetField(4L, CDbValue::Integer(folder.ReadOnly)) &&
         rs.SetField(5L, CDbValue::Integer(folder.Desktop)) &&
         rs.SetField(6L, CDbValue::Integer(folder.ExtFlag));
}

bool ReadFolderFields(CAdoRecordset& rs, FolderRecord& folder) {
  CDbValue number, path, label;
  if (!rs.GetField(0L, number)) return false;
  folder.FolderNo = number.AsLong();
  if (!rs.GetField(1L, number)) return false;
  folder.MediaID = number.AsLong();
  if (!rs.GetField(2L, path) || !rs.GetField(3L, label)) return false;
  if (!rs.GetField(4L, number)) return false;
  folder.ReadOnly = number.AsLong();
  if (!rs.GetField(5L, number)) return false;
  folder.Desktop = number.AsLong();
  if (!rs.GetField(6L, number)) return false;
  folder.ExtFlag = number.AsLong();
  folder.Label = TextFromValue(label);
  folder.Path = TextFromValue(path);
  return true;
}

std::string CDesktopDb::FormatSql(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(length));
  return text;
}

bool CDesktopDb::ExecuteSql(const std::string& sql) {
  return m_mainConnection->Execute(sql.c_str()) || TakeProviderError();
}

bool CDesktopDb::ClosedCursorError() {
  // A closed recordset is no longer tied to the connection, so the layer
  // cannot put this error into its list; it is taken here instead.
  SetError(platform::db::MakeError(platform::db::DbError::ObjectClosed));
  return false;
}

CAdoRecordset* CDesktopDb::AppendTable(const char* table, std::unique_ptr<CAdoRecordset>& kept,
                                       CAdoRecordset& local) {
  CAdoRecordset* rs = &local;
  if (m_appending > 0) {
    // A kept table closes with its connection; it is opened again then.
    if (kept && kept->IsOpen()) return kept.get();
    kept = std::make_unique<CAdoRecordset>();
    rs = kept.get();
  }
  if (!rs->Open(table, *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdTable)) {
    kept.reset();
    return nullptr;
  }
  return rs;
}

void CDesktopDb::EndAppending() {
  if (m_appending > 0 && --m_appending == 0) {
    m_itemAppender.reset();
    m_folderAppender.reset();
  }
}

bool CDesktopDb::AddFolder(FolderRecord& folder) {
  if (!BeginOperation()) return false;
  CAdoRecordset local;
  CAdoRecordset* rs = AppendTable("FolderMST", m_folderAppender, local);
  // A failed row leaves a kept table in an unknown state: it is opened anew.
  auto fail = [&] {
    const bool result = TakeProviderError();
    if (rs == m_folderAppender.get()) m_folderAppender.reset();
    return result;
  };
  if (!rs || !rs->AddNew()) return fail();
  CDbValue folderNo;
  if (!WriteFolderFields(folder, *rs) || !rs->Update() || !rs->GetField(0L, folderNo))
    return fail();
  folder.FolderNo = folderNo.AsLong();
  if (rs == &local) rs->Close();
  return true;
}

bool CDesktopDb::UpdateFolder(FolderRecord& folder) {
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql = FormatSql("SELECT * FROM FolderMST WHERE FolderNo = %d", folder.FolderNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenDynamic, adLockOptimistic, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) {
    folder.FolderNo = 0;
  } else {
    if (!WriteFolderFields(folder, rs) || !rs.Update()) return TakeProviderError();
  }
  rs.Close();
  return true;
}

bool CDesktopDb::DeleteFolder(LONG folderNo) {
  if (!BeginOperation()) return false;
  // The folder's documents go with it: left behind they would still be
  // counted and listed under the date, extension and creator nodes although
  // their folder is gone; and so do their thumbnails, places, texts and
  // annotations, and the pages of its stacks with theirs. All of it in one
  // transaction, so a failure half way leaves the folder as it was.
  const std::string documents =
      FormatSql("SELECT ItemNo FROM ItemMST WHERE FolderNo = %d", folderNo);
  const std::string pages = "SELECT ItemNo FROM ItemMST WHERE MotherItemNo IN(" + documents + ")";
  std::vector<std::string> statements;
  AddDocumentRowDeletions("IN(" + pages + ")", statements);
  AddDocumentRowDeletions("IN(" + documents + ")", statements);
  statements.push_back("DELETE FROM ItemMST WHERE ItemNo IN(" + pages + ")");
  statements.push_back(FormatSql("DELETE FROM ItemMST WHERE FolderNo = %d", folderNo));
  statements.push_back(FormatSql("DELETE FROM FolderMST WHERE FolderNo = %d", folderNo));
  return DeleteRowsTogether(statements, documents + " UNION " + pages);
}

bool CDesktopDb::GetFolder(FolderRecord& folder) {
  if (!BeginOperation()) return false;
  CAdoRecordset rs;
  const std::string sql = FormatSql("SELECT * FROM FolderMST WHERE FolderNo = %d", folder.FolderNo);
  if (!rs.Open(sql.c_str(), *m_mainConnection, adOpenForwardOnly, adLockReadOnly, adCmdText))
    return TakeProviderError();
  if (rs.IsEOF()) {
    folder.FolderNo = 0;
  } else if (!ReadFolderFields(rs, folder)) {
    return TakeProviderError();
  }
  rs.Close();
  return true;
}

bool CDesktopDb::OpenFolderCursor() {
  if (!BeginOperation()) return false;
  if (!m_folderCursor->Open("FolderMST", *m_mainConnection, adOpenForwardOnly, adLockReadOnly,
                            adCmdTable))
    return TakeProviderError();
  return true;
}

bool CDesktopDb::FetchFolder(FolderRecord& folder, LONG* end) {
  if (!BeginOperation()) return false;
  if (!m_folderCursor->IsOpen()) return ClosedCursorError();
  if (m_folderCursor->IsEOF()) {
    folder.FolderNo = 0;
    *end = 1;
    return true;
  }
  if (!ReadFolderFields(*m_folderCursor, folder)) return TakeProviderError();
  *end = 0;
  if (!m_folderCursor->MoveNext()) return TakeProviderError();
  return true;
}

bool CDesktopDb::CloseFolderCursor() {
  if (!BeginOperation()) return false;
  if (!m_folderCursor->IsOpen()) return ClosedCursorError();
  m_folderCursor->Close();
  return true;
}
