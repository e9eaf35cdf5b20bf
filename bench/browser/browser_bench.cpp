// Showing a folder of documents with thumbnails in the program users run:
// the main program (with its paint probe) starts on a profile whose saved
// desktop holds the folder and restores it; timed are the start to the
// first paint of the main frame and to the last paint, when every
// thumbnail in sight is painted with its picture. Its folder share (first
// to last paint) is paired with a raw SQLite read of the same rows that
// decodes as many thumbnails as the program painted; with a file manager
// on the path (pcmanfm), also with that file manager showing the same
// folder, from its start until it has made its thumbnails of the files.
// Folders of 2000, 4000, 8000 and 16000 documents show whether the cost
// grows linearly; the peak memory of the program is reported for each.
// Sides alternate within each pair; printed are medians, the range of the
// pair ratios and the machine's load.
//
// The folder is shown in the view mode it keeps: by default the
// thumbnails, or the mode given (6 the thumbnails with the list, 7 the
// list). In the list no thumbnail is painted; its rows in sight stand for
// the thumbnails in sight, and the raw read decodes as many.
//
// Reading the figures: the last paint can be the main frame's repaint when
// the splash window closes, 750 ms after it showed, when the view was still
// painting 400 ms before that; the toolkit's overlay scroll bars repaint
// the whole window while they fade in and out (GTK_OVERLAY_SCROLLING=0 in
// the environment turns them into plain bars), which keeps the views with
// scroll bars painting until the splash closes.
//
// Run under a display:
//   xvfb-run -a build/bin/bench_browser [pairs] [documents] [view mode]
// (default 5 pairs at each of the four sizes, the thumbnails).
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "platform/db/collation.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

namespace {

namespace img = platform::imaging;
namespace fs = std::filesystem;

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string WinPath(const std::string& posix) {
  std::string path = "Z:" + posix;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s failed: %s\n", what,
               platform::text::ToUtf8Lossy(TheFilingStore().Db().GetErrorText()).c_str());
  std::exit(1);
}

// `count` documents in a folder of the desktop, each a 640 x 480 JPEG file
// in `directory` (the folder's own) with a 160 x 120 thumbnail stored (a
// different picture each) and a position.
void Fill(LONG folderNo, int count, const std::string& directory) {
  CDesktopDb& db = TheFilingStore().Db();
  CAdoConnection& c = *db.MainConnection();
  c.BeginTrans();
  CAdoRecordset items, thumbs;
  items.Open("ItemMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  thumbs.Open("ThumbMST", c, adOpenDynamic, adLockOptimistic, adCmdTable);
  ItemRecord item;
  item.ItemType = 5;
  item.Ext = "jpg";
  item.FolderNo = folderNo;
  img::CImage picture, scan;
  img::CImage::Create(160, 120, 24, picture);
  img::CImage::Create(640, 480, 24, scan);
  for (int i = 0; i < count; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "scan_%05d", i);
    item.Title = title;
    item.ItemDateTime = item.AccessDateTime = 39000.5 + i % 900;
    items.AddNew();
    WriteItemFields(item, items);
    items.Update();
    const LONG itemNo = items.GetField(0L).AsLong();
    img::Fill(picture, static_cast<img::Colour>(0x101010 * (i % 15) + 0x203040));
    std::vector<std::uint8_t> bytes;
    img::SaveMemory(picture, img::kFormatJpeg, 24, 20, bytes);
    thumbs.AddNew();
    thumbs.SetField(0L, CDbValue::Integer(itemNo));
    thumbs.SetField(1L, CDbValue::Date(60000.5));
    thumbs.SetField(2L, CDbValue::Integer(160));
    thumbs.SetField(3L, CDbValue::Integer(120));
    thumbs.SetField(4L, CDbValue::Bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    thumbs.Update();
    const std::string sql =
        "INSERT INTO ThumbPos (ItemNo, ThumbIndex, ThumbPosX, ThumbPosY) VALUES (" +
        std::to_string(itemNo) + ", 0, 0, 0)";
    c.Execute(sql.c_str());
    img::Fill(scan, static_cast<img::Colour>(0x101010 * (i % 15) + 0x203040));
    std::vector<std::uint8_t> file;
    img::SaveMemory(scan, img::kFormatJpeg, 24, 75, file);
    std::ofstream(directory + "/" + title + ".jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  items.Close();
  thumbs.Close();
  if (!c.CommitTrans()) Fail("fill");
}

// The folder's rows straight from SQLite, the first `decode` thumbnails
// decoded (the others' bytes only read).
double RawRead(const std::string& mainPosix, const std::string& thumbPosix, LONG folderNo,
               int count, int decode) {
  const long long start = NowNs();
  sqlite3* db = nullptr;
  sqlite3_open_v2(mainPosix.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  platform::db::RegisterCaseFoldCollation(db);
  const std::string attach = "ATTACH DATABASE '" + thumbPosix + "' AS thumb";
  sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
  const std::string sql =
      "SELECT ItemMST.*, ThumbMST.*, ThumbPos.* FROM (ItemMST LEFT JOIN thumb.ThumbMST AS "
      "ThumbMST ON ItemMST.ItemNo = ThumbMST.ItemNo) LEFT JOIN ThumbPos ON ItemMST.ItemNo = "
      "ThumbPos.ItemNo WHERE ItemMST.FolderNo = " +
      std::to_string(folderNo) + " AND ItemMST.MotherItemNo = 0 ORDER BY ItemMST.ItemNo";
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "raw read: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  const int fields = sqlite3_column_count(select);
  int rows = 0, decoded = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < fields; ++i) {
      if (sqlite3_column_type(select, i) != SQLITE_BLOB) {
        sqlite3_column_text(select, i);
        continue;
      }
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, i));
      const int bytes = sqlite3_column_bytes(select, i);
      if (decoded >= decode) continue;
      img::CImage picture;
      if (img::LoadMemory(data, static_cast<size_t>(bytes), 0, 0, picture) == 0) ++decoded;
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  const double ms = (NowNs() - start) / 1e6;
  if (rows != count || decoded != decode)
    std::fprintf(stderr, "raw read: %d rows, %d decoded\n", rows, decoded);
  return ms;
}

struct ProgramRun {
  double first = 0, last = 0;  // ms from the start
  double peakMb = 0;
  int shown = 0, inSight = 0;
};

ProgramRun RunProgram(const std::string& program, const std::string& report, int documents) {
  fs::remove(report);
  setenv("QUILLARY_BENCH_DOCUMENTS", std::to_string(documents).c_str(), 1);
  const long long start = NowNs();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  long long first = 0, last = 0;
  long kb = 0, kind = 0, number = 0;
  ProgramRun run;
  std::ifstream in(report);
  if (!(in >> first >> last >> kb >> run.shown >> run.inSight >> kind >> number) ||
      run.shown < documents) {
    std::fprintf(stderr, "the program did not show the folder of %d documents (status %d)\n",
                 documents, status);
    std::exit(1);
  }
  run.first = (first - start) / 1e6;
  run.last = (last - start) / 1e6;
  run.peakMb = kb / 1024.0;
  return run;
}

// The file manager from its start until it has made the thumbnails of the
// folder's pictures in its cache and written none for a while (it makes
// them for what it shows). 0 when it cannot be run.
double RunFileManager(const std::string& manager, const std::string& home,
                      const std::string& pictures) {
  const std::string cache = home + "/.cache/thumbnails";
  fs::remove_all(cache);
  // Its thumbnails shown and cached (in its own home).
  fs::create_directories(home + "/.config/libfm");
  fs::create_directories(home + "/.config/pcmanfm/default");
  std::ofstream(home + "/.config/libfm/libfm.conf")
      << "[config]\nshow_thumbnail=1\nthumbnail_local=1\nthumbnail_max=16384\n";
  std::ofstream(home + "/.config/pcmanfm/default/pcmanfm.conf") << "[ui]\nview_mode=thumbnail\n";
  const long long start = NowNs();
  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    execlp(manager.c_str(), manager.c_str(), "--no-desktop", pictures.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Done when the count of thumbnails has not grown for a second; the time
  // is that of the last one written.
  long long lastWrite = 0;
  size_t count = 0;
  long long quietSince = NowNs();
  for (;;) {
    usleep(20000);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return 0;
    size_t now = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(cache, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file()) ++now;
    const long long t = NowNs();
    if (now != count) {
      count = now;
      lastWrite = t;
      quietSince = t;
    } else if (count > 0 && t - quietSince > 1'000'000'000LL) {
      break;
    } else if (count == 0 && t - start > 15'000'000'000LL) {
      break;
    }
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return count ? (lastWrite - start) / 1e6 : 0;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t begin = 0;
  while (begin <= rest.size()) {
    const size_t end = rest.find(':', begin);
    const std::string dir =
        rest.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return false;
}

void PrintLoad() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes = {2000, 4000, 8000, 16000};
  if (argc > 2) sizes = {std::max(1, std::atoi(argv[2]))};
  const int viewMode = argc > 3 ? std::atoi(argv[3]) : 0;
  if (viewMode < 0 || viewMode > 7) {
    std::fprintf(stderr, "the view mode is 1 to 7\n");
    return 2;
  }
  const char* const viewName = viewMode == 7   ? "the list"
                               : viewMode == 6 ? "the thumbnails with the list"
                                               : "the thumbnails";
  std::printf("view: %s\n", viewName);

  char root[] = "/tmp/quillary-browser-bench-XXXXXX";
  if (!mkdtemp(root)) return 2;
  const std::string base = root;
  for (const char* sub : {"/home", "/data", "/config", "/run", "/desktops", "/fm"})
    mkdir((base + sub).c_str(), 0700);
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (base + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);

  // One local desktop per size, registered as the program registers them.
  InitStandardFolders();
  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  CreateDirectory((StandardFolders().data + "LocalDB").c_str(), nullptr);
  CFilingStore& store = TheFilingStore();
  std::vector<LONG> folderNos;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string folder = base + "/desktops/desk" + std::to_string(sizes[i]);
    mkdir(folder.c_str(), 0700);
    const std::string mainFile = WinPath(folder) + "\\qx7.mdb";
    const std::string local = store.MakeLocalDbFileName();
    if (CreateDesktopDatabases(mainFile, local) != 0) Fail("desktop databases");
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = mainFile;
    registration->LocalDBName = local;
    store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration));
    const LONG number = static_cast<LONG>(i + 1);
    if (!store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0)) Fail("open");
    // The documents are filed in the folder "docs" of the desktop.
    mkdir((folder + "/docs").c_str(), 0700);
    FolderRecord root;
    root.Desktop = 1;
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = number;
    if (store.FindFolderByPath(nullptr, root, false) != 0) Fail("desktop folder row");
    FolderRecord record;
    record.Path = "docs";
    record.NodeKind = KIND_LOCAL_FOLDER;
    record.RegistrationNo = number;
    if (store.FindFolderByPath(nullptr, record, false) != 0) Fail("folder row");
    if (viewMode != 0) {
      record.ExtFlag = (record.ExtFlag & ~0x7L) | viewMode;
      if (!store.Db().UpdateFolder(record)) Fail("folder view mode");
    }
    Fill(record.FolderNo, sizes[i], folder + "/docs");
    folderNos.push_back(record.FolderNo);
    store.CloseDesktop(0);
    const std::string n = std::to_string(i);
    profile.WriteProfileString("Browser", ("LocalDesktopPath" + n).c_str(), mainFile.c_str());
    profile.WriteProfileString("Browser", ("LocalDesktopLocalDBName" + n).c_str(), local.c_str());
    profile.WriteProfileInt("Browser", ("LocalDesktopMediaID" + n).c_str(), 0);
    profile.WriteProfileString("Browser", ("LocalDesktopVolume" + n).c_str(),
                               WinPath(folder).c_str());
    profile.WriteProfileInt("Browser", ("LocalDesktopReadOnly" + n).c_str(), 0);
    profile.WriteProfileInt("Browser", ("LocalDesktopColor" + n).c_str(), 0);
  }
  for (const char* flag :
       {"FirstRunCopyAppData", "FirstRunUpdateCheck", "FirstRunConvert", "FirstRunCopySamples"})
    profile.WriteProfileInt("Browser", flag, 1);
  profile.WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1280);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 1000);
  profile.WriteProfileInt("Browser", "MainFrameMaximized", 0);

  const std::string program = fs::path(argv[0]).parent_path().string() + "/bench_quillary";
  const std::string report = base + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  bool withManager = OnPath("pcmanfm");
  if (!withManager) std::printf("pcmanfm is not installed: no file manager to compare with\n");

  // The first start in a fresh home builds the font cache: not counted.
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");
  profile.WriteProfileString(
      "Browser", "CurrentDesktopPath",
      WinPath(base + "/desktops/desk" + std::to_string(sizes[0]) + "/docs").c_str());
  // For profiling: the prepared profile is kept and the program is left to
  // be started by hand (HOME and the XDG folders as above).
  if (std::getenv("QUILLARY_BENCH_PREPARE_ONLY")) {
    std::printf("prepared in %s\n", base.c_str());
    return 0;
  }
  RunProgram(program, report, sizes[0]);

  std::vector<double> perDocument;
  for (size_t s = 0; s < sizes.size(); ++s) {
    const int count = sizes[s];
    const std::string folder = base + "/desktops/desk" + std::to_string(count);
    const std::string pictures = folder + "/docs";
    profile.WriteProfileString("Browser", "CurrentDesktopPath", WinPath(folder + "/docs").c_str());
    std::vector<double> firsts, lasts, shares, raws, ratios, managers, managerRatios;
    double peak = 0;
    int inSight = 0;
    for (int i = 0; i < pairs; ++i) {
      ProgramRun run;
      double raw = 0, manager = 0;
      auto program_ = [&] { run = RunProgram(program, report, count); };
      auto raw_ = [&] {
        raw = RawRead(folder + "/qx7.mdb", folder + "/qx7thumb.mdb", folderNos[s], count,
                      inSight > 0 ? inSight : 40);
      };
      auto manager_ = [&] {
        if (withManager) manager = RunFileManager("pcmanfm", base + "/fm", pictures);
        // A file manager that made no thumbnails is not asked again.
        if (manager <= 0) withManager = false;
      };
      if (i % 2 == 0) {
        program_();
        raw_();
        manager_();
      } else {
        manager_();
        raw_();
        program_();
      }
      inSight = run.inSight;
      const double share = run.last - run.first;
      firsts.push_back(run.first);
      lasts.push_back(run.last);
      shares.push_back(share);
      raws.push_back(raw);
      ratios.push_back(share / raw);
      if (manager > 0) {
        managers.push_back(manager);
        managerRatios.push_back(run.last / manager);
      }
      peak = std::max(peak, run.peakMb);
    }
    const double share = Median(shares);
    const double ratio = Median(ratios);
    perDocument.push_back(share * 1000.0 / count);
    std::printf(
        "%d documents: the program's start to first paint %.1f ms, to last paint %.1f ms; folder "
        "(first to last paint) %.1f ms with %d thumbnails in sight; raw SQLite read of the rows "
        "with %d thumbnails decoded %.1f ms; ratio %.2f (pairs %.2f-%.2f, n=%d); goal at most "
        "1.5x and under 300 ms: %s; peak memory %.1f MB\n",
        count, Median(firsts), Median(lasts), share, inSight, inSight, Median(raws), ratio,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), pairs,
        ratio <= 1.5 && share < 300 ? "met" : "NOT MET", peak);
    if (managers.empty())
      std::printf("%d documents: no figure of pcmanfm (not installed, or no thumbnails made)\n",
                  count);
    else
      std::printf(
          "%d documents: pcmanfm from start to its last thumbnail %.1f ms; the program's start "
          "to last paint against it %.2fx (pairs %.2f-%.2f)\n",
          count, Median(managers), Median(managerRatios),
          *std::min_element(managerRatios.begin(), managerRatios.end()),
          *std::max_element(managerRatios.begin(), managerRatios.end()));
    if (count == 16000 || sizes.size() == 1)
      std::printf("peak memory at %d documents %.1f MB; goal under 250 MB: %s\n", count, peak,
                  peak < 250 ? "met" : "NOT MET");
    PrintLoad();
  }
  // The program's start-up and restore are a constant part of the folder
  // share: the cost of each further document shows as the slope between
  // sizes, the same at every size when the display grows linearly.
  if (perDocument.size() > 1) {
    std::printf("folder time per further document:");
    for (size_t s = 1; s < sizes.size(); ++s) {
      const double slope = (perDocument[s] * sizes[s] - perDocument[s - 1] * sizes[s - 1]) /
                           (sizes[s] - sizes[s - 1]);
      std::printf(" %d-%d: %.1f us;", sizes[s - 1], sizes[s], slope);
    }
    std::printf("\n");
  }
  fs::remove_all(base);
  return 0;
}
