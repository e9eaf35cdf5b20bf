// The database layer against the SQLite C API doing the same work in the
// same run: adding ItemMST rows through AddNew/Update in one transaction,
// reading them back through a forward-only recordset, and a folder listing
// (4000 rows joined with the linked thumbnail table).
//
// Both sides open their files with the same flags (the layer's: no per-call
// mutex, extended result codes), and each figure comes from paired runs:
// the two sides run one after the other, in alternating order, and the
// ratio of each pair counts. Printed are the medians with the smallest and
// largest ratio of the pairs, and the verdict against the goal.
//
// Run: build/bin/bench_db [rows] [pairs] (defaults 100000 and 7). Goals:
// the layer at least 0.8x the speed of the C API for the inserts and for
// the reads; the listing at most 1.2x the C API's time.
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/ado.h"
#include "platform/db/catalog.h"
#include "platform/db/collation.h"
#include "platform/text/cp932.h"

namespace {

// Used for creating the files and for the layer's connections; OpenNative opens list.mdb without
// it.
constexpr const char* kPassword = "bench";

// (<chrono> cannot be compiled with the CP932 execution character set.)
struct Clock {
  // Milliseconds on a clock that ignores changes of the system time: 2 s and 500000000 ns give
  // 2500.0. Only differences between two readings mean anything.
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  }
};
double Ms(double from) { return Clock::now() - from; }

// The flags the layer opens a file with.
constexpr int kLayerFlags = SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;

// Times of paired runs: layer[i] and native[i] ran next to each other.
struct Pairs {
  // Both vectors have the same length after each Run, which the ratio loops rely on when they
  // index them together.
  std::vector<double> layer, native;

  // Runs one pair, the side that goes first alternating from pair to pair.
  template <typename Layer, typename Native>
  void Run(Layer layerRun, Native nativeRun) {
    // The number of finished pairs decides the order: pairs 0, 2, 4 start with the layer, pairs 1,
    // 3, 5 with the C API. This keeps a drift in machine speed or cache state from favouring one
    // side throughout.
    if (layer.size() % 2 == 0) {
      double l = layerRun();
      native.push_back(nativeRun());
      layer.push_back(l);
    } else {
      // The first time is held in a local until the second side has run, so both branches store
      // their results under the same index.
      double n = nativeRun();
      layer.push_back(layerRun());
      native.push_back(n);
    }
  }
};

// Sorts its own copy, because the caller's vectors must keep their pair order. For 1, 2, 3, 10 the
// result is (2 + 3) / 2 = 2.5. The vector must not be empty; main ensures this by running at least
// one pair.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Prints a speed goal: the C API's time over the layer's, per pair.
void PrintSpeed(const char* what, const Pairs& p, double goal) {
  // Above 1 means the layer is faster: 125 ms for the layer against 100 ms for the C API gives
  // 0.80. The verdict uses the median of these ratios, which can differ from the quotient of the
  // two medians printed beside it.
  std::vector<double> ratios;
  for (size_t i = 0; i < p.layer.size(); ++i) ratios.push_back(p.native[i] / p.layer[i]);
  double median = Median(ratios);
  std::printf(
      "%-8s layer %7.1f ms, SQLite C API %7.1f ms (medians); speed ratio %.2f "
      "(pairs %.2f-%.2f, n=%zu); goal at least %.2f: %s\n",
      what, Median(p.layer), Median(p.native), median,
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), ratios.size(), goal,
      median >= goal ? "met" : "NOT MET");
}

// Prints a time goal: the layer's time over the C API's, per pair.
void PrintTime(const char* what, const Pairs& p, double goal) {
  // The reverse of the ratio in PrintSpeed, so smaller is better here: 12 ms for the layer against
  // 10 ms gives 1.20.
  std::vector<double> ratios;
  for (size_t i = 0; i < p.layer.size(); ++i) ratios.push_back(p.layer[i] / p.native[i]);
  double median = Median(ratios);
  std::printf(
      "%-8s layer %7.2f ms, SQLite C API %7.2f ms (medians); time ratio %.2f "
      "(pairs %.2f-%.2f, n=%zu); goal at most %.2f: %s\n",
      what, Median(p.layer), Median(p.native), median,
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), ratios.size(), goal,
      median <= goal ? "met" : "NOT MET");
}

// Turns /tmp/x/list.mdb into Z:\tmp\x\list.mdb and then into CP932, the form in which the layer's
// calls get their paths. The native side keeps using the POSIX path of the same file.
std::string WinPath(const std::string& posix) {
  std::string w = "Z:" + posix;
  std::replace(w.begin(), w.end(), '/', '\\');
  return platform::text::ToCp932(w).value();
}

// One row as the program holds it: CP932 texts.
struct Row {
  // Both sides insert from the same rows, so each has to convert the texts to the UTF-8 of the
  // file itself.
  long folder;
  std::string title, ext, creator;
  double date;
};

// Row 5 gets folder 6, a title ending in 000005, the extension pdf and the date 39005.5. Folders
// repeat after 50 rows, dates after 900, and every third row from row 0 on is a jpg.
std::vector<Row> MakeRows(int count) {
  std::vector<Row> rows;
  rows.reserve(count);
  const std::string invoice = "請求書_";  // CP932 literals
  const std::string sato = "佐藤";
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", i);
    rows.push_back({1 + i % 50, invoice + number, i % 3 ? "pdf" : "jpg", sato, 39000.5 + i % 900});
  }
  return rows;
}

// The column order matters: LayerInsert and Listing address fields by position, counting from 0
// with ItemNo, so Title is 5 and ItemDateTime is 7. A column added in the middle would shift their
// values into the wrong fields.
const char* kItemTable =
    "CREATE TABLE ItemMST (ItemNo COUNTER, FolderNo LONG, MotherItemNo LONG, ItemType LONG, "
    "PageNo LONG, Title TEXT(250), Ext TEXT(250), ItemDateTime DATETIME, AccessDateTime DATETIME, "
    "Creator TEXT(50), Comment TEXT(250), ExtFlag LONG)";
// The same table as SQLite declares it after the layer's translation.
const char* kItemTableNative =
    "CREATE TABLE ItemMST (ItemNo INTEGER PRIMARY KEY AUTOINCREMENT, FolderNo INTEGER, "
    "MotherItemNo INTEGER, ItemType INTEGER, PageNo INTEGER, Title TEXT(250) COLLATE CASEFOLD, "
    "Ext TEXT(250) COLLATE CASEFOLD, ItemDateTime DATETIME REAL, AccessDateTime DATETIME REAL, "
    "Creator TEXT(50) COLLATE CASEFOLD, Comment TEXT(250) COLLATE CASEFOLD, ExtFlag INTEGER)";

// Ends the process on failure, so callers can ignore the result, which is true whenever the
// function returns. The message is the first error of the connection passed in, also when the
// failed call was made on a recordset.
bool Check(bool ok, CAdoConnection& c, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed: %s\n", what,
                 c.GetErrors().empty()
                     ? "?"
                     : platform::text::ToUtf8Lossy(c.GetErrors()[0].Description).c_str());
    std::exit(1);
  }
  return ok;
}

// Adds the rows to an existing empty ItemMST and returns the milliseconds from BeginTrans to the
// end of CommitTrans. Opening the file is not timed, and NativeInsert draws the same line.
double LayerInsert(const std::string& path, const std::vector<Row>& rows) {
  CAdoConnection c;
  Check(c.Open(path.c_str(), adModeReadWrite, kPassword), c, "open");
  auto start = Clock::now();
  // BeginTrans returns the nesting level, and 1 stands for the outermost transaction.
  Check(c.BeginTrans() == 1, c, "begin");
  CAdoRecordset rs;
  Check(rs.Open("ItemMST", c, adOpenDynamic, adLockOptimistic, adCmdTable), c, "open table");
  long last = 0;
  for (const Row& r : rows) {
    rs.AddNew();
    // Field 0, the counter ItemNo, is left out because the database assigns it.
    rs.SetField(1L, CDbValue::Integer(r.folder));
    rs.SetField(2L, CDbValue::Integer(0));
    rs.SetField(3L, CDbValue::Integer(8));
    rs.SetField(4L, CDbValue::Integer(0));
    rs.SetField(5L, CDbValue::Text(r.title));
    rs.SetField(6L, CDbValue::Text(r.ext));
    rs.SetField(7L, CDbValue::Date(r.date));
    rs.SetField(8L, CDbValue::Date(r.date));
    rs.SetField(9L, CDbValue::Text(r.creator));
    rs.SetField(10L, CDbValue::Null());
    rs.SetField(11L, CDbValue::Integer(0));
    Check(rs.Update(), c, "update");
    // Reads the assigned counter back after every row; NativeInsert asks for the last row id at
    // the same point, so both sides carry that cost.
    last = rs.GetField(0L).AsLong();
  }
  rs.Close();
  Check(c.CommitTrans(), c, "commit");
  double ms = Ms(start);
  // The table starts empty and its counter at 1, so after 100000 rows the last number must be
  // 100000.
  if (last != static_cast<long>(rows.size()))
    std::fprintf(stderr, "unexpected counter %ld\n", last);
  return ms;
}

// The collation belongs to the connection, not to the file, so it is registered at every open.
// Statements that compare CASEFOLD columns fail without it. The caller closes the handle.
sqlite3* OpenNative(const std::string& posix, int mode) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(posix.c_str(), &db, mode | kLayerFlags, nullptr);
  platform::db::RegisterCaseFoldCollation(db);
  return db;
}

double NativeInsert(const std::string& posix, const std::vector<Row>& rows) {
  sqlite3* db = OpenNative(posix, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Created before the clock starts, as main creates the layer's table before LayerInsert runs.
  sqlite3_exec(db, kItemTableNative, nullptr, nullptr, nullptr);
  auto start = Clock::now();
  // IMMEDIATE takes the write lock at once instead of at the first INSERT.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Prepared once and reused for all rows. ItemNo is missing from the column list, so SQLite
  // assigns it.
  sqlite3_prepare_v2(db,
                     "INSERT INTO ItemMST(FolderNo, MotherItemNo, ItemType, PageNo, Title, Ext, "
                     "ItemDateTime, AccessDateTime, Creator, Comment, ExtFlag) VALUES "
                     "(?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &insert, nullptr);
  // Declared outside the loop so that their memory can be reused from row to row. SQLITE_STATIC
  // makes SQLite read these buffers without copying them, so they must stay unchanged until
  // sqlite3_step has run; the next conversion comes after the reset.
  std::string title, ext, creator;
  long long last = 0;
  for (const Row& r : rows) {
    // The program's texts are CP932; the file's are UTF-8.
    platform::text::Cp932ToUtf8(r.title, title);
    platform::text::Cp932ToUtf8(r.ext, ext);
    platform::text::Cp932ToUtf8(r.creator, creator);
    // Parameters count from 1 in the order of the column list, which here gives the same numbers
    // as the layer's field positions.
    sqlite3_bind_int64(insert, 1, r.folder);
    sqlite3_bind_int64(insert, 2, 0);
    sqlite3_bind_int64(insert, 3, 8);
    sqlite3_bind_int64(insert, 4, 0);
    sqlite3_bind_text(insert, 5, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, ext.data(), static_cast<int>(ext.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 7, r.date);
    sqlite3_bind_double(insert, 8, r.date);
    sqlite3_bind_text(insert, 9, creator.data(), static_cast<int>(creator.size()), SQLITE_STATIC);
    sqlite3_bind_null(insert, 10);
    sqlite3_bind_int64(insert, 11, 0);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before it takes new values. The old bindings
    // would survive the reset, but each of the eleven is set again.
    sqlite3_reset(insert);
    last = sqlite3_last_insert_rowid(db);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double ms = Ms(start);
  if (last != static_cast<long long>(rows.size())) std::fprintf(stderr, "unexpected row id\n");
  sqlite3_close(db);
  return ms;
}

// Reads every field of every row through a new connection and returns the milliseconds from
// opening the recordset to the last row. Opening the file is not timed.
double LayerRead(const std::string& path, size_t expected) {
  CAdoConnection c;
  Check(c.Open(path.c_str(), adModeRead, kPassword), c, "open");
  auto start = Clock::now();
  CAdoRecordset rs;
  Check(rs.Open("SELECT * FROM ItemMST", c, adOpenForwardOnly, adLockReadOnly, adCmdText), c,
        "select");
  // One value object is filled again for each field, which spares the construction of a new one
  // per field.
  CDbValue v;
  size_t rows = 0, bytes = 0;
  long fields = rs.GetFieldCount();
  for (; !rs.IsEOF(); rs.MoveNext()) {
    for (long i = 0; i < fields; ++i) {
      rs.GetField(i, v);
      // Adding up the sizes makes use of the values read, and a total of 0 later reveals that no
      // data arrived.
      bytes += v.Data().size();
    }
    ++rows;
  }
  double ms = Ms(start);
  if (rows != expected || bytes == 0) std::fprintf(stderr, "read %zu rows\n", rows);
  return ms;
}

// The counterpart of LayerRead: it fetches each value by its stored type and converts texts to
// CP932, since the program needs them in that form.
double NativeRead(const std::string& posix, size_t expected) {
  sqlite3* db = OpenNative(posix, SQLITE_OPEN_READONLY);
  auto start = Clock::now();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM ItemMST", -1, &select, nullptr);
  size_t rows = 0, bytes = 0;
  int fields = sqlite3_column_count(select);
  // These sums give the fetched numbers a use, so the compiler cannot drop the work, and they are
  // checked for 0 after the timing.
  long long integer = 0;
  double real = 0;
  std::string text;
  while (sqlite3_step(select) == SQLITE_ROW) {
    for (int i = 0; i < fields; ++i) {
      // SQLite stores a type with each value, not just with the column, so it is asked for anew in
      // every row.
      switch (sqlite3_column_type(select, i)) {
        case SQLITE_INTEGER:
          integer += sqlite3_column_int64(select, i);
          break;
        case SQLITE_FLOAT:
          real += sqlite3_column_double(select, i);
          break;
        case SQLITE_TEXT: {
          // The view points into memory owned by SQLite that lasts until the next step, so the
          // text is converted before the loop moves on.
          std::string_view utf8(reinterpret_cast<const char*>(sqlite3_column_text(select, i)),
                                sqlite3_column_bytes(select, i));
          platform::text::Utf8ToCp932(utf8, text);
          bytes += text.size();
          break;
        }
        // NULL values, such as the Comment of each row, end up here and add nothing.
        default:
          break;
      }
    }
    ++rows;
  }
  sqlite3_finalize(select);
  double ms = Ms(start);
  if (rows != expected || bytes == 0 || integer == 0 || real == 0)
    std::fprintf(stderr, "read %zu rows\n", rows);
  sqlite3_close(db);
  return ms;
}

// The data pane's listing of one folder of 4000 documents with thumbnails.
Pairs Listing(const std::string& folder, int pairs) {
  // Two files are needed because the thumbnails are reached through a link, as in the listing
  // being modelled.
  std::string main = WinPath(folder + "/list.mdb"), thumb = WinPath(folder + "/listthumb.mdb");
  CAdoError error;
  CAdoCatalog::Create(thumb.c_str(), kPassword, &error);
  CAdoCatalog::Create(main.c_str(), kPassword, &error);
  {
    CAdoConnection t;
    // The inner block closes this connection before the main file links to the thumbnail file.
    Check(t.Open(thumb.c_str(), adModeReadWrite, kPassword), t, "open thumb");
    Check(t.Execute("CREATE TABLE ThumbMST (ItemNo LONG, ThumbDateTime DATETIME, ThumbSizeX LONG, "
                    "ThumbSizeY LONG, ThumbData LONGBINARY)"),
          t, "create");
    // Starts with the join column and also holds the other three thumbnail columns that the
    // listing selects. SQLite can therefore answer from the index without touching the rows with
    // their 3000-byte pictures.
    Check(t.Execute(
              "CREATE INDEX ThumbItem ON ThumbMST(ItemNo, ThumbDateTime, ThumbSizeX, ThumbSizeY)"),
          t, "index");
  }
  CAdoConnection c;
  Check(c.Open(main.c_str(), adModeReadWrite, kPassword), c, "open main");
  Check(c.Execute(kItemTable), c, "create");
  // The two columns compared for equality come first and the sort column last, so the rows of one
  // folder can be read in ItemNo order without a separate sort.
  Check(c.Execute("CREATE INDEX ItemFolder ON ItemMST(FolderNo, MotherItemNo, ItemNo)"), c,
        "index");
  // No rows are added to this table, so the second LEFT JOIN yields NULLs for its columns while
  // the documents remain in the result.
  Check(c.Execute("CREATE TABLE ThumbPos (ItemNo LONG CONSTRAINT PK PRIMARY KEY, ThumbIndex LONG, "
                  "ThumbPosX LONG, ThumbPosY LONG)"),
        c, "create");
  CAdoCatalog catalog;
  catalog.SetActiveConnection(c);
  // After the link is appended, statements on this connection can use ThumbMST as if it were a
  // table of the main file.
  CAdoTable link;
  link.Name = "ThumbMST";
  link.SetProperty(kPropCreateLink, CDbValue::Integer(1));
  link.SetProperty(kPropLinkDatasource, CDbValue::Text(thumb));
  Check(catalog.AppendTable(link), c, "link");

  std::vector<Row> rows = MakeRows(20000);
  std::string picture(3000, 'j');
  // A single transaction spans both tables; separate commits for 40000 inserts would make the
  // preparation far slower.
  c.BeginTrans();
  CAdoRecordset items, thumbs;
  items.Open("ItemMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  thumbs.Open("ThumbMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  for (size_t i = 0; i < rows.size(); ++i) {
    items.AddNew();
    // The first 4000 documents go to folder 7, the other 16000 evenly to folders 8 to 27: row 4000
    // gets 8, row 4019 gets 27, row 4020 gets 8 again. The folder from MakeRows is not used here.
    items.SetField(1L, CDbValue::Integer(i < 4000 ? 7 : 8 + static_cast<long>(i % 20)));
    items.SetField(2L, CDbValue::Integer(0));
    items.SetField(5L, CDbValue::Text(rows[i].title));
    items.SetField(7L, CDbValue::Date(rows[i].date));
    items.Update();
    thumbs.AddNew();
    // The counter is read after items.Update and becomes the join key, giving every document
    // exactly one thumbnail. With more than one, the join would return more than 4000 rows.
    thumbs.SetField(0L, items.GetField(0L));
    thumbs.SetField(2L, CDbValue::Integer(120));
    thumbs.SetField(3L, CDbValue::Integer(90));
    thumbs.SetField(4L, CDbValue::Bytes(picture.data(), picture.size()));
    thumbs.Update();
  }
  items.Close();
  thumbs.Close();
  Check(c.CommitTrans(), c, "commit");

  const char* sql =
      "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
      "ThumbMST.ThumbSizeY, ThumbPos.*FROM (ItemMST LEFT JOIN ThumbMST ON ItemMST.ItemNo = "
      "ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo WHERE "
      "ItemMST.FolderNo = 7 AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo";
  // The same statement as SQLite reads it, the thumbnail file attached as
  // the layer attaches it.
  const char* nativeSql =
      "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
      "ThumbMST.ThumbSizeY, ThumbPos.* FROM (ItemMST LEFT JOIN thumb.ThumbMST AS ThumbMST ON "
      "ItemMST.ItemNo = ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo "
      "WHERE ItemMST.FolderNo = 7 AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo";
  // Opened after the commit, on the same main file that the layer reads, so both sides list
  // identical data.
  sqlite3* db = OpenNative(folder + "/list.mdb", SQLITE_OPEN_READWRITE);
  // An attachment holds for one connection only; the name thumb is the one nativeSql uses to
  // qualify ThumbMST.
  std::string attach = "ATTACH DATABASE '" + folder + "/listthumb.mdb' AS thumb";
  sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);

  // The connection stays open between runs, so a run covers opening the recordset and fetching all
  // fields, but not opening files or linking.
  auto layerRun = [&] {
    auto start = Clock::now();
    CAdoRecordset rs;
    Check(rs.Open(sql, c, adOpenForwardOnly, adLockReadOnly, adCmdText), c, "listing");
    CDbValue v;
    size_t count = 0, bytes = 0;
    long fields = rs.GetFieldCount();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      for (long i = 0; i < fields; ++i) {
        rs.GetField(i, v);
        bytes += v.Data().size();
      }
      ++count;
    }
    double ms = Ms(start);
    // Folder 7 holds 4000 documents whatever row count was given on the command line.
    if (count != 4000 || bytes == 0) std::fprintf(stderr, "listing gave %zu rows\n", count);
    return ms;
  };
  // Preparing the statement falls within the timing, to match the layer, which gets the SQL text
  // anew in each run.
  auto nativeRun = [&] {
    auto start = Clock::now();
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, nativeSql, -1, &select, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "native listing: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    int fields = sqlite3_column_count(select);
    size_t count = 0, bytes = 0;
    long long integers = 0;
    double reals = 0;
    std::string text;
    while (sqlite3_step(select) == SQLITE_ROW) {
      for (int i = 0; i < fields; ++i) {
        switch (sqlite3_column_type(select, i)) {
          case SQLITE_INTEGER:
            integers += sqlite3_column_int64(select, i);
            break;
          case SQLITE_FLOAT:
            reals += sqlite3_column_double(select, i);
            break;
          case SQLITE_TEXT:
            platform::text::Utf8ToCp932(
                std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(select, i)),
                                 sqlite3_column_bytes(select, i)),
                text);
            bytes += text.size();
            break;
          default:
            break;
        }
      }
      ++count;
    }
    sqlite3_finalize(select);
    double ms = Ms(start);
    if (count != 4000 || bytes == 0 || integers == 0 || reals == 0)
      std::fprintf(stderr, "native listing gave %zu rows\n", count);
    return ms;
  };
  // A warm-up of each side, then the pairs.
  layerRun();
  nativeRun();
  Pairs result;
  for (int run = 0; run < pairs; ++run) result.Run(layerRun, nativeRun);
  // Closed after the last pair, because nativeRun refers to this handle.
  sqlite3_close(db);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  // At least one pair is run, since the medians need a value; text that is not a number counts as
  // 0 and becomes 1.
  int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::string folder = (std::filesystem::temp_directory_path() / "qdbbench.XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so folder holds the real name
  // afterwards.
  if (!mkdtemp(folder.data())) return 1;
  std::vector<Row> rows = MakeRows(count);

  Pairs insert, read;
  std::string layerFile, nativeFile;
  for (int run = 0; run < pairs; ++run) {
    // New files for each pair let every insert run start with an empty table and a counter at 1,
    // which the checks on the last number depend on. The native file is created by NativeInsert.
    layerFile = WinPath(folder + "/layer" + std::to_string(run) + ".mdb");
    nativeFile = folder + "/native" + std::to_string(run) + ".db";
    CAdoError error;
    if (!CAdoCatalog::Create(layerFile.c_str(), kPassword, &error)) return 1;
    {
      // The block closes the connection, so the timed run opens a file that nothing else in this
      // process holds.
      CAdoConnection c;
      Check(c.Open(layerFile.c_str(), adModeReadWrite, kPassword), c, "open");
      Check(c.Execute(kItemTable), c, "create");
    }
    // The lambdas refer to the current file names and are called before Run returns, so the next
    // round can change the names.
    insert.Run([&] { return LayerInsert(layerFile, rows); },
               [&] { return NativeInsert(nativeFile, rows); });
  }
  // The files of the last pair are read; one read of each first warms the
  // system's file cache.
  LayerRead(layerFile, rows.size());
  NativeRead(nativeFile, rows.size());
  for (int run = 0; run < pairs; ++run) {
    read.Run([&] { return LayerRead(layerFile, rows.size()); },
             [&] { return NativeRead(nativeFile, rows.size()); });
  }
  // The listing gets at least 15 pairs: the default of 7 becomes 15, while 20 stays 20.
  Pairs listing = Listing(folder, std::max(pairs, 15));
  // The files can go before the results are printed, because Pairs holds nothing but times.
  std::filesystem::remove_all(folder);

  std::printf("rows: %d, pairs: %d\n", count, pairs);
  PrintSpeed("insert:", insert, 0.8);
  PrintSpeed("read:", read, 0.8);
  PrintTime("listing:", listing, 1.2);
  std::printf("(listing: 4000 of 20000 rows with LEFT JOIN ThumbMST and ThumbPos)\n");
  return 0;
}
