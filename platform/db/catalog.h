// The catalog of a database file: its tables, the linked tables that stand
// for a table of another file (with their provider properties), the creation
// of new files, and compaction.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/db/ado.h"

// Provider property names of a linked table.
inline constexpr const char* kPropCreateLink = "Jet OLEDB:Create Link";
inline constexpr const char* kPropLinkDatasource = "Jet OLEDB:Link Datasource";
inline constexpr const char* kPropRemoteTableName = "Jet OLEDB:Remote Table Name";
inline constexpr const char* kPropLinkProviderString = "Jet OLEDB:Link Provider String";

struct CAdoTableInfo {
  std::string Name;  // CP932
  std::string Type;  // "TABLE", "LINK", "VIEW" or "SYSTEM TABLE"
};

// A table description to append to a catalog: its name and provider
// properties, set in the order the caller gives them.
class CAdoTable {
 public:
  std::string Name;  // CP932
  void SetProperty(const char* name, const CDbValue& value);
  const CDbValue* FindProperty(const char* name) const;

 private:
  std::vector<std::pair<std::string, CDbValue>> m_properties;
};

class CAdoCatalog {
 public:
  // The connection whose file the catalog describes; errors go to its list.
  void SetActiveConnection(CAdoConnection& connection) { m_connection = &connection; }

  bool GetTables(std::vector<CAdoTableInfo>& tables);
  // A table's provider property. Ordinary tables report an empty link
  // data source, remote name and provider string.
  bool GetTableProperty(const char* table, const char* property, CDbValue& value);
  // Sets a property of a linked table; setting the data source points the
  // link at another file at once.
  bool SetTableProperty(const char* table, const char* property, const CDbValue& value);
  // Creates a link when the table's "Jet OLEDB:Create Link" is true (the
  // data source must name an existing database file), else an empty table is
  // refused: tables are created with CREATE TABLE.
  bool AppendTable(const CAdoTable& table);
  // Drops a table or removes a link (the linked file is left alone).
  bool DeleteTable(const char* table);

  // Creates a new, empty database file with a password (none when empty).
  // Fails when the file exists.
  static bool Create(const char* path, const char* password, CAdoError* error);

 private:
  CAdoConnection* m_connection = nullptr;
};

// True while a connection of this process has the file open (as its own
// file or through a link). Code that opens such a file by other means must
// not close a descriptor of it meanwhile: that would drop the engine's
// locks, which belong to the process.
bool IsDatabaseFileOpen(const char* path);

// Compacts the database file at `sourcePath` into a new file at `targetPath`
// (which must not exist). The copy keeps every table, counter and link and
// the same password. The source must not be open for changes meanwhile.
bool CompactDatabase(const char* sourcePath, const char* targetPath, const char* password,
                     CAdoError* error);

// The work files that CompactDatabaseFile and RestoreDatabaseFromBackup
// make beside a database file "<path>" and its backup "<backupPath>": the
// compacted copy ("<path>.compacting", with the engine's journal of it),
// the backup's name to be ("<backupPath>.new") and the damaged file kept
// aside ("<path>.damaged", or with ".1" ... after it when that is taken,
// each with its journal "-journal" after it).
inline constexpr const char* kCompactionCopySuffix = ".compacting";
inline constexpr const char* kNewBackupSuffix = ".new";
inline constexpr const char* kDamagedFileSuffix = ".damaged";
inline constexpr int kMaxDamagedFiles = 100;

// Compacts the database file at `path` where it lies, keeping the file as it
// was under `backupPath` (an older file of that name is replaced). A crash at
// any moment leaves a sound file under `path`, or else the untouched original
// under `backupPath`, which RestoreDatabaseFromBackup puts back:
//   - an unfinished write of a process that died is rolled back first;
//   - the compacted copy is written to a temporary file beside `path`
//     ("<path>.compacting"), flushed to the disk and checked (the engine's
//     own check and the row count of every table) before anything is renamed;
//   - the original takes the backup name and the copy the file's name by
//     renames, each made durable by flushing the folder.
// The work files' names are claimed in a record of the user's own state
// folder before anything is made under them, and the record goes when the
// compaction ends: what a compaction that died left under them is deleted
// by the next one, while a file under one of them that no record claims (a
// file of the user's) stops the compaction untouched, with the error
// WorkFileTaken naming it.
// On failure the original stays under `path` and `error` says why (a rename
// or a flush that fails gives the file system's error).
bool CompactDatabaseFile(const char* path, const char* backupPath, const char* password,
                         CAdoError* error);

enum class BackupRestore {
  NotNeeded,  // the file is there and readable, or there is no sound backup
  Restored,   // the file was missing or unreadable: the backup took its place
  Failed,     // it was needed, but the backup could not be put back (see error)
};
// Puts the backup of a database file back when the file itself is missing
// or cannot be read as a database (cut short, its header or its schema
// damaged) and the backup passes the engine's check. An unreadable file is
// kept aside as "<path>.damaged" (or the first free of "<path>.damaged.1"
// ...), and a journal left beside the file name (it belongs to the file that
// is gone, never to the backup) beside it; nothing is replaced.
BackupRestore RestoreDatabaseFromBackup(const char* path, const char* backupPath, CAdoError* error);
