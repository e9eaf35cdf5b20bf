// Importing camera pictures through the main program's Import command: 40
// JPEG files of 4000 x 3000 pixels (made here), chosen in the program's file
// dialog and imported into a registered local desktop, in files per second
// from the dialog's Open to the command's end; goal at least 10 files a
// second. In the same run vipsthumbnail makes thumbnails of the same files
// in one process, as the reference.
//
// Run under a display: xvfb-run -a build/bin/bench_app_import [files]
// (default 40). Needs vipsthumbnail (tools/install-deps bench).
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

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  if (Run("command -v vipsthumbnail >/dev/null") != 0) {
    std::fprintf(stderr, "vipsthumbnail is missing (tools/install-deps bench)\n");
    return 2;
  }
  std::error_code noTemp;
  std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
  if (noTemp) temp = "/tmp";
  std::string root = (temp / "quillary-import-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 2;
  for (const char* sub : {"/home", "/data", "/config", "/run", "/tmp", "/desk", "/photos", "/vips"})
    mkdir((root + sub).c_str(), 0700);
  bench::UsePrivateHome(root);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);

  std::printf("making %d pictures of 4000 x 3000 pixels...\n", files);
  std::fflush(stdout);
  for (int i = 0; i < files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/photos/IMG_%04d.jpg", i + 1);
    if (!MakePhoto(root + name, i)) {
      std::fprintf(stderr, "the picture %s cannot be made\n", name);
      return 1;
    }
  }

  // One local desktop, registered and current as the program leaves it.
  CProfile profile = bench::ProgramSettings();
  const std::string mainFile = Win(root + "/desk") + "\\qx7.mdb";
  const std::string local = TheFilingStore().MakeLocalDbFileName();
  if (CreateDesktopDatabases(mainFile, local) != 0) {
    std::fprintf(stderr, "the desktop databases cannot be made\n");
    return 1;
  }
  bench::WriteLocalDesktop(profile, 0, mainFile, local, Win(root + "/desk"));
  profile.WriteProfileInt("Browser", "CurrentDesktopType", 274);
  profile.WriteProfileString("Browser", "CurrentDesktopPath", mainFile.c_str());
  profile.WriteProfileInt("Browser", "CurrentDesktopID", 0);
  bench::SkipFirstRun(profile);
  profile.WriteProfileInt("Browser", "KankyoViewerWebServer", 0);

  // The import through the program.
  const std::string program =
      std::filesystem::path(argv[0]).parent_path().string() + "/bench_quillary_import";
  const std::string report = root + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);
  setenv("QUILLARY_BENCH_PHOTOS", (root + "/photos").c_str(), 1);
  pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  long long ns = 0;
  long imported = 0;
  if (!(std::ifstream(report) >> ns >> imported)) {
    std::fprintf(stderr, "the program never finished the import (status %d)\n", status);
    return 1;
  }
  if (imported != files) {
    std::fprintf(stderr, "the program imported %ld of %d files\n", imported, files);
    return 1;
  }
  const double importSeconds = ns / 1e9;

  // The reference: the same thumbnails by vipsthumbnail in one process.
  const double start = Now();
  const std::string vips =
      "cd '" + root + "/photos' && vipsthumbnail -s 160x160 -o '" + root + "/vips/%s_t.jpg' *.jpg";
  if (Run(vips) != 0) {
    std::fprintf(stderr, "vipsthumbnail failed\n");
    return 1;
  }
  const double vipsSeconds = Now() - start;

  std::printf(
      "import of %d camera pictures through the Import command: %.2f s, %.1f files/s "
      "(goal at least 10)\n"
      "vipsthumbnail, the same thumbnails in one process: %.2f s, %.1f files/s\n",
      files, importSeconds, files / importSeconds, vipsSeconds, files / vipsSeconds);
  std::filesystem::remove_all(root);
  return 0;
}
