// Pictures written into the drawing kinds as one bitmap each.
//
//   Windows metafile      the placeable header (the frame in pixels and the
//                         picture's resolution as its units an inch), the
//                         metafile's header, the window's origin and extent,
//                         one StretchDIB record holding the picture as a
//                         device-independent bitmap, and the end record.
//   WordPerfect graphics  the file header, the start record (the page in
//                         1200ths of an inch), the palette of a picture of 4
//                         or 8 bits, one bitmap record (size, depth,
//                         resolution, then run-length rows: 1 white at 1
//                         bit, palette indices above) and the end record.
#include <algorithm>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr unsigned kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C, kStretchDib = 0x0F43;
constexpr std::uint32_t kSourceCopy = 0x00CC0020u;

// A metafile record: its size in words, its function, its parameters.
void PutRecord(Bytes& out, unsigned function, const Bytes& parameters) {
  PutLe32(out, static_cast<std::uint32_t>(3 + parameters.size() / 2));
  PutLe16(out, function);
  out.insert(out.end(), parameters.begin(), parameters.end());
}

Bytes Words(std::initializer_list<unsigned> words) {
  Bytes b;
  for (unsigned w : words) PutLe16(b, w);
  return b;
}

unsigned Clamp16(std::int64_t v) {
  return static_cast<unsigned>(std::clamp<std::int64_t>(v, 1, 65535));
}

// ---- WordPerfect graphics ----

// A record's type and length (one byte below 255, else 255 and a word, or
// two words with the top bit set for the longest).
void PutWpgRecord(Bytes& out, std::uint8_t type, const Bytes& data) {
  out.push_back(type);
  const std::size_t n = data.size();
  if (n < 0xFF) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x8000) {
    out.push_back(0xFF);
    PutLe16(out, static_cast<unsigned>(n));
  } else {
    out.push_back(0xFF);
    PutLe16(out, static_cast<unsigned>((n >> 16) | 0x8000));
    PutLe16(out, static_cast<unsigned>(n & 0xFFFF));
  }
  out.insert(out.end(), data.begin(), data.end());
}

// One row in runs of equal bytes (0x80 | count, byte) and literal bytes
// (count, bytes), at most 127 each.
void WpgRuns(const std::uint8_t* row, std::size_t size, Bytes& out) {
  PutRuns(
      row, size, 2, 127, out,
      [&](std::size_t n, std::uint8_t b) {
        out.push_back(static_cast<std::uint8_t>(0x80 | n));
        out.push_back(b);
      },
      [&](std::size_t n) { out.push_back(static_cast<std::uint8_t>(n)); });
}

}  // namespace

int WmfEncode(const CImage& source, CProgress& progress, Bytes& out) {
  if (source.Empty()) return kErrNoImage;
  const int w = source.Width(), h = source.Height();
  // The frame and the bitmap's place are 16-bit coordinates.
  if (w > 32767 || h > 32767) return kErrImageTooLarge;
  CImage img = source;
  const int bits = img.Bits();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    const int rc = ConvertDepth(img, 24);
    if (rc != kOk) return rc;
    img.SetResolution(source.XResolution(), source.YResolution());
  }
  Bytes bmp;
  int rc = BmpEncode(img, kFormatBmp, progress, bmp);
  if (rc != kOk) return rc;
  constexpr std::size_t kFileHeader = 14;
  Bytes dib(bmp.begin() + kFileHeader, bmp.end());
  if (dib.size() % 2) dib.push_back(0);

  Bytes records;
  PutRecord(records, kSetWindowOrg, Words({0, 0}));
  PutRecord(records, kSetWindowExt, Words({static_cast<unsigned>(h), static_cast<unsigned>(w)}));
  Bytes stretch;
  PutLe32(stretch, kSourceCopy);
  const unsigned W = static_cast<unsigned>(w), H = static_cast<unsigned>(h);
  // Colour usage (RGB), the source's height, width, y, x, then the
  // destination's.
  for (unsigned v : {0u, H, W, 0u, 0u, H, W, 0u, 0u}) PutLe16(stretch, v);
  stretch.insert(stretch.end(), dib.begin(), dib.end());
  const std::size_t largest = 3 + stretch.size() / 2;
  if (largest > 0xFFFFFFF0u) return kErrImageTooLarge;
  PutRecord(records, kStretchDib, stretch);
  PutRecord(records, 0x0000, {});  // end of file

  // The frame in pixels at the picture's resolution: units an inch are its
  // horizontal resolution, and its height follows the vertical one.
  const int xres = img.XResolution() > 0 ? std::min(img.XResolution(), 65535) : 96;
  const int yres = img.YResolution() > 0 ? img.YResolution() : xres;
  const unsigned bottom = std::min<unsigned>(
      32767, static_cast<unsigned>((static_cast<std::int64_t>(h) * xres + yres / 2) / yres));
  out.clear();
  const unsigned placeable[10] = {kPlaceableKey & 0xFFFF, kPlaceableKey >> 16,         0, 0, 0, W,
                                  std::max(bottom, 1u),   static_cast<unsigned>(xres), 0, 0};
  unsigned checksum = 0;
  for (unsigned v : placeable) {
    PutLe16(out, v);
    checksum ^= v;
  }
  PutLe16(out, checksum);
  const std::size_t totalWords = 9 + records.size() / 2;
  PutLe16(out, 1);       // in memory
  PutLe16(out, 9);       // header words
  PutLe16(out, 0x0300);  // version
  PutLe32(out, static_cast<std::uint32_t>(totalWords));
  PutLe16(out, 0);  // objects
  PutLe32(out, static_cast<std::uint32_t>(largest));
  PutLe16(out, 0);
  out.insert(out.end(), records.begin(), records.end());
  return kOk;
}

int WpgEncode(const CImage& source, CProgress& progress, Bytes& out) {
  const int bits = source.Bits();
  if (bits != 1 && bits != 4 && bits != 8) return kErrBadBits;
  const int w = source.Width(), h = source.Height();
  if (w > 65535 || h > 65535) return kErrImageTooLarge;
  CImage img = source;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  const int xres = img.XResolution() > 0 ? img.XResolution() : 96;
  const int yres = img.YResolution() > 0 ? img.YResolution() : xres;
  Bytes bytes = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
  Bytes start = {1, 0};
  PutLe16(start, Clamp16(static_cast<std::int64_t>(w) * 1200 / xres));
  PutLe16(start, Clamp16(static_cast<std::int64_t>(h) * 1200 / yres));
  PutWpgRecord(bytes, 0x0F, start);
  if (bits > 1) {
    const std::vector<Colour>& pal = img.Palette();
    Bytes colours;
    PutLe16(colours, 0);
    PutLe16(colours, static_cast<unsigned>(pal.size()));
    for (Colour c : pal)
      colours.insert(colours.end(),
                     {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                      static_cast<std::uint8_t>(c >> 16)});
    PutWpgRecord(bytes, 0x0E, colours);
  }
  Bytes bitmap;
  for (int v : {w, h, bits, std::min(xres, 65535), std::min(yres, 65535)})
    PutLe16(bitmap, static_cast<unsigned>(v));
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * bits + 7) / 8;
  Bytes row(rowBytes);
  for (int y = 0; y < h; ++y) {
    if (bits == 1) {
      GetBlackRow(img, y, row.data());
      for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(~b);  // 1 is white
    } else {
      GetPackedRow(pix, y, row.data());
    }
    WpgRuns(row.data(), rowBytes, bitmap);
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  if (bitmap.size() > 0x7FFFFFFFu) return kErrImageTooLarge;
  PutWpgRecord(bytes, 0x0B, bitmap);
  PutWpgRecord(bytes, 0x10, {});
  out = std::move(bytes);
  return kOk;
}

}  // namespace platform::imaging::detail
