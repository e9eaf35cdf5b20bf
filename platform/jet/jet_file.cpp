// The Jet reader. The reading library trusts the file's structures (page
// numbers, row offsets, value lengths and their chains of pages): a damaged
// file can make it read past its buffers, loop or end the process. So each
// look into a file runs in a child process of its own, which streams what
// it read to the program over a pipe; a child that dies, or says nothing
// for a minute, leaves the file (or the table) unreadable, never the
// program. The child sends the library's texts as they are (UTF-8); the
// program converts them.
#include "platform/jet/jet_file.h"

#include <fcntl.h>
#include <mdbtools.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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

namespace {

const char kBadFormat[] = "データベースの形式が正しくありません。";

// How long the program waits for a word from the reading child.
constexpr int kQuietLimitMs = 60000;

// What a value is sent as.
enum ValueKind : std::uint8_t { kNull = 0, kInteger = 1, kNumber = 2, kText = 3, kBytes = 4 };

// ---- the stream ------------------------------------------------------------

class COutStream {
 public:
  // In the child a stream the program no longer reads ends the child.
  explicit COutStream(int fd, bool child = true) : m_fd(fd), m_child(child) {}
  void U8(std::uint8_t v) { Put(&v, 1); }
  void U64(std::uint64_t v) { Put(&v, 8); }
  void I64(std::int64_t v) { Put(&v, 8); }
  void F64(double v) { Put(&v, 8); }
  void Bytes(const void* data, std::size_t size) {
    U64(size);
    Put(data, size);
  }
  void Text(const std::string& s) { Bytes(s.data(), s.size()); }
  bool Flush() {
    std::size_t done = 0;
    while (done < m_buffer.size()) {
      const ssize_t n = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (m_child) _exit(3);
        m_buffer.clear();
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
  }

 private:
  void Put(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    m_buffer.insert(m_buffer.end(), p, p + size);
    if (m_buffer.size() >= 65536) Flush();
  }
  int m_fd;
  bool m_child;
  std::vector<char> m_buffer;
};

// Reads a stream; false once it ends early, breaks off or stays silent
// past `quietLimitMs` (-1: waits as long as it takes).
class CInStream {
 public:
  CInStream(int fd, int quietLimitMs) : m_fd(fd), m_quietLimitMs(quietLimitMs) {}
  bool U8(std::uint8_t& v) { return Get(&v, 1); }
  bool U64(std::uint64_t& v) { return Get(&v, 8); }
  bool I64(std::int64_t& v) { return Get(&v, 8); }
  bool F64(double& v) { return Get(&v, 8); }
  bool Text(std::string& s) {
    std::uint64_t size = 0;
    if (!U64(size)) return false;
    s.clear();
    // Read in pieces: a size is only believed as far as bytes come.
    while (s.size() < size) {
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(size - s.size(), std::max<std::size_t>(m_end - m_at, 1)));
      const std::size_t at = s.size();
      s.resize(at + piece);
      if (!Get(s.data() + at, piece)) return false;
    }
    return true;
  }
  bool Bytes(std::vector<unsigned char>& b) {
    std::string s;
    if (!Text(s)) return false;
    b.assign(s.begin(), s.end());
    return true;
  }

 private:
  bool Get(void* data, std::size_t size) {
    auto* out = static_cast<char*>(data);
    while (size > 0) {
      if (m_at == m_end && !Fill()) return false;
      const std::size_t n = std::min(size, m_end - m_at);
      std::memcpy(out, m_buffer + m_at, n);
      m_at += n;
      out += n;
      size -= n;
    }
    return true;
  }
  bool Fill() {
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
      const int ready = poll(&p, 1, m_quietLimitMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      const ssize_t n = read(m_fd, m_buffer, sizeof m_buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      m_at = 0;
      m_end = static_cast<std::size_t>(n);
      return true;
    }
  }
  int m_fd;
  int m_quietLimitMs;
  char m_buffer[65536];
  std::size_t m_at = 0, m_end = 0;
};

// ---- in the child ----------------------------------------------------------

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

// Opens the file and reads its catalog; null when it is no Jet 3 or Jet 4
// database the library can read.
MdbHandle* OpenInChild(const std::string& posix) {
  MdbHandle* mdb = mdb_open(posix.c_str(), MDB_NOFLAGS);  // never writable
  if (!mdb) return nullptr;
  if (mdb->f->jet_version > MDB_VER_JET4) return nullptr;
  if (mdb->f->jet_version == MDB_VER_JET3 && mdb->f->code_page != 932) {
    // Older Japanese desktops hold Shift-JIS whatever the header says.
    mdb->f->code_page = 932;
    mdb_iconv_close(mdb);
    mdb_iconv_init(mdb);
  }
  // The catalog is a table too: its usage map is looked at before the
  // library walks it.
  MdbCatalogEntry catalog{};
  catalog.mdb = mdb;
  catalog.object_type = MDB_TABLE;
  catalog.table_pg = 2;
  std::snprintf(catalog.object_name, sizeof catalog.object_name, "MSysObjects");
  MdbTableDef* catalogTable = mdb_read_table(&catalog);
  const bool catalogSound = catalogTable && UsageMapIsSound(mdb, catalogTable);
  if (catalogTable) mdb_free_tabledef(catalogTable);
  if (!catalogSound || !mdb_read_catalog(mdb, MDB_TABLE)) return nullptr;
  return mdb;
}

// Streams one table: its columns, its rows and what could not be read.
void StreamTable(MdbHandle* mdb, const std::string& rawName, COutStream& out) {
  std::string name = rawName;
  MdbTableDef* table = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
  if (!table || !mdb_read_columns(table)) {
    if (table) mdb_free_tabledef(table);
    out.U8(0);
    return;
  }
  out.U8(1);
  const unsigned n = table->num_cols;
  std::vector<std::vector<char>> buffers(n, std::vector<char>(mdb->bind_size + 1));
  std::vector<int> lengths(n);
  out.U64(n);
  for (unsigned i = 0; i < n; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    out.Text(col->name);
    out.I64(col->col_type);
    mdb_bind_column(table, i + 1, buffers[i].data(), &lengths[i]);
  }
  std::size_t read = 0, damaged = 0, unreadPages = 0;
  if (!UsageMapIsSound(mdb, table)) {
    // No row of the table can be reached.
    out.U8(0);
    out.U64(table->num_rows);
    out.U64(1);
    mdb_free_tabledef(table);
    return;
  }
  const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
  mdb_rewind_table(table);
  while (mdb_fetch_row(table)) {
    out.U8(1);
    bool damagedRow = false;
    for (unsigned i = 0; i < n; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
      const auto start = static_cast<std::size_t>(col->cur_value_start);
      const auto length = static_cast<std::size_t>(col->cur_value_len);
      // A fixed value must lie whole in the page.
      auto fixed = [&](std::size_t size) {
        if (length >= size && start + size <= pageSize) return mdb->pg_buf + start;
        damagedRow = true;
        return static_cast<unsigned char*>(nullptr);
      };
      switch (col->col_type) {
        case MDB_BOOL:
          out.U8(kInteger);
          out.I64(std::strcmp(buffers[i].data(), "0") != 0 ? 1 : 0);
          break;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT: {
          const int size = col->col_type == MDB_BYTE ? 1 : col->col_type == MDB_INT ? 2 : 4;
          const unsigned char* data = length == 0 ? nullptr : fixed(size);
          if (!data) {
            out.U8(kNull);
            break;
          }
          out.U8(kInteger);
          out.I64(size == 1 ? data[0] : LittleEndian(data, size));
          break;
        }
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME: {
          const int size = col->col_type == MDB_FLOAT ? 4 : 8;
          const unsigned char* data = length == 0 ? nullptr : fixed(size);
          if (!data) {
            out.U8(kNull);
            break;
          }
          double number;
          if (size == 4) {
            float f;
            std::memcpy(&f, data, 4);
            number = f;
          } else {
            std::memcpy(&number, data, 8);
          }
          out.U8(kNumber);
          out.F64(number);
          break;
        }
        case MDB_OLE: {
          if (length == 0) {
            out.U8(kNull);
            break;
          }
          // The value's header holds its length; a value kept on other
          // pages that cannot all be read comes back shorter.
          const unsigned long declared =
              length >= MDB_MEMO_OVERHEAD
                  ? static_cast<unsigned long>(mdb_get_int32(buffers[i].data(), 0)) & 0x3FFFFFFFul
                  : 0;
          size_t size = 0;
          void* bytes = length >= MDB_MEMO_OVERHEAD ? mdb_ole_read_full(mdb, col, &size) : nullptr;
          out.U8(kBytes);
          out.Bytes(bytes, bytes ? size : 0);
          free(bytes);
          if (length < MDB_MEMO_OVERHEAD || size != declared) damagedRow = true;
          break;
        }
        default:  // Text, Memo and whatever else the library renders as text
          if (length == 0) {
            out.U8(kNull);
            break;
          }
          out.U8(kText);
          out.Text(buffers[i].data());
          break;
      }
    }
    ++read;
    if (damagedRow) ++damaged;
  }
  out.U8(0);
  // The rows read are held against the table's own count and against the
  // rows its pages hold: the library passes over a row or a page it cannot
  // read without a word.
  std::size_t slots = 0;
  CountTablePages(mdb, table, slots, unreadPages);
  const std::size_t expected = std::max<std::size_t>(table->num_rows, slots);
  damaged += expected > read ? expected - read : read - expected;
  out.U64(damaged);
  out.U64(unreadPages);
  mdb_free_tabledef(table);
}

// The child's work: the file's kind and its user tables, then each table
// the program asks for (its name, as the library names it) until the
// program closes the file. Every answer ends with the byte 0x55.
[[noreturn]] void RunChild(const std::string& posix, int requests, int answers) {
  // The child's memory is bounded: what the program had, and a few times
  // the file.
  struct stat st {};
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages > 0 && stat(posix.c_str(), &st) == 0) {
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) +
                         4 * static_cast<rlim_t>(st.st_size) + (rlim_t{1} << 30);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
  }
  COutStream out(answers);
  MdbHandle* mdb = OpenInChild(posix);
  if (!mdb) {
    out.U8(0);
    out.U8(0x55);
    out.Flush();
    _exit(0);
  }
  out.U8(1);
  out.U8(mdb->f->jet_version == MDB_VER_JET3 ? 1 : 0);
  std::vector<std::string> names;
  for (unsigned i = 0; i < mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (entry->object_type != MDB_TABLE || mdb_is_system_table(entry)) continue;
    names.push_back(entry->object_name);
  }
  out.U64(names.size());
  for (const std::string& name : names) out.Text(name);
  out.U8(0x55);
  out.Flush();
  CInStream in(requests, -1);
  for (std::string table; in.Text(table);) {
    StreamTable(mdb, table, out);
    out.U8(0x55);
    out.Flush();
  }
  _exit(0);
}

// The reading child of one open file, started again after it failed.
class CReaderChild {
 public:
  ~CReaderChild() { Stop(); }
  bool Start(const std::string& posix) {
    Stop();
    int requests[2], answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0) return false;
    if (pipe2(answers, O_CLOEXEC) != 0) {
      close(requests[0]);
      close(requests[1]);
      return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
      close(requests[1]);
      close(answers[0]);
      RunChild(posix, requests[0], answers[1]);
    }
    close(requests[0]);
    close(answers[1]);
    if (m_pid < 0) {
      close(requests[1]);
      close(answers[0]);
      return false;
    }
    m_requests = requests[1];
    m_answers = answers[0];
    return true;
  }
  // Sends a request (none for the first answer, the file's header) and
  // hands the answer to `read`; a child that fails is ended.
  template <typename Read>
  bool Ask(const std::string* table, Read read) {
    if (m_pid <= 0) return false;
    bool ok = true;
    if (table) {
      COutStream request(m_requests, false);
      request.Text(*table);
      ok = request.Flush();
    }
    if (ok) {
      CInStream in(m_answers, kQuietLimitMs);
      std::uint8_t last = 0;
      ok = read(in) && in.U8(last) && last == 0x55;
    }
    if (!ok) Stop();
    return ok;
  }
  bool Running() const { return m_pid > 0; }
  void Stop() {
    if (m_pid <= 0) return;
    close(m_requests);
    close(m_answers);
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_requests = -1, m_answers = -1;
};

// The file's header part of the stream: whether it is a database, its
// version and its user tables (as the library names them).
bool ReadHeader(CInStream& in, bool& database, bool& jet3, std::vector<std::string>& names) {
  std::uint8_t flag = 0;
  database = false;
  if (!in.U8(flag)) return false;
  if (flag == 0) return true;
  std::uint8_t version = 0;
  std::uint64_t count = 0;
  if (!in.U8(version) || !in.U64(count)) return false;
  jet3 = version == 1;
  names.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string name;
    if (!in.Text(name)) return false;
    names.push_back(std::move(name));
  }
  database = true;
  return true;
}

// A real number as an integer, rounded toward zero and held to the range.
int64_t ToInteger(double number) {
  if (std::isnan(number)) return 0;
  if (number >= 9.2e18) return INT64_MAX;
  if (number <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(number);
}

}  // namespace

struct CJetFile::Impl {
  std::string posix;
  CReaderChild child;
  bool jet3 = false;
  std::vector<std::string> tables;     // CP932
  std::vector<std::string> rawTables;  // as the library names them (UTF-8)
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
  impl->posix = posix;
  bool database = false;
  std::vector<std::string> names;
  if (!impl->child.Start(posix) ||
      !impl->child.Ask(
          nullptr, [&](CInStream& in) { return ReadHeader(in, database, impl->jet3, names); }) ||
      !database) {
    error = kBadFormat;
    return nullptr;
  }
  for (const std::string& raw : names) {
    auto name = platform::text::ToCp932(raw);
    if (!name) continue;
    impl->tables.push_back(*name);
    impl->rawTables.push_back(raw);
  }
  return std::unique_ptr<CJetFile>(new CJetFile(std::move(impl)));
}

bool CJetFile::IsJet3() const { return m_impl->jet3; }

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
  bool found = false, converted = true;
  auto read = [&](CInStream& in) {
    std::uint8_t flag = 0;
    if (!in.U8(flag)) return false;
    found = flag == 1;
    if (!found) return true;
    std::uint64_t columns = 0;
    if (!in.U64(columns)) return false;
    for (std::uint64_t i = 0; i < columns; ++i) {
      std::string column;
      std::int64_t type = 0;
      if (!in.Text(column) || !in.I64(type)) return false;
      auto cp932 = platform::text::ToCp932(column);
      out.columns.push_back(cp932 ? *cp932 : column);
      out.types.push_back(static_cast<int>(type));
    }
    for (;;) {
      std::uint8_t more = 0;
      if (!in.U8(more)) return false;
      if (!more) break;
      std::vector<JetValue> row(out.columns.size());
      for (JetValue& v : row) {
        std::uint8_t kind = kNull;
        if (!in.U8(kind)) return false;
        v.isNull = kind == kNull;
        switch (kind) {
          case kNull:
            break;
          case kInteger:
            if (!in.I64(v.integer)) return false;
            v.number = static_cast<double>(v.integer);
            break;
          case kNumber:
            if (!in.F64(v.number)) return false;
            v.integer = ToInteger(v.number);
            break;
          case kText: {
            std::string utf8;
            if (!in.Text(utf8)) return false;
            auto text = platform::text::ToCp932Text(utf8);
            if (text)
              v.text = *text;
            else
              converted = false;
            break;
          }
          case kBytes:
            if (!in.Bytes(v.bytes)) return false;
            break;
          default:
            return false;
        }
      }
      out.rows.push_back(std::move(row));
    }
    std::uint64_t damaged = 0, unreadPages = 0;
    if (!in.U64(damaged) || !in.U64(unreadPages)) return false;
    out.damagedRows = static_cast<std::size_t>(damaged);
    out.unreadPages = static_cast<std::size_t>(unreadPages);
    return true;
  };
  // A child that failed on an earlier table is started anew for this one.
  CReaderChild& child = m_impl->child;
  auto restarted = [&] {
    bool database = false, jet3 = false;
    std::vector<std::string> names;
    return child.Start(m_impl->posix) && child.Ask(nullptr, [&](CInStream& in) {
      return ReadHeader(in, database, jet3, names);
    }) && database;
  };
  if (!(child.Running() || restarted()) || !child.Ask(&raw, read) || !found) {
    out = JetTableData{};
    error = "テーブルを読み込めません: " + name;
    return false;
  }
  if (!converted) {
    out = JetTableData{};
    error = "文字コードを変換できません: " + name;
    return false;
  }
  return true;
}

}  // namespace platform::jet
