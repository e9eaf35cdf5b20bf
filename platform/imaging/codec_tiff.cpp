// TIFF through libtiff: every page of a file, read without turning it by its
// Orientation tag (the caller decides that), and written in the compressions
// the format codes name.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"
#include "platform/imaging/tiff_mem.h"

namespace platform::imaging::detail {
namespace {

// Lets TiffPtr close the handle on each return path. Callers declare the TiffMemStream before the
// TiffPtr, so the stream is destroyed after the handle that works on it.
struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t) TIFFClose(t);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// How one directory is read.
enum class ReadMethod { Packed, Grey16, Rgb, RgbPlanar, Rgba };

// What MakePlan decides for one directory: how its rows are fetched and the Pix depth they end in.
// bits is the depth of the result, bps and spp those of the file, so 16-bit grey has bps 16 and
// bits 8.
struct Plan {
  ReadMethod method = ReadMethod::Rgba;
  int bits = 24;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t bps = 8, spp = 1;
  bool alpha = false;
};

// Picks direct scanline reading for the layouts DecodeCurrent can unpack itself and leaves the
// rest, such as tiles, old-style JPEG and CMYK, to libtiff's RGBA conversion. It reads tags only,
// so InfoOfCurrent can report the depth without decoding.
Plan MakePlan(TIFF* tif) {
  Plan p;
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE,
                planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // Photometric has no default in libtiff, so a missing tag is inferred from the sample count.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  p.photometric = photometric;
  p.bps = bps;
  p.spp = spp;
  std::uint16_t extraCount = 0;
  std::uint16_t* extra = nullptr;
  // Just the first extra sample is examined, and one of unspecified meaning does not count as
  // alpha.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra &&
      (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA))
    p.alpha = true;
  bool tiled = TIFFIsTiled(tif);
  bool ojpeg = compression == COMPRESSION_OJPEG;
  if (!tiled && !ojpeg && spp == 1 &&
      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
       photometric == PHOTOMETRIC_PALETTE)) {
    // Samples are kept as stored and PaletteFor gives them their meaning, so white-is-zero and
    // palette pages need no change to the pixels.
    if (bps == 1 || bps == 2 || bps == 4 || bps == 8) {
      p.method = ReadMethod::Packed;
      p.bits = bps;
      return p;
    }
    if (bps == 16 && photometric != PHOTOMETRIC_PALETTE) {
      p.method = ReadMethod::Grey16;
      p.bits = 8;
      return p;
    }
  }
  if (!tiled && !ojpeg && bps == 8 && photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4)) {
    p.method = planar == PLANARCONFIG_SEPARATE ? ReadMethod::RgbPlanar : ReadMethod::Rgb;
    // Four samples without an alpha tag give 24 bits; the fourth sample is then stepped over when
    // rows are unpacked.
    p.bits = spp == 4 && p.alpha ? 32 : 24;
    return p;
  }
  if (!tiled && compression == COMPRESSION_JPEG && bps == 8 && photometric == PHOTOMETRIC_YCBCR &&
      spp == 3 && planar == PLANARCONFIG_CONTIG) {
    p.method = ReadMethod::Rgb;  // libjpeg converts to RGB (JPEGCOLORMODE_RGB)
    p.bits = 24;
    return p;
  }
  p.method = ReadMethod::Rgba;
  p.bits = p.alpha ? 32 : 24;
  return p;
}

// Names the format code for the compression and colour model of the current directory.
// Compressions without a case of their own are reported as kFormatTiff, and an EXIF directory
// matters just for uncompressed RGB or YCbCr.
int FormatOf(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  bool cmyk = photometric == PHOTOMETRIC_SEPARATED;
  bool ycc = photometric == PHOTOMETRIC_YCBCR;
  std::uint64_t exifOffset = 0;
  bool exif = TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) != 0;
  switch (compression) {
    case COMPRESSION_NONE:
      if (cmyk) return kFormatTiffCmyk;
      if (exif && (ycc || photometric == PHOTOMETRIC_RGB))
        return ycc ? kFormatExifTiffYcc : kFormatExifTiff;
      return ycc ? kFormatTiffYcc : kFormatTiff;
    case COMPRESSION_LZW:
      return cmyk ? kFormatTiffLzwCmyk : (ycc ? kFormatTiffLzwYcc : kFormatTiffLzw);
    case COMPRESSION_PACKBITS:
      return cmyk ? kFormatTiffPackBitsCmyk : (ycc ? kFormatTiffPackBitsYcc : kFormatTiffPackBits);
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
      return kFormatTiffCcitt;
    case COMPRESSION_CCITTFAX3: {
      std::uint32_t options = 0;
      TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
      return (options & GROUP3OPT_2DENCODING) ? kFormatTiffG32d : kFormatTiffG3;
    }
    case COMPRESSION_CCITTFAX4:
      return kFormatTiffG4;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: {
      std::uint16_t h = 1, v = 1;
      // Subsampling is asked for YCbCr alone; other JPEG pages keep 1 by 1 and get the plain JPEG
      // code. 2 by 2 maps to the 411 code and 2 by 1 to the 422 code.
      if (ycc) TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
      if (h == 2 && v == 2) return kFormatTiffJpeg411;
      if (h == 2 && v == 1) return kFormatTiffJpeg422;
      return kFormatTiffJpeg;
    }
    default:
      return kFormatTiff;
  }
}

void ReadResolution(TIFF* tif, int& x, int& y) {
  float xr = 0, yr = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  bool hx = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) && std::isfinite(xr) && xr > 0;
  bool hy = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) && std::isfinite(yr) && yr > 0;
  // One usable axis serves for both; 96 is the result when neither is finite and above zero.
  if (hx && !hy) yr = xr;
  if (hy && !hx) xr = yr;
  if (!hx && !hy) {
    x = y = 96;
    return;
  }
  if (unit == RESUNIT_CENTIMETER) {
    // Converts to dots per inch: 118.11 per centimetre becomes 300 after rounding.
    xr *= 2.54f;
    yr *= 2.54f;
  }
  // The cap comes before the cast, since converting a float too large for int is undefined.
  x = static_cast<int>(std::min(xr + 0.5f, 65535.0f));
  y = static_cast<int>(std::min(yr + 0.5f, 65535.0f));
}

TiffPtr OpenRead(TiffMemStream& stream, Span s) {
  ClearTiffError();
  return TiffPtr(OpenTiffMemoryRead(stream, s.data, s.size));
}

// Counts pages; libtiff refuses directory chains that loop.
int CountPages(TIFF* tif) {
  int n = TIFFNumberOfDirectories(tif);
  return n < 0 ? 0 : n;
}

// Every strip or tile of the current directory must lie inside the data:
// a truncated file would otherwise decode as a partly blank page.
bool StripsInside(TIFF* tif, std::size_t size) {
  std::uint32_t count = TIFFNumberOfStrips(tif);
  // Tiled directories are counted in tiles; the offset and byte count calls below take either kind
  // of index.
  if (TIFFIsTiled(tif)) count = TIFFNumberOfTiles(tif);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t off = TIFFGetStrileOffset(tif, i);
    std::uint64_t len = TIFFGetStrileByteCount(tif, i);
    // Subtracting off from size avoids overflow in off + len. With 1000 bytes, a strip at 900 of
    // length 200 fails because 200 exceeds 100. An empty strip fails as well.
    if (len == 0 || off > size || len > size - off) return false;
  }
  return count > 0;
}

// Fills the fields that belong to one directory; pageCount is left to TiffInfo. A missing size tag
// leaves 0 for CheckDimensions to judge.
int InfoOfCurrent(TIFF* tif, FileInfo& info) {
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  int rc = CheckDimensions(w, h);
  if (rc != kOk) return rc;
  Plan plan = MakePlan(tif);
  info.width = static_cast<int>(w);
  info.height = static_cast<int>(h);
  info.bits = plan.bits;
  info.format = FormatOf(tif);
  info.greyscale = plan.bits == 8 && plan.photometric == PHOTOMETRIC_MINISBLACK;
  ReadResolution(tif, info.xResolution, info.yResolution);
  return kOk;
}

std::vector<Colour> PaletteFor(TIFF* tif, const Plan& plan) {
  int entries = 1 << plan.bits;
  if (plan.photometric == PHOTOMETRIC_PALETTE) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    // A missing colour map gives an all-black palette of full length, so the size still fits the
    // depth.
    std::vector<Colour> pal(static_cast<std::size_t>(entries), 0);
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
      // Some writers store 8-bit values in the 16-bit map.
      bool eight = true;
      for (int i = 0; i < entries; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eight = false;
      for (int i = 0; i < entries; ++i) {
        // Takes the high byte of a true 16-bit entry: 0xFFFF gives 255. One value above 255
        // anywhere marks the whole map as 16-bit.
        unsigned rr = eight ? r[i] : r[i] >> 8, gg = eight ? g[i] : g[i] >> 8,
                 bb = eight ? b[i] : b[i] >> 8;
        pal[static_cast<std::size_t>(i)] = rr | (gg << 8) | (bb << 16);
      }
    }
    return pal;
  }
  std::vector<Colour> ramp = GreyRamp(entries);
  // Index 0 is white here, so the ramp is reversed instead of inverting the pixels; one bit gives
  // white, then black.
  if (plan.photometric == PHOTOMETRIC_MINISWHITE) std::reverse(ramp.begin(), ramp.end());
  return ramp;
}

int DecodeCurrent(TIFF* tif, Span s, CProgress& progress, CImage& out) {
  FileInfo info;
  int rc = InfoOfCurrent(tif, info);
  if (rc != kOk) return rc;
  // Tested before the Pix is allocated and before libtiff decodes anything.
  if (!StripsInside(tif, s.size)) return kErrFileCorrupt;
  Plan plan = MakePlan(tif);
  int w = info.width, h = info.height;
  Pix* pix = NewPix(w, h, plan.bits);
  if (!pix) return kErrNoMemory;
  std::unique_ptr<Pix, void (*)(Pix*)> guard(pix, [](Pix* p) { pixDestroy(&p); });

  if (plan.method == ReadMethod::Rgba) {
    char emsg[1024] = "";
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&rgba, tif, 0, emsg))
      return kErrFileCorrupt;
    // Rows come out top first and unturned; the Orientation tag is the caller's.
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    rgba.orientation = ORIENTATION_TOPLEFT;
    // Sixteen rows at a time keep this buffer small on tall pages. With 50 rows the batches are
    // 16, 16, 16 and 2.
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * 16);
    int ok = 1;
    for (int y = 0; y < h && ok; y += 16) {
      int rows = std::min(16, h - y);
      rgba.row_offset = y;
      rgba.col_offset = 0;
      ok = TIFFRGBAImageGet(&rgba, raster.data(), static_cast<std::uint32_t>(w),
                            static_cast<std::uint32_t>(rows));
      for (int r = 0; r < rows && ok; ++r) {
        std::uint32_t* dst = RowWords(pix, y + r);
        const std::uint32_t* src = raster.data() + static_cast<std::size_t>(r) * w;
        for (int x = 0; x < w; ++x) {
          std::uint32_t v = src[x];  // ABGR
          dst[x] = (TIFFGetR(v) << 24) | (TIFFGetG(v) << 16) | (TIFFGetB(v) << 8) |
                   (plan.bits == 32 ? TIFFGetA(v) : 0xFF);
        }
      }
      // A cancel also clears ok to end the loop. That is why Cancelled() is asked before ok below;
      // in the other order a cancelled read would be reported as a corrupt file.
      if (!progress.Step(y + rows, h)) ok = 0;
    }
    // Runs before either error return, as it releases what TIFFRGBAImageBegin allocated.
    TIFFRGBAImageEnd(&rgba);
    if (progress.Cancelled()) return kErrCancelled;
    if (!ok) return kErrFileCorrupt;
    out = CImage::Adopt(guard.release(), plan.bits);
    return kOk;
  }

  if (plan.method == ReadMethod::Rgb) {
    std::uint16_t compression = COMPRESSION_NONE;
    // The colour mode has to be set before TIFFScanlineSize, because it changes the line from
    // subsampled YCbCr to three bytes per pixel.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG && plan.photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  tmsize_t lineSize = TIFFScanlineSize(tif);
  if (lineSize <= 0) return kErrFileCorrupt;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(lineSize) + 16);
  std::vector<std::uint8_t> planes;
  int spp = plan.spp;
  // Rows are read in ascending order, since libtiff cannot jump freely inside a compressed strip.
  for (int y = 0; y < h; ++y) {
    if (plan.method == ReadMethod::RgbPlanar) {
      planes.resize(static_cast<std::size_t>(w) * spp);
      for (int smp = 0; smp < spp; ++smp) {
        if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y),
                             static_cast<std::uint16_t>(smp)) < 0)
          return kErrFileCorrupt;
        // Interleaves the separate planes: green of pixel 10 with three samples goes to 10 * 3 + 1
        // = 31. The row can then be unpacked like a contiguous one.
        for (int x = 0; x < w; ++x) planes[static_cast<std::size_t>(x) * spp + smp] = line[x];
      }
    } else if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      return kErrFileCorrupt;
    }
    switch (plan.method) {
      case ReadMethod::Packed:
        PutPackedRow(pix, y, line.data());
        break;
      case ReadMethod::Grey16: {
        std::uint32_t* row = RowWords(pix, y);
        const std::uint16_t* src = reinterpret_cast<const std::uint16_t*>(line.data());
        // libtiff has already put the samples in native byte order, so the shift keeps the high
        // byte: 0xABCD becomes 0xAB.
        for (int x = 0; x < w; ++x) SET_DATA_BYTE(row, x, src[x] >> 8);
        break;
      }
      case ReadMethod::Rgb:
      case ReadMethod::RgbPlanar: {
        const std::uint8_t* src = plan.method == ReadMethod::Rgb ? line.data() : planes.data();
        // libjpeg delivers exactly three bytes per pixel for YCbCr; otherwise the step is the
        // file's own sample count, which passes over a fourth sample that is not alpha.
        int step =
            plan.method == ReadMethod::Rgb && plan.photometric == PHOTOMETRIC_YCBCR ? 3 : spp;
        std::uint32_t* row = RowWords(pix, y);
        for (int x = 0; x < w; ++x, src += step)
          row[x] = (static_cast<std::uint32_t>(src[0]) << 24) |
                   (static_cast<std::uint32_t>(src[1]) << 16) |
                   (static_cast<std::uint32_t>(src[2]) << 8) | (plan.bits == 32 ? src[3] : 0xFFu);
        break;
      }
      default:
        break;
    }
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  std::vector<Colour> palette;
  if (plan.bits <= 8) palette = PaletteFor(tif, plan);
  out = CImage::Adopt(guard.release(), plan.bits, std::move(palette));
  return kOk;
}

// ---- writing ----

struct WriteSpec {
  std::uint16_t compression = COMPRESSION_NONE;
  enum { Plain, Cmyk, Ycc } colour = Plain;
  bool bilevelOnly = false;
  bool jpeg = false;
  // Chroma subsampling for JPEG colour pages; the uncompressed, LZW and PackBits YCbCr forms are
  // written at 1 by 1.
  std::uint16_t hsub = 1, vsub = 1;
  std::uint32_t g3options = 0;
};

// Expects a freshly made spec, because its cases set only departures from the defaults. False
// means the format cannot be written here. The EXIF codes are written like their plain
// counterparts.
bool SpecFor(int format, WriteSpec& spec) {
  switch (format) {
    case kFormatTiff:
    case kFormatExifTiff:
      break;
    case kFormatTiffLzw:
      spec.compression = COMPRESSION_LZW;
      break;
    case kFormatTiffPackBits:
      spec.compression = COMPRESSION_PACKBITS;
      break;
    case kFormatTiffCcitt:
      spec.compression = COMPRESSION_CCITTRLE;
      spec.bilevelOnly = true;
      break;
    case kFormatTiffG3:
      spec.compression = COMPRESSION_CCITTFAX3;
      spec.bilevelOnly = true;
      break;
    case kFormatTiffG32d:
      spec.compression = COMPRESSION_CCITTFAX3;
      spec.g3options = GROUP3OPT_2DENCODING;
      spec.bilevelOnly = true;
      break;
    case kFormatTiffG4:
      spec.compression = COMPRESSION_CCITTFAX4;
      spec.bilevelOnly = true;
      break;
    case kFormatTiffCmyk:
      spec.colour = WriteSpec::Cmyk;
      break;
    case kFormatTiffLzwCmyk:
      spec.colour = WriteSpec::Cmyk;
      spec.compression = COMPRESSION_LZW;
      break;
    case kFormatTiffPackBitsCmyk:
      spec.colour = WriteSpec::Cmyk;
      spec.compression = COMPRESSION_PACKBITS;
      break;
    case kFormatTiffYcc:
    case kFormatExifTiffYcc:
      spec.colour = WriteSpec::Ycc;
      break;
    case kFormatTiffLzwYcc:
      spec.colour = WriteSpec::Ycc;
      spec.compression = COMPRESSION_LZW;
      break;
    case kFormatTiffPackBitsYcc:
      spec.colour = WriteSpec::Ycc;
      spec.compression = COMPRESSION_PACKBITS;
      break;
    case kFormatTiffJpeg:
    case kFormatTiffJpeg411:
    case kFormatTiffJpeg422:
      spec.compression = COMPRESSION_JPEG;
      spec.jpeg = true;
      if (format == kFormatTiffJpeg411) spec.hsub = spec.vsub = 2;
      if (format == kFormatTiffJpeg422) spec.hsub = 2;
      break;
    default:
      return false;
  }
  return true;
}

unsigned Luminance(Colour c) {
  // The weights add up to 1000, so white stays 255; pure red gives 76.
  return ((c & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + ((c >> 16) & 0xFF) * 114) / 1000;
}

}  // namespace

// Pages count from 1, and 0 or less means the first. Asking for page 5 of 3 fills info from page 1
// with pageCount 3 and returns kErrBadPage, so the caller still learns how many pages there are.
int TiffInfo(Span s, int page, FileInfo& info) {
  TiffMemStream stream;
  TiffPtr tif = OpenRead(stream, s);
  if (!tif) return kErrFileCorrupt;
  info.pageCount = CountPages(tif.get());
  if (info.pageCount == 0) return kErrFileCorrupt;
  int index = page <= 0 ? 0 : page - 1;
  bool beyond = index >= info.pageCount;
  if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(beyond ? 0 : index))) return kErrFileCorrupt;
  int rc = InfoOfCurrent(tif.get(), info);
  if (rc != kOk) return rc;
  return beyond ? kErrBadPage : kOk;
}

int TiffDecode(Span s, int page, CProgress& progress, CImage& out) {
  TiffMemStream stream;
  TiffPtr tif = OpenRead(stream, s);
  if (!tif) return kErrFileCorrupt;
  int index = page <= 0 ? 0 : page - 1;
  // The first page is opened without counting, which spares walking the directory chain.
  if (index > 0 && index >= CountPages(tif.get())) return kErrBadPage;
  if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index))) return kErrBadPage;
  // Decoding goes into a local image, so out keeps its old content on failure.
  CImage img;
  int rc = DecodeCurrent(tif.get(), s, progress, img);
  if (rc != kOk) return rc;
  int xr = 96, yr = 96;
  ReadResolution(tif.get(), xr, yr);
  img.SetResolution(xr, yr);
  out = std::move(img);
  return kOk;
}

namespace {

// How a stored row is made from the image row.
enum class RowKind { Packed, Bilevel, Grey8, Rgb, Rgba, Cmyk, Ycc };

// Row `y` of the picture as the file stores it: bilevel with black as 1
// (`darkIsZero`: the palette has black first), 8-bit grey through
// `greyOf`, or the samples of the colour model.
void MakeStoredRow(RowKind kind, Pix* pix, int y, int w, const std::vector<Colour>& pal,
                   bool darkIsZero, const std::vector<std::uint8_t>& greyOf,
                   std::vector<std::uint8_t>& line) {
  const std::uint32_t* row = RowWords(pix, y);
  switch (kind) {
    case RowKind::Packed:
      GetPackedRow(pix, y, line.data());
      break;
    case RowKind::Bilevel: {
      GetPackedRow(pix, y, line.data());
      int bytes = (w + 7) / 8;
      if (darkIsZero) {
        // Inverting also turns the unused bits of the last byte to 1, and the mask clears them
        // again: for 10 pixels that byte is ANDed with 0xC0.
        for (int i = 0; i < bytes; ++i) line[i] = static_cast<std::uint8_t>(~line[i]);
        if (w % 8) line[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
      }
      if (Luminance(pal[0]) == Luminance(pal[1])) {
        // Both entries alike: the page is uniformly that shade.
        std::fill(line.begin(), line.begin() + bytes, Luminance(pal[0]) < 128 ? 0xFF : 0x00);
      }
      break;
    }
    case RowKind::Grey8:
      for (int x = 0; x < w; ++x) line[x] = greyOf[GET_DATA_BYTE(row, x)];
      break;
    case RowKind::Rgb:
      for (int x = 0; x < w; ++x) {
        line[x * 3] = static_cast<std::uint8_t>(row[x] >> 24);
        line[x * 3 + 1] = static_cast<std::uint8_t>(row[x] >> 16);
        line[x * 3 + 2] = static_cast<std::uint8_t>(row[x] >> 8);
      }
      break;
    case RowKind::Rgba:
      for (int x = 0; x < w; ++x) {
        line[x * 4] = static_cast<std::uint8_t>(row[x] >> 24);
        line[x * 4 + 1] = static_cast<std::uint8_t>(row[x] >> 16);
        line[x * 4 + 2] = static_cast<std::uint8_t>(row[x] >> 8);
        line[x * 4 + 3] = static_cast<std::uint8_t>(row[x]);
      }
      break;
    case RowKind::Cmyk:
      for (int x = 0; x < w; ++x) {
        int r = (row[x] >> 24) & 0xFF, g = (row[x] >> 16) & 0xFF, b = (row[x] >> 8) & 0xFF;
        // The brightest channel sets black, and the inks are scaled to what remains. 200, 100, 0
        // gives m 200, inks 0, 128, 255 and black 55. For pure black m is 0, and ink returns 0
        // rather than dividing by it.
        int m = std::max({r, g, b});
        auto ink = [m](int v) {
          return m ? static_cast<std::uint8_t>(((m - v) * 255 + m / 2) / m) : 0;
        };
        line[x * 4] = ink(r);
        line[x * 4 + 1] = ink(g);
        line[x * 4 + 2] = ink(b);
        line[x * 4 + 3] = static_cast<std::uint8_t>(255 - m);
      }
      break;
    case RowKind::Ycc:
      for (int x = 0; x < w; ++x) {
        double r = (row[x] >> 24) & 0xFF, g = (row[x] >> 16) & 0xFF, b = (row[x] >> 8) & 0xFF;
        double yy = 0.299 * r + 0.587 * g + 0.114 * b;
        // Chroma is centred on 128. Pure red gives 76, 85 and 255.5, which shows why clamp is
        // needed: rounding that last value would give 256 and wrap to 0.
        double cb = (b - yy) / 1.772 + 128, cr = (r - yy) / 1.402 + 128;
        auto clamp = [](double v) {
          return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
        };
        line[x * 3] = clamp(yy);
        line[x * 3 + 1] = clamp(cb);
        line[x * 3 + 2] = clamp(cr);
      }
      break;
  }
}

}  // namespace

int TiffEncode(const CImage& cimg, int format, int quality, CProgress& progress,
               const std::vector<std::uint8_t>* existing, std::vector<std::uint8_t>& out) {
  WriteSpec spec;
  if (!SpecFor(format, spec)) return kErrFormatNotWritable;
  CImage& img = const_cast<CImage&>(cimg);
  int bits = img.Bits();
  // Depth rules are checked before out is touched: fax forms take 1 bit, CMYK and YCbCr take 24,
  // and JPEG takes 24 or 8-bit grey.
  if (spec.bilevelOnly && bits != 1) return kErrBadBits;
  if (spec.colour != WriteSpec::Plain && bits != 24) return kErrBadBits;
  if (spec.jpeg && !(bits == 24 || (bits == 8 && img.IsGreyPalette()))) return kErrBadBits;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  int w = img.Width(), h = img.Height();

  out.clear();
  // Appending works on a copy of the old file, to which mode "a" adds one more directory. existing
  // must not be the same vector as out, because out is cleared first.
  if (existing) out = *existing;
  TiffMemStream stream;
  ClearTiffError();
  TiffPtr tif(OpenTiffMemoryWrite(stream, out, existing ? "a" : "w"));
  if (!tif) return kErrFileWrite;
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(img.XResolution()));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(img.YResolution()));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // Set before the codec's own tags, such as JPEG quality and the Group 3 options, as libtiff
  // knows those only once the compression is chosen.
  TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
  if (existing) {
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  }

  const std::vector<Colour>& pal = img.Palette();
  RowKind kind;
  int spp = 1, bps = bits <= 8 ? bits : 8;
  if (bits <= 8) {
    // Palettes equal to the rising or falling ramp are expressed by the photometric tag alone;
    // others need a colour map. In each case the stored pixels are the unchanged indices.
    bool greyUp = img.IsGreyPalette() && pal == GreyRamp(1 << bits);
    std::vector<Colour> down = GreyRamp(1 << bits);
    std::reverse(down.begin(), down.end());
    bool greyDown = pal == down;
    if (spec.bilevelOnly) {
      kind = RowKind::Bilevel;
      // The tag is fixed whatever the palette, since MakeStoredRow turns the row so that black is
      // 1.
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
      if (spec.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, spec.g3options);
    } else if (spec.jpeg) {
      kind = RowKind::Grey8;
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else if (greyUp) {
      kind = RowKind::Packed;
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else if (greyDown) {
      kind = RowKind::Packed;
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    } else {
      kind = RowKind::Packed;
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      std::size_t n = std::size_t{1} << bits;
      std::vector<std::uint16_t> r(n), g(n), b(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Multiplying by 257 spreads 8 bits over 16: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
        // PaletteFor gets the same byte back by shifting.
        r[i] = static_cast<std::uint16_t>((pal[i] & 0xFF) * 257);
        g[i] = static_cast<std::uint16_t>(((pal[i] >> 8) & 0xFF) * 257);
        b[i] = static_cast<std::uint16_t>(((pal[i] >> 16) & 0xFF) * 257);
      }
      // The map's length follows the bits per sample, which must be set first.
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
      TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
  } else if (spec.colour == WriteSpec::Cmyk) {
    kind = RowKind::Cmyk;
    spp = 4;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  } else if (spec.colour == WriteSpec::Ycc) {
    kind = RowKind::Ycc;
    spp = 3;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // No subsampling, because MakeStoredRow supplies all three samples for each pixel.
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    // Declares full-range luma and chroma centred on 128, which is what the Ycc rows contain.
    float refbw[6] = {0, 255, 128, 255, 128, 255};
    TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, refbw);
  } else if (spec.jpeg) {
    kind = RowKind::Rgb;
    spp = 3;
    // The file holds YCbCr though the rows are handed over as RGB; the colour mode set further
    // down makes libjpeg convert and subsample.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, spec.hsub, spec.vsub);
  } else if (bits == 32) {
    kind = RowKind::Rgba;
    spp = 4;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // The pixel's alpha is written as it is, with the colours not multiplied by it.
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  } else {
    // 16-bit colour is written at 8 bits per channel: TIFF has no baseline 5-5-5 form.
    kind = RowKind::Rgb;
    spp = 3;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  if (kind == RowKind::Bilevel) bps = 1;
  if (kind == RowKind::Grey8) bps = 8;
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  if (spec.jpeg) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, JpegQualityFromFactor(quality));
    if (kind == RowKind::Rgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (spec.compression == COMPRESSION_LZW) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
  std::uint32_t rowsPerStrip;
  // Fax pages go into one strip. JPEG strips hold about 64 KB in multiples of 16 rows, the block
  // height with 2 by 2 subsampling: at 500 pixels of 3 samples, 65536 / 1500 = 43 becomes 32. Very
  // wide pages still get 16.
  if (spec.bilevelOnly)
    rowsPerStrip = static_cast<std::uint32_t>(h);
  else if (spec.jpeg)
    rowsPerStrip =
        static_cast<std::uint32_t>(std::max(16, (65536 / std::max(1, w * spp)) / 16 * 16));
  else
    rowsPerStrip = TIFFDefaultStripSize(t, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

  // Asked once the depth, sample count and JPEG colour mode are set, since the result depends on
  // them.
  tmsize_t lineSize = TIFFScanlineSize(t);
  if (lineSize <= 0) return kErrFileWrite;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(lineSize) + 8);
  // Bilevel: black (dark palette colour) is 1.
  bool darkIsZero = bits == 1 && Luminance(pal[0]) < Luminance(pal[1]);
  std::vector<std::uint8_t> greyOf;
  // JPEG has no palette, so each index is replaced by its grey level; the low byte will do because
  // IsGreyPalette was required above.
  if (kind == RowKind::Grey8)
    for (Colour c : pal) greyOf.push_back(static_cast<std::uint8_t>(c & 0xFF));
  for (int y = 0; y < h; ++y) {
    MakeStoredRow(kind, pix, y, w, pal, darkIsZero, greyOf, line);
    if (TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
      return kErrFileWrite;
    if (!progress.Step(y + 1, h)) return kErrCancelled;
  }
  // Written explicitly so that a failure can be returned; TIFFClose reports nothing.
  if (!TIFFWriteDirectory(t)) return kErrFileWrite;
  // Closes the handle while stream and out still exist, so the file is finished before success is
  // returned.
  tif.reset();
  return kOk;
}

}  // namespace platform::imaging::detail
