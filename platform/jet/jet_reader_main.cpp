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
// (UTF-8). Whatever the library itself prints goes nowhere.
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
  BoundMemory(posix);
  // From here on it reads this file and the system's folders only.
  platform::confine::ConfineOrEnd("quilljetread", {.readable = {posix}, .program = {}});
  COutStream out(answers);
  MdbHandle* mdb = OpenDatabase(posix);
  if (!mdb) {
    out.U8(0);
    out.U8(kAnswerEnd);
    out.Flush();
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
  out.U8(kAnswerEnd);
  out.Flush();
  CInStream in(0, -1);
  for (std::string table; in.Text(table);) {
    StreamTable(mdb, table, out);
    out.U8(kAnswerEnd);
    out.Flush();
  }
  // The library's structures are left to the end of the process.
  _exit(0);
}
