// Importing camera pictures through the main program's Import command: 40
// JPEG files of 4000 x 3000 pixels (made here), chosen in the program's file
// dialog and imported into a registered local desktop, against one
// vipsthumbnail process making thumbnails of the same files. Goal: at least
// 10 files a second without automatic recognition (the orientation check
// stays on, as the program is installed), at most 3x vipsthumbnail.
//
// Both sides are whole processes timed from outside, from their start to
// their end: the program starts, its probe runs the command, answers the
// file dialog and ends the program once the command has ended (the import's
// share from the dialog's Open to the command's end, as the probe reports
// it, is printed as context). Each round imports into a new desktop; sides
// alternate; printed are medians, the range of the round ratios and the
// machine's load. A last run with automatic recognition on shows its cost.
//
// Run under a display: xvfb-run -a build/bin/bench_app_import [files] [rounds] [noocr]
// (default 40 files, 3 rounds; "noocr" leaves out the run with automatic
// recognition). Needs vipsthumbnail (tools/install-deps bench).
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

#include "bench/bench_desktop.h"
#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "docfiles/imaging_ctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/image_dc.h"
#include "platform/registry/profile.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"

namespace {

using bench::Median;
using bench::Now;
using bench::Win;

// A photo-like picture: a colour gradient with blocks of detail, so that the
// coder sees the kind of content a camera gives.
bool MakePhoto(const std::string& path, int seed) {
  CImagingCtrl& c = theImagingCtrl;
  if (c.CreateBitmap(4000, 3000, 24) != 0) return false;
  c.Fill(RGB(90 + seed % 80, 140, 200 - seed % 60));
  HDC dc = c.GetBitmapDC();
  for (int y = 0; y < 3000; y += 50) {
    for (int x = (y * 13 + seed * 7) % 70; x < 4000; x += 70 + (x + y + seed) % 45) {
      HBRUSH brush = CreateSolidBrush(RGB((x * 7 + seed) % 256, (y * 3) % 256, (x + y) % 256));
      RECT block{x, y, x + 30 + (x * 3 + y) % 35, y + 20 + (x + seed) % 25};
      FillRect(dc, &block, brush);
      DeleteObject(brush);
    }
  }
  c.ReleaseBitmapDC();
  return c.SaveImageFile(Win(path).c_str(), 10, 24, 85, 0) == 0;
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


// The program from its start to its end, importing every picture into a new
// desktop in `desk` (which exists); seconds, with the probe's time from
// Open to the command's end in `command`; -1 on failure.
double RunProgram(const std::string& program, const std::string& root, const std::string& desk,
                  int files, bool autoOcr, double& command) {
  CProfile profile = bench::ProgramSettings();
  const std::string mainFile = Win(desk) + "\\qx7.mdb";
  const std::string local = TheFilingStore().MakeLocalDbFileName();
  if (CreateDesktopDatabases(mainFile, local) != 0) {
    std::fprintf(stderr, "the desktop databases cannot be made\n");
    return -1;
  }
  bench::WriteLocalDesktop(profile, 0, mainFile, local, Win(desk));
  profile.WriteProfileInt("Browser", "CurrentDesktopType", 274);
  profile.WriteProfileString("Browser", "CurrentDesktopPath", mainFile.c_str());
  profile.WriteProfileInt("Browser", "CurrentDesktopID", 0);
  profile.WriteProfileInt("Browser", "KankyoImportAutoOcr", autoOcr ? 1 : 0);
  profile.WriteProfileInt("Browser", "KankyoImportAutoRotate", 1);
  bench::SkipFirstRun(profile);
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);

  const std::string report = root + "/report.txt";
  std::filesystem::remove(report);
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  setenv("QUILLARY_BENCH_PHOTOS", (root + "/photos").c_str(), 1);
  const double start = Now();
  pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = Now() - start;
  long long ns = 0;
  long imported = 0;
  if (!(std::ifstream(report) >> ns >> imported)) {
    std::fprintf(stderr, "the program never finished the import (status %d)\n", status);
    return -1;
  }
  if (imported != files) {
    std::fprintf(stderr, "the program imported %ld of %d files\n", imported, files);
    return -1;
  }
  command = ns / 1e9;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const bool withRecognition = !(argc > 3 && std::string(argv[3]) == "noocr");
  if (Run("command -v vipsthumbnail >/dev/null") != 0) {
    std::fprintf(stderr, "vipsthumbnail is missing (tools/install-deps bench)\n");
    return 2;
  }
  std::error_code noTemp;
  std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
  if (noTemp) temp = "/tmp";
  std::string root = (temp / "quillary-import-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 2;
  for (const char* sub : {"/home", "/data", "/config", "/run", "/tmp", "/photos", "/vips"})
    mkdir((root + sub).c_str(), 0700);
  bench::UsePrivateHome(root);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);

  std::printf("making %d pictures of 4000 x 3000 pixels...\n", files);
  std::fflush(stdout);
  std::vector<std::string> photos;
  for (int i = 0; i < files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/photos/IMG_%04d.jpg", i + 1);
    if (!MakePhoto(root + name, i)) {
      std::fprintf(stderr, "the picture %s cannot be made\n", name);
      return 1;
    }
    photos.push_back(root + name);
  }

  const std::string program =
      std::filesystem::path(argv[0]).parent_path().string() + "/bench_quillary_import";
  std::vector<double> ours, commands, theirs, ratios;
  int desks = 0;
  for (int r = 0; r < rounds; ++r) {
    double mine = 0, command = 0, vips = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        const std::string desk = root + "/desk" + std::to_string(desks++);
        mkdir(desk.c_str(), 0700);
        mine = RunProgram(program, root, desk, files, false, command);
        if (mine < 0) return 1;
      } else {
        std::filesystem::remove_all(root + "/vips");
        mkdir((root + "/vips").c_str(), 0700);
        std::vector<std::string> args = {"vipsthumbnail", "-s", "160x160", "-o",
                                         root + "/vips/%s_t.jpg"};
        args.insert(args.end(), photos.begin(), photos.end());
        vips = bench::TimedRun(std::move(args));
        if (vips < 0) {
          std::fprintf(stderr, "vipsthumbnail failed\n");
          return 1;
        }
      }
    }
    ours.push_back(mine);
    commands.push_back(command);
    theirs.push_back(vips);
    ratios.push_back(mine / vips);
  }
  double withOcr = 0, withOcrCommand = 0;
  if (withRecognition) {
    const std::string desk = root + "/desk" + std::to_string(desks++);
    mkdir(desk.c_str(), 0700);
    withOcr = RunProgram(program, root, desk, files, true, withOcrCommand);
  }
  double load[3] = {};
  getloadavg(load, 3);
  const double mine = Median(ours), vips = Median(theirs), command = Median(commands);
  std::printf("%d rounds, sides alternating, medians; load %.2f %.2f %.2f\n", rounds, load[0],
              load[1], load[2]);
  std::printf(
      "import of %d camera pictures through the Import command, whole process: %.2f s, "
      "%.1f files/s (goal at least 10)\n"
      "  of which Open to the command's end (the probe's figure, context): %.2f s, %.1f files/s\n"
      "vipsthumbnail, the same pictures in one process: %.2f s, %.1f files/s\n"
      "import / vipsthumbnail: %.2fx [%.2f-%.2f] (goal at most 3x)\n",
      files, mine, files / mine, command, files / command, vips, files / vips, Median(ratios),
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()));
  if (withOcr > 0)
    std::printf("with automatic recognition: %.2f s whole process, %.1f files/s (%.2fx vips)\n",
                withOcr, files / withOcr, withOcr / vips);
  std::filesystem::remove_all(root);
  return 0;
}
