// Searchable PDF writing: time and bytes per page for 300-dpi bilevel A4
// pages, against img2pdf on the same Group 4 images.
//
// Run: build/bin/bench_pdf_writer [pages] [rounds] (default 100, 5); img2pdf
// comes from tools/install-deps bench.
//
// Each page is a BMP of 2480 x 3508 pixels with 45 lines of 40 glyph-like
// marks and a text layer of one line per row, as the PDF conversion makes
// them. Every document is the first one of a fresh process, as when a user
// converts a document. It is written with its text layer (the searchable
// PDF) and without, which holds what img2pdf holds (the images) and so shows
// the writer's own overhead per page.
//
// Our writer encodes each page (Group 4) before writing it; img2pdf is given
// pages already coded and only wraps them. The like-for-like figure is
// therefore our time less the encoding against img2pdf's time less its own
// start-up (img2pdf --version), paired in rounds that alternate which side
// runs first.
//
// Sizes are also compared with each tool coding the pages itself: ImageMagick
// is given the uncoded pages and codes them with its own Group 4 encoder,
// and img2pdf wraps what it made.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "output/pdf_document.h"
#include "output/pdf_page_model.h"
#include "platform/fs/path_map.h"

extern char** environ;

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kResolution = 300;
constexpr int kDistinctPages = 10;
constexpr int kLines = 45;
constexpr int kGlyphs = 40;
constexpr int kCell = 48;

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string WindowsPath(const std::string& posix) {
  std::string path;
  platform::fs::ToWindowsPath(posix, path);
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A page of text-like marks as a 1-bit BMP (index 0 black, 1 white).
void WritePage(const std::string& path, std::mt19937& random) {
  const int rowBytes = (kWidth + 31) / 32 * 4;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes) * kHeight, 0xFF);
  const auto black = [&](int x, int y) {
    rows[static_cast<std::size_t>(kHeight - 1 - y) * rowBytes + x / 8] &=
        static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
  };
  std::uniform_int_distribution<int> stroke(0, kCell - 12);
  for (int line = 0; line < kLines; ++line) {
    for (int g = 0; g < kGlyphs; ++g) {
      const int x0 = 200 + g * kCell;
      const int y0 = 250 + line * 70;
      for (int s = 0; s < 5; ++s) {  // a few horizontal and vertical strokes
        const int a = stroke(random);
        const int b = stroke(random);
        for (int t = 0; t < 30; ++t) {
          for (int w = 0; w < 3; ++w) {
            if (s % 2) {
              black(x0 + a + w, y0 + 4 + t);
            } else {
              black(x0 + 4 + t, y0 + b + w);
            }
          }
        }
      }
    }
  }
  std::string s = "BM";
  const std::uint32_t dataOffset = 14 + 40 + 8;
  Put32(s, dataOffset + static_cast<std::uint32_t>(rows.size()));
  Put32(s, 0);
  Put32(s, dataOffset);
  Put32(s, 40);
  Put32(s, kWidth);
  Put32(s, kHeight);
  Put16(s, 1);
  Put16(s, 1);
  Put32(s, 0);
  Put32(s, static_cast<std::uint32_t>(rows.size()));
  Put32(s, 11811);  // 300 dpi in pixels per metre
  Put32(s, 11811);
  Put32(s, 2);
  Put32(s, 0);
  Put32(s, 0x000000);
  Put32(s, 0xFFFFFF);
  s.append(reinterpret_cast<const char*>(rows.data()), rows.size());
  WriteFile(path, s);
}

// A one-strip Group 4 TIFF around the stream the writer embedded. The
// stream's 1 bits are the page's white, hence BlackIsZero.
void WriteTiff(const std::string& path, const std::vector<std::uint8_t>& g4) {
  std::string s = "II";
  Put16(s, 42);
  Put32(s, 8);
  const int entries = 11;
  const std::uint32_t resolutionAt = 8 + 2 + entries * 12 + 4;
  const std::uint32_t dataAt = resolutionAt + 8;
  Put16(s, entries);
  const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    Put16(s, tag);
    Put16(s, type);
    Put32(s, count);
    Put32(s, value);
  };
  entry(256, 4, 1, kWidth);                                 // ImageWidth
  entry(257, 4, 1, kHeight);                                // ImageLength
  entry(258, 3, 1, 1);                                      // BitsPerSample
  entry(259, 3, 1, 4);                                      // Compression: Group 4
  entry(262, 3, 1, 1);                                      // BlackIsZero
  entry(273, 4, 1, dataAt);                                 // StripOffsets
  entry(278, 4, 1, kHeight);                                // RowsPerStrip
  entry(279, 4, 1, static_cast<std::uint32_t>(g4.size()));  // StripByteCounts
  entry(282, 5, 1, resolutionAt);                           // XResolution
  entry(283, 5, 1, resolutionAt);                           // YResolution
  entry(296, 3, 1, 2);                                      // inches
  Put32(s, 0);
  Put32(s, kResolution);
  Put32(s, 1);
  s.append(reinterpret_cast<const char*>(g4.data()), g4.size());
  WriteFile(path, s);
}

// <chrono> cannot be compiled for CP932 (it spells a micro sign); the monotonic clock will do.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double Seconds(double start) { return Now() - start; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& v, const char* format) {
  if (v.empty()) return "-";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char text[96];
  char f[64];
  std::snprintf(f, sizeof f, "%s [%s-%s]", format, format, format);
  std::snprintf(text, sizeof text, f, Median(v), *lo, *hi);
  return text;
}

// Runs a program to its end; its standard output, or nullopt-like "" with
// ok false when it failed.
bool RunProgram(const std::vector<std::string>& args, std::string& output, double& seconds) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double start = Now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  output.clear();
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
  close(out[0]);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  seconds = Seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes the document; returns the seconds taken (pages built, added, saved).
double WriteDocument(const std::string& dir, int pages, bool textLayer, const std::string& out,
                     std::vector<std::vector<std::uint8_t>>* streams,
                     double* encodeSeconds = nullptr) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> kanji(0x889F, 0x88FC);
  double encoding = 0;
  const double start = Now();
  CPdfDocument document;
  for (int p = 0; p < pages; ++p) {
    CPdfPageModel model;
    model.SetPageSize(kWidth, kHeight, kResolution);
    const std::string bmp =
        WindowsPath(dir + "/page" + std::to_string(p % kDistinctPages) + ".bmp");
    const double encodeStart = Now();
    if (!model.AddPageImage(bmp.c_str(), 70)) std::fprintf(stderr, "page %d not encoded\n", p);
    encoding += Seconds(encodeStart);
    if (streams && p < kDistinctPages) streams->push_back(model.GetPageImages()[0].bytes);
    if (textLayer) {
      for (int line = 0; line < kLines; ++line) {
        std::string text;
        for (int g = 0; g < kGlyphs; ++g) {
          const int code = kanji(random);
          text += static_cast<char>(code >> 8);
          text += static_cast<char>(code & 0xFF);
        }
        const int y = 250 + line * 70;
        model.AddTextRuns({{text, {200, y, 200 + kGlyphs * kCell - 6, y + kCell - 6}}}, y,
                          y + kCell - 6, y + kCell - 6);
      }
    }
    document.AddPage(model);
  }
  document.SetTitle("benchmark");
  document.Save(WindowsPath(out).c_str());
  if (encodeSeconds) *encodeSeconds = encoding;
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  // One document in this fresh process: bench_pdf_writer --one dir pages text out
  // prints its seconds, the seconds of encoding and the page faults taken.
  if (argc == 6 && std::string(argv[1]) == "--one") {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    double encoding = 0;
    const double seconds = WriteDocument(argv[2], std::atoi(argv[3]), std::atoi(argv[4]) != 0,
                                         argv[5], nullptr, &encoding);
    getrusage(RUSAGE_SELF, &after);
    std::printf("%.6f %.6f %ld\n", seconds, encoding, after.ru_minflt - before.ru_minflt);
    return 0;
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char dirTemplate[] = "/tmp/pdf-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const std::string dir = dirTemplate;

  std::mt19937 random(99);
  for (int i = 0; i < kDistinctPages; ++i)
    WritePage(dir + "/page" + std::to_string(i) + ".bmp", random);

  // The coded pages img2pdf is given: those our writer embeds.
  std::vector<std::vector<std::uint8_t>> streams;
  WriteDocument(dir, kDistinctPages, false, dir + "/streams.pdf", &streams);
  for (int i = 0; i < kDistinctPages; ++i) {
    WriteTiff(dir + "/page" + std::to_string(i) + ".tif", streams[i]);
  }
  std::vector<std::string> img2pdf = {"img2pdf", "-o", dir + "/img2pdf.pdf"};
  for (int p = 0; p < pages; ++p)
    img2pdf.push_back(dir + "/page" + std::to_string(p % kDistinctPages) + ".tif");

  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string searchable = dir + "/searchable.pdf";
  const std::string imagesOnly = dir + "/images.pdf";
  std::vector<double> firstSeconds, firstEncode, firstFaults, imageSeconds, imageEncode;
  std::vector<double> refSeconds, refStartup, ratios;
  bool haveImg2pdf = true;
  std::string output;
  for (int r = 0; r < rounds; ++r) {
    double seconds = 0, encoding = 0, wall = 0;
    long faults = 0;
    if (RunProgram({self, "--one", dir, std::to_string(pages), "1", searchable}, output, wall) &&
        std::sscanf(output.c_str(), "%lf %lf %ld", &seconds, &encoding, &faults) == 3) {
      firstSeconds.push_back(seconds);
      firstEncode.push_back(encoding);
      firstFaults.push_back(static_cast<double>(faults));
    }
    double ours = -1, theirs = -1, startup = -1;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (r % 2 == 0)) {
        if (RunProgram({self, "--one", dir, std::to_string(pages), "0", imagesOnly}, output,
                       wall) &&
            std::sscanf(output.c_str(), "%lf %lf %ld", &seconds, &encoding, &faults) == 3) {
          imageSeconds.push_back(seconds);
          imageEncode.push_back(encoding);
          ours = seconds - encoding;
        }
      } else if (haveImg2pdf) {
        haveImg2pdf = RunProgram({"img2pdf", "--version"}, output, startup) &&
                      RunProgram(img2pdf, output, theirs);
        if (haveImg2pdf) {
          refSeconds.push_back(theirs);
          refStartup.push_back(startup);
        }
      }
    }
    if (ours > 0 && theirs > startup && startup > 0) ratios.push_back(ours / (theirs - startup));
  }

  const auto perPage = [&](const std::string& file) {
    return static_cast<double>(std::filesystem::file_size(file)) / pages;
  };
  std::printf(
      "%d pages of %d x %d at %d dpi (1 bit); each document the first of a fresh process;\n"
      "medians of %d rounds [lowest-highest]\n\n",
      pages, kWidth, kHeight, kResolution, rounds);
  std::printf("searchable PDF:  %s s (encoding %s s), %.0f bytes/page, %s page faults\n",
              Spread(firstSeconds, "%.2f").c_str(), Spread(firstEncode, "%.2f").c_str(),
              perPage(searchable), Spread(firstFaults, "%.0f").c_str());
  std::printf("images only:     %s s (encoding %s s), %.0f bytes/page\n",
              Spread(imageSeconds, "%.2f").c_str(), Spread(imageEncode, "%.2f").c_str(),
              perPage(imagesOnly));
  if (haveImg2pdf && !refSeconds.empty()) {
    const double reference = perPage(dir + "/img2pdf.pdf");
    std::printf("img2pdf:         %s s (start-up %s s), %.0f bytes/page\n",
                Spread(refSeconds, "%.2f").c_str(), Spread(refStartup, "%.2f").c_str(), reference);
    std::printf("wrapping coded pages, ours / img2pdf (each less encoding or start-up): %s\n",
                Spread(ratios, "%.2f").c_str());
    const double overhead = perPage(imagesOnly) - reference;
    std::printf(
        "writer overhead over img2pdf: %+.0f bytes/page (goal within 1024): %s; "
        "text layer: %.0f bytes/page\n",
        overhead, overhead <= 1024 ? "met" : "NOT met", perPage(searchable) - perPage(imagesOnly));
  } else {
    std::printf("img2pdf not found: run tools/install-deps bench\n");
  }
  // Sizes with each tool's own encoder: img2pdf above wraps our Group 4
  // streams, so it shows only the writer's overhead. Here ImageMagick codes
  // the uncoded pages with its own Group 4 encoder (into TIFF: its PDF
  // writer is turned off by the system's policy) and img2pdf wraps those.
  bool coded = true;
  std::vector<std::string> wrap = {"img2pdf", "-o", dir + "/magick-g4.pdf"};
  for (int i = 0; i < kDistinctPages && coded; ++i) {
    const std::string tif = dir + "/magick" + std::to_string(i) + ".tif";
    double seconds = 0;
    coded = RunProgram({"/usr/bin/convert-im6.q16", dir + "/page" + std::to_string(i) + ".bmp",
                        "-compress", "Group4", tif},
                       output, seconds);
    wrap.push_back(tif);
  }
  double wrapSeconds = 0;
  if (coded && RunProgram(wrap, output, wrapSeconds)) {
    const double ours =
        static_cast<double>(std::filesystem::file_size(dir + "/streams.pdf")) / kDistinctPages;
    const double theirs =
        static_cast<double>(std::filesystem::file_size(dir + "/magick-g4.pdf")) / kDistinctPages;
    std::printf(
        "own encoders, %d pages without text: ours %.0f bytes/page, ImageMagick's Group 4 in "
        "img2pdf %.0f bytes/page: %+.0f bytes/page (%+.1f%%)\n",
        kDistinctPages, ours, theirs, ours - theirs, 100.0 * (ours - theirs) / theirs);
  } else {
    std::printf("ImageMagick or img2pdf not found: run tools/install-deps bench\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
