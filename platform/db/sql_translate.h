// Rewrites statements written in the desktop databases' SQL dialect (bracketed
// names, double-quoted strings, name-matched INSERT ... SELECT, the type names
// of its DDL) into statements SQLite runs with the same meaning. Text is UTF-8
// on both sides; the connection converts from and to CP932.
#pragma once

#include <string>
#include <string_view>

namespace platform::db {

// The collation that folds the case of ASCII and full-width Latin letters. It
// is declared on every text column created through the layer.
inline constexpr const char* kCaseFoldCollation = "CASEFOLD";

enum class SqlProblem {
  None,
  Empty,         // nothing but blanks
  Unterminated,  // a quote or bracket that is never closed
  TrailingText,  // more text after the end of the statement
};

// Translates one statement. On a problem `sqlite` is left empty and `detail`
// names the offending part.
SqlProblem TranslateSql(std::string_view dialectUtf8, std::string& sqlite, std::string& detail);

// For a SELECT over exactly one table without grouping, joins or DISTINCT,
// returns the statement with that table's row id appended as one more result
// column (so the rows can be changed later). False for any other shape.
bool AppendRowIdColumn(std::string_view sqliteSelect, std::string& out);

// Quotes a name as an SQLite identifier.
std::string QuoteIdentifier(std::string_view name);

}  // namespace platform::db
