#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/db/connection_impl.h"
#include "platform/db/sql_translate.h"
#include "platform/text/cp932.h"

namespace platform::db {
namespace {

// How a column's values are presented, from its declared type.
enum class ColumnKind { Plain, Integer, Real, Date, YesNo };

ColumnKind KindOfDeclaredType(const char* decl) {
  if (!decl) return ColumnKind::Plain;
  std::string upper;
  for (const char* p = decl; *p; ++p)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (upper.rfind("DATE", 0) == 0 || upper == "TIME" || upper == "TIMESTAMP")
    return ColumnKind::Date;
  if (upper == "BOOLEAN" || upper == "BIT" || upper == "YESNO" || upper == "LOGICAL")
    return ColumnKind::YesNo;
  if (upper.find("INT") != std::string::npos) return ColumnKind::Integer;
  if (upper.find("REAL") != std::string::npos || upper.find("FLOA") != std::string::npos ||
      upper.find("DOUB") != std::string::npos)
    return ColumnKind::Real;
  return ColumnKind::Plain;
}

struct Column {
  std::string name;      // UTF-8, as the result names it
  std::string table;     // the table it comes from, empty for an expression
  std::string origin;    // the table's column, empty for an expression
  std::string database;  // the schema holding that table
  ColumnKind kind = ColumnKind::Plain;
  bool rowIdAlias = false;  // the table's counter: a new row's value is its row id
};

// One stored value. Text and bytes live in the recordset's arena.
constexpr uint8_t kUnknown = 0xFF;  // not read yet (a column a new row did not set)
struct Cell {
  int64_t value = 0;  // integer, double bits, or arena offset
  uint32_t size = 0;
  uint8_t type = SQLITE_NULL;
};

// A value on its way into the file.
struct Bound {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string data;  // UTF-8 text or bytes
};

bool ParseNumber(std::string_view text, double& out) {
  std::string s(text);
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return false;
  while (*end == ' ') ++end;
  return *end == '\0';
}

}  // namespace

struct RecordsetImpl {
  ConnectionImpl* conn = nullptr;
  bool open = false;
  bool wantUpdates = false;
  bool updatable = false;  // one table, rows identified by row id
  std::string baseSchema, baseTable;
  std::vector<Column> columns;
  Statement query;  // prepared; read on Load
  bool loaded = false;

  std::vector<Cell> cells;  // row-major, columns.size() per row
  std::vector<int64_t> rowIds;
  std::vector<uint8_t> deleted;
  std::string arena;
  size_t pos = 0;

  enum class Edit { None, Editing, Adding } edit = Edit::None;
  std::vector<std::optional<Bound>> pending;
  std::unordered_map<uint64_t, Statement> inserts;
  Statement updateRow, deleteRow, refreshRow;

  size_t RowCount() const { return rowIds.size(); }
  size_t Width() const { return columns.size(); }

  bool Fail(DbError kind, std::string_view subject = {}) {
    return conn ? conn->Fail(kind, subject) : false;
  }

  void Release() {
    inserts.clear();
    updateRow.reset();
    deleteRow.reset();
    refreshRow.reset();
    query.reset();
    if (conn) conn->recordsets.erase(this);
    conn = nullptr;
    open = false;
    loaded = false;
    columns.clear();
    cells.clear();
    rowIds.clear();
    deleted.clear();
    arena.clear();
    pending.clear();
    edit = Edit::None;
    pos = 0;
  }

  Cell StoreColumn(sqlite3_stmt* stmt, int i) {
    Cell cell;
    cell.type = static_cast<uint8_t>(sqlite3_column_type(stmt, i));
    switch (cell.type) {
      case SQLITE_INTEGER:
        cell.value = sqlite3_column_int64(stmt, i);
        break;
      case SQLITE_FLOAT: {
        double d = sqlite3_column_double(stmt, i);
        std::memcpy(&cell.value, &d, sizeof d);
        break;
      }
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* data = cell.type == SQLITE_TEXT
                               ? static_cast<const void*>(sqlite3_column_text(stmt, i))
                               : sqlite3_column_blob(stmt, i);
        cell.size = static_cast<uint32_t>(sqlite3_column_bytes(stmt, i));
        cell.value = static_cast<int64_t>(arena.size());
        if (cell.size) arena.append(static_cast<const char*>(data), cell.size);
        break;
      }
      default:
        break;
    }
    return cell;
  }

  Cell StoreBound(const Bound& b) {
    Cell cell;
    cell.type = static_cast<uint8_t>(b.type);
    switch (b.type) {
      case SQLITE_INTEGER:
        cell.value = b.integer;
        break;
      case SQLITE_FLOAT:
        std::memcpy(&cell.value, &b.real, sizeof b.real);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB:
        cell.size = static_cast<uint32_t>(b.data.size());
        cell.value = static_cast<int64_t>(arena.size());
        arena += b.data;
        break;
      default:
        break;
    }
    return cell;
  }

  // Reads every row of the query. The statement is reset at once, so no
  // lock of the file outlives the call and later changes cannot disturb the
  // rows already read.
  bool Load() {
    int64_t currentRow = 0;
    bool hasCurrent = pos < RowCount();
    if (hasCurrent) currentRow = rowIds[pos];
    cells.clear();
    rowIds.clear();
    deleted.clear();
    arena.clear();
    sqlite3_stmt* stmt = query.get();
    sqlite3_reset(stmt);
    const int width = static_cast<int>(Width());
    int rc;
    int64_t ordinal = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int i = 0; i < width; ++i) cells.push_back(StoreColumn(stmt, i));
      rowIds.push_back(updatable ? sqlite3_column_int64(stmt, width) : ordinal);
      ++ordinal;
    }
    deleted.assign(rowIds.size(), 0);
    if (rc != SQLITE_DONE) {
      CAdoError error = conn->SqliteError(rc);
      sqlite3_reset(stmt);
      cells.clear();
      rowIds.clear();
      deleted.clear();
      return conn->Fail(error);
    }
    sqlite3_reset(stmt);
    loaded = true;
    pos = 0;
    if (hasCurrent && updatable) {
      pos = RowCount();
      for (size_t r = 0; r < RowCount(); ++r) {
        if (rowIds[r] == currentRow) pos = r;
      }
    }
    return true;
  }

  // A row added before the rows were read is current without reading them.
  bool EnsureLoaded() { return loaded || pos < RowCount() || Load(); }

  bool HasCurrentRow() const { return pos < RowCount() && !deleted[pos]; }

  // Fills the columns of a new row that were not set, from the file.
  bool Refresh(size_t row) {
    if (!refreshRow) {
      std::string sql = "SELECT ";
      for (size_t i = 0; i < Width(); ++i) {
        if (i) sql += ", ";
        sql += columns[i].origin.empty() ? "NULL" : QuoteIdentifier(columns[i].origin);
      }
      sql += " FROM " + QuoteIdentifier(baseSchema) + "." + QuoteIdentifier(baseTable) +
             " WHERE _rowid_ = ?";
      if (!conn->PrepareNative(sql, refreshRow)) return false;
    }
    sqlite3_stmt* stmt = refreshRow.get();
    sqlite3_bind_int64(stmt, 1, rowIds[row]);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      for (size_t i = 0; i < Width(); ++i) {
        Cell& cell = cells[row * Width() + i];
        if (cell.type == kUnknown) cell = StoreColumn(stmt, static_cast<int>(i));
      }
    }
    sqlite3_reset(stmt);
    if (rc == SQLITE_DONE) {
      for (size_t i = 0; i < Width(); ++i) {
        Cell& cell = cells[row * Width() + i];
        if (cell.type == kUnknown) cell = Cell{};
      }
      return true;
    }
    return rc == SQLITE_ROW || conn->FailSqlite(rc);
  }

  bool Present(const Cell& cell, const Column& column, CDbValue& value) {
    switch (cell.type) {
      case SQLITE_INTEGER:
        if (column.kind == ColumnKind::YesNo) {
          value.SetInteger(cell.value != 0 ? -1 : 0);
        } else if (column.kind == ColumnKind::Date) {
          value.SetDate(static_cast<double>(cell.value));
        } else {
          value.SetInteger(cell.value);
        }
        return true;
      case SQLITE_FLOAT: {
        double d;
        std::memcpy(&d, &cell.value, sizeof d);
        if (column.kind == ColumnKind::Date) {
          value.SetDate(d);
        } else if (column.kind == ColumnKind::YesNo) {
          value.SetInteger(d != 0 ? -1 : 0);
        } else {
          value.SetReal(d);
        }
        return true;
      }
      case SQLITE_TEXT: {
        std::string_view utf8(arena.data() + cell.value, cell.size);
        bool ascii = true;
        for (unsigned char c : utf8) {
          if (c >= 0x80) {
            ascii = false;
            break;
          }
        }
        if (ascii) {
          value.SetText(utf8);
          return true;
        }
        thread_local std::string cp932;
        if (platform::text::Utf8ToCp932(utf8, cp932) != platform::text::ConvResult::Ok) {
          value.SetNull();
          return Fail(DbError::ConversionFailed);
        }
        value.SetText(cp932);
        return true;
      }
      case SQLITE_BLOB:
        value.SetBytes(arena.data() + cell.value, cell.size);
        return true;
      default:
        value.SetNull();
        return true;
    }
  }

  bool Read(long ordinal, CDbValue& value) {
    value.SetNull();
    if (!open) return false;
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= Width()) return Fail(DbError::ItemNotFound);
    if (edit == Edit::Adding) {
      const auto& b = pending[ordinal];
      if (!b) return true;
      Cell cell = StoreBound(*b);
      return Present(cell, columns[ordinal], value);
    }
    if (!EnsureLoaded()) return false;
    if (!HasCurrentRow()) return Fail(DbError::NoCurrentRecord);
    if (edit == Edit::Editing && pending[ordinal]) {
      Cell cell = StoreBound(*pending[ordinal]);
      return Present(cell, columns[ordinal], value);
    }
    Cell* cell = &cells[pos * Width() + ordinal];
    if (cell->type == kUnknown) {
      if (!Refresh(pos)) return false;
      cell = &cells[pos * Width() + ordinal];
    }
    return Present(*cell, columns[ordinal], value);
  }

  long FindField(const char* name) const {
    std::string_view want = name ? name : "";
    auto utf8 = platform::text::ToUtf8(want);
    if (!utf8) return -1;
    std::string_view n = *utf8;
    for (size_t i = 0; i < Width(); ++i) {
      if (SameName(columns[i].name, n)) return static_cast<long>(i);
    }
    size_t dot = n.rfind('.');
    if (dot != std::string_view::npos) {
      std::string_view table = n.substr(0, dot), column = n.substr(dot + 1);
      for (size_t i = 0; i < Width(); ++i) {
        if (SameName(columns[i].table, table) &&
            (SameName(columns[i].origin, column) || SameName(columns[i].name, column)))
          return static_cast<long>(i);
      }
    }
    return -1;
  }

  // Converts a value for a column: yes/no stores -1, dates and numbers are
  // numbers, text is stored as UTF-8.
  bool Convert(const CDbValue& value, const Column& column, Bound& b) {
    b = Bound{};
    if (value.IsNull()) return true;
    bool numeric = column.kind != ColumnKind::Plain;
    double number = 0;
    if (numeric) {
      switch (value.GetKind()) {
        case CDbValue::kInteger:
        case CDbValue::kReal:
        case CDbValue::kDate:
          number = value.AsDouble();
          break;
        case CDbValue::kText:
          if (!ParseNumber(value.Data(), number)) return Fail(DbError::TypeMismatch);
          break;
        default:
          return Fail(DbError::TypeMismatch);
      }
      switch (column.kind) {
        case ColumnKind::YesNo:
          b.type = SQLITE_INTEGER;
          b.integer = number != 0 ? -1 : 0;
          return true;
        case ColumnKind::Integer:
          if (value.GetKind() == CDbValue::kInteger) {
            b.integer = value.AsInt64();
          } else {
            b.integer = static_cast<int64_t>(std::nearbyint(number));
          }
          b.type = SQLITE_INTEGER;
          return true;
        default:
          b.type = SQLITE_FLOAT;
          b.real = number;
          return true;
      }
    }
    switch (value.GetKind()) {
      case CDbValue::kInteger:
        b.type = SQLITE_INTEGER;
        b.integer = value.AsInt64();
        return true;
      case CDbValue::kReal:
      case CDbValue::kDate:
        b.type = SQLITE_FLOAT;
        b.real = value.AsDouble();
        return true;
      case CDbValue::kText:
        b.type = SQLITE_TEXT;
        if (platform::text::Cp932ToUtf8(value.Data(), b.data) != platform::text::ConvResult::Ok)
          return Fail(DbError::ConversionFailed);
        return true;
      case CDbValue::kBytes:
        b.type = SQLITE_BLOB;
        b.data.assign(value.Data());
        return true;
      default:
        return true;
    }
  }

  static void Bind(sqlite3_stmt* stmt, int index, const Bound& b) {
    switch (b.type) {
      case SQLITE_INTEGER:
        sqlite3_bind_int64(stmt, index, b.integer);
        break;
      case SQLITE_FLOAT:
        sqlite3_bind_double(stmt, index, b.real);
        break;
      case SQLITE_TEXT:
        sqlite3_bind_text(stmt, index, b.data.data(), static_cast<int>(b.data.size()),
                          SQLITE_STATIC);
        break;
      case SQLITE_BLOB:
        sqlite3_bind_blob(stmt, index, b.data.data(), static_cast<int>(b.data.size()),
                          SQLITE_STATIC);
        break;
      default:
        sqlite3_bind_null(stmt, index);
        break;
    }
  }

  std::string QualifiedTable() const {
    return QuoteIdentifier(baseSchema) + "." + QuoteIdentifier(baseTable);
  }

  bool Insert() {
    std::vector<size_t> set;
    uint64_t mask = 0;
    for (size_t i = 0; i < Width(); ++i) {
      if (pending[i]) {
        set.push_back(i);
        if (i < 64) mask |= uint64_t{1} << i;
      }
    }
    bool cacheable = Width() <= 64;
    Statement local;
    sqlite3_stmt* stmt = nullptr;
    auto found = cacheable ? inserts.find(mask) : inserts.end();
    if (found != inserts.end()) {
      stmt = found->second.get();
    } else {
      std::string sql = "INSERT INTO " + QualifiedTable();
      if (set.empty()) {
        sql += " DEFAULT VALUES";
      } else {
        std::string names, marks;
        for (size_t k = 0; k < set.size(); ++k) {
          if (k) {
            names += ",";
            marks += ",";
          }
          names += QuoteIdentifier(columns[set[k]].origin);
          marks += "?";
        }
        sql += "(" + names + ") VALUES (" + marks + ")";
      }
      if (!conn->PrepareNative(sql, local)) return false;
      stmt = local.get();
      if (cacheable) {
        stmt = local.get();
        inserts.emplace(mask, std::move(local));
      }
    }
    for (size_t k = 0; k < set.size(); ++k) Bind(stmt, static_cast<int>(k + 1), *pending[set[k]]);
    bool ok = conn->RunWrite(stmt);
    sqlite3_clear_bindings(stmt);
    if (!ok) return false;

    int64_t rowId = sqlite3_last_insert_rowid(conn->db);
    size_t row = RowCount();
    for (size_t i = 0; i < Width(); ++i) {
      Cell cell;
      if (pending[i]) {
        cell = StoreBound(*pending[i]);
      } else if (columns[i].rowIdAlias) {
        cell.type = SQLITE_INTEGER;
        cell.value = rowId;
      } else {
        cell.type = kUnknown;
      }
      cells.push_back(cell);
    }
    rowIds.push_back(rowId);
    deleted.push_back(0);
    pos = row;
    return true;
  }

  bool UpdateCurrent() {
    std::string sets;
    std::vector<size_t> set;
    for (size_t i = 0; i < Width(); ++i) {
      if (!pending[i]) continue;
      if (!sets.empty()) sets += ", ";
      sets += QuoteIdentifier(columns[i].origin) + " = ?";
      set.push_back(i);
    }
    if (set.empty()) return true;
    Statement stmt;
    if (!conn->PrepareNative("UPDATE " + QualifiedTable() + " SET " + sets + " WHERE _rowid_ = ?",
                             stmt))
      return false;
    for (size_t k = 0; k < set.size(); ++k)
      Bind(stmt.get(), static_cast<int>(k + 1), *pending[set[k]]);
    sqlite3_bind_int64(stmt.get(), static_cast<int>(set.size() + 1), rowIds[pos]);
    long changes = 0;
    if (!conn->RunWrite(stmt.get(), &changes)) return false;
    if (changes == 0) return Fail(DbError::RowDeleted);
    for (size_t i : set) {
      cells[pos * Width() + i] = StoreBound(*pending[i]);
      if (columns[i].rowIdAlias && pending[i]->type == SQLITE_INTEGER)
        rowIds[pos] = pending[i]->integer;
    }
    return true;
  }

  bool Update() {
    if (!open) return false;
    bool ok = true;
    if (edit == Edit::Adding) ok = Insert();
    if (edit == Edit::Editing) ok = UpdateCurrent();
    if (ok) {
      edit = Edit::None;
      for (auto& p : pending) p.reset();
    }
    return ok;
  }

  bool StoreEdits() { return edit == Edit::None || Update(); }
};

void ReleaseRecordset(RecordsetImpl* recordset) {
  recordset->conn = nullptr;
  recordset->Release();
}

}  // namespace platform::db

using platform::db::DbError;
using platform::db::RecordsetImpl;

CAdoRecordset::CAdoRecordset() : m_impl(std::make_unique<RecordsetImpl>()) {}

CAdoRecordset::~CAdoRecordset() { m_impl->Release(); }

long CAdoRecordset::GetState() const { return m_impl->open ? adStateOpen : adStateClosed; }

bool CAdoRecordset::Open(const char* source, CAdoConnection& connection, long cursorType,
                         long lockType, long options) {
  using namespace platform::db;
  (void)cursorType;
  RecordsetImpl& r = *m_impl;
  ConnectionImpl* conn = connection.Impl();
  if (!conn->IsOpen()) return conn->Fail(DbError::ObjectClosed);
  if (r.open) return conn->Fail(DbError::ObjectOpen);
  r.Release();
  r.conn = conn;

  std::string text = source ? source : "";
  bool isTable = options == adCmdTable || options == adCmdTableDirect;
  if (options == adCmdUnknown || options == adCmdUnspecified) {
    isTable = !text.empty() && text.find_first_of(" \t\r\n") == std::string::npos;
  }
  std::string sql;
  if (isTable) {
    std::string name = text;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
      name = name.substr(1, name.size() - 2);
    auto utf8 = platform::text::ToUtf8(name);
    if (!utf8) return r.Fail(DbError::ConversionFailed);
    sql = "SELECT * FROM " + QuoteIdentifier(*utf8);
  } else {
    auto utf8 = platform::text::ToUtf8(text);
    if (!utf8) return r.Fail(DbError::ConversionFailed);
    std::string detail;
    switch (TranslateSql(*utf8, sql, detail)) {
      case SqlProblem::None:
        break;
      case SqlProblem::TrailingText:
        return r.Fail(DbError::TrailingText);
      default:
        return conn->Fail(DbError::Syntax, {}, detail);
    }
  }

  r.wantUpdates = lockType != adLockReadOnly && lockType != adLockUnspecified;
  bool withRowId = false;
  if (r.wantUpdates) {
    std::string withId;
    if (AppendRowIdColumn(sql, withId)) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(conn->db, withId.c_str(), -1, &raw, nullptr) == SQLITE_OK) {
        r.query.reset(raw);
        withRowId = true;
      } else {
        sqlite3_finalize(raw);
      }
    }
  }
  if (!withRowId && !conn->PrepareNative(sql, r.query)) return false;
  if (!r.query) return conn->Fail(DbError::Syntax, {}, "empty statement");
  sqlite3_stmt* stmt = r.query.get();
  if (sqlite3_bind_parameter_count(stmt) > 0) {
    r.Release();
    return conn->Fail(DbError::MissingParameter);
  }

  int total = sqlite3_column_count(stmt);
  if (total == 0) {
    // An action statement opened as a recordset runs and leaves it closed.
    bool ok = conn->RunWrite(stmt);
    r.Release();
    return ok;
  }
  int width = withRowId ? total - 1 : total;
  for (int i = 0; i < width; ++i) {
    Column column;
    column.name = sqlite3_column_name(stmt, i) ? sqlite3_column_name(stmt, i) : "";
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    const char* database = sqlite3_column_database_name(stmt, i);
    if (table && origin && database) {
      column.table = table;
      column.origin = origin;
      column.database = database;
      const char* decl = nullptr;
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      if (sqlite3_table_column_metadata(conn->db, database, table, origin, &decl, nullptr, &notNull,
                                        &primaryKey, &autoIncrement) == SQLITE_OK) {
        column.rowIdAlias = primaryKey && autoIncrement;
      }
    }
    column.kind = KindOfDeclaredType(sqlite3_column_decltype(stmt, i));
    r.columns.push_back(std::move(column));
  }
  if (withRowId) {
    for (const Column& column : r.columns) {
      if (!column.origin.empty()) {
        r.baseSchema = column.database;
        r.baseTable = column.table;
        break;
      }
    }
    r.updatable = !r.baseTable.empty();
  }
  r.pending.assign(r.Width(), std::nullopt);
  r.open = true;
  conn->recordsets.insert(&r);
  // A whole table opened for changes is read only when first walked, so that
  // adding a row to a large table does not read all of it.
  if (!(isTable && r.updatable)) {
    if (!r.Load()) {
      r.Release();
      return false;
    }
  }
  return true;
}

bool CAdoRecordset::Close() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  r.Release();
  return true;
}

bool CAdoRecordset::IsEOF() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return true;
  if (r.edit == RecordsetImpl::Edit::Adding) return false;
  if (!r.loaded && r.RowCount() == 0 && !r.Load()) return true;
  return r.pos >= r.RowCount();
}

bool CAdoRecordset::IsBOF() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return true;
  if (!r.loaded && r.RowCount() == 0 && !r.Load()) return true;
  return r.RowCount() == 0;
}

bool CAdoRecordset::MoveFirst() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (!r.StoreEdits()) return false;
  if (!r.loaded) {
    r.pos = r.RowCount();
    if (!r.Load()) return false;
  }
  r.pos = 0;
  return true;
}

bool CAdoRecordset::MoveNext() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (!r.StoreEdits()) return false;
  if (!r.loaded && !r.Load()) return false;
  if (r.pos >= r.RowCount()) return r.Fail(DbError::NoCurrentRecord);
  ++r.pos;
  return true;
}

long CAdoRecordset::GetFieldCount() const {
  return m_impl->open ? static_cast<long>(m_impl->Width()) : 0;
}

std::string CAdoRecordset::GetFieldName(long ordinal) const {
  const RecordsetImpl& r = *m_impl;
  if (!r.open || ordinal < 0 || static_cast<size_t>(ordinal) >= r.Width()) return {};
  return platform::text::ToCp932Lossy(r.columns[ordinal].name);
}

bool CAdoRecordset::GetField(long ordinal, CDbValue& value) {
  RecordsetImpl& r = *m_impl;
  if (!r.open) {
    value.SetNull();
    return r.Fail(DbError::ObjectClosed);
  }
  return r.Read(ordinal, value);
}

bool CAdoRecordset::GetField(const char* name, CDbValue& value) {
  RecordsetImpl& r = *m_impl;
  if (!r.open) {
    value.SetNull();
    return r.Fail(DbError::ObjectClosed);
  }
  long ordinal = r.FindField(name);
  if (ordinal < 0) {
    value.SetNull();
    return r.Fail(DbError::ItemNotFound);
  }
  return r.Read(ordinal, value);
}

CDbValue CAdoRecordset::GetField(long ordinal) {
  CDbValue value;
  GetField(ordinal, value);
  return value;
}

CDbValue CAdoRecordset::GetField(const char* name) {
  CDbValue value;
  GetField(name, value);
  return value;
}

bool CAdoRecordset::AddNew() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (!r.updatable) return r.Fail(DbError::NotUpdatable);
  if (!r.StoreEdits()) return false;
  r.edit = RecordsetImpl::Edit::Adding;
  for (auto& p : r.pending) p.reset();
  return true;
}

bool CAdoRecordset::SetField(long ordinal, const CDbValue& value) {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (!r.updatable) return r.Fail(DbError::NotUpdatable);
  if (ordinal < 0 || static_cast<size_t>(ordinal) >= r.Width())
    return r.Fail(DbError::ItemNotFound);
  if (r.columns[ordinal].origin.empty() || r.columns[ordinal].table != r.baseTable)
    return r.Fail(DbError::NotUpdatable);
  if (r.edit == RecordsetImpl::Edit::None) {
    if (!r.EnsureLoaded()) return false;
    if (!r.HasCurrentRow()) return r.Fail(DbError::NoCurrentRecord);
    r.edit = RecordsetImpl::Edit::Editing;
  }
  platform::db::Bound bound;
  if (!r.Convert(value, r.columns[ordinal], bound)) return false;
  r.pending[ordinal] = std::move(bound);
  return true;
}

bool CAdoRecordset::SetField(const char* name, const CDbValue& value) {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  long ordinal = r.FindField(name);
  if (ordinal < 0) return r.Fail(DbError::ItemNotFound);
  return SetField(ordinal, value);
}

bool CAdoRecordset::Update() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  return r.Update();
}

bool CAdoRecordset::CancelUpdate() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  r.edit = RecordsetImpl::Edit::None;
  for (auto& p : r.pending) p.reset();
  return true;
}

bool CAdoRecordset::Delete() {
  using namespace platform::db;
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (!r.updatable) return r.Fail(DbError::NotUpdatable);
  if (r.edit == RecordsetImpl::Edit::Adding) {
    r.edit = RecordsetImpl::Edit::None;
    for (auto& p : r.pending) p.reset();
  }
  if (!r.EnsureLoaded()) return false;
  if (!r.HasCurrentRow()) return r.Fail(DbError::NoCurrentRecord);
  if (!r.deleteRow && !r.conn->PrepareNative(
                          "DELETE FROM " + r.QualifiedTable() + " WHERE _rowid_ = ?", r.deleteRow))
    return false;
  sqlite3_bind_int64(r.deleteRow.get(), 1, r.rowIds[r.pos]);
  if (!r.conn->RunWrite(r.deleteRow.get())) return false;
  r.deleted[r.pos] = 1;
  r.edit = RecordsetImpl::Edit::None;
  for (auto& p : r.pending) p.reset();
  return true;
}
