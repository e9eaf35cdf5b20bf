// Round trips through every writable format code and depth, and the
// information the engine reports about what it wrote.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "test_images.h"

namespace platform::imaging {
namespace {

using testing::MakeImage;
using testing::MaxDifference;
using testing::MeanDifference;

// One save and what must come back. bits and readBits are separate because a greyscale save is
// asked for as 0 but reads back as 8.
struct RoundTrip {
  int format;
  int bits;          // asked of the save (0 = greyscale)
  int readBits;      // what the file then holds
  double tolerance;  // mean channel difference allowed; 0 = exact
};

// Test names must be unique within the suite, and this one uses only the format code and the
// requested depth. Two rows that differ only in readBits or tolerance would clash.
std::string Name(const ::testing::TestParamInfo<RoundTrip>& info) {
  return "f" + std::to_string(info.param.format) + "_b" + std::to_string(info.param.bits);
}

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// Saves to memory, checks what GetMemoryInfo reports without relying on the pixels, then loads
// page 1 and compares it with the source. The ASSERT lines stop the test early because each later
// step needs the bytes or image from the one before.
TEST_P(RoundTripTest, PixelsSurviveSaveAndLoad) {
  const RoundTrip& c = GetParam();
  CImage src = MakeImage(c.bits);
  std::vector<std::uint8_t> data;
  // The quality factor of 2 is near the low end, where JPEG files are largest and lose least, so
  // the lossy tolerances in the table hold for this factor and not for coarser ones.
  ASSERT_EQ(SaveMemory(src, c.format, c.bits, 2, data), kOk);
  ASSERT_FALSE(data.empty());

  FileInfo info;
  ASSERT_EQ(GetMemoryInfo(data.data(), data.size(), 1, info), kOk);
  EXPECT_EQ(info.format, c.format);
  EXPECT_EQ(info.bits, c.readBits);
  EXPECT_EQ(info.width, src.Width());
  EXPECT_EQ(info.height, src.Height());
  EXPECT_EQ(info.pageCount, 1);

  CImage back;
  ASSERT_EQ(LoadMemory(data.data(), data.size(), 0, 1, back), kOk);
  EXPECT_EQ(back.Bits(), c.readBits);
  // A greyscale save compares against the grey form of the source.
  CImage expected = src;
  if (c.bits == 0) {
    ASSERT_EQ(ToGreyscale(expected), kOk);
  }
  // An exact format fails on a single differing channel. A lossy one is held only to its average,
  // so individual pixels may stray further than the tolerance.
  if (c.tolerance == 0) {
    EXPECT_EQ(MaxDifference(expected, back), 0);
  } else {
    EXPECT_LE(MeanDifference(expected, back), c.tolerance);
  }
}

// Rows with tolerance 0 must be lossless at that depth. The CMYK, YCC and JPEG rows get an
// allowance because colour conversion or compression changes values. A new row needs a format and
// bits pair not already listed, since Name builds the test name from those two.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTripTest,
    ::testing::Values(
        // TIFF family
        RoundTrip{kFormatTiff, 1, 1, 0}, RoundTrip{kFormatTiff, 4, 4, 0},
        RoundTrip{kFormatTiff, 8, 8, 0}, RoundTrip{kFormatTiff, 0, 8, 0},
        RoundTrip{kFormatTiff, 24, 24, 0}, RoundTrip{kFormatTiff, 32, 32, 0},
        RoundTrip{kFormatTiffLzw, 1, 1, 0}, RoundTrip{kFormatTiffLzw, 8, 8, 0},
        RoundTrip{kFormatTiffLzw, 24, 24, 0}, RoundTrip{kFormatTiffPackBits, 24, 24, 0},
        RoundTrip{kFormatTiffCcitt, 1, 1, 0}, RoundTrip{kFormatTiffG3, 1, 1, 0},
        RoundTrip{kFormatTiffG32d, 1, 1, 0}, RoundTrip{kFormatTiffG4, 1, 1, 0},
        RoundTrip{kFormatTiffCmyk, 24, 24, 1.0}, RoundTrip{kFormatTiffLzwCmyk, 24, 24, 1.0},
        RoundTrip{kFormatTiffYcc, 24, 24, 2.0}, RoundTrip{kFormatTiffLzwYcc, 24, 24, 2.0},
        RoundTrip{kFormatTiffJpeg, 24, 24, 4.0}, RoundTrip{kFormatTiffJpeg, 0, 8, 4.0},
        RoundTrip{kFormatTiffJpeg411, 24, 24, 6.0},
        // JPEG
        RoundTrip{kFormatJpeg, 24, 24, 4.0}, RoundTrip{kFormatJpeg, 0, 8, 3.0},
        RoundTrip{kFormatJpeg411, 24, 24, 6.0}, RoundTrip{kFormatJpeg422, 24, 24, 6.0},
        RoundTrip{kFormatExifJpeg, 24, 24, 6.0}, RoundTrip{kFormatExifJpeg411, 24, 24, 6.0},
        // PNG, GIF
        RoundTrip{kFormatPng, 1, 1, 0}, RoundTrip{kFormatPng, 2, 2, 0},
        RoundTrip{kFormatPng, 4, 4, 0}, RoundTrip{kFormatPng, 8, 8, 0},
        RoundTrip{kFormatPng, 0, 8, 0}, RoundTrip{kFormatPng, 24, 24, 0},
        RoundTrip{kFormatPng, 32, 32, 0}, RoundTrip{kFormatGif, 1, 1, 0},
        RoundTrip{kFormatGif, 4, 4, 0}, RoundTrip{kFormatGif, 8, 8, 0},
        // Bitmaps
        RoundTrip{kFormatBmp, 1, 1, 0}, RoundTrip{kFormatBmp, 4, 4, 0},
        RoundTrip{kFormatBmp, 8, 8, 0}, RoundTrip{kFormatBmp, 16, 16, 0},
        RoundTrip{kFormatBmp, 24, 24, 0}, RoundTrip{kFormatOs2Bmp, 8, 8, 0},
        RoundTrip{kFormatOs2Bmp, 24, 24, 0}, RoundTrip{kFormatOs2Bmp2, 4, 4, 0},
        RoundTrip{kFormatBmpRle, 4, 4, 0}, RoundTrip{kFormatBmpRle, 8, 8, 0},
        RoundTrip{kFormatBmpRle, 16, 16, 0}, RoundTrip{kFormatBmpRle, 32, 32, 0},
        // PCX, Targa, Sun raster
        RoundTrip{kFormatPcx, 1, 1, 0}, RoundTrip{kFormatPcx, 4, 4, 0},
        RoundTrip{kFormatPcx, 8, 8, 0}, RoundTrip{kFormatPcx, 24, 24, 0},
        RoundTrip{kFormatTga, 8, 8, 0}, RoundTrip{kFormatTga, 0, 8, 0},
        RoundTrip{kFormatTga, 16, 16, 0}, RoundTrip{kFormatTga, 24, 24, 0},
        RoundTrip{kFormatTga, 32, 32, 0}, RoundTrip{kFormatSunRaster, 1, 1, 0},
        RoundTrip{kFormatSunRaster, 8, 8, 0}, RoundTrip{kFormatSunRaster, 24, 24, 0}),
    Name);

TEST(Save, RefusesDepthsAFormatCannotHold) {
  CImage colour = MakeImage(24), bilevel = MakeImage(1);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(SaveMemory(colour, kFormatGif, 24, 0, out), kErrBadBits);
  EXPECT_EQ(SaveMemory(colour, kFormatJpeg, 4, 0, out), kErrBadBits);
  EXPECT_EQ(SaveMemory(colour, kFormatPcx, 16, 0, out), kErrBadBits);
  // The fax compressions take only black and white; a 1-bit save converts first.
  EXPECT_EQ(SaveMemory(colour, kFormatTiffG4, 8, 0, out), kErrBadBits);
  // The same 24-bit source that was refused at 8 bits is accepted here, so it is the requested
  // depth that decides, not the depth of the image passed in.
  EXPECT_EQ(SaveMemory(colour, kFormatTiffG4, 1, 0, out), kOk);
  EXPECT_EQ(SaveMemory(bilevel, kFormatTiffG4, 1, 0, out), kOk);
}

TEST(Save, ProprietaryFormatsAreNamedButNeverWritten) {
  CImage img = MakeImage(24);
  std::vector<std::uint8_t> out;
  // int{...} gives every element the type int, so the constants and the plain 80 can share one
  // initializer list.
  for (int code : {int{kFormatCmp}, int{kFormatCmpNew}, int{kFormatProprietary1Bit}, 80})
    EXPECT_EQ(SaveMemory(img, code, 24, 0, out), kErrFormatNotWritable) << code;
  // One vector serves all the attempts, so this shows that none of the refused saves left bytes
  // behind.
  EXPECT_TRUE(out.empty());
}

TEST(Save, HigherQualityFactorGivesSmallerJpeg) {
  CImage img = MakeImage(24, 160, 120);
  // Starting at the largest size lets the first factor pass; after that each file must be strictly
  // smaller than the one before, so equal sizes fail.
  std::size_t previous = SIZE_MAX;
  for (int factor : {2, 20, 120, 200, 255}) {
    std::vector<std::uint8_t> out;
    ASSERT_EQ(SaveMemory(img, kFormatJpeg, 24, factor, out), kOk);
    EXPECT_LT(out.size(), previous) << "factor " << factor;
    previous = out.size();
  }
}

TEST(Save, ResolutionTravelsWithTheFile) {
  CImage img = MakeImage(8);
  // The two axes differ so that a codec that swaps them, or writes one value twice, is caught.
  img.SetResolution(300, 150);
  for (int format : {int{kFormatTiff}, int{kFormatBmp}, int{kFormatPng}, int{kFormatJpeg},
                     int{kFormatExifJpeg}, int{kFormatPcx}}) {
    std::vector<std::uint8_t> out;
    int bits = format == kFormatJpeg || format == kFormatExifJpeg ? 24 : 8;
    ASSERT_EQ(SaveMemory(img, format, bits, 0, out), kOk) << format;
    FileInfo info;
    ASSERT_EQ(GetMemoryInfo(out.data(), out.size(), 1, info), kOk);
    EXPECT_EQ(info.xResolution, 300) << format;
    EXPECT_EQ(info.yResolution, 150) << format;
  }
}

// A BMP may declare 2^32 - 1 pixels per metre, which reads as over 100
// million dpi. Saving such a picture as BMP or PNG keeps the largest
// resolution their headers hold rather than a wrapped-round small one.
TEST(Save, ResolutionBeyondTheHeaderFieldSaturates) {
  std::vector<std::uint8_t> bmp;
  ASSERT_EQ(SaveMemory(MakeImage(8, 4, 2), kFormatBmp, 8, 0, bmp), kOk);
  // Bytes 38 to 41 and 42 to 45 of a BMP with the usual 40-byte info header hold the horizontal
  // and vertical pixels per metre. All ones gives 4294967295, and times 0.0254 that is about 109
  // million dpi, hence the check above 100000000 below.
  for (int at : {38, 42}) {
    for (int i = 0; i < 4; ++i) bmp[static_cast<std::size_t>(at + i)] = 0xFF;
  }
  CImage img;
  ASSERT_EQ(LoadMemory(bmp.data(), bmp.size(), 0, 1, img), kOk);
  ASSERT_GT(img.XResolution(), 100000000);
  // Only the horizontal value stays extreme. The ordinary 300 must come through unchanged beside
  // it.
  img.SetResolution(img.XResolution(), 300);
  for (int format : {int{kFormatBmp}, int{kFormatPng}}) {
    std::vector<std::uint8_t> out;
    ASSERT_EQ(SaveMemory(img, format, 8, 0, out), kOk) << format;
    FileInfo info;
    ASSERT_EQ(GetMemoryInfo(out.data(), out.size(), 1, info), kOk);
    // A field capped at 2^31 - 1 pixels per metre reads back as about 54.5 million dpi, which
    // passes, while a value wrapped round to something small fails.
    EXPECT_GT(info.xResolution, 50000000) << format;
    EXPECT_EQ(info.yResolution, 300) << format;
  }
}

// A GIF of several pictures, each 4 x 2 pixels of index 1 with a local colour
// map of its own whose entry 1 is the colour given.
std::vector<std::uint8_t> GifWithLocalMaps(const std::vector<Colour>& colours) {
  std::vector<std::uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* b, int n) {
        // A lambda passed as a C callback cannot capture, so the output vector travels through
        // UserData, set from the first argument of EGifOpen. Returning n tells giflib that all the
        // bytes were written.
        auto* v = static_cast<std::vector<std::uint8_t>*>(g->UserData);
        v->insert(v->end(), b, b + n);
        return n;
      },
      &err);
  EXPECT_NE(gif, nullptr);
  // ASSERT macros need a void function, so a failed open is recorded by EXPECT and the function
  // returns by hand.
  if (!gif) return out;
  // giflib zeroes a map made without colours, so the shared screen map is all black. A reader that
  // wrongly used it would show black instead of the page's colour.
  ColorMapObject* screen = GifMakeMapObject(2, nullptr);
  EXPECT_EQ(EGifPutScreenDesc(gif, 4, 2, 1, 0, screen), GIF_OK);
  GifPixelType line[4] = {1, 1, 1, 1};
  for (Colour c : colours) {
    ColorMapObject* map = GifMakeMapObject(2, nullptr);
    // A Colour keeps red in its low byte and blue in its third: 0x0000FF gives red 255, and
    // 0xFF0000 gives blue 255.
    map->Colors[1].Red = static_cast<GifByteType>(c & 0xFF);
    map->Colors[1].Green = static_cast<GifByteType>((c >> 8) & 0xFF);
    map->Colors[1].Blue = static_cast<GifByteType>((c >> 16) & 0xFF);
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, 4, 2, false, map), GIF_OK);
    // Both rows must be written before the next descriptor, as giflib refuses to start a new
    // picture while pixels of the last are outstanding.
    for (int y = 0; y < 2; ++y) EXPECT_EQ(EGifPutLine(gif, line, 4), GIF_OK);
    // giflib keeps its own copy of the map, so this one still belongs to the loop and is freed on
    // each pass.
    GifFreeMapObject(map);
  }
  GifFreeMapObject(screen);
  // Closing writes the GIF trailer through the callback, so it has to happen before out is
  // returned.
  EGifCloseFile(gif, &err);
  return out;
}

// All the pictures use the same index 1, so only the local map tells them apart. A loader that
// kept the first page's map would show red on page 2 instead of green.
TEST(Gif, EveryPageShowsTheColoursOfItsOwnMap) {
  const std::vector<Colour> colours = {0x0000FF, 0x00FF00, 0xFF0000};
  std::vector<std::uint8_t> data = GifWithLocalMaps(colours);
  // Pages count from 1 while the vector counts from 0, hence page - 1 in the lookup below.
  for (int page = 1; page <= 3; ++page) {
    CImage img;
    ASSERT_EQ(LoadMemory(data.data(), data.size(), 0, page, img), kOk) << page;
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(PixelColour(img, x, 1), colours[static_cast<std::size_t>(page - 1)])
          << "page " << page << " x " << x;
  }
}

}  // namespace
}  // namespace platform::imaging
