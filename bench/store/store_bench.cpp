// The desktop database's display listing and stack operations, timed on
// desktop files made from the build's templates, against the same work done
// directly with the SQLite C API in the same run:
//
// - the listing of one folder of 4000 documents with thumbnails (and 16000
//   documents in other folders): CDesktopDb::OpenFolderListing and
//   FetchListingRow for every row, against the same SELECT stepped with
//   sqlite3 reading every column;
// - on a stack of 500 pages: making it, reordering all its pages (against
//   the same 501 UPDATE statements run with sqlite3_exec in one
//   transaction), inserting documents into it, taking pages out and
//   dissolving it.
//
// Both sides open the files with the same flags (the layer's: no per-call
// mutex, extended result codes). Each comparison runs in pairs, the two sides
// one after the other in alternating order; printed are the medians, the
// ratio of each pair (median, smallest and largest) and the verdict against
// the goal: the listing at most 1.2x the C API's time.
//
// Run: build/bin/bench_store [pairs] (default 20).
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/collation.h"
#include "platform/text/cp932.h"
#include "store/desktop_db.h"
#include "store/desktop_files.h"

namespace {

// (<chrono> cannot be compiled with the CP932 execution character set.)
double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

constexpr LONG kListedFolder = 7;
constexpr int kListedDocuments = 4000;
constexpr int kOtherDocuments = 16000;
constexpr LONG kStackFolder = 2;
constexpr int kStackPages = 500;

// The flags the layer opens a file with.
constexpr int kLayerFlags = SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `pairs` pairs of the two sides, alternating which goes first, and
// prints the medians and the layer's time over the C API's per pair.
template <typename Layer, typename Native>
void ComparePaired(const char* what, int pairs, double goal, Layer layerRun, Native nativeRun) {
  std::vector<double> layer, native, ratios;
  for (int i = 0; i < pairs; ++i) {
    double l, n;
    if (i % 2 == 0) {
      l = layerRun();
      n = nativeRun();
    } else {
      n = nativeRun();
      l = layerRun();
    }
    layer.push_back(l);
    native.push_back(n);
    ratios.push_back(l / n);
  }
  double median = Median(ratios);
  std::printf(
      "%s: layer %.2f ms, SQLite C API %.2f ms (medians); time ratio %.2f (pairs %.2f-%.2f, n=%d)",
      what, Median(layer), Median(native), median, *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), pairs);
  if (goal > 0) std::printf("; goal at most %.2f: %s", goal, median <= goal ? "met" : "NOT MET");
  std::printf("\n");
}

std::string WinPath(const std::string& posix) {
  std::string w = "Z:" + posix;
  std::replace(w.begin(), w.end(), '/', '\\');
  return platform::text::ToCp932(w).value();
}

[[noreturn]] void Fail(CDesktopDb& db, const char* what) {
  std::fprintf(stderr, "%s failed: %s\n", what,
               platform::text::ToUtf8Lossy(db.GetErrorText()).c_str());
  std::exit(1);
}

void Check(bool ok, CDesktopDb& db, const char* what) {
  if (!ok) Fail(db, what);
}

// Documents with thumbnails (3000 picture bytes each, which no listing
// reads) and positions; the first kListedDocuments go into the listed
// folder.
void Fill(CDesktopDb& db) {
  CAdoConnection& c = *db.MainConnection();
  c.BeginTrans();
  CAdoRecordset items, thumbs;
  items.Open("ItemMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  thumbs.Open("ThumbMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  const std::string picture(3000, 'j');
  const std::string title = "請求書_";
  ItemRecord item;
  item.ItemType = 8;
  item.Ext = "pdf";
  item.Creator = "佐藤";
  for (int i = 0; i < kListedDocuments + kOtherDocuments; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", i);
    item.FolderNo = i < kListedDocuments ? kListedFolder : 10 + i % 40;
    item.Title = title + number;
    item.ItemDateTime = 39000.5 + i % 900;
    item.AccessDateTime = item.ItemDateTime;
    items.AddNew();
    WriteItemFields(item, items);
    items.Update();
    LONG itemNo = items.GetField(0L).AsLong();
    thumbs.AddNew();
    thumbs.SetField(0L, CDbValue::Integer(itemNo));
    thumbs.SetField(1L, CDbValue::Date(39000.5));
    thumbs.SetField(2L, CDbValue::Integer(120));
    thumbs.SetField(3L, CDbValue::Integer(90));
    thumbs.SetField(4L, CDbValue::Bytes(picture.data(), picture.size()));
    thumbs.Update();
    if (i < kListedDocuments) {
      std::string sql = "INSERT INTO ThumbPos (ItemNo, ThumbIndex, ThumbPosX, ThumbPosY) VALUES (" +
                        std::to_string(itemNo) + ", " + std::to_string(i) + ", " +
                        std::to_string(i % 10 * 130) + ", " + std::to_string(i / 10 * 100) + ")";
      c.Execute(sql.c_str());
    }
  }
  items.Close();
  thumbs.Close();
  if (!c.CommitTrans()) Fail(db, "fill");
}

double LayerListing(CDesktopDb& db) {
  double start = Now();
  Check(db.OpenFolderListing(kListedFolder), db, "open listing");
  ItemRecord item, page;
  ThumbRecord thumb, pageThumb;
  ThumbPosRecord pos;
  LONG hasThumb = 0, hasPos = 0, pageHasThumb = 0, end = 0;
  int rows = 0;
  for (;;) {
    Check(db.FetchListingRow(item, thumb, &hasThumb, pos, &hasPos, page, pageThumb, &pageHasThumb,
                             &end),
          db, "fetch");
    if (end) break;
    ++rows;
  }
  Check(db.CloseListing(), db, "close listing");
  double ms = Now() - start;
  if (rows != kListedDocuments) std::fprintf(stderr, "listing gave %d rows\n", rows);
  return ms;
}

// The folder listing's statement as SQLite runs it, read column by column
// with the texts converted to CP932 as the program receives them. The
// connection stays open, as the desktop's does.
class NativeListing {
 public:
  NativeListing(const std::string& mainPosix, const std::string& thumbPosix) {
    sqlite3_open_v2(mainPosix.c_str(), &m_db, SQLITE_OPEN_READWRITE | kLayerFlags, nullptr);
    platform::db::RegisterCaseFoldCollation(m_db);
    std::string attach = "ATTACH DATABASE '" + thumbPosix + "' AS thumb";
    sqlite3_exec(m_db, attach.c_str(), nullptr, nullptr, nullptr);
  }
  ~NativeListing() { sqlite3_close(m_db); }

  double Run() {
    const char* sql =
        "SELECT ItemMST.*, ThumbMST.ItemNo, ThumbMST.ThumbDateTime, ThumbMST.ThumbSizeX, "
        "ThumbMST.ThumbSizeY, ThumbPos.* FROM (ItemMST LEFT JOIN thumb.ThumbMST AS ThumbMST ON "
        "ItemMST.ItemNo = ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = ThumbPos.ItemNo "
        "WHERE ItemMST.FolderNo = 7 AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo";
    double start = Now();
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &select, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "native listing: %s\n", sqlite3_errmsg(m_db));
      std::exit(1);
    }
    int fields = sqlite3_column_count(select), rows = 0;
    long long integers = 0;
    double reals = 0;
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
                m_text);
            break;
          default:
            break;
        }
      }
      ++rows;
    }
    sqlite3_finalize(select);
    double ms = Now() - start;
    if (rows != kListedDocuments || integers == 0 || reals == 0)
      std::fprintf(stderr, "native listing gave %d rows\n", rows);
    return ms;
  }

 private:
  sqlite3* m_db = nullptr;
  std::string m_text;
};

std::vector<LONG> AddDocuments(CDesktopDb& db, LONG folder, int count) {
  std::vector<LONG> numbers;
  ItemRecord item;
  item.FolderNo = folder;
  item.ItemType = 5;
  item.Ext = "jpg";
  item.ItemDateTime = 39000.5;
  item.AccessDateTime = 39000.5;
  CAdoConnection& c = *db.MainConnection();
  c.BeginTrans();
  for (int i = 0; i < count; ++i) {
    item.Title = "page" + std::to_string(i);
    Check(db.AddTopLevelItem(item), db, "add page");
    numbers.push_back(item.ItemNo);
  }
  c.CommitTrans();
  return numbers;
}

// The reorder's statements run directly, in one transaction.
double NativeReorder(const std::string& mainPosix, LONG stack, const std::vector<LONG>& order) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(mainPosix.c_str(), &db, SQLITE_OPEN_READWRITE | kLayerFlags, nullptr);
  platform::db::RegisterCaseFoldCollation(db);
  double start = Now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  char sql[160];
  for (size_t i = 0; i < order.size(); ++i) {
    std::snprintf(sql, sizeof sql,
                  "UPDATE ItemMST SET PageNo = -%d WHERE MotherItemNo = %d AND PageNo = %d",
                  static_cast<int>(order[i]), static_cast<int>(stack), static_cast<int>(i + 1));
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  std::snprintf(sql, sizeof sql, "UPDATE ItemMST SET PageNo = -PageNo WHERE MotherItemNo = %d",
                static_cast<int>(stack));
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    std::fprintf(stderr, "native reorder: %s\n", sqlite3_errmsg(db));
  double ms = Now() - start;
  sqlite3_close(db);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::string root = (std::filesystem::temp_directory_path() / "qstorebench.XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  // A registry and data folders of the run's own.
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  const std::string templates = std::string(QUILLARY_PROGRAM_DIR) + "/db/";
  std::filesystem::create_directories(root + "/LocalDB");
  for (auto [from, to] : {std::pair{"qx7.mdb", "qx7.mdb"},
                          {"qx7thumb.mdb", "qx7thumb.mdb"},
                          {"qx7local.mdb", "LocalDB/Local001.mdb"}})
    std::filesystem::copy_file(templates + from, root + "/" + to);
  const std::string mainPosix = root + "/qx7.mdb", thumbPosix = root + "/qx7thumb.mdb";

  CDesktopDb db;
  Check(db.OpenDesktopDb(WinPath(root + "/LocalDB/Local001.mdb"), WinPath(mainPosix), false), db,
        "open");
  double start = Now();
  Fill(db);
  std::printf("filled %d documents with thumbnails in %.0f ms\n",
              kListedDocuments + kOtherDocuments, Now() - start);

  {
    NativeListing native(mainPosix, thumbPosix);
    // A warm-up of each side first.
    LayerListing(db);
    native.Run();
    char what[80];
    std::snprintf(what, sizeof what, "folder listing of %d documents", kListedDocuments);
    ComparePaired(
        what, pairs, 1.2, [&] { return LayerListing(db); }, [&] { return native.Run(); });
  }

  // A network desktop reads each position from the user's local file.
  db.Close();
  Check(db.OpenDesktopDb(WinPath(root + "/LocalDB/Local001.mdb"), WinPath(mainPosix), true), db,
        "open network");
  {
    std::vector<double> times;
    for (int r = 0; r < std::max(1, pairs / 4); ++r) times.push_back(LayerListing(db));
    std::printf("the same listing on a network desktop (positions read one by one): %.2f ms\n",
                Median(times));
  }
  db.Close();
  Check(db.OpenDesktopDb(WinPath(root + "/LocalDB/Local001.mdb"), WinPath(mainPosix), false), db,
        "reopen");

  // Stack operations on a stack of 500 pages.
  std::vector<LONG> documents = AddDocuments(db, kStackFolder, kStackPages + 4);
  ItemRecord stack;
  stack.FolderNo = kStackFolder;
  stack.Title = "stack";
  stack.PageNo = 1;
  start = Now();
  Check(db.StackItems(documents.data(), kStackPages, stack), db, "stack");
  double stackMs = Now() - start;

  // Reversing the pages, each side in turn (every run reverses them again).
  std::vector<LONG> reversed;
  for (LONG p = kStackPages; p >= 1; --p) reversed.push_back(p);
  char reorderWhat[80];
  std::snprintf(reorderWhat, sizeof reorderWhat, "reorder %d pages", kStackPages);
  ComparePaired(
      reorderWhat, std::max(1, pairs / 2), 0,
      [&] {
        double from = Now();
        Check(db.ReorderStackPages(stack.ItemNo, kStackPages, reversed.data()), db, "reorder");
        return Now() - from;
      },
      [&] { return NativeReorder(mainPosix, stack.ItemNo, reversed); });

  db.UpdateItemFields(0x10, [&] {
    ItemRecord current = stack;
    current.PageNo = kStackPages / 2;
    return current;
  }());
  std::vector<LONG> insert = {documents[kStackPages], documents[kStackPages + 1], stack.ItemNo};
  ItemRecord merged = stack;
  merged.Title = "merged";
  start = Now();
  Check(db.InsertIntoStack(insert.data(), 3, merged), db, "insert");
  double insertMs = Now() - start;

  LONG dissolved = 0;
  start = Now();
  Check(db.RemoveStackPage(merged.ItemNo, &dissolved), db, "remove current page");
  double removeMs = Now() - start;
  ItemRecord page;
  db.GetStackPage(merged.ItemNo, 1, page);
  start = Now();
  Check(db.RemoveStackPageItem(merged.ItemNo, page.ItemNo, &dissolved), db, "remove page");
  double removeItemMs = Now() - start;
  start = Now();
  Check(db.DissolveStack(merged.ItemNo), db, "dissolve");
  double dissolveMs = Now() - start;

  std::printf(
      "stack of %d pages: make %.2f ms, insert 2 documents %.2f ms, take out the current "
      "page %.2f ms, take out page 1 %.2f ms, dissolve %.2f ms\n",
      kStackPages, stackMs, insertMs, removeMs, removeItemMs, dissolveMs);

  db.Close();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
