// The filing store's walks over real folders: registering folder trees
// (folder rows, then every file of every folder) of 10,000 files in 200
// folders and in 2,000 folders, and of twice as many files and folders, to
// show that each walk grows in proportion to its size; and synchronising a
// folder of 4000 files after 100 were added and 100 removed.
//
// The document import is a stand-in that writes one ItemMST row per file
// (no thumbnail, text or position), so these figures are the store's own
// walk and row costs, not those of a real import.
//
// Run: build/bin/bench_filing_store
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_utils.h"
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

void Touch(const std::string& posix) { std::ofstream(posix) << "x"; }

double Seconds(double since) { return Now() - since; }

void Report(const char* what, double seconds, long rows) {
  std::printf("%-52s %8.3f s  %10.0f rows/s\n", what, seconds, rows / seconds);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quillary-fstore-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  for (const char* sub : {"/config", "/data", "/run"})
    std::filesystem::create_directories(root + sub);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  StandardFolders().data = Win(root + "/data") + "\\";
  StandardFolders().program = Win(QUILLARY_PROGRAM_DIR) + "\\";

  CFilingStore& store = TheFilingStore();
  long imported = 0;
  FilingStoreHooks hooks;
  hooks.folderDocumentLimit = [] { return 100000; };
  // The stand-in import: one document row per file.
  hooks.importFileToFolder = [&](CDesktopDb* db, FolderRecord& folder, const std::string&,
                                 const std::string& name, LONG& count, int, int) {
    ItemRecord item;
    item.Title = name.substr(0, name.rfind('.'));
    item.Ext = name.substr(name.rfind('.') + 1);
    item.FolderNo = folder.FolderNo;
    (db ? *db : store.Db()).AddItem(item);
    ++count;
    ++imported;
    return false;
  };
  store.SetHooks(hooks);

  auto openDesktop = [&](const std::string& folder) {
    std::filesystem::create_directories(folder);
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = Win(folder) + "\\qx7.mdb";
    registration->LocalDBName = store.MakeLocalDbFileName();
    const LONG number =
        store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)) + 1;
    store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0);
    FolderRecord top;
    top.Desktop = 1;
    top.NodeKind = KIND_LOCAL_DESKTOP;
    top.RegistrationNo = number;
    store.FindFolderByPath(nullptr, top, false);
    return top;
  };

  // A tree of `folders` folders (groups of one folder with 9 below it) and
  // `files` files spread evenly; the time of registering it.
  int treeNumber = 0;
  auto registerTree = [&](int folders, int files) {
    const std::string tree = root + "/tree" + std::to_string(treeNumber++);
    const int perFolder = files / folders;
    for (int i = 0; i < folders / 10; ++i) {
      const std::string top = tree + "/f" + std::to_string(i);
      for (int j = -1; j < 9; ++j) {
        const std::string dir = j < 0 ? top : top + "/s" + std::to_string(j);
        std::filesystem::create_directories(dir);
        for (int k = 0; k < perFolder; ++k) Touch(dir + "/doc" + std::to_string(k) + ".pdf");
      }
    }
    FolderRecord top = openDesktop(tree);
    imported = 0;
    double start = Now();
    std::vector<std::string> paths;
    store.CollectSubfolders(top, paths);
    store.RegisterFolderTree(nullptr, top, paths);
    const double rowsSeconds = Seconds(start);
    start = Now();
    store.ScanFolderFiles(nullptr, top);
    const double filesSeconds = Seconds(start);
    char what[100];
    std::snprintf(what, sizeof what, "register the folder rows of %d folders", folders);
    Report(what, rowsSeconds, folders);
    std::snprintf(what, sizeof what, "register %d files in %d folders (stand-in import)", files,
                  folders);
    Report(what, filesSeconds, imported);
    if (imported != files) std::fprintf(stderr, "registered %ld files\n", imported);
    store.CloseDesktop(0);
    return rowsSeconds + filesSeconds;
  };
  // Twice the files in twice the folders take about twice the time when the
  // walk is linear (four times when it grows with the square of the folders).
  auto linear = [&](int folders, int files) {
    const double once = registerTree(folders, files);
    const double twice = registerTree(2 * folders, 2 * files);
    std::printf(
        "%d files in %d folders: %.3f s; twice as many: %.3f s, %.2fx; goal linear (at "
        "most 2.5x): %s\n\n",
        files, folders, once, twice, twice / once, twice / once <= 2.5 ? "met" : "NOT MET");
  };
  linear(200, 10000);
  linear(2000, 10000);

  // One folder of 4000 files, synchronised after 100 added and 100 removed.
  const std::string flat = root + "/flat";
  std::filesystem::create_directories(flat);
  for (int k = 0; k < 4000; ++k) Touch(flat + "/doc" + std::to_string(k) + ".pdf");
  FolderRecord folder = openDesktop(flat);
  store.SyncFolderWithDisk(nullptr, folder, 1);
  for (int k = 0; k < 100; ++k) {
    std::filesystem::remove(flat + "/doc" + std::to_string(k) + ".pdf");
    Touch(flat + "/new" + std::to_string(k) + ".pdf");
  }
  imported = 0;
  double start = Now();
  store.SyncFolderWithDisk(nullptr, folder, 1);
  Report("synchronise 4000 files (100 added, 100 removed)", Seconds(start), 4000);

  store.CloseDesktop(0);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
