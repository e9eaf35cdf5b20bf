#include <algorithm>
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

// One value as the recordset hands it around: an integer, the bits of a
// real, or the address and size of text or bytes held elsewhere.
constexpr uint8_t kUnknown = 0xFF;  // not read yet (a column a new row did not set)
struct Cell {
  int64_t value;
  uint32_t size;
  uint8_t type;  // SQLITE_INTEGER ... SQLITE_NULL, or kUnknown

  const char* Data() const { return reinterpret_cast<const char*>(static_cast<intptr_t>(value)); }
  static Cell Pointing(uint8_t type, const void* data, size_t size) {
    return Cell{static_cast<int64_t>(reinterpret_cast<intptr_t>(data)), static_cast<uint32_t>(size),
                type};
  }
};

// The rows of a recordset, each kept as one compact record (the column types,
// then the values, texts and bytes inline) in an arena of blocks, so that
// reading many rows copies each value once and touches little memory.
class RowStore {
 public:
  void SetWidth(size_t width) {
    m_width = width;
    Clear();
  }
  size_t Count() const { return m_rows.size(); }
  int64_t& RowId(size_t r) { return m_rows[r].rowId; }
  uint8_t& Deleted(size_t r) { return m_rows[r].deleted; }

  void Append(const Cell* cells, int64_t rowId) { m_rows.push_back(Row{Encode(cells), rowId, 0}); }
  void Replace(size_t r, const Cell* cells) {
    m_rows[r].record = Encode(cells);
    m_decodedRow = kNone;
  }

  // A field of a row. The row read last is kept decoded, as its fields are
  // read one after another.
  Cell Get(size_t r, size_t column) {
    if (m_decodedRow != r) {
      m_decoded.resize(m_width);
      GetAll(r, m_decoded.data());
      m_decodedRow = r;
    }
    return m_decoded[column];
  }
  void GetAll(size_t r, Cell* out) const {
    const uint8_t* record = m_rows[r].record;
    const uint8_t* at = record + m_width;
    for (size_t i = 0; i < m_width; ++i) {
      out[i] = Decode(record[i], at);
      at += PayloadSize(record[i], at);
    }
  }

  // Forgets every row; the first arena block is kept for the next rows.
  void Clear() {
    m_decodedRow = kNone;
    m_rows.clear();
    if (m_arena.size() > 1) m_arena.resize(1);
    m_current = 0;
    m_used = 0;
    m_large.clear();
  }

 private:
  struct Row {
    const uint8_t* record;
    int64_t rowId;
    uint8_t deleted;
  };

  static size_t PayloadSize(uint8_t type, const uint8_t* at) {
    switch (type) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return 8;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        uint32_t size;
        std::memcpy(&size, at, 4);
        return 4 + size;
      }
      default:
        return 0;
    }
  }
  static Cell Decode(uint8_t type, const uint8_t* at) {
    Cell cell{0, 0, type};
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
      std::memcpy(&cell.value, at, 8);
    } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
      std::memcpy(&cell.size, at, 4);
      cell.value = static_cast<int64_t>(reinterpret_cast<intptr_t>(at + 4));
    }
    return cell;
  }

  const uint8_t* Encode(const Cell* cells) {
    size_t size = m_width;
    for (size_t i = 0; i < m_width; ++i) {
      uint8_t t = cells[i].type;
      size += t == SQLITE_INTEGER || t == SQLITE_FLOAT ? 8
              : t == SQLITE_TEXT || t == SQLITE_BLOB   ? 4 + cells[i].size
                                                       : 0;
    }
    uint8_t* record = Allocate(size);
    uint8_t* at = record + m_width;
    for (size_t i = 0; i < m_width; ++i) {
      const Cell& c = cells[i];
      record[i] = c.type;
      if (c.type == SQLITE_INTEGER || c.type == SQLITE_FLOAT) {
        std::memcpy(at, &c.value, 8);
        at += 8;
      } else if (c.type == SQLITE_TEXT || c.type == SQLITE_BLOB) {
        std::memcpy(at, &c.size, 4);
        if (c.size) std::memcpy(at + 4, c.Data(), c.size);
        at += 4 + c.size;
      }
    }
    return record;
  }

  uint8_t* Allocate(size_t size) {
    if (size > kArenaBlock / 8) {
      m_large.push_back(std::make_unique<uint8_t[]>(size));
      return m_large.back().get();
    }
    if (m_arena.empty() || m_used + size > kArenaBlock) {
      // The next block: one kept by Clear, or a new one.
      if (!m_arena.empty()) ++m_current;
      if (m_current >= m_arena.size())
        m_arena.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[kArenaBlock]));
      m_used = 0;
    }
    uint8_t* at = m_arena[m_current].get() + m_used;
    m_used += size;
    return at;
  }

  // Blocks stay below the allocator's mapping threshold, so memory freed by
  // one recordset is reused warm by the next.
  static constexpr size_t kArenaBlock = 64 * 1024;
  static constexpr size_t kNone = ~size_t{0};
  size_t m_width = 0;
  std::vector<Row> m_rows;
  std::vector<Cell> m_decoded;
  size_t m_decodedRow = kNone;
  std::vector<std::unique_ptr<uint8_t[]>> m_arena;
  size_t m_current = 0;
  size_t m_used = 0;
  std::vector<std::unique_ptr<uint8_t[]>> m_large;
};

// A value on its way into the file.
struct Bound {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string data;  // UTF-8 text or bytes
};

// A field set since AddNew or since the row was last stored. The value's
// buffer is kept for the next row.
struct Pending {
  bool set = false;
  Bound value;
};

// ASCII reads the same in CP932 and UTF-8.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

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
  std::vector<ColumnKind> kinds;  // each column's kind, kept together for reading
  std::vector<bool> baseColumns;  // of an updatable recordset: IsBaseColumn of each
  Statement query;                // prepared; read on Load, or stepped row by row while streaming
  bool loaded = false;

  // A forward-only read-only cursor streams: its current row is the one the
  // statement stands on, and nothing is copied. Before its connection
  // changes anything (a statement, a row of a recordset, a commit or a
  // roll-back) the cursor settles: it reads the rest of its rows into
  // `rows` and lets the statement go, so it keeps the rows of the moment it
  // was opened, as a materialised cursor does.
  bool streaming = false;                // rows come from `query` as it steps
  bool streamRow = false;                // while streaming: the statement stands on a row
  bool streamed = false;                 // opened as a streaming cursor (settled or not)
  bool noRows = false;                   // a streamed result without any row
  size_t passed = 0;                     // rows a streamed cursor has moved past
  std::optional<CAdoError> settleError;  // a failure while settling, told at the end

  RowStore rows;
  std::vector<Cell> scratch;
  std::vector<size_t> setColumns;
  size_t pos = 0;

  enum class Edit { None, Editing, Adding } edit = Edit::None;
  std::vector<Pending> pending;
  Bound converted;  // a value SetField converts before it replaces the pending one
  std::unordered_map<uint64_t, Statement> inserts;
  Statement updateRow, deleteRow, refreshRow;

  size_t RowCount() const { return rows.Count(); }
  size_t Width() const { return columns.size(); }

  bool Fail(DbError kind, std::string_view subject = {}) {
    return conn ? conn->Fail(kind, subject) : false;
  }

  void Release() {
    StopStreaming();
    streamed = false;
    settleError.reset();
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
    kinds.clear();
    baseColumns.clear();
    rows.SetWidth(0);
    pending.clear();
    edit = Edit::None;
    pos = 0;
  }

  // A column of the statement's current row; text and bytes stay the
  // engine's until the next step.
  static Cell ColumnOf(sqlite3_stmt* stmt, int i) {
    Cell cell{};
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
        cell.value = static_cast<int64_t>(reinterpret_cast<intptr_t>(data));
        break;
      }
      default:
        break;
    }
    return cell;
  }

  // A value set by the caller; text and bytes stay the bound value's.
  static Cell BoundOf(const Bound& b) {
    Cell cell{};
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
        cell.value = static_cast<int64_t>(reinterpret_cast<intptr_t>(b.data.data()));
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
    if (conn->TransactionEnded()) return conn->FailEndedTransaction();
    int64_t currentRow = 0;
    bool hasCurrent = pos < RowCount();
    if (hasCurrent) currentRow = rows.RowId(pos);
    rows.Clear();
    sqlite3_stmt* stmt = query.get();
    sqlite3_reset(stmt);
    const int width = static_cast<int>(Width());
    int rc;
    int64_t ordinal = 0;
    std::vector<Cell>& row = Scratch();
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int i = 0; i < width; ++i) row[i] = ColumnOf(stmt, i);
      rows.Append(row.data(), updatable ? sqlite3_column_int64(stmt, width) : ordinal);
      ++ordinal;
    }
    if (rc != SQLITE_DONE) {
      CAdoError error = conn->SqliteError(rc);
      sqlite3_reset(stmt);
      rows.Clear();
      return conn->Fail(error);
    }
    sqlite3_reset(stmt);
    loaded = true;
    pos = 0;
    if (hasCurrent && updatable) {
      pos = RowCount();
      for (size_t r = 0; r < RowCount(); ++r) {
        if (rows.RowId(r) == currentRow) pos = r;
      }
    }
    return true;
  }

  void StopStreaming() {
    if (!streaming) return;
    streaming = false;
    streamRow = false;
    if (conn) --conn->streamingCursors;
  }

  // Runs the query of a streaming cursor from its first row.
  bool StartStream() {
    if (conn->TransactionEnded()) return conn->FailEndedTransaction();
    rows.Clear();
    pos = 0;
    passed = 0;
    settleError.reset();
    if (!streaming) {
      streaming = true;
      ++conn->streamingCursors;
    }
    sqlite3_stmt* stmt = query.get();
    sqlite3_reset(stmt);
    int rc = sqlite3_step(stmt);
    noRows = rc != SQLITE_ROW;
    if (rc == SQLITE_ROW) {
      streamRow = true;
      return true;
    }
    return EndStream(rc);
  }

  // The statement of a streaming cursor came to its end (SQLITE_DONE) or
  // failed: it is reset at once, so its read lock goes with it, and the
  // cursor stands after its last row.
  bool EndStream(int rc) {
    CAdoError error = rc == SQLITE_DONE ? CAdoError{} : conn->SqliteError(rc);
    sqlite3_reset(query.get());
    rows.Clear();
    pos = 0;
    loaded = true;
    StopStreaming();
    if (rc != SQLITE_DONE) return conn->Fail(error);
    return true;
  }

  // Steps a streaming cursor to its next row.
  bool StepStream() {
    int rc = sqlite3_step(query.get());
    ++passed;
    return rc == SQLITE_ROW || EndStream(rc);
  }

  // Reads the current and the remaining rows of a streaming cursor and lets
  // its statement go; the cursor goes on over the rows read.
  void Settle() {
    if (!streaming) return;
    sqlite3_stmt* stmt = query.get();
    rows.Clear();
    pos = 0;
    if (streamRow) {
      const int width = static_cast<int>(Width());
      std::vector<Cell>& row = Scratch();
      int64_t ordinal = 0;
      int rc;
      do {
        for (int i = 0; i < width; ++i) row[i] = ColumnOf(stmt, i);
        rows.Append(row.data(), ordinal++);
      } while ((rc = sqlite3_step(stmt)) == SQLITE_ROW);
      // The rows up to a failure are kept; the failure is told when the walk
      // reaches them instead of a clean end.
      if (rc != SQLITE_DONE) settleError = conn->SqliteError(rc);
    }
    sqlite3_reset(stmt);
    loaded = true;
    StopStreaming();
  }

  // Room for one row's cells.
  std::vector<Cell>& Scratch() {
    scratch.resize(Width());
    return scratch;
  }

  // A row added before the rows were read is current without reading them.
  bool EnsureLoaded() { return loaded || pos < RowCount() || Load(); }

  bool HasCurrentRow() { return pos < RowCount() && !rows.Deleted(pos); }

  // A column of the changed table itself, not an expression or a value
  // looked up elsewhere.
  bool IsBaseColumn(const Column& column) const {
    return !column.origin.empty() && column.table == baseTable && column.database == baseSchema;
  }

  // Fills the columns of a new row that were not set, from the file.
  bool Refresh(size_t row) {
    if (!refreshRow) {
      std::string sql = "SELECT ";
      for (size_t i = 0; i < Width(); ++i) {
        if (i) sql += ", ";
        sql += IsBaseColumn(columns[i]) ? QuoteIdentifier(columns[i].origin) : "NULL";
      }
      sql += " FROM " + QuoteIdentifier(baseSchema) + "." + QuoteIdentifier(baseTable) +
             " WHERE _rowid_ = ?";
      if (!conn->PrepareNative(sql, refreshRow)) return false;
    }
    sqlite3_stmt* stmt = refreshRow.get();
    sqlite3_bind_int64(stmt, 1, rows.RowId(row));
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      CAdoError error = conn->SqliteError(rc);
      sqlite3_reset(stmt);
      return conn->Fail(error);
    }
    // A row deleted meanwhile keeps Null in the fields it never had.
    std::vector<Cell>& cells = Scratch();
    rows.GetAll(row, cells.data());
    for (size_t i = 0; i < Width(); ++i) {
      if (cells[i].type != kUnknown) continue;
      cells[i] = rc == SQLITE_ROW ? ColumnOf(stmt, static_cast<int>(i)) : Cell{0, 0, SQLITE_NULL};
    }
    rows.Replace(row, cells.data());
    sqlite3_reset(stmt);
    return true;
  }

  static void PresentInteger(int64_t integer, ColumnKind kind, CDbValue& value) {
    if (kind == ColumnKind::YesNo) {
      value.SetInteger(integer != 0 ? -1 : 0);
    } else if (kind == ColumnKind::Date) {
      value.SetDate(static_cast<double>(integer));
    } else {
      value.SetInteger(integer);
    }
  }
  static void PresentReal(double real, ColumnKind kind, CDbValue& value) {
    if (kind == ColumnKind::Date) {
      value.SetDate(real);
    } else if (kind == ColumnKind::YesNo) {
      value.SetInteger(real != 0 ? -1 : 0);
    } else {
      value.SetReal(real);
    }
  }
  bool PresentText(std::string_view utf8, CDbValue& value) {
    if (IsAscii(utf8)) {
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

  bool Present(const Cell& cell, const Column& column, CDbValue& value) {
    switch (cell.type) {
      case SQLITE_INTEGER:
        PresentInteger(cell.value, column.kind, value);
        return true;
      case SQLITE_FLOAT: {
        double d;
        std::memcpy(&d, &cell.value, sizeof d);
        PresentReal(d, column.kind, value);
        return true;
      }
      case SQLITE_TEXT:
        return PresentText(std::string_view(cell.Data(), cell.size), value);
      case SQLITE_BLOB:
        value.SetBytes(cell.Data(), cell.size);
        return true;
      default:
        value.SetNull();
        return true;
    }
  }

  // A field of the row a streaming cursor stands on, straight from the
  // statement.
  bool PresentStreamed(int i, CDbValue& value) {
    sqlite3_stmt* stmt = query.get();
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        PresentInteger(sqlite3_column_int64(stmt, i), kinds[i], value);
        return true;
      case SQLITE_FLOAT:
        PresentReal(sqlite3_column_double(stmt, i), kinds[i], value);
        return true;
      case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return PresentText(std::string_view(text, sqlite3_column_bytes(stmt, i)), value);
      }
      case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt, i);
        value.SetBytes(data, sqlite3_column_bytes(stmt, i));
        return true;
      }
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
      if (!pending[ordinal].set) return true;
      return Present(BoundOf(pending[ordinal].value), columns[ordinal], value);
    }
    if (streaming) {
      if (!streamRow) return Fail(DbError::NoCurrentRecord);
      return PresentStreamed(static_cast<int>(ordinal), value);
    }
    if (!EnsureLoaded()) return false;
    if (!HasCurrentRow()) return Fail(DbError::NoCurrentRecord);
    if (edit == Edit::Editing && pending[ordinal].set) {
      return Present(BoundOf(pending[ordinal].value), columns[ordinal], value);
    }
    Cell cell = rows.Get(pos, ordinal);
    if (cell.type == kUnknown) {
      if (!Refresh(pos)) return false;
      cell = rows.Get(pos, ordinal);
    }
    return Present(cell, columns[ordinal], value);
  }

  long FindField(const char* name) const {
    std::string_view want = name ? name : "";
    // Field names are nearly always plain ASCII, which reads the same in
    // both encodings; only others go through the converter (a fetch loop
    // asks for a dozen fields per row).
    const bool ascii = std::all_of(want.begin(), want.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::optional<std::string> utf8;
    if (!ascii) {
      utf8 = platform::text::ToUtf8(want);
      if (!utf8) return -1;
    }
    std::string_view n = ascii ? want : std::string_view(*utf8);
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
    b.type = SQLITE_NULL;
    b.data.clear();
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
        if (IsAscii(value.Data())) {
          b.data.assign(value.Data());
        } else if (platform::text::Cp932ToUtf8(value.Data(), b.data) !=
                   platform::text::ConvResult::Ok) {
          return Fail(DbError::ConversionFailed);
        }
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
    std::vector<size_t>& set = setColumns;
    set.clear();
    uint64_t mask = 0;
    for (size_t i = 0; i < Width(); ++i) {
      if (pending[i].set) {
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
    for (size_t k = 0; k < set.size(); ++k)
      Bind(stmt, static_cast<int>(k + 1), pending[set[k]].value);
    bool ok = conn->RunWrite(stmt);
    sqlite3_clear_bindings(stmt);
    if (!ok) return false;

    int64_t rowId = sqlite3_last_insert_rowid(conn->db);
    // Rows added before the rows were read are not kept: the read will
    // bring them. Only the new row stays current.
    if (!loaded) rows.Clear();
    std::vector<Cell>& row = Scratch();
    for (size_t i = 0; i < Width(); ++i) {
      if (pending[i].set) {
        row[i] = BoundOf(pending[i].value);
      } else if (columns[i].rowIdAlias) {
        row[i] = Cell{rowId, 0, SQLITE_INTEGER};
      } else {
        row[i] = Cell{0, 0, kUnknown};
      }
    }
    rows.Append(row.data(), rowId);
    pos = RowCount() - 1;
    return true;
  }

  bool UpdateCurrent() {
    std::string sets;
    std::vector<size_t> set;
    for (size_t i = 0; i < Width(); ++i) {
      if (!pending[i].set) continue;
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
      Bind(stmt.get(), static_cast<int>(k + 1), pending[set[k]].value);
    sqlite3_bind_int64(stmt.get(), static_cast<int>(set.size() + 1), rows.RowId(pos));
    long changes = 0;
    if (!conn->RunWrite(stmt.get(), &changes)) return false;
    if (changes == 0) return Fail(DbError::RowDeleted);
    std::vector<Cell>& row = Scratch();
    rows.GetAll(pos, row.data());
    for (size_t i : set) {
      row[i] = BoundOf(pending[i].value);
      if (columns[i].rowIdAlias && pending[i].value.type == SQLITE_INTEGER)
        rows.RowId(pos) = pending[i].value.integer;
    }
    rows.Replace(pos, row.data());
    return true;
  }

  bool Update() {
    if (!open) return false;
    bool ok = true;
    if (edit == Edit::Adding) ok = Insert();
    if (edit == Edit::Editing) ok = UpdateCurrent();
    if (ok) {
      edit = Edit::None;
      for (auto& p : pending) p.set = false;
    }
    return ok;
  }

  bool StoreEdits() { return edit == Edit::None || Update(); }
};

void ReleaseRecordset(RecordsetImpl* recordset) {
  recordset->StopStreaming();
  recordset->conn = nullptr;
  recordset->Release();
}

void SettleStreamingCursors(ConnectionImpl& conn) {
  for (RecordsetImpl* rs : conn.recordsets) rs->Settle();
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
  RecordsetImpl& r = *m_impl;
  ConnectionImpl* conn = connection.Impl();
  if (!conn->IsOpen()) return conn->Fail(DbError::ObjectClosed);
  if (r.open) return conn->Fail(DbError::ObjectOpen);
  r.Release();
  r.conn = conn;
  // Only an open recordset stays tied to its connection: the connection
  // forgets its recordsets when it goes away, so one whose opening failed
  // must not keep a pointer to it (also when a failure raises).
  struct ReleaseUnlessOpened {
    RecordsetImpl& r;
    ~ReleaseUnlessOpened() {
      if (!r.open) r.Release();
    }
  } releaseUnlessOpened{r};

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
    r.kinds.push_back(column.kind);
    r.columns.push_back(std::move(column));
  }
  if (withRowId) {
    // The rows are those of the table whose row id was appended; a column
    // ahead of its own may come from another table (a looked-up value).
    const char* table = sqlite3_column_table_name(stmt, width);
    const char* database = sqlite3_column_database_name(stmt, width);
    if (table && database) {
      r.baseSchema = database;
      r.baseTable = table;
    }
    r.updatable = false;
    for (const Column& column : r.columns) {
      r.baseColumns.push_back(r.IsBaseColumn(column));
      if (r.baseColumns.back()) r.updatable = true;
    }
  }
  r.pending.assign(r.Width(), platform::db::Pending{});
  r.rows.SetWidth(r.Width());
  r.open = true;
  conn->recordsets.insert(&r);
  // A whole table opened for changes is read only when first walked, so that
  // adding a row to a large table does not read all of it.
  // A forward-only cursor that cannot change rows streams its rows (ADO's
  // default cursor is forward-only); others read them all now.
  bool forwardOnly = cursorType == adOpenForwardOnly || cursorType == adOpenUnspecified;
  if (forwardOnly && !r.wantUpdates && sqlite3_stmt_readonly(stmt)) {
    r.streamed = true;
    if (!r.StartStream()) {
      r.Release();
      return false;
    }
  } else if (!(isTable && r.updatable)) {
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
  if (r.streaming) return !r.streamRow;
  if (r.edit == RecordsetImpl::Edit::Adding) return false;
  if (!r.loaded && r.RowCount() == 0 && !r.Load()) return true;
  return r.pos >= r.RowCount();
}

bool CAdoRecordset::IsBOF() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return true;
  if (r.streamed) return r.noRows;
  if (!r.loaded && r.RowCount() == 0 && !r.Load()) return true;
  return r.RowCount() == 0;
}

bool CAdoRecordset::MoveFirst() {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (r.streamed) {
    // Still on the first row: nothing to do. Otherwise a forward-only
    // cursor cannot go back; it runs its query again.
    if (r.passed == 0 && r.pos == 0) return true;
    return r.StartStream();
  }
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
  if (r.streaming) {
    if (!r.streamRow) return r.Fail(DbError::NoCurrentRecord);
    return r.StepStream();
  }
  if (!r.StoreEdits()) return false;
  if (!r.loaded && !r.Load()) return false;
  if (r.pos >= r.RowCount()) return r.Fail(DbError::NoCurrentRecord);
  ++r.pos;
  if (r.pos == r.RowCount() && r.settleError) {
    // The rows after these could not be read when the cursor settled.
    CAdoError error = *r.settleError;
    r.settleError.reset();
    return r.conn->Fail(error);
  }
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
  // The common case first: a field of the row a streaming cursor stands on,
  // read straight from the statement.
  if (r.streamRow && ordinal >= 0 && static_cast<size_t>(ordinal) < r.Width())
    return r.PresentStreamed(static_cast<int>(ordinal), value);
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
  for (auto& p : r.pending) p.set = false;
  return true;
}

bool CAdoRecordset::SetField(long ordinal, const CDbValue& value) {
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (!r.updatable) return r.Fail(DbError::NotUpdatable);
  if (ordinal < 0 || static_cast<size_t>(ordinal) >= r.Width())
    return r.Fail(DbError::ItemNotFound);
  if (!r.baseColumns[ordinal]) return r.Fail(DbError::NotUpdatable);
  if (r.edit == RecordsetImpl::Edit::None) {
    if (!r.EnsureLoaded()) return false;
    if (!r.HasCurrentRow()) return r.Fail(DbError::NoCurrentRecord);
    r.edit = RecordsetImpl::Edit::Editing;
  }
  // Converted aside first, so a refused value leaves the field as it was.
  platform::db::Bound& converted = r.converted;
  if (!r.Convert(value, r.columns[ordinal], converted)) return false;
  platform::db::Pending& p = r.pending[ordinal];
  std::swap(p.value, converted);
  p.set = true;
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
  for (auto& p : r.pending) p.set = false;
  return true;
}

bool CAdoRecordset::Delete() {
  using namespace platform::db;
  RecordsetImpl& r = *m_impl;
  if (!r.open) return r.Fail(DbError::ObjectClosed);
  if (!r.updatable) return r.Fail(DbError::NotUpdatable);
  if (r.edit == RecordsetImpl::Edit::Adding) {
    r.edit = RecordsetImpl::Edit::None;
    for (auto& p : r.pending) p.set = false;
  }
  if (!r.EnsureLoaded()) return false;
  if (!r.HasCurrentRow()) return r.Fail(DbError::NoCurrentRecord);
  if (!r.deleteRow && !r.conn->PrepareNative(
                          "DELETE FROM " + r.QualifiedTable() + " WHERE _rowid_ = ?", r.deleteRow))
    return false;
  sqlite3_bind_int64(r.deleteRow.get(), 1, r.rows.RowId(r.pos));
  if (!r.conn->RunWrite(r.deleteRow.get())) return false;
  r.rows.Deleted(r.pos) = 1;
  r.edit = RecordsetImpl::Edit::None;
  for (auto& p : r.pending) p.set = false;
  return true;
}
