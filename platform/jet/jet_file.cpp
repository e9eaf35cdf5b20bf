#include "platform/jet/jet_file.h"

#include <mdbtools.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "platform/fs/path_map.h"
#include "platform/text/cp932.h"

namespace platform::jet {

int JetTableData::Column(const std::string& name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (strcasecmp(columns[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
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
  if (!mdb_read_catalog(impl->mdb, MDB_TABLE)) {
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

namespace {

int64_t LittleEndian(const unsigned char* p, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  if (size < 8 && (p[size - 1] & 0x80)) v |= ~uint64_t{0} << (8 * size);  // sign
  return static_cast<int64_t>(v);
}

}  // namespace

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
    mdb_bind_column(table, i + 1, buffers[i].data(), &lengths[i]);
  }
  mdb_rewind_table(table);
  while (ok && mdb_fetch_row(table)) {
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
          size_t size = 0;
          void* bytes = mdb_ole_read_full(mdb, col, &size);
          v.isNull = false;
          if (bytes) {
            auto* b = static_cast<unsigned char*>(bytes);
            v.bytes.assign(b, b + size);
            free(bytes);
          }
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
    out.rows.push_back(std::move(row));
  }
  mdb_free_tabledef(table);
  return ok;
}

}  // namespace platform::jet
