// The kinds of the full save list that the engine writes beside the common
// ones: each picture saved, read back through the program's own readers and,
// where another reader of the kind is at hand (GraphicsMagick in this
// process, netpbm's converters, Pillow), read by that one too, pixels
// compared. GEM images and Microsoft Paint files are read by the engine as
// well: files of other writers, of several planes and palettes, and damaged
// ones. What a kind cannot hold is refused with a reason.
#include <gtest/gtest.h>
#include <magick/api.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "test_images.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tools.h"

namespace platform::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Colour kBlack = 0x000000, kWhite = 0xFFFFFF;

// A black-and-white drawing whose rows hold every kind of run: a frame, a
// diagonal, a solid block, rows of alternate dots and rows that repeat.
CImage Drawing(int w, int h, int dpi = 200) {
  CImage img;
  CImage::Create(w, h, 1, img);  // 0 black, 1 white
  Pix* pix = img.GetPix();
  pixSetAll(pix);
  // Drawn in black by rectangles (cut at the picture's edges): the tallest
  // pages have a hundred million pixels.
  const auto black = [&](int x, int y, int width, int height) {
    pixRasterop(pix, x, y, width, height, PIX_CLR, nullptr, 0, 0);
  };
  black(0, 0, w, 1);
  black(0, h - 1, w, 1);
  black(0, 0, 1, h);
  black(w - 1, 0, 1, h);
  for (int i = 0; i < std::min(w, h); ++i) black(i, i, 1, 1);
  black(10, 5, 20, 10);
  for (int x = 0; x < w; x += 2) black(x, h / 2, 1, 3);
  img.SetResolution(dpi, dpi);
  return img;
}

// The pixels of a picture, a black-and-white one's also as the words of its
// rows: the tallest pages are compared a row at a time.
class Pixels {
 public:
  explicit Pixels(CImage& img) : img_(img), pix_(img.GetPix()) {
    bilevel_ = img.Bits() == 1 && img.Palette().size() >= 2 && pix_ && pixGetDepth(pix_) == 1;
  }
  bool Bilevel() const { return bilevel_; }
  const l_uint32* Row(int y) const {
    return pixGetData(pix_) + static_cast<std::size_t>(y) * pixGetWpl(pix_);
  }
  Colour At(int x, int y) const { return PixelColour(img_, x, y); }

 private:
  CImage& img_;
  Pix* pix_;
  bool bilevel_ = false;
};

// Whether `back` holds `source` at its top left and white elsewhere.
::testing::AssertionResult HoldsAtTopLeft(CImage& source, CImage& back) {
  if (back.Width() < source.Width() || back.Height() < source.Height())
    return ::testing::AssertionFailure() << "size " << back.Width() << "x" << back.Height();
  const Pixels sourcePixels(source), backPixels(back);
  const bool sameBits =
      sourcePixels.Bilevel() && backPixels.Bilevel() && source.Palette() == back.Palette();
  for (int y = 0; y < back.Height(); ++y) {
    // The whole words of the source's part of a row at once.
    int x = 0;
    if (sameBits && y < source.Height()) {
      const int words = source.Width() / 32;
      if (std::equal(sourcePixels.Row(y), sourcePixels.Row(y) + words, backPixels.Row(y)))
        x = words * 32;
    }
    for (; x < back.Width(); ++x) {
      const bool inside = x < source.Width() && y < source.Height();
      const Colour want = inside ? sourcePixels.At(x, y) : kWhite;
      const Colour got = backPixels.At(x, y);
      if (got != want)
        return ::testing::AssertionFailure()
               << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
    }
  }
  return ::testing::AssertionSuccess();
}

// The grey level of each pixel as another reader sees the file.
struct Seen {
  int width = 0, height = 0;
  Bytes grey;  // 0 black .. 255 white, rows from the top
  Colour At(int x, int y) const {
    const Colour g = grey[static_cast<std::size_t>(y) * width + x];
    return g | (g << 8) | (g << 16);
  }
};

::testing::AssertionResult SeenHolds(CImage& source, const Seen& seen) {
  if (seen.width < source.Width() || seen.height < source.Height())
    return ::testing::AssertionFailure() << "size " << seen.width << "x" << seen.height;
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width(); ++x)
      if (seen.At(x, y) != PixelColour(source, x, y))
        return ::testing::AssertionFailure() << "at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

// The file read by GraphicsMagick as `magick`; false when it cannot.
bool ReadByLibrary(const char* magick, const Bytes& file, Seen& seen) {
  static bool started = false;
  if (!started) {
    InitializeMagick(nullptr);
    started = true;
  }
  ImageInfo* info = CloneImageInfo(nullptr);
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  std::snprintf(info->magick, sizeof info->magick, "%s", magick);
  std::snprintf(info->filename, sizeof info->filename, "%s:x", magick);
  Image* image = BlobToImage(info, file.data(), file.size(), &exception);
  bool ok = image != nullptr;
  if (ok) {
    seen.width = static_cast<int>(image->columns);
    seen.height = static_cast<int>(image->rows);
    seen.grey.assign(static_cast<std::size_t>(seen.width) * seen.height, 0);
    ok = DispatchImage(image, 0, 0, image->columns, image->rows, "I", CharPixel, seen.grey.data(),
                       &exception) == MagickPass;
    DestroyImage(image);
  }
  DestroyImageInfo(info);
  DestroyExceptionInfo(&exception);
  return ok;
}

// What `command` writes on its standard output.
Bytes Output(const std::string& command) {
  Bytes out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
  }
  return out;
}

// A binary PBM ("P4"): 1 is black.
bool ReadPbm(const Bytes& pbm, Seen& seen) {
  const std::string text(pbm.begin(), pbm.end());
  int w = 0, h = 0, used = 0;
  if (std::sscanf(text.c_str(), "P4 %d %d%n", &w, &h, &used) != 2 || w <= 0 || h <= 0) return false;
  const std::size_t at = static_cast<std::size_t>(used) + 1, stride = (w + 7) / 8;
  if (pbm.size() < at + stride * h) return false;
  seen.width = w;
  seen.height = h;
  seen.grey.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      seen.grey[static_cast<std::size_t>(y) * w + x] =
          (pbm[at + y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
  return true;
}

Bytes Pbm(CImage& img) {
  const std::string head =
      "P4\n" + std::to_string(img.Width()) + " " + std::to_string(img.Height()) + "\n";
  Bytes pbm(head.begin(), head.end());
  const int stride = (img.Width() + 7) / 8;
  for (int y = 0; y < img.Height(); ++y) {
    Bytes row(stride, 0);
    for (int x = 0; x < img.Width(); ++x)
      if (PixelColour(img, x, y) == kBlack)
        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    pbm.insert(pbm.end(), row.begin(), row.end());
  }
  return pbm;
}

// Raw Group 3 or 4 rows of `width` as the only strip of a TIFF.
Bytes InTiff(const Bytes& rows, int width, int height, int compression, int g3options) {
  quillary::testing::CTempFolder folder;
  const std::string path = folder.Posix("page.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, g3options);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(rows.data()),
                    static_cast<tmsize_t>(rows.size()));
  TIFFClose(tif);
  return quillary::testing::ReadBytes(path);
}

TEST(SavedKinds, BlackAndWhiteKindsComeBackPixelForPixel) {
  const struct {
    const char* name;
    int format;
    int infoFormat;  // as the file is found again
    int width, height;
    const char* library;  // GraphicsMagick's reader of the kind, when it has one
  } kinds[] = {
      {"MacPaint", kFormatMacPaint, kFormatMacPaint, 576, 720, "MAC"},
      {"GEM", kFormatGem, kFormatGem, 61, 43, nullptr},
      {"Microsoft Paint", kFormatMsPaint, kFormatMsPaint, 61, 43, nullptr},
      {"CALS", kFormatCals, kFormatCals, 61, 43, "CALS"},
      // A raw fax page is at least 1728 pixels wide.
      {"fax", kFormatFaxG3, kFormatFaxG3, 1728, 43, "FAX"},
      {"WordPerfect", kFormatWordPerfect, kFormatWordPerfect, 61, 43, "WPG"},
      {"PICT", kFormatPict, kFormatPict, 61, 43, "PICT"},
  };
  CImage drawing = Drawing(61, 43);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Bytes file;
    ASSERT_EQ(kOk, SaveMemory(drawing, kind.format, 1, 0, file));
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(file.data(), file.size(), 1, info));
    EXPECT_EQ(kind.infoFormat, info.format);
    EXPECT_EQ(kind.width, info.width);
    if (kind.height) {
      EXPECT_EQ(kind.height, info.height);
    }
    CImage back;
    ASSERT_EQ(kOk, LoadMemory(file.data(), file.size(), 0, 1, back));
    EXPECT_TRUE(HoldsAtTopLeft(drawing, back));
    if (kind.library) {
      Seen seen;
      ASSERT_TRUE(ReadByLibrary(kind.library, file, seen));
      EXPECT_TRUE(SeenHolds(drawing, seen));
    }
  }
}

TEST(SavedKinds, TheResolutionTravelsWithTheKindsThatHoldIt) {
  const struct {
    int format;
    int dpi;  // as read back
  } kinds[] = {{kFormatGem, 300}, {kFormatCals, 300}, {kFormatMacPaint, 72}, {kFormatMsPaint, 96}};
  CImage drawing = Drawing(40, 30, 300);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.format);
    Bytes file;
    ASSERT_EQ(kOk, SaveMemory(drawing, kind.format, 1, 0, file));
    CImage back;
    ASSERT_EQ(kOk, LoadMemory(file.data(), file.size(), 0, 1, back));
    EXPECT_EQ(kind.dpi, back.XResolution());
    EXPECT_EQ(kind.dpi, back.YResolution());
  }
}

TEST(SavedKinds, RawFaxOfEveryCodingHoldsThePageAtFaxWidth) {
  const struct {
    int format, compression, options;
    int wideWidth;  // a Group 4 page is widened to a usual fax width
  } kinds[] = {{kFormatFaxG3, COMPRESSION_CCITTFAX3, 0, 1800},
               {kFormatFaxG32d, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 1800},
               {kFormatFaxG4, COMPRESSION_CCITTFAX4, 0, 2048}};
  CImage drawing = Drawing(61, 43);
  CImage wide = Drawing(1800, 20);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.format);
    Bytes file;
    ASSERT_EQ(kOk, SaveMemory(drawing, kind.format, 1, 0, file));
    // Group 3 rows start with an end-of-line code: eleven 0 bits, then 1.
    if (kind.compression == COMPRESSION_CCITTFAX3) {
      EXPECT_EQ(0, file[0]);
      EXPECT_EQ(0x10, file[1] & 0xF0);
    }
    const Bytes tiff = InTiff(file, 1728, 43, kind.compression, kind.options);
    CImage back;
    ASSERT_EQ(kOk, LoadMemory(tiff.data(), tiff.size(), 0, 1, back));
    EXPECT_TRUE(HoldsAtTopLeft(drawing, back));
    // A wider picture keeps its width.
    ASSERT_EQ(kOk, SaveMemory(wide, kind.format, 1, 0, file));
    const Bytes wideTiff = InTiff(file, kind.wideWidth, 20, kind.compression, kind.options);
    ASSERT_EQ(kOk, LoadMemory(wideTiff.data(), wideTiff.size(), 0, 1, back));
    EXPECT_TRUE(HoldsAtTopLeft(wide, back));
  }
}

// Raw fax holds no size: each coding is read back at the width it was
// written at, every row as written.
TEST(SavedKinds, RawFaxIsReadBackAtTheWidthItWasWrittenAt) {
  const struct {
    int format;
    int width, height;
    int pageWidth;  // as written and read
    int dpi = 200;  // two-dimensional Group 3 codes every fourth row alone, at 100 every second
  } cases[] = {
      {kFormatFaxG3, 1728, 300, 1728},        {kFormatFaxG3, 2592, 300, 2592},
      {kFormatFaxG3, 61, 43, 1728},           {kFormatFaxG3, 3000, 40, 3000},
      {kFormatFaxG32d, 1728, 300, 1728},      {kFormatFaxG32d, 2592, 300, 2592},
      {kFormatFaxG32d, 61, 43, 1728},         {kFormatFaxG32d, 3000, 40, 3000},
      {kFormatFaxG32d, 1728, 300, 1728, 100}, {kFormatFaxG4, 1728, 300, 1728},
      {kFormatFaxG4, 2592, 300, 2592},        {kFormatFaxG4, 61, 43, 1728},
      {kFormatFaxG4, 1800, 40, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.format << " " << c.width << "x" << c.height << " at " << c.dpi);
    CImage drawing = Drawing(c.width, c.height, c.dpi);
    Bytes file;
    ASSERT_EQ(kOk, SaveMemory(drawing, c.format, 1, 0, file));
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(file.data(), file.size(), 1, info));
    EXPECT_EQ(c.format, info.format);
    EXPECT_EQ(c.pageWidth, info.width);
    EXPECT_EQ(c.height, info.height);
    EXPECT_EQ(1, info.bits);
    CImage back;
    ASSERT_EQ(kOk, LoadMemory(file.data(), file.size(), 0, 1, back));
    EXPECT_EQ(c.pageWidth, back.Width());
    EXPECT_EQ(c.height, back.Height());
    EXPECT_TRUE(HoldsAtTopLeft(drawing, back));
  }
}

// A raw Group 4 page holds no width and is read back only at the usual fax
// widths: a picture is written at the narrowest that holds it and read back
// so, or, wider than the widest, refused with no file left. A page holds at
// most 65535 rows and 2^27 pixels: the tallest page of each width is written
// and read back whole, one row more is refused, of any coding; the bound the
// save's message names is the writer's.
TEST(SavedKinds, ARawFaxPageIsWrittenAsItIsReadBackOrNotAtAll) {
  const struct {
    int format;
    int width, height;
    int pageWidth;  // as written and read; 0: refused
  } cases[] = {
      {kFormatFaxG4, 1728, 40, 1728},      {kFormatFaxG4, 2592, 40, 2592},
      {kFormatFaxG4, 3000, 40, 3072},      {kFormatFaxG4, 3456, 40, 3456},  // A4 at 400 dots an inch
      {kFormatFaxG4, 4000, 40, 4096},      {kFormatFaxG4, 4864, 40, 4864},
      {kFormatFaxG4, 4865, 40, 0},         {kFormatFaxG4, 5000, 40, 0},
      {kFormatFaxG4, 1728, 65534, 1728},   {kFormatFaxG4, 1728, 65535, 1728},
      {kFormatFaxG4, 1728, 65536, 0},      {kFormatFaxG4, 2592, 51780, 2592},
      {kFormatFaxG4, 2592, 51781, 2592},   {kFormatFaxG4, 2592, 51782, 0},
      {kFormatFaxG4, 3072, 43689, 3072},   {kFormatFaxG4, 3000, 43690, 3072},
      {kFormatFaxG4, 3072, 43691, 0},      {kFormatFaxG4, 4864, 27593, 4864},
      {kFormatFaxG4, 4864, 27594, 4864},   {kFormatFaxG4, 4864, 27595, 0},
      {kFormatFaxG3, 1728, 65535, 1728},   {kFormatFaxG3, 1728, 65536, 0},
      {kFormatFaxG32d, 1728, 65535, 1728}, {kFormatFaxG32d, 1728, 65536, 0},
  };
  quillary::testing::CTempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.width << "x" << c.height);
    const std::string path = folder.Posix("page.fax");
    if (c.format == kFormatFaxG4) {
      EXPECT_EQ(c.pageWidth != 0, c.height <= MostRawGroup4Rows(c.width));
    }
    CImage picture = Drawing(c.width, c.height);
    const int saved = SaveFile(path, picture, c.format, 1, 0, 0, nullptr);
    if (c.pageWidth == 0) {
      EXPECT_EQ(kErrImageTooLarge, saved);
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    ASSERT_EQ(kOk, saved);
    CImage back;
    ASSERT_EQ(kOk, LoadFile(path, 1, 0, back, nullptr));
    EXPECT_EQ(c.pageWidth, back.Width());
    EXPECT_EQ(c.height, back.Height());
    EXPECT_TRUE(HoldsAtTopLeft(picture, back));
    std::filesystem::remove(path);
  }
}

// Raw fax data that is not a whole page of one coding and width is damaged,
// however it starts or ends.
TEST(SavedKinds, DamagedRawFaxIsRefused) {
  CImage drawing = Drawing(1728, 200);
  Bytes g3, g4;
  ASSERT_EQ(kOk, SaveMemory(drawing, kFormatFaxG3, 1, 0, g3));
  ASSERT_EQ(kOk, SaveMemory(drawing, kFormatFaxG4, 1, 0, g4));
  const Bytes endOfBlock = {0x00, 0x10, 0x01};  // two end-of-line codes
  const auto ending = [&](Bytes data) {
    data.insert(data.end(), endOfBlock.begin(), endOfBlock.end());
    return data;
  };
  Bytes noisyG3 = g3;
  for (std::size_t i = 40; i < noisyG3.size(); ++i) noisyG3[i] = static_cast<std::uint8_t>(i * 37);
  Bytes noise(4000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 151 + 7);
  // A first row of white runs of 2560 pixels that never ends.
  std::string bits = "000000000001";
  for (int i = 0; i < 40; ++i) bits += "000000011111";
  for (int i = 0; i < 6; ++i) bits += "000000000001";
  while (bits.size() % 8) bits += '0';
  Bytes endless;
  for (std::size_t i = 0; i < bits.size(); i += 8)
    endless.push_back(static_cast<std::uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"Group 3 cut in a row", Bytes(g3.begin(), g3.begin() + g3.size() / 2 + 1)},
      {"Group 3 with noise after its first rows", noisyG3},
      {"Group 3 row longer than any page", endless},
      {"Group 4 cut short", ending(Bytes(g4.begin(), g4.begin() + g4.size() / 2))},
      {"Group 4 cut just before its end", ending(Bytes(g4.begin(), g4.end() - 3))},
      {"noise that ends like a Group 4 page", ending(noise)},
      // Every bit a white row: more rows than a page holds.
      {"white rows without end", ending(Bytes(200000, 0xFF))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileInfo info;
    EXPECT_EQ(kErrFileCorrupt, GetMemoryInfo(c.file.data(), c.file.size(), 1, info));
    CImage back;
    EXPECT_EQ(kErrFileCorrupt, LoadMemory(c.file.data(), c.file.size(), 0, 1, back));
  }
}

TEST(SavedKinds, PalettesAndColoursComeBack) {
  const struct {
    const char* name;
    int format, bits;
    int tolerance;
  } kinds[] = {
      {"WordPerfect 4 bits", kFormatWordPerfect, 4, 0},
      {"WordPerfect 8 bits", kFormatWordPerfect, 8, 0},
      {"metafile 8 bits", kFormatWmf, 8, 2},
      {"metafile 24 bits", kFormatWmf, 24, 2},
      {"PICT 24 bits", kFormatPict, 24, 0},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The metafile is drawn at 72 units an inch, as the reader draws it.
    CImage source = testing::MakeImage(kind.bits, 37, 23);
    source.SetResolution(72, 72);
    Bytes file;
    ASSERT_EQ(kOk, SaveMemory(source, kind.format, kind.bits, 0, file));
    CImage back;
    ASSERT_EQ(kOk, LoadMemory(file.data(), file.size(), 0, 1, back));
    EXPECT_LE(testing::MaxDifference(source, back), kind.tolerance);
  }
}

TEST(SavedKinds, EpsFilesCarryTheirPreview) {
  CImage grey = testing::MakeImage(0, 50, 25);
  grey.SetResolution(300, 300);
  for (const int format : {int{kFormatEpsTiff}, int{kFormatEpsWmf}}) {
    SCOPED_TRACE(format);
    Bytes eps;
    ASSERT_EQ(kOk, SaveMemory(grey, format, 0, 0, eps));
    ASSERT_GE(eps.size(), 30u);
    const auto le32 = [&](std::size_t at) {
      return static_cast<std::size_t>(eps[at] | eps[at + 1] << 8 | eps[at + 2] << 16 |
                                      static_cast<std::uint32_t>(eps[at + 3]) << 24);
    };
    ASSERT_EQ(0xC6D3D0C5u, le32(0));
    const std::size_t psAt = le32(4), psLength = le32(8);
    const std::size_t at = le32(format == kFormatEpsTiff ? 20 : 12);
    const std::size_t length = le32(format == kFormatEpsTiff ? 24 : 16);
    EXPECT_EQ(0u, le32(format == kFormatEpsTiff ? 12 : 20));  // no other preview
    ASSERT_LE(at + length, eps.size());
    ASSERT_LE(psAt + psLength, at);
    EXPECT_EQ(0, std::memcmp(eps.data() + psAt, "%!PS-Adobe-", 11));
    // The page as the EPS reader draws it.
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(eps.data(), eps.size(), 1, info));
    EXPECT_EQ(kFormatEps, info.format);
    CImage page;
    ASSERT_EQ(kOk, LoadMemory(eps.data(), eps.size(), 0, 1, page));
    EXPECT_LE(testing::MeanDifference(grey, page), 2.0);
    // The preview on its own.
    const Bytes preview(eps.begin() + at, eps.begin() + at + length);
    CImage shown;
    ASSERT_EQ(kOk, LoadMemory(preview.data(), preview.size(), 0, 1, shown));
    ASSERT_EQ(kOk, GetMemoryInfo(preview.data(), preview.size(), 1, info));
    if (format == kFormatEpsTiff) {
      EXPECT_EQ(kFormatTiff, info.format);
      EXPECT_EQ(0, testing::MaxDifference(grey, shown));
    } else {
      // Drawn at 72 units an inch: 50 x 25 pixels at 300 dpi are 12 x 6.
      EXPECT_EQ(kFormatWmf, info.format);
      EXPECT_EQ(12, shown.Width());
      EXPECT_EQ(6, shown.Height());
    }
  }
}

TEST(SavedKinds, WhatAKindCannotHoldIsRefused) {
  CImage colour = testing::MakeImage(24), drawing = Drawing(40, 30);
  const struct {
    const char* name;
    CImage* image;
    int format, bits, result;
  } cases[] = {
      {"MacPaint wider than its page", nullptr, kFormatMacPaint, 1, kErrImageTooLarge},
      {"GEM in colour", &colour, kFormatGem, 24, kErrBadBits},
      {"Microsoft Paint in colour", &colour, kFormatMsPaint, 24, kErrBadBits},
      {"CALS in colour", &colour, kFormatCals, 24, kErrBadBits},
      {"fax in grey", &colour, kFormatFaxG4, 0, kErrBadBits},
      {"WordPerfect at 24 bits", &colour, kFormatWordPerfect, 24, kErrBadBits},
      {"metafile wider than its frame", nullptr, kFormatWmf, 8, kErrImageTooLarge},
  };
  CImage wideDrawing = Drawing(577, 10), wideGrey = testing::MakeImage(8, 32768, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CImage& image = c.image ? *c.image : (c.format == kFormatWmf ? wideGrey : wideDrawing);
    Bytes out;
    EXPECT_EQ(c.result, SaveMemory(image, c.format, c.bits, 0, out));
    EXPECT_TRUE(out.empty());
  }
  // Converted to black and white first, the kinds of one bit take it.
  Bytes out;
  EXPECT_EQ(kOk, SaveMemory(colour, kFormatGem, 1, 0, out));
}

// ---- GEM images ----

void PutBe16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

Bytes GemHeader(std::initializer_list<unsigned> words) {
  Bytes b;
  for (unsigned w : words) PutBe16(b, w);
  return b;
}

TEST(GemImages, ReadHereAndByNetpbmBothWays) {
  QUILLARY_SKIP_WITHOUT_TOOL("gemtopnm", "netpbm");
  quillary::testing::CTempFolder folder;
  CImage drawing = Drawing(61, 43);
  // Written here, read by netpbm.
  Bytes gem;
  ASSERT_EQ(kOk, SaveMemory(drawing, kFormatGem, 1, 0, gem));
  quillary::testing::WriteBytes(folder.Posix("ours.img"), gem);
  Seen seen;
  ASSERT_TRUE(ReadPbm(Output("gemtopnm '" + folder.Posix("ours.img") + "' 2>/dev/null"), seen));
  EXPECT_EQ(61, seen.width);
  EXPECT_EQ(43, seen.height);
  EXPECT_TRUE(SeenHolds(drawing, seen));
  // Written by netpbm, read here.
  quillary::testing::WriteBytes(folder.Posix("page.pbm"), Pbm(drawing));
  const Bytes theirs = Output("pbmtogem '" + folder.Posix("page.pbm") + "' 2>/dev/null");
  ASSERT_FALSE(theirs.empty());
  FileInfo info;
  ASSERT_EQ(kOk, GetMemoryInfo(theirs.data(), theirs.size(), 1, info));
  EXPECT_EQ(kFormatGem, info.format);
  CImage back;
  ASSERT_EQ(kOk, LoadMemory(theirs.data(), theirs.size(), 0, 1, back));
  EXPECT_TRUE(HoldsAtTopLeft(drawing, back));
}

TEST(GemImages, PlanesPalettesAndEveryKindOfRun) {
  // Four planes, the sixteen fixed colours; 16 x 3 pixels, 2 bytes a plane.
  // Row 0, repeated for row 1: plane 0 solid black, plane 1 a pattern run
  // of 0x0F, planes 2 and 3 white: in each 8 pixels four of index 1 (red),
  // four of 3 (yellow). Row 2: yellow, eight green (2), yellow.
  Bytes four = GemHeader({1, 8, 4, 1, 85, 85, 16, 3});
  four.insert(four.end(), {0x00, 0x00, 0xFF, 0x02});  // the row stands for two
  four.insert(four.end(), {0x82});                    // plane 0: two bytes of black
  four.insert(four.end(), {0x00, 0x02, 0x0F});        // plane 1: pattern 0F twice
  four.insert(four.end(), {0x02, 0x02});              // planes 2 and 3: white
  four.insert(four.end(), {0x80, 0x02, 0xF0, 0x0F});  // row 2 plane 0: literal
  four.insert(four.end(), {0x82, 0x02, 0x02});        // planes 1 to 3
  // Two planes with their own palette (XIMG): black, red, green, blue.
  Bytes ximg = GemHeader({1, 11 + 12, 2, 2, 85, 85, 8, 1});
  ximg.insert(ximg.end(), {'X', 'I', 'M', 'G', 0, 0});
  for (unsigned v : {0u, 0u, 0u, 1000u, 0u, 0u, 0u, 1000u, 0u, 0u, 0u, 1000u}) PutBe16(ximg, v);
  ximg.insert(ximg.end(), {0x80, 0x01, 0x33, 0x80, 0x01, 0x0F});  // indices 0 0 1 1 2 2 3 3
  const struct {
    const char* name;
    Bytes file;
    int bits, width, height;
    std::vector<std::pair<std::pair<int, int>, Colour>> pixels;
  } cases[] = {
      {"four planes",
       four,
       4,
       16,
       3,
       {{{0, 0}, 0x0000FF},
        {{4, 0}, 0x00FFFF},
        {{8, 1}, 0x0000FF},
        {{15, 1}, 0x00FFFF},
        {{0, 2}, 0x00FFFF},
        {{6, 2}, 0x00FF00},
        {{13, 2}, 0x00FFFF}}},
      {"XIMG palette",
       ximg,
       2,
       8,
       1,
       {{{0, 0}, kBlack}, {{2, 0}, 0x0000FF}, {{5, 0}, 0x00FF00}, {{7, 0}, 0xFF0000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(c.file.data(), c.file.size(), 1, info));
    EXPECT_EQ(kFormatGem, info.format);
    EXPECT_EQ(c.bits, info.bits);
    EXPECT_EQ(300, info.xResolution);  // 85 micrometres a pixel
    CImage image;
    ASSERT_EQ(kOk, LoadMemory(c.file.data(), c.file.size(), 0, 1, image));
    ASSERT_EQ(c.width, image.Width());
    ASSERT_EQ(c.height, image.Height());
    for (const auto& [at, colour] : c.pixels)
      EXPECT_EQ(colour, PixelColour(image, at.first, at.second))
          << at.first << "," << at.second << ": " << std::hex
          << PixelColour(image, at.first, at.second);
  }
}

TEST(GemImages, DamagedFilesAreRefused) {
  Bytes good = GemHeader({1, 8, 1, 2, 85, 85, 16, 2});
  good.insert(good.end(), {0x82, 0x02});  // row 0 black, row 1 white
  CImage image;
  ASSERT_EQ(kOk, LoadMemory(good.data(), good.size(), 0, 1, image));
  auto with = [&](std::size_t keep, Bytes tail) {
    Bytes b(good.begin(), good.begin() + keep);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    int result;
  } cases[] = {
      {"cut off", with(good.size() - 1, {}), kErrFileCorrupt},
      {"a run past the row", with(16, {0x83, 0x02}), kErrFileCorrupt},
      {"a literal past the row", with(16, {0x80, 0x03, 1, 2, 3, 0x02}), kErrFileCorrupt},
      {"a literal past the file", with(16, {0x80, 0x02, 1}), kErrFileCorrupt},
      {"a replication inside a row", with(16, {0x81, 0x00, 0x00, 0xFF, 0x02}), kErrFileCorrupt},
      {"more rows than the data",
       [] {
         Bytes b = GemHeader({1, 8, 1, 2, 85, 85, 16, 40000});
         b.push_back(0x82);
         return b;
       }(),
       kErrFileCorrupt},
      {"a pixel count the engine does not hold",
       [] {
         Bytes b = GemHeader({1, 8, 1, 2, 85, 85, 65535, 65535});
         b.push_back(0x00);
         return b;
       }(),
       kErrImageTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, LoadMemory(c.file.data(), c.file.size(), 0, 1, image));
  }
}

// ---- Microsoft Paint ----

std::string Pillow(const std::string& script, const std::string& path) {
  const Bytes out = Output("/usr/bin/python3 -c '" + script + "' '" + path + "' 2>/dev/null");
  return std::string(out.begin(), out.end());
}

TEST(MsPaintFiles, ReadHereAndByPillowBothWays) {
  QUILLARY_SKIP_WITHOUT_TOOL("python3", "python3-pil");
  if (Pillow("import PIL; print(1)", "") != "1\n") GTEST_SKIP() << "Pillow is not installed";
  quillary::testing::CTempFolder folder;
  CImage drawing = Drawing(61, 43);
  // Written here (run-length rows), read by Pillow: its grey levels as hex.
  Bytes msp;
  ASSERT_EQ(kOk, SaveMemory(drawing, kFormatMsPaint, 1, 0, msp));
  EXPECT_EQ(0, std::memcmp(msp.data(), "LinS", 4));
  quillary::testing::WriteBytes(folder.Posix("ours.msp"), msp);
  const std::string seenText = Pillow(
      "import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
      "print(i.format, i.size[0], i.size[1]); print(i.convert(\"L\").tobytes().hex())",
      folder.Posix("ours.msp"));
  char kind[16] = {};
  Seen seen;
  int used = 0;
  ASSERT_EQ(3,
            std::sscanf(seenText.c_str(), "%15s %d %d%n", kind, &seen.width, &seen.height, &used))
      << seenText;
  EXPECT_STREQ("MSP", kind);
  const std::string hex = seenText.substr(static_cast<std::size_t>(used) + 1);
  ASSERT_GE(hex.size(), static_cast<std::size_t>(seen.width) * seen.height * 2);
  for (std::size_t i = 0; i < static_cast<std::size_t>(seen.width) * seen.height; ++i)
    seen.grey.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16)));
  EXPECT_TRUE(SeenHolds(drawing, seen));
  // Written by Pillow (plain rows), read here.
  quillary::testing::WriteBytes(folder.Posix("page.pbm"), Pbm(drawing));
  Pillow("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[1] + \".msp\")",
         folder.Posix("page.pbm"));
  const Bytes theirs = quillary::testing::ReadBytes(folder.Posix("page.pbm.msp"));
  ASSERT_GE(theirs.size(), 32u);
  EXPECT_EQ(0, std::memcmp(theirs.data(), "DanM", 4));
  CImage back;
  ASSERT_EQ(kOk, LoadMemory(theirs.data(), theirs.size(), 0, 1, back));
  EXPECT_TRUE(HoldsAtTopLeft(drawing, back));
}

void PutLe16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A packed file of 16 x `height` pixels: its header (with its checksum),
// the rows' lengths, the rows.
Bytes Packed(int height, const std::vector<Bytes>& rows, unsigned key = 0x694C) {
  unsigned words[16] = {key, 0x536E, 16, static_cast<unsigned>(height), 1, 1,
                        1,   1,      16, static_cast<unsigned>(height)};
  for (int i = 0; i < 16; ++i)
    if (i != 12) words[12] ^= words[i];
  Bytes b;
  for (unsigned w : words) PutLe16(b, w);
  for (const Bytes& row : rows) PutLe16(b, static_cast<unsigned>(row.size()));
  for (const Bytes& row : rows) b.insert(b.end(), row.begin(), row.end());
  return b;
}

TEST(MsPaintFiles, RunsAndEmptyRowsAreRead) {
  // Row 0: a run of two black bytes; row 1: no bytes (white); row 2: one
  // literal black byte, the rest of the row white.
  const Bytes file = Packed(3, {{0x00, 0x02, 0x00}, {}, {0x01, 0x00}});
  FileInfo info;
  ASSERT_EQ(kOk, GetMemoryInfo(file.data(), file.size(), 1, info));
  EXPECT_EQ(kFormatMsPaint, info.format);
  EXPECT_EQ(1, info.bits);
  CImage image;
  ASSERT_EQ(kOk, LoadMemory(file.data(), file.size(), 0, 1, image));
  ASSERT_EQ(16, image.Width());
  ASSERT_EQ(3, image.Height());
  EXPECT_EQ(kBlack, PixelColour(image, 15, 0));
  EXPECT_EQ(kWhite, PixelColour(image, 3, 1));
  EXPECT_EQ(kBlack, PixelColour(image, 7, 2));
  EXPECT_EQ(kWhite, PixelColour(image, 8, 2));
}

TEST(MsPaintFiles, DamagedFilesAreRefused) {
  Bytes badSum = Packed(1, {{0x00, 0x02, 0x00}});
  badSum[30] ^= 1;
  Bytes cut = Packed(2, {{0x00, 0x02, 0x00}, {0x01, 0x00}});
  cut.pop_back();
  const struct {
    const char* name;
    Bytes file;
    int result;
  } cases[] = {
      {"a header whose checksum is wrong", badSum, kErrFormatUnknown},
      {"a row cut off", cut, kErrFileCorrupt},
      {"a run past the row", Packed(1, {{0x00, 0x03, 0x00}}), kErrFileCorrupt},
      {"a literal past the row", Packed(1, {{0x03, 1, 2, 3}}), kErrFileCorrupt},
      {"a run cut off inside its row", Packed(1, {{0x00, 0x02}}), kErrFileCorrupt},
      {"a map longer than the file", Packed(3, {{0x01, 0x00}}), kErrFileCorrupt},
      {"plain rows past the file",
       [] {
         Bytes b = Packed(4, {});
         b[0] = 'D';
         b[1] = 'a';
         b[2] = 'n';
         b[3] = 'M';
         unsigned sum = 0;
         for (int i = 0; i < 32; i += 2)
           if (i != 24) sum ^= static_cast<unsigned>(b[i] | b[i + 1] << 8);
         b[24] = static_cast<std::uint8_t>(sum);
         b[25] = static_cast<std::uint8_t>(sum >> 8);
         return b;
       }(),
       kErrFileCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CImage image;
    EXPECT_EQ(c.result, LoadMemory(c.file.data(), c.file.size(), 0, 1, image));
  }
}

}  // namespace
}  // namespace platform::imaging
