#include "tests/converter/jet_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/text/cp932.h"

namespace quillary::testing {
namespace {

struct Layout {
  size_t pageSize;
  size_t rowCountOffset;  // number of rows on a data page; offsets follow
  size_t tdefHeader;      // table definition block before the columns
  size_t columnEntry;
};

const Layout kJet3{2048, 8, 43, 18};
const Layout kJet4{4096, 12, 63, 25};

void Put16(JetBytes& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(JetBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
void Append16(JetBytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Append32(JetBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// UTF-8 to UCS-2 little-endian (the basic plane only, which is all Jet 4 holds).
JetBytes Ucs2(const std::string& s) {
  JetBytes out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      throw std::runtime_error("jet writer: text outside the basic plane");
    }
    if (i + n > s.size()) throw std::runtime_error("jet writer: malformed UTF-8");
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    Append16(out, cp);
    i += n;
  }
  return out;
}

bool IsFixed(JetType t) {
  return t != JetType::Text && t != JetType::LongBinary && t != JetType::Memo;
}

size_t FixedSize(JetType t) {
  switch (t) {
    case JetType::Bool:
      return 0;
    case JetType::Int:
      return 2;
    case JetType::Long:
      return 4;
    default:
      return 8;
  }
}

class CFile {
 public:
  CFile(JetVersion v) : m_v(v), m_l(v == JetVersion::Jet3 ? kJet3 : kJet4) {}

  JetBytes Text(const JetValue& value) const {
    if (auto* bytes = std::get_if<JetBytes>(&value)) return *bytes;
    const std::string& s = std::get<std::string>(value);
    if (m_v == JetVersion::Jet3) return JetBytes(s.begin(), s.end());
    auto utf8 = platform::text::ToUtf8(s);
    if (!utf8) throw std::runtime_error("jet writer: text that is not CP932");
    return Ucs2(*utf8);
  }

  JetBytes Name(const std::string& s) const { return Text(JetValue(s)); }

  // Where a long value kept on pages is: its length word (the length with
  // the kind in the top bits) and where its first piece is.
  using LongValueRef = std::function<std::pair<uint32_t, uint32_t>(const JetBytes&)>;

  // A row's bytes; `longRef` (when given) places the long values that are
  // kept on pages, and `headers` receives where their headers are in the row.
  JetBytes Row(const JetTable& t, const std::vector<JetValue>& row,
               const LongValueRef& longRef = {}, std::vector<size_t>* headers = nullptr) const {
    const size_t n = t.columns.size();
    if (row.size() != n) throw std::runtime_error("jet writer: row of the wrong width");
    const bool jet3 = m_v == JetVersion::Jet3;
    JetBytes b;
    if (jet3)
      b.push_back(n);
    else
      Append16(b, n);
    JetBytes mask((n + 7) / 8, 0);
    size_t varCount = 0;
    for (size_t i = 0; i < n; ++i) {
      const JetType type = t.columns[i].type;
      const JetValue& v = row[i];
      const bool null = std::holds_alternative<std::monostate>(v);
      if (!IsFixed(type)) {
        ++varCount;
        continue;
      }
      if (type == JetType::Bool) {
        if (!null && std::get<int64_t>(v)) mask[i / 8] |= 1 << (i % 8);
        continue;
      }
      if (!null) mask[i / 8] |= 1 << (i % 8);
      JetBytes field(FixedSize(type), 0);
      if (!null) {
        if (type == JetType::Int || type == JetType::Long) {
          uint32_t x = static_cast<uint32_t>(std::get<int64_t>(v));
          for (size_t k = 0; k < field.size(); ++k) field[k] = (x >> (8 * k)) & 0xFF;
        } else {
          double d = std::get<double>(v);
          std::memcpy(field.data(), &d, 8);
        }
      }
      b.insert(b.end(), field.begin(), field.end());
    }
    if (varCount) {
      std::vector<size_t> offsets;
      for (size_t i = 0; i < n; ++i) {
        const JetType type = t.columns[i].type;
        if (IsFixed(type)) continue;
        offsets.push_back(b.size());
        const JetValue& v = row[i];
        if (std::holds_alternative<std::monostate>(v)) {
          if (t.longValuesOnPages && type != JetType::Text && headers) headers->push_back(0);
          continue;
        }
        mask[i / 8] |= 1 << (i % 8);
        JetBytes data = type == JetType::LongBinary ? std::get<JetBytes>(v) : Text(v);
        if (type == JetType::Text) {
          b.insert(b.end(), data.begin(), data.end());
        } else if (t.longValuesOnPages) {
          const auto [length, first] = longRef ? longRef(data) : std::pair<uint32_t, uint32_t>{};
          if (headers) headers->push_back(b.size());
          Append32(b, length);
          Append32(b, first);
          Append32(b, 0);
        } else {
          // Long values are kept in the row: the length with the "in this
          // row" flag, then the two unused page pointers.
          Append32(b, static_cast<uint32_t>(data.size()) | 0x80000000u);
          Append32(b, 0);
          Append32(b, 0);
          b.insert(b.end(), data.begin(), data.end());
        }
      }
      offsets.push_back(b.size());  // the end of the variable data
      for (size_t k = offsets.size(); k-- > 0;) {
        if (jet3)
          b.push_back(offsets[k]);
        else
          Append16(b, offsets[k]);
      }
      if (jet3)
        b.push_back(varCount);
      else
        Append16(b, varCount);
    }
    b.insert(b.end(), mask.begin(), mask.end());
    // Jet 3 offsets are single bytes; longer rows would need its jump table.
    if (jet3 && b.size() > 255) throw std::runtime_error("jet writer: Jet 3 row over 255 bytes");
    if (b.size() > m_l.pageSize - m_l.rowCountOffset - 4)
      throw std::runtime_error("jet writer: row too long");
    return b;
  }

  // Rows packed into pages; each inner list is the rows of one page.
  std::vector<std::vector<JetBytes>> Pack(const std::vector<JetBytes>& rows) const {
    std::vector<std::vector<JetBytes>> pages;
    size_t used = 0;
    for (const JetBytes& r : rows) {
      if (pages.empty() || used + r.size() + 2 > m_l.pageSize - m_l.rowCountOffset - 2) {
        pages.emplace_back();
        used = 0;
      }
      pages.back().push_back(r);
      used += r.size() + 2;
    }
    if (pages.empty()) pages.emplace_back();
    return pages;
  }

  JetBytes DataPage(uint32_t tdef, const std::vector<JetBytes>& rows) const {
    JetBytes p(m_l.pageSize, 0);
    p[0] = 0x01;
    p[1] = 0x01;
    Put32(p, 4, tdef);
    Put16(p, m_l.rowCountOffset, rows.size());
    size_t end = m_l.pageSize;
    for (size_t i = 0; i < rows.size(); ++i) {
      end -= rows[i].size();
      std::memcpy(&p[end], rows[i].data(), rows[i].size());
      Put16(p, m_l.rowCountOffset + 2 + 2 * i, end);
    }
    Put16(p, 2, end - (m_l.rowCountOffset + 2 + 2 * rows.size()));
    return p;
  }

  JetBytes TdefPage(const JetTable& t, bool system, uint32_t mapRow) const {
    const bool jet3 = m_v == JetVersion::Jet3;
    const size_t n = t.columns.size();
    JetBytes p(m_l.tdefHeader, 0);
    p[0] = 0x02;
    p[1] = 0x01;
    if (jet3) {
      p[2] = 'V';
      p[3] = 'C';
    }
    const size_t base = jet3 ? 0 : 20;  // Jet 4 has twenty more header bytes
    Put32(p, 12, t.rows.size());
    if (!jet3) Put32(p, 16, t.rows.size());
    p[20 + base] = system ? 0x53 : 0x4E;
    size_t varCount = 0;
    for (const auto& c : t.columns) varCount += IsFixed(c.type) ? 0 : 1;
    Put16(p, 21 + base, n);
    Put16(p, 23 + base, varCount);
    Put16(p, 25 + base, n);
    Put32(p, 35 + base, (1u << 8) | mapRow);
    Put32(p, 39 + base, (1u << 8) | (mapRow + 1));
    size_t fixedOffset = 0, varIndex = 0;
    for (size_t i = 0; i < n; ++i) {
      const JetType type = t.columns[i].type;
      const bool fixed = IsFixed(type);
      JetBytes e(m_l.columnEntry, 0);
      e[0] = static_cast<uint8_t>(type);
      const size_t at = jet3 ? 1 : 5;
      Put16(e, at, i);
      Put16(e, at + 2, fixed ? 0 : varIndex);
      Put16(e, at + 4, i);
      if (type == JetType::Text || type == JetType::Memo) Put16(e, at + 6, jet3 ? 0x411 : 0x409);
      e[jet3 ? 13 : 15] = fixed ? 0x03 : 0x02;
      Put16(e, jet3 ? 14 : 21, fixed ? fixedOffset : 0);
      size_t len = fixed ? FixedSize(type) : (type == JetType::Text ? (jet3 ? 255 : 510) : 0);
      Put16(e, jet3 ? 16 : 23, len);
      if (fixed)
        fixedOffset += FixedSize(type);
      else
        ++varIndex;
      p.insert(p.end(), e.begin(), e.end());
    }
    for (const auto& c : t.columns) {
      JetBytes name = Name(c.name);
      if (jet3)
        p.push_back(name.size());
      else
        Append16(p, name.size());
      p.insert(p.end(), name.begin(), name.end());
    }
    Append16(p, 0xFFFF);
    Put32(p, 8, p.size() - 8);
    if (p.size() > m_l.pageSize) throw std::runtime_error("jet writer: table definition too long");
    p.resize(m_l.pageSize, 0);
    return p;
  }

  // A usage map row: type 0, the first page it covers, then one bit per
  // page from there (the table's pages are consecutive).
  JetBytes MapRow(const std::vector<uint32_t>& pages) const {
    const uint32_t first = pages.empty() ? 0 : pages.front();
    const uint32_t span = pages.empty() ? 0 : pages.back() - first + 1;
    JetBytes m(5 + (span + 7) / 8 + 1, 0);
    Put32(m, 1, first);
    for (uint32_t pg : pages) m[5 + (pg - first) / 8] |= 1 << ((pg - first) % 8);
    return m;
  }

  JetBytes HeaderPage() const {
    JetBytes p(m_l.pageSize, 0);
    p[1] = 0x01;
    std::memcpy(&p[4], "Standard Jet DB", 15);
    Put32(p, 0x14, m_v == JetVersion::Jet3 ? 0 : 1);
    // Plain values of the scrambled part: sort order, code page, no
    // encryption key and no password.
    if (m_v == JetVersion::Jet3)
      Put16(p, 0x3A, 0x411);
    else
      Put32(p, 0x6E, 0x409);
    Put16(p, 0x3C, m_v == JetVersion::Jet3 ? 932 : 1252);
    Scramble(&p[0x18], m_v == JetVersion::Jet3 ? 126 : 128);
    return p;
  }

  // The definition page is stored through RC4 with a fixed key.
  static void Scramble(unsigned char* data, size_t len) {
    const unsigned char key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = i;
    for (int i = 0, j = 0; i < 256; ++i) {
      j = (j + s[i] + key[i % 4]) & 0xFF;
      std::swap(s[i], s[j]);
    }
    for (size_t k = 0, i = 0, j = 0; k < len; ++k) {
      i = (i + 1) & 0xFF;
      j = (j + s[i]) & 0xFF;
      std::swap(s[i], s[j]);
      data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
  }

  const Layout& L() const { return m_l; }

 private:
  JetVersion m_v;
  Layout m_l;
};

}  // namespace

JetTable& CJetWriter::AddTable(const std::string& name, std::vector<JetColumn> columns) {
  m_tables.push_back(JetTable{name, std::move(columns), {}});
  return m_tables.back();
}

JetLayout CJetWriter::Write(const std::string& posixPath) const {
  CFile f(m_version);
  JetLayout layout;
  layout.pageSize = f.L().pageSize;
  layout.rowCountOffset = f.L().rowCountOffset;
  JetTable catalog{"MSysObjects",
                   {{"Id", JetType::Long},
                    {"ParentId", JetType::Long},
                    {"Name", JetType::Text},
                    {"Type", JetType::Int},
                    {"Flags", JetType::Long},
                    {"LvProp", JetType::LongBinary}},
                   {}};
  auto catalogRows = [&](const std::vector<uint32_t>& tdefs) {
    catalog.rows.clear();
    catalog.rows.push_back({int64_t{2}, int64_t{0x0F000001}, std::string("MSysObjects"), int64_t{1},
                            int64_t{0x80000002}, std::monostate{}});
    for (size_t i = 0; i < m_tables.size(); ++i)
      catalog.rows.push_back({int64_t{tdefs[i]}, int64_t{0x0F000001}, m_tables[i].name, int64_t{1},
                              int64_t{0}, std::monostate{}});
  };
  // A table's rows packed into pages, with where each row's long value
  // headers are in it.
  struct Packed {
    std::vector<std::vector<JetBytes>> pages;
    std::vector<std::vector<std::vector<size_t>>> headers;
  };
  auto encode = [&](const JetTable& t, const CFile::LongValueRef& longRef = {}) {
    std::vector<JetBytes> rows;
    std::vector<std::vector<size_t>> headers(t.rows.size());
    for (size_t i = 0; i < t.rows.size(); ++i)
      rows.push_back(f.Row(t, t.rows[i], longRef, &headers[i]));
    Packed packed;
    packed.pages = f.Pack(rows);
    size_t next = 0;
    for (const auto& page : packed.pages) {
      packed.headers.emplace_back();
      for (size_t k = 0; k < page.size(); ++k) packed.headers.back().push_back(headers[next++]);
    }
    return packed;
  };

  catalogRows(std::vector<uint32_t>(m_tables.size(), 0));
  const size_t catalogPages = encode(catalog).pages.size();
  // Page 0 definition, 1 usage maps, 2 catalog definition, then the catalog's
  // rows, then each table's definition followed by its rows, then the long
  // value pages. A header is as long wherever its value is, so the rows are
  // packed alike before and after the long values have their places.
  std::vector<Packed> packed;
  std::vector<uint32_t> tdefs;
  uint32_t next = 3 + catalogPages;
  for (const auto& t : m_tables) {
    packed.push_back(encode(t));
    tdefs.push_back(next);
    next += 1 + packed.back().pages.size();
  }
  // The long value pages: pieces are added page by page, each with its
  // place on it; a chain is added from its last piece, so that every piece
  // knows where the next one is.
  std::vector<std::vector<JetBytes>> longPages;
  size_t longUsed = 0;
  const size_t room = f.L().pageSize - f.L().rowCountOffset - 2;
  auto addPiece = [&](const JetBytes& piece) {
    if (longPages.empty() || longUsed + piece.size() + 2 > room || longPages.back().size() >= 255) {
      if (piece.size() + 2 > room)
        throw std::runtime_error("jet writer: long value piece too long");
      longPages.emplace_back();
      longUsed = 0;
    }
    longPages.back().push_back(piece);
    longUsed += piece.size() + 2;
    const uint32_t page = next + static_cast<uint32_t>(longPages.size() - 1);
    return (page << 8) | static_cast<uint32_t>(longPages.back().size() - 1);
  };
  for (size_t i = 0; i < m_tables.size(); ++i) {
    const JetTable& t = m_tables[i];
    if (!t.longValuesOnPages) continue;
    if (t.longValuePiece == 0) throw std::runtime_error("jet writer: long value pieces of no size");
    packed[i] = encode(t, [&](const JetBytes& data) {
      const auto size = static_cast<uint32_t>(data.size());
      if (data.size() <= t.longValuePiece)
        return std::pair<uint32_t, uint32_t>{size | 0x40000000u, addPiece(data)};
      uint32_t link = 0;
      for (size_t end = data.size(); end > 0;) {
        const size_t begin = (end - 1) / t.longValuePiece * t.longValuePiece;
        JetBytes piece(4, 0);
        Put32(piece, 0, link);
        piece.insert(piece.end(), data.begin() + begin, data.begin() + end);
        link = addPiece(piece);
        end = begin;
      }
      return std::pair<uint32_t, uint32_t>{size, link};
    });
  }
  const size_t pageCount = next + longPages.size();
  catalogRows(tdefs);
  auto catalogPacked = encode(catalog);

  std::vector<JetBytes> maps;
  std::vector<JetBytes> pages(pageCount);
  pages[0] = f.HeaderPage();
  auto place = [&](const JetTable& t, bool system, uint32_t tdef, const Packed& rows,
                   uint32_t first) {
    pages[tdef] = f.TdefPage(t, system, maps.size());
    std::vector<uint32_t> used;
    std::vector<std::vector<size_t>> headers;
    for (size_t i = 0; i < rows.pages.size(); ++i) {
      const uint32_t page = first + static_cast<uint32_t>(i);
      pages[page] = f.DataPage(tdef, rows.pages[i]);
      used.push_back(page);
      // The rows lie from the page's end down, in their order.
      size_t end = f.L().pageSize;
      for (size_t k = 0; k < rows.pages[i].size(); ++k) {
        end -= rows.pages[i][k].size();
        headers.emplace_back();
        for (size_t at : rows.headers[i][k])
          headers.back().push_back(at ? page * f.L().pageSize + end + at : 0);
      }
    }
    maps.push_back(f.MapRow(used));
    maps.push_back(f.MapRow({}));
    layout.tables[t.name] = {tdef, used, headers};
  };
  place(catalog, true, 2, catalogPacked, 3);
  for (size_t i = 0; i < m_tables.size(); ++i)
    place(m_tables[i], false, tdefs[i], packed[i], tdefs[i] + 1);
  auto mapPages = f.Pack(maps);
  if (mapPages.size() != 1) throw std::runtime_error("jet writer: usage maps over one page");
  pages[1] = f.DataPage(0, mapPages[0]);
  // A long value page is a data page of no table: "LVAL" where a data page
  // names its table.
  for (size_t i = 0; i < longPages.size(); ++i)
    pages[next + i] = f.DataPage(0x4C41564Cu, longPages[i]);

  std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
  for (const auto& p : pages) out.write(reinterpret_cast<const char*>(p.data()), p.size());
  if (!out) throw std::runtime_error("jet writer: cannot write " + posixPath);
  return layout;
}

namespace {

uint32_t Get32(const JetBytes& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
         static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Where in the file the piece a link names begins.
size_t PieceAt(const JetBytes& file, const JetLayout& layout, uint32_t link) {
  const size_t page = (link >> 8) * layout.pageSize;
  const size_t entry = page + layout.rowCountOffset + 2 + 2 * (link & 0xFF);
  return page + ((file.at(entry) | file.at(entry + 1) << 8) & 0x1FFF);
}

}  // namespace

void ShareFirstLongValue(JetBytes& file, const JetLayout& layout, const std::string& table,
                         size_t column) {
  const auto& headers = layout.tables.at(table).longValueHeaders;
  const size_t first = headers.at(0).at(column);
  if (first == 0) throw std::runtime_error("jet damage: the first row's value is Null");
  for (const auto& row : headers)
    if (row.at(column)) std::copy_n(file.begin() + first, 12, file.begin() + row[column]);
}

void LoopLongValue(JetBytes& file, const JetLayout& layout, const std::string& table, size_t row,
                   size_t column) {
  const size_t header = layout.tables.at(table).longValueHeaders.at(row).at(column);
  if (header == 0 || (Get32(file, header) & 0xC0000000u) != 0)
    throw std::runtime_error("jet damage: the long value is no chain");
  const uint32_t first = Get32(file, header + 4);
  size_t piece = PieceAt(file, layout, first);
  while (uint32_t next = Get32(file, piece)) piece = PieceAt(file, layout, next);
  Put32(file, piece, first);
}

size_t RepeatFirstRows(JetBytes& file, const JetLayout& layout, const std::string& table) {
  size_t listed = 0;
  for (uint32_t page : layout.tables.at(table).data) {
    const size_t base = page * layout.pageSize;
    const size_t offsets = base + layout.rowCountOffset + 2;
    const size_t first = file.at(offsets) | file.at(offsets + 1) << 8;
    // Even entries start at the first row, odd ones at the page's end: an
    // even row then ends where the page ends, as the first row does.
    const size_t entries = (first - (offsets - base)) / 2 / 2 * 2;
    for (size_t i = 0; i < entries; ++i)
      Put16(file, offsets + 2 * i, i % 2 ? static_cast<uint32_t>(layout.pageSize) : first);
    Put16(file, base + layout.rowCountOffset, static_cast<uint32_t>(entries));
    listed += entries / 2;
  }
  return listed;
}

}  // namespace quillary::testing
