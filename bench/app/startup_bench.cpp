// Start-up of the main program on a profile with ten registered local
// desktops, each with its database files, the first of them saved as the
// desktop to restore: the time to the first paint of the main frame and to
// its last paint (the saved desktop restored and shown). Prints each run's
// times and peak memory, their medians and the machine's load.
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
#include "platform/fs/fileapi.h"
#include "platform/registry/profile.h"
#include "store/filing_store.h"

namespace {

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

std::string WinPath(const std::string& posix) {
  std::string path = "Z:" + posix;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  char root[] = "/tmp/quillary-startup-bench-XXXXXX";
  if (!mkdtemp(root)) return 2;
  const std::string base = root;
  for (const char* sub : {"/home", "/data", "/config", "/run", "/desktops"})
    mkdir((base + sub).c_str(), 0700);
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (base + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);

  // Ten local desktops with their databases, registered as the program
  // registers them; the last one is the desktop the frame restores.
  InitStandardFolders();
  CProfile profile("Quillfile7");
  profile.SetRegistryKey("Veltrasoft");
  CreateDirectory((StandardFolders().data + "LocalDB").c_str(), nullptr);
  for (int i = 0; i < 10; ++i) {
    const std::string folder = base + "/desktops/desk" + std::to_string(i);
    mkdir(folder.c_str(), 0700);
    const std::string mainFile = WinPath(folder) + "\\qx7.mdb";
    const std::string local = TheFilingStore().MakeLocalDbFileName();
    if (CreateDesktopDatabases(mainFile, local) != 0) {
      std::fprintf(stderr, "could not make the desktop databases of %s\n", folder.c_str());
      return 1;
    }
    const std::string n = std::to_string(i);
    profile.WriteProfileString("Browser", ("LocalDesktopPath" + n).c_str(), mainFile.c_str());
    profile.WriteProfileString("Browser", ("LocalDesktopLocalDBName" + n).c_str(), local.c_str());
    profile.WriteProfileInt("Browser", ("LocalDesktopMediaID" + n).c_str(), 0);
    profile.WriteProfileString("Browser", ("LocalDesktopVolume" + n).c_str(),
                               WinPath(folder).c_str());
    profile.WriteProfileInt("Browser", ("LocalDesktopReadOnly" + n).c_str(), 0);
    profile.WriteProfileInt("Browser", ("LocalDesktopColor" + n).c_str(), 0);
  }
  // The saved desktop as the program writes it at close: the kind and the
  // number as text, and the desktop's folder (not its database file).
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopPath",
                             WinPath(base + "/desktops/desk0").c_str());
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");
  // Every first-run step has run; no update check (it would reach the network).
  for (const char* flag :
       {"FirstRunCopyAppData", "FirstRunUpdateCheck", "FirstRunConvert", "FirstRunCopySamples"})
    profile.WriteProfileInt("Browser", flag, 1);
  profile.WriteProfileInt("Browser", "AsyncUpdateCheck", 0);

  const std::string program =
      std::filesystem::path(argv[0]).parent_path().string() + "/bench_quillary";
  const std::string report = base + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  std::vector<double> firsts, lasts;
  long peakKb = 0;
  // Run 0 is the first start in a fresh home, which also builds the font
  // cache: shown, but not counted.
  for (int run = 0; run <= runs; ++run) {
    std::filesystem::remove(report);
    const long long start = NowNs();
    pid_t child = fork();
    if (child == 0) {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    long long first = 0, last = 0;
    long kb = 0, kind = 0, number = 0;
    int shown = 0, inSight = 0;
    std::ifstream in(report);
    if (!(in >> first >> last >> kb >> shown >> inSight >> kind >> number)) {
      std::fprintf(stderr, "run %d: the main frame never painted (status %d)\n", run, status);
      return 1;
    }
    if (shown < 0) {
      std::fprintf(stderr, "run %d: the program never settled\n", run);
      return 1;
    }
    if (kind != 274 || number != 1) {
      std::fprintf(stderr, "run %d: the saved desktop was not restored (kind %ld, number %ld)\n",
                   run, kind, number);
      return 1;
    }
    const double firstMs = (first - start) / 1e6;
    const double lastMs = (last - start) / 1e6;
    std::printf(
        "run %2d: %7.1f ms to first paint, %7.1f ms to last paint, peak memory %6.1f MiB%s\n", run,
        firstMs, lastMs, kb / 1024.0,
        run == 0 ? " (first start in a fresh home, not counted)" : "");
    if (run == 0) continue;
    firsts.push_back(firstMs);
    lasts.push_back(lastMs);
    peakKb = std::max(peakKb, kb);
  }
  std::sort(firsts.begin(), firsts.end());
  std::sort(lasts.begin(), lasts.end());
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "start-up with 10 desktops, the saved one restored: first paint median %.1f ms (%.1f-%.1f), "
      "last paint median %.1f ms (%.1f-%.1f), n=%d, peak memory %.1f MiB; goal first paint "
      "under 1000 ms: %s; load %.2f %.2f %.2f\n",
      firsts[firsts.size() / 2], firsts.front(), firsts.back(), lasts[lasts.size() / 2],
      lasts.front(), lasts.back(), runs, peakKb / 1024.0,
      firsts[firsts.size() / 2] < 1000 ? "met" : "NOT MET", load[0], load[1], load[2]);
  std::filesystem::remove_all(base);
  return 0;
}
