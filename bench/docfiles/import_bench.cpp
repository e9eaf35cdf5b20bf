// Importing scanned pages: 200 A4 pages at 300 dpi (100 black-and-white
// pages as TIFF G4, 100 colour pages as JPEG) imported into a local
// desktop with their thumbnails, in pages per second; in the same run one
// vipsthumbnail process makes the same 237-pixel thumbnails of all the same
// files. The two alternate in pairs (each import into a new desktop);
// medians and the range of the pair ratios are printed.
//
// Run: build/bin/bench_doc_import [pages] [pairs] (default 200, 3)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "platform/imaging/image_dc.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"

namespace {

using bench::Median;
using bench::Now;
using bench::Win;

// A page with lines of "words", so that the coders see text-like content.
bool MakePage(const std::string& path, int bits, int format, int seed) {
  CImagingCtrl& c = theImagingCtrl;
  if (c.CreateBitmap(2480, 3508, static_cast<short>(bits)) != 0) return false;
  c.Fill(0xFFFFFF);
  HDC dc = c.GetBitmapDC();
  HBRUSH ink = CreateSolidBrush(bits == 1 ? 0 : RGB(20 + seed % 100, 40, 120));
  for (int y = 200; y < 3300; y += 60) {
    for (int x = 150 + (y * 7 + seed) % 50; x < 2300; x += 90 + (x + y) % 40) {
      RECT word{x, y, x + 60 + (x * 3 + y) % 25, y + 30};
      FillRect(dc, &word, ink);
    }
  }
  DeleteObject(ink);
  c.ReleaseBitmapDC();
  c.SetXResolution(300);
  c.SetYResolution(300);
  return c.SaveImageFile(Win(path).c_str(), static_cast<short>(format), static_cast<short>(bits),
                         format == 10 ? 20 : 0, 0) == 0;
}

// One vipsthumbnail process over all the files, started directly; its time.
double VipsRun(const std::vector<std::string>& files, const std::string& out) {
  std::vector<std::string> args = {"vipsthumbnail", "--size", "237x237", "-o", out + "/%s.png"};
  args.insert(args.end(), files.begin(), files.end());
  const double seconds = bench::TimedRun(std::move(args));
  if (seconds < 0) std::printf("vipsthumbnail failed\n");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
  char pattern[] = "/tmp/quillary-import-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  for (const char* sub : {"/config", "/data", "/run", "/in", "/vips"})
    std::filesystem::create_directories(root + sub);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  StandardFolders().data = Win(root + "/data") + "\\";
  StandardFolders().program = Win(QUILLARY_PROGRAM_DIR) + "\\";

  CFilingStore& store = TheFilingStore();
  InstallDocumentImport(store);
  TheImportSettings().ImportAutoOcr = 0;
  TheImportSettings().ImportAutoRotate = 0;
  // A new desktop for each import, so that every round imports the same
  // files into an empty folder.
  auto openDesktop = [&](const std::string& folder, FolderRecord& top) {
    std::filesystem::create_directories(folder);
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = Win(folder) + "\\qx7.mdb";
    registration->LocalDBName = store.MakeLocalDbFileName();
    const LONG number =
        store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)) + 1;
    if (!store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0)) return false;
    top = FolderRecord();
    top.Desktop = 1;
    top.NodeKind = KIND_LOCAL_DESKTOP;
    top.RegistrationNo = number;
    store.FindFolderByPath(nullptr, top, false);
    return true;
  };

  std::printf("making %d scanned A4 pages at 300 dpi...\n", pages);
  std::vector<std::string> files;
  for (int i = 0; i < pages; ++i) {
    const bool colour = i % 2 == 1;
    const std::string file = root + "/in/page" + std::to_string(i) + (colour ? ".jpg" : ".tif");
    if (!MakePage(file, colour ? 24 : 1, colour ? 10 : 29, i)) return 1;
    files.push_back(file);
  }

  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<double> importSeconds, vipsSeconds, ratios;
  int imported = 0;
  for (int r = 0; r < pairs; ++r) {
    double ours = 0, theirs = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        const std::string desk = root + "/desk" + std::to_string(r);
        FolderRecord top;
        if (!openDesktop(desk, top)) return 1;
        const double start = Now();
        imported = 0;
        for (const std::string& file : files) {
          ImportRequest request;
          request.path = Win(file);
          request.folderPath = Win(desk);
          if (ImportFileByKind(request, top) == IMPORT_DONE) ++imported;
        }
        ours = Now() - start;
        store.CloseDesktop(0);
      } else {
        theirs = VipsRun(files, root + "/vips");
      }
    }
    importSeconds.push_back(ours);
    vipsSeconds.push_back(theirs);
    ratios.push_back(ours / theirs);
  }
  const double ours = Median(importSeconds), theirs = Median(vipsSeconds);
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("%d pairs, medians; load %.2f\n", pairs, load[0]);
  std::printf("import with thumbnails: %d of %d pages in %.2f s, %.1f pages/s\n", imported, pages,
              ours, imported / ours);
  std::printf("one vipsthumbnail, same thumbnails: %.2f s, %.1f pages/s\n", theirs, pages / theirs);
  std::printf("import time / vipsthumbnail time: %.2fx [%.2f-%.2f]\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return imported == pages ? 0 : 1;
}
