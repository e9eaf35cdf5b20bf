// Read-only access to the Jet database files of older desktops. A file is
// opened for reading only and never written: the converters take whole
// tables into memory and do their own filtering there, so anything they
// would change (schema upgrades, their lock rows) stays in memory too.
// Texts come out in CP932; Jet 3 files are read with the CP932 character
// set whatever their header names. An open file is read by a process of
// its own, the reader program quilljetread of the program folder (the
// reading library does not survive every damaged file): a file or table it
// cannot read whole is refused or counted, the program goes on. A file
// brings at most what a sound file of its size can hold; a table that
// would bring more is refused as damaged.
//
// A file opened with a wait is read off the calling thread: while the
// reader works, the calling thread calls the wait every few milliseconds
// (a window's thread pumps its messages there), and a wait that answers
// false ends the read at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::jet {

struct JetValue {
  bool isNull = true;
  int64_t integer = 0;               // Bool, Byte, Int, Long (and a rounded Double)
  double number = 0;                 // Double, Single, Date (days since 30 December 1899)
  std::string text;                  // Text and Memo, CP932
  std::vector<unsigned char> bytes;  // long binary
};

// What a reader takes from a column: a number (an integer, real or date
// column), a date (a real or date column), a text (text or memo) or bytes
// (long binary).
enum class JetUse { Number, Date, Text, Bytes };

struct JetTableData {
  std::vector<std::string> columns;  // names as stored
  std::vector<int> types;            // the columns' Jet types, in the same order
  std::vector<std::vector<JetValue>> rows;
  // What the file holds of the table but could not be read: rows that its
  // own count or its pages hold beyond the rows read (or rows read beyond
  // them), rows with a long value cut short or sharing its pieces with
  // another, and pages listed for the table that are no readable pages of
  // it (the table's definition among them when it counts more rows than
  // the file can hold). Both are 0 for a whole table, and neither is ever
  // more than the file's size in bytes.
  std::size_t damagedRows = 0;
  std::size_t unreadPages = 0;

  // Index of a column by name, compared without regard to ASCII case; -1
  // when the table has no such column.
  int Column(const std::string& name) const;
  // Whether the table has the column, of a type that gives what `use` takes.
  bool Gives(const std::string& name, JetUse use) const;
};

// Called on the reading thread while a read goes on elsewhere; false ends
// the read (it then fails with kJetCancelled).
using JetWait = std::function<bool()>;

// The error text of a read the wait ended.
inline constexpr const char* kJetCancelled = "読み込みを中止しました。";

class CJetFile {
 public:
  ~CJetFile();
  CJetFile(const CJetFile&) = delete;
  CJetFile& operator=(const CJetFile&) = delete;

  // Opens a file given as a Windows path (CP932). nullptr with a text in
  // `error` when the file is missing, unreadable or not a Jet 3 or Jet 4
  // database, or when the reader program cannot be started. With `wait`,
  // this read and every later one of the file run off the calling thread
  // (see above).
  static std::unique_ptr<CJetFile> Open(const std::string& winPath, std::string& error,
                                        JetWait wait = {});

  bool IsJet3() const;
  // Names of the user tables.
  std::vector<std::string> Tables() const;
  bool HasTable(const std::string& name) const;
  // Reads every row of a table. False with a text in `error` when the table
  // does not exist, a text cannot be converted to CP932, the table cannot
  // be read or would bring more than the file can hold (both name the table
  // and say it is damaged), or the wait ended the read. A damaged table
  // reads as far as it can, with what it lacks counted in `out`.
  bool ReadTable(const std::string& name, JetTableData& out, std::string& error);

  // How many messages the reading library gave about the file so far; they
  // are counted and dropped, never shown.
  std::uint64_t LibraryMessages() const;

 private:
  struct Impl;
  explicit CJetFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::jet
