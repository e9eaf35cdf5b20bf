#include "store/desktop_db.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "common/file_transfer.h"
#include "common/system_utils.h"
#include "platform/db/catalog.h"
#include "platform/db/errors.h"
#include "platform/fs/fileapi.h"
#include "platform/text/collate.h"
#include "platform/text/cp932.h"
#include "platform/ui/log.h"
#include "platform/win/message_text.h"
#include "store/db_password.h"
#include "store/desktop_files.h"
#include "store/intent_record.h"

const char* const kDbNotOpenText = "DBがオープンされていません。";

namespace {

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether the main file can be opened for reading and writing while others
// share it (it is missing, locked exclusively or not writable otherwise).
bool CanOpenForWriting(const std::string& path) {
  // A file this process already has open through the database layer is
  // known to be usable, and closing another descriptor of it would drop the
  // layer's locks on it.
  if (IsDatabaseFileOpen(path.c_str())) return FileExists(path);
  HANDLE file =
      CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  return CompareString(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
         CSTR_EQUAL;
}

// Removes, in one transaction, the rows that documents no longer there left
// in the tables kept per document of a desktop's main file: earlier versions
// kept a deleted document's text and annotations for good. A file without
// document rows (the thumbnail file) is left alone, and so are the
// thumbnails when the link names another file than the one beside the main
// file (a copied desktop not opened since): those belong to other rows.
bool RemoveRowsOfGoneDocuments(const std::string& path, CAdoError& error) {
  CAdoConnection db;
  auto fail = [&] {
    error = db.GetErrors().empty() ? platform::db::MakeError(platform::db::DbError::Generic)
                                   : db.GetErrors().front();
    if (db.GetTransactionLevel() > 0) db.RollbackTrans();
    return false;
  };
  if (!db.Open(path.c_str(), adModeReadWrite, GetDesktopDbPassword().c_str())) return fail();
  CAdoCatalog catalog;
  catalog.SetActiveConnection(db);
  std::vector<CAdoTableInfo> tables;
  if (!catalog.GetTables(tables)) return fail();
  auto has = [&](const char* name, const char* type) {
    return std::any_of(tables.begin(), tables.end(), [&](const CAdoTableInfo& table) {
      return table.Type == type && strcasecmp(table.Name.c_str(), name) == 0;
    });
  };
  if (!has("ItemMST", "TABLE")) return true;
  std::vector<const char*> kept;
  for (const char* table : {"ThumbPos", "TextMST", "AnnMST"}) {
    if (has(table, "TABLE")) kept.push_back(table);
  }
  if (has(kThumbTableName, "LINK")) {
    CDbValue source;
    CAdoRecordset probe;
    // A thumbnail file that cannot be read keeps its rows: it is the
    // thumbnail file's compaction that judges it.
    if (catalog.GetTableProperty(kThumbTableName, kPropLinkDatasource, source) &&
        SamePathIgnoringCase(source.AsText(), GetThumbnailDbPath(path)) &&
        probe.Open("SELECT COUNT(*) FROM ThumbMST", db, adOpenForwardOnly, adLockReadOnly,
                   adCmdText))
      kept.push_back(kThumbTableName);
    if (probe.IsOpen()) probe.Close();
    db.ClearErrors();
  }
  if (!db.BeginTrans()) return fail();
  for (const char* table : kept) {
    const std::string sql =
        std::string("DELETE FROM ") + table + " WHERE ItemNo NOT IN(SELECT ItemNo FROM ItemMST)";
    if (!db.Execute(sql.c_str())) return fail();
  }
  if (!db.CommitTrans()) return fail();
  if (!db.Close()) return fail();
  return true;
}

}  // namespace

CDesktopDb::CDesktopDb() = default;

CDesktopDb::~CDesktopDb() {
  if (IsOpen()) Close();
}

bool CDesktopDb::IsOpen() const {
  return m_mainConnection && m_mainConnection->GetState() == adStateOpen;
}

void CDesktopDb::SetError(const CAdoError& error) {
  m_errorCode = error.Number;
  m_errorText = error.Description;
}

bool CDesktopDb::BeginOperation() {
  m_errorCode = 0;
  if (IsOpen()) return true;
  m_errorCode = -1;
  m_errorText = kDbNotOpenText;
  return false;
}

bool CDesktopDb::TakeProviderError() {
  if (m_mainConnection && !m_mainConnection->GetErrors().empty()) {
    SetError(m_mainConnection->GetErrors().front());
    m_mainConnection->ClearErrors();
  }
  return false;
}

bool CDesktopDb::BeginLocalOperation() {
  m_localErrorCode = 0;
  if (m_localConnection && m_localConnection->GetState() == adStateOpen) return true;
  m_localErrorCode = -1;
  m_localErrorText = kDbNotOpenText;
  return false;
}

bool CDesktopDb::TakeLocalProviderError() {
  if (m_localConnection && !m_localConnection->GetErrors().empty()) {
    m_localErrorCode = m_localConnection->GetErrors().front().Number;
    m_localErrorText = m_localConnection->GetErrors().front().Description;
    m_localConnection->ClearErrors();
  }
  return false;
}

bool CDesktopDb::OpenDesktopDb(const std::string& localPath, const std::string& mainPath,
                               bool useLocal) {
  m_localDbPath = localPath;
  m_mainDbPath = mainPath;
  m_restoredFromBackup.clear();
  m_errorCode = 0;
  const std::string thumbPath = GetThumbnailDbPath(mainPath);

  // A file that a crash left missing or unreadable beside a sound backup
  // (".bk", made by the compaction) is put back from it, and the open says
  // so in the error text (code 0) and WasRestoredFromBackup.
  for (const std::string* path : {&mainPath, &thumbPath}) {
    CAdoError error;
    switch (RestoreDesktopFile(*path, &error)) {
      case BackupRestore::NotNeeded:
        break;
      case BackupRestore::Restored:
        m_restoredFromBackup.push_back(*path);
        break;
      case BackupRestore::Failed:
        SetError(error);
        return false;
    }
  }

  // Files copied from read-only media keep the attribute.
  for (const std::string* path : {&mainPath, &thumbPath, &localPath}) {
    if (FileExists(*path) && SetFileReadOnly(*path, false) != 0) return false;
  }
  bool warned = FileExists(mainPath) && WarnIfDatabaseTooLarge(mainPath, 1);
  if (!warned && FileExists(thumbPath)) WarnIfDatabaseTooLarge(thumbPath, 1);
  if (!CanOpenForWriting(mainPath)) {
    // A folder under the file's name is refused as the system refuses to
    // open a folder as a file (access denied), with its text; a missing or
    // busy file keeps the quiet refusal its callers expect.
    const DWORD attributes = GetFileAttributes(mainPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return SetSystemError(ERROR_ACCESS_DENIED);
    return false;
  }

  if (!m_mainConnection) m_mainConnection = std::make_unique<CAdoConnection>();
  m_mainConnection->SetMode(adModeReadWrite);
  const std::string password = GetDesktopDbPassword();
  if (!m_mainConnection->Open(mainPath.c_str(), adModeReadWrite, password.c_str()))
    return TakeProviderError();

  m_folderCursor = std::make_unique<CAdoRecordset>();
  m_itemCursor = std::make_unique<CAdoRecordset>();
  m_thumbRecordset = std::make_unique<CAdoRecordset>();
  m_listing = std::make_unique<CAdoRecordset>();
  m_currentPageListing = std::make_unique<CAdoRecordset>();
  m_pageSummaryListing = std::make_unique<CAdoRecordset>();

  m_useLocal = useLocal;
  if (m_useLocal) OpenLocalDb(localPath);

  BuildClientName();
  RegisterConnection();
  m_hitTableName = MakeHitTableName(m_clientName);
  m_workTableName = MakeWorkTableName(m_clientName);
  m_workFolderNo = -1;

  bool hasHitTable = false, hasWorkTable = false;
  if (!CheckTablesOfMainFile(hasHitTable, hasWorkTable)) return false;
  if (!hasHitTable) {
    std::string sql = "CREATE TABLE [" + m_hitTableName + "](ItemNo Integer,ExtFlag Integer)";
    if (!m_mainConnection->Execute(sql.c_str())) return TakeProviderError();
  }
  if (!hasWorkTable) {
    std::string sql = "CREATE TABLE [" + m_workTableName + "](ItemNo Integer)";
    if (!m_mainConnection->Execute(sql.c_str())) return TakeProviderError();
  }
  // The work rows of a search are only needed while it runs: they go to a
  // table of the same name in this connection's temporary database, which
  // hides the main file's, so filling and emptying them costs no durable
  // commit of the desktop's file.
  {
    std::string sql = "CREATE TEMP TABLE [" + m_workTableName + "](ItemNo Integer)";
    if (!m_mainConnection->Execute(sql.c_str())) return TakeProviderError();
  }
  // Operations a dead process left half-done are finished or undone before
  // anyone reads the desktop.
  m_recoveryNotes.clear();
  RecoverInterruptedOperations(*this, m_recoveryNotes);
  m_errorCode = 0;
  m_errorText.clear();
  if (!m_restoredFromBackup.empty()) {
    m_errorCode = 0;
    m_errorText = "管理ファイルが失われていたため、バックアップから復元しました。(" +
                  m_restoredFromBackup.front() + ")";
  }
  return true;
}

bool CDesktopDb::SetSystemError(DWORD code) {
  char text[512] = {};
  DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
  m_errorCode = static_cast<LONG>(code);
  m_errorText.assign(text, length);
  return false;
}

// Points the link ThumbMST at the thumbnail file beside the main file (a
// copied or moved desktop still names the old one), or creates it, and
// notes whether the client's search tables exist.
bool CDesktopDb::CheckTablesOfMainFile(bool& hasHitTable, bool& hasWorkTable) {
  const std::string thumbPath = GetThumbnailDbPath(m_mainDbPath);
  CAdoCatalog catalog;
  catalog.SetActiveConnection(*m_mainConnection);
  std::vector<CAdoTableInfo> tables;
  if (!catalog.GetTables(tables)) return TakeProviderError();
  bool hasLink = false;
  for (const CAdoTableInfo& table : tables) {
    if (table.Name == kThumbTableName) {
      hasLink = true;
      if (!PointThumbnailLink(catalog, thumbPath)) return TakeProviderError();
    }
    if (table.Name == m_hitTableName) hasHitTable = true;
    if (table.Name == m_workTableName) hasWorkTable = true;
  }
  if (!hasLink) {
    CAdoTable link;
    link.Name = kThumbTableName;
    link.SetProperty(kPropCreateLink, CDbValue::Integer(1));
    link.SetProperty(kPropLinkDatasource, CDbValue::Text(thumbPath));
    link.SetProperty(kPropRemoteTableName, CDbValue::Text(kThumbTableName));
    link.SetProperty(kPropLinkProviderString,
                     CDbValue::Text("MS Access;Pwd=" + GetDesktopDbPassword()));
    if (!catalog.AppendTable(link)) return TakeProviderError();
  }
  return true;
}

bool PointThumbnailLink(CAdoCatalog& catalog, const std::string& thumbPath) {
  CDbValue source;
  if (!catalog.GetTableProperty(kThumbTableName, kPropLinkDatasource, source)) return false;
  return SamePathIgnoringCase(source.AsText(), thumbPath) ||
         catalog.SetTableProperty(kThumbTableName, kPropLinkDatasource, CDbValue::Text(thumbPath));
}

bool CDesktopDb::OpenLocalDb(const std::string& localPath) {
  m_localErrorCode = 0;
  if (!m_localConnection) m_localConnection = std::make_unique<CAdoConnection>();
  m_localConnection->SetMode(adModeReadWrite);
  const std::string password = GetDesktopDbPassword();
  if (!m_localConnection->Open(localPath.c_str(), adModeReadWrite, password.c_str()))
    return TakeLocalProviderError();
  m_localCursor = std::make_unique<CAdoRecordset>();
  return true;
}

bool CDesktopDb::Close() {
  if (!BeginOperation()) return false;
  if (m_useLocal) CloseLocalDb();
  if (!m_mainConnection->Close()) return TakeProviderError();
  return true;
}

bool CDesktopDb::CloseLocalDb() {
  if (!BeginLocalOperation()) return false;
  if (!m_localConnection->Close()) return TakeLocalProviderError();
  return true;
}

bool CompactDesktopDb(CDesktopDb& db, const std::string& path) {
  const std::string backup = GetCompactionBackupPath(path);
  const std::string password = GetDesktopDbPassword();
  CAdoError error;
  // A file an earlier compaction left missing or unreadable is put back
  // from its backup first: the backup would otherwise be replaced.
  if (RestoreDesktopFile(path, &error) == BackupRestore::Failed) {
    db.SetError(error);
    return false;
  }
  // What is compacted, and kept in the backup beside it, holds nothing of
  // documents that are gone.
  if (!RemoveRowsOfGoneDocuments(path, error)) {
    db.SetError(error);
    return false;
  }
  const DWORD attributes = GetFileAttributes(path.c_str());
  if (!CompactDatabaseFile(path.c_str(), backup.c_str(), password.c_str(), &error)) {
    // The engine's or the file system's own error, which no connection's
    // list holds.
    db.SetError(error);
    return false;
  }
  // The compacted file is a new file: it keeps the original's attributes
  // (a desktop's files are hidden).
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributes(path.c_str(), attributes & ~FILE_ATTRIBUTE_DIRECTORY);
  }
  return true;
}

BackupRestore RestoreDesktopFile(const std::string& path, CAdoError* error) {
  const std::string backup = GetCompactionBackupPath(path);
  const BackupRestore result = RestoreDatabaseFromBackup(path.c_str(), backup.c_str(), error);
  if (result == BackupRestore::Restored) {
    platform::ui::LogLine("Quillary: the database file " + platform::text::ToUtf8Lossy(path) +
                          " was missing or unreadable and has been restored from " +
                          platform::text::ToUtf8Lossy(backup));
  }
  return result;
}
