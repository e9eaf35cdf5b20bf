// Renaming a folder that holds 10,000 documents in 100 sub-folders, and
// moving it below another folder of its desktop: the directory is renamed
// and the folder rows re-rooted in one transaction (the documents' rows
// keep their folder numbers). Each is paired with its peer on the same
// tree: mv, then one sqlite3 running one UPDATE of the same paths in one
// transaction (on a copy of the folder paths in a plain table). The sides
// alternate; medians and the range of the pair
// ratios are printed, then the same with twice the folders and documents
// (linear: about twice the time). Carrying the same folder into another
// desktop (every row copied, then deleted from the source) is printed too.
//
// Run: build/bin/bench_folder_move
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "foldertree/folder_tree.h"
#include "platform/db/ado.h"
#include "platform/fs/fileapi.h"
#include "store/desktop_session.h"
#include "store/filing_store.h"

namespace {

using bench::Median;
using bench::Now;
using bench::Win;

void PrintLoad() {
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %.2f %.2f %.2f on %ld processors\n", load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quillary-folder-move-bench-XXXXXX";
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

  int desktops = 0;
  auto openDesktop = [&](const std::string& folder) {
    std::filesystem::create_directories(folder);
    auto registration = std::make_unique<DesktopRegistration>();
    registration->Path = Win(folder) + "\\qx7.mdb";
    registration->LocalDBName = store.MakeLocalDbFileName();
    const LONG number =
        store.AddDesktopRegistration(KIND_LOCAL_DESKTOP, std::move(registration)) + 1;
    store.OpenDesktop(KIND_LOCAL_DESKTOP, number, 0);
    ++desktops;
    return number;
  };
  // A desktop with "top" (100 x scale sub-folders below it, 100 documents
  // each, files on disk) and an empty "dest".
  auto makeDesktop = [&](int scale) {
    const std::string desk = root + "/desk" + std::to_string(desktops);
    const LONG number = openDesktop(desk);
    CDesktopDb& db = store.Db();
    std::filesystem::create_directories(desk + "/dest");
    db.MainConnection()->BeginTrans();
    db.BeginAppending();
    for (const std::string path : {std::string("dest"), std::string("top")}) {
      FolderRecord folder;
      folder.Path = path;
      db.AddFolder(folder);
    }
    for (int f = 0; f < 100 * scale; ++f) {
      const std::string name = "s" + std::to_string(f);
      std::filesystem::create_directories(desk + "/top/" + name);
      FolderRecord folder;
      folder.Path = "top\\" + name;
      db.AddFolder(folder);
      for (int d = 0; d < 100; ++d) {
        ItemRecord item;
        item.Title = "doc" + std::to_string(d);
        item.Ext = "pdf";
        item.ItemType = 3;
        item.FolderNo = folder.FolderNo;
        db.AddItem(item);
        std::ofstream(desk + "/top/" + name + "/doc" + std::to_string(d) + ".pdf") << "x";
      }
    }
    db.EndAppending();
    db.MainConnection()->CommitTrans();
    store.CloseDesktop(0);
    // The peer's database: the same folder paths in a plain table (the
    // sqlite3 shell lacks the program's case-folding collation).
    {
      std::ofstream sql(desk + "/peer.sql");
      sql << "CREATE TABLE FolderMST(FolderNo INTEGER PRIMARY KEY, Path TEXT);\n"
             "CREATE INDEX FolderPath ON FolderMST(Path);\nBEGIN;\n"
             "INSERT INTO FolderMST(Path) VALUES('dest');\n"
             "INSERT INTO FolderMST(Path) VALUES('top');\n";
      for (int f = 0; f < 100 * scale; ++f)
        sql << "INSERT INTO FolderMST(Path) VALUES('top\\s" << f << "');\n";
      sql << "COMMIT;\n";
    }
    std::system(("sqlite3 '" + desk + "/peer.db' < '" + desk + "/peer.sql'").c_str());
    return std::make_pair(desk, number);
  };

  auto timeOurs = [&](const std::string& desk, LONG number, const std::string& from,
                      const std::string& to) {
    CDesktopSession session;
    session.Open(KIND_LOCAL_DESKTOP, number);
    const double start = Now();
    const std::string source = Win(desk + "/" + from);
    const std::string target = Win(desk + "/" + to);
    std::string fromRow = from, toRow = to;
    std::replace(fromRow.begin(), fromRow.end(), '/', '\\');
    std::replace(toRow.begin(), toRow.end(), '/', '\\');
    bool ok = MoveFile(source.c_str(), target.c_str()) &&
              RebaseFolderRows(session.GetDb(), fromRow, toRow);
    const double seconds = Now() - start;
    if (!ok) std::fprintf(stderr, "move %s -> %s failed\n", from.c_str(), to.c_str());
    return seconds;
  };
  auto timePeer = [&](const std::string& desk, const std::string& from, const std::string& to) {
    std::string fromRow = from, toRow = to;
    std::replace(fromRow.begin(), fromRow.end(), '/', '\\');
    std::replace(toRow.begin(), toRow.end(), '/', '\\');
    const std::string command =
        "mv '" + desk + "/" + from + "' '" + desk + "/" + to + "' && sqlite3 '" + desk +
        "/peer.db' \"BEGIN; UPDATE FolderMST SET Path = '" + toRow + "' || substr(Path, " +
        std::to_string(fromRow.size() + 1) + ") WHERE Path = '" + fromRow +
        "' OR substr(Path, 1, " + std::to_string(fromRow.size() + 1) + ") = '" + fromRow +
        "\\'; COMMIT;\"";
    const double start = Now();
    if (std::system(command.c_str()) != 0) return -1.0;
    return Now() - start;
  };

  constexpr int kPairs = 5;
  // Each pair runs one side forward (top -> there) and the other back, so
  // the tree ends where it started.
  auto compare = [&](const char* what, int scale, const std::string& there) {
    const auto [desk, number] = makeDesktop(scale);
    std::vector<double> ours, peers, ratios;
    for (int r = 0; r < kPairs; ++r) {
      double mine = 0, peer = 0;
      if (r % 2 == 0) {
        mine = timeOurs(desk, number, "top", there);
        peer = timePeer(desk, there, "top");
      } else {
        peer = timePeer(desk, "top", there);
        mine = timeOurs(desk, number, there, "top");
      }
      ours.push_back(mine);
      peers.push_back(peer);
      ratios.push_back(mine / peer);
    }
    const double ratio = Median(ratios);
    std::printf(
        "%-6s %5d documents in %4d folders: %.3f s; mv + sqlite3 UPDATE %.3f s; ratio %.2fx "
        "[%.2f-%.2f]; goal under 1 s: %s\n",
        what, 10000 * scale, 100 * scale, Median(ours), Median(peers), ratio,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), Median(ours) < 1.0 ? "met" : "NOT MET");
    return Median(ours);
  };
  PrintLoad();
  for (const auto& [what, there] :
       {std::pair{"rename", "renamed"}, std::pair{"move", "dest/top"}}) {
    const double once = compare(what, 1, there);
    const double twice = compare(what, 2, there);
    std::printf("twice as many: %.2fx the time; goal linear (at most 2.5x): %s\n\n", twice / once,
                twice / once <= 2.5 ? "met" : "NOT MET");
  }

  // Carrying the folder's rows into another desktop (no peer: the copy of
  // every row with its number maps has no one-statement equivalent).
  const auto [source, sourceNumber] = makeDesktop(1);
  const LONG targetNumber = openDesktop(root + "/other");
  store.CloseDesktop(0);
  {
    CDesktopSession from, to;
    from.Open(KIND_LOCAL_DESKTOP, sourceNumber);
    to.Open(KIND_LOCAL_DESKTOP, targetNumber);
    const double start = Now();
    const int result = TransferFolderRows(from.GetDb(), "top", to.GetDb(), "", true);
    std::printf("carry 10000 documents in 100 folders to another desktop: %.3f s%s\n",
                Now() - start, result == 0 ? "" : " (FAILED)");
  }
  PrintLoad();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
