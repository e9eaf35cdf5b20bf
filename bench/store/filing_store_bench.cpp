// The filing store's walks over real folders: registering folder trees
// (folder rows, then every file of every folder) of 10,000 files in 200
// folders and in 2,000 folders, and of twice as many files and folders, to
// show that each walk grows in proportion to its size; and synchronising a
// folder of 4000 files after 100 were added and 100 removed.
//
// The files are small pictures (64 x 48 JPEG) and every one is registered
// by the program's own registration, as the program installs it (the
// document import with its outside formats): rows, thumbnail, text and
// position. The automatic recognition is off, as its setting allows; the
// folder limit of the settings (2000 documents) is lifted for the flat
// folder of 4000.
//
// Each registration is paired with its peer on the same tree: one find
// printing an INSERT per folder and per file, piped into one sqlite3 that
// runs them in one transaction (tools/install-deps bench); the peer makes
// no thumbnails, so the ratio shows what the registration costs beyond
// listing and writing rows. The sides alternate; medians and the range of
// the pair ratios are printed.
//
// Run: build/bin/bench_filing_store
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_settings.h"
#include "docfiles/outside_media.h"
#include "platform/db/ado.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/text/cp932.h"
#include "store/filing_store.h"

namespace {

using bench::Median;
using bench::Now;
using bench::Win;

// One small picture, written as every file of the trees.
std::vector<std::uint8_t>& Picture() {
  static std::vector<std::uint8_t> bytes = [] {
    platform::imaging::CImage image;
    platform::imaging::CImage::Create(64, 48, 24, image);
    platform::imaging::Fill(image, 0x3060C0);
    std::vector<std::uint8_t> jpeg;
    platform::imaging::SaveMemory(image, platform::imaging::kFormatJpeg, 24, 75, jpeg);
    return jpeg;
  }();
  return bytes;
}

void Touch(const std::string& posix) {
  std::ofstream(posix, std::ios::binary)
      .write(reinterpret_cast<const char*>(Picture().data()),
             static_cast<std::streamsize>(Picture().size()));
}

double Seconds(double since) { return Now() - since; }

// The machine's load, printed beside the figures: other work on the machine
// slows both sides, though not always equally.
void PrintLoad() {
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %.2f %.2f %.2f on %ld processors\n", load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
}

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
  // The program's registration: the document import and its outside
  // formats, as the program installs them.
  InstallDocumentImport(store);
  InstallOutsideFormats();
  TheImportSettings().ImportAutoOcr = 0;
  FilingStoreHooks hooks = store.Hooks();
  hooks.folderDocumentLimit = [] { return 100000; };
  store.SetHooks(hooks);
  // The documents of the open desktop.
  auto documents = [&] {
    LONG count = 0;
    CAdoRecordset rows;
    if (rows.Open("SELECT COUNT(*) FROM ItemMST", *store.Db().MainConnection(), adOpenForwardOnly,
                  adLockReadOnly, adCmdText) &&
        !rows.IsEOF())
      count = rows.GetField(0L).AsLong();
    return static_cast<long>(count);
  };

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
  // `files` files spread evenly.
  int treeNumber = 0;
  auto makeTree = [&](int folders, int files) {
    const std::string tree = root + "/tree" + std::to_string(treeNumber++);
    const int perFolder = files / folders;
    for (int i = 0; i < folders / 10; ++i) {
      const std::string top = tree + "/f" + std::to_string(i);
      for (int j = -1; j < 9; ++j) {
        const std::string dir = j < 0 ? top : top + "/s" + std::to_string(j);
        std::filesystem::create_directories(dir);
        for (int k = 0; k < perFolder; ++k) Touch(dir + "/doc" + std::to_string(k) + ".jpg");
      }
    }
    return tree;
  };
  // Registering the tree as a new desktop: its folder rows, then every file
  // of every folder. The desktop's database is removed afterwards, so that
  // the next run starts from the same files.
  auto registerTree = [&](const std::string& tree, int files) {
    FolderRecord top = openDesktop(tree);
    const double start = Now();
    std::vector<std::string> paths;
    store.CollectSubfolders(top, paths);
    store.RegisterFolderTree(nullptr, top, paths);
    store.ScanFolderFiles(nullptr, top);
    const double seconds = Seconds(start);
    if (documents() != files) std::fprintf(stderr, "registered %ld files\n", documents());
    store.CloseDesktop(0);
    std::filesystem::remove(tree + "/qx7.mdb");
    return seconds;
  };
  // The peer: one find listing the folders and files as INSERT statements
  // piped into one sqlite3 process that runs them in one transaction.
  auto peerTree = [&](const std::string& tree) {
    const std::string db = root + "/peer.db";
    std::filesystem::remove(db);
    const std::string schema =
        "sqlite3 '" + db +
        "' 'CREATE TABLE FolderMST(FolderNo INTEGER PRIMARY KEY, Path TEXT);"
        "CREATE TABLE ItemMST(ItemNo INTEGER PRIMARY KEY, Title TEXT, Folder TEXT)'";
    if (std::system(schema.c_str()) != 0) return -1.0;
    const std::string pipeline =
        "{ echo 'BEGIN;'; find '" + tree +
        "' -type d -printf \"INSERT INTO FolderMST(Path) VALUES('%P');\\n\" -o -type f "
        "-printf \"INSERT INTO ItemMST(Title, Folder) VALUES('%f', '%h');\\n\"; echo 'COMMIT;'; } "
        "| sqlite3 '" +
        db + "'";
    const double start = Now();
    if (std::system(pipeline.c_str()) != 0) return -1.0;
    return Seconds(start);
  };
  // Pairs of our registration and the peer on the same tree, the side that
  // starts alternating; medians of each and of the pair ratios.
  constexpr int kPairs = 3;
  auto compare = [&](int folders, int files) {
    const std::string tree = makeTree(folders, files);
    std::vector<double> ours, peers, ratios;
    for (int r = 0; r < kPairs; ++r) {
      double mine = 0, peer = 0;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == (r % 2 == 0)) {
          mine = registerTree(tree, files);
        } else {
          peer = peerTree(tree);
        }
      }
      ours.push_back(mine);
      peers.push_back(peer);
      ratios.push_back(mine / peer);
    }
    std::error_code ignored;
    std::filesystem::remove_all(tree, ignored);
    const double ratio = Median(ratios);
    std::printf(
        "register %5d files in %4d folders: %.3f s; find | sqlite3 %.3f s; ratio %.2fx "
        "[%.2f-%.2f]\n",
        files, folders, Median(ours), Median(peers), ratio,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
    return Median(ours);
  };
  // Twice the files in twice the folders take about twice the time when the
  // walk is linear (four times when it grows with the square of the folders).
  auto linear = [&](int folders, int files) {
    const double once = compare(folders, files);
    const double twice = compare(2 * folders, 2 * files);
    std::printf("twice as many: %.2fx the time; goal linear (at most 2.5x): %s\n\n", twice / once,
                twice / once <= 2.5 ? "met" : "NOT MET");
  };
  PrintLoad();
  linear(200, 10000);
  linear(2000, 10000);

  // One folder of 4000 files, synchronised after 100 added and 100 removed.
  const std::string flat = root + "/flat";
  std::filesystem::create_directories(flat);
  for (int k = 0; k < 4000; ++k) Touch(flat + "/doc" + std::to_string(k) + ".jpg");
  FolderRecord folder = openDesktop(flat);
  store.SyncFolderWithDisk(nullptr, folder, 1);
  for (int k = 0; k < 100; ++k) {
    std::filesystem::remove(flat + "/doc" + std::to_string(k) + ".jpg");
    Touch(flat + "/new" + std::to_string(k) + ".jpg");
  }
  double start = Now();
  store.SyncFolderWithDisk(nullptr, folder, 1);
  Report("synchronise 4000 files (100 added, 100 removed)", Seconds(start), 4000);
  PrintLoad();

  store.CloseDesktop(0);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
