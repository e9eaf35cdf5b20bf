/*
 * Turns the text description of the database files into SchemaFile objects and creates a database
 * from one of them. The parser attaches each line to the latest file or table, so the order of
 * lines carries the structure. Creation first builds the statements, then runs them in one
 * transaction, tables before the indexes that refer to them. Both steps return false with a
 * message in error.
 */
#include "store/schema.h"

#include "platform/db/ado.h"
#include "platform/db/catalog.h"
#include "platform/text/cp932.h"

namespace {

std::string_view Trim(std::string_view s) {
  // Stripping '\r' lets files with CRLF line ends parse; a line holding just '\r' becomes empty
  // and is skipped.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Splits "word rest" at the first blank.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view s) {
  size_t blank = s.find_first_of(" \t");
  if (blank == std::string_view::npos) return {s, {}};
  return {s.substr(0, blank), Trim(s.substr(blank))};
}

}  // namespace

bool ParseSchema(std::string_view text, std::vector<SchemaFile>& files, std::string& error) {
  files.clear();
  int lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The last line may lack a newline. Then end is npos and end + 1 wraps to 0, which would read
    // the same line forever, hence the separate case.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank and comment lines count too, so the number in a message matches the text.
    ++lineNo;
    size_t hash = raw.find('#');
    if (hash != std::string_view::npos) raw = raw.substr(0, hash);
    // Indentation must be tested before Trim removes it. It alone marks a column: an indented
    // "table LONG" is a column named table.
    bool indented = !raw.empty() && (raw.front() == ' ' || raw.front() == '\t');
    std::string_view line = Trim(raw);
    if (line.empty()) continue;
    auto fail = [&](const char* what) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    auto [word, rest] = FirstWord(line);
    if (indented) {
      if (files.empty() || files.back().tables.empty()) return fail("a column outside a table");
      if (rest.empty()) return fail("a column without a type");
      files.back().tables.back().columns.push_back({std::string(word), std::string(rest)});
    } else if (word == "file") {
      if (rest.empty()) return fail("a file without a name");
      files.push_back(SchemaFile{std::string(rest), {}, {}});
    } else if (word == "table") {
      if (files.empty()) return fail("a table outside a file");
      if (rest.empty()) return fail("a table without a name");
      files.back().tables.push_back(SchemaTable{std::string(rest), {}});
    } else if (word == "index") {
      if (files.empty()) return fail("an index outside a file");
      files.back().indexes.emplace_back(rest);
    } else {
      return fail("expected file, table, index or an indented column");
    }
  }
  // A table's columns follow its own line, so an empty table can be told only once the whole text
  // is read.
  for (const SchemaFile& f : files) {
    for (const SchemaTable& t : f.tables) {
      if (t.columns.empty()) {
        error = "table " + t.name + " has no columns";
        return false;
      }
    }
  }
  return true;
}

bool CreateDatabaseFromSchema(const SchemaFile& file, const std::string& path,
                              const std::string& password, std::string& error) {
  CAdoError created;
  if (!CAdoCatalog::Create(path.c_str(), password.c_str(), &created)) {
    error = platform::text::ToUtf8Lossy(created.Description);
    return false;
  }
  CAdoConnection db;
  auto fail = [&]() {
    error = db.GetErrors().empty() ? "error"
                                   : platform::text::ToUtf8Lossy(db.GetErrors()[0].Description);
    return false;
  };
  if (!db.Open(path.c_str(), adModeShareExclusive, password.c_str())) return fail();
  std::vector<std::string> statements;
  for (const SchemaTable& table : file.tables) {
    std::string sql = "CREATE TABLE [" + table.name + "] (";
    // A column ItemNo with definition COUNTER becomes "[ItemNo] COUNTER"; the definition goes into
    // the statement unchanged.
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (i) sql += ", ";
      sql += "[" + table.columns[i].name + "] " + table.columns[i].definition;
    }
    statements.push_back(sql + ")");
  }
  for (const std::string& index : file.indexes) statements.push_back("CREATE INDEX " + index);
  if (db.BeginTrans() != 1) return fail();
  for (const std::string& sql : statements) {
    if (!db.Execute(sql.c_str())) {
      // fail() always returns false, so this picks error after fail() has filled it. The
      // provider's message is taken before the rollback, and the failing statement is appended to
      // it.
      std::string failed = fail() ? "" : error;
      db.RollbackTrans();
      error = failed + " in: " + sql;
      return false;
    }
  }
  if (!db.CommitTrans()) return fail();
  return true;
}
