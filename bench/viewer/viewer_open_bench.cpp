// A double click on a page in the program users run, to the screen settled:
// a folder of 300-dpi A4 pages (JPEG files registered by the program's own
// registration) is shown by the main program with its paint probe
// (bench/app); once it has settled the probe opens the first page as a
// double click on its picture does. Timed from that moment: the first
// paint of the viewer's page, and the screen's final look (the X damage of
// the root window watched and the screen read after each drawing, until
// its look has not changed for 1.5 s), by when the viewer's panes, its
// thumbnail strip and its information are painted too. The peer is one
// vipsthumbnail process making the same page at the size of the viewer's
// page window (tools/deps/bench/viewer.txt).
//
// Sides alternate in pairs; printed are medians, the range of the pair
// ratios and the machine's load.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_viewer_open [pairs] [pages]
// (default 5 pairs, 12 pages).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_desktop.h"
#include "bench/bench_photos.h"
#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "bench/screen_watch.h"
#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

namespace {

namespace img = platform::imaging;
namespace fs = std::filesystem;
using bench::Median;
using bench::ScreenNowNs;

// One vipsthumbnail process making the page at the given size; seconds.
double VipsRun(const std::string& page, int width, int height, const std::string& out) {
  return bench::TimedRun({"vipsthumbnail", "--size",
                          std::to_string(width) + "x" + std::to_string(height), "-o",
                          out + "/%s.png", page});
}

struct OpenRun {
  double page = 0;    // s from the double click to the page's first paint
  double screen = 0;  // s to the screen's final look
  int width = 0, height = 0;
};

OpenRun RunProgram(bench::CScreenWatch& watch, const std::string& program,
                   const std::string& report, int documents) {
  const std::string times = report + ".open";
  fs::remove(report);
  fs::remove(times);
  const long long start = ScreenNowNs();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  long long opened = 0, painted = 0;
  OpenRun run;
  auto read = [&] {
    std::ifstream in(times);
    return static_cast<bool>(in >> opened >> painted >> run.width >> run.height) && opened > 0 &&
           painted > 0;
  };
  const long long settled = watch.Settle(child, start, 1'500'000'000LL, 60'000'000'000LL, read);
  const bool done = read();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!done || settled < opened) {
    std::fprintf(stderr, "the program did not open the page (folder of %d)\n", documents);
    std::exit(1);
  }
  if (std::getenv("QUILLARY_BENCH_TRACE"))
    std::fprintf(stderr, "opened at %.1f ms, page painted at %.1f ms, settled at %.1f ms\n",
                 (opened - start) / 1e6, (painted - start) / 1e6, (settled - start) / 1e6);
  run.page = (painted - opened) / 1e9;
  run.screen = (settled - opened) / 1e9;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 12;
  bench::CScreenWatch watch;
  const std::string base = bench::MakeRunFolder(
      "quillary-open-bench", {"/home", "/data", "/config", "/run", "/desk", "/desk/docs", "/vips"});
  if (base.empty()) return 2;
  bench::UsePrivateHome(base);
  fs::create_directories(base + "/config/gtk-3.0");
  std::ofstream(base + "/config/gtk-3.0/settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";

  CProfile profile = bench::ProgramSettings();
  CFilingStore& store = TheFilingStore();
  InstallDocumentImport(store);
  TheImportSettings().ImportAutoOcr = 0;
  profile.WriteProfileInt("Browser", "KankyoImportAutoOcr", 0);

  std::vector<std::string> files;
  for (int i = 0; i < pages; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/docs/page_%03d.jpg", i);
    files.push_back(base + "/desk" + name);
    bench::WriteA4Page(files.back(), img::kFormatJpeg, 24,
                       0x203040u + 0x0B0705u * static_cast<unsigned>(i), 300);
  }
  const bench::LocalDesktop opened = bench::OpenNewLocalDesktop(store, base + "/desk");
  FolderRecord record;
  record.Path = "docs";
  record.NodeKind = KIND_LOCAL_FOLDER;
  record.RegistrationNo = opened.number;
  if (store.FindFolderByPath(nullptr, record, false) != 0 ||
      store.SyncFolderWithDisk(nullptr, record, 1)) {
    std::fprintf(stderr, "the pages could not be registered\n");
    return 1;
  }
  store.CloseDesktop(0);
  bench::WriteLocalDesktop(profile, 0, opened.mainFile, opened.localDb, bench::Win(base + "/desk"));
  bench::SkipFirstRun(profile);
  bench::PlaceMainFrame(profile);
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", bench::Win(base + "/desk/docs").c_str());

  const char* other = std::getenv("QUILLARY_BENCH_PROGRAM");
  const std::string program =
      other && *other ? other : fs::path(argv[0]).parent_path().string() + "/bench_quillary";
  const std::string report = base + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  setenv("QUILLARY_BENCH_DOCUMENTS", std::to_string(pages).c_str(), 1);
  setenv("QUILLARY_BENCH_STAY", "1", 1);
  setenv("QUILLARY_BENCH_OPEN", "1", 1);

  // For profiling: the prepared profile is kept and the program is left to
  // be started by hand (HOME and the XDG folders as above).
  if (std::getenv("QUILLARY_BENCH_PREPARE_ONLY")) {
    std::printf("prepared in %s\n", base.c_str());
    return 0;
  }
  // The first start in a fresh home builds the font cache: not counted.
  RunProgram(watch, program, report, pages);
  std::vector<double> screens, shown, peers, ratios, pageRatios;
  OpenRun run;
  for (int i = 0; i < pairs; ++i) {
    double peer = 0;
    auto ours = [&] { run = RunProgram(watch, program, report, pages); };
    auto theirs = [&] {
      peer = VipsRun(files[0], std::max(run.width, 64), std::max(run.height, 64), base + "/vips");
    };
    if (i % 2 == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
    if (peer <= 0) {
      std::printf("vipsthumbnail failed (tools/install-deps bench)\n");
      return 1;
    }
    screens.push_back(run.screen);
    shown.push_back(run.page);
    peers.push_back(peer);
    ratios.push_back(run.screen / peer);
    pageRatios.push_back(run.page / peer);
  }
  const double ratio = Median(ratios);
  std::printf(
      "double click on a 300-dpi A4 page: page painted %.3f s, screen settled %.3f s; "
      "vipsthumbnail making the page at %dx%d %.3f s; settled %.2fx (pairs %.2f-%.2f), page "
      "%.2fx (pairs %.2f-%.2f), n=%d; goal settled at most 1.5x: %s\n",
      Median(shown), Median(screens), run.width, run.height, Median(peers), ratio,
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), Median(pageRatios),
      *std::min_element(pageRatios.begin(), pageRatios.end()),
      *std::max_element(pageRatios.begin(), pageRatios.end()), pairs,
      ratio <= 1.5 ? "met" : "NOT MET");
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("load %.2f %.2f %.2f on %ld processors\n", load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
