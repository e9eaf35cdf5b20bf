// PNG through libpng.
#include <leptonica/allheaders.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

// Cursor over the input, handed to libpng as its io pointer. ReadData keeps pos at or below
// s.size, and the object must outlive the read struct, which holds just its address.
struct ReadState {
  Span s;
  std::size_t pos = 0;
};

void ReadData(png_structp png, png_bytep dst, png_size_t n) {
  auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
  // Comparing with the bytes left, rather than adding n to pos, cannot wrap. png_error does not
  // return, so a request for 12 bytes with 10 left jumps to the caller's setjmp branch before the
  // copy.
  if (n > st->s.size - st->pos) png_error(png, "truncated");
  std::memcpy(dst, st->s.data + st->pos, n);
  st->pos += n;
}

void WriteData(png_structp png, png_bytep src, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), src, src + n);
}

void Flush(png_structp) {}
// libpng requires that an error handler not return; the jump lands in the setjmp branch of
// whichever Raw function is running, and that branch frees what was allocated.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Gives the Pix depth for a PNG colour type. InfoRaw and DecodeRaw both use it, so the reported
// depth matches the decoded one. Samples of 16 bits count as 8: 16-bit grey gives 8, 16-bit RGB
// gives 24.
int BitsOf(int colorType, int depth) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return depth == 16 ? 8 : depth;
    case PNG_COLOR_TYPE_PALETTE:
      return depth;
    case PNG_COLOR_TYPE_RGB:
      return 24;
    default:  // grey with alpha, RGBA
      return 32;
  }
}

void ResolutionOf(png_structp png, png_infop info, int& x, int& y) {
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  // 96 stands unless the pHYs chunk is present, is in metres and has both values above zero; a
  // chunk with no unit gives just an aspect ratio. 3780 per metre is about 96 per inch.
  x = y = 96;
  if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0 &&
      ry > 0) {
    x = DotsPerInchFromPerMetre(rx);
    y = DotsPerInchFromPerMetre(ry);
  }
}

// Header-only read. No objects with destructors live across the setjmp.
int InfoRaw(Span s, FileInfo* fi) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return kErrNoMemory;
  png_infop info = png_create_info_struct(png);
  ReadState st{s, 0};
  if (!info || setjmp(png_jmpbuf(png))) {
    // info is null when its creation failed, and that case shares this branch with the jump from
    // OnError.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return kErrFileCorrupt;
  }
  png_set_read_fn(png, &st, ReadData);
  png_read_info(png, info);
  fi->width = static_cast<int>(png_get_image_width(png, info));
  fi->height = static_cast<int>(png_get_image_height(png, info));
  int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  fi->bits = BitsOf(colorType, depth);
  fi->greyscale = colorType == PNG_COLOR_TYPE_GRAY && fi->bits == 8;
  ResolutionOf(png, info, fi->xResolution, fi->yResolution);
  png_destroy_read_struct(&png, &info, nullptr);
  return kOk;
}

struct DecodeResult {
  Pix* pix = nullptr;
  int bits = 0;
  int xres = 96, yres = 96;
  Colour palette[256];
  int paletteSize = 0;
};

int DecodeRaw(Span s, CProgress* progress, DecodeResult* r) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return kErrNoMemory;
  png_infop info = png_create_info_struct(png);
  ReadState st{s, 0};
  // Both pointers are assigned after setjmp. Without volatile their values would be indeterminate
  // after the jump, and the cleanup branch could leak them or free garbage.
  png_bytep volatile buffer = nullptr;
  Pix* volatile pix = nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(buffer);
    Pix* p = pix;
    if (p) pixDestroy(&p);
    return kErrFileCorrupt;
  }
  png_set_read_fn(png, &st, ReadData);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Sizes are checked before the row buffer and the Pix are allocated, so a huge header costs no
  // memory.
  if (CheckDimensions(w, h) != kOk) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kErrImageTooLarge;
  }
  int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  int bits = BitsOf(colorType, depth);
  // These transforms bring each colour type above 8 bits to four bytes per pixel, which is what
  // store steps by: grey with alpha is widened to RGBA, and RGB gets a 0xFF filler as its fourth
  // byte. They must precede png_read_update_info, or png_get_rowbytes would give the untransformed
  // row size.
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  std::size_t rowBytes = png_get_rowbytes(png, info);
  pix = NewPix(static_cast<int>(w), static_cast<int>(h), bits);
  if (!pix) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kErrNoMemory;
  }
  bool interlaced = passes > 1;
  // An interlaced picture is complete only after its last pass, and each pass refines the rows
  // left by the one before, so the whole picture has to be held. Otherwise one row is reused.
  std::size_t rowsHeld = interlaced ? h : 1;
  buffer = static_cast<png_bytep>(std::malloc(rowBytes * rowsHeld));
  if (!buffer) png_error(png, "memory");
  bool cancelled = false;
  auto store = [&](int y, png_bytep src) {
    if (bits <= 8) {
      PutPackedRow(pix, y, src);
    } else {
      std::uint32_t* row = RowWords(pix, y);
      // Packs red into the top byte and alpha into the lowest: 0x12, 0x34, 0x56, 0xFF becomes
      // 0x123456FF.
      for (png_uint_32 x = 0; x < w; ++x, src += 4)
        row[x] = (static_cast<std::uint32_t>(src[0]) << 24) |
                 (static_cast<std::uint32_t>(src[1]) << 16) |
                 (static_cast<std::uint32_t>(src[2]) << 8) | src[3];
    }
  };
  if (interlaced) {
    for (int p = 0; p < passes && !cancelled; ++p)
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, buffer + y * rowBytes, nullptr);
    for (png_uint_32 y = 0; y < h && !cancelled; ++y) {
      store(static_cast<int>(y), buffer + y * rowBytes);
      if (progress && !progress->Step(y + 1, h)) cancelled = true;
    }
  } else {
    for (png_uint_32 y = 0; y < h && !cancelled; ++y) {
      png_read_row(png, buffer, nullptr);
      store(static_cast<int>(y), buffer);
      if (progress && !progress->Step(y + 1, h)) cancelled = true;
    }
  }
  // Skipped after a cancel, when rows may still be unread.
  if (!cancelled) png_read_end(png, nullptr);
  r->bits = bits;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp plte = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &plte, &n) && plte) {
      // A Colour has red in its low byte, the reverse of a pixel word: red 0x12, green 0x34, blue
      // 0x56 gives 0x563412. The table may hold fewer than 1 << bits entries.
      r->paletteSize = n > 256 ? 256 : n;
      for (int i = 0; i < r->paletteSize; ++i)
        r->palette[i] = plte[i].red | (plte[i].green << 8) | (plte[i].blue << 16);
    }
  } else if (bits <= 8) {
    std::vector<Colour> ramp = GreyRamp(1 << bits);
    r->paletteSize = static_cast<int>(ramp.size());
    for (int i = 0; i < r->paletteSize; ++i) r->palette[i] = ramp[static_cast<std::size_t>(i)];
  }
  ResolutionOf(png, info, r->xres, r->yres);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(buffer);
  if (cancelled) {
    Pix* p = pix;
    pixDestroy(&p);
    return kErrCancelled;
  }
  r->pix = pix;
  return kOk;
}

struct EncodeArgs {
  Pix* pix;
  int bits;
  const std::vector<Colour>* palette;
  bool grey;
  int xres, yres;
  CProgress* progress;
  std::vector<std::uint8_t>* out;
};

int EncodeRaw(const EncodeArgs& a) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return kErrNoMemory;
  png_infop info = png_create_info_struct(png);
  png_bytep volatile line = nullptr;
  // Set after setjmp, hence volatile, like line.
  volatile bool cancelled = false;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::free(line);
    return kErrFileWrite;
  }
  png_set_write_fn(png, a.out, WriteData, Flush);
  int w = static_cast<int>(pixGetWidth(a.pix)), h = static_cast<int>(pixGetHeight(a.pix));
  int colorType, depth = 8;
  if (a.bits <= 8) {
    depth = a.bits;
    colorType = a.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
  } else {
    colorType = a.bits == 32 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth,
               colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color plte[256];
    // PLTE is written with the full 1 << bits entries, 16 for 4 bits, so the caller's palette must
    // hold at least that many.
    int n = 1 << a.bits;
    for (int i = 0; i < n; ++i) {
      Colour c = (*a.palette)[static_cast<std::size_t>(i)];
      plte[i].red = static_cast<png_byte>(c & 0xFF);
      plte[i].green = static_cast<png_byte>((c >> 8) & 0xFF);
      plte[i].blue = static_cast<png_byte>((c >> 16) & 0xFF);
    }
    png_set_PLTE(png, info, plte, n);
  }
  if (a.xres > 0 && a.yres > 0)
    png_set_pHYs(png, info, PerMetreFromDotsPerInch(a.xres), PerMetreFromDotsPerInch(a.yres),
                 PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Four bytes per pixel covers the widest row, RGBA; RGB and packed rows need less.
  line = static_cast<png_bytep>(std::malloc(static_cast<std::size_t>(w) * 4 + 8));
  png_bytep buf = line;
  if (!buf) png_error(png, "memory");
  for (int y = 0; y < h; ++y) {
    if (a.bits <= 8) {
      GetPackedRow(a.pix, y, buf);
    } else {
      const std::uint32_t* row = RowWords(a.pix, y);
      // With 24 bits the low byte of the word is dropped and three bytes are written per pixel.
      int step = a.bits == 32 ? 4 : 3;
      for (int x = 0; x < w; ++x) {
        buf[x * step] = static_cast<png_byte>(row[x] >> 24);
        buf[x * step + 1] = static_cast<png_byte>(row[x] >> 16);
        buf[x * step + 2] = static_cast<png_byte>(row[x] >> 8);
        if (step == 4) buf[x * step + 3] = static_cast<png_byte>(row[x]);
      }
    }
    png_write_row(png, buf);
    if (a.progress && !a.progress->Step(y + 1, h)) {
      cancelled = true;
      break;
    }
  }
  if (!cancelled) png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::free(line);
  return cancelled ? kErrCancelled : kOk;
}

}  // namespace

// Reads the header without decoding pixels. The size check comes last, so info already has its
// width and height when that check fails.
int PngInfo(Span s, FileInfo& info) {
  int rc = InfoRaw(s, &info);
  if (rc != kOk) return rc;
  rc = CheckDimensions(info.width, info.height);
  if (rc != kOk) return rc;
  info.format = kFormatPng;
  info.pageCount = 1;
  return kOk;
}

int PngDecode(Span s, CProgress& progress, CImage& out) {
  DecodeResult r;
  int rc = DecodeRaw(s, &progress, &r);
  if (rc != kOk) return rc;
  std::vector<Colour> palette(r.palette, r.palette + r.paletteSize);
  out = CImage::Adopt(r.pix, r.bits, std::move(palette));
  out.SetResolution(r.xres, r.yres);
  return kOk;
}

int PngEncode(const CImage& cimg, CProgress& progress, std::vector<std::uint8_t>& out) {
  CImage& img = const_cast<CImage&>(cimg);
  int bits = img.Bits();
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return kErrBadBits;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  // A palette equal to the even ramp is written as PNG grey with no PLTE chunk; any other palette
  // of up to 8 bits is written as indexed colour.
  bool grey = bits <= 8 && img.Palette() == GreyRamp(1 << bits);
  EncodeArgs a{pix,
               bits == 16 ? 24 : bits,
               &img.Palette(),
               grey,
               img.XResolution(),
               img.YResolution(),
               &progress,
               &out};
  // Cleared only after the depth and Pix checks, so those failures leave out untouched; a later
  // failure or a cancel leaves a partial stream in it.
  out.clear();
  return EncodeRaw(a);
}

}  // namespace platform::imaging::detail
