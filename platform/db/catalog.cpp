#include "platform/db/catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/db/collation.h"
#include "platform/db/connection_impl.h"
#include "platform/db/db_file.h"
#include "platform/db/sql_translate.h"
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
