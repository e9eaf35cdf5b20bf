// Targa and Sun raster pictures, read and written here.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

using PixGuard = std::unique_ptr<Pix, void (*)(Pix*)>;
// Owns a Pix through the early returns of the decoders below. release() hands it to CImage::Adopt
// once all rows are filled.
PixGuard Guard(Pix* p) {
  return PixGuard(p, [](Pix* q) { pixDestroy(&q); });
}

// ---- Targa ----

struct TgaHeader {
  int idLength, cmapType, type, cmapFirst, cmapLength, cmapDepth, width, height, depth, descriptor;
  std::size_t cmapOffset, dataOffset;
  int bits;
};

// Shared by TgaInfo and TgaDecode, so both refuse the same files. On kOk the colour map lies
// inside the data and dataOffset is at most s.size, which the decoder's subtractions rely on.
int ParseTga(Span s, TgaHeader& h) {
  if (s.size < 18) return kErrFileCorrupt;
  const std::uint8_t* p = s.data;
  h.idLength = p[0];
  h.cmapType = p[1];
  h.type = p[2];
  h.cmapFirst = Le16(p + 3);
  h.cmapLength = Le16(p + 5);
  h.cmapDepth = p[7];
  h.width = Le16(p + 12);
  h.height = Le16(p + 14);
  h.depth = p[16];
  h.descriptor = p[17];
  int base = h.type & 7;
  // The low three bits pick mapped (1), true colour (2) or grey (3), and bit 3 marks run-length
  // packing. Mask 0xB lets just those bits through: 10 is packed true colour, while 32 is refused.
  if (base < 1 || base > 3 || (h.type & ~0xB) != 0) return kErrFormatUnknown;
  h.cmapOffset = 18 + static_cast<std::size_t>(h.idLength);
  std::size_t cmapBytes =
      h.cmapType == 1 ? static_cast<std::size_t>(h.cmapLength) * ((h.cmapDepth + 7) / 8) : 0;
  h.dataOffset = h.cmapOffset + cmapBytes;
  if (h.dataOffset > s.size) return kErrFileCorrupt;
  if (base == 1) {
    if (h.cmapType != 1 || h.depth != 8) return kErrFileCorrupt;
    if (h.cmapDepth != 15 && h.cmapDepth != 16 && h.cmapDepth != 24 && h.cmapDepth != 32)
      return kErrFileCorrupt;
    h.bits = 8;
  } else if (base == 3) {
    if (h.depth != 8) return kErrFileCorrupt;
    h.bits = 8;
  } else {
    if (h.depth == 15 || h.depth == 16)
      h.bits = 16;
    else if (h.depth == 24 || h.depth == 32)
      h.bits = h.depth;
    else
      return kErrFileCorrupt;
  }
  return CheckDimensions(h.width, h.height);
}

Colour TgaColour(const std::uint8_t* e, int depth) {
  if (depth == 15 || depth == 16) {
    unsigned v = Le16(e);
    // Five bits are widened with rounding so that 31 becomes 255 and 16 becomes 132. The top bit
    // of the 16-bit value is ignored.
    unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return ((r * 255 + 15) / 31) | (((g * 255 + 15) / 31) << 8) | (((b * 255 + 15) / 31) << 16);
  }
  // The file stores blue, green, red; Colour wants red in the low byte. A fourth byte in a 32-bit
  // entry is not read.
  return e[2] | (e[1] << 8) | (e[0] << 16);
}

// ---- Sun raster ----

constexpr std::uint32_t kRasMagic = 0x59A66A95u;

struct RasHeader {
  std::uint32_t width, height, depth, length, type, mapType, mapLength;
  int bits;
};

// Checks the 32-byte big-endian header. Size is tested first so that s.size - 32 cannot wrap, and
// on kOk the colour map is known to lie inside the data.
int ParseRas(Span s, RasHeader& h) {
  if (s.size < 32 || Be32(s.data) != kRasMagic) return kErrFileCorrupt;
  h.width = Be32(s.data + 4);
  h.height = Be32(s.data + 8);
  h.depth = Be32(s.data + 12);
  h.length = Be32(s.data + 16);
  h.type = Be32(s.data + 20);
  h.mapType = Be32(s.data + 24);
  h.mapLength = Be32(s.data + 28);
  if (h.type > 3) return kErrFormatUnknown;
  if (h.mapType > 1 || h.mapLength > s.size - 32) return kErrFileCorrupt;
  // The map is three equal planes, so its length has to divide by three.
  if (h.mapType == 1 && h.mapLength % 3) return kErrFileCorrupt;
  if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32) return kErrFileCorrupt;
  h.bits = static_cast<int>(h.depth);
  int rc = CheckDimensions(h.width, h.height);
  return rc;
}

}  // namespace

int TgaInfo(Span s, FileInfo& info) {
  TgaHeader h;
  int rc = ParseTga(s, h);
  if (rc != kOk) return rc;
  info.format = kFormatTga;
  info.width = h.width;
  info.height = h.height;
  info.bits = h.bits;
  info.greyscale = (h.type & 7) == 3;
  info.pageCount = 1;
  info.xResolution = info.yResolution = 96;
  return kOk;
}

int TgaDecode(Span s, CProgress& progress, CImage& out) {
  TgaHeader h;
  int rc = ParseTga(s, h);
  if (rc != kOk) return rc;
  int w = h.width, hh = h.height;
  int bpp = (h.depth + 7) / 8;
  std::vector<Colour> palette;
  if ((h.type & 7) == 1) {
    // Entries outside the stored range stay black. The map may begin at cmapFirst, and indices
    // from 256 up are dropped because pixels are one byte.
    palette.assign(256, 0);
    int entry = (h.cmapDepth + 7) / 8;
    for (int i = 0; i < h.cmapLength; ++i) {
      int index = h.cmapFirst + i;
      if (index >= 256) break;
      palette[static_cast<std::size_t>(index)] =
          TgaColour(s.data + h.cmapOffset + static_cast<std::size_t>(i) * entry, h.cmapDepth);
    }
  } else if ((h.type & 7) == 3) {
    palette = GreyRamp(256);
  }
  std::size_t total = static_cast<std::size_t>(w) * hh * bpp;
  std::size_t pos = h.dataOffset;
  // Refuse before allocating: one RLE packet covers at most 128 pixels.
  std::size_t available = s.size - pos;
  std::size_t pixels = static_cast<std::size_t>(w) * hh;
  // The smallest packet is one count byte plus one pixel. For 640 by 480 at 24 bits that is 307200
  // / 128 = 2400 packets of 4 bytes, so fewer than 9600 bytes cannot hold the picture.
  std::size_t needed = (h.type & 8) ? (pixels + 127) / 128 * (1 + bpp) : total;
  if (available < needed) return kErrFileCorrupt;
  std::vector<std::uint8_t> data(total);
  if (h.type & 8) {
    std::size_t n = 0, total = data.size();
    while (n < total) {
      if (pos >= s.size) return kErrFileCorrupt;
      std::uint8_t packet = s.data[pos++];
      // The low seven bits hold the pixel count less one: 0x83 at three bytes per pixel is a run
      // of 4 pixels, 12 bytes.
      std::size_t count = static_cast<std::size_t>((packet & 0x7F) + 1) * bpp;
      if (packet & 0x80) {
        if (pos + bpp > s.size) return kErrFileCorrupt;
        // k % bpp repeats the one stored pixel. Packets may run across row ends, since data is one
        // flat buffer; whatever passes the end of the picture is cut off.
        for (std::size_t k = 0; k < count && n < total; ++k) data[n++] = s.data[pos + k % bpp];
        pos += bpp;
      } else {
        if (pos + count > s.size) return kErrFileCorrupt;
        // The whole packet must be present in the input even when just part of it is still needed.
        std::size_t take = std::min(count, total - n);
        std::copy(s.data + pos, s.data + pos + take, data.begin() + static_cast<std::ptrdiff_t>(n));
        n += take;
        pos += count;
      }
    }
  } else {
    if (s.size - pos < data.size()) return kErrFileCorrupt;
    std::copy(s.data + pos, s.data + pos + data.size(), data.begin());
  }
  Pix* pix = NewPix(w, hh, h.bits);
  if (!pix) return kErrNoMemory;
  PixGuard guard = Guard(pix);
  // Bit 5 set means the first stored row is the top one; otherwise rows are flipped, so with 100
  // rows stored row 0 goes to row 99. Bit 4 mirrors each row.
  bool topDown = h.descriptor & 0x20, rightToLeft = h.descriptor & 0x10;
  // The low four descriptor bits count the alpha bits. When they are zero, the fourth byte is not
  // alpha and pixels are made opaque.
  bool alpha = h.bits == 32 && (h.descriptor & 0x0F) != 0;
  for (int y = 0; y < hh; ++y) {
    const std::uint8_t* src = data.data() + static_cast<std::size_t>(y) * w * bpp;
    std::uint32_t* row = RowWords(pix, topDown ? y : hh - 1 - y);
    for (int x = 0; x < w; ++x, src += bpp) {
      int dx = rightToLeft ? w - 1 - x : x;
      if (h.bits == 8) {
        SET_DATA_BYTE(row, dx, src[0]);
      } else if (h.bits == 16) {
        Colour c = TgaColour(src, 16);
        row[dx] = ColourToPixel(c) | 0xFF;
      } else {
        row[dx] = (static_cast<std::uint32_t>(src[2]) << 24) |
                  (static_cast<std::uint32_t>(src[1]) << 16) |
                  (static_cast<std::uint32_t>(src[0]) << 8) |
                  (h.bits == 32 && alpha ? src[3] : 0xFFu);
      }
    }
    if (!progress.Step(y + 1, hh)) return kErrCancelled;
  }
  out = CImage::Adopt(guard.release(), h.bits, std::move(palette));
  out.SetResolution(96, 96);
  return kOk;
}

int TgaEncode(const CImage& cimg, CProgress& progress, std::vector<std::uint8_t>& out) {
  CImage& img = const_cast<CImage&>(cimg);
  int bits = img.Bits();
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return kErrBadBits;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int w = img.Width(), h = img.Height();
  // Width and height are 16-bit fields in the header.
  if (w > 65535 || h > 65535) return kErrImageTooLarge;
  bool grey = bits == 8 && img.IsGreyscale();
  out.assign(18, 0);
  // An 8-bit picture with a grey palette becomes type 3 with no map, other 8-bit pictures type 1
  // with a 24-bit map, and deeper ones type 2. Nothing is run-length packed.
  out[1] = bits == 8 && !grey ? 1 : 0;
  out[2] = bits == 8 ? (grey ? 3 : 1) : 2;
  if (out[1]) {
    out[5] = 0;  // 256 entries
    out[6] = 1;
    out[7] = 24;
  }
  out[12] = static_cast<std::uint8_t>(w);
  out[13] = static_cast<std::uint8_t>(w >> 8);
  out[14] = static_cast<std::uint8_t>(h);
  out[15] = static_cast<std::uint8_t>(h >> 8);
  out[16] = static_cast<std::uint8_t>(bits);
  // 0x20 declares rows top first, matching the loop below. The 8 for 32-bit pictures declares
  // alpha bits; without it TgaDecode would ignore the alpha.
  out[17] = static_cast<std::uint8_t>(0x20 | (bits == 32 ? 8 : 0));
  if (out[1]) {
    for (int i = 0; i < 256; ++i) {
      Colour c = img.Palette()[static_cast<std::size_t>(i)];
      out.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
      out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
      out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
  }
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = RowWords(pix, y);
    for (int x = 0; x < w; ++x) {
      if (bits == 8) {
        out.push_back(static_cast<std::uint8_t>(GET_DATA_BYTE(row, x)));
        continue;
      }
      unsigned r = (row[x] >> 24) & 0xFF, g = (row[x] >> 16) & 0xFF, b = (row[x] >> 8) & 0xFF;
      if (bits == 16) {
        // Keeps the top five bits of each channel: 255, 128, 0 gives 0x7E00, stored as 00 7E.
        // Values widened by TgaColour come back to the same five bits.
        unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        continue;
      }
      out.push_back(static_cast<std::uint8_t>(b));
      out.push_back(static_cast<std::uint8_t>(g));
      out.push_back(static_cast<std::uint8_t>(r));
      if (bits == 32) out.push_back(static_cast<std::uint8_t>(row[x] & 0xFF));
    }
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  return kOk;
}

int RasInfo(Span s, FileInfo& info) {
  RasHeader h;
  int rc = ParseRas(s, h);
  if (rc != kOk) return rc;
  info.format = kFormatSunRaster;
  info.width = static_cast<int>(h.width);
  info.height = static_cast<int>(h.height);
  info.bits = h.bits;
  info.greyscale = h.bits == 8 && h.mapType == 0;
  info.pageCount = 1;
  info.xResolution = info.yResolution = 96;
  return kOk;
}

// A 1-bit raster without a colour map comes through as plain indices into a
// black-and-white palette; the program's loading rules set its polarity.
int RasDecode(Span s, CProgress& progress, CImage& out) {
  RasHeader h;
  int rc = ParseRas(s, h);
  if (rc != kOk) return rc;
  int w = static_cast<int>(h.width), hh = static_cast<int>(h.height);
  // Rows are padded to 16 bits: 5 pixels at 24 bits take 15 bytes and are stored in 16.
  std::size_t stride = ((static_cast<std::size_t>(w) * h.depth + 15) / 16) * 2;
  const std::uint8_t* map = s.data + 32;
  std::size_t pos = 32 + h.mapLength;
  // Refuse before allocating: an escape of three bytes gives at most 256.
  std::size_t available = s.size - pos;
  // 256 / 3 is rounded up to 86, so the bound never refuses a stream that could fill the picture:
  // 100 bytes can give at most 8600.
  if (h.type == 2 ? available * 86 < stride * hh : available < stride * hh) return kErrFileCorrupt;
  std::vector<std::uint8_t> data(stride * hh);
  if (h.type == 2) {
    std::size_t n = 0;
    while (n < data.size()) {
      if (pos >= s.size) return kErrFileCorrupt;
      std::uint8_t b = s.data[pos++];
      // 0x80 is the escape. Followed by 0 it stands for a single 0x80; otherwise the next byte is
      // the run length less one, so 80 03 41 gives four bytes of 0x41. Row padding is part of the
      // packed stream.
      if (b != 0x80) {
        data[n++] = b;
        continue;
      }
      if (pos >= s.size) return kErrFileCorrupt;
      std::uint8_t count = s.data[pos++];
      if (count == 0) {
        data[n++] = 0x80;
        continue;
      }
      if (pos >= s.size) return kErrFileCorrupt;
      std::uint8_t v = s.data[pos++];
      for (int k = 0; k <= count && n < data.size(); ++k) data[n++] = v;
    }
  } else {
    if (s.size - pos < data.size()) return kErrFileCorrupt;
    std::copy(s.data + pos, s.data + pos + data.size(), data.begin());
  }
  std::vector<Colour> palette;
  if (h.depth <= 8) {
    if (h.mapType == 1 && h.mapLength > 0) {
      // Planes follow one another, reds first. With a 768-byte map n is 256, and blue of entry 5
      // is at 517. A map shorter than the depth allows leaves the remaining entries black.
      std::size_t n = h.mapLength / 3;
      palette.assign(std::size_t{1} << h.depth, 0);
      for (std::size_t i = 0; i < n && i < palette.size(); ++i)
        palette[i] = map[i] | (map[n + i] << 8) | (map[2 * n + i] << 16);
    } else {
      palette = h.depth == 1 ? std::vector<Colour>{0x000000, 0xFFFFFF} : GreyRamp(256);
    }
  }
  Pix* pix = NewPix(w, hh, h.bits);
  if (!pix) return kErrNoMemory;
  PixGuard guard = Guard(pix);
  bool rgbOrder = h.type == 3;
  for (int y = 0; y < hh; ++y) {
    const std::uint8_t* src = data.data() + stride * y;
    if (h.depth <= 8) {
      PutPackedRow(pix, y, src);
    } else {
      std::uint32_t* row = RowWords(pix, y);
      // A 32-bit pixel has a leading byte, which is skipped; the result is opaque in both depths.
      // Type 3 stores red first, the other types blue first.
      int step = h.depth == 32 ? 4 : 3, skip = h.depth == 32 ? 1 : 0;
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* e = src + x * step + skip;
        unsigned r = rgbOrder ? e[0] : e[2], g = e[1], b = rgbOrder ? e[2] : e[0];
        row[x] = (r << 24) | (g << 16) | (b << 8) | 0xFF;
      }
    }
    if (!progress.Step(y + 1, hh)) return kErrCancelled;
  }
  out = CImage::Adopt(guard.release(), h.bits, std::move(palette));
  out.SetResolution(96, 96);
  return kOk;
}

int RasEncode(const CImage& cimg, CProgress& progress, std::vector<std::uint8_t>& out) {
  CImage& img = const_cast<CImage&>(cimg);
  int bits = img.Bits();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return kErrBadBits;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int w = img.Width(), h = img.Height();
  // A 4-bit picture is widened to one index per byte, as ParseRas takes no 4-bit depth. Its map
  // still has 16 entries, 48 bytes.
  int depth = bits == 4 ? 8 : bits;
  std::size_t stride = ((static_cast<std::size_t>(w) * depth + 15) / 16) * 2;
  int entries = bits <= 8 ? 1 << bits : 0;
  out.clear();
  PutBe32(out, kRasMagic);
  PutBe32(out, static_cast<std::uint32_t>(w));
  PutBe32(out, static_cast<std::uint32_t>(h));
  PutBe32(out, static_cast<std::uint32_t>(depth));
  PutBe32(out, static_cast<std::uint32_t>(stride * h));
  PutBe32(out, 1);
  PutBe32(out, entries ? 1 : 0);
  PutBe32(out, static_cast<std::uint32_t>(entries * 3));
  // Writes the map as whole planes, the layout RasDecode reads; shifting by 0, 8 and 16 picks red,
  // green and blue.
  for (int channel = 0; channel < 3 && entries; ++channel)
    for (int i = 0; i < entries; ++i)
      out.push_back(static_cast<std::uint8_t>(
          (img.Palette()[static_cast<std::size_t>(i)] >> (8 * channel)) & 0xFF));
  std::vector<std::uint8_t> line(stride);
  for (int y = 0; y < h; ++y) {
    // Clearing the line keeps padding bytes at zero rather than leftovers of the row before.
    std::fill(line.begin(), line.end(), 0);
    const std::uint32_t* row = RowWords(pix, y);
    if (bits == 1 || bits == 8) {
      GetPackedRow(pix, y, line.data());
    } else if (bits == 4) {
      for (int x = 0; x < w; ++x)
        line[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(GET_DATA_QBIT(row, x));
    } else {
      int step = bits == 32 ? 4 : 3, skip = bits == 32 ? 1 : 0;
      for (int x = 0; x < w; ++x) {
        std::uint8_t* e = line.data() + x * step;
        // Type 1 stores blue first. At 32 bits the low byte of the pixel word goes into the
        // leading byte that RasDecode skips.
        if (skip) e[0] = static_cast<std::uint8_t>(row[x] & 0xFF);
        e[skip] = static_cast<std::uint8_t>(row[x] >> 8);
        e[skip + 1] = static_cast<std::uint8_t>(row[x] >> 16);
        e[skip + 2] = static_cast<std::uint8_t>(row[x] >> 24);
      }
    }
    out.insert(out.end(), line.begin(), line.end());
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  return kOk;
}

}  // namespace platform::imaging::detail
