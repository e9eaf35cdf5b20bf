/*
 * Checks the Group 4 and JPEG encoders by decoding their output with libtiff and libjpeg and
 * comparing it with the source pixels. Group 4 is lossless, so each pixel must match, and the
 * padding is filled with junk first to show that it stays out of the stream. JPEG is lossy, so
 * only the average difference is limited. Bad sizes, strides, channel counts and qualities must be
 * refused with an empty output.
 */
#include "platform/imaging/encode.h"

#include <gtest/gtest.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <random>

#include "platform/imaging/tiff_mem.h"

namespace platform::imaging {
namespace {

// Decodes a raw Group 4 stream by wrapping it in a one-strip TIFF.
bool DecodeG4(const std::vector<std::uint8_t>& raw, int width, int height,
              std::vector<std::uint8_t>& rows) {
  // The write stream fills this buffer and the read stream then decodes from it, so it has to
  // outlive both.
  std::vector<std::uint8_t> file;
  detail::TiffMemStream ws;
  TIFF* tif = detail::OpenTiffMemoryWrite(ws, file, "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  // Set bits are black, which is how the test builds its rows.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // Group 4 codes each row against the one above it, so the whole image has to form one strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
  // Stores the stream as it is, without encoding it again, so that the reading below tests the
  // encoder's own bytes.
  TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(raw.data()),
                    static_cast<tmsize_t>(raw.size()));
  // Closing writes the TIFF directory. Until then the buffer is not a complete file.
  TIFFClose(tif);

  detail::TiffMemStream rs;
  tif = detail::OpenTiffMemoryRead(rs, file.data(), file.size());
  if (!tif) return false;
  // Rounds up to whole bytes: 33 pixels need 5.
  int rowBytes = (width + 7) / 8;
  rows.assign(static_cast<std::size_t>(rowBytes) * height, 0);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y)
    ok = TIFFReadScanline(tif, rows.data() + static_cast<std::size_t>(y) * rowBytes,
                          static_cast<std::uint32_t>(y), 0) == 1;
  TIFFClose(tif);
  return ok;
}

// One image to encode. `extraStride` is the number of unused bytes after each packed row.
struct G4Case {
  const char* name;
  int width, height, extraStride;
  int pattern;  // 0 white, 1 black, 2 noise, 3 shapes
};

class EncodeCcittG4Test : public ::testing::TestWithParam<G4Case> {};

TEST_P(EncodeCcittG4Test, DecodesToTheSameBits) {
  const G4Case& c = GetParam();
  int rowBytes = (c.width + 7) / 8;
  int stride = rowBytes + c.extraStride;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * c.height, 0);
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      bool black = c.pattern == 1 || (c.pattern == 2 && (rng() & 1)) ||
                   (c.pattern == 3 && ((x / 5 + y / 3) % 4 == 0 || x == y));
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (black) rows[y * stride + x / 8] |= 0x80 >> (x % 8);
    }
  // Bits past the width and stride padding must not leak into the stream.
  for (int y = 0; y < c.height; ++y)
    for (int i = rowBytes; i < stride; ++i) rows[y * stride + i] = 0xA5;
  // For width 33, 0xFF >> 1 = 0x7F sets the seven unused bits of the last byte. Widths divisible
  // by 8 are left out because the mask would blacken eight real pixels.
  if (c.width % 8)
    for (int y = 0; y < c.height; ++y) rows[y * stride + rowBytes - 1] |= 0xFF >> (c.width % 8);

  std::vector<std::uint8_t> g4;
  ASSERT_TRUE(EncodeCcittG4(rows.data(), c.width, c.height, stride, g4));
  ASSERT_FALSE(g4.empty());

  // No end-of-block: the stream does not end in two EOL codes.
  if (g4.size() >= 3) {
    // An end-of-line code is eleven zero bits and a one. Two of them make the 24 bits 0x001001.
    std::uint32_t tail = (g4[g4.size() - 3] << 16) | (g4[g4.size() - 2] << 8) | g4.back();
    EXPECT_NE(tail, 0x001001u);
  }

  std::vector<std::uint8_t> decoded;
  ASSERT_TRUE(DecodeG4(g4, c.width, c.height, decoded));
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // Source rows are `stride` bytes apart, decoded rows only `rowBytes`.
      bool want = rows[y * stride + x / 8] & (0x80 >> (x % 8));
      bool got = decoded[y * rowBytes + x / 8] & (0x80 >> (x % 8));
      ASSERT_EQ(want, got) << c.name << " at " << x << "," << y;
    }
}

// Widths 33, 101 and 1 leave a partly used last byte, 64 does not, and 1700 gives long rows.
INSTANTIATE_TEST_SUITE_P(Patterns, EncodeCcittG4Test,
                         ::testing::Values(G4Case{"white", 64, 16, 0, 0},
                                           G4Case{"black", 33, 9, 3, 1},
                                           G4Case{"noise", 101, 47, 5, 2},
                                           G4Case{"shapes", 1700, 40, 0, 3},
                                           G4Case{"one pixel", 1, 1, 0, 1}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "one pixel" becomes "one_pixel".
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST(EncodeCcittG4, RejectsBadGeometry) {
  std::uint8_t row[4] = {};
  // Starts with content, so that the final check shows that a refusal clears it.
  std::vector<std::uint8_t> out{1, 2};
  EXPECT_FALSE(EncodeCcittG4(row, 0, 1, 4, out));
  EXPECT_FALSE(EncodeCcittG4(row, 8, 0, 4, out));
  EXPECT_FALSE(EncodeCcittG4(row, 33, 1, 4, out));  // stride too small
  EXPECT_FALSE(EncodeCcittG4(nullptr, 8, 1, 1, out));
  EXPECT_TRUE(out.empty());
}

struct JpegErr {
  // Must stay the first member: the error handler gets a pointer to it and casts that to JpegErr.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Decodes a JPEG; returns components and fills pixels, or 0 on error.
int DecodeJpeg(const std::vector<std::uint8_t>& data, int& w, int& h,
               std::vector<std::uint8_t>& pixels, bool& progressive) {
  jpeg_decompress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.base);
  // libjpeg does not expect this handler to return, and its default ends the process. The jump
  // turns an error into a return value of 0.
  err.base.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1);
  };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), data.size());
  jpeg_read_header(&cinfo, TRUE);
  progressive = jpeg_has_multiple_scans(&cinfo);
  jpeg_start_decompress(&cinfo);
  // The output size and component count are valid only once decompression has started.
  w = cinfo.output_width;
  h = cinfo.output_height;
  int comps = cinfo.output_components;
  pixels.resize(static_cast<std::size_t>(w) * h * comps);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * w * comps;
    // Each call advances `output_scanline`, which is what ends the loop.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return comps;
}

TEST(EncodeJpeg, GreyAndColourDecodeCloseToTheSource) {
  for (int channels : {1, 3}) {
    const int w = 37, h = 21, stride = w * channels + 7;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(stride) * h, 0xEE);
    // A smooth ramp, which JPEG keeps well. Colour values can pass 255 and wrap: x = 36, y = 20,
    // channel 2 gives 180 + 60 + 80 = 320, stored as 64.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * channels; ++x)
        px[y * stride + x] =
            static_cast<std::uint8_t>((x / channels) * 5 + y * 3 + (x % channels) * 40);
    std::vector<std::uint8_t> jpg;
    ASSERT_TRUE(EncodeJpeg(px.data(), w, h, stride, channels, 95, jpg));
    ASSERT_GT(jpg.size(), 20u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    // Two bytes each for the start marker, the APP0 marker and its length put the identifier at
    // offset 6.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&jpg[6]), 4), "JFIF");
    int dw = 0, dh = 0;
    // Starts as true, so the check below passes only if the decoder has set it to false.
    bool progressive = true;
    std::vector<std::uint8_t> back;
    ASSERT_EQ(DecodeJpeg(jpg, dw, dh, back, progressive), channels);
    EXPECT_FALSE(progressive);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    double sum = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * channels; ++x)
        sum += std::abs(int(back[y * w * channels + x]) - int(px[y * stride + x]));
    EXPECT_LT(sum / (w * h * channels), 6.0) << "channels " << channels;
  }
}

TEST(EncodeJpeg, HigherQualityGivesLargerStream) {
  const int w = 64, h = 64;
  std::vector<std::uint8_t> px(w * h * 3);
  std::mt19937 rng(3);
  // Noise compresses badly, which makes the quality setting show clearly in the size.
  for (auto& v : px) v = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> low, high;
  ASSERT_TRUE(EncodeJpeg(px.data(), w, h, w * 3, 3, 10, low));
  ASSERT_TRUE(EncodeJpeg(px.data(), w, h, w * 3, 3, 90, high));
  EXPECT_LT(low.size(), high.size());
}

TEST(EncodeJpeg, RejectsBadArguments) {
  std::uint8_t px[16] = {};
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(EncodeJpeg(px, 4, 4, 4, 2, 75, out));   // channels
  EXPECT_FALSE(EncodeJpeg(px, 4, 4, 4, 1, 0, out));    // quality
  EXPECT_FALSE(EncodeJpeg(px, 4, 4, 4, 1, 101, out));  // quality
  EXPECT_FALSE(EncodeJpeg(px, 4, 4, 3, 1, 75, out));   // stride
  EXPECT_FALSE(EncodeJpeg(px, 0, 4, 4, 1, 75, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace platform::imaging
