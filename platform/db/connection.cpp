#include <algorithm>
#include <cstring>

#include "platform/db/collation.h"
#include "platform/db/connection_impl.h"
#include "platform/db/regular_files.h"
#include "platform/db/db_file.h"
#include "platform/db/mapped_reading.h"
#include "platform/db/sql_translate.h"
#include "platform/fs/drives.h"
#include "platform/fs/fileapi.h"
#include "platform/text/cp932.h"

namespace platform::db {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ConnectionImpl::~ConnectionImpl() { CloseAll(); }

bool ConnectionImpl::Fail(const CAdoError& error) {
  if (!endedBy && TransactionEnded()) endedBy = error;
  errors.assign(1, error);
  if (raise) throw CDbException(error);
  return false;
}

bool ConnectionImpl::Fail(DbError kind, std::string_view subject, std::string_view detail) {
  return Fail(MakeError(kind, subject, detail));
}

CAdoError ConnectionImpl::SqliteError(int rc) {
  CAdoError error = MakeSqliteError(db, rc, path);
  // A query on a link whose file is gone reports the missing file.
  std::string_view message = db ? sqlite3_errmsg(db) : "";
  if (ClassifySqlite(rc, message) == DbError::NoSuchTable) {
    for (const LinkInfo& link : links) {
      if (link.schema.empty() && message.size() >= link.name.size() &&
          SameName(message.substr(message.size() - link.name.size()), link.name)) {
        error = MakeError(DbError::FileNotFound, link.dataSource);
        break;
      }
    }
  }
  return error;
}

void SetUpEngine() {
  // The engine counts its memory under one lock shared by every
  // connection; the program never reads the count, and a server whose
  // request threads query at once would wait for that lock at every
  // allocation. Set before the engine starts (later it is refused).
  static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)configured;
  UseRegularFilesOnly();
}

bool ConnectionImpl::FailSqlite(int rc) { return Fail(SqliteError(rc)); }

bool ConnectionImpl::FailEndedTransaction() {
  return Fail(endedBy ? *endedBy : MakeError(DbError::NoTransaction));
}

namespace {

// What a statement being prepared writes, as the engine's authorizer tells.
struct WriteTargets {
  bool temp = false;
  bool other = false;
};

int NoteWriteTarget(void* data, int action, const char*, const char*, const char* database,
                    const char*) {
  auto* targets = static_cast<WriteTargets*>(data);
  switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      (database && std::strcmp(database, "temp") == 0 ? targets->temp : targets->other) = true;
      break;
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
      targets->temp = true;
      break;
    default:
      // Anything else (schema of the files, attachments, pragmas,
      // transactions, triggers, views) counts as writing the files.
      targets->other = true;
      break;
  }
  return SQLITE_OK;
}

}  // namespace

bool ConnectionImpl::PrepareNative(const std::string& sqlUtf8, Statement& stmt) {
  sqlite3_stmt* raw = nullptr;
  WriteTargets targets;
  sqlite3_set_authorizer(db, NoteWriteTarget, &targets);
  int rc = sqlite3_prepare_v2(db, sqlUtf8.c_str(), static_cast<int>(sqlUtf8.size()), &raw, nullptr);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  preparedTempOnly = targets.temp && !targets.other;
  stmt.reset(raw);
  if (rc != SQLITE_OK) return FailSqlite(rc);
  return true;
}

bool ConnectionImpl::PrepareDialect(const char* sqlCp932, Statement& stmt) {
  auto utf8 = platform::text::ToUtf8(sqlCp932 ? sqlCp932 : "");
  if (!utf8) return Fail(DbError::ConversionFailed);
  std::string sqlite, detail;
  switch (TranslateSql(*utf8, sqlite, detail)) {
    case SqlProblem::None:
      break;
    case SqlProblem::TrailingText:
      return Fail(DbError::TrailingText);
    case SqlProblem::Empty:
      return Fail(DbError::Syntax, {}, "empty statement");
    case SqlProblem::Unterminated:
      return Fail(DbError::Syntax, {}, "unterminated: " + detail);
  }
  if (!PrepareNative(sqlite, stmt)) return false;
  if (!stmt) return Fail(DbError::Syntax, {}, "empty statement");
  if (sqlite3_bind_parameter_count(stmt.get()) > 0) {
    stmt.reset();
    return Fail(DbError::MissingParameter);
  }
  return true;
}

bool ConnectionImpl::RunWrite(sqlite3_stmt* stmt, long* changes, bool tempOnly) {
  if (TransactionEnded()) return FailEndedTransaction();
  SettleCursors();
  // Writes of temporary tables alone stay off the files: no write lock of
  // the main and the attached files, whose commit would sync a journal.
  bool lockFirst =
      sqlite3_get_autocommit(db) && !sqlite3_stmt_readonly(stmt) && !IsReadOnly() && !tempOnly;
  if (lockFirst) {
    sqlite3_reset(beginImmediate.get());
    int rc = sqlite3_step(beginImmediate.get());
    sqlite3_reset(beginImmediate.get());
    if (rc != SQLITE_DONE) return FailSqlite(rc);
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    CAdoError error = SqliteError(rc);
    sqlite3_reset(stmt);
    if (lockFirst && !sqlite3_get_autocommit(db)) {
      sqlite3_step(rollback.get());
      sqlite3_reset(rollback.get());
    }
    return Fail(error);
  }
  long changed = sqlite3_changes(db);
  sqlite3_reset(stmt);
  if (lockFirst) {
    rc = sqlite3_step(commit.get());
    sqlite3_reset(commit.get());
    if (rc != SQLITE_DONE) {
      CAdoError error = SqliteError(rc);
      if (!sqlite3_get_autocommit(db)) {
        sqlite3_step(rollback.get());
        sqlite3_reset(rollback.get());
      }
      return Fail(error);
    }
  }
  if (changes) *changes = changed;
  return true;
}

bool ConnectionImpl::ExecNative(const std::string& sqlUtf8) {
  Statement stmt;
  if (!PrepareNative(sqlUtf8, stmt)) return false;
  if (!stmt) return true;
  return RunWrite(stmt.get());
}

LinkInfo* ConnectionImpl::FindLink(std::string_view nameUtf8) {
  for (LinkInfo& link : links) {
    if (SameName(link.name, nameUtf8)) return &link;
  }
  return nullptr;
}

namespace {

std::string ColumnText(sqlite3_stmt* stmt, int i) {
  const unsigned char* text = sqlite3_column_text(stmt, i);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
              : std::string();
}

bool TableExists(sqlite3* db, const std::string& schema, const std::string& table) {
  std::string sql = "SELECT 1 FROM " + QuoteIdentifier(schema) +
                    ".sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  Statement stmt(raw);
  sqlite3_bind_text(raw, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_ROW;
}

// The password record of a file (main or attached), or false when the file
// carries none of our records.
bool ReadPasswordRecord(sqlite3* db, const std::string& schema, std::string& record, int& rc) {
  std::string sql = "SELECT Value FROM " + QuoteIdentifier(schema) + "." +
                    QuoteIdentifier(kPropertiesTable) + " WHERE Name = 'Password'";
  sqlite3_stmt* raw = nullptr;
  rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return false;
  rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) {
    record = ColumnText(raw, 0);
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    record.clear();
    rc = SQLITE_OK;
  }
  return rc == SQLITE_OK;
}

}  // namespace

bool ConnectionImpl::AttachLink(LinkInfo& link, CAdoError* why) {
  SettleCursors();
  auto fail = [&](CAdoError error) {
    if (why) *why = std::move(error);
    return false;
  };
  link.schema.clear();
  link.throughView = false;
  std::string posix;
  if (!ToPosixPath(link.dataSource, posix))
    return fail(MakeError(DbError::FileNotFound, link.dataSource));
  switch (CheckDatabaseFile(posix)) {
    case FileCheck::Ok:
      break;
    case FileCheck::Missing:
      return fail(MakeError(DbError::FileNotFound, link.dataSource));
    case FileCheck::NotAFile:
    case FileCheck::NoAccess:
      return fail(MakeError(DbError::CannotOpen, link.dataSource));
    case FileCheck::NotDatabase:
    case FileCheck::Damaged:
      return fail(MakeError(DbError::NotDatabase, link.dataSource));
  }
  // A file attached for another link is not attached twice: two
  // attachments of one file would lock each other out.
  std::string schema;
  for (const LinkInfo& other : links) {
    if (&other != &link && !other.schema.empty() && other.posixPath == posix) {
      schema = other.schema;
      link.file = other.file;
    }
  }
  bool shared = !schema.empty();
  auto detach = [&](CAdoError error) {
    if (!shared) {
      std::string sql = "DETACH DATABASE " + QuoteIdentifier(schema);
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
      ForgetFile(link.file);
    }
    return fail(std::move(error));
  };
  if (!shared) {
    schema = "link" + std::to_string(nextSchema++);
    Statement attach;
    {
      sqlite3_stmt* raw = nullptr;
      std::string sql = "ATTACH DATABASE ? AS " + QuoteIdentifier(schema);
      sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
      attach.reset(raw);
    }
    std::string uri = FileUri(posix, IsReadOnly());
    sqlite3_bind_text(attach.get(), 1, uri.c_str(), static_cast<int>(uri.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(attach.get());
    attach.reset();
    if (rc != SQLITE_DONE) return fail(MakeSqliteError(db, rc, link.dataSource));
    if (NoteFileOpened(posix, link.file)) files.push_back(link.file);

    std::string record;
    if (!ReadPasswordRecord(db, schema, record, rc)) {
      return detach(rc == SQLITE_BUSY ? MakeError(DbError::Locked)
                                      : MakeError(DbError::NotDatabase, link.dataSource));
    }
    if (!PasswordMatches(record, password)) return detach(MakeError(DbError::BadPassword));
  }
  if (!TableExists(db, schema, link.remoteTable)) {
    return detach(MakeError(DbError::NoSuchTable, platform::text::ToCp932Lossy(link.remoteTable)));
  }
  if (!SameName(link.name, link.remoteTable)) {
    // Another name than the remote table's: a view in this connection only.
    std::string sql = "CREATE TEMP VIEW " + QuoteIdentifier(link.name) + " AS SELECT * FROM " +
                      QuoteIdentifier(schema) + "." + QuoteIdentifier(link.remoteTable);
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return detach(MakeSqliteError(db, SQLITE_ERROR));
    }
    link.throughView = true;
  }
  link.schema = schema;
  link.posixPath = posix;
  return true;
}

void ConnectionImpl::DetachLink(LinkInfo& link) {
  if (link.schema.empty()) return;
  SettleCursors();
  if (link.throughView) {
    std::string sql = "DROP VIEW IF EXISTS temp." + QuoteIdentifier(link.name);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  bool shared = false;
  for (const LinkInfo& other : links) {
    if (&other != &link && other.schema == link.schema) shared = true;
  }
  if (!shared) {
    std::string sql = "DETACH DATABASE " + QuoteIdentifier(link.schema);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    ForgetFile(link.file);
  }
  link.schema.clear();
  link.throughView = false;
}

void ConnectionImpl::LoadLinks() {
  links.clear();
  if (!TableExists(db, "main", kLinksTable)) return;
  std::string sql = std::string("SELECT Name, DataSource, RemoteTable, ProviderString FROM main.") +
                    QuoteIdentifier(kLinksTable);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return;
  }
  Statement stmt(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    LinkInfo link;
    link.name = ColumnText(raw, 0);
    link.dataSource = platform::text::ToCp932(ColumnText(raw, 1)).value_or("");
    link.remoteTable = ColumnText(raw, 2);
    link.providerString = platform::text::ToCp932(ColumnText(raw, 3)).value_or("");
    links.push_back(std::move(link));
  }
  stmt.reset();
  // A link whose file is missing or refused stays broken until it is set to
  // another file; the connection opens all the same.
  for (LinkInfo& link : links) AttachLink(link, nullptr);
}

void ConnectionImpl::ForgetFile(const FileKey& key) {
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->device == key.device && it->inode == key.inode) {
      NoteFileClosed(key);
      files.erase(it);
      return;
    }
  }
}

void ConnectionImpl::CloseAll() {
  std::set<RecordsetImpl*> open;
  open.swap(recordsets);
  for (RecordsetImpl* rs : open) ReleaseRecordset(rs);
  beginImmediate.reset();
  commit.reset();
  rollback.reset();
  if (db) {
    sqlite3_close_v2(db);
    db = nullptr;
    mappable = false;
  }
  for (const FileKey& key : files) NoteFileClosed(key);
  files.clear();
  links.clear();
  std::fill(password.begin(), password.end(), '\0');
  password.clear();
  transactionLevel = 0;
  endedBy.reset();
}

}  // namespace platform::db

using platform::db::ConnectionImpl;
using platform::db::DbError;
using platform::db::MakeError;

CAdoConnection::CAdoConnection() : m_impl(std::make_unique<ConnectionImpl>()) {}

CAdoConnection::~CAdoConnection() = default;

void CAdoConnection::SetMode(long mode) { m_impl->mode = mode; }
long CAdoConnection::GetMode() const { return m_impl->mode; }

long CAdoConnection::GetState() const { return m_impl->IsOpen() ? adStateOpen : adStateClosed; }
std::string CAdoConnection::GetPath() const { return m_impl->path; }

const std::vector<CAdoError>& CAdoConnection::GetErrors() const { return m_impl->errors; }
void CAdoConnection::ClearErrors() { m_impl->errors.clear(); }

void CAdoConnection::SetBusyTimeout(DWORD milliseconds) {
  m_impl->busyTimeout = milliseconds;
  if (m_impl->db) sqlite3_busy_timeout(m_impl->db, static_cast<int>(milliseconds));
}
DWORD CAdoConnection::GetBusyTimeout() const { return m_impl->busyTimeout; }

namespace {
constexpr const char* kMappedReading = "PRAGMA mmap_size=1073741824";
}  // namespace

void platform::db::SetMappedReading(CAdoConnection& connection, bool mapped) {
  ConnectionImpl* c = connection.Impl();
  if (!c || !c->db || !c->mappable) return;
  sqlite3_exec(c->db, mapped ? kMappedReading : "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
}

void CAdoConnection::SetRaiseErrors(bool raise) { m_impl->raise = raise; }

bool CAdoConnection::Open(const char* path, const char* password) {
  return Open(path, m_impl->mode, password);
}

bool CAdoConnection::Open(const char* path, long mode, const char* password) {
  using namespace platform::db;
  SetUpEngine();
  ConnectionImpl& c = *m_impl;
  if (c.IsOpen()) return c.Fail(DbError::ObjectOpen);
  std::string windowsPath = path ? path : "";
  std::string posix;
  if (!ToPosixPath(windowsPath, posix)) return c.Fail(DbError::FileNotFound, windowsPath);
  switch (CheckDatabaseFile(posix)) {
    case FileCheck::Ok:
      break;
    case FileCheck::Missing:
      return c.Fail(DbError::FileNotFound, windowsPath);
    case FileCheck::NotAFile:
    case FileCheck::NoAccess:
      return c.Fail(DbError::CannotOpen, windowsPath);
    case FileCheck::NotDatabase:
    case FileCheck::Damaged:
      return c.Fail(DbError::NotDatabase, windowsPath);
  }

  bool readOnly = mode == adModeRead;
  // A connection is used by one thread at a time, as the program's objects
  // are: the engine's own per-call locking is not needed.
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
              SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(posix.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    CAdoError error = MakeSqliteError(db, rc, windowsPath);
    sqlite3_close_v2(db);
    return c.Fail(error);
  }
  c.db = db;
  c.path = windowsPath;
  c.posixPath = posix;
  c.openMode = readOnly                       ? adModeRead
               : mode == adModeShareExclusive ? adModeShareExclusive
                                              : adModeReadWrite;
  c.password = password ? password : "";
  auto failOpen = [&](const CAdoError& error) {
    c.CloseAll();
    return c.Fail(error);
  };

  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(c.busyTimeout));
  // Files come from shares other programs write to: the schema is data, not
  // code, and nothing may switch that off.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  RegisterCaseFoldCollation(db);

  if (c.openMode == adModeShareExclusive &&
      sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failOpen(MakeSqliteError(db, sqlite3_errcode(db), windowsPath));
  }

  // The first read: a damaged file fails here, before anything is written.
  std::string record;
  if (!ReadPasswordRecord(db, "main", record, rc)) {
    DbError kind = ClassifySqlite(rc, sqlite3_errmsg(db));
    if (kind == DbError::Locked) return failOpen(MakeError(DbError::FileInUse, windowsPath));
    // A sound file with an unfinished write of a process that died: only a
    // writer can roll that back, so a reader cannot open it yet.
    if (kind == DbError::ReadOnly) return failOpen(MakeError(DbError::CannotOpen, windowsPath));
    if (kind != DbError::IoError && kind != DbError::OutOfMemory) kind = DbError::NotDatabase;
    return failOpen(MakeError(kind, windowsPath));
  }
  if (!PasswordMatches(record, c.password)) return failOpen(MakeError(DbError::BadPassword));

  auto prepare = [&](const char* sql, Statement& stmt) {
    sqlite3_stmt* raw = nullptr;
    int prc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    stmt.reset(raw);
    return prc == SQLITE_OK;
  };
  if (!prepare(readOnly ? "BEGIN" : "BEGIN IMMEDIATE", c.beginImmediate) ||
      !prepare("COMMIT", c.commit) || !prepare("ROLLBACK", c.rollback)) {
    return failOpen(MakeSqliteError(db, sqlite3_errcode(db), windowsPath));
  }

  if (!readOnly) {
    // The rollback journal: a transaction may span the attached files, and
    // desktops live on network shares.
    sqlite3_stmt* raw = nullptr;
    std::string journal;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &raw, nullptr) == SQLITE_OK &&
        sqlite3_step(raw) == SQLITE_ROW) {
      journal = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    }
    sqlite3_finalize(raw);
    if (journal == "wal") sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  }
  if (c.openMode == adModeShareExclusive) {
    // Take the file's lock now and keep it until Close.
    rc = sqlite3_exec(db, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      DbError kind = ClassifySqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
      return failOpen(kind == DbError::Locked ? MakeError(DbError::FileInUse, windowsPath)
                                              : MakeSqliteError(db, rc, windowsPath));
    }
  }
  // A file on a local disk is read through a memory mapping, without a read
  // call per page (a search reads every text of a desktop). Only there: on a
  // share that goes away or a medium pulled out, a failed read through a
  // mapping is a signal that ends the program instead of an error.
  platform::fs::VolumeIdentity volume;
  if (platform::fs::GetVolumeIdentity(posix, volume) &&
      (volume.driveType == DRIVE_FIXED || volume.driveType == DRIVE_RAMDISK)) {
    c.mappable = true;
    sqlite3_exec(db, kMappedReading, nullptr, nullptr, nullptr);
  }
  FileKey key;
  if (NoteFileOpened(posix, key)) c.files.push_back(key);
  c.LoadLinks();
  // The first reads of the files (the main file's above, each attached
  // file's as it was attached) rolled back the journals of a writer that
  // died; a super-journal its commit left may now be stale.
  if (!readOnly) c.RemoveStaleSuperJournals();
  return true;
}

bool CAdoConnection::OpenConnectionString(const char* connectionString) {
  std::string_view rest = connectionString ? connectionString : "";
  std::string source, password;
  long mode = m_impl->mode;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  // "key=value;" pairs; a value in double quotes may hold ";" ("" is a quote).
  while (!rest.empty()) {
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    std::string_view key = trim(rest.substr(0, eq));
    size_t semi = key.rfind(';');
    if (semi != std::string_view::npos) key = trim(key.substr(semi + 1));
    rest = rest.substr(eq + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      size_t i = 1;
      for (; i < rest.size(); ++i) {
        if (rest[i] == '"') {
          if (i + 1 < rest.size() && rest[i + 1] == '"') {
            value += '"';
            ++i;
            continue;
          }
          break;
        }
        value += rest[i];
      }
      rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
      size_t next = rest.find(';');
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    } else {
      size_t next = rest.find(';');
      value = trim(rest.substr(0, next));
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    if (platform::db::SameName(key, "Data Source")) {
      source = value;
    } else if (platform::db::SameName(key, "Jet OLEDB:Database Password")) {
      password = value;
    } else if (platform::db::SameName(key, "Mode")) {
      if (platform::db::SameName(value, "Read"))
        mode = adModeRead;
      else if (platform::db::SameName(value, "ReadWrite"))
        mode = adModeReadWrite;
      else if (platform::db::SameName(value, "Share Exclusive"))
        mode = adModeShareExclusive;
    }
  }
  return Open(source.c_str(), mode, password.c_str());
}

bool CAdoConnection::Close() {
  if (!m_impl->IsOpen()) return m_impl->Fail(DbError::ObjectClosed);
  m_impl->CloseAll();
  return true;
}

bool CAdoConnection::Execute(const char* sql, long* recordsAffected, long /*options*/) {
  using namespace platform::db;
  ConnectionImpl& c = *m_impl;
  if (recordsAffected) *recordsAffected = 0;
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  Statement stmt;
  if (!c.PrepareDialect(sql, stmt)) return false;
  long changes = 0;
  if (!c.RunWrite(stmt.get(), &changes, c.preparedTempOnly)) return false;
  if (recordsAffected) *recordsAffected = sqlite3_stmt_readonly(stmt.get()) ? 0 : changes;
  return true;
}

long CAdoConnection::BeginTrans() {
  ConnectionImpl& c = *m_impl;
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed), 0;
  // A transaction the engine ended must be rolled back by the caller first;
  // a fresh one here would commit the rest of the old unit of work.
  if (c.TransactionEnded()) return c.FailEndedTransaction(), 0;
  int rc;
  if (c.transactionLevel == 0) {
    c.endedBy.reset();
    rc = sqlite3_step(c.beginImmediate.get());
    sqlite3_reset(c.beginImmediate.get());
  } else {
    std::string sql = "SAVEPOINT level" + std::to_string(c.transactionLevel + 1);
    rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = SQLITE_DONE;
  }
  if (rc != SQLITE_DONE) return c.FailSqlite(rc), 0;
  return ++c.transactionLevel;
}

bool CAdoConnection::CommitTrans() {
  ConnectionImpl& c = *m_impl;
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  if (c.transactionLevel == 0) return c.Fail(DbError::NoTransaction);
  // The engine already rolled the transaction back after an error: nothing
  // of it can be committed, and the caller still has to roll it back.
  if (c.TransactionEnded()) return c.FailEndedTransaction();
  c.SettleCursors();
  int rc;
  if (c.transactionLevel == 1) {
    rc = sqlite3_step(c.commit.get());
    sqlite3_reset(c.commit.get());
  } else {
    std::string sql = "RELEASE level" + std::to_string(c.transactionLevel);
    rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = SQLITE_DONE;
  }
  if (rc != SQLITE_DONE) return c.FailSqlite(rc);
  --c.transactionLevel;
  return true;
}

bool CAdoConnection::RollbackTrans() {
  ConnectionImpl& c = *m_impl;
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  if (c.transactionLevel == 0) return c.Fail(DbError::NoTransaction);
  if (c.TransactionEnded()) {
    // Already undone by the engine; each level is closed as the caller
    // unwinds it.
    if (--c.transactionLevel == 0) c.endedBy.reset();
    return true;
  }
  c.SettleCursors();
  int rc;
  if (c.transactionLevel == 1) {
    rc = sqlite3_step(c.rollback.get());
    sqlite3_reset(c.rollback.get());
  } else {
    std::string level = "level" + std::to_string(c.transactionLevel);
    std::string sql = "ROLLBACK TO " + level + "; RELEASE " + level;
    rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = SQLITE_DONE;
  }
  if (rc != SQLITE_DONE) return c.FailSqlite(rc);
  --c.transactionLevel;
  return true;
}

long CAdoConnection::GetTransactionLevel() const { return m_impl->transactionLevel; }
