#include "platform/db/catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/connection_impl.h"
#include "platform/db/db_file.h"
#include "platform/db/sql_translate.h"
#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"

namespace platform::db {
namespace {

// The provider string as the file keeps it: any password is left out (the
// linked file is opened with the connection's own password).
std::string WithoutPassword(std::string_view providerString) {
  std::string out;
  size_t start = 0;
  while (start <= providerString.size()) {
    size_t semi = providerString.find(';', start);
    std::string_view part = providerString.substr(
        start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    std::string_view key = part.substr(0, part.find('='));
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (!SameName(key, "Pwd") && !SameName(key, "Password") && !part.empty()) {
      if (!out.empty()) out += ';';
      out += part;
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

bool MainTableExists(sqlite3* db, const std::string& nameUtf8, std::string* type = nullptr) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT type FROM main.sqlite_master WHERE type IN ('table','view') "
                         "AND name = ? COLLATE NOCASE",
                         -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  Statement stmt(raw);
  sqlite3_bind_text(raw, 1, nameUtf8.c_str(), static_cast<int>(nameUtf8.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_ROW) return false;
  if (type) *type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  return true;
}

bool IsSystemTable(std::string_view name) {
  return SameName(name, kPropertiesTable) || SameName(name, kLinksTable);
}

// Stores a link row; `replace` rewrites the row of that name.
bool WriteLinkRow(ConnectionImpl& c, const LinkInfo& link) {
  std::string sql = std::string("INSERT OR REPLACE INTO main.") + QuoteIdentifier(kLinksTable) +
                    "(Name, DataSource, RemoteTable, ProviderString) VALUES (?, ?, ?, ?)";
  Statement stmt;
  if (!c.PrepareNative(sql, stmt)) return false;
  std::string dataSource = platform::text::ToUtf8(link.dataSource).value_or("");
  std::string provider = platform::text::ToUtf8(link.providerString).value_or("");
  sqlite3_bind_text(stmt.get(), 1, link.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 2, dataSource.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 3, link.remoteTable.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 4, provider.c_str(), -1, SQLITE_TRANSIENT);
  return c.RunWrite(stmt.get());
}

const char* kCreatePropertiesTable =
    "CREATE TABLE IF NOT EXISTS main.MSysDbProps(Name TEXT PRIMARY KEY, Value TEXT)";
const char* kCreateLinksTable =
    "CREATE TABLE IF NOT EXISTS main.MSysLinks(Name TEXT PRIMARY KEY COLLATE NOCASE, "
    "DataSource TEXT, RemoteTable TEXT, ProviderString TEXT)";

}  // namespace
}  // namespace platform::db

using namespace platform::db;

void CAdoTable::SetProperty(const char* name, const CDbValue& value) {
  for (auto& p : m_properties) {
    if (SameName(p.first, name)) {
      p.second = value;
      return;
    }
  }
  m_properties.emplace_back(name, value);
}

const CDbValue* CAdoTable::FindProperty(const char* name) const {
  for (const auto& p : m_properties) {
    if (SameName(p.first, name)) return &p.second;
  }
  return nullptr;
}

bool CAdoCatalog::GetTables(std::vector<CAdoTableInfo>& tables) {
  tables.clear();
  if (!m_connection) return false;
  ConnectionImpl& c = *m_connection->Impl();
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  Statement stmt;
  if (!c.PrepareNative("SELECT name, type FROM main.sqlite_master WHERE type IN ('table','view') "
                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                       stmt))
    return false;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    CAdoTableInfo info;
    info.Name = platform::text::ToCp932Lossy(name);
    info.Type = IsSystemTable(name) ? "SYSTEM TABLE" : type == "view" ? "VIEW" : "TABLE";
    tables.push_back(std::move(info));
  }
  if (rc != SQLITE_DONE) return c.FailSqlite(rc);
  for (const LinkInfo& link : c.links) {
    tables.push_back({platform::text::ToCp932Lossy(link.name), "LINK"});
  }
  std::sort(tables.begin(), tables.end(), [](const CAdoTableInfo& a, const CAdoTableInfo& b) {
    return CompareCaseFolded(platform::text::ToUtf8Lossy(a.Name),
                             platform::text::ToUtf8Lossy(b.Name)) < 0;
  });
  return true;
}

bool CAdoCatalog::GetTableProperty(const char* table, const char* property, CDbValue& value) {
  value.SetNull();
  if (!m_connection) return false;
  ConnectionImpl& c = *m_connection->Impl();
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  std::string name = platform::text::ToUtf8(table ? table : "").value_or("");
  std::string prop = property ? property : "";
  LinkInfo* link = c.FindLink(name);
  if (!link && !MainTableExists(c.db, name)) return c.Fail(DbError::ItemNotFound);
  if (SameName(prop, kPropCreateLink)) {
    value.SetInteger(link ? -1 : 0);
  } else if (SameName(prop, kPropLinkDatasource)) {
    value.SetText(link ? link->dataSource : "");
  } else if (SameName(prop, kPropRemoteTableName)) {
    value.SetText(link ? platform::text::ToCp932Lossy(link->remoteTable) : "");
  } else if (SameName(prop, kPropLinkProviderString)) {
    value.SetText(link ? link->providerString : "");
  } else {
    return c.Fail(DbError::ItemNotFound);
  }
  return true;
}

bool CAdoCatalog::SetTableProperty(const char* table, const char* property, const CDbValue& value) {
  if (!m_connection) return false;
  ConnectionImpl& c = *m_connection->Impl();
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  std::string name = platform::text::ToUtf8(table ? table : "").value_or("");
  std::string prop = property ? property : "";
  LinkInfo* link = c.FindLink(name);
  if (!link) {
    if (!MainTableExists(c.db, name)) return c.Fail(DbError::ItemNotFound);
    return c.Fail(DbError::NotUpdatable);
  }
  if (c.IsReadOnly()) return c.Fail(DbError::ReadOnly);
  if (c.transactionLevel > 0) return c.Fail(DbError::Locked);

  LinkInfo changed = *link;
  if (SameName(prop, kPropLinkDatasource)) {
    changed.dataSource = value.AsText();
  } else if (SameName(prop, kPropRemoteTableName)) {
    auto remote = platform::text::ToUtf8(value.AsText());
    if (!remote) return c.Fail(DbError::ConversionFailed);
    changed.remoteTable = *remote;
  } else if (SameName(prop, kPropLinkProviderString)) {
    changed.providerString = WithoutPassword(value.AsText());
    return WriteLinkRow(c, changed) && (link->providerString = changed.providerString, true);
  } else if (SameName(prop, kPropCreateLink)) {
    return true;
  } else {
    return c.Fail(DbError::ItemNotFound);
  }
  // Point the link at its new table before storing it; when that fails the
  // old link is put back and nothing changes.
  c.DetachLink(*link);
  CAdoError why;
  if (!c.AttachLink(changed, &why)) {
    c.AttachLink(*link, nullptr);
    return c.Fail(why);
  }
  if (!WriteLinkRow(c, changed)) {
    CAdoError error = c.errors.empty() ? MakeError(DbError::Generic) : c.errors.front();
    c.DetachLink(changed);
    c.AttachLink(*link, nullptr);
    return c.Fail(error);
  }
  *link = changed;
  // The link's file is attached afresh, its journal rolled back by the
  // attachment's first read: a super-journal of a commit across it and the
  // main file may be stale now (a first open links the thumbnail file only
  // after the connection opened).
  c.RemoveStaleSuperJournals();
  return true;
}

bool CAdoCatalog::AppendTable(const CAdoTable& table) {
  if (!m_connection) return false;
  ConnectionImpl& c = *m_connection->Impl();
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  const CDbValue* create = table.FindProperty(kPropCreateLink);
  if (!create || create->AsInt64() == 0) return c.Fail(DbError::InvalidArgument);
  auto name = platform::text::ToUtf8(table.Name);
  if (!name || name->empty()) return c.Fail(DbError::InvalidArgument);
  if (c.IsReadOnly()) return c.Fail(DbError::ReadOnly);
  if (c.transactionLevel > 0) return c.Fail(DbError::Locked);
  if (c.FindLink(*name) || MainTableExists(c.db, *name))
    return c.Fail(DbError::TableExists, table.Name);

  LinkInfo link;
  link.name = *name;
  if (const CDbValue* v = table.FindProperty(kPropLinkDatasource)) link.dataSource = v->AsText();
  link.remoteTable = link.name;
  if (const CDbValue* v = table.FindProperty(kPropRemoteTableName)) {
    auto remote = platform::text::ToUtf8(v->AsText());
    if (!remote) return c.Fail(DbError::ConversionFailed);
    if (!remote->empty()) link.remoteTable = *remote;
  }
  if (const CDbValue* v = table.FindProperty(kPropLinkProviderString))
    link.providerString = WithoutPassword(v->AsText());

  CAdoError why;
  if (!c.AttachLink(link, &why)) return c.Fail(why);
  if (!c.ExecNative(kCreateLinksTable) || !WriteLinkRow(c, link)) {
    CAdoError error = c.errors.empty() ? MakeError(DbError::Generic) : c.errors.front();
    c.DetachLink(link);
    return c.Fail(error);
  }
  c.links.push_back(std::move(link));
  // As above: the connection writes one more file.
  c.RemoveStaleSuperJournals();
  return true;
}

bool CAdoCatalog::DeleteTable(const char* table) {
  if (!m_connection) return false;
  ConnectionImpl& c = *m_connection->Impl();
  if (!c.IsOpen()) return c.Fail(DbError::ObjectClosed);
  std::string name = platform::text::ToUtf8(table ? table : "").value_or("");
  if (LinkInfo* link = c.FindLink(name)) {
    if (c.IsReadOnly()) return c.Fail(DbError::ReadOnly);
    if (c.transactionLevel > 0) return c.Fail(DbError::Locked);
    Statement stmt;
    if (!c.PrepareNative(
            std::string("DELETE FROM main.") + QuoteIdentifier(kLinksTable) + " WHERE Name = ?",
            stmt))
      return false;
    sqlite3_bind_text(stmt.get(), 1, link->name.c_str(), -1, SQLITE_TRANSIENT);
    if (!c.RunWrite(stmt.get())) return false;
    c.DetachLink(*link);
    c.links.erase(c.links.begin() + (link - c.links.data()));
    return true;
  }
  std::string type;
  if (!MainTableExists(c.db, name, &type) || IsSystemTable(name))
    return c.Fail(DbError::ItemNotFound);
  return c.ExecNative((type == "view" ? "DROP VIEW main." : "DROP TABLE main.") +
                      QuoteIdentifier(name));
}

bool CAdoCatalog::Create(const char* path, const char* password, CAdoError* error) {
  std::string windowsPath = path ? path : "";
  auto fail = [&](CAdoError e) {
    if (error) *error = std::move(e);
    return false;
  };
  std::string posix;
  if (!ToPosixPath(windowsPath, posix)) return fail(MakeError(DbError::FileNotFound, windowsPath));
  struct stat st {};
  if (stat(posix.c_str(), &st) == 0) return fail(MakeError(DbError::FileExists, windowsPath));

  SetUpEngine();
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(posix.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, nullptr);
  auto abandon = [&](CAdoError e) {
    sqlite3_close_v2(db);
    unlink(posix.c_str());
    unlink((posix + "-journal").c_str());
    return fail(std::move(e));
  };
  if (rc != SQLITE_OK) {
    std::string folder = posix.substr(0, posix.rfind('/'));
    bool folderExists = stat(folder.empty() ? "/" : folder.c_str(), &st) == 0;
    return abandon(
        MakeError(folderExists ? DbError::CannotOpen : DbError::FileNotFound, windowsPath));
  }
  RegisterCaseFoldCollation(db);
  std::string setup = "BEGIN; PRAGMA application_id=" + std::to_string(kApplicationId) + "; " +
                      kCreatePropertiesTable + "; " + kCreateLinksTable + ";";
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return abandon(MakeSqliteError(db, sqlite3_extended_errcode(db), windowsPath));
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO MSysDbProps(Name, Value) VALUES ('Password', ?)", -1, &raw,
                     nullptr);
  Statement stmt(raw);
  std::string record = MakePasswordRecord(password ? password : "");
  sqlite3_bind_text(raw, 1, record.c_str(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(raw);
  stmt.reset();
  if (rc != SQLITE_DONE) return abandon(MakeSqliteError(db, rc, windowsPath));
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return abandon(MakeSqliteError(db, sqlite3_extended_errcode(db), windowsPath));
  sqlite3_close_v2(db);
  return true;
}

bool IsDatabaseFileOpen(const char* path) {
  std::string posix;
  return ToPosixPath(path ? path : "", posix) && IsFileOpenInProcess(posix);
}

bool CompactDatabase(const char* sourcePath, const char* targetPath, const char* password,
                     CAdoError* error) {
  auto fail = [&](CAdoError e) {
    if (error) *error = std::move(e);
    return false;
  };
  std::string target = targetPath ? targetPath : "";
  std::string posixTarget;
  if (!ToPosixPath(target, posixTarget)) return fail(MakeError(DbError::FileNotFound, target));
  struct stat st {};
  if (stat(posixTarget.c_str(), &st) == 0) return fail(MakeError(DbError::FileExists, target));

  // Read-only: compaction never writes to the file it reads.
  CAdoConnection source;
  if (!source.Open(sourcePath, adModeRead, password)) return fail(source.GetErrors().front());
  ConnectionImpl& c = *source.Impl();
  Statement stmt;
  if (!c.PrepareNative("VACUUM main INTO ?", stmt)) return fail(c.errors.front());
  sqlite3_bind_text(stmt.get(), 1, posixTarget.c_str(), static_cast<int>(posixTarget.size()),
                    SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) {
    CAdoError e = MakeSqliteError(c.db, rc, target);
    stmt.reset();
    unlink(posixTarget.c_str());
    return fail(e);
  }
  return true;
}

namespace platform::db {
namespace {

std::string FolderOf(const std::string& posix) {
  size_t slash = posix.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : posix.substr(0, slash);
}

// Flushes a file, or a folder's entries (so that a rename survives a power
// loss), to the disk: 0 or the errno.
int SyncPath(const std::string& posix, bool folder) {
  int fd = open(posix.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems (network shares among them) cannot flush a folder:
  // their renames are as durable as they make them.
  if (folder && (err == EINVAL || err == ENOTSUP || err == EBADF)) err = 0;
  return err;
}

// Deletes a file that may be missing: 0 or the errno.
int RemoveFile(const std::string& posix) {
  return unlink(posix.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int RenameFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whether something (a file, a folder, a link) lies under the name: EEXIST,
// 0 when nothing does, or the errno of the look.
int NameTaken(const std::string& posix) {
  struct stat st {};
  if (lstat(posix.c_str(), &st) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

// Makes an empty file under a name nothing lies under, for this work alone:
// 0, EEXIST when the name is taken, or the errno.
int CreateExclusively(const std::string& posix) {
  const int fd = open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// ---- the compactions' claims on their work files' names ----
//
// Before a compaction makes its work files beside a database file, it
// writes the names it found free and takes into a record of this user's own
// state folder (one record per database file), and removes the record when
// it ends. A work file that a compaction killed on the way left behind is
// then known as this user's compaction's own: the next compaction of that
// file finds the record and deletes it. A file under a work file's name that
// no record claims is someone else's, and is never touched.

std::string ClaimFolder() { return platform::fs::LayerStateFolder() + "/compaction"; }

// The record of the database file `posix`: its first line is the file's
// path, each further line a work file's path.
std::string ClaimPath(const std::string& posix) {
  char name[32];
  std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(posix));
  return ClaimFolder() + "/" + name;
}

std::vector<std::string> ReadClaim(const std::string& posix) {
  std::vector<std::string> lines;
  const int fd = open(ClaimPath(posix).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return lines;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while (text.size() < 65536 && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Another file's record under the same name claims nothing here.
  if (lines.empty() || lines.front() != posix) return {};
  lines.erase(lines.begin());
  return lines;
}

// Writes the record flushed to the disk; false when it cannot be.
bool WriteClaim(const std::string& posix, const std::vector<std::string>& work) {
  std::string folder = ClaimFolder();
  for (size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1))
    mkdir(folder.substr(0, at).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  const std::string path = ClaimPath(posix);
  const std::string temporary = path + ".new";
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = posix + "\n";
  for (const std::string& name : work) text += name + "\n";
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  SyncPath(folder, true);
  return true;
}

void RemoveClaim(const std::string& posix) { unlink(ClaimPath(posix).c_str()); }

// A rename that never replaces what lies under the new name: 0, EEXIST, or
// the errno. A file system without such renames is asked first.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (int err = NameTaken(to)) return err;
  return RenameFile(from, to);
}

// The record for a failed call of the file system on `posix`.
CAdoError FileSystemError(int err, const std::string& posix) {
  std::string name = platform::text::ToCp932Lossy(posix);
  switch (err) {
    case EEXIST:
      return MakeError(DbError::WorkFileTaken, name);
    case ENOSPC:
    case EDQUOT:
      return MakeError(DbError::DiskFull);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
      return MakeError(DbError::CannotOpen, name);
    case EBUSY:
    case ETXTBSY:
      return MakeError(DbError::FileInUse, name);
    case ENOENT:
      return MakeError(DbError::FileNotFound, name);
    default:
      return MakeError(DbError::IoError, {}, std::strerror(err));
  }
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using RawDb = std::unique_ptr<sqlite3, DbCloser>;

RawDb OpenRaw(const std::string& posix, bool readOnly, int& rc) {
  SetUpEngine();
  sqlite3* db = nullptr;
  std::string uri = FileUri(posix, readOnly);
  rc = sqlite3_open_v2(uri.c_str(), &db,
                       (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
                           SQLITE_OPEN_EXRESCODE,
                       nullptr);
  RawDb owned(db);
  if (rc == SQLITE_OK) RegisterCaseFoldCollation(db);
  return owned;
}

// Runs a query of one row and one column; false on an error.
bool QueryOne(sqlite3* db, const std::string& sql, std::string& value, int& rc) {
  sqlite3_stmt* raw = nullptr;
  rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return false;
  rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW) return false;
  const unsigned char* text = sqlite3_column_text(raw, 0);
  value = text ? reinterpret_cast<const char*>(text) : "";
  rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  return rc == SQLITE_OK || rc == SQLITE_ROW;
}

// The engine's own check of a whole file: every page and record readable.
bool PassesQuickCheck(sqlite3* db, int& rc) {
  std::string result;
  return QueryOne(db, "PRAGMA quick_check(1)", result, rc) && result == "ok";
}

// Whether a journal file could hold a write to roll back: it exists and its
// header is not zero (the engine ignores an empty or zeroed journal).
bool JournalMayBeHot(const std::string& posix) {
  int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  unsigned char header[8] = {};
  ssize_t got = read(fd, header, sizeof header);
  close(fd);
  if (got <= 0) return false;
  for (ssize_t i = 0; i < got; ++i) {
    if (header[i] != 0) return true;
  }
  return false;
}

enum class Readability { Readable, Unreadable, Unknown };

// Whether the file at `posix` can be read as one of our databases: its
// header, and its schema through the engine (which also rolls back an
// unfinished write of a process that died). A file that cannot be reached
// (a folder, no access, locked) is not known to be unreadable.
Readability CheckReadable(const std::string& posix) {
  switch (CheckDatabaseFile(posix)) {
    case FileCheck::Ok:
      break;
    case FileCheck::Missing:
    case FileCheck::NotDatabase:
    case FileCheck::Damaged:
      return Readability::Unreadable;
    case FileCheck::NotAFile:
    case FileCheck::NoAccess:
      return Readability::Unknown;
  }
  if (IsFileOpenInProcess(posix)) return Readability::Readable;
  int rc = SQLITE_OK;
  RawDb db = OpenRaw(posix, false, rc);
  std::string count;
  if (rc == SQLITE_OK && QueryOne(db.get(), "SELECT count(*) FROM sqlite_master", count, rc))
    return Readability::Readable;
  int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Readability::Unreadable
                                                               : Readability::Unknown;
}

// A backup that can stand in for its file: our header, no journal of its
// own, and every page readable.
bool IsSoundCopy(const std::string& posix) {
  if (CheckDatabaseFile(posix) != FileCheck::Ok) return false;
  struct stat st {};
  if (stat((posix + "-journal").c_str(), &st) == 0) return false;
  int rc = SQLITE_OK;
  RawDb db = OpenRaw(posix, true, rc);
  return rc == SQLITE_OK && PassesQuickCheck(db.get(), rc);
}

// Checks a compacted copy against the connection it was made from: the
// engine's check of every page, and the same number of rows in every table.
bool CheckCompactedCopy(sqlite3* source, const std::string& copyPosix, CAdoError& why) {
  int rc = SQLITE_OK;
  RawDb copy = OpenRaw(copyPosix, true, rc);
  auto failed = [&](sqlite3* db) {
    why = rc == SQLITE_OK || rc == SQLITE_ROW
              ? MakeError(DbError::NotDatabase, platform::text::ToCp932Lossy(copyPosix))
              : MakeSqliteError(db, rc, platform::text::ToCp932Lossy(copyPosix));
    return false;
  };
  if (rc != SQLITE_OK) return failed(copy.get());
  if (!PassesQuickCheck(copy.get(), rc)) return failed(copy.get());
  std::vector<std::string> tables;
  {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(source,
                            "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name "
                            "NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                            -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) return failed(source);
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    }
    if (rc != SQLITE_DONE) return failed(source);
    rc = SQLITE_OK;
  }
  for (const std::string& table : tables) {
    std::string inSource, inCopy;
    if (!QueryOne(source, "SELECT count(*) FROM main." + QuoteIdentifier(table), inSource, rc))
      return failed(source);
    if (!QueryOne(copy.get(), "SELECT count(*) FROM main." + QuoteIdentifier(table), inCopy, rc))
      return failed(copy.get());
    if (inSource != inCopy) return failed(copy.get());
  }
  return true;
}

}  // namespace
}  // namespace platform::db

bool CompactDatabaseFile(const char* path, const char* backupPath, const char* password,
                         CAdoError* error) {
  auto fail = [&](CAdoError e) {
    if (error) *error = std::move(e);
    return false;
  };
  const std::string windowsPath = path ? path : "";
  const std::string windowsBackup = backupPath ? backupPath : "";
  std::string posix, posixBackup;
  if (!ToPosixPath(windowsPath, posix)) return fail(MakeError(DbError::FileNotFound, windowsPath));
  if (!ToPosixPath(windowsBackup, posixBackup))
    return fail(MakeError(DbError::FileNotFound, windowsBackup));
  const std::string copy = posix + kCompactionCopySuffix;
  const std::string backupToBe = posixBackup + kNewBackupSuffix;
  const std::string folder = FolderOf(posix);

  // The work files' names must be free. What a compaction of this user's
  // that died left under them (its record claims them) is thrown away: its
  // copy is never beside the file's own name, and a journal of it must go
  // too, or the engine would apply it to the next copy of that name. A file
  // under one of them that no record claims is someone else's (a file of
  // the user's) and is never deleted or replaced: the compaction stops and
  // names it. A journal under the copy's name would be applied to the copy.
  const std::vector<std::string> work = {copy + "-journal", copy, backupToBe};
  const std::vector<std::string> claimed = ReadClaim(posix);
  for (const std::string& name : work) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(FileSystemError(errno, name));
      continue;
    }
    const bool ours =
        S_ISREG(st.st_mode) && std::find(claimed.begin(), claimed.end(), name) != claimed.end();
    if (!ours) return fail(FileSystemError(EEXIST, name));
    if (int err = RemoveFile(name)) return fail(FileSystemError(err, name));
  }
  // The names are claimed before anything is made under them; the copy is
  // then made empty and for this compaction alone, so that everything
  // deleted below is its own. Without a record (the state folder cannot be
  // written) the work goes on: what a kill would leave then stops the next
  // compaction until the user moves it away.
  WriteClaim(posix, work);
  struct Claim {
    const std::string& posix;
    ~Claim() { RemoveClaim(posix); }
  } claim{posix};
  if (int err = CreateExclusively(copy)) return fail(FileSystemError(err, copy));
  auto discardCopy = [&] {
    RemoveFile(copy + "-journal");
    RemoveFile(copy);
  };

  {
    // Opening for writing rolls back an unfinished write of a process that
    // died; the copy is then made of the last committed state.
    CAdoConnection source;
    if (!source.Open(windowsPath.c_str(), adModeReadWrite, password)) {
      discardCopy();
      return fail(source.GetErrors().empty() ? MakeError(DbError::Generic)
                                             : source.GetErrors().front());
    }
    ConnectionImpl& c = *source.Impl();
    Statement stmt;
    if (!c.PrepareNative("VACUUM main INTO ?", stmt)) {
      discardCopy();
      return fail(c.errors.front());
    }
    sqlite3_bind_text(stmt.get(), 1, copy.c_str(), static_cast<int>(copy.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) {
      CAdoError e = MakeSqliteError(c.db, rc, windowsPath);
      stmt.reset();
      discardCopy();
      return fail(e);
    }
    stmt.reset();
    if (int err = SyncPath(copy, false)) {
      discardCopy();
      return fail(FileSystemError(err, copy));
    }
    CAdoError why;
    if (!CheckCompactedCopy(c.db, copy, why)) {
      discardCopy();
      return fail(why);
    }
    if (int err = RemoveFile(copy + "-journal")) {
      discardCopy();
      return fail(FileSystemError(err, copy + "-journal"));
    }
  }
  // A journal beside the file's name would be applied to the copy once it
  // takes that name. One with a header belongs to a write in progress in
  // some other process; an empty one (a writer that died before writing
  // it) can never be applied and goes.
  const std::string journal = posix + "-journal";
  if (JournalMayBeHot(journal)) {
    discardCopy();
    return fail(MakeError(DbError::FileInUse, windowsPath));
  }
  if (int err = RemoveFile(journal)) {
    discardCopy();
    return fail(FileSystemError(err, journal));
  }

  // The original keeps its contents under the backup's name; the copy takes
  // the file's name. Where the file system has hard links the file's name
  // is never without a sound file, and the older backup goes only once the
  // copy is in place.
  if (link(posix.c_str(), backupToBe.c_str()) == 0) {
    if (int err = RenameFile(copy, posix)) {
      RemoveFile(backupToBe);
      discardCopy();
      return fail(FileSystemError(err, posix));
    }
    if (int err = SyncPath(folder, true)) {
      // Whether the rename reached the disk is unknown: the original takes
      // its name back.
      RenameFile(backupToBe, posix);
      return fail(FileSystemError(err, folder));
    }
    if (int err = RenameFile(backupToBe, posixBackup)) {
      RenameFile(backupToBe, posix);
      SyncPath(folder, true);
      return fail(FileSystemError(err, posixBackup));
    }
  } else {
    // Without hard links the file's name is empty for a moment, with the
    // original under the backup's name, where RestoreDatabaseFromBackup
    // finds it.
    if (int err = RenameFile(posix, posixBackup)) {
      discardCopy();
      return fail(FileSystemError(err, posixBackup));
    }
    if (int err = SyncPath(folder, true)) {
      RenameFile(posixBackup, posix);
      discardCopy();
      return fail(FileSystemError(err, folder));
    }
    if (int err = RenameFile(copy, posix)) {
      RenameFile(posixBackup, posix);
      discardCopy();
      SyncPath(folder, true);
      return fail(FileSystemError(err, posix));
    }
  }
  if (int err = SyncPath(folder, true)) return fail(FileSystemError(err, folder));
  return true;
}

BackupRestore RestoreDatabaseFromBackup(const char* path, const char* backupPath,
                                        CAdoError* error) {
  auto fail = [&](CAdoError e) {
    if (error) *error = std::move(e);
    return BackupRestore::Failed;
  };
  const std::string windowsPath = path ? path : "";
  std::string posix, posixBackup;
  if (!ToPosixPath(windowsPath, posix) || !ToPosixPath(backupPath ? backupPath : "", posixBackup))
    return BackupRestore::NotNeeded;
  struct stat st {};
  if (stat(posixBackup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return BackupRestore::NotNeeded;
  if (CheckReadable(posix) != Readability::Unreadable) return BackupRestore::NotNeeded;
  if (!IsSoundCopy(posixBackup)) return BackupRestore::NotNeeded;

  // A journal beside the name belongs to the file that is gone; applied to
  // the backup it would damage it. Both are kept aside under the first
  // free one of "<path>.damaged", "<path>.damaged.1" ... (the journal with
  // "-journal" after it), by renames that never replace: a file under one
  // of those names, an earlier damaged file or a file of the user's, stays.
  const std::string journal = posix + "-journal";
  const bool hasJournal = lstat(journal.c_str(), &st) == 0;
  std::string damaged;
  for (int n = 0; n < kMaxDamagedFiles && damaged.empty(); ++n) {
    const std::string name =
        posix + kDamagedFileSuffix + (n == 0 ? std::string() : "." + std::to_string(n));
    if (NameTaken(name) == 0 && NameTaken(name + "-journal") == 0) damaged = name;
  }
  if (damaged.empty()) return fail(FileSystemError(EEXIST, posix + kDamagedFileSuffix));
  if (hasJournal) {
    if (int err = RenameNoReplace(journal, damaged + "-journal"))
      return fail(FileSystemError(err, err == EEXIST ? damaged + "-journal" : journal));
  }
  if (lstat(posix.c_str(), &st) == 0) {
    if (int err = RenameNoReplace(posix, damaged))
      return fail(FileSystemError(err, err == EEXIST ? damaged : posix));
  }
  if (int err = RenameFile(posixBackup, posix)) return fail(FileSystemError(err, posix));
  if (int err = SyncPath(FolderOf(posix), true)) return fail(FileSystemError(err, posix));
  return BackupRestore::Restored;
}
