// quilljetread: reads one Jet database file for the program that started
// it (platform/jet/jet_file.cpp) and streams what it read back. The reading
// library trusts the file's structures (page numbers, row offsets, value
// lengths and their chains of pages): a damaged file can make it read past
// its buffers, loop or end the process, so it runs here, in a process of
// its own, and never in the program.
//
//   quilljetread FILE
//
// FILE is the file's POSIX path. The program's requests come on standard
// input, the answers go to standard output (jet_stream.h): first the file's
// kind and its user tables, then, for each table name asked for (as the
// library names it), the table's columns, rows and what could not be read,
// until standard input ends. Texts are sent as the library gives them
// (UTF-8). Whatever the library itself prints goes nowhere: its messages
// are counted, and each answer ends with how many came since the one before.
#include <fcntl.h>
// Before the library's header, which reads it inside extern "C", where its
// C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/confine/confine.h"
#include "platform/jet/jet_stream.h"

namespace {

using namespace platform::jet::detail;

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

// The most rows the file can hold: every page a data page with as many row
// offsets as it has room for (the library reads no more than 1001 a page).
std::size_t MostRows(MdbHandle* mdb) {
  const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
  const auto countAt = static_cast<std::size_t>(mdb->fmt->row_count_offset);
  const std::size_t perPage = pageSize > countAt + 2 ? (pageSize - countAt - 2) / 2 : 0;
  return FilePages(mdb) * std::min<std::size_t>(perPage, 1001);
}

// The table's own count of its rows; false when it is more than the file
// can hold, a count that cannot be true.
bool OwnRowCount(MdbHandle* mdb, const MdbTableDef* table, std::size_t& rows) {
  rows = table->num_rows;
  if (rows <= MostRows(mdb)) return true;
  rows = 0;
  return false;
}

// The library's messages (it prints them on standard error): counted, not
// kept. Each answer says how many came since the one before.
std::uint64_t g_libraryMessages = 0;

ssize_t CountMessages(void*, const char* text, size_t size) {
  g_libraryMessages += static_cast<std::uint64_t>(std::count(text, text + size, '\n'));
  return static_cast<ssize_t>(size);
}

// Standard error, the descriptor included, goes nowhere; what the library
// prints through its stream is counted. `nowhere` is an open descriptor of
// /dev/null.
void SilenceLibrary(int nowhere) {
  dup2(nowhere, 2);
  cookie_io_functions_t counting{};
  counting.write = CountMessages;
  if (FILE* counted = fopencookie(nullptr, "w", counting)) {
    setvbuf(counted, nullptr, _IONBF, 0);
    stderr = counted;
  }
}

// Ends an answer: the library's messages since the last one, then the end.
void EndAnswer(COutStream& out) {
  out.U64(g_libraryMessages);
  g_libraryMessages = 0;
  out.U8(kAnswerEnd);
  out.Flush();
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

// The long values of one table (long binary and memo), read piece by piece
// here rather than by the library, which follows a value's chain of pieces
// wherever it leads, as often as rows name it. A piece is handed out once:
// a chain that comes back to a piece already read (its own or another
// value's) ends there, and the pieces taken from a page together are never
// more than the page, so the long values of a table bring at most what the
// file holds.
class CLongValues {
 public:
  explicit CLongValues(MdbHandle* mdb)
      : m_mdb(mdb), m_pageSize(static_cast<std::size_t>(mdb->fmt->pg_size)) {}

  // The value whose twelve-byte header (its length with its kind in the top
  // bits, and where its first piece is) is at `value`, `length` bytes of
  // the row with what the row itself holds of it. False when it cannot be
  // read whole; `out` then holds what could be read.
  bool Read(const unsigned char* value, std::size_t length, std::vector<unsigned char>& out) {
    out.clear();
    if (length < MDB_MEMO_OVERHEAD) return false;
    const std::uint32_t word = Get32(value);
    const std::size_t declared = word & 0x3FFFFFFFu;
    std::uint32_t link = Get32(value + 4);
    switch (word & 0xC0000000u) {
      case 0x80000000u:  // in the row
        out.assign(value + MDB_MEMO_OVERHEAD, value + length);
        return out.size() == declared;
      case 0x40000000u: {  // one piece
        const unsigned char* piece = nullptr;
        std::size_t size = 0;
        if (!Take(link, piece, size)) return false;
        out.assign(piece, piece + size);
        return out.size() == declared;
      }
      case 0: {  // a chain: each piece starts with where the next one is
        while (link != 0) {
          const unsigned char* piece = nullptr;
          std::size_t size = 0;
          if (out.size() >= declared || !Take(link, piece, size) || size < 4) return false;
          link = Get32(piece);
          out.insert(out.end(), piece + 4, piece + size);
        }
        return out.size() == declared;
      }
      default:
        return false;
    }
  }

 private:
  static std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }

  // The piece named by `link` (its page shifted left by eight, or'ed with
  // its row on that page); false when it cannot be read or was read before.
  bool Take(std::uint32_t link, const unsigned char*& piece, std::size_t& size) {
    if (!m_taken.insert(link).second) return false;
    void* page = nullptr;
    int start = 0;
    std::size_t length = 0;
    if (mdb_find_pg_row(m_mdb, static_cast<int>(link), &page, &start, &length) != 0 || start < 0 ||
        static_cast<std::size_t>(start) + length > m_pageSize)
      return false;
    std::size_t& used = m_pageUse[link >> 8];
    if (used + length > m_pageSize) return false;
    used += length;
    piece = static_cast<const unsigned char*>(page) + start;
    size = length;
    return true;
  }

  MdbHandle* m_mdb;
  std::size_t m_pageSize;
  std::unordered_set<std::uint32_t> m_taken;
  std::unordered_map<std::uint32_t, std::size_t> m_pageUse;  // bytes taken, by page
};

// A memo's stored bytes as UTF-8, as the library renders a text.
std::string MemoText(MdbHandle* mdb, const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return std::string();
  // A byte of CP932 or UCS-2 becomes at most three of UTF-8.
  std::vector<char> text(3 * bytes.size() + 2);
  const int n = mdb_unicode2ascii(mdb, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                  text.data(), text.size());
  return std::string(text.data(), static_cast<std::size_t>(std::clamp<int>(n, 0, text.size())));
}

// Opens the file and reads its catalog; null when it is no Jet 3 or Jet 4
// database the library can read.
MdbHandle* OpenDatabase(const std::string& posix) {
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
  std::vector<std::vector<char>> buffers(n);
  std::vector<int> lengths(n);
  out.U64(n);
  for (unsigned i = 0; i < n; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    out.Text(col->name);
    out.I64(col->col_type);
    // Long values are read here (CLongValues): the library is given no
    // buffer for them, so that it does not follow their pieces itself.
    if (col->col_type == MDB_OLE || col->col_type == MDB_MEMO) continue;
    buffers[i].resize(mdb->bind_size + 1);
    mdb_bind_column(table, i + 1, buffers[i].data(), &lengths[i]);
  }
  std::size_t read = 0, damaged = 0, unreadPages = 0;
  std::size_t ownCount = 0;
  // A count of more rows than the file can hold is no count: the table's
  // definition counts as a page that could not be read.
  if (!OwnRowCount(mdb, table, ownCount)) ++unreadPages;
  if (!UsageMapIsSound(mdb, table)) {
    // No row of the table can be reached.
    out.U8(0);
    out.U64(ownCount);
    out.U64(unreadPages + 1);
    mdb_free_tabledef(table);
    return;
  }
  const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
  CLongValues longValues(mdb);
  std::vector<unsigned char> bytes;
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
        case MDB_OLE:
        case MDB_MEMO: {
          if (length == 0) {
            out.U8(kNull);
            break;
          }
          // The value's header holds its length; a value kept on other
          // pages that cannot all be read comes back shorter.
          bytes.clear();
          const bool whole =
              start + length <= pageSize && longValues.Read(mdb->pg_buf + start, length, bytes);
          if (!whole) damagedRow = true;
          if (col->col_type == MDB_OLE) {
            out.U8(kBytes);
            out.Bytes(bytes.data(), bytes.size());
          } else {
            out.U8(kText);
            out.Text(MemoText(mdb, bytes));
          }
          break;
        }
        default:  // Text and whatever else the library renders as text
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
  std::size_t slots = 0, unreadListed = 0;
  CountTablePages(mdb, table, slots, unreadListed);
  unreadPages += unreadListed;
  const std::size_t expected = std::max(ownCount, slots);
  damaged += expected > read ? expected - read : read - expected;
  out.U64(damaged);
  out.U64(unreadPages);
  mdb_free_tabledef(table);
}

// The reader's memory is bounded: what it has at its start, and a few
// times the file.
void BoundMemory(const std::string& posix) {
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
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quilljetread FILE\n");
    return 2;
  }
  const std::string posix = argv[1];
  // The answers keep standard output's pipe; what the library prints to
  // standard output goes nowhere rather than into the answers.
  const int answers = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (answers < 0 || !std::freopen("/dev/null", "w", stdout)) return 3;
  SilenceLibrary(fileno(stdout));
  BoundMemory(posix);
  // From here on it reads this file and the system's folders only.
  platform::confine::ConfineOrEnd("quilljetread", {.readable = {posix}});
  COutStream out(answers);
  MdbHandle* mdb = OpenDatabase(posix);
  if (!mdb) {
    out.U8(0);
    EndAnswer(out);
    return 0;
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
  EndAnswer(out);
  CInStream in(0, -1);
  for (std::string table; in.Text(table);) {
    StreamTable(mdb, table, out);
    EndAnswer(out);
  }
  // The library's structures are left to the end of the process.
  _exit(0);
}
