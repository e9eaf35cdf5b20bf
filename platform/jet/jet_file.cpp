#include "platform/jet/jet_file.h"

#include <mdbtools.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"

namespace platform::jet {

int JetTableData::Column(const std::string& name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (strcasecmp(columns[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

namespace {

int64_t LittleEndian(const unsigned char* p, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  if (size < 8 && (p[size - 1] & 0x80)) v |= ~uint64_t{0} << (8 * size);  // sign
  return static_cast<int64_t>(v);
}

// The number of whole pages of the open file.
std::size_t FilePages(MdbHandle* mdb) {
  struct stat st {};
  const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
  if (pageSize == 0 || fstat(fileno(mdb->f->stream), &st) != 0 || st.st_size <= 0) return 0;
  return static_cast<std::size_t>(st.st_size) / pageSize;
}

// Whether the library can walk the table's usage map: it reads a map of
// the first kind without looking at its size, and one of the second kind
// page by page wherever its pointers lead (ending the process when a page
// is short). A map of a kind it does not know makes it read every page.
bool UsageMapIsSound(MdbHandle* mdb, const MdbTableDef* table) {
  if (!table->usage_map || table->map_sz < 5) return false;
  if (table->usage_map[0] != 1) return true;
  const std::size_t filePages = FilePages(mdb);
  for (std::size_t at = 1; at + 4 <= table->map_sz; at += 4) {
    const auto page = static_cast<unsigned long>(mdb_get_int32(table->usage_map, at));
    if (page != 0 && page >= filePages) return false;
  }
  return true;
}

// The rows a table's pages hold, and the pages listed for it that are no
// readable data pages of it. The pages are those of the table's usage map;
// a slot marked deleted holds no row, and one marked as a pointer to a row
// moved elsewhere holds none either (the row counts on its own page). A
// usage map of a kind the library does not know lists nothing.
void CountTablePages(MdbHandle* mdb, MdbTableDef* table, std::size_t& slots,
                     std::size_t& unreadPages) {
  slots = 0;
  unreadPages = 0;
  const MdbFormatConstants* fmt = mdb->fmt;
  const std::size_t pageSize = static_cast<std::size_t>(fmt->pg_size);
  const std::size_t countAt = fmt->row_count_offset;
  // The pages come in rising order, each once; a damaged map may list
  // pages past the file's end, which are counted as one.
  const std::size_t filePages = FilePages(mdb);
  guint32 previous = 0;
  for (;;) {
    const gint32 next = mdb_map_find_next(mdb, table->usage_map, table->map_sz, previous);
    if (next <= 0 || static_cast<guint32>(next) <= previous) break;
    previous = static_cast<guint32>(next);
    if (static_cast<std::size_t>(next) >= filePages) {
      ++unreadPages;
      break;
    }
    if (mdb_read_pg(mdb, next) <= 0 || mdb->pg_buf[0] != MDB_PAGE_DATA ||
        static_cast<unsigned long>(mdb_get_int32(mdb->pg_buf, 4)) != table->entry->table_pg) {
      ++unreadPages;
      continue;
    }
    const std::size_t rows = static_cast<std::size_t>(mdb_get_int16(mdb->pg_buf, countAt));
    // The offsets of more rows than the page can list make the page unreadable.
    if (countAt + 2 + 2 * rows > pageSize) {
      ++unreadPages;
      continue;
    }
    for (std::size_t i = 0; i < rows; ++i) {
      const int offset = mdb_get_int16(mdb->pg_buf, static_cast<int>(countAt + 2 + 2 * i));
      if ((offset & 0xC000) == 0) ++slots;
    }
  }
}

}  // namespace

bool JetTableData::Gives(const std::string& name, JetUse use) const {
  const int c = Column(name);
  if (c < 0 || static_cast<size_t>(c) >= types.size()) return false;
  switch (types[c]) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
      return use == JetUse::Number;
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
      return use == JetUse::Number || use == JetUse::Date;
    case MDB_TEXT:
    case MDB_MEMO:
      return use == JetUse::Text;
    case MDB_OLE:
      return use == JetUse::Bytes;
    default:
      return false;
  }
}

struct CJetFile::Impl {
  MdbHandle* mdb = nullptr;
  std::vector<std::string> tables;     // CP932
  std::vector<std::string> rawTables;  // as the library names them (UTF-8)
  ~Impl() {
    if (mdb) mdb_close(mdb);
  }
};

CJetFile::CJetFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CJetFile::~CJetFile() = default;

std::unique_ptr<CJetFile> CJetFile::Open(const std::string& winPath, std::string& error) {
  std::string posix;
  if (!platform::fs::ToPosixPath(winPath, posix)) {
    error = "パスを変換できません。";
    return nullptr;
  }
  if (access(posix.c_str(), R_OK) != 0) {
    error = "ファイルを読み込めません。";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->mdb = mdb_open(posix.c_str(), MDB_NOFLAGS);  // never writable
  if (!impl->mdb || impl->mdb->f->jet_version > MDB_VER_JET4) {
    error = "データベースの形式が正しくありません。";
    return nullptr;
  }
  if (impl->mdb->f->jet_version == MDB_VER_JET3 && impl->mdb->f->code_page != 932) {
    // Older Japanese desktops hold Shift-JIS whatever the header says.
    impl->mdb->f->code_page = 932;
    mdb_iconv_close(impl->mdb);
    mdb_iconv_init(impl->mdb);
  }
  // The catalog is a table too: its usage map is looked at before the
  // library walks it.
  MdbCatalogEntry catalog{};
  catalog.mdb = impl->mdb;
  catalog.object_type = MDB_TABLE;
  catalog.table_pg = 2;
  std::snprintf(catalog.object_name, sizeof catalog.object_name, "MSysObjects");
  MdbTableDef* catalogTable = mdb_read_table(&catalog);
  const bool catalogSound = catalogTable && UsageMapIsSound(impl->mdb, catalogTable);
  if (catalogTable) mdb_free_tabledef(catalogTable);
  if (!catalogSound || !mdb_read_catalog(impl->mdb, MDB_TABLE)) {
    error = "データベースの形式が正しくありません。";
    return nullptr;
  }
  for (unsigned i = 0; i < impl->mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(impl->mdb->catalog, i));
    if (entry->object_type != MDB_TABLE || mdb_is_system_table(entry)) continue;
    auto name = platform::text::ToCp932(entry->object_name);
    if (!name) continue;
    impl->tables.push_back(*name);
    impl->rawTables.push_back(entry->object_name);
  }
  return std::unique_ptr<CJetFile>(new CJetFile(std::move(impl)));
}

bool CJetFile::IsJet3() const { return m_impl->mdb->f->jet_version == MDB_VER_JET3; }

std::vector<std::string> CJetFile::Tables() const { return m_impl->tables; }

bool CJetFile::HasTable(const std::string& name) const {
  for (const auto& t : m_impl->tables)
    if (strcasecmp(t.c_str(), name.c_str()) == 0) return true;
  return false;
}

bool CJetFile::ReadTable(const std::string& name, JetTableData& out, std::string& error) {
  out = JetTableData{};
  std::string raw;
  for (size_t i = 0; i < m_impl->tables.size(); ++i)
    if (strcasecmp(m_impl->tables[i].c_str(), name.c_str()) == 0) raw = m_impl->rawTables[i];
  if (raw.empty()) {
    error = "テーブルがありません: " + name;
    return false;
  }
  MdbHandle* mdb = m_impl->mdb;
  MdbTableDef* table = mdb_read_table_by_name(mdb, raw.data(), MDB_TABLE);
  if (!table || !mdb_read_columns(table)) {
    if (table) mdb_free_tabledef(table);
    error = "テーブルを読み込めません: " + name;
    return false;
  }
  const unsigned n = table->num_cols;
  std::vector<std::vector<char>> buffers(n, std::vector<char>(mdb->bind_size + 1));
  std::vector<int> lengths(n);
  bool ok = true;
  for (unsigned i = 0; i < n; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    auto colName = platform::text::ToCp932(col->name);
    out.columns.push_back(colName ? *colName : std::string(col->name));
    out.types.push_back(col->col_type);
    mdb_bind_column(table, i + 1, buffers[i].data(), &lengths[i]);
  }
  if (!UsageMapIsSound(mdb, table)) {
    // No row of the table can be reached.
    out.unreadPages = 1;
    out.damagedRows = table->num_rows;
    mdb_free_tabledef(table);
    return true;
  }
  mdb_rewind_table(table);
  std::size_t valuesCutShort = 0;
  while (ok && mdb_fetch_row(table)) {
    bool rowCutShort = false;
    std::vector<JetValue> row(n);
    for (unsigned i = 0; i < n; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
      JetValue& v = row[i];
      const unsigned char* data = mdb->pg_buf + col->cur_value_start;
      switch (col->col_type) {
        case MDB_BOOL:
          v.isNull = false;
          v.integer = std::strcmp(buffers[i].data(), "0") != 0 ? 1 : 0;
          break;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
          if (col->cur_value_len == 0) break;
          v.isNull = false;
          v.integer = col->col_type == MDB_BYTE
                          ? data[0]
                          : LittleEndian(data, col->col_type == MDB_INT ? 2 : 4);
          break;
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME:
          if (col->cur_value_len == 0) break;
          v.isNull = false;
          if (col->col_type == MDB_FLOAT) {
            float f;
            std::memcpy(&f, data, 4);
            v.number = f;
          } else {
            std::memcpy(&v.number, data, 8);
          }
          v.integer = static_cast<int64_t>(v.number);
          break;
        case MDB_OLE: {
          if (col->cur_value_len == 0) break;
          // The value's header holds its length; a value kept on other
          // pages that cannot all be read comes back shorter.
          const unsigned long declared =
              col->cur_value_len >= MDB_MEMO_OVERHEAD
                  ? static_cast<unsigned long>(mdb_get_int32(buffers[i].data(), 0)) & 0x3FFFFFFFul
                  : 0;
          size_t size = 0;
          void* bytes = mdb_ole_read_full(mdb, col, &size);
          v.isNull = false;
          if (bytes) {
            auto* b = static_cast<unsigned char*>(bytes);
            v.bytes.assign(b, b + size);
            free(bytes);
          }
          if (col->cur_value_len < MDB_MEMO_OVERHEAD || size != declared) rowCutShort = true;
          break;
        }
        default: {  // Text, Memo and whatever else the library renders as text
          if (col->cur_value_len == 0) break;
          v.isNull = false;
          auto text = platform::text::ToCp932Text(buffers[i].data());
          if (!text) {
            error = "文字コードを変換できません: " + name;
            ok = false;
            break;
          }
          v.text = *text;
          break;
        }
      }
    }
    if (rowCutShort) ++valuesCutShort;
    out.rows.push_back(std::move(row));
  }
  if (ok) {
    // The rows read are held against the table's own count and against the
    // rows its pages hold: the library passes over a row or a page it
    // cannot read without a word.
    std::size_t slots = 0;
    CountTablePages(mdb, table, slots, out.unreadPages);
    const std::size_t read = out.rows.size();
    const std::size_t expected = std::max<std::size_t>(table->num_rows, slots);
    out.damagedRows = (expected > read ? expected - read : read - expected) + valuesCutShort;
  }
  mdb_free_tabledef(table);
  return ok;
}

}  // namespace platform::jet
