// A small writer of Jet 3 and Jet 4 database files for the converter's
// fixtures. It writes the page layout the reading library documents: the
// database definition page, the catalog table on page 2, one table
// definition page per table, usage maps and data pages with the rows. Text
// is given in UTF-8 and stored in CP932 (Jet 3) or UCS-2 (Jet 4); long
// binary and memo values are kept inside their rows. No indexes, no
// properties: just enough of a file for a reader to find tables and rows.
// Texts are given in CP932, as the program holds them. A table may keep its
// long values on long value pages instead, each value a chain of pieces.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillary::testing {

enum class JetVersion { Jet3, Jet4 };

enum class JetType : uint8_t {
  Bool = 0x01,
  Int = 0x03,
  Long = 0x04,
  Double = 0x07,
  Date = 0x08,
  Text = 0x0A,
  LongBinary = 0x0B,
  Memo = 0x0C,
};

struct JetColumn {
  std::string name;
  JetType type;
};

// A value: empty (Null), an integer (Bool, Int, Long), a double (Double,
// Date as days since 30 December 1899), a CP932 text (Text, Memo) or bytes
// (LongBinary; also raw bytes for a Jet 3 Text or Memo column).
using JetBytes = std::vector<unsigned char>;
using JetValue = std::variant<std::monostate, int64_t, double, std::string, JetBytes>;

struct JetTable {
  std::string name;
  std::vector<JetColumn> columns;
  std::vector<std::vector<JetValue>> rows;
  // Long binary and memo values kept on long value pages after the tables
  // rather than in their rows: a value that fits in one piece as a
  // single-page value, a longer one as a chain of pieces of at most
  // `longValuePiece` bytes, one piece a page. Pieces of several values share
  // a page where they fit.
  bool longValuesOnPages = false;
  size_t longValuePiece = 1000;
};

// Where Write put the pages of a file: the page size and, by table name,
// each table's definition page and data pages.
struct JetLayout {
  size_t pageSize = 0;
  size_t rowCountOffset = 0;  // where a data page counts its rows; their offsets follow
  struct Table {
    uint32_t definition = 0;
    std::vector<uint32_t> data;
    // The long values kept on pages, by row and then by long column (long
    // binary and memo, in the table's order): the file offset of the value's
    // twelve-byte header in its row (its length with the kind in the top
    // bits, then where its first piece is: the page shifted left by eight,
    // or'ed with the piece's row on it); 0 for a Null value.
    std::vector<std::vector<size_t>> longValueHeaders;
  };
  std::map<std::string, Table> tables;
};

class CJetWriter {
 public:
  explicit CJetWriter(JetVersion version) : m_version(version) {}

  JetTable& AddTable(const std::string& name, std::vector<JetColumn> columns);

  // Writes the file; throws std::runtime_error when a row does not fit in a
  // page or a text cannot be stored.
  JetLayout Write(const std::string& posixPath) const;

 private:
  JetVersion m_version;
  std::vector<JetTable> m_tables;
};

// Damage done to a written file's bytes, as a failing disk or a hostile
// hand would do it.
//
// The value of the long column `column` (counted among the long columns)
// names the first row's pieces in every row where it is not Null.
void ShareFirstLongValue(JetBytes& file, const JetLayout& layout, const std::string& table,
                         size_t column);
// The chain of pieces of the value of the long column `column` of row `row`
// comes back from its last piece to its first.
void LoopLongValue(JetBytes& file, const JetLayout& layout, const std::string& table, size_t row,
                   size_t column);
// On each data page of `table`, its first row (the one at the page's end) is
// listed again and again, as often as the page's list of row offsets has
// room before that row (the list then covers the page's other rows).
// Returns how many times the first rows are listed in all.
size_t RepeatFirstRows(JetBytes& file, const JetLayout& layout, const std::string& table);

}  // namespace quillary::testing
