// Photoshop files, read and written by the reader of last resort in a
// bounded child process: a file made by hand read back by its pixels, the
// program's own files read back, and headers that ask for too many pixels.
// (A program of its own: the other kinds' tests load the library that
// defines the same names as the one that reads these files.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "test_images.h"

namespace platform::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Colour kRed = 0x0000FF;  // COLORREF 0x00BBGGRR
constexpr Colour kBlue = 0xFF0000;

// A file of one merged picture, uncompressed: `planes` holds the channels
// one after the other, each row after row.
Bytes Photoshop(unsigned width, unsigned height, unsigned channels, unsigned mode,
                const Bytes& planes) {
  Bytes b{'8', 'B', 'P', 'S'};
  auto be = [&b](unsigned v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  be(1, 2);  // version
  be(0, 6);  // reserved
  be(channels, 2);
  be(height, 4);
  be(width, 4);
  be(8, 2);  // bits a channel
  be(mode, 2);
  be(0, 4);  // colour mode data
  be(0, 4);  // image resources
  be(0, 4);  // layers and masks
  be(0, 2);  // raw data
  b.insert(b.end(), planes.begin(), planes.end());
  return b;
}

TEST(Photoshop, AFileMadeByHandIsReadByItsPixels) {
  // 6 x 4 in RGB mode (3): the left half red, the right half blue.
  Bytes planes;
  for (int channel = 0; channel < 3; ++channel)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        planes.push_back((channel == 0 && x < 3) || (channel == 2 && x >= 3) ? 255 : 0);
  const Bytes psd = Photoshop(6, 4, 3, 3, planes);
  FileInfo info;
  ASSERT_EQ(kOk, GetMemoryInfo(psd.data(), psd.size(), 1, info));
  EXPECT_EQ(kFormatPsd, info.format);
  EXPECT_EQ(6, info.width);
  EXPECT_EQ(4, info.height);
  EXPECT_EQ(24, info.bits);
  CImage image;
  ASSERT_EQ(kOk, LoadMemory(psd.data(), psd.size(), 0, 1, image));
  ASSERT_EQ(6, image.Width());
  ASSERT_EQ(4, image.Height());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(x < 3 ? kRed : kBlue, PixelColour(image, x, y)) << x;
}

TEST(Photoshop, TheProgramsFilesAreReadBack) {
  // Colour, grey and black and white, each with its resolution.
  for (const int bits : {24, 0, 1}) {
    SCOPED_TRACE(bits);
    CImage original = testing::MakeImage(bits, 40, 30);
    original.SetResolution(200, 200);
    Bytes written;
    ASSERT_EQ(kOk, SaveMemory(original, kFormatPsd, bits, 0, written));
    ASSERT_GT(written.size(), 26u);
    EXPECT_EQ(0, std::memcmp(written.data(), "8BPS", 4));
    FileInfo info;
    ASSERT_EQ(kOk, GetMemoryInfo(written.data(), written.size(), 1, info));
    EXPECT_EQ(kFormatPsd, info.format);
    EXPECT_EQ(200, info.xResolution);
    CImage back;
    ASSERT_EQ(kOk, LoadMemory(written.data(), written.size(), 0, 1, back));
    EXPECT_EQ(bits == 24 ? 24 : bits == 1 ? 1 : 8, back.Bits());
    EXPECT_LE(testing::MeanDifference(original, back), 1.0);
  }
}

TEST(Photoshop, FilesWiderThanTheSystemsLibrarySettingsAllowAreReadAndWritten) {
  // 20,000 pixels a side is within what such files may have and what the
  // engine reads; the library's settings of the system (16,000 pixels a
  // side on Debian) are not the reader's.
  constexpr unsigned kWidth = 20000, kHeight = 2;
  Bytes planes;
  for (int channel = 0; channel < 3; ++channel)
    for (unsigned y = 0; y < kHeight; ++y)
      for (unsigned x = 0; x < kWidth; ++x)
        planes.push_back(channel == (x < kWidth / 2 ? 0 : 2) ? 255 : 0);
  const Bytes psd = Photoshop(kWidth, kHeight, 3, 3, planes);
  CImage image;
  ASSERT_EQ(kOk, LoadMemory(psd.data(), psd.size(), 0, 1, image));
  ASSERT_EQ(static_cast<int>(kWidth), image.Width());
  for (const int x : {0, 9999, 10000, 19999})
    EXPECT_EQ(x < 10000 ? kRed : kBlue, PixelColour(image, x, 1)) << x;
  Bytes written;
  ASSERT_EQ(kOk, SaveMemory(image, kFormatPsd, 24, 0, written));
  CImage back;
  ASSERT_EQ(kOk, LoadMemory(written.data(), written.size(), 0, 1, back));
  ASSERT_EQ(static_cast<int>(kWidth), back.Width());
  EXPECT_EQ(0.0, testing::MeanDifference(image, back));
}

TEST(Photoshop, HeadersAskingTooMuchAndShortFilesAreRefused) {
  const struct {
    const char* name;
    Bytes file;
    int result;
  } cases[] = {
      // 20,000 x 20,000 pixels: refused from the header, before the
      // (absent) pixels are decoded.
      {"huge", Photoshop(20000, 20000, 3, 3, Bytes(64, 0)), kErrImageTooLarge},
      // Beyond the 30,000 pixels a side such files may have.
      {"over-wide", Photoshop(40000, 2, 3, 3, Bytes(64, 0)), kErrImageTooLarge},
      {"no width", Photoshop(0, 2, 3, 3, Bytes(64, 0)), kErrFileCorrupt},
      {"truncated", Photoshop(600, 400, 3, 3, Bytes(64, 0)), kErrFileCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CImage image;
    EXPECT_EQ(c.result, LoadMemory(c.file.data(), c.file.size(), 0, 1, image));
    FileInfo info;
    if (c.result == kErrImageTooLarge) {
      EXPECT_EQ(c.result, GetMemoryInfo(c.file.data(), c.file.size(), 1, info));
    }
  }
}

}  // namespace
}  // namespace platform::imaging
