// A double click on a page in the program users run, to the screen settled:
// a folder of 300-dpi A4 pages (JPEG files registered by the program's own
// registration) is shown by the main program with its paint probe
// (bench/app); once it has settled, the probe tells where the first page's
// picture lies and a second later the benchmark double-clicks it through
// the X server's input, as a user's mouse does. Timed from that click,
// watched on the screen (the X damage of the root window, the screen read
// after each drawing): its first change and its final look (no change for
// 1.5 s), by when the viewer's page, panes, thumbnail strip and
// information are painted. The probe's first paint of the page is context. The peer is one
// vipsthumbnail process making the same page at the size of the viewer's
// page window (tools/deps/bench/viewer.txt).
//
// Sides alternate in pairs; printed are medians, the range of the pair
// ratios and the machine's load.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_viewer_open [pairs] [pages]
// (default 5 pairs, 12 pages).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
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
  double change = 0;  // s from the double click to the screen's first change
  double screen = 0;  // s to the screen's final look
  double page = 0;    // to the page's first paint (the probe's, context)
  int width = 0, height = 0;
};

// A double click of the first button where the pointer is put, sent as the
// X server's own input; the monotonic ns of the second release.
long long DoubleClick(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "the display has no input extension\n");
    std::exit(2);
  }
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  usleep(100000);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    if (i == 0) usleep(60000);
  }
  const long long at = ScreenNowNs();
  XCloseDisplay(display);
  return at;
}

OpenRun RunProgram(bench::CScreenWatch& watch, const std::string& program,
                   const std::string& report, int documents) {
  const std::string times = report + ".open", place = report + ".place";
  fs::remove(report);
  fs::remove(times);
  fs::remove(place);
  const long long start = ScreenNowNs();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto fail = [&](const char* what) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::fprintf(stderr, "the program %s (folder of %d)\n", what, documents);
    std::exit(1);
  };
  // The folder shown and settled, the probe telling where its first page's
  // picture lies; a second later, as a user's would, the double click.
  int x = 0, y = 0;
  auto placed = [&] {
    std::ifstream in(place);
    return static_cast<bool>(in >> x >> y);
  };
  watch.Settle(child, start, 1'500'000'000LL, 60'000'000'000LL, placed);
  if (!placed()) fail("did not show the folder");
  usleep(1000000);
  const long long clicked = DoubleClick(x, y);
  long long opened = 0, painted = 0;
  OpenRun run;
  auto read = [&] {
    std::ifstream in(times);
    return static_cast<bool>(in >> opened >> painted >> run.width >> run.height) && opened > 0 &&
           painted > 0;
  };
  const long long settled =
      watch.Settle(child, clicked, 1'500'000'000LL, 60'000'000'000LL, read);
  const bool done = read();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (!done || settled < clicked) fail("did not open the page");
  if (std::getenv("QUILLARY_BENCH_TRACE"))
    std::fprintf(stderr,
                 "clicked at %.1f ms; from it: first change %.1f ms, page painted %.1f ms, "
                 "settled %.1f ms\n",
                 (clicked - start) / 1e6, (watch.FirstChange() - clicked) / 1e6,
                 (painted - clicked) / 1e6, (settled - clicked) / 1e6);
  run.change = (watch.FirstChange() - clicked) / 1e9;
  run.page = (painted - clicked) / 1e9;
  run.screen = (settled - clicked) / 1e9;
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
  auto printLoad = [](const char* when) {
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load %s: %.2f %.2f %.2f on %ld processors\n", when, load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
  };
  printLoad("before");
  std::vector<double> screens, changes, shown, peers, ratios, changeRatios;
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
    std::printf("pair %d: program first change %.3f s, settled %.3f s; vipsthumbnail %.3f s%s\n",
                i + 1, run.change, run.screen, peer, i % 2 ? " (vipsthumbnail first)" : "");
    screens.push_back(run.screen);
    changes.push_back(run.change);
    shown.push_back(run.page);
    peers.push_back(peer);
    ratios.push_back(run.screen / peer);
    changeRatios.push_back(run.change / peer);
  }
  printLoad("after");
  const double ratio = Median(ratios);
  std::printf(
      "double click on a 300-dpi A4 page, watched on the screen: first change %.3f s, screen "
      "settled %.3f s (probe, context: page painted %.3f s); vipsthumbnail making the page at "
      "%dx%d %.3f s; settled %.2fx (pairs %.2f-%.2f), first change %.2fx (pairs %.2f-%.2f), "
      "n=%d; goal settled at most 1.2x: %s\n",
      Median(changes), Median(screens), Median(shown), run.width, run.height, Median(peers),
      ratio, *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), Median(changeRatios),
      *std::min_element(changeRatios.begin(), changeRatios.end()),
      *std::max_element(changeRatios.begin(), changeRatios.end()), pairs,
      ratio <= 1.2 ? "met" : "NOT MET");
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
