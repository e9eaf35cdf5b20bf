// Makes thumbnails through the program's own thumbnail path (the one its
// registration and import call: the picture loaded into the imaging
// control, reduced to 237 pixels on its longer side and encoded), writes
// them, and times them against vipsthumbnail and ImageMagick making
// thumbnails of the same size of the same files, each as a process of its
// own, so that start-up counts the same for all three, in pairs that
// alternate which side runs first. All three decode a JPEG at a reduced
// scale (ImageMagick through -define jpeg:size). The in-process time of the
// program's path is printed beside them.
//
//   bench_imaging_thumbnails [rounds]          the whole comparison
//   bench_imaging_thumbnails [rounds] --batch-only   only the batch of 100 scans
//   bench_imaging_thumbnails --one in out size one thumbnail (used for timing)
//   bench_imaging_thumbnails --batch outdir size files...   one per file, in one process
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/file_utils.h"
#include "docfiles/doc_import.h"
#include "docfiles/import_classify.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/text/cp932.h"

namespace img = platform::imaging;

namespace {

constexpr int kProgramThumbSide = 237;

// A POSIX path as the program names it.
std::string ProgramPath(const std::string& posix) {
  std::string path = "Z:" + std::filesystem::absolute(posix).string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return platform::text::ToCp932(path).value();
}

// Milliseconds on a monotonic clock (<chrono> does not build with the CP932 execution set).
double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The program's thumbnail of a picture file, through the path its
// registration takes (RenderFileImage), written to `out`. The program's
// thumbnails are 237 pixels on their longer side; `size` must be that.
int MakeThumbnail(const std::string& in, const std::string& out, int size) {
  if (size != kProgramThumbSide) return img::kErrInvalidParameter;
  ItemRecord item;
  item.ItemType = ITEM_IMAGE;
  item.Ext = std::filesystem::path(in).extension().string().substr(1);
  ThumbRecord thumb;
  const std::string path = ProgramPath(in);
  if (!RenderFileImage(2, thumb, item, &path) || thumb.ThumbData.empty())
    return img::kErrInvalidParameter;
  FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return img::kErrInvalidParameter;
  const bool written = std::fwrite(thumb.ThumbData.data(), 1, thumb.ThumbData.size(), file) ==
                       thumb.ThumbData.size();
  return std::fclose(file) == 0 && written ? img::kOk : img::kErrInvalidParameter;
}

// A scanned colour page: paper with lines of dark "text" and a photograph.
img::CImage ColourScan() {
  const int w = 2480, h = 3508;
  img::CImage page;
  img::CImage::Create(w, h, 24, page);
  Pix* pix = page.GetPix();
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 3);
  for (int y = 0; y < h; ++y) {
    l_uint32* row = pixGetData(pix) + static_cast<std::size_t>(y) * pixGetWpl(pix);
    bool textRow = y > 300 && y < 2200 && (y / 12) % 5 != 0;
    for (int x = 0; x < w; ++x) {
      double r = 246, g = 244, b = 236;
      if (textRow && x > 250 && x < 2230 && ((x / 9 + y / 60) * 2654435761u >> 28) < 7 &&
          ((x % 9) < 6))
        r = g = b = 40;
      if (y >= 2400 && y < 3300 && x >= 300 && x < 2180) {  // photograph
        r = 120 + 100 * std::sin(x / 90.0) * std::cos(y / 130.0);
        g = 110 + 80 * std::sin((x + y) / 150.0);
        b = 90 + 60 * std::cos(x / 40.0);
      }
      auto c = [&](double v) {
        return static_cast<l_uint32>(std::clamp(v + noise(rng), 0.0, 255.0));
      };
      row[x] = (c(r) << 24) | (c(g) << 16) | (c(b) << 8) | 0xFF;
    }
  }
  page.SetResolution(300, 300);
  return page;
}

// A bilevel page of text-like marks.
img::CImage BilevelPage() {
  const int w = 2480, h = 3508;
  img::CImage page;
  img::CImage::Create(w, h, 1, page);
  img::Fill(page, 0xFFFFFF);
  Pix* pix = page.GetPix();
  unsigned black = page.Palette()[0] == 0 ? 0 : 1;
  for (int y = 300; y < 3200; ++y) {
    if ((y / 14) % 4 == 0) continue;
    for (int x = 250; x < 2230; ++x)
      if (((x / 11 + y / 56) * 2654435761u >> 28) < 9 && (x % 11) < 7 && (y % 14) < 11)
        pixSetPixel(pix, x, y, black);
  }
  page.SetResolution(300, 300);
  return page;
}

// The wall-clock milliseconds of a process; `cpuMs` receives the processor
// time it used (user and system), which a busy machine disturbs less.
double RunProcess(const std::vector<std::string>& args, double* cpuMs = nullptr) {
  double start = NowMs();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double ms = NowMs() - start;
  if (cpuMs) {
    *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    return -1;
  }
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The middle half of the values: their first and third quartiles.
std::pair<double, double> Quartiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0};
  const auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)]; };
  return {at(0.25), at(0.75)};
}

std::string FindConvert() {
  // The package's own binary, not a wrapper that may stand earlier in PATH.
  for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
    if (access(p, X_OK) == 0) return p;
  return "convert";
}

}  // namespace

// Times `ours` and `theirs` in pairs, the side that goes first alternating
// from one pair to the next, and gives each pair's ratio ours / theirs.
std::vector<double> PairedRatios(int rounds, const std::vector<std::string>& ours,
                                 const std::vector<std::string>& theirs,
                                 std::vector<double>& oursMs, std::vector<double>& theirsMs,
                                 std::vector<double>& cpuRatios) {
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    double o, t, oc = 0, tc = 0;
    if (r % 2 == 0) {
      o = RunProcess(ours, &oc);
      t = RunProcess(theirs, &tc);
    } else {
      t = RunProcess(theirs, &tc);
      o = RunProcess(ours, &oc);
    }
    if (o <= 0 || t <= 0) continue;
    oursMs.push_back(o);
    theirsMs.push_back(t);
    ratios.push_back(o / t);
    if (oc > 0 && tc > 0) cpuRatios.push_back(oc / tc);
  }
  return ratios;
}

// A batch of scans in one process of each side: ours, mogrify and one
// vipsthumbnail over all the files, in alternating pairs.
void CompareBatch(const std::string& self, const std::filesystem::path& dir,
                  const std::string& scan, int rounds) {
  constexpr int kScans = 100;
  const std::string size = std::to_string(kProgramThumbSide);
  const std::filesystem::path batch = dir / "batch", out = dir / "batch-out";
  std::filesystem::create_directories(batch);
  std::filesystem::create_directories(out);
  std::vector<std::string> files;
  for (int i = 0; i < kScans; ++i) {
    const std::filesystem::path file = batch / ("scan" + std::to_string(i) + ".jpg");
    std::filesystem::copy_file(scan, file, std::filesystem::copy_options::overwrite_existing);
    files.push_back(file.string());
  }
  std::vector<std::string> ours = {self, "--batch", out.string(), size};
  std::vector<std::string> mogrify = {
      "mogrify",    "-path",          out.string(), "-define", "jpeg:size=" + size + "x" + size,
      "-thumbnail", size + "x" + size};
  std::vector<std::string> vips = {"vipsthumbnail", "-s", size, "-o",
                                   (out / "%s-vips.jpg").string()};
  for (auto* side : {&ours, &mogrify, &vips}) side->insert(side->end(), files.begin(), files.end());
  constexpr double kGoal = 0.8;
  double load[3] = {};
  getloadavg(load, 3);
  std::printf(
      "\n%d scans (copies of scan.jpg), size %s, one process per side; %d pairs; load %.2f\n",
      kScans, size.c_str(), rounds, load[0]);
  const std::pair<const char*, const std::vector<std::string>*> peers[] = {
      {"mogrify", &mogrify}, {"vipsthumbnail", &vips}};
  for (const auto& [name, peer] : peers) {
    std::vector<double> oursMs, theirsMs, cpu;
    const std::vector<double> ratios = PairedRatios(rounds, ours, *peer, oursMs, theirsMs, cpu);
    if (ratios.empty()) continue;
    const double ratio = Median(ratios);
    std::printf(
        "ours %.0f ms, %s %.0f ms: ratio %.2f [%.2f-%.2f], cpu %.2f (goal at most %.2f): %s\n",
        Median(oursMs), name, Median(theirsMs), ratio,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), Median(cpu), kGoal,
        ratio <= kGoal ? "met" : "NOT met");
  }
}

int main(int argc, char** argv) {
  setMsgSeverity(L_SEVERITY_NONE);
  // The program's work folders (its thumbnail path may need one) in a
  // folder of this run.
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("imaging-bench-data-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  StandardFolders().data = ProgramPath(work.string()) + "\\";
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{work};
  if (argc == 5 && std::string(argv[1]) == "--one")
    return MakeThumbnail(argv[2], argv[3], std::atoi(argv[4])) == img::kOk ? 0 : 1;
  if (argc >= 4 && std::string(argv[1]) == "--batch") {
    // The thumbnails of many files in one process, as an import makes them.
    const std::filesystem::path out = argv[2];
    for (int i = 4; i < argc; ++i) {
      const std::string name = std::filesystem::path(argv[i]).stem().string() + ".jpg";
      if (MakeThumbnail(argv[i], (out / name).string(), std::atoi(argv[3])) != img::kOk) return 1;
    }
    return 0;
  }
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bool batchOnly = argc > 2 && std::string(argv[2]) == "--batch-only";

  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("imaging-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string scan = (dir / "scan.jpg").string(), page = (dir / "page.tif").string();
  if (img::SaveFile(scan, ColourScan(), img::kFormatJpeg, 24, 40, 0) != img::kOk ||
      img::SaveFile(page, BilevelPage(), img::kFormatTiffG4, 1, 0, 0) != img::kOk) {
    std::fprintf(stderr, "could not write the test files\n");
    return 1;
  }
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::string convert = FindConvert();
  if (batchOnly) {
    CompareBatch(self, dir, scan, rounds);
    std::filesystem::remove_all(dir);
    return 0;
  }
  // The program makes thumbnails of one size.
  const int sizes[] = {kProgramThumbSide};
  // The goals: at most 1.5 times vipsthumbnail's time, at most a third of
  // ImageMagick's. All three decode a JPEG at a reduced scale: ours and
  // vipsthumbnail by themselves, ImageMagick when told the size it needs
  // (-define jpeg:size), which is how it is used for thumbnails.
  constexpr double kVipsGoal = 1.5, kMagickGoal = 0.33;
  std::printf(
      "Each cell: median over %d pairs run one after the other (the side that starts\n"
      "alternates), milliseconds per thumbnail in a process of its own; ratio is\n"
      "ours / theirs per pair, median [first quartile - third quartile]; the last two\n"
      "columns are the medians of the same ratios of processor time (all threads).\n\n",
      rounds);
  std::printf("%-9s %4s %8s %8s %8s %8s  %-19s %-19s %s\n", "file", "size", "in-proc", "ours",
              "vips", "magick", "ours/vips", "ours/magick", "cpu /vips /magick");
  bool vipsMet = true, magickMet = true;
  double worstVips = 0, worstMagick = 0;
  for (const std::string& file : {scan, page}) {
    bool jpeg = file == scan;
    for (int size : sizes) {
      std::string out = (dir / "out").string();
      std::string s = std::to_string(size);
      std::vector<double> inProcess;
      for (int r = 0; r < std::max(3, rounds / 2); ++r) {
        double start = NowMs();
        MakeThumbnail(file, out + (jpeg ? ".jpg" : ".png"), size);
        inProcess.push_back(NowMs() - start);
      }
      const std::vector<std::string> ours = {self, "--one", file, out + (jpeg ? ".jpg" : ".png"),
                                             s};
      const std::vector<std::string> vips = {
          "vipsthumbnail", file, "-s", s, "-o", out + "-vips" + (jpeg ? ".jpg" : ".png")};
      std::vector<std::string> magick = {convert};
      if (jpeg) {
        magick.push_back("-define");
        magick.push_back("jpeg:size=" + s + "x" + s);
      }
      for (const std::string& a :
           {file, std::string("-thumbnail"), s + "x" + s, out + "-im" + (jpeg ? ".jpg" : ".png")})
        magick.push_back(a);
      std::vector<double> oursA, vipsMs, oursB, magickMs, cpuVips, cpuMagick;
      std::vector<double> rv = PairedRatios(rounds, ours, vips, oursA, vipsMs, cpuVips);
      std::vector<double> rm = PairedRatios(rounds, ours, magick, oursB, magickMs, cpuMagick);
      oursA.insert(oursA.end(), oursB.begin(), oursB.end());
      const double mv = Median(rv), mm = Median(rm);
      const auto [v1, v3] = Quartiles(rv);
      const auto [m1, m3] = Quartiles(rm);
      worstVips = std::max(worstVips, mv);
      worstMagick = std::max(worstMagick, mm);
      vipsMet = vipsMet && mv <= kVipsGoal;
      magickMet = magickMet && mm <= kMagickGoal;
      char cv[40], cm[40];
      std::snprintf(cv, sizeof cv, "%.2f [%.2f-%.2f]", mv, v1, v3);
      std::snprintf(cm, sizeof cm, "%.2f [%.2f-%.2f]", mm, m1, m3);
      std::printf("%-9s %4d %8.1f %8.1f %8.1f %8.1f  %-19s %-19s %.2f %.2f\n",
                  jpeg ? "scan.jpg" : "page.tif", size, Median(inProcess), Median(oursA),
                  Median(vipsMs), Median(magickMs), cv, cm, Median(cpuVips), Median(cpuMagick));
    }
  }
  std::printf("\nours / vipsthumbnail, worst median: %.2f (goal at most %.2f): %s\n", worstVips,
              kVipsGoal, vipsMet ? "met" : "NOT met");
  std::printf(
      "ours / ImageMagick,   worst median: %.2f (goal at most %.2f, three times as fast): %s\n",
      worstMagick, kMagickGoal, magickMet ? "met" : "NOT met");
  CompareBatch(self, dir, scan, rounds);
  std::filesystem::remove_all(dir);
  return 0;
}
