// The error records the layer reports: the provider's numbers and the
// engine's Japanese descriptions for each kind of failure, and the mapping of
// SQLite's result codes onto them.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/ado.h"

struct sqlite3;

namespace platform::db {

enum class DbError {
  ObjectClosed,
  ObjectOpen,
  NoCurrentRecord,
  ItemNotFound,
  NotUpdatable,
  ConversionFailed,
  InvalidArgument,
  Syntax,
  TrailingText,
  MissingParameter,
  NoSuchTable,
  UnknownInsertField,
  TableExists,
  DuplicateKey,
  Constraint,
  Locked,
  FileInUse,
  ReadOnly,
  FileNotFound,
  FileExists,
  CannotOpen,
  NotDatabase,
  BadPassword,
  TypeMismatch,
  OutOfMemory,
  DiskFull,
  IoError,
  RowDeleted,
  NoTransaction,
  // A work file's name beside a database file is taken by a file the
  // work did not make.
  WorkFileTaken,
  Generic,
};

// A record for one kind of failure. `subject` fills the description's
// placeholder (a table, field or file name; CP932); `detail` (UTF-8, from
// the engine) is appended in parentheses when given.
CAdoError MakeError(DbError kind, std::string_view subject = {}, std::string_view detail = {});

// The record for an SQLite failure. `path` (CP932) names the file for the
// file-level errors.
CAdoError MakeSqliteError(sqlite3* db, int rc, std::string_view path = {});

// The kind an SQLite failure maps to (for callers that react to it).
DbError ClassifySqlite(int extendedRc, std::string_view message);

}  // namespace platform::db
