// Ten feeder pages at 300 dpi: the scan button to the new stack in the
// desktop, against scanimage --batch of the same pages and area plus the
// program's own import of those files (handed to the running program as a
// later start does), in alternating pairs on one running program.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/quillary_app.h"
#include "bench/bench_support.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "platform/registry/ini.h"
#include "platform/sys/sysapi.h"
#include "platform/ui/app.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/winuser.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "tests/app/app_test_env.h"
#include "tests/e2e/x_input.h"

// Prepares a private home with its own SANE configuration, profile and filing desktop, starts the
// quillary program on it, and drives that program from outside with posted messages and X clicks.
// Both sides of a round run until Documents, which reads the program's database directly, reports
// ten items more than before. The environment, settings and desktop have to be in place before
// CreateProcess starts the program. A step that times out ends the rounds, and the medians are
// taken from the times collected so far.
extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 10;
constexpr const char* kSheetTitle = "スキャナ取り込み ： [test:0]";

// Opens a fresh read-only connection on each call, so it counts only what the program has
// committed. Gives -1 when the database can't be opened or the query fails.
int Documents(const std::string& db) {
  sqlite3* handle = nullptr;
  int n = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The program may be writing at this moment: wait up to 5 s for its lock instead of failing at
    // once.
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM ItemMST WHERE ItemType <> 1", -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  // SQLite can hand out a handle even when opening fails, so the close stands outside the success
  // branch.
  sqlite3_close(handle);
  return n;
}

void Pump(double seconds) {
  const double end = bench::Now() + seconds;
  while (bench::Now() < end) {
    platform::ui::PumpWaitingMessages();
    Sleep(10);
  }
}

// Asks `done` about every 20 ms, so a measured time can be late by about that much. `done` may act
// as well as test: the click on the sheet is made inside one.
bool WaitFor(const std::function<bool()>& done, double seconds) {
  const double end = bench::Now() + seconds;
  while (bench::Now() < end) {
    if (done()) return true;
    platform::ui::PumpWaitingMessages();
    Sleep(20);
  }
  // One last look, for a condition that came true during the final sleep.
  return done();
}

// Returns the raw wait status, not the exit code (exit code 1 comes back as 256), or -1 when
// nothing was started. The arguments are taken by value because argv needs writable strings that
// live until the spawn.
int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that isn't a number gives 0 rounds, and the run then ends with status 1 for want
  // of times.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  // Taken from the running binary, not the working directory: quillary is expected beside this
  // benchmark.
  const std::string programDir = fs::canonical("/proc/self/exe").parent_path().string();
  setenv("QUILLARY_PROGRAM_DIR", programDir.c_str(), 1);
  char* toolkitArgs[] = {argv[0], nullptr};
  if (!platform::ui::StartToolkit(1, toolkitArgs)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  app_test::CAppWorld world;
  setenv("HOME", world.Posix().c_str(), 1);
  setenv("XDG_DATA_HOME", world.Posix("share").c_str(), 1);
  fs::create_directories(world.Posix("sane"));
  // Only SANE's test backend is listed, so no real scanner can answer. The temporary stream closes
  // at the end of the statement, which puts the file on disk before anyone reads it.
  std::ofstream(world.Posix("sane/dll.conf")) << "test\n";
  std::ofstream(world.Posix("sane/test.conf")) << "number_of_devices 1\ntest-picture \"Grid\"\n";
  setenv("SANE_CONFIG_DIR", world.Posix("sane").c_str(), 1);

  CProfile& profile = world.Profile();
  profile.WriteProfileInt("Browser", "FirstRunUpdateCheck", 1);
  profile.WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);
  // The clicks below use fixed coordinates, so the frame gets a fixed size and corner.
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1200);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 900);
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  // The scanner sheet opens on feeder scanning, grey, 300 dpi, full area.
  fs::create_directories(world.Posix("share/Veltrasoft/Quillary"));
  const std::string ini = world.Win("share\\Veltrasoft\\Quillary\\TwainScanner.ini");
  WritePrivateProfileString("SCANNER SET", "SCANNER TYPE", "1", ini.c_str());
  WritePrivateProfileString("PARTWAIN", "DEFAULT SOURCE", "test:0", ini.c_str());
  WritePrivateProfileString("TabScanPanel", "ScanMode", "ADFスキャン", ini.c_str());
  WritePrivateProfileString("TabScanPanel", "ScanType", "1", ini.c_str());
  WritePrivateProfileString("TabScanPanel", "DPI", "300", ini.c_str());

  const std::string db = world.Posix("docs/Filing/qx7.mdb");
  fs::create_directories(world.Posix("docs/Filing"));
  {
    // The desktop is made in this process through the store.
    CFilingStore& store = TheFilingStore();
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = world.Win("docs\\Filing\\qx7.mdb");
    registration->LocalDBName = "Local001.mdb";
    registration->Volume = world.Win("docs\\Filing");
    if (store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)) != 0 ||
        !store.OpenDesktop(KIND_LOCAL_DESKTOP, 1, 0)) {
      std::fprintf(stderr, "desktop not made\n");
      return 2;
    }
    // Let go of the desktop here before the program opens the same files.
    store.CloseDesktop(0);
    store.FreeDesktopRegistrations();
  }
  const std::string managementFile = world.Win("docs\\Filing\\qx7.mdb");
  profile.WriteProfileString("Browser", "LocalDesktopPath0", managementFile.c_str());
  profile.WriteProfileString("Browser", "LocalDesktopLocalDBName0", "Local001.mdb");
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath", managementFile.c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "1");

  // Quoted so that a path with spaces stays one argument, and kept in a string because
  // CreateProcess takes a writable command line.
  std::string line = "\"" + bench::Win(programDir + "/quillary") + "\"";
  STARTUPINFO startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    std::fprintf(stderr, "quillary not started\n");
    return 2;
  }
  HWND frame = nullptr;
  WaitFor([&] { return (frame = FindRunningMainFrame()) != nullptr; }, 60);
  if (!frame) return 2;
  Pump(3);
  e2e::CXInput input;

  std::vector<double> scans, baselines;
  for (int r = 0; r < rounds; ++r) {
    // The program's scan.
    int before = Documents(db);
    // The scan's time includes opening the sheet and the 0.3 s pause below.
    double t0 = bench::Now();
    PostMessage(frame, WM_COMMAND, resources::cmd::ID_SCAN, 0);
    HWND sheet = nullptr;
    if (!WaitFor([&] { return (sheet = FindWindow(nullptr, kSheetTitle)) != nullptr; }, 60)) {
      std::fprintf(stderr, "no sheet\n");
      break;
    }
    Pump(0.3);  // the sheet drawn once, as a user would see it
    auto click = [&input](POINT at) {
      input.MoveTo(at.x, at.y);
      input.Button(1, true);
      input.Button(1, false);
    };
    click(POINT{905, 306});  // スキャン
    // 終了 answers once the pages are read (only the cancel button works
    // during the scan): the user's click as soon as it does.
    if (!WaitFor(
            [&] {
              // Looks for the sheet before clicking, so no click is sent once it is seen to be
              // gone. With the 0.1 s here and the 20 ms in WaitFor, a click comes roughly every
              // 120 ms.
              if (!FindWindow(nullptr, kSheetTitle)) return true;
              click(POINT{890, 847});
              Pump(0.1);
              return false;
            },
            300)) {
      std::fprintf(stderr, "scan round %d: the sheet stays\n", r);
      break;
    }
    // The closed sheet isn't the finish: the clock runs on until the pages are filed as documents.
    if (!WaitFor([&] { return Documents(db) >= before + kPages; }, 300)) {
      std::fprintf(stderr, "scan round %d: %d documents\n", r, Documents(db) - before);
      break;
    }
    scans.push_back(bench::Now() - t0);

    // scanimage of the same pages, then the program's import of the files.
    const std::string folder = world.Posix("batch" + std::to_string(r));
    fs::create_directories(folder);
    before = Documents(db);
    t0 = bench::Now();
    // Spawn waits for scanimage to end, so all scanning is done before the import starts.
    // scanimage puts the page number in place of %d, counting from 1, which gives the names p1.tif
    // to p10.tif used below.
    Spawn({"scanimage",
           "-d",
           "test:0",
           "--source",
           "Automatic Document Feeder",
           "--mode",
           "Gray",
           "--resolution",
           "300",
           "-l",
           "0",
           "-t",
           "0",
           "-x",
           "200",
           "-y",
           "200",
           "--batch=" + folder + "/p%d.tif",
           "--batch-count=" + std::to_string(kPages),
           "--format=tiff"});
    // One command line with all ten files, so the import costs a single program start.
    std::string handover = "\"" + bench::Win(programDir + "/quillary") + "\"";
    for (int n = 1; n <= kPages; ++n)
      handover += " \"" + bench::Win(folder + "/p" + std::to_string(n) + ".tif") + "\"";
    PROCESS_INFORMATION later{};
    CreateProcess(nullptr, handover.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                  &later);
    if (!WaitFor([&] { return Documents(db) >= before + kPages; }, 300)) {
      std::fprintf(stderr, "baseline round %d: %d documents\n", r, Documents(db) - before);
      break;
    }
    baselines.push_back(bench::Now() - t0);
    // `later` was zeroed, so a null handle means that no process was started. This wait comes
    // after the time was taken and doesn't count.
    if (later.hProcess) {
      WaitForSingleObject(later.hProcess, 10000);
      CloseHandle(later.hProcess);
      CloseHandle(later.hThread);
    }
    std::printf("round %d: scan %.2f s, scanimage + import %.2f s\n", r, scans.back(),
                baselines.back());
    std::fflush(stdout);
  }
  // Ask the program to close by itself first, and end it by force only after 30 s.
  PostMessage(frame, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 9);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (std::getenv("BENCH_SCAN_LIST"))
    for (const auto& entry : fs::directory_iterator(world.Posix("docs/Filing")))
      std::printf("%s %ju\n", entry.path().filename().c_str(),
                  static_cast<std::uintmax_t>(entry.is_regular_file() ? entry.file_size() : 0));
  // A baseline that fails in round 3 leaves three scan times and two baselines. Each median uses
  // its own list, so one of each is enough.
  if (scans.empty() || baselines.empty()) return 1;
  const double scan = bench::Median(scans), baseline = bench::Median(baselines);
  std::printf(
      "median: scan button to the new stack %.2f s, scanimage --batch + import %.2f s, "
      "ratio %.2f (goal at most 1.2)\n",
      scan, baseline, scan / baseline);
  return 0;
}
