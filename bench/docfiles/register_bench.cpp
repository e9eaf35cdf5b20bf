// Registering photos through the program users run: a folder of a desktop
// holds 500 photos (640 x 480 JPEG files, each a different picture) that
// are not yet documents; the main program (with the paint probe of
// bench/app) starts on it, its folder synchronisation registers every
// photo (thumbnail, text, position) under its progress window, and the
// folder shows. Timed is the program's start until the folder shows all
// the documents with the thumbnails in sight painted. Its peer is one
// vipsthumbnail process making the same 237-pixel thumbnails of the same
// files (tools/deps/bench/docfiles.txt).
//
// The automatic recognition of imported pictures is a setting
// (KankyoImportAutoOcr); the pairs run with it off, as a user who wants
// thumbnails sets it, and a last pair with it on shows the share the
// recognition takes.
//
// Each run registers into a new desktop whose folder holds links to the
// same photos. Sides alternate in pairs; printed are medians, the range of
// the pair ratios and the machine's load.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_doc_register [photos] [pairs]
// (default 500 photos, 3 pairs).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_desktop.h"
#include "bench/bench_photos.h"
#include "bench/bench_program.h"
#include "bench/bench_support.h"
#include "common/file_utils.h"
#include "platform/fs/fileapi.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/registry/profile.h"
#include "store/desktop_files.h"
#include "store/filing_store.h"

namespace {

namespace img = platform::imaging;
namespace fs = std::filesystem;
using bench::Median;
using bench::Now;

// One vipsthumbnail process over all the files; its time, -1 on failure.
double VipsRun(const std::vector<std::string>& files, const std::string& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> args = {"vipsthumbnail", "--size", "237x237", "-o", out + "/%s.jpg"};
  args.insert(args.end(), files.begin(), files.end());
  return bench::TimedRun(std::move(args));
}

// The program from its start until it shows `count` documents with the
// thumbnails in sight painted (its probe's last paint); seconds.
double RunProgram(const std::string& program, const std::string& report, int count) {
  fs::remove(report);
  setenv("QUILLARY_BENCH_DOCUMENTS", std::to_string(count).c_str(), 1);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  long long first = 0, last = 0;
  long kb = 0;
  int shown = 0;
  std::ifstream in(report);
  if (!(in >> first >> last >> kb >> shown) || shown < count) {
    std::fprintf(stderr, "the program did not show %d documents (status %d)\n", count, status);
    std::exit(1);
  }
  return (last - (start.tv_sec * 1000000000LL + start.tv_nsec)) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string base = bench::MakeRunFolder(
      "quillary-register-bench", {"/home", "/data", "/config", "/run", "/photos", "/vips"});
  if (base.empty()) return 2;
  bench::UsePrivateHome(base);
  CProfile profile = bench::ProgramSettings();
  bench::SkipFirstRun(profile);
  bench::PlaceMainFrame(profile);
  profile.WriteProfileString("Browser", "CurrentDesktopType", "274");
  profile.WriteProfileString("Browser", "CurrentDesktopID", "0");

  std::printf("making %d photos...\n", count);
  const std::vector<std::string> photos = bench::WritePhotos(count, base + "/photos");
  const std::string program = fs::path(argv[0]).parent_path().string() + "/bench_quillary";
  const std::string report = base + "/report.txt";
  setenv("QUILLARY_BENCH_REPORT", report.c_str(), 1);

  // A new desktop whose folder "docs" links to the photos, registered in the
  // profile as the one local desktop and shown at the next start.
  CFilingStore& store = TheFilingStore();
  int desks = 0;
  auto freshDesktop = [&] {
    const std::string folder = base + "/desk" + std::to_string(desks++);
    fs::create_directories(folder + "/docs");
    for (const std::string& photo : photos)
      fs::create_hard_link(photo, folder + "/docs/" + fs::path(photo).filename().string());
    const std::string mainFile = bench::Win(folder) + "\\qx7.mdb";
    const std::string local = store.MakeLocalDbFileName();
    if (CreateDesktopDatabases(mainFile, local) != 0) {
      std::fprintf(stderr, "desktop databases failed\n");
      std::exit(1);
    }
    bench::WriteLocalDesktop(profile, 0, mainFile, local, bench::Win(folder));
    profile.WriteProfileString("Browser", "CurrentDesktopPath", bench::Win(folder + "/docs").c_str());
  };
  auto ours = [&](bool ocr) {
    profile.WriteProfileInt("Browser", "KankyoImportAutoOcr", ocr ? 1 : 0);
    freshDesktop();
    return RunProgram(program, report, count);
  };

  // The first start in a fresh home builds the font cache: not counted.
  ours(false);
  std::vector<double> programs, peers, ratios;
  for (int r = 0; r < pairs; ++r) {
    double mine = 0, theirs = 0;
    if (r % 2 == 0) {
      mine = ours(false);
      theirs = VipsRun(photos, base + "/vips");
    } else {
      theirs = VipsRun(photos, base + "/vips");
      mine = ours(false);
    }
    if (theirs <= 0) {
      std::printf("vipsthumbnail failed (tools/install-deps bench)\n");
      return 1;
    }
    programs.push_back(mine);
    peers.push_back(theirs);
    ratios.push_back(mine / theirs);
  }
  double load[3] = {};
  getloadavg(load, 3);
  const double ratio = Median(ratios);
  std::printf(
      "%d photos registered by the program (start to the folder shown), recognition off: %.2f s; "
      "one vipsthumbnail over the same files: %.2f s; ratio %.2fx (pairs %.2f-%.2f, n=%d); goal "
      "at most 1.2x: %s\n",
      count, Median(programs), Median(peers), ratio,
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), pairs, ratio <= 1.2 ? "met" : "NOT MET");
  const double withOcr = ours(true);
  const double without = ours(false);
  std::printf(
      "with the automatic recognition on: %.2f s against %.2f s off; the recognition takes %.0f%% "
      "of the registration\n",
      withOcr, without, 100.0 * (withOcr - without) / withOcr);
  std::printf("load %.2f %.2f %.2f on %ld processors\n", load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
