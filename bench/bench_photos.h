// Pictures for the benchmarks that file documents: photos of 640 x 480,
// each a different picture (bands of colour crossed by a square of its
// own), and pages of A4 at 300 dpi with bands like lines of text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/imaging/io.h"
#include "platform/imaging/process.h"

namespace bench {

inline void FillPhotoRect(platform::imaging::CImage& image, int left, int top, int width,
                          int height, platform::imaging::Colour colour) {
  platform::imaging::CRegion region;
  region.SetRect(image.Width(), image.Height(), left, top, width, height, 0);
  platform::imaging::Fill(image, colour, &region);
}

// `count` photos "photo_00000.jpg", ... in `directory`; their paths.
inline std::vector<std::string> WritePhotos(int count, const std::string& directory) {
  namespace img = platform::imaging;
  std::vector<std::string> files;
  img::CImage photo;
  img::CImage::Create(640, 480, 24, photo);
  for (int i = 0; i < count; ++i) {
    const unsigned base = 0x101010u * static_cast<unsigned>(i % 13) + 0x203040u;
    for (int band = 0; band < 8; ++band) {
      const unsigned colour =
          (base + 0x0F0703u * static_cast<unsigned>(band * (i % 7 + 1))) & 0xFFFFFFu;
      FillPhotoRect(photo, 0, band * 60, 640, 60, static_cast<img::Colour>(colour));
    }
    FillPhotoRect(photo, (i * 37) % 560, (i * 53) % 400, 80, 80,
                  static_cast<img::Colour>(0xFFFFFFu - base));
    std::vector<std::uint8_t> bytes;
    img::SaveMemory(photo, img::kFormatJpeg, 24, 75, bytes);
    char name[32];
    std::snprintf(name, sizeof name, "/photo_%05d.jpg", i);
    files.push_back(directory + name);
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  return files;
}

constexpr int kA4Width = 2480, kA4Height = 3508;

// An A4 page with some structure, so that the codecs have work as with a
// scan, written as `format` (a platform::imaging format) of `bits` (24 or
// 1) with `dpi` stored when it is not 0. Ends the benchmark when it cannot
// be written.
inline void WriteA4Page(const std::string& posix, int format, int bits, std::uint32_t colour,
                        int dpi) {
  namespace img = platform::imaging;
  img::CImage page;
  img::CImage::Create(kA4Width, kA4Height, 24, page);
  img::Fill(page, 0xFFFFFF);
  for (int y = 200; y < kA4Height - 200; y += 90) {
    img::CRegion band;
    band.SetRect(kA4Width, kA4Height, 200 + y % 300, y, kA4Width - 400 - y % 500, 30, 0);
    img::Fill(page, (colour ^ static_cast<std::uint32_t>(y * 2654435761u)) & 0xFFFFFF, &band);
  }
  if (bits == 1) img::ConvertDepth(page, 1);
  if (dpi != 0) page.SetResolution(dpi, dpi);
  if (img::SaveFile(posix, page, format, bits, format == img::kFormatJpeg ? 85 : 0, 0) != 0) {
    std::fprintf(stderr, "cannot write %s\n", posix.c_str());
    std::exit(1);
  }
}

}  // namespace bench
