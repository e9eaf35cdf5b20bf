// PCX pictures and DCX files (a page table of PCX pictures), read and written here.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

constexpr std::uint32_t kDcxMagic = 987654321u;
constexpr int kDcxMaxPages = 1023;

// bits is the depth of the decoded picture, which can differ from bitsPerPlane times planes: three
// 1-bit planes become 4, four 8-bit planes become 24. bytesPerLine counts one plane's row, not the
// whole row.
struct Header {
  int bitsPerPlane = 0, planes = 0, bytesPerLine = 0;
  int width = 0, height = 0;
  int xdpi = 0, ydpi = 0;
  int bits = 0;
};

// Offsets of the pictures of a DCX file, or the one picture of a PCX file.
std::vector<std::size_t> PageOffsets(Span s) {
  // Offsets are collected as they stand; ParseHeader checks the chosen one against the file. Entry
  // i ends at byte 4 * (i + 1), so the loop also stops where the table would run past the file. A
  // table whose first entry is 0 gives an empty list, which SelectPage reports as corrupt.
  std::vector<std::size_t> pages;
  if (s.size >= 8 && Le32(s.data) == kDcxMagic) {
    for (int i = 1; i <= kDcxMaxPages && 4 * (i + 1) <= static_cast<int>(s.size); ++i) {
      std::uint32_t off = Le32(s.data + 4 * i);
      if (off == 0) break;
      pages.push_back(off);
    }
  } else {
    pages.push_back(0);
  }
  return pages;
}

int ParseHeader(Span s, std::size_t at, Header& h) {
  // Testing at > s.size first keeps the subtraction from wrapping. The 128 bytes proved here also
  // cover the header palette that PcxDecode reads later.
  if (at > s.size || s.size - at < 128) return kErrFileCorrupt;
  const std::uint8_t* p = s.data + at;
  if (p[0] != 0x0A || p[2] > 1) return kErrFileCorrupt;
  h.bitsPerPlane = p[3];
  int xmin = Le16(p + 4), ymin = Le16(p + 6), xmax = Le16(p + 8), ymax = Le16(p + 10);
  h.xdpi = Le16(p + 12);
  h.ydpi = Le16(p + 14);
  h.planes = p[65];
  h.bytesPerLine = Le16(p + 66);
  // The corners are inclusive: xmin 0 and xmax 639 make a width of 640.
  h.width = xmax - xmin + 1;
  h.height = ymax - ymin + 1;
  if (xmax < xmin || ymax < ymin) return kErrFileCorrupt;
  int bpp = h.bitsPerPlane, planes = h.planes;
  if (bpp == 1 && planes == 1)
    h.bits = 1;
  else if ((bpp == 1 && planes == 4) || (bpp == 4 && planes == 1) || (bpp == 1 && planes == 3) ||
           (bpp == 2 && planes == 2))
    h.bits = 4;
  else if (bpp == 2 && planes == 1)
    h.bits = 2;
  else if (bpp == 8 && planes == 1)
    h.bits = 8;
  else if (bpp == 8 && (planes == 3 || planes == 4))
    h.bits = 24;
  else
    return kErrFileCorrupt;
  // A plane's row must hold the full width, or the pixel loops of PcxDecode would read past it.
  // Ten pixels of 1 bit need two bytes: with one, 8 < 10 and the file is refused.
  if (h.bytesPerLine * 8 < h.width * bpp) return kErrFileCorrupt;
  if (h.xdpi <= 0 || h.xdpi > 10000) h.xdpi = 96;
  if (h.ydpi <= 0 || h.ydpi > 10000) h.ydpi = 96;
  return CheckDimensions(h.width, h.height);
}

int SelectPage(Span s, int page, std::size_t& at, int& count) {
  std::vector<std::size_t> pages = PageOffsets(s);
  count = static_cast<int>(pages.size());
  if (count == 0) return kErrFileCorrupt;
  // Pages count from 1; 0 or a negative number means the first.
  int index = page <= 0 ? 0 : page - 1;
  if (index >= count) {
    // The first page's offset is still handed back with the error, so that PcxInfo can describe
    // the file.
    at = pages[0];
    return kErrBadPage;
  }
  at = pages[static_cast<std::size_t>(index)];
  return kOk;
}

}  // namespace

int PcxInfo(Span s, int page, FileInfo& info) {
  std::size_t at = 0;
  int count = 0;
  int pageRc = SelectPage(s, page, at, count);
  // A page out of range doesn't stop here: info is filled from the first page, with the true page
  // count, and kErrBadPage is returned at the end. A damaged header takes precedence over it.
  if (pageRc != kOk && pageRc != kErrBadPage) return pageRc;
  Header h;
  int rc = ParseHeader(s, at, h);
  if (rc != kOk) return rc;
  info.format = kFormatPcx;
  info.width = h.width;
  info.height = h.height;
  info.bits = h.bits;
  info.xResolution = h.xdpi;
  info.yResolution = h.ydpi;
  info.pageCount = count;
  return pageRc;
}

int PcxDecode(Span s, int page, CProgress& progress, CImage& out) {
  std::size_t at = 0;
  int count = 0;
  int rc = SelectPage(s, page, at, count);
  if (rc != kOk) return rc;
  Header h;
  rc = ParseHeader(s, at, h);
  if (rc != kOk) return rc;
  const std::uint8_t* hdr = s.data + at;
  int w = h.width, hh = h.height;
  // One row holds its planes one after another, and the runs are unpacked over all of them
  // together, so a run may pass from one plane into the next.
  int lineBytes = h.bytesPerLine * h.planes;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
  std::size_t pos = at + 128;
  bool rle = hdr[2] == 1;
  Pix* pix = NewPix(w, hh, h.bits);
  if (!pix) return kErrNoMemory;
  // Frees the Pix on the early returns below; out stays untouched until the whole page has been
  // read.
  std::unique_ptr<Pix, void (*)(Pix*)> guard(pix, [](Pix* p) { pixDestroy(&p); });
  for (int y = 0; y < hh; ++y) {
    int n = 0;
    while (n < lineBytes) {
      if (pos >= s.size) return kErrFileCorrupt;
      std::uint8_t b = s.data[pos++];
      // Two high bits set mark a run, with the count in the low six: C5 20 gives five bytes of 20.
      // A count of 0 uses up both bytes and writes nothing. In a file without run-length coding
      // such bytes are plain data.
      if (rle && (b & 0xC0) == 0xC0) {
        int run = b & 0x3F;
        if (pos >= s.size) return kErrFileCorrupt;
        std::uint8_t v = s.data[pos++];
        // A run may cross the end of a line; the excess is dropped.
        for (int k = 0; k < run && n < lineBytes; ++k) line[static_cast<std::size_t>(n++)] = v;
      } else {
        line[static_cast<std::size_t>(n++)] = b;
      }
    }
    std::uint32_t* row = RowWords(pix, y);
    if (h.bits == 24) {
      // Red, green and blue are the first three planes; a fourth is unpacked with the row but not
      // used.
      const std::uint8_t* r = line.data();
      const std::uint8_t* g = r + h.bytesPerLine;
      const std::uint8_t* b = g + h.bytesPerLine;
      for (int x = 0; x < w; ++x)
        row[x] = (static_cast<std::uint32_t>(r[x]) << 24) |
                 (static_cast<std::uint32_t>(g[x]) << 16) |
                 (static_cast<std::uint32_t>(b[x]) << 8) | 0xFF;
    } else if (h.planes == 1) {
      PutPackedRow(pix, y, line.data());
    } else {
      // Bit planes: plane k gives bit k of each index.
      for (int x = 0; x < w; ++x) {
        // The leftmost pixel is in the high bits. For x = 10 in 1-bit planes that is byte 1, shift
        // 5; if the bit is set in planes 0 and 2 only, the index is 5.
        unsigned v = 0;
        for (int k = 0; k < h.planes; ++k) {
          const std::uint8_t* plane = line.data() + k * h.bytesPerLine;
          if (h.bitsPerPlane == 1) {
            v |= ((plane[x / 8] >> (7 - x % 8)) & 1u) << k;
          } else {  // 2 bits per plane
            // Plane 0 gives the low two bits of the index and plane 1 the high two. For x = 5 the
            // pair is in byte 1, shift 4.
            v |= ((plane[x / 4] >> (6 - 2 * (x % 4))) & 3u) << (2 * k);
          }
        }
        SET_DATA_QBIT(row, x, v & 0xF);
      }
    }
    if (!progress.Step(y + 1, hh)) return kErrCancelled;
  }
  std::vector<Colour> palette;
  if (h.bits == 8) {
    // 256 colours follow the picture after a 0x0C byte.
    std::size_t end = pos;
    bool found = false;
    // 769 is the marker byte and 256 entries of three bytes.
    if (end + 769 <= s.size && s.data[end] == 0x0C) {
      found = true;
    } else {
      // Some writers leave padding: look from the end of the page.
      std::vector<std::size_t> pages = PageOffsets(s);
      std::size_t pageEnd = s.size;
      // The page ends at the nearest offset above its own, or at the end of the file. All offsets
      // are compared, as the table need not be in rising order.
      for (std::size_t off : pages)
        if (off > at && off < pageEnd) pageEnd = off;
      // The first test keeps pageEnd - 769 from wrapping; the last keeps picture data already read
      // from being taken for a palette.
      if (pageEnd >= 769 && s.data[pageEnd - 769] == 0x0C && pageEnd - 769 >= pos) {
        end = pageEnd - 769;
        found = true;
      }
    }
    if (found) {
      for (int i = 0; i < 256; ++i) {
        const std::uint8_t* e = s.data + end + 1 + 3 * i;
        // The first byte goes lowest in a Colour: FF 80 00 in the file becomes 0x0080FF.
        palette.push_back(e[0] | (e[1] << 8) | (e[2] << 16));
      }
    } else {
      // A missing palette is no error: the indexes are shown as greys.
      palette = GreyRamp(256);
    }
  } else if (h.bits <= 4) {
    // At most 16 entries are read, bytes 16 to 63 of the header.
    int n = 1 << h.bits;
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* e = hdr + 16 + 3 * i;
      palette.push_back(e[0] | (e[1] << 8) | (e[2] << 16));
    }
  }
  out = CImage::Adopt(guard.release(), h.bits, std::move(palette));
  out.SetResolution(h.xdpi, h.ydpi);
  return kOk;
}

int PcxEncode(const CImage& cimg, CProgress& progress, std::vector<std::uint8_t>& out) {
  CImage& img = const_cast<CImage&>(cimg);
  int bits = img.Bits();
  // Pictures of 2 bits are refused here, though PcxDecode can produce them.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kErrBadBits;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int w = img.Width(), h = img.Height();
  if (w > 65535 || h > 65535) return kErrImageTooLarge;
  // A 4-bit picture is written as four 1-bit planes, a 24-bit one as three 8-bit planes.
  int planes = bits == 24 ? 3 : (bits == 4 ? 4 : 1);
  int bitsPerPlane = bits == 1 || bits == 4 ? 1 : 8;
  // Rounded up to an even count: 17 pixels of 1 bit need 3 bytes and get 4.
  int bytesPerLine = ((w * bitsPerPlane + 7) / 8 + 1) & ~1;
  // The zeros also set xmin and ymin, which is why the far corner below is w - 1 and h - 1. Rows
  // are appended straight to out, so a cancelled call leaves it partly filled.
  out.assign(128, 0);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = static_cast<std::uint8_t>(bitsPerPlane);
  auto put16 = [&](int at, unsigned v) {
    out[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
    out[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(8, static_cast<unsigned>(w - 1));
  put16(10, static_cast<unsigned>(h - 1));
  put16(12, static_cast<unsigned>(std::clamp(img.XResolution(), 1, 65535)));
  put16(14, static_cast<unsigned>(std::clamp(img.YResolution(), 1, 65535)));
  if (bits <= 4) {
    for (int i = 0; i < (1 << bits); ++i) {
      Colour c = img.Palette()[static_cast<std::size_t>(i)];
      out[16 + 3 * i] = static_cast<std::uint8_t>(c & 0xFF);
      out[17 + 3 * i] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
      out[18 + 3 * i] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
    }
  }
  out[65] = static_cast<std::uint8_t>(planes);
  put16(66, static_cast<unsigned>(bytesPerLine));
  put16(68, bits == 8 && img.IsGreyPalette() ? 2 : 1);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytesPerLine) * planes);
  for (int y = 0; y < h; ++y) {
    // The 4-bit branch only sets bits, so those of the previous row must be cleared first.
    std::fill(line.begin(), line.end(), 0);
    const std::uint32_t* row = RowWords(pix, y);
    if (bits == 24) {
      for (int x = 0; x < w; ++x) {
        line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(row[x] >> 24);
        line[static_cast<std::size_t>(bytesPerLine + x)] = static_cast<std::uint8_t>(row[x] >> 16);
        line[static_cast<std::size_t>(2 * bytesPerLine + x)] =
            static_cast<std::uint8_t>(row[x] >> 8);
      }
    } else if (bits == 4) {
      for (int x = 0; x < w; ++x) {
        unsigned v = GET_DATA_QBIT(row, x);
        for (int k = 0; k < 4; ++k)
          if (v & (1u << k))
            line[static_cast<std::size_t>(k * bytesPerLine + x / 8)] |= 0x80 >> (x % 8);
      }
    } else {
      GetPackedRow(pix, y, line.data());
    }
    // Runs are restarted for each plane, so none crosses the end of a plane or a row.
    for (int k = 0; k < planes; ++k) {
      const std::uint8_t* p = line.data() + k * bytesPerLine;
      int x = 0;
      while (x < bytesPerLine) {
        // The count has six bits, so a longer run is split at 63.
        int run = 1;
        while (x + run < bytesPerLine && run < 63 && p[x + run] == p[x]) ++run;
        // A lone byte of C0 or more would read back as a run count, so it is written as a run of
        // one: D0 becomes C1 D0, while a lone 20 stays as it is.
        if (run > 1 || (p[x] & 0xC0) == 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        out.push_back(p[x]);
        x += run;
      }
    }
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  if (bits == 8) {
    // Placed directly after the last row, where PcxDecode looks first.
    out.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
      Colour c = img.Palette()[static_cast<std::size_t>(i)];
      out.push_back(static_cast<std::uint8_t>(c & 0xFF));
      out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
      out.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
    }
  }
  return kOk;
}

}  // namespace platform::imaging::detail
