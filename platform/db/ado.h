// The desktop databases as the program sees them: connections, recordsets and
// their values in the shapes of the data-access objects the program is
// written against. Behind them every database file is an SQLite 3 file under
// the name the program gives it.
//
// Strings crossing this interface are CP932; paths are Windows paths. No
// function throws unless the connection was asked to (SetRaiseErrors): a
// failure returns false and leaves its error record in the connection's
// error list, where the caller reads the number and description.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/wintypes.h"

// Connection modes.
constexpr long adModeUnknown = 0;
constexpr long adModeRead = 1;
constexpr long adModeWrite = 2;
constexpr long adModeReadWrite = 3;
constexpr long adModeShareDenyRead = 4;
constexpr long adModeShareDenyWrite = 8;
constexpr long adModeShareExclusive = 12;
constexpr long adModeShareDenyNone = 16;

// Object states.
constexpr long adStateClosed = 0;
constexpr long adStateOpen = 1;

// Cursor kinds and lock kinds of a recordset.
constexpr long adOpenUnspecified = -1;
constexpr long adOpenForwardOnly = 0;
constexpr long adOpenKeyset = 1;
constexpr long adOpenDynamic = 2;
constexpr long adOpenStatic = 3;
constexpr long adLockUnspecified = -1;
constexpr long adLockReadOnly = 1;
constexpr long adLockPessimistic = 2;
constexpr long adLockOptimistic = 3;
constexpr long adLockBatchOptimistic = 4;

// What the source of a recordset is.
constexpr long adCmdUnspecified = -1;
constexpr long adCmdText = 1;
constexpr long adCmdTable = 2;
constexpr long adCmdUnknown = 8;
constexpr long adCmdTableDirect = 512;

// Execute options.
constexpr long adExecuteNoRecords = 0x80;

// One record of a connection's error list.
struct CAdoError {
  HRESULT Number = 0;       // the provider's error number
  long NativeError = 0;     // the database engine's own number (3022 duplicate key, ...)
  std::string Description;  // CP932
  std::string Source;
};

// Raised instead of returning false when the connection asked for it.
class CDbException : public std::runtime_error {
 public:
  explicit CDbException(const CAdoError& error);
  const CAdoError& Error() const { return m_error; }

 private:
  CAdoError m_error;
};

// A field value: null, integer, real, date (a day number: days since
// 1899-12-30 with the time of day as the fraction, local time), text (CP932)
// or bytes.
class CDbValue {
 public:
  enum Kind { kNull, kInteger, kReal, kDate, kText, kBytes };

  CDbValue() = default;
  static CDbValue Null() { return CDbValue(); }
  static CDbValue Integer(long long value);
  static CDbValue Real(double value);
  static CDbValue Date(double dayNumber);
  static CDbValue Text(std::string_view cp932);
  static CDbValue Bytes(const void* data, size_t size);
  static CDbValue Bytes(const std::vector<BYTE>& bytes) {
    return Bytes(bytes.data(), bytes.size());
  }

  Kind GetKind() const { return m_kind; }
  bool IsNull() const { return m_kind == kNull; }

  // Conversions as a variant makes them: null gives 0, "" or an invalid
  // date; a real rounds to the nearest integer.
  LONG AsLong() const;
  long long AsInt64() const;
  double AsDouble() const;
  // False (and *dayNumber untouched) for null and for values that are no
  // number.
  bool AsDate(double* dayNumber) const;
  // Null reads as empty text; bytes come back unchanged.
  std::string AsText() const;
  std::vector<BYTE> AsBytes() const;
  // The raw text or bytes without a copy (empty for other kinds).
  std::string_view Data() const { return m_data; }
  // Moves the raw text or bytes out; the value is null afterwards.
  std::string TakeData() {
    m_kind = kNull;
    return std::move(m_data);
  }

  // In-place setters that keep the buffer of a reused value.
  void SetNull();
  void SetInteger(long long value);
  void SetReal(double value);
  void SetDate(double dayNumber);
  void SetText(std::string_view cp932);
  void SetBytes(const void* data, size_t size);

 private:
  Kind m_kind = kNull;
  long long m_integer = 0;
  double m_real = 0;
  std::string m_data;
};

namespace platform::db {
struct ConnectionImpl;
struct RecordsetImpl;
}  // namespace platform::db

class CAdoRecordset;

// A connection to one database file (plus the files its linked tables name).
// A connection and its recordsets are used by one thread at a time.
class CAdoConnection {
 public:
  CAdoConnection();
  ~CAdoConnection();
  CAdoConnection(const CAdoConnection&) = delete;
  CAdoConnection& operator=(const CAdoConnection&) = delete;

  // The mode used by Open without one: adModeReadWrite unless set.
  void SetMode(long mode);
  long GetMode() const;

  // Opens a database file. `password` is the database password; a file whose
  // password differs is refused. Read (adModeRead) opens read-only;
  // adModeShareExclusive keeps every other connection out until Close.
  bool Open(const char* path, long mode, const char* password);
  bool Open(const char* path, const char* password);
  // Opens from a connection string: "Data Source=...;Jet OLEDB:Database
  // Password=...;Mode=Read;" (other keys are accepted and ignored).
  bool OpenConnectionString(const char* connectionString);
  // Closes the file and every recordset still open on it.
  bool Close();
  long GetState() const;
  bool IsOpen() const { return GetState() == adStateOpen; }
  // The path the connection was opened with.
  std::string GetPath() const;

  // Runs one statement that returns no rows.
  bool Execute(const char* sql, long* recordsAffected = nullptr, long options = adExecuteNoRecords);

  // Transactions nest; BeginTrans returns the new level, 0 on failure.
  long BeginTrans();
  bool CommitTrans();
  bool RollbackTrans();
  long GetTransactionLevel() const;

  // The error list of the last failure (one record), cleared by ClearErrors
  // and by the next failure.
  const std::vector<CAdoError>& GetErrors() const;
  void ClearErrors();

  // How long a statement waits for another process's lock before it fails.
  void SetBusyTimeout(DWORD milliseconds);
  DWORD GetBusyTimeout() const;

  // When set, failures also raise CDbException.
  void SetRaiseErrors(bool raise);

  platform::db::ConnectionImpl* Impl() const { return m_impl.get(); }

 private:
  std::unique_ptr<platform::db::ConnectionImpl> m_impl;
};

// The rows of a table or of a query. Several recordsets may be open on one
// connection while statements change the rows they walk: each shows the rows
// of the moment it was opened. Most read all their rows in one pass when
// opened (an updatable recordset on a whole table when first read). A
// forward-only read-only recordset reads its rows as it is walked instead,
// and reads the rest at once when its connection is about to change the
// file; until it reaches its end or is closed it holds the file's read lock,
// so other processes wait to write: walk it and close it, and keep rows
// across user actions in a static cursor. MoveFirst on it runs its query
// again.
class CAdoRecordset {
 public:
  CAdoRecordset();
  ~CAdoRecordset();
  CAdoRecordset(const CAdoRecordset&) = delete;
  CAdoRecordset& operator=(const CAdoRecordset&) = delete;

  // `source` is an SQL statement (adCmdText) or a table name (adCmdTable);
  // adCmdUnknown takes a source without blanks as a table name. Read-only
  // cursors cannot change rows; adLockOptimistic (with a dynamic or keyset
  // cursor) can, when the source is one table.
  bool Open(const char* source, CAdoConnection& connection, long cursorType = adOpenForwardOnly,
            long lockType = adLockReadOnly, long options = adCmdUnknown);
  bool Close();
  long GetState() const;
  bool IsOpen() const { return GetState() == adStateOpen; }

  bool IsEOF();
  bool IsBOF();
  bool MoveFirst();
  bool MoveNext();

  long GetFieldCount() const;
  std::string GetFieldName(long ordinal) const;
  // The value of a field of the current row. By name: the first field of
  // that name (names match without regard to ASCII case; "Table.Column"
  // names the column of one table of a join).
  bool GetField(long ordinal, CDbValue& value);
  bool GetField(const char* name, CDbValue& value);
  CDbValue GetField(long ordinal);
  CDbValue GetField(const char* name);

  // Row changes. AddNew starts a new row, SetField fills a field of the new
  // or the current row, Update stores it (the counter of a new row can be
  // read right after), CancelUpdate drops the changes, Delete removes the
  // current row. Moving away from a changed row stores it first.
  bool AddNew();
  bool SetField(long ordinal, const CDbValue& value);
  bool SetField(const char* name, const CDbValue& value);
  bool Update();
  bool CancelUpdate();
  bool Delete();

 private:
  std::unique_ptr<platform::db::RecordsetImpl> m_impl;
};
