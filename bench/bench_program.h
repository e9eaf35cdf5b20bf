// What the benchmarks that run whole programs share: a private folder for a
// run with the program's home and XDG folders in it, the profile values of a
// registered desktop and of a quiet start, and the time of an outside program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/registry/profile.h"

namespace bench {

// A new folder $TMPDIR/`name`-XXXXXX (/tmp without TMPDIR) with the folders
// `subs` ("/home", ...) made in it; empty when it could not be made.
inline std::string MakeRunFolder(const char* name, std::initializer_list<const char*> subs) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  for (const char* sub : subs) mkdir((pattern + sub).c_str(), 0700);
  return pattern;
}

// HOME and the XDG folders of this process and the programs it starts:
// `base`/home, /data, /config (settings and their defaults) and /run.
inline void UsePrivateHome(const std::string& base) {
  setenv("HOME", (base + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (base + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
}

// The registration of local desktop `n` as the program writes it: its main
// file, local database and folder (Windows paths).
inline void WriteLocalDesktop(CProfile& profile, int n, const std::string& mainFile,
                              const std::string& local, const std::string& volume) {
  const std::string i = std::to_string(n);
  profile.WriteProfileString("Browser", ("LocalDesktopPath" + i).c_str(), mainFile.c_str());
  profile.WriteProfileString("Browser", ("LocalDesktopLocalDBName" + i).c_str(), local.c_str());
  profile.WriteProfileInt("Browser", ("LocalDesktopMediaID" + i).c_str(), 0);
  profile.WriteProfileString("Browser", ("LocalDesktopVolume" + i).c_str(), volume.c_str());
  profile.WriteProfileInt("Browser", ("LocalDesktopReadOnly" + i).c_str(), 0);
  profile.WriteProfileInt("Browser", ("LocalDesktopColor" + i).c_str(), 0);
}

// Every first-run step done, and no update check (it would reach the network).
inline void SkipFirstRun(CProfile& profile) {
  for (const char* flag :
       {"FirstRunCopyAppData", "FirstRunUpdateCheck", "FirstRunConvert", "FirstRunCopySamples"})
    profile.WriteProfileInt("Browser", flag, 1);
  profile.WriteProfileInt("Browser", "AsyncUpdateCheck", 0);
}

// The main window at the top left, 1280 x 1000, not maximized: no position
// to guess, the same size on every run.
inline void PlaceMainFrame(CProfile& profile) {
  profile.WriteProfileInt("Browser", "MainFrameLeft", 0);
  profile.WriteProfileInt("Browser", "MainFrameTop", 0);
  profile.WriteProfileInt("Browser", "MainFrameWidth", 1280);
  profile.WriteProfileInt("Browser", "MainFrameHeight", 1000);
  profile.WriteProfileInt("Browser", "MainFrameMaximized", 0);
}

// pcmanfm of the home `home` in thumbnail view, 1280 x 1000 as the program's
// window, with thumbnails of files of every size shown 96 pixels wide, the
// size of the pictures in the program's thumbnail view. It reads every
// picture to make its thumbnail at each start: it writes none of them to
// its thumbnail cache.
inline void ConfigurePcmanfm(const std::string& home) {
  std::filesystem::create_directories(home + "/.config/libfm");
  std::filesystem::create_directories(home + "/.config/pcmanfm/default");
  std::ofstream(home + "/.config/libfm/libfm.conf")
      << "[config]\nthumbnail_local=1\nthumbnail_max=16384\n[ui]\nshow_thumbnail=1\n"
         "thumbnail_size=96\n";
  std::ofstream(home + "/.config/pcmanfm/default/pcmanfm.conf")
      << "[ui]\nview_mode=thumbnail\nwin_width=1280\nwin_height=1000\n";
}

// Runs `args` (its program found on the path) with its output and errors
// discarded, and waits for it; its seconds, -1 when it failed.
inline double TimedRun(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const double start = Now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return Now() - start;
}

}  // namespace bench
