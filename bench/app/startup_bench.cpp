// Start-up of the main program to the first paint of its main frame, on a
// profile with ten registered local desktops, each with its database files.
// Prints each run's time and peak memory and their median.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
  profile.WriteProfileInt("Browser", "CurrentDesktopType", 274);
  profile.WriteProfileString("Browser", "CurrentDesktopPath",
                             (WinPath(base) + "\\desktops\\desk0\\qx7.mdb").c_str());
  profile.WriteProfileInt("Browser", "CurrentDesktopID", 0);
  // Every first-run step has run; no update check (it would reach the network).
  for (const char* flag :
       {"FirstRunCopyAppData", "FirstRunUpdateCheck", "FirstRunConvert", "FirstRunCopySamples"})
    profile.WriteProfileInt("Browser", flag, 1);
  profile.WriteProfileInt("Browser", "AsyncUpdateCheck", 0);

  const std::string program =
      std::filesystem::path(argv[0]).parent_path().string() + "/bench_quillary";
  const std::string report = base + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  std::vector<double> times;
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
    long long painted = 0;
    long kb = 0;
    std::ifstream in(report);
    if (!(in >> painted >> kb)) {
      std::fprintf(stderr, "run %d: the main frame never painted (status %d)\n", run, status);
      return 1;
    }
    const double ms = (painted - start) / 1e6;
    std::printf("run %2d: %7.1f ms to first paint, peak memory %6.1f MiB%s\n", run, ms, kb / 1024.0,
                run == 0 ? " (first start in a fresh home, not counted)" : "");
    if (run == 0) continue;
    times.push_back(ms);
    peakKb = std::max(peakKb, kb);
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "start-up to first paint with 10 desktops: median %.1f ms (min %.1f, max %.1f), "
      "peak memory %.1f MiB; goal under 1000 ms\n",
      times[times.size() / 2], times.front(), times.back(), peakKb / 1024.0);
  std::filesystem::remove_all(base);
  return 0;
}
