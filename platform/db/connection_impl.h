// What a connection keeps behind CAdoConnection, shared by the recordset and
// the catalog code of the layer.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "platform/db/db_file.h"
#include "platform/db/errors.h"

namespace platform::db {

struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// A table of the file that stands for a table of another file. The other
// file is attached to the connection under `schema`; its table is reached
// under the link's name.
struct LinkInfo {
  std::string name;            // UTF-8
  std::string dataSource;      // CP932, the Windows path of the other file
  std::string remoteTable;     // UTF-8
  std::string providerString;  // CP932, kept without any password
  std::string schema;          // the attachment; empty while the link is broken
  std::string posixPath;       // the attached file (links to one file share its attachment)
  bool throughView = false;    // reached through a temporary view (names differ)
  FileKey file;                // the attached file, while attached
};

struct ConnectionImpl {
  sqlite3* db = nullptr;
  long mode = adModeReadWrite;
  long openMode = adModeReadWrite;
  std::string path;       // CP932
  std::string posixPath;  // UTF-8
  std::string password;   // CP932; opens the linked files while connected
  int transactionLevel = 0;
  // The failure after which the engine rolled the open transaction back on
  // its own (a full disk, an I/O error, no memory).
  std::optional<CAdoError> endedBy;
  DWORD busyTimeout = 10000;
  bool mappable = false;  // a file on a local disk: read through a mapping
  bool raise = false;
  std::vector<CAdoError> errors;
  std::vector<LinkInfo> links;
  std::set<RecordsetImpl*> recordsets;
  // Recordsets that read their rows from a statement as they are walked.
  int streamingCursors = 0;
  // The last statement prepared writes only the connection's temporary
  // tables (nothing of the files).
  bool preparedTempOnly = false;
  int nextSchema = 1;
  std::vector<FileKey> files;  // the files this connection has open
  Statement beginImmediate, commit, rollback;

  ~ConnectionImpl();

  bool IsOpen() const { return db != nullptr; }
  bool IsReadOnly() const { return openMode == adModeRead; }
  // The caller's transaction is open in name only: the engine has already
  // rolled it back. Its remaining statements must fail rather than commit one
  // by one, so that the unit of work lands whole or not at all.
  bool TransactionEnded() const { return transactionLevel > 0 && db && sqlite3_get_autocommit(db); }
  // Refuses a statement of such a transaction with the failure that ended it.
  bool FailEndedTransaction();

  // Records a failure as the connection's error list; raises when asked.
  // Always returns false.
  bool Fail(const CAdoError& error);
  bool Fail(DbError kind, std::string_view subject = {}, std::string_view detail = {});
  bool FailSqlite(int rc);
  // The record for an engine failure that just happened.
  CAdoError SqliteError(int rc);

  // Translates one statement of the dialect (CP932) and prepares it. A
  // statement with parameters is refused: the dialect has none, so a name
  // the engine takes for one is an unknown name.
  bool PrepareDialect(const char* sqlCp932, Statement& stmt);
  bool PrepareNative(const std::string& sqlUtf8, Statement& stmt);
  // Before the connection changes the file (or commits, or rolls back):
  // streaming cursors read the rest of their rows, so that what they show
  // stays what they showed when they were opened.
  void SettleCursors();
  // Runs a statement that changes the file. Outside a transaction it takes
  // the write lock before it reads, so that two writers in two processes wait
  // for each other instead of failing at once. A statement that writes only
  // temporary tables (`tempOnly`) takes no lock of the files and commits
  // nothing to them.
  bool RunWrite(sqlite3_stmt* stmt, long* changes = nullptr, bool tempOnly = false);
  // Runs a statement without rows given in SQLite's own syntax.
  bool ExecNative(const std::string& sqlUtf8);

  // Linked tables.
  void LoadLinks();
  bool AttachLink(LinkInfo& link, CAdoError* why);
  void DetachLink(LinkInfo& link);
  LinkInfo* FindLink(std::string_view nameUtf8);
  void ForgetFile(const FileKey& key);
  // Removes the super-journals beside the connection's files that no
  // journal names any more (see companions.cpp); at the open and after a
  // link attached a file.
  void RemoveStaleSuperJournals();

  void CloseAll();
};

struct RecordsetImpl;
// Closes a recordset whose connection goes away.
void ReleaseRecordset(RecordsetImpl* recordset);
// Settles every streaming recordset of the connection.
void SettleStreamingCursors(ConnectionImpl& conn);

inline void ConnectionImpl::SettleCursors() {
  if (streamingCursors > 0) SettleStreamingCursors(*this);
}

// Case-insensitive (ASCII) equality of two names.
bool SameName(std::string_view a, std::string_view b);

// Sets the engine up before it starts (each connection's open calls it
// first): no memory statistics, and its files opened only when they are
// regular files (regular_files.h).
void SetUpEngine();

}  // namespace platform::db
