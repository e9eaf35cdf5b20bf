// Windows and OS/2 bitmap files, read and written here: every header size,
// 1 to 32 bits, RLE4, RLE8 and BITFIELDS.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstring>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

// Only these compression codes are understood on reading. BmpEncode writes the first four; the
// alpha variant is accepted by ParseHeader alone.
constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3,
                        kBiAlphaBitfields = 6;

// The fields of every header variant, normalised so that the decoder need not know which one it
// came from. The defaults serve the short headers: a variant that lacks a field leaves it as set
// here, so a 12-byte header counts as uncompressed and bottom-up.
struct Header {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t xppm = 0, yppm = 0;
  std::uint32_t colours = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  std::size_t paletteOffset = 0;
  int paletteEntrySize = 4;
  std::size_t dataOffset = 0;
};

// Fills h and checks it against the size of the file. After kOk the width and height are positive
// and within the engine's limit, the bit depth is one of the seven listed and the palette lies
// inside the data. The pixel data itself is not checked here; BmpDecode does that.
int ParseHeader(Span s, Header& h) {
  if (s.size < 26) return kErrFileCorrupt;
  const std::uint8_t* p = s.data;
  h.headerSize = Le32(p + 14);
  std::uint32_t off = Le32(p + 10);
  // The 12-byte header has 16-bit dimensions, read as unsigned, so it has no top-down form, and
  // its palette entries are 3 bytes without a filler.
  if (h.headerSize == 12) {
    h.width = Le16(p + 18);
    h.height = Le16(p + 20);
    h.bits = Le16(p + 24);
    h.paletteEntrySize = 3;
  } else if (h.headerSize >= 16 && h.headerSize <= 124 && s.size >= 14 + h.headerSize) {
    h.width = static_cast<std::int32_t>(Le32(p + 18));
    std::int32_t height = static_cast<std::int32_t>(Le32(p + 22));
    h.topDown = height < 0;
    // Widened to 64 bits before the sign is turned, because the lowest 32-bit value has no
    // positive counterpart in 32 bits.
    h.height = height < 0 ? -static_cast<std::int64_t>(height) : height;
    h.bits = Le16(p + 28);
    // A header may stop early, so each further field is read only when the declared size covers
    // it. The size test of this branch has already shown that those bytes are in the file.
    if (h.headerSize >= 20) h.compression = Le32(p + 30);
    if (h.headerSize >= 32) {
      h.xppm = Le32(p + 38);
      h.yppm = Le32(p + 42);
    }
    if (h.headerSize >= 36) h.colours = Le32(p + 46);
    // Must come before the mask handling below, since code 3 in a 64-byte header does not mean bit
    // masks.
    if (h.headerSize == 64 && h.compression > kBiRle4)
      return kErrFormatUnknown;  // OS/2 Huffman, RLE24
  } else {
    return kErrFileCorrupt;
  }
  std::size_t afterHeader = 14 + h.headerSize;
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    if (h.bits != 16 && h.bits != 32) return kErrFileCorrupt;
    int count = h.compression == kBiAlphaBitfields ? 4 : 3;
    // The masks start at byte 54 in either layout: right after a 40-byte header, or as fields
    // inside a longer one. Only in the first case do they push the palette back, by 12 or 16
    // bytes.
    std::size_t maskAt = 14 + 40;
    if (h.headerSize == 40) afterHeader += 4 * count;
    if (s.size < maskAt + 4 * count) return kErrFileCorrupt;
    for (int i = 0; i < count; ++i) h.masks[i] = Le32(p + maskAt + 4 * i);
    // Headers of 56 bytes or more have a field for the alpha mask at byte 66, which is read even
    // when the compression code promises only three masks.
    if (h.headerSize >= 56) h.masks[3] = Le32(p + 14 + 52);
  } else if (h.compression != kBiRgb && !(h.compression == kBiRle8 && h.bits == 8) &&
             !(h.compression == kBiRle4 && h.bits == 4)) {
    return kErrFormatUnknown;  // embedded JPEG/PNG and other rarities
  } else if (h.bits == 16) {
    // Without explicit masks 16-bit pixels are 5-5-5, the top bit unused.
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
  } else if (h.bits == 32) {
    // The alpha mask stays 0, which makes BmpDecode treat the fourth byte as filler and the
    // picture as opaque.
    h.masks[0] = 0xFF0000;
    h.masks[1] = 0xFF00;
    h.masks[2] = 0xFF;
  }
  if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 &&
      h.bits != 32)
    return kErrFileCorrupt;
  h.paletteOffset = afterHeader;
  // A count of 0 means a full table, and one too large for the depth is cut to it: 4 bits with 0
  // or 300 colours both give 16.
  if (h.bits <= 8 && (h.colours == 0 || h.colours > (1u << h.bits))) h.colours = 1u << h.bits;
  // A true-colour file may carry a palette as a hint. It is not loaded, and the data offset from
  // the file header leads past it.
  if (h.bits > 8) h.colours = 0;
  std::size_t paletteEnd =
      h.paletteOffset + static_cast<std::size_t>(h.colours) * h.paletteEntrySize;
  // The stored offset is believed only if it lies behind the palette and inside the file;
  // otherwise the pixels are taken to follow the palette directly. With a 40-byte header and 256
  // colours that is 14 + 40 + 1024 = 1078.
  h.dataOffset = off >= paletteEnd && off < s.size ? off : paletteEnd;
  int rc = CheckDimensions(h.width, h.height);
  if (rc != kOk) return rc;
  // BmpDecode reads the palette without further checks and relies on this one.
  if (paletteEnd > s.size) return kErrFileCorrupt;
  return kOk;
}

// The header size decides before the compression, so an OS/2 file with RLE data is still reported
// as OS/2. kFormatBmpRle covers every compressed Windows file, bit masks included, which is also
// how BmpEncode takes it.
int FormatOf(const Header& h) {
  if (h.headerSize == 12) return kFormatOs2Bmp;
  if (h.headerSize == 64 || h.headerSize == 16) return kFormatOs2Bmp2;
  if (h.compression != kBiRgb) return kFormatBmpRle;
  return kFormatBmp;
}

// Counts the zero bits below the mask: 0x03E0 gives 5. An empty mask gives 0, and the test for it
// also keeps the loop from running forever.
int MaskShift(std::uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Stretches a channel value, already shifted down to bit 0, to 0..255 with rounding. For a 5-bit
// mask the maximum m is 31, so 16 becomes (16 * 255 + 15) / 31 = 132 and 31 becomes 255. A missing
// channel yields 0.
unsigned Scale(std::uint32_t v, std::uint32_t mask) {
  if (!mask) return 0;
  std::uint32_t m = mask >> MaskShift(mask);
  return m ? static_cast<unsigned>((v * 255 + m / 2) / m) : 0;
}

// Decodes RLE8 / RLE4 into index rows (bottom-up as stored).
bool DecodeRle(Span s, const Header& h, std::vector<std::uint8_t>& idx) {
  int w = static_cast<int>(h.width), hh = static_cast<int>(h.height);
  // Pixels that a delta or an early end of line skips are never written, so they keep index 0.
  idx.assign(static_cast<std::size_t>(w) * hh, 0);
  std::size_t pos = h.dataOffset;
  int x = 0, y = 0;
  bool four = h.compression == kBiRle4;
  // Pixels outside the picture are dropped but still advance x. A run does not wrap into the next
  // row; only the end-of-line and delta codes change y.
  auto put = [&](unsigned v) {
    if (x < w && y < hh) idx[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v);
    ++x;
  };
  while (true) {
    // Data that ends without an end-of-bitmap code counts as a failure.
    if (pos + 2 > s.size) return false;
    unsigned a = s.data[pos], b = s.data[pos + 1];
    pos += 2;
    if (a > 0) {
      // In RLE4 the byte holds two indices used in turn, high half first: 05 12 gives 1 2 1 2 1.
      for (unsigned i = 0; i < a; ++i) put(four ? ((i & 1) ? (b & 0xF) : (b >> 4)) : b);
      continue;
    }
    if (b == 0) {  // end of line
      x = 0;
      ++y;
    } else if (b == 1) {  // end of bitmap
      return true;
    } else if (b == 2) {  // delta
      if (pos + 2 > s.size) return false;
      // Both steps are unsigned bytes, so a delta moves only right and on to later rows.
      x += s.data[pos];
      y += s.data[pos + 1];
      pos += 2;
    } else {  // absolute run of b pixels
      // Literal data is padded to an even number of bytes: 5 pixels of RLE4 take 3 bytes and
      // occupy 4.
      std::size_t bytes = four ? (b + 1) / 2 : b;
      std::size_t padded = (bytes + 1) & ~std::size_t{1};
      if (pos + padded > s.size) return false;
      for (unsigned i = 0; i < b; ++i) {
        unsigned v = four ? ((i & 1) ? (s.data[pos + i / 2] & 0xF) : (s.data[pos + i / 2] >> 4))
                          : s.data[pos + i];
        put(v);
      }
      pos += padded;
    }
    // y may equal hh here, because the last row can have its own end-of-line code before the
    // end-of-bitmap code. Only beyond that is decoding stopped, as nothing more can land in the
    // picture.
    if (y > hh) return true;
  }
}

// Appends one row as RLE8 or RLE4, closed by an end-of-line code. For example, the 8-bit row 7 7 7
// 7 1 2 3 becomes 04 07, then 00 03 01 02 03 00 with a padding byte, then 00 00.
void PutRle(std::vector<std::uint8_t>& out, const std::uint8_t* idx, int w, bool four) {
  int x = 0;
  while (x < w) {
    int run = 1;
    while (x + run < w && run < 255 && idx[x + run] == idx[x]) ++run;
    // A run shorter than 3 is left to the literal stretch, unless it finishes the row. Past this
    // test the next three pixels are not all equal, so the stretch below takes at least one pixel
    // and the loop moves on.
    if (run >= 3 || x + run == w) {
      out.push_back(static_cast<std::uint8_t>(run));
      out.push_back(four ? static_cast<std::uint8_t>((idx[x] << 4) | idx[x]) : idx[x]);
      x += run;
      continue;
    }
    // Literal stretch until the next run of 3.
    int lit = 0;
    while (x + lit < w && lit < 255) {
      if (x + lit + 2 < w && idx[x + lit] == idx[x + lit + 1] && idx[x + lit] == idx[x + lit + 2])
        break;
      ++lit;
    }
    // After a zero byte the counts 0, 1 and 2 are the end-of-line, end-of-bitmap and delta codes,
    // so one or two literals have to go out as runs of length 1.
    if (lit < 3) {
      for (int i = 0; i < lit; ++i) {
        out.push_back(1);
        out.push_back(four ? static_cast<std::uint8_t>(idx[x + i] << 4) : idx[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(lit));
      std::size_t start = out.size();
      if (four) {
        for (int i = 0; i < lit; i += 2)
          out.push_back(
              static_cast<std::uint8_t>((idx[x + i] << 4) | (i + 1 < lit ? idx[x + i + 1] : 0)));
      } else {
        out.insert(out.end(), idx + x, idx + x + lit);
      }
      // Matches the even padding that DecodeRle skips.
      if ((out.size() - start) & 1) out.push_back(0);
    }
    x += lit;
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

// Reads only the header, so a file whose pixel data is cut short can still be described here and
// then fail in BmpDecode.
int BmpInfo(Span s, FileInfo& info) {
  Header h;
  int rc = ParseHeader(s, h);
  if (rc != kOk) return rc;
  info.format = FormatOf(h);
  info.width = static_cast<int>(h.width);
  info.height = static_cast<int>(h.height);
  info.bits = h.bits;
  info.pageCount = 1;
  // A resolution of 0 means that none was given; 96 dpi takes its place, as in BmpDecode.
  info.xResolution = h.xppm ? DotsPerInchFromPerMetre(h.xppm) : 96;
  info.yResolution = h.yppm ? DotsPerInchFromPerMetre(h.yppm) : 96;
  info.greyscale = false;
  return kOk;
}

// Builds the picture aside and assigns out only at the end, so an error or a cancelled run leaves
// out as it was.
int BmpDecode(Span s, CProgress& progress, CImage& out) {
  Header h;
  int rc = ParseHeader(s, h);
  if (rc != kOk) return rc;
  int w = static_cast<int>(h.width), hh = static_cast<int>(h.height);
  std::vector<Colour> palette;
  for (std::uint32_t i = 0; i < h.colours; ++i) {
    const std::uint8_t* e = s.data + h.paletteOffset + i * h.paletteEntrySize;
    // Entries are stored blue, green, red, while Colour keeps red in its lowest byte.
    palette.push_back(e[2] | (e[1] << 8) | (e[0] << 16));
  }
  Pix* pix = NewPix(w, hh, h.bits);
  if (!pix) return kErrNoMemory;
  // Frees the picture on every early return below, until release hands it to the CImage.
  std::unique_ptr<Pix, void (*)(Pix*)> guard(pix, [](Pix* p) { pixDestroy(&p); });
  if (h.compression == kBiRle8 || h.compression == kBiRle4) {
    // Deltas and an early end let RLE describe much with little; bound it
    // so that a small file cannot demand a huge buffer.
    if (static_cast<std::uint64_t>(w) * hh > std::max<std::uint64_t>(1u << 24, s.size * 1024ull))
      return kErrFileCorrupt;
    std::vector<std::uint8_t> idx;
    if (!DecodeRle(s, h, idx)) return kErrFileCorrupt;
    for (int y = 0; y < hh; ++y) {
      // The first stored row is the bottom one unless the header's height was negative.
      std::uint32_t* row = RowWords(pix, h.topDown ? y : hh - 1 - y);
      const std::uint8_t* src = idx.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (h.bits == 8)
          SET_DATA_BYTE(row, x, src[x]);
        else
          SET_DATA_QBIT(row, x, src[x] & 0xF);
      }
      if (!progress.Step(y + 1, hh)) return kErrCancelled;
    }
  } else {
    // Stored rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 16
    // bytes.
    std::size_t stride = ((static_cast<std::size_t>(w) * h.bits + 31) / 32) * 4;
    // The offset is tested first because the subtraction would wrap around if it lay beyond the
    // end of the data.
    if (h.dataOffset > s.size || stride * hh > s.size - h.dataOffset) return kErrFileCorrupt;
    bool alpha = h.bits == 32 && h.masks[3] != 0;
    for (int y = 0; y < hh; ++y) {
      const std::uint8_t* src = s.data + h.dataOffset + stride * y;
      int dy = h.topDown ? y : hh - 1 - y;
      std::uint32_t* row = RowWords(pix, dy);
      if (h.bits <= 8) {
        PutPackedRow(pix, dy, src);
      } else if (h.bits == 24) {
        for (int x = 0; x < w; ++x, src += 3)
          row[x] = (static_cast<std::uint32_t>(src[2]) << 24) |
                   (static_cast<std::uint32_t>(src[1]) << 16) |
                   (static_cast<std::uint32_t>(src[0]) << 8) | 0xFF;
      } else {
        for (int x = 0; x < w; ++x) {
          // Each channel is masked, shifted down and scaled, so any mask position works. With
          // 0x7C00 the pixel 0x4000 gives 16, which Scale turns into a red of 132.
          std::uint32_t v = h.bits == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
          unsigned r = Scale((v & h.masks[0]) >> MaskShift(h.masks[0]), h.masks[0]);
          unsigned g = Scale((v & h.masks[1]) >> MaskShift(h.masks[1]), h.masks[1]);
          unsigned b = Scale((v & h.masks[2]) >> MaskShift(h.masks[2]), h.masks[2]);
          unsigned a = alpha ? Scale((v & h.masks[3]) >> MaskShift(h.masks[3]), h.masks[3]) : 0xFF;
          row[x] = (r << 24) | (g << 16) | (b << 8) | a;
        }
      }
      if (!progress.Step(y + 1, hh)) return kErrCancelled;
    }
  }
  // The pixels of 16 and 24-bit files sit in a 32-bit Pix, so the file's own depth is passed along
  // separately.
  out = CImage::Adopt(guard.release(), h.bits, std::move(palette));
  out.SetResolution(h.xppm ? DotsPerInchFromPerMetre(h.xppm) : 96,
                    h.yppm ? DotsPerInchFromPerMetre(h.yppm) : 96);
  return kOk;
}

// Writes the whole file into out, replacing what it held. A depth that the format cannot hold is
// refused before out is touched, but a run cancelled through progress leaves an incomplete file in
// it.
int BmpEncode(const CImage& cimg, int format, CProgress& progress, std::vector<std::uint8_t>& out) {
  CImage& img = const_cast<CImage&>(cimg);
  int bits = img.Bits();
  bool core = format == kFormatOs2Bmp, os2 = format == kFormatOs2Bmp2;
  // kFormatBmpRle stands for two layouts: run-length coding for 4 and 8 bits, explicit colour
  // masks for 16 and 32.
  bool rle = format == kFormatBmpRle && (bits == 4 || bits == 8);
  bool bitfields = format == kFormatBmpRle && (bits == 16 || bits == 32);
  switch (format) {
    case kFormatBmp:
      if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return kErrBadBits;
      break;
    case kFormatOs2Bmp:
    case kFormatOs2Bmp2:
      if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kErrBadBits;
      break;
    case kFormatBmpRle:
      if (!rle && !bitfields) return kErrBadBits;
      break;
    default:
      return kErrFormatNotWritable;
  }
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int w = img.Width(), h = img.Height();
  // The 12-byte header has only 16 bits for each dimension.
  if (core && (w > 65535 || h > 65535)) return kErrImageTooLarge;
  std::uint32_t headerSize = core ? 12 : (os2 ? 64 : 40);
  // The full table for the depth is written, so the image's palette must hold 1 << bits entries.
  int colours = bits <= 8 ? 1 << bits : 0;
  int entry = core ? 3 : 4;
  std::uint32_t masksSize = bitfields ? 12 : 0;
  // Has to agree with what is written before the pixels below: 8 bits in the 12-byte variant give
  // 14 + 12 + 256 * 3 = 794.
  std::uint32_t dataOffset = 14 + headerSize + masksSize + colours * entry;
  std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;

  out.clear();
  out.reserve(dataOffset + (rle ? 0 : stride * h));
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, 0);  // file size, patched below
  PutLe32(out, 0);
  PutLe32(out, dataOffset);
  PutLe32(out, headerSize);
  std::uint32_t xppm = PerMetreFromDotsPerInch(img.XResolution());
  std::uint32_t yppm = PerMetreFromDotsPerInch(img.YResolution());
  if (core) {
    PutLe16(out, static_cast<unsigned>(w));
    PutLe16(out, static_cast<unsigned>(h));
    PutLe16(out, 1);
    PutLe16(out, static_cast<unsigned>(bits));
  } else {
    PutLe32(out, static_cast<std::uint32_t>(w));
    PutLe32(out, static_cast<std::uint32_t>(h));
    PutLe16(out, 1);
    PutLe16(out, static_cast<unsigned>(bits));
    PutLe32(out, rle ? (bits == 8 ? kBiRle8 : kBiRle4) : (bitfields ? kBiBitfields : kBiRgb));
    PutLe32(out, 0);  // image size, patched below
    PutLe32(out, xppm);
    PutLe32(out, yppm);
    PutLe32(out, static_cast<std::uint32_t>(colours));
    PutLe32(out, 0);
    // The fields above already fill 40 bytes, so this adds 24 zero bytes to the 64-byte header and
    // nothing to the other.
    out.resize(14 + headerSize, 0);
  }
  if (bitfields) {
    // The same masks that ParseHeader assumes for uncompressed files, here spelled out after the
    // header.
    PutLe32(out, bits == 16 ? 0x7C00 : 0xFF0000);
    PutLe32(out, bits == 16 ? 0x03E0 : 0xFF00);
    PutLe32(out, bits == 16 ? 0x001F : 0xFF);
  }
  for (int i = 0; i < colours; ++i) {
    Colour c = img.Palette()[static_cast<std::size_t>(i)];
    out.push_back(static_cast<std::uint8_t>((c >> 16) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    if (!core) out.push_back(0);
  }
  std::vector<std::uint8_t> line(stride + 4);
  std::vector<std::uint8_t> idx(rle ? static_cast<std::size_t>(w) : 0);
  // Rows are stored from the bottom up, in keeping with the positive height in the header.
  for (int y = h - 1; y >= 0; --y) {
    const std::uint32_t* row = RowWords(pix, y);
    if (rle) {
      for (int x = 0; x < w; ++x)
        idx[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(GetIndex(pix, x, y));
      PutRle(out, idx.data(), w, bits == 4);
    } else {
      // The line buffer is reused, so clearing it keeps the padding bytes zero.
      std::fill(line.begin(), line.end(), 0);
      if (bits <= 8) {
        GetPackedRow(pix, y, line.data());
      } else {
        for (int x = 0; x < w; ++x) {
          unsigned r = (row[x] >> 24) & 0xFF, g = (row[x] >> 16) & 0xFF, b = (row[x] >> 8) & 0xFF;
          if (bits == 24) {
            line[x * 3] = static_cast<std::uint8_t>(b);
            line[x * 3 + 1] = static_cast<std::uint8_t>(g);
            line[x * 3 + 2] = static_cast<std::uint8_t>(r);
          } else if (bits == 32) {
            line[x * 4] = static_cast<std::uint8_t>(b);
            line[x * 4 + 1] = static_cast<std::uint8_t>(g);
            line[x * 4 + 2] = static_cast<std::uint8_t>(r);
            // The three masks written above declare no alpha, so that byte stays 0 there; the
            // plain layout carries the alpha value.
            line[x * 4 + 3] = bitfields ? 0 : static_cast<std::uint8_t>(row[x] & 0xFF);
          } else {
            // Keeps the top 5 bits of each channel: red 255, green 128, blue 0 becomes 0x7C00 |
            // 0x0200 = 0x7E00, stored low byte first.
            unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            line[x * 2] = static_cast<std::uint8_t>(v);
            line[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
          }
        }
      }
      out.insert(out.end(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(stride));
    }
    if (!progress.Step(h - y, h)) return kErrCancelled;
  }
  if (rle) {
    // The end-of-line code that PutRle put after the last row gives way to the end-of-bitmap code.
    if (out.size() >= 2 && out[out.size() - 2] == 0 && out.back() == 0) out.resize(out.size() - 2);
    out.push_back(0);
    out.push_back(1);
  }
  // The sizes are filled in last because the length of RLE data is not known until it is written.
  std::uint32_t total = static_cast<std::uint32_t>(out.size());
  std::memcpy(out.data() + 2, &total, 4);
  if (!core) {
    std::uint32_t imageSize = total - dataOffset;
    // Byte 34 is the image size field of the longer headers; in the 12-byte variant that place
    // already belongs to the palette or pixels.
    std::memcpy(out.data() + 34, &imageSize, 4);
  }
  return kOk;
}

}  // namespace platform::imaging::detail
