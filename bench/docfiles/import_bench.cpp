// Importing scanned pages: 200 A4 pages at 300 dpi (100 black-and-white
// pages as TIFF G4, 100 colour pages as JPEG) imported into a local
// desktop with their thumbnails, in pages per second; in the same run
// vipsthumbnail makes the same 237-pixel thumbnails of the same files.
//
// Run: build/bin/bench_doc_import [pages] (default 200)
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/imaging_ctrl.h"
#include "docfiles/import_settings.h"
#include "platform/imaging/image_dc.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"

namespace {

// <chrono> cannot be compiled with the program's execution character set.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string Win(const std::string& posix) {
  std::string windows = "Z:" + posix;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return platform::text::ToCp932(windows).value();
}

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

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
  char pattern[] = "/tmp/quillary-import-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  for (const char* sub : {"/config", "/data", "/run", "/in", "/desk", "/vips"})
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
  auto registration = std::make_unique<DesktopRegistration>();
  registration->Path = Win(root + "/desk") + "\\qx7.mdb";
  registration->LocalDBName = store.MakeLocalDbFileName();
  const LONG number = store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)) + 1;
  if (!store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0)) return 1;
  FolderRecord top;
  top.Desktop = 1;
  top.NodeKind = KIND_LOCAL_DESKTOP;
  top.RegistrationNo = number;
  store.FindFolderByPath(nullptr, top, false);

  std::printf("making %d scanned A4 pages at 300 dpi...\n", pages);
  std::vector<std::string> files;
  for (int i = 0; i < pages; ++i) {
    const bool colour = i % 2 == 1;
    const std::string file = root + "/in/page" + std::to_string(i) + (colour ? ".jpg" : ".tif");
    if (!MakePage(file, colour ? 24 : 1, colour ? 10 : 29, i)) return 1;
    files.push_back(file);
  }

  const double start = Now();
  int imported = 0;
  for (const std::string& file : files) {
    ImportRequest request;
    request.path = Win(file);
    request.folderPath = Win(root + "/desk");
    if (ImportFileByKind(request, top) == IMPORT_DONE) ++imported;
  }
  const double importSeconds = Now() - start;

  const double vipsStart = Now();
  for (const std::string& file : files) {
    const std::string command =
        "vipsthumbnail --size 237x237 -o " + root + "/vips/%s.png " + file + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
      std::printf("vipsthumbnail failed on %s\n", file.c_str());
  }
  const double vipsSeconds = Now() - vipsStart;

  std::printf("import with thumbnails: %d of %d pages in %.2f s, %.1f pages/s\n", imported, pages,
              importSeconds, imported / importSeconds);
  std::printf("vipsthumbnail, same thumbnails: %.2f s, %.1f pages/s\n", vipsSeconds,
              pages / vipsSeconds);
  std::printf("import time / vipsthumbnail time: %.2fx\n", importSeconds / vipsSeconds);
  store.CloseDesktop(0);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return imported == pages ? 0 : 1;
}
