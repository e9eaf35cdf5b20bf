// Showing a folder of photos with thumbnails in the program users run,
// against a file manager showing the same folder (pcmanfm, tools/deps/bench).
// The folder's photos (640 x 480 JPEG files, each a different picture) are
// registered by the program's own registration (the folder synchronisation
// with the document import, as the program installs it; the settings' limit
// of 2000 documents a folder is lifted for it), so the thumbnails, titles
// and positions are those a user's folder has. The main program
// (with its paint probe) starts on a profile whose saved desktop holds the
// folder and restores it.
//
// The file manager shows the folder in its thumbnail view, its thumbnails
// as wide as the program's pictures (96 pixels); it makes them from the
// photos at each start (it keeps none in its cache), so each of its runs
// reports how many of the photos it read, watched by the kernel
// (inotify) at no cost to it.
//
// Both sides are timed the same way from their start: the screen is
// watched (the X damage of the root window, the screen read again after
// each drawing) until its look has not changed for 1.5 s; the times are
// those of the drawing that first changed the screen's look and of the one
// that gave it its final look, so everything in sight, thumbnails included,
// is painted by then. The program's probe also reports its first paint and
// the last paint of a thumbnail in sight with its picture, which only the
// program sees (context, not the result); both sides' windows are 1280 x
// 1000 at the top left.
// Folders of 2000, 4000, 8000 and 16000 documents show whether the cost
// grows linearly; the peak memory of the program is reported for each.
// Sides alternate within each pair; printed are medians, the range of the
// pair ratios and the machine's load.
//
// The folder is shown in the view mode it keeps: by default the
// thumbnails, or the mode given (6 the thumbnails with the list, 7 the
// list).
//
// Reading the figures: the program's splash window (750 ms, as the program
// shows it at every start) lies over the middle of the screen; its close
// uncovers what lay under it and so counts in the program's screen.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_browser [pairs] [documents] [view mode]
// (default 5 pairs at each of the four sizes, the thumbnails).
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_desktop.h"
#include "bench/bench_photos.h"
#include "bench/bench_program.h"
#include "bench/screen_watch.h"
#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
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

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s failed: %s\n", what,
               platform::text::ToUtf8Lossy(TheFilingStore().Db().GetErrorText()).c_str());
  std::exit(1);
}

constexpr long long kQuietNs = 1'500'000'000LL;
constexpr long long kCapNs = 60'000'000'000LL;

// The blinking text cursor is no content: both sides' toolkit is told not
// to blink it (their own settings file in their home).
void WriteToolkitSettings(const std::string& configHome) {
  fs::create_directories(configHome + "/gtk-3.0");
  std::ofstream(configHome + "/gtk-3.0/settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
}

struct ProgramRun {
  double screen = 0;     // ms from the start to the screen's final look
  double change = 0;     // to the screen's first change
  double first = 0;      // to the main frame's first paint (the probe)
  double thumbnail = 0;  // to the last paint of a thumbnail in sight (the probe)
  double peakMb = 0;
  int shown = 0, inSight = 0;
};

ProgramRun RunProgram(bench::CScreenWatch& watch, const std::string& program,
                      const std::string& report, int documents) {
  fs::remove(report);
  setenv("QUILLARY_BENCH_DOCUMENTS", std::to_string(documents).c_str(), 1);
  setenv("QUILLARY_BENCH_STAY", "1", 1);
  const long long start = NowNs();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const long long settled = watch.Settle(child, start, kQuietNs, kCapNs);
  // The probe reports once the view has settled as it sees it.
  for (int i = 0; i < 600 && !fs::exists(report); ++i) usleep(50000);
  usleep(50000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  long long first = 0, last = 0, thumbnail = 0;
  long kb = 0, kind = 0, number = 0;
  ProgramRun run;
  std::ifstream in(report);
  if (!(in >> first >> last >> kb >> run.shown >> run.inSight >> kind >> number >> thumbnail) ||
      run.shown < documents || settled == 0) {
    std::fprintf(stderr, "the program did not show the folder of %d documents\n", documents);
    std::exit(1);
  }
  run.screen = (settled - start) / 1e6;
  run.change = (watch.FirstChange() - start) / 1e6;
  run.first = (first - start) / 1e6;
  run.thumbnail = (thumbnail - start) / 1e6;
  run.peakMb = kb / 1024.0;
  return run;
}

// The files of a folder that were opened while it was watched, as the
// kernel reports them (read on a thread of its own: the queue of reports is
// shorter than three opens of 16000 files). -1 when a report was lost.
class COpenedFiles {
 public:
  explicit COpenedFiles(const std::string& folder) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) < 0) {
      m_lost = true;
      return;
    }
    m_reader = std::thread([this] {
      while (!m_stop) {
        pollfd wait{m_fd, POLLIN, 0};
        poll(&wait, 1, 20);
        Read();
      }
      Read();
    });
  }
  ~COpenedFiles() {
    Stop();
    if (m_fd >= 0) close(m_fd);
  }
  int Stop() {
    m_stop = true;
    if (m_reader.joinable()) m_reader.join();
    return m_lost ? -1 : static_cast<int>(m_names.size());
  }

 private:
  void Read() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = read(m_fd, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) m_lost = true;
        if (event->len > 0 && !(event->mask & IN_ISDIR)) m_names.insert(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int m_fd = -1;
  std::thread m_reader;
  std::atomic<bool> m_stop{false};
  bool m_lost = false;
  std::set<std::string> m_names;
};

// The file manager showing the folder in its thumbnail view, in a window of
// the program's size, from its start to its screen's final look (ms); the
// first change of the screen in `change` and the number of photos it read
// to make their thumbnails in `made` (-1 when that is not known). 0 when it
// cannot be run.
double RunFileManager(bench::CScreenWatch& watch, const std::string& manager,
                      const std::string& home, const std::string& pictures, int* made,
                      double* change) {
  const std::string cache = home + "/.cache/thumbnails";
  fs::remove_all(cache);
  bench::ConfigurePcmanfm(home);
  WriteToolkitSettings(home + "/.config");
  COpenedFiles opened(pictures);
  const long long start = NowNs();
  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    execlp(manager.c_str(), manager.c_str(), "--no-desktop", pictures.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  const long long settled = watch.Settle(child, start, kQuietNs, kCapNs);
  *change = watch.FirstChange() ? (watch.FirstChange() - start) / 1e6 : 0;
  // It does not end on SIGTERM while it makes thumbnails.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  *made = opened.Stop();
  return settled ? (settled - start) / 1e6 : 0;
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
  std::printf("load %.2f %.2f %.2f on %ld processors\n", load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
}

double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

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
  bench::CScreenWatch watch;

  const std::string base =
      bench::MakeRunFolder("quillary-browser-bench",
                           {"/home", "/data", "/config", "/run", "/desktops", "/fm", "/fm/run"});
  if (base.empty()) return 2;
  bench::UsePrivateHome(base);
  WriteToolkitSettings(base + "/config");

  // One local desktop per size; its folder "docs" holds the photos, which
  // the program's registration files as documents.
  CProfile profile = bench::ProgramSettings();
  CFilingStore& store = TheFilingStore();
  InstallDocumentImport(store);
  TheImportSettings().ImportAutoOcr = 0;
  // The settings allow at most 2000 documents to be registered into one
  // folder; folders of more are filed by the same registration here.
  FilingStoreHooks hooks = store.Hooks();
  hooks.folderDocumentLimit = [] { return 1 << 30; };
  store.SetHooks(hooks);
  profile.WriteProfileInt("Browser", "KankyoImportAutoOcr", 0);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string folder = base + "/desktops/desk" + std::to_string(sizes[i]);
    mkdir(folder.c_str(), 0700);
    const bench::LocalDesktop opened = bench::OpenNewLocalDesktop(store, folder);
    const LONG number = opened.number;
    mkdir((folder + "/docs").c_str(), 0700);
    bench::WritePhotos(sizes[i], folder + "/docs");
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
    const long long registering = NowNs();
    if (store.SyncFolderWithDisk(nullptr, record, 1)) Fail("registration");
    LONG registered = 0;
    store.Db().CountFolderDocuments(record.FolderNo, &registered);
    if (registered != sizes[i]) {
      std::fprintf(stderr, "registered %ld of %d photos\n", static_cast<long>(registered),
                   sizes[i]);
      return 1;
    }
    std::printf("%d photos registered by the program's registration in %.1f s\n", sizes[i],
                (NowNs() - registering) / 1e9);
    store.CloseDesktop(0);
    bench::WriteLocalDesktop(profile, static_cast<int>(i), opened.mainFile, opened.localDb,
                             bench::Win(folder));
  }
  bench::SkipFirstRun(profile);
  bench::PlaceMainFrame(profile);

  // Another build of the probe program may be named (QUILLARY_BENCH_PROGRAM),
  // to set figures of two versions side by side.
  const char* other = std::getenv("QUILLARY_BENCH_PROGRAM");
  const std::string program =
      other && *other ? other : fs::path(argv[0]).parent_path().string() + "/bench_quillary";
  const std::string report = base + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  bool withManager = OnPath("pcmanfm");
  if (!withManager) std::printf("pcmanfm is not installed: no file manager to compare with\n");

  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");
  // For profiling: the prepared profile is kept and the program is left to
  // be started by hand (HOME and the XDG folders as above).
  if (std::getenv("QUILLARY_BENCH_PREPARE_ONLY")) {
    profile.WriteProfileString(
        "Browser", "CurrentDesktopPath",
        bench::Win(base + "/desktops/desk" + std::to_string(sizes[0]) + "/docs").c_str());
    std::printf("prepared in %s\n", base.c_str());
    return 0;
  }

  for (size_t s = 0; s < sizes.size(); ++s) {
    const int count = sizes[s];
    const std::string folder = base + "/desktops/desk" + std::to_string(count);
    const std::string pictures = folder + "/docs";
    profile.WriteProfileString("Browser", "CurrentDesktopPath",
                               bench::Win(folder + "/docs").c_str());
    // The first start in a fresh home builds the font cache, and the first
    // show of a folder places its new documents: neither is counted; nor is
    // the file manager's first look at the folder.
    RunProgram(watch, program, report, count);
    int made = 0;
    double managerChange = 0;
    if (withManager &&
        RunFileManager(watch, "pcmanfm", base + "/fm", pictures, &made, &managerChange) <= 0)
      withManager = false;
    std::vector<double> screens, changes, firsts, thumbnails, managers, managerChanges, ratios,
        changeRatios;
    double peak = 0;
    int inSight = 0;
    for (int i = 0; i < pairs; ++i) {
      ProgramRun run;
      double manager = 0;
      auto program_ = [&] { run = RunProgram(watch, program, report, count); };
      auto manager_ = [&] {
        if (withManager)
          manager = RunFileManager(watch, "pcmanfm", base + "/fm", pictures, &made, &managerChange);
      };
      if (i % 2 == 0) {
        program_();
        manager_();
      } else {
        manager_();
        program_();
      }
      inSight = run.inSight;
      screens.push_back(run.screen);
      changes.push_back(run.change);
      firsts.push_back(run.first);
      thumbnails.push_back(run.thumbnail);
      peak = std::max(peak, run.peakMb);
      if (manager > 0) {
        managers.push_back(manager);
        managerChanges.push_back(managerChange);
        ratios.push_back(run.screen / manager);
        changeRatios.push_back(run.change / managerChange);
      }
    }
    std::printf(
        "%d documents: the program's start to its screen's first change %.1f ms, to its final "
        "look %.1f ms (probe, context: first paint %.1f ms, last thumbnail in sight painted "
        "%.1f ms, %d thumbnails in sight); peak memory %.1f MB\n",
        count, Median(changes), Median(screens), Median(firsts), Median(thumbnails), inSight, peak);
    if (managers.empty()) {
      std::printf("%d documents: no figure of pcmanfm (not installed, or it did not show)\n",
                  count);
    } else {
      std::printf(
          "%d documents: pcmanfm from its start to its screen's first change %.1f ms, to its "
          "final look %.1f ms (it read %d of the %d photos to make their thumbnails, shown 96 "
          "pixels wide as the program's); the program against it, both watched on "
          "the screen: final look %.2fx (pairs %.2f-%.2f), first change %.2fx (pairs "
          "%.2f-%.2f), n=%d; goal final look at most 1x: %s\n",
          count, Median(managerChanges), Median(managers), made, count, Median(ratios),
          Least(ratios), Most(ratios), Median(changeRatios), Least(changeRatios),
          Most(changeRatios), pairs, Median(ratios) <= 1.0 ? "met" : "NOT MET");
    }
    PrintLoad();
    std::fflush(stdout);
  }
  fs::remove_all(base);
  return 0;
}
