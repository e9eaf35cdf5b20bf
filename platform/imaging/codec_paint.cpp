// The pages of the old paint programs, read and written by the engine
// itself: each is a short header and run-length rows of packed bits.
//
//   MacPaint           512 bytes (a version and the patterns), then the
//                      576 x 720 page in PackBits rows of 72 bytes, 1 black.
//   GEM image          a header of big-endian words (version, header length,
//                      planes, pattern length, pixel size in micrometres,
//                      width, height), then for each row a vertical
//                      replication, solid, pattern and literal runs of each
//                      plane's bits, 1 black; an "XIMG" header carries the
//                      palette of pictures of several planes.
//   Microsoft Paint    a header of 16 little-endian words ("DanM" plain rows,
//                      "LinS" a map of the rows' lengths and run-length
//                      rows), 1 white.
//
// Every count in a file is checked against the file and the row before it
// is used; a file whose runs overflow a row or end early is damaged.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool Holds(Span s, std::size_t at, std::size_t n) { return at <= s.size && n <= s.size - at; }

// ---- MacPaint ----

constexpr int kMacPaintWidth = 576, kMacPaintHeight = 720, kMacPaintRowBytes = 72;
constexpr std::size_t kMacPaintHeader = 512;

// The rows of a MacPaint file (PackBits, 72 bytes a row, 1 for black)
// from byte 512: false when they do not fill the page within the file.
bool MacPaintRows(Span s, Bytes* rows, std::size_t* end) {
  std::size_t at = kMacPaintHeader;
  const std::size_t total = static_cast<std::size_t>(kMacPaintRowBytes) * kMacPaintHeight;
  if (rows) rows->assign(total, 0);
  std::size_t done = 0;
  while (done < total) {
    if (at >= s.size) return false;
    const int n = static_cast<std::int8_t>(s.data[at++]);
    if (n >= 0) {
      const std::size_t count = static_cast<std::size_t>(n) + 1;
      if (!Holds(s, at, count) || count > total - done) return false;
      if (rows) std::memcpy(rows->data() + done, s.data + at, count);
      at += count;
      done += count;
    } else if (n != -128) {
      const std::size_t count = static_cast<std::size_t>(1 - n);
      if (at >= s.size || count > total - done) return false;
      if (rows) std::memset(rows->data() + done, s.data[at], count);
      ++at;
      done += count;
    }
  }
  if (end) *end = at;
  return true;
}

// One row in PackBits: runs of two or more equal bytes, the rest literally.
void PackBits(const std::uint8_t* row, std::size_t size, Bytes& out) {
  PutRuns(
      row, size, 2, 128, out,
      [&](std::size_t n, std::uint8_t b) {
        out.push_back(static_cast<std::uint8_t>(257 - n));
        out.push_back(b);
      },
      [&](std::size_t n) { out.push_back(static_cast<std::uint8_t>(n - 1)); });
}

int MacPaintDecode(Span s, CImage& out) {
  Bytes rows;
  if (!MacPaintRows(s, &rows, nullptr)) return kErrFileCorrupt;
  CImage img;
  const int rc =
      BilevelFromBlackRows(rows.data(), kMacPaintRowBytes, kMacPaintWidth, kMacPaintHeight, img);
  if (rc != kOk) return rc;
  img.SetResolution(72, 72);
  out = std::move(img);
  return kOk;
}

// The page holds the picture at its top left, white around it.
int MacPaintEncode(CImage& img, CProgress& progress, Bytes& out) {
  const int w = img.Width(), h = img.Height();
  if (w > kMacPaintWidth || h > kMacPaintHeight) return kErrImageTooLarge;
  out.assign(kMacPaintHeader, 0);  // version 0: the default patterns
  std::uint8_t row[kMacPaintRowBytes];
  for (int y = 0; y < kMacPaintHeight; ++y) {
    std::memset(row, 0, sizeof row);
    if (y < h) GetBlackRow(img, y, row);
    PackBits(row, sizeof row, out);
    if (!progress.Step(y + 1, kMacPaintHeight)) return kErrCancelled;
  }
  return kOk;
}

// ---- GEM images ----

struct GemHeader {
  int headerBytes = 0;
  int planes = 0;
  int patternBytes = 0;
  int micronsX = 0, micronsY = 0;
  int width = 0, height = 0;
  bool ximg = false;  // an "XIMG" header with its RGB palette
  bool grey = false;  // the nine-word header of a grey picture
};

constexpr int kGemMaxPlanes = 8;

bool ReadGemHeader(Span s, GemHeader& h) {
  if (s.size < 16) return false;
  const std::uint8_t* p = s.data;
  const unsigned version = Be16(p), words = Be16(p + 2);
  h.planes = Be16(p + 4);
  h.patternBytes = Be16(p + 6);
  h.micronsX = Be16(p + 8);
  h.micronsY = Be16(p + 10);
  h.width = Be16(p + 12);
  h.height = Be16(p + 14);
  h.headerBytes = static_cast<int>(words) * 2;
  if ((version != 1 && version != 2) || words < 8 || h.planes < 1 || h.planes > kGemMaxPlanes ||
      h.patternBytes > 8 || h.width == 0 || h.height == 0 ||
      static_cast<std::size_t>(h.headerBytes) > s.size)
    return false;
  h.ximg = words >= 11 && std::memcmp(p + 16, "XIMG", 4) == 0 && Be16(p + 20) == 0 &&
           static_cast<std::size_t>(h.headerBytes) >= 22 + 6 * (std::size_t{1} << h.planes);
  h.grey = !h.ximg && words == 9 && Be16(p + 16) == 1;
  return true;
}

int BitsForPlanes(int planes) { return planes == 1 ? 1 : planes == 2 ? 2 : planes <= 4 ? 4 : 8; }

int MicronsOfDotsPerInch(int dpi) {
  return dpi > 0 ? std::clamp((25400 + dpi / 2) / dpi, 1, 65535) : 85;
}

// The resolution of a pixel size in micrometres: the round one (a multiple
// of 10 or 25 dots an inch) whose pixels have that size when there is one,
// as 300 dpi is written 85 micrometres.
int DotsPerInchOfMicrons(int microns) {
  if (microns <= 0) return 0;
  const int dpi = (25400 + microns / 2) / microns;
  for (const int step : {25, 10}) {
    const int round = (dpi + step / 2) / step * step;
    if (round > 0 && MicronsOfDotsPerInch(round) == microns) return round;
  }
  return dpi >= 1 && dpi <= 10000 ? dpi : 0;
}

// The palette of a picture of several planes: the file's, else the fixed
// colours of the desktop's eight- and sixteen-colour screens, else greys
// from dark to light.
std::vector<Colour> GemPalette(Span s, const GemHeader& h) {
  const std::size_t entries = std::size_t{1} << h.planes;
  std::vector<Colour> pal(std::size_t{1} << BitsForPlanes(h.planes), 0);
  const auto level = [](unsigned thousandths) {
    return static_cast<Colour>(std::min(thousandths, 1000u) * 255 / 1000);
  };
  if (h.ximg) {
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = s.data + 22 + 6 * i;
      pal[i] = level(Be16(e)) | (level(Be16(e + 2)) << 8) | (level(Be16(e + 4)) << 16);
    }
    return pal;
  }
  static constexpr Colour kSixteen[16] = {
      0xFFFFFF, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xCCCCCC,
      0x808080, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x000000};
  if (!h.grey && (h.planes == 3 || h.planes == 4)) {
    for (std::size_t i = 0; i < entries; ++i) pal[i] = kSixteen[i];
    if (h.planes == 3) pal[7] = 0x000000;
    return pal;
  }
  for (std::size_t i = 0; i < entries; ++i) {
    const Colour g = static_cast<Colour>(i * 255 / (entries - 1));
    pal[i] = g | (g << 8) | (g << 16);
  }
  return pal;
}

// The runs of one plane's row from `at`; `replicate` takes a vertical
// replication when it may start here. False when the runs overflow the row
// or the file ends.
bool GemPlaneRow(Span s, std::size_t& at, int patternBytes, std::uint8_t* row, std::size_t rowBytes,
                 int* replicate) {
  std::size_t done = 0;
  while (done < rowBytes) {
    if (!Holds(s, at, 1)) return false;
    const std::uint8_t code = s.data[at++];
    if (code == 0x80) {  // literal bytes
      if (!Holds(s, at, 1)) return false;
      const std::size_t n = s.data[at++];
      if (!Holds(s, at, n) || n > rowBytes - done) return false;
      std::memcpy(row + done, s.data + at, n);
      at += n;
      done += n;
    } else if (code == 0x00) {
      if (!Holds(s, at, 1)) return false;
      const std::size_t n = s.data[at++];
      if (n == 0) {  // 00 00 FF count: the row stands for `count` rows
        if (!replicate || done != 0 || !Holds(s, at, 2) || s.data[at] != 0xFF) return false;
        *replicate = std::max<int>(s.data[at + 1], 1);
        at += 2;
        replicate = nullptr;
        continue;
      }
      const std::size_t bytes = n * static_cast<std::size_t>(patternBytes);
      if (patternBytes == 0 || !Holds(s, at, static_cast<std::size_t>(patternBytes)) ||
          bytes > rowBytes - done)
        return false;
      for (std::size_t i = 0; i < bytes; ++i) row[done + i] = s.data[at + i % patternBytes];
      at += static_cast<std::size_t>(patternBytes);
      done += bytes;
    } else {  // a run of white (0x00) or black (0xFF) bytes
      const std::size_t n = code & 0x7F;
      if (n > rowBytes - done) return false;
      std::memset(row + done, (code & 0x80) ? 0xFF : 0x00, n);
      done += n;
    }
    replicate = nullptr;
  }
  return true;
}

int GemDecode(Span s, CProgress& progress, CImage& out) {
  GemHeader h;
  if (!ReadGemHeader(s, h)) return kErrFileCorrupt;
  int rc = CheckDimensions(h.width, h.height);
  if (rc != kOk) return rc;
  const std::size_t rowBytes = (static_cast<std::size_t>(h.width) + 7) / 8;
  const int bits = BitsForPlanes(h.planes);
  CImage img;
  rc = CImage::Create(h.width, h.height, bits, img);
  if (rc != kOk) return rc;
  if (h.planes > 1) img.SetPalette(GemPalette(s, h));
  Pix* pix = img.GetPix();
  Bytes planes(rowBytes * h.planes), white(rowBytes);
  std::size_t at = static_cast<std::size_t>(h.headerBytes);
  int repeat = 0;
  for (int y = 0; y < h.height; ++y) {
    if (repeat > 1) {
      --repeat;
    } else {
      repeat = 1;
      for (int p = 0; p < h.planes; ++p) {
        if (!GemPlaneRow(s, at, h.patternBytes, planes.data() + rowBytes * p, rowBytes,
                         p == 0 ? &repeat : nullptr))
          return kErrFileCorrupt;
      }
    }
    std::uint32_t* row = RowWords(pix, y);
    if (h.planes == 1) {
      // 1 is black, entry 0 of the picture's palette.
      for (std::size_t i = 0; i < rowBytes; ++i) white[i] = static_cast<std::uint8_t>(~planes[i]);
      PutPackedRow(pix, y, white.data());
    } else {
      for (int x = 0; x < h.width; ++x) {
        unsigned index = 0;
        for (int p = 0; p < h.planes; ++p)
          index |= ((planes[rowBytes * p + x / 8] >> (7 - x % 8)) & 1u) << p;
        SetRowIndex(row, x, bits, index);
      }
    }
    if (!progress.Step(y + 1, h.height)) return kErrCancelled;
  }
  const int xdpi = DotsPerInchOfMicrons(h.micronsX), ydpi = DotsPerInchOfMicrons(h.micronsY);
  img.SetResolution(xdpi ? xdpi : 96, ydpi ? ydpi : 96);
  out = std::move(img);
  return kOk;
}

// One plane's row in solid runs (bytes 00 or FF) and literal runs.
void GemRuns(const std::uint8_t* row, std::size_t size, Bytes& out) {
  std::size_t i = 0;
  while (i < size) {
    if (row[i] == 0x00 || row[i] == 0xFF) {
      std::size_t run = 1;
      while (i + run < size && run < 127 && row[i + run] == row[i]) ++run;
      out.push_back(static_cast<std::uint8_t>((row[i] ? 0x80 : 0x00) | run));
      i += run;
      continue;
    }
    std::size_t literal = 1;
    while (i + literal < size && literal < 255 && row[i + literal] != 0x00 &&
           row[i + literal] != 0xFF)
      ++literal;
    out.push_back(0x80);
    out.push_back(static_cast<std::uint8_t>(literal));
    out.insert(out.end(), row + i, row + i + literal);
    i += literal;
  }
}

int GemEncode(CImage& img, CProgress& progress, Bytes& out) {
  const int w = img.Width(), h = img.Height();
  if (w > 32767 || h > 32767) return kErrImageTooLarge;
  out.clear();
  for (unsigned word :
       {1u, 8u, 1u, 2u, static_cast<unsigned>(MicronsOfDotsPerInch(img.XResolution())),
        static_cast<unsigned>(MicronsOfDotsPerInch(img.YResolution())), static_cast<unsigned>(w),
        static_cast<unsigned>(h)})
    PutBe16(out, word);
  const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
  Bytes row(rowBytes), next(rowBytes);
  for (int y = 0; y < h;) {
    GetBlackRow(img, y, row.data());
    // Equal rows that follow are one row replicated.
    int same = 1;
    while (y + same < h && same < 255) {
      GetBlackRow(img, y + same, next.data());
      if (next != row) break;
      ++same;
    }
    if (same > 1) out.insert(out.end(), {0x00, 0x00, 0xFF, static_cast<std::uint8_t>(same)});
    GemRuns(row.data(), rowBytes, out);
    y += same;
    if (!progress.Step(y, h)) return kErrCancelled;
  }
  return kOk;
}

// ---- Microsoft Paint ----

constexpr std::size_t kMsPaintHeader = 32;

bool MsPaintChecksumOk(Span s) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kMsPaintHeader; i += 2) sum ^= Le16(s.data + i);
  return sum == 0;
}

// Version 2 ("LinS"): run-length rows; else plain rows.
bool MsPaintPacked(Span s) { return std::memcmp(s.data, "LinS", 4) == 0; }

int MsPaintDecode(Span s, CProgress& progress, CImage& out) {
  const int w = Le16(s.data + 4), h = Le16(s.data + 6);
  int rc = CheckDimensions(w, h);
  if (rc != kOk) return rc;
  const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
  const bool packed = MsPaintPacked(s);
  const std::size_t mapBytes = packed ? 2 * static_cast<std::size_t>(h) : 0;
  if (!Holds(s, kMsPaintHeader, mapBytes) ||
      (!packed && !Holds(s, kMsPaintHeader, rowBytes * static_cast<std::size_t>(h))))
    return kErrFileCorrupt;
  CImage img;
  rc = CImage::Create(w, h, 1, img);
  if (rc != kOk) return rc;
  Pix* pix = img.GetPix();
  Bytes row(rowBytes);
  std::size_t at = kMsPaintHeader + mapBytes;
  for (int y = 0; y < h; ++y) {
    if (!packed) {
      std::memcpy(row.data(), s.data + at, rowBytes);
      at += rowBytes;
    } else {
      // A row of no bytes, or one that ends early, is white there.
      std::fill(row.begin(), row.end(), 0xFF);
      const std::size_t length = Le16(s.data + kMsPaintHeader + 2 * static_cast<std::size_t>(y));
      if (!Holds(s, at, length)) return kErrFileCorrupt;
      const std::size_t end = at + length;
      std::size_t done = 0;
      while (at < end) {
        const std::size_t type = s.data[at++];
        if (type == 0) {  // 00 count value
          if (end - at < 2) return kErrFileCorrupt;
          const std::size_t n = s.data[at];
          if (n > rowBytes - done) return kErrFileCorrupt;
          std::memset(row.data() + done, s.data[at + 1], n);
          done += n;
          at += 2;
        } else {  // count literal bytes
          if (end - at < type || type > rowBytes - done) return kErrFileCorrupt;
          std::memcpy(row.data() + done, s.data + at, type);
          done += type;
          at += type;
        }
      }
    }
    // 1 is white in the file, as in the picture's palette.
    PutPackedRow(pix, y, row.data());
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  img.SetResolution(96, 96);
  out = std::move(img);
  return kOk;
}

// One row in runs of three or more equal bytes (0, count, byte) and
// literal runs (count, bytes).
void MsPaintRuns(const std::uint8_t* row, std::size_t size, Bytes& out) {
  PutRuns(
      row, size, 3, 255, out,
      [&](std::size_t n, std::uint8_t b) {
        out.insert(out.end(), {0x00, static_cast<std::uint8_t>(n), b});
      },
      [&](std::size_t n) { out.push_back(static_cast<std::uint8_t>(n)); });
}

int MsPaintEncode(CImage& img, CProgress& progress, Bytes& out) {
  const int w = img.Width(), h = img.Height();
  if (w > 65535 || h > 65535) return kErrImageTooLarge;
  const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
  std::uint16_t header[16] = {
      0x694C, 0x536E, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 1, 1,
      1,      1,      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
  for (int i = 0; i < 16; ++i)
    if (i != 12) header[12] ^= header[i];
  out.clear();
  for (std::uint16_t word : header) PutLe16(out, word);
  out.resize(kMsPaintHeader + 2 * static_cast<std::size_t>(h));
  Bytes row(rowBytes);
  for (int y = 0; y < h; ++y) {
    GetBlackRow(img, y, row.data());
    for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(~b);  // 1 is white
    if (w % 8) row.back() |= static_cast<std::uint8_t>(0xFF >> (w % 8));
    const std::size_t start = out.size();
    MsPaintRuns(row.data(), rowBytes, out);
    const std::size_t length = out.size() - start;
    out[kMsPaintHeader + 2 * y] = static_cast<std::uint8_t>(length);
    out[kMsPaintHeader + 2 * y + 1] = static_cast<std::uint8_t>(length >> 8);
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  return kOk;
}

}  // namespace

bool LooksLikeMacPaint(Span s) {
  // A version word, then a page of run-length rows that ends at the file's
  // end (or in the padding of its last block).
  if (s.size <= kMacPaintHeader || Be32(s.data) > 3 || Be32(s.data) == 1) return false;
  std::size_t end = 0;
  return MacPaintRows(s, nullptr, &end) && s.size - end < 1024;
}

bool LooksLikeGem(Span s) {
  GemHeader h;
  return ReadGemHeader(s, h) && h.patternBytes >= 1 &&
         s.size > static_cast<std::size_t>(h.headerBytes);
}

bool LooksLikeMsPaint(Span s) {
  return s.size >= kMsPaintHeader &&
         (std::memcmp(s.data, "DanM", 4) == 0 || std::memcmp(s.data, "LinS", 4) == 0) &&
         MsPaintChecksumOk(s);
}

int PaintInfo(Span s, Container c, FileInfo& info) {
  info = FileInfo();
  info.bits = 1;
  info.pageCount = 1;
  std::int64_t w = 0, h = 0;
  switch (c) {
    case Container::MacPaint:
      info.format = kFormatMacPaint;
      w = kMacPaintWidth;
      h = kMacPaintHeight;
      info.xResolution = info.yResolution = 72;
      break;
    case Container::Gem: {
      GemHeader g;
      if (!ReadGemHeader(s, g)) return kErrFileCorrupt;
      info.format = kFormatGem;
      w = g.width;
      h = g.height;
      info.bits = BitsForPlanes(g.planes);
      const int xdpi = DotsPerInchOfMicrons(g.micronsX), ydpi = DotsPerInchOfMicrons(g.micronsY);
      info.xResolution = xdpi ? xdpi : 96;
      info.yResolution = ydpi ? ydpi : 96;
      break;
    }
    case Container::MsPaint:
      info.format = kFormatMsPaint;
      w = Le16(s.data + 4);
      h = Le16(s.data + 6);
      info.xResolution = info.yResolution = 96;
      break;
    default:
      return kErrFormatUnknown;
  }
  const int rc = CheckDimensions(w, h);
  if (rc != kOk) return rc;
  info.width = static_cast<int>(w);
  info.height = static_cast<int>(h);
  return kOk;
}

int PaintDecode(Span s, Container c, CProgress& progress, CImage& out) {
  switch (c) {
    case Container::MacPaint:
      return MacPaintDecode(s, out);
    case Container::Gem:
      return GemDecode(s, progress, out);
    case Container::MsPaint:
      return MsPaintDecode(s, progress, out);
    default:
      return kErrFormatUnknown;
  }
}

int PaintEncode(const CImage& source, int format, CProgress& progress, Bytes& out) {
  if (source.Bits() != 1) return kErrBadBits;
  CImage img = source;
  if (!img.GetPix()) return kErrNoMemory;
  Bytes bytes;
  int rc;
  switch (format) {
    case kFormatMacPaint:
      rc = MacPaintEncode(img, progress, bytes);
      break;
    case kFormatGem:
      rc = GemEncode(img, progress, bytes);
      break;
    case kFormatMsPaint:
      rc = MsPaintEncode(img, progress, bytes);
      break;
    default:
      return kErrFormatNotWritable;
  }
  if (rc != kOk) return rc;
  out = std::move(bytes);
  return kOk;
}

}  // namespace platform::imaging::detail
