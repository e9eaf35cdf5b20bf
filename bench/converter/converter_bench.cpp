// Converts a stack-model desktop of n documents (a tenth of them in stacks
// of five pages, every document with a thumbnail and a creator) into a new
// desktop, at n/2 and n documents, and compares with the Jet tools' export
// of the same tables into sqlite3 in one transaction.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "converter/stack_conversion.h"
#include "tests/converter/fixtures.h"

namespace fs = std::filesystem;
using namespace quillary::testing;

namespace {

// With n = 100 the first 10 documents are stacked: stacks 1 and 2 exist, and document 6 gets
// stackNo (6 - 1) / 5 + 1 = 2 and pageNo 1. The other 90 keep the default stack fields.
StackFolder Desktop(int n) {
  StackFolder f;
  const int stacked = n / 10;
  for (int s = 1; s <= stacked / 5; ++s) f.stacks.push_back({s, "束" + std::to_string(s)});
  for (int i = 1; i <= n; ++i) {
    StackDoc d{i, "文書" + std::to_string(i) + ".pdf", "pdf"};
    if (i <= stacked) {
      d.stackNo = (i - 1) / 5 + 1;
      d.pageNo = (i - 1) % 5 + 1;
    }
    // Spreads the documents over a grid 40 columns wide: document 85 lands at column 5, row 2.
    d.posX = i % 40;
    d.posY = i / 40;
    f.docs.push_back(d);
    f.thumbs.push_back({i, JetBytes(64, static_cast<unsigned char>(i))});
    f.creators.push_back({i, "作成者"});
  }
  return f;
}

struct Run {
  double convert = 0;
  double peer = 0;
  int peerRows = 0;
};

// Builds a fresh folder for this size and times two steps on it, the conversion and then the
// export of the info.mdb found there afterwards. Writing the fixture and copying the databases
// stay outside both timings. A failure is reported on stderr and the result row is still printed.
Run Measure(const std::string& root, int n) {
  const std::string folder = root + "/d" + std::to_string(n);
  fs::remove_all(folder);
  fs::create_directories(folder + "/LocalDB");
  WriteStackFolder(folder, Desktop(n));
  const std::string db = std::string(QUILLARY_PROGRAM_DIR) + "/db/";
  fs::copy_file(db + "qx7.mdb", folder + "/qx7.mdb");
  fs::copy_file(db + "qx7thumb.mdb", folder + "/qx7thumb.mdb");
  fs::copy_file(db + "qx7local.mdb", folder + "/LocalDB/Local001.mdb");
  Run r;
  CConvertProgress progress;
  ConvertCounts counts;
  double t0 = bench::Now();
  int result =
      ConvertStackDesktop(bench::Win(folder) + "\\", bench::Win(folder + "/LocalDB/Local001.mdb"),
                          nullptr, false, 1, progress, &counts);
  r.convert = bench::Now() - t0;
  if (result != CONVERT_OK || counts.items < n)
    std::fprintf(stderr, "conversion failed: %d\n", result);
  const std::string mdb = folder + "/info.mdb";
  const std::string out = folder + "/peer.sqlite";
  // The parentheses join schema, BEGIN, the inserts of four tables and COMMIT into one stream for
  // a single sqlite3 process. Without BEGIN and COMMIT SQLite would commit every INSERT on its
  // own.
  std::string command = "(mdb-schema '" + mdb + "' sqlite; echo 'BEGIN;';";
  for (const char* t : {"StackMST", "ItemMST", "ThumbMST", "CreatorMST"})
    command += " mdb-export -I sqlite -b hex -q \"'\" '" + mdb + "' " + t + ";";
  command += " echo 'COMMIT;') | sqlite3 '" + out + "' >/dev/null 2>&1";
  t0 = bench::Now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "peer failed\n");
  r.peer = bench::Now() - t0;
  // Counted after the clock has stopped. An error message in place of a number makes atoi return
  // 0.
  FILE* count = popen(("sqlite3 '" + out + "' 'SELECT COUNT(*) FROM ItemMST' 2>&1").c_str(), "r");
  char line[64] = "";
  if (count && fgets(line, sizeof line, count)) r.peerRows = std::atoi(line);
  if (count) pclose(count);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  char tmpl[] = "/tmp/convbenchXXXXXX";
  const std::string root = mkdtemp(tmpl);
  // A private profile: the benchmark never touches the user's settings.
  setenv("HOME", root.c_str(), 1);
  // XDG variables inherited from the session would take precedence over HOME, so they are
  // redirected as well.
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  InitStandardFolders();
  std::printf("documents  convert_s  peer_s  peer_rows  convert_per_doc_us\n");
  for (int size : {n / 2, n}) {
    Run r = Measure(root, size);
    std::printf("%9d  %9.3f  %6.3f  %9d  %18.1f\n", size, r.convert, r.peer, r.peerRows,
                r.convert / size * 1e6);
  }
  fs::remove_all(root);
  return 0;
}
