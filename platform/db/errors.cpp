/*
 * Turns failures into CAdoError records that carry a number, a native code and a CP932
 * description. Failures the layer finds itself can go straight to MakeError, which fills a record
 * from a constant table. Engine failures enter through MakeSqliteError: it reads the engine's
 * message, has ClassifySqlite choose a kind from the result code and that message, and passes the
 * name, path or message on to MakeError. Because the message belongs to the connection's latest
 * call, the record must be made before that connection is used again.
 */
#include "platform/db/errors.h"

#include <sqlite3.h>

#include "platform/text/cp932.h"

namespace platform::db {
namespace {

constexpr HRESULT Hr(unsigned long value) { return static_cast<HRESULT>(value); }

// Many rows of the table share this number, so Number alone does not tell those failures apart.
// NativeError does, except for 3204, which FileExists and WorkFileTaken both carry.
constexpr HRESULT E_FAIL_ = Hr(0x80004005);
constexpr HRESULT E_OUTOFMEMORY_ = Hr(0x8007000E);
constexpr HRESULT DB_E_ERRORSINCOMMAND = Hr(0x80040E14);
constexpr HRESULT DB_E_PARAMNOTOPTIONAL = Hr(0x80040E10);
constexpr HRESULT DB_E_NOTABLE = Hr(0x80040E37);
constexpr HRESULT DB_E_CANTCONVERTVALUE = Hr(0x80040E07);
constexpr HRESULT DB_E_ERRORSOCCURRED = Hr(0x80040E21);
constexpr HRESULT DB_SEC_E_AUTH_FAILED = Hr(0x80040E4D);
constexpr HRESULT XACT_E_NOTRANSACTION = Hr(0x8004D00E);
constexpr HRESULT AD_E_OBJECTCLOSED = Hr(0x800A0E78);
constexpr HRESULT AD_E_OBJECTOPEN = Hr(0x800A0E79);
constexpr HRESULT AD_E_NOCURRENTRECORD = Hr(0x800A0BCD);
constexpr HRESULT AD_E_ITEMNOTFOUND = Hr(0x800A0CC1);
constexpr HRESULT AD_E_FEATURENOTAVAILABLE = Hr(0x800A0CB3);
constexpr HRESULT AD_E_INVALIDARGUMENT = Hr(0x800A0BB9);

// One row of the table. The rows are filled by position, so the order of these fields must match
// them.
struct ErrorInfo {
  DbError kind;
  HRESULT number;
  long native;
  const char* text;  // CP932 at run time; "%s" takes the subject
};

// The descriptions are those a Japanese installation of the engine gives.
const ErrorInfo kErrors[] = {
    {DbError::ObjectClosed, AD_E_OBJECTCLOSED, 3704,
     "オブジェクトが閉じている場合は、操作は許可されません。"},
    {DbError::ObjectOpen, AD_E_OBJECTOPEN, 3705,
     "オブジェクトが開いている場合は、操作は許可されません。"},
    {DbError::NoCurrentRecord, AD_E_NOCURRENTRECORD, 3021,
     "BOF と EOF のいずれかが True になっているか、または現在のレコードが削除されています。"
     "要求された操作には、現在のレコードが必要です。"},
    {DbError::ItemNotFound, AD_E_ITEMNOTFOUND, 3265,
     "要求された名前、または序数に対応する項目がコレクションで見つかりません。"},
    {DbError::NotUpdatable, AD_E_FEATURENOTAVAILABLE, 3251,
     "現在の Recordset は更新をサポートしていません。"
     "プロバイダまたは選択されたロックの種類の制限である可能性があります。"},
    {DbError::ConversionFailed, DB_E_ERRORSOCCURRED, 3421,
     "複数ステップの OLE DB の操作でエラーが発生しました。"
     "各 OLE DB の状態の値を確認してください。作業は終了しませんでした。"},
    {DbError::InvalidArgument, AD_E_INVALIDARGUMENT, 3001,
     "引数が間違った型、許容範囲外、または互いに競合しています。"},
    {DbError::Syntax, DB_E_ERRORSINCOMMAND, 3075, "SQL ステートメントの構文エラーです。"},
    {DbError::TrailingText, DB_E_ERRORSINCOMMAND, 3142,
     "SQL ステートメントの後に文字が見つかりました。"},
    {DbError::MissingParameter, DB_E_PARAMNOTOPTIONAL, 3061,
     "1 つ以上の必要なパラメータの値が設定されていません。"},
    {DbError::NoSuchTable, DB_E_NOTABLE, 3078,
     "入力テーブルまたはクエリ '%s' が見つかりません。"
     "存在していること、およびその名前のスペルが正しいことを確認してください。"},
    {DbError::UnknownInsertField, DB_E_ERRORSINCOMMAND, 3127,
     "INSERT INTO ステートメントに、未知のフィールド名 '%s' が含まれています。"
     "名前のスペルが正しいか確認してから、操作を再実行してください。"},
    {DbError::TableExists, DB_E_ERRORSINCOMMAND, 3010, "テーブル '%s' は既に存在します。"},
    {DbError::DuplicateKey, E_FAIL_, 3022,
     "インデックス、主キー、またはリレーションシップで値が重複しているので、"
     "テーブルを変更できませんでした。"},
    {DbError::Constraint, E_FAIL_, 3317, "入力規則に違反しているため、値を設定できません。"},
    {DbError::Locked, E_FAIL_, 3218, "更新できません。ロックされています。"},
    {DbError::FileInUse, E_FAIL_, 3045, "ファイル '%s' を使用できません。既に使用中です。"},
    {DbError::ReadOnly, E_FAIL_, 3027,
     "データベースまたはオブジェクトが読み取り専用なので、更新できません。"},
    {DbError::FileNotFound, E_FAIL_, 3024, "ファイル '%s' が見つかりません。"},
    {DbError::FileExists, E_FAIL_, 3204, "データベース '%s' は既に存在します。"},
    {DbError::CannotOpen, E_FAIL_, 3051,
     "ファイル '%s' を開けません。他のユーザーが排他的に開いているか、"
     "データを表示または書き込む権限がありません。"},
    {DbError::NotDatabase, E_FAIL_, 3343, "データベースの形式 '%s' を認識できません。"},
    {DbError::BadPassword, DB_SEC_E_AUTH_FAILED, 3031, "パスワードが無効です。"},
    {DbError::TypeMismatch, DB_E_CANTCONVERTVALUE, 3464, "データ型が一致しません。"},
    {DbError::OutOfMemory, E_OUTOFMEMORY_, 3035, "システム リソースが不足しています。"},
    {DbError::DiskFull, E_FAIL_, 3183, "ディスクの空き容量が不足しています。"},
    {DbError::IoError, E_FAIL_, 3043, "ディスクまたはネットワークでエラーが発生しました。"},
    {DbError::RowDeleted, E_FAIL_, 3167, "レコードは削除されています。"},
    {DbError::NoTransaction, XACT_E_NOTRANSACTION, 3034,
     "BeginTrans を使用しないで、CommitTrans または RollbackTrans を実行しました。"},
    {DbError::WorkFileTaken, E_FAIL_, 3204,
     "作業ファイルの名前のファイル '%s' が既に存在します。このファイルには手を付けません。"
     "別の場所へ移すか名前を変えてから、操作をやり直してください。"},
    {DbError::Generic, E_FAIL_, 0, "データベースでエラーが発生しました。"},
};

// Scans from the top. A kind without a row gets the last one, so Generic has to stay at the end of
// the table.
const ErrorInfo& Info(DbError kind) {
  for (const ErrorInfo& e : kErrors) {
    if (e.kind == kind) return e;
  }
  return kErrors[sizeof(kErrors) / sizeof(kErrors[0]) - 1];
}

// The quoted name in an engine message such as "no such table: main.x".
std::string After(std::string_view message, std::string_view prefix) {
  size_t at = message.find(prefix);
  // Without the prefix the subject is empty, and a text such as '%s' then shows empty quotes.
  if (at == std::string_view::npos) return {};
  std::string rest(message.substr(at + prefix.size()));
  size_t dot = rest.rfind('.');
  // Drops the schema: "no such table: main.x" leaves "main.x", then "x". A rest with spaces is
  // more than a name and stays whole for the caller to cut.
  if (dot != std::string::npos && rest.find(' ') == std::string::npos) rest = rest.substr(dot + 1);
  return rest;
}

}  // namespace

// The subject goes in as it is and must already be CP932, while the detail is converted here from
// UTF-8.
CAdoError MakeError(DbError kind, std::string_view subject, std::string_view detail) {
  const ErrorInfo& info = Info(kind);
  CAdoError error;
  error.Number = info.number;
  error.NativeError = info.native;
  error.Source = "Database Engine";
  std::string text = info.text;
  size_t at = text.find("%s");
  // Done before the detail is appended, so a "%s" inside an engine message is left alone. A text
  // without the mark drops the subject. The search cannot hit half of a double-byte character,
  // since '%' is no CP932 trail byte.
  if (at != std::string::npos) text.replace(at, 2, subject);
  if (!detail.empty()) {
    text += " (";
    text += platform::text::ToCp932Lossy(detail);
    text += ")";
  }
  error.Description = std::move(text);
  return error;
}

DbError ClassifySqlite(int extendedRc, std::string_view message) {
  // These need the whole extended code. SQLITE_CONSTRAINT_UNIQUE is 2067, and its low byte is 19,
  // plain SQLITE_CONSTRAINT, so after the mask below a duplicate key would look like any other
  // broken constraint.
  switch (extendedRc) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_ROWID:
      return DbError::DuplicateKey;
    default:
      break;
  }
  // The low byte is the primary code, so variants fall together: SQLITE_IOERR_WRITE, 778, gives
  // 10, SQLITE_IOERR.
  switch (extendedRc & 0xFF) {
    case SQLITE_CONSTRAINT:
      return DbError::Constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DbError::Locked;
    case SQLITE_READONLY:
      return DbError::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return DbError::NotDatabase;
    case SQLITE_CANTOPEN:
      return DbError::CannotOpen;
    case SQLITE_FULL:
      return DbError::DiskFull;
    case SQLITE_IOERR:
      return DbError::IoError;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
      return DbError::OutOfMemory;
    case SQLITE_MISMATCH:
      return DbError::TypeMismatch;
    // The engine uses this one code for many mistakes in a statement, and only the message wording
    // separates them. A wording not matched here counts as a syntax error.
    case SQLITE_ERROR:
      if (message.find("no such table") != std::string_view::npos) return DbError::NoSuchTable;
      // A name the engine cannot resolve is reported as a parameter without a value, not as an
      // unknown column.
      if (message.find("no such column") != std::string_view::npos)
        return DbError::MissingParameter;
      if (message.find("has no column named") != std::string_view::npos)
        return DbError::UnknownInsertField;
      if (message.find("already exists") != std::string_view::npos) return DbError::TableExists;
      return DbError::Syntax;
    default:
      return DbError::Generic;
  }
}

CAdoError MakeSqliteError(sqlite3* db, int rc, std::string_view path) {
  // Without a connection only the general text for the code is available. With one, the view
  // points into the engine's memory and lasts until the next call on it, so the text is copied
  // into the record before returning.
  std::string_view message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  DbError kind = ClassifySqlite(rc, message);
  switch (kind) {
    case DbError::NoSuchTable:
      return MakeError(kind, platform::text::ToCp932Lossy(After(message, "no such table: ")));
    case DbError::UnknownInsertField:
      // "table t has no column named price" gives "price".
      return MakeError(kind, platform::text::ToCp932Lossy(After(message, "has no column named ")));
    case DbError::TableExists: {
      std::string name = After(message, "table ");
      size_t space = name.find(' ');
      // Cuts the words behind the name: from "Orders already exists" stays "Orders".
      if (space != std::string::npos) name.resize(space);
      // The engine repeats the name as the statement wrote it, quotes included. The length test
      // keeps size() - 2 from wrapping around on a lone quote.
      if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
      return MakeError(kind, platform::text::ToCp932Lossy(name));
    }
    case DbError::MissingParameter:
    case DbError::Syntax:
    case DbError::Constraint:
    case DbError::Generic:
      // These texts have no place for a subject, so the engine's message follows in parentheses;
      // for MissingParameter it is what tells which name was not found.
      return MakeError(kind, {}, message);
    case DbError::NotDatabase:
    case DbError::CannotOpen:
      return MakeError(kind, path);
    default:
      // The texts of the remaining kinds have no "%s", so the path does not appear in them.
      return MakeError(kind, path);
  }
}

}  // namespace platform::db

// what() gives the description in UTF-8, while the stored record keeps it in CP932.
CDbException::CDbException(const CAdoError& error)
    : std::runtime_error(platform::text::ToUtf8Lossy(error.Description)), m_error(error) {}
