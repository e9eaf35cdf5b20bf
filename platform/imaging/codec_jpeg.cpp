// JPEG through libjpeg(-turbo). Large pictures are checked at load by a
// decode at one eighth of their size and decoded in full only when their
// pixels are needed; a reduction can start from a reduced decode instead.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <leptonica/allheaders.h>
#include <libexif/exif-data.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging::detail {
namespace {

// Pictures of at least this many pixels are decoded lazily.
constexpr std::int64_t kDeferPixels = 2'000'000;

// `base` must stay the first member: libjpeg hands back a pointer to it, which the callbacks cast
// to the whole struct. `damaged` is set by OnMessage for the decoder to look at between rows.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool damaged = false;
};

// libjpeg does not expect error_exit to return, so control jumps to the setjmp of the function
// that made the call. That setjmp must have run before the first libjpeg call that can fail.
void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings that mean the entropy-coded data is cut short or damaged.
void OnMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  // Negative levels are warnings; the rest are trace messages.
  if (level >= 0) return;
  switch (err->base.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
      // Only noted here: libjpeg carries on with made-up data after a warning, and DecodeRaw turns
      // the flag into kErrFileCorrupt.
      err->damaged = true;
      break;
    default:
      break;
  }
}

// Replaces the default routine, which prints to stderr.
void Silent(j_common_ptr) {}

// Must run before jpeg_create_decompress, which can already report an error through cinfo.err.
void InstallErrors(jpeg_decompress_struct& cinfo, ErrorManager& err) {
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = OnMessage;
  err.base.output_message = Silent;
}

struct Header {
  int width = 0, height = 0, components = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int hsamp = 1, vsamp = 1;
  bool exif = false;
  bool jfif = false;
  int densityUnit = 0, xDensity = 0, yDensity = 0;
  bool adobe = false;
  std::vector<std::uint8_t> exifBlock;
};

// Reads the header only. Kept free of objects with destructors across setjmp.
bool ReadHeaderRaw(Span s, Header* h) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  InstallErrors(cinfo, err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, s.data, static_cast<unsigned long>(s.size));
  // Has to come before jpeg_read_header, which otherwise drops the APP1 markers; the limit of
  // 0xFFFF is enough to keep a marker whole.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  h->width = static_cast<int>(cinfo.image_width);
  h->height = static_cast<int>(cinfo.image_height);
  h->components = cinfo.num_components;
  h->space = cinfo.jpeg_color_space;
  if (cinfo.num_components > 0) {
    // Only the first component's factors are kept; FormatOf takes them as the subsampling of the
    // whole picture.
    h->hsamp = cinfo.comp_info[0].h_samp_factor;
    h->vsamp = cinfo.comp_info[0].v_samp_factor;
  }
  h->jfif = cinfo.saw_JFIF_marker;
  h->densityUnit = cinfo.density_unit;
  h->xDensity = cinfo.X_density;
  h->yDensity = cinfo.Y_density;
  h->adobe = cinfo.saw_Adobe_marker;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    // Other kinds of data use APP1 as well, so the signature is checked, and the first block that
    // matches is kept. The copy includes the six signature bytes, which libexif expects at the
    // start.
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0 && !h->exif) {
      h->exif = true;
      h->exifBlock.assign(m->data, m->data + m->data_length);
    }
  }
  // This frees the saved markers, so the Exif block had to be copied before it.
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The JFIF density comes first, then the Exif resolution, and 96 when neither is usable.
void ResolutionOf(const Header& h, int& x, int& y) {
  x = y = 96;
  // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per centimetre gives 118 * 2.54 +
  // 0.5 = 300.22, so 300. Unit 0 states only a pixel shape, so the Exif block is tried instead.
  if (h.jfif && (h.densityUnit == 1 || h.densityUnit == 2) && h.xDensity > 0 && h.yDensity > 0) {
    x = h.densityUnit == 2 ? static_cast<int>(h.xDensity * 2.54 + 0.5) : h.xDensity;
    y = h.densityUnit == 2 ? static_cast<int>(h.yDensity * 2.54 + 0.5) : h.yDensity;
    return;
  }
  if (h.exifBlock.empty()) return;
  ExifData* ed =
      exif_data_new_from_data(h.exifBlock.data(), static_cast<unsigned int>(h.exifBlock.size()));
  if (!ed) return;
  ExifByteOrder order = exif_data_get_byte_order(ed);
  // Gives 0 for a missing entry, an unexpected format or a zero denominator, and the range check
  // below rejects that.
  auto rational = [&](ExifTag tag) -> double {
    ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], tag);
    if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components < 1 || !e->data) return 0;
    ExifRational r = exif_get_rational(e->data, order);
    return r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0;
  };
  double xr = rational(EXIF_TAG_X_RESOLUTION), yr = rational(EXIF_TAG_Y_RESOLUTION);
  // Exif counts per inch for unit 2, which also stands in for a missing entry, and per centimetre
  // for unit 3.
  int unit = 2;
  if (ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_RESOLUTION_UNIT);
      e && e->format == EXIF_FORMAT_SHORT && e->data)
    unit = exif_get_short(e->data, order);
  if (xr > 0 && yr > 0 && xr < 65536 && yr < 65536) {
    double f = unit == 3 ? 2.54 : 1.0;
    x = static_cast<int>(xr * f + 0.5);
    y = static_cast<int>(yr * f + 0.5);
  }
  exif_data_unref(ed);
}

// Exif is tested first and has two kinds here, so an Exif file with 2x1 sampling is reported as
// plain kFormatExifJpeg. The names ending in 411 stand for 2x2 sampling, the same pairing
// JpegEncode writes.
int FormatOf(const Header& h) {
  bool sub420 = h.components >= 3 && h.hsamp == 2 && h.vsamp == 2;
  bool sub422 = h.components >= 3 && h.hsamp == 2 && h.vsamp == 1;
  if (h.exif) return sub420 ? kFormatExifJpeg411 : kFormatExifJpeg;
  if (sub420) return kFormatJpeg411;
  if (sub422) return kFormatJpeg422;
  return kFormatJpeg;
}

// The decoder proper; `pix` receives 8-bit grey or 32-bit RGB.
int DecodeRaw(Span s, int denominator, CProgress* progress, Pix** out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  // These are changed after setjmp and read after a longjmp, which is defined only for volatile
  // locals. The handler relies on them to know what to free.
  Pix* volatile pix = nullptr;
  std::uint8_t* volatile cmykRow = nullptr;
  volatile bool cancelled = false;
  InstallErrors(cinfo, err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    Pix* p = pix;
    if (p) pixDestroy(&p);
    std::free(cmykRow);
    return kErrFileCorrupt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, s.data, static_cast<unsigned long>(s.size));
  jpeg_read_header(&cinfo, TRUE);
  // Done before the start of decompression, so an oversized claim in the header does not lead to
  // large buffers.
  if (CheckDimensions(cinfo.image_width, cinfo.image_height) != kOk) {
    jpeg_destroy_decompress(&cinfo);
    return kErrImageTooLarge;
  }
  bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  bool adobe = cinfo.saw_Adobe_marker;
  // libjpeg does not convert CMYK or YCCK to RGB, so the loop below does. JCS_EXT_XBGR stores the
  // bytes X, B, G, R, which a little-endian machine reads as a word with red highest, the layout
  // of a 32-bit PIX, so colour rows need no conversion.
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_EXT_XBGR);
  cinfo.scale_num = 1;
  // libjpeg rounds the reduced size up: at a denominator of 8, a width of 4001 becomes 501. The
  // output size is read after jpeg_start_decompress, which settles it.
  cinfo.scale_denom = static_cast<unsigned int>(denominator);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  pix = pixCreateNoInit(w, h, grey ? 8 : 32);
  if (!pix) {
    jpeg_destroy_decompress(&cinfo);
    return kErrNoMemory;
  }
  if (cmyk) cmykRow = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w) * 4));
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    std::uint32_t* row = RowWords(pix, y);
    if (cmyk) {
      std::uint8_t* src = cmykRow;
      JSAMPROW r = src;
      jpeg_read_scanlines(&cinfo, &r, 1);
      for (int x = 0; x < w; ++x) {
        unsigned c = src[x * 4], m = src[x * 4 + 1], yy = src[x * 4 + 2], k = src[x * 4 + 3];
        // Files with an Adobe marker store the inks inverted, 255 for no ink; the others are
        // turned round to match.
        if (!adobe) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        // Each ink is scaled by black: c 255, m 128, yy 0 and k 128 give 128, 64 and 0, so the
        // word is 0x804000FF.
        row[x] = ((c * k / 255) << 24) | ((m * k / 255) << 16) | ((yy * k / 255) << 8) | 0xFF;
      }
    } else {
      JSAMPROW r = reinterpret_cast<JSAMPROW>(row);
      jpeg_read_scanlines(&cinfo, &r, 1);
      if (grey) {
        // Bytes came in file order; a PIX word holds its first pixel highest.
        std::uint8_t* b = reinterpret_cast<std::uint8_t*>(row);
        // Works in place, a whole word at a time: the four bytes are read before the word is
        // written over them. A width of 5 takes 2 words, the last with three bytes of padding.
        // File bytes 10 20 30 40 (hex) become 0x10203040.
        int words = (w + 3) / 4;
        for (int i = 0; i < words; ++i)
          row[i] = (static_cast<std::uint32_t>(b[i * 4]) << 24) |
                   (static_cast<std::uint32_t>(b[i * 4 + 1]) << 16) |
                   (static_cast<std::uint32_t>(b[i * 4 + 2]) << 8) | b[i * 4 + 3];
      }
    }
    if (progress && !progress->Step(y + 1, h)) {
      cancelled = true;
      break;
    }
    if (err.damaged) break;
  }
  std::free(cmykRow);
  // Cleared because jpeg_finish_decompress can still jump to the handler, which would free the row
  // a second time.
  cmykRow = nullptr;
  if (cancelled || err.damaged) {
    // jpeg_finish_decompress reports an error when rows are left unread, so a decode that stopped
    // early is aborted instead.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    Pix* p = pix;
    pixDestroy(&p);
    return cancelled ? kErrCancelled : kErrFileCorrupt;
  }
  jpeg_finish_decompress(&cinfo);
  // Finishing reads on to the end of the image and can raise further warnings, so the flag is
  // looked at once more.
  bool damaged = err.damaged;
  jpeg_destroy_decompress(&cinfo);
  if (damaged) {
    Pix* p = pix;
    pixDestroy(&p);
    return kErrFileCorrupt;
  }
  if (!grey) pixSetSpp(pix, 3);
  *out = pix;
  return kOk;
}

// The pointers are borrowed for the length of one CompressRaw call. `palette` is used for grey
// pictures; a null `exif` means a JFIF header is written.
struct CompressArgs {
  Pix* pix;
  const std::vector<Colour>* palette;
  bool grey;
  int quality, hsamp, vsamp, xres, yres;
  const std::vector<std::uint8_t>* exif;
  CProgress* progress;
};

// With *buf null on entry, libjpeg allocates the output with malloc, and the caller frees it with
// std::free.
int CompressRaw(const CompressArgs& a, unsigned char** buf, unsigned long* size) {
  jpeg_compress_struct cinfo;
  struct Err {
    jpeg_error_mgr base;
    std::jmp_buf jump;
  } err;
  volatile bool cancelled = false;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<Err*>(c->err)->jump, 1);
  };
  err.base.output_message = Silent;
  std::uint8_t* volatile line = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(line);
    return kErrFileWrite;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buf, size);
  int w = static_cast<int>(pixGetWidth(a.pix)), h = static_cast<int>(pixGetHeight(a.pix));
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = a.grey ? 1 : 3;
  cinfo.in_color_space = a.grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space and set the sampling factors, so the colour space goes
  // before this call and the factors after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, a.quality, TRUE);
  if (!a.grey) {
    // The other two components keep their default of 1x1, so 2x2 here halves the colour in both
    // directions, 2x1 across only, and 1x1 keeps it full.
    cinfo.comp_info[0].h_samp_factor = a.hsamp;
    cinfo.comp_info[0].v_samp_factor = a.vsamp;
  }
  // An Exif block belongs directly after the start of the file, where the JFIF header would go;
  // the resolution is then carried by the block.
  if (a.exif) {
    cinfo.write_JFIF_header = FALSE;
  } else {
    cinfo.density_unit = 1;
    // The field has 16 bits, so a resolution such as 70000 is replaced by 96 and not cut off.
    cinfo.X_density = static_cast<UINT16>(a.xres > 0 && a.xres < 65536 ? a.xres : 96);
    cinfo.Y_density = static_cast<UINT16>(a.yres > 0 && a.yres < 65536 ? a.yres : 96);
  }
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first row.
  if (a.exif)
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, a.exif->data(),
                      static_cast<unsigned int>(a.exif->size()));
  line = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w) * 3));
  std::uint8_t* out = line;
  // Uses the error path above, which destroys cinfo; freeing the null line there does nothing.
  if (!out) std::longjmp(err.jump, 1);
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    const std::uint32_t* row = RowWords(a.pix, y);
    // An 8-bit pixel is an index, so its grey level comes from the palette: if entry 0 is white,
    // index 0 is written as 255.
    if (a.grey) {
      for (int x = 0; x < w; ++x)
        out[x] = static_cast<std::uint8_t>((*a.palette)[GET_DATA_BYTE(row, x)] & 0xFF);
    } else {
      for (int x = 0; x < w; ++x) {
        out[x * 3] = static_cast<std::uint8_t>(row[x] >> 24);
        out[x * 3 + 1] = static_cast<std::uint8_t>(row[x] >> 16);
        out[x * 3 + 2] = static_cast<std::uint8_t>(row[x] >> 8);
      }
    }
    JSAMPROW r = out;
    jpeg_write_scanlines(&cinfo, &r, 1);
    if (a.progress && !a.progress->Step(y + 1, h)) {
      cancelled = true;
      break;
    }
  }
  std::free(line);
  // jpeg_finish_compress can still fail and jump to the handler, which frees `line`.
  line = nullptr;
  if (cancelled) {
    // Finishing with rows missing would be an error, so a cancelled picture is aborted.
    jpeg_abort_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return kErrCancelled;
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return kOk;
}

// Builds the data of an APP1 marker, signature included. An empty result means failure, which
// JpegEncode reports as kErrNoMemory.
std::vector<std::uint8_t> MakeExifBlock(int width, int height, int xres, int yres) {
  std::vector<std::uint8_t> block;
  ExifData* ed = exif_data_new();
  if (!ed) return block;
  exif_data_set_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_data_type(ed, EXIF_DATA_TYPE_COMPRESSED);
  exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
  // Creates the entries the specification requires for the data type set above; the two lambdas
  // below fill in entries that exist and add none.
  exif_data_fix(ed);
  ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
  auto setRational = [&](ExifTag tag, int value) {
    ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], tag);
    if (e && e->format == EXIF_FORMAT_RATIONAL && e->data)
      exif_set_rational(e->data, order, ExifRational{static_cast<ExifLong>(value), 1});
  };
  setRational(EXIF_TAG_X_RESOLUTION, xres > 0 ? xres : 96);
  setRational(EXIF_TAG_Y_RESOLUTION, yres > 0 ? yres : 96);
  // libexif may hold a dimension as a long or a short, so the value is written in the format
  // found; one too large for a short is not written.
  auto setDimension = [&](ExifTag tag, int value) {
    ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], tag);
    if (!e || !e->data) return;
    if (e->format == EXIF_FORMAT_LONG)
      exif_set_long(e->data, order, static_cast<ExifLong>(value));
    else if (e->format == EXIF_FORMAT_SHORT && value < 65536)
      exif_set_short(e->data, order, static_cast<ExifShort>(value));
  };
  setDimension(EXIF_TAG_PIXEL_X_DIMENSION, width);
  setDimension(EXIF_TAG_PIXEL_Y_DIMENSION, height);
  unsigned char* buf = nullptr;
  unsigned int len = 0;
  exif_data_save_data(ed, &buf, &len);
  // More than 6 bytes means there is something after the signature. A marker can carry 65533 bytes
  // of data, since its 16-bit length counts its own two bytes, and the limit stays below that.
  if (buf && len > 6 && len < 65530) block.assign(buf, buf + len);
  std::free(buf);
  exif_data_unref(ed);
  return block;
}

}  // namespace

// Looks at the header alone, so damage in the pixel data shows up only in JpegDecode.
int JpegInfo(Span s, FileInfo& info) {
  Header h;
  if (!ReadHeaderRaw(s, &h)) return kErrFileCorrupt;
  int rc = CheckDimensions(h.width, h.height);
  if (rc != kOk) return rc;
  info.width = h.width;
  info.height = h.height;
  // CMYK files count as 24 bits too, because DecodeRaw turns them into RGB.
  info.bits = h.components == 1 ? 8 : 24;
  info.greyscale = h.components == 1;
  info.format = FormatOf(h);
  info.pageCount = 1;
  ResolutionOf(h, info.xResolution, info.yResolution);
  return kOk;
}

// Runs without progress, so it cannot be cancelled. On success the caller owns the PIX; otherwise
// *out stays null.
int DecodeJpegScaled(const std::uint8_t* data, std::size_t size, int denominator, Pix** out) {
  *out = nullptr;
  return DecodeRaw(Span{data, size}, denominator, nullptr, out);
}

int JpegDecode(Span s, CProgress& progress, CImage& out) {
  Header h;
  if (!ReadHeaderRaw(s, &h)) return kErrFileCorrupt;
  int rc = CheckDimensions(h.width, h.height);
  if (rc != kOk) return rc;
  bool grey = h.components == 1;
  bool cmyk = h.components == 4;
  int xr = 96, yr = 96;
  ResolutionOf(h, xr, yr);
  // A picture of 2000 x 1000 reaches the limit exactly and is deferred; CMYK is decoded in full at
  // any size.
  if (!cmyk && static_cast<std::int64_t>(h.width) * h.height >= kDeferPixels) {
    Pix* preview = nullptr;
    // A reduced decode still goes through all the coded data, so damage is found at load and not
    // when the pixels are first needed.
    rc = DecodeRaw(s, 8, &progress, &preview);
    if (rc != kOk) return rc;
    auto jpeg = std::make_shared<DeferredJpeg>();
    // When the span is exactly its owner's buffer, the buffer is moved and not copied. `s` is not
    // read after this; the header values were taken before.
    if (s.owner && s.owner->data() == s.data && s.owner->size() == s.size) {
      jpeg->data = std::move(*s.owner);
    } else if (!jpeg->data.Assign(s.data, s.size)) {
      return kErrNoMemory;
    }
    jpeg->grey = grey;
    out = CImage::AdoptDeferred(std::move(jpeg), h.width, h.height, preview, 8);
  } else {
    Pix* pix = nullptr;
    rc = DecodeRaw(s, 1, &progress, &pix);
    if (rc != kOk) return rc;
    out = grey ? CImage::Adopt(pix, 8, GreyRamp(256)) : CImage::Adopt(pix, 24);
  }
  out.SetResolution(xr, yr);
  return kOk;
}

int JpegEncode(const CImage& cimg, int format, int quality, CProgress& progress,
               std::vector<std::uint8_t>& out) {
  CImage& img = const_cast<CImage&>(cimg);
  // A palette picture qualifies only at 8 bits with a grey palette; otherwise the picture must
  // have 24 bits.
  bool grey = img.Bits() == 8 && img.IsGreyPalette();
  if (!grey && img.Bits() != 24) return kErrBadBits;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  if (img.Width() > JPEG_MAX_DIMENSION || img.Height() > JPEG_MAX_DIMENSION)
    return kErrImageTooLarge;
  CompressArgs a{pix,
                 &img.Palette(),
                 grey,
                 JpegQualityFromFactor(quality),
                 1,
                 1,
                 img.XResolution(),
                 img.YResolution(),
                 nullptr,
                 &progress};
  // The 411 kinds get 2x2 sampling, kFormatJpeg422 and kFormatExifJpeg 2x1, and plain kFormatJpeg
  // keeps 1x1.
  if (format == kFormatJpeg411 || format == kFormatExifJpeg411) a.hsamp = a.vsamp = 2;
  if (format == kFormatJpeg422 || format == kFormatExifJpeg) a.hsamp = 2;
  // Declared outside the block below because `a` points to it until CompressRaw returns.
  std::vector<std::uint8_t> exif;
  if (format == kFormatExifJpeg || format == kFormatExifJpeg411) {
    exif = MakeExifBlock(img.Width(), img.Height(), img.XResolution(), img.YResolution());
    if (exif.empty()) return kErrNoMemory;
    a.exif = &exif;
  }
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int rc = CompressRaw(a, &buf, &size);
  // `out` is assigned on success alone, so a failed or cancelled encode leaves the caller's data
  // as it was.
  if (rc == kOk && buf) out.assign(buf, buf + size);
  std::free(buf);
  return rc;
}

}  // namespace platform::imaging::detail
