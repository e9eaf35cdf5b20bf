// A small writer of Jet 3 and Jet 4 database files for the converter's
// fixtures. It writes the page layout the reading library documents: the
// database definition page, the catalog table on page 2, one table
// definition page per table, usage maps and data pages with the rows. Text
// is given in UTF-8 and stored in CP932 (Jet 3) or UCS-2 (Jet 4); long
// binary and memo values are kept inside their rows. No indexes, no
// properties: just enough of a file for a reader to find tables and rows.
// Texts are given in CP932, as the program holds them.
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
};

// Where Write put the pages of a file: the page size and, by table name,
// each table's definition page and data pages.
struct JetLayout {
  size_t pageSize = 0;
  struct Table {
    uint32_t definition = 0;
    std::vector<uint32_t> data;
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

}  // namespace quillary::testing
