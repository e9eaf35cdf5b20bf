// Searchable PDF writing: pages per second and bytes per page for 300-dpi
// bilevel A4 pages, against img2pdf on the same Group 4 images.
//
// Run: build/bin/bench_pdf_writer [pages] (default 100); img2pdf comes from
// tools/install-deps bench.
//
// Each page is a BMP of 2480 x 3508 pixels with 45 lines of 40 glyph-like
// marks and a text layer of one line per row, as the PDF conversion makes
// them. The file is written twice: with its text layer (the searchable PDF)
// and without, which holds what img2pdf holds (the images) and so shows the
// writer's own overhead per page.
#include <time.h>
#include <unistd.h>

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

// Writes the document; returns the seconds taken (pages built, added, saved).
double WriteDocument(const std::string& dir, int pages, bool textLayer, const std::string& out,
                     std::vector<std::vector<std::uint8_t>>* streams) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> kanji(0x889F, 0x88FC);
  const double start = Now();
  CPdfDocument document;
  for (int p = 0; p < pages; ++p) {
    CPdfPageModel model;
    model.SetPageSize(kWidth, kHeight, kResolution);
    const std::string bmp =
        WindowsPath(dir + "/page" + std::to_string(p % kDistinctPages) + ".bmp");
    if (!model.AddPageImage(bmp.c_str(), 70)) std::fprintf(stderr, "page %d not encoded\n", p);
    if (streams && p < kDistinctPages) streams->push_back(model.GetPageImages()[0].bytes);
    if (textLayer) {
      for (int line = 0; line < kLines; ++line) {
        std::string text;
        std::vector<RECT> boxes;
        for (int g = 0; g < kGlyphs; ++g) {
          const int code = kanji(random);
          text += static_cast<char>(code >> 8);
          text += static_cast<char>(code & 0xFF);
          const int x = 200 + g * kCell;
          const int y = 250 + line * 70;
          boxes.push_back({x, y, x + kCell - 6, y + kCell - 6});
        }
        model.AddTextLine(text.c_str(), boxes.data(), kGlyphs);
      }
    }
    document.AddPage(model);
  }
  document.SetTitle("benchmark");
  document.Save(WindowsPath(out).c_str());
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  char dirTemplate[] = "/tmp/pdf-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const std::string dir = dirTemplate;

  std::mt19937 random(99);
  for (int i = 0; i < kDistinctPages; ++i)
    WritePage(dir + "/page" + std::to_string(i) + ".bmp", random);

  std::vector<std::vector<std::uint8_t>> streams;
  const std::string searchable = dir + "/searchable.pdf";
  const std::string imagesOnly = dir + "/images.pdf";
  const double searchableSeconds = WriteDocument(dir, pages, true, searchable, &streams);
  const double imageSeconds = WriteDocument(dir, pages, false, imagesOnly, nullptr);

  std::string command = "img2pdf -o " + dir + "/img2pdf.pdf";
  for (int i = 0; i < kDistinctPages; ++i) {
    WriteTiff(dir + "/page" + std::to_string(i) + ".tif", streams[i]);
  }
  for (int p = 0; p < pages; ++p)
    command += " " + dir + "/page" + std::to_string(p % kDistinctPages) + ".tif";
  const double start = Now();
  const bool haveImg2pdf = std::system((command + " 2>/dev/null").c_str()) == 0;
  const double img2pdfSeconds = Seconds(start);

  const auto perPage = [&](const std::string& file) {
    return static_cast<double>(std::filesystem::file_size(file)) / pages;
  };
  std::printf("%d pages of %d x %d at %d dpi (1 bit)\n", pages, kWidth, kHeight, kResolution);
  std::printf("searchable PDF:  %.2f s, %.1f pages/s, %.0f bytes/page\n", searchableSeconds,
              pages / searchableSeconds, perPage(searchable));
  std::printf("images only:     %.2f s, %.1f pages/s, %.0f bytes/page\n", imageSeconds,
              pages / imageSeconds, perPage(imagesOnly));
  if (haveImg2pdf) {
    const double reference = perPage(dir + "/img2pdf.pdf");
    std::printf("img2pdf:         %.2f s, %.1f pages/s, %.0f bytes/page\n", img2pdfSeconds,
                pages / img2pdfSeconds, reference);
    std::printf(
        "writer overhead over img2pdf: %+.0f bytes/page (target within 1024); "
        "text layer: %.0f bytes/page\n",
        perPage(imagesOnly) - reference, perPage(searchable) - perPage(imagesOnly));
  } else {
    std::printf("img2pdf not found: run tools/install-deps bench\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
