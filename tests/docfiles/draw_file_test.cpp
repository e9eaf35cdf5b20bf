#include "docfiles/draw_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "docfiles_testing.h"

namespace {

void Put32(std::string& s, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}

// A drawing file: signature, size and resolution, then the run-length data.
std::string DrawFile(std::int32_t width, std::int32_t height, std::int32_t dpi,
                     const std::string& runs) {
  std::string s(68, '\x55');  // bytes the reader skips hold anything
  s.replace(0, 9, std::string("Glp Draw\0", 9));
  Put32(s, 24, width);
  Put32(s, 28, height);
  Put32(s, 32, dpi);
  return s + runs;
}

std::uint32_t U32(const std::vector<BYTE>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t U16(const std::vector<BYTE>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<BYTE> Row(const std::vector<BYTE>& bmp, std::size_t rowBytes, std::size_t y) {
  return std::vector<BYTE>(bmp.begin() + 62 + y * rowBytes, bmp.begin() + 62 + (y + 1) * rowBytes);
}

TEST(DrawFileTest, BuildsACompleteTopDownOneBitBitmap) {
  // 33 pixels: decoded rows of 6 bytes, bitmap rows of 8. Row 0 black run of
  // 6 bytes; row 1 literal bytes then a white run.
  const std::string runs = std::string("\xFF\x06", 2) + "\x81\x42\x24" + std::string("\x00\x03", 2);
  const std::string file = DrawFile(33, 2, 400, runs);
  std::vector<BYTE> bmp;
  DWORD size = 0;
  ASSERT_EQ(DecodeDrawFile(file.data(), file.size(), bmp, size), DRAWFILE_OK);

  ASSERT_EQ(size, 62u + 8 * 2);
  ASSERT_EQ(bmp.size(), size);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(U32(bmp, 2), size);
  EXPECT_EQ(U32(bmp, 6), 0u);
  EXPECT_EQ(U32(bmp, 10), 62u);
  EXPECT_EQ(U32(bmp, 14), 40u);
  EXPECT_EQ(static_cast<std::int32_t>(U32(bmp, 18)), 33);
  EXPECT_EQ(static_cast<std::int32_t>(U32(bmp, 22)), -2);  // top-down
  EXPECT_EQ(U16(bmp, 26), 1);
  EXPECT_EQ(U16(bmp, 28), 1);
  EXPECT_EQ(U32(bmp, 30), 0u);
  EXPECT_EQ(U32(bmp, 34), 0u);
  EXPECT_EQ(U32(bmp, 38), 15748u);
  EXPECT_EQ(U32(bmp, 42), 15748u);
  EXPECT_EQ(U32(bmp, 46), 2u);
  EXPECT_EQ(U32(bmp, 50), 2u);
  EXPECT_EQ(U32(bmp, 54), 0x00FFFFFFu);  // colour 0 white
  EXPECT_EQ(U32(bmp, 58), 0u);           // colour 1 black

  EXPECT_EQ(Row(bmp, 8, 0), (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(Row(bmp, 8, 1), (std::vector<BYTE>{0x81, 0x42, 0x24, 0, 0, 0, 0, 0}));
}

struct GeometryCase {
  std::int32_t width;
  std::int32_t dpi;
  DWORD bitmapRow;
  DWORD pixelsPerMetre;
};

class DrawGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(DrawGeometryTest, RowLengthAndResolution) {
  const GeometryCase& c = GetParam();
  // One row of literal 0x01 bytes, as many as the decoded row has.
  const std::size_t decodedRow = (c.width + 15) / 16 * 2;
  const std::string file = DrawFile(c.width, 1, c.dpi, std::string(decodedRow, '\x01'));
  std::vector<BYTE> bmp;
  DWORD size = 0;
  ASSERT_EQ(DecodeDrawFile(file.data(), file.size(), bmp, size), DRAWFILE_OK);
  EXPECT_EQ(size, 62 + c.bitmapRow);
  EXPECT_EQ(U32(bmp, 38), c.pixelsPerMetre);
  std::vector<BYTE> row = Row(bmp, c.bitmapRow, 0);
  for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i], i < decodedRow ? 1 : 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Widths, DrawGeometryTest,
                         ::testing::Values(GeometryCase{17, 200, 4, 7874},
                                           GeometryCase{33, 400, 8, 15748},
                                           GeometryCase{32, 300, 4, 11811},
                                           GeometryCase{1, 72, 4, 2834}));

TEST(DrawFileTest, RunsBeyondThePictureAreCutAndMissingRowsStayWhite) {
  // 16x2 picture (4 decoded bytes): a black run of 255 bytes overruns it.
  const std::string overrun = DrawFile(16, 2, 200, std::string("\xFF\xFF\x00\x10", 4));
  std::vector<BYTE> bmp;
  DWORD size = 0;
  ASSERT_EQ(DecodeDrawFile(overrun.data(), overrun.size(), bmp, size), DRAWFILE_OK);
  EXPECT_EQ(size, 62u + 4 * 2);
  EXPECT_EQ(Row(bmp, 4, 1), (std::vector<BYTE>{0xFF, 0xFF, 0, 0}));

  // The data ends after one byte and a run code without its count.
  const std::string shortData = DrawFile(16, 2, 200, std::string("\x7E\xFF", 2));
  ASSERT_EQ(DecodeDrawFile(shortData.data(), shortData.size(), bmp, size), DRAWFILE_OK);
  EXPECT_EQ(Row(bmp, 4, 0), (std::vector<BYTE>{0x7E, 0, 0, 0}));
  EXPECT_EQ(Row(bmp, 4, 1), (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST(DrawFileTest, RefusesWhatIsNoDrawingAndLeavesTheBlock) {
  std::string wrongSignature = DrawFile(16, 1, 200, "");
  wrongSignature[8] = ' ';
  const std::string cases[] = {
      wrongSignature,
      DrawFile(16, 1, 200, "").substr(0, 40),  // header cut short
      DrawFile(0, 1, 200, ""),
      DrawFile(16, -5, 200, ""),
  };
  for (const std::string& file : cases) {
    std::vector<BYTE> block{1, 2, 3};
    DWORD size = 99;
    EXPECT_EQ(DecodeDrawFile(file.data(), file.size(), block, size), DRAWFILE_BAD_SIGNATURE);
    EXPECT_EQ(block, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(size, 99u);
  }
}

// A header of a few bytes may declare any size: what the image layer could
// not hold is refused before its bitmap is allocated (the first two would
// take a quarter of a gigabyte and more each, the last eight terabytes).
TEST(DrawFileTest, RefusesSizesTheImageLayerCannotHold) {
  const struct {
    std::int32_t width, height;
  } tooLarge[] = {
      {1 << 25, 1},              // wider than any image
      {1, (1 << 24) + 1},        // taller than any image
      {65536, 32769},            // more pixels than an image holds
      {0x7FFFFFFF, 0x7FFFFFFF},  // a bitmap that can't be addressed
  };
  for (const auto& c : tooLarge) {
    const std::string file = DrawFile(c.width, c.height, 200, std::string("\xFF\xFF", 2));
    ASSERT_LT(file.size(), 100u);
    std::vector<BYTE> block{1, 2, 3};
    DWORD size = 99;
    EXPECT_EQ(DecodeDrawFile(file.data(), file.size(), block, size), DRAWFILE_NO_MEMORY)
        << c.width << "x" << c.height;
    EXPECT_EQ(block, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(size, 99u);
  }

  // The widest picture the image layer takes is still decoded; a run that
  // crosses a row end goes on at the start of the next row.
  const std::string widest = DrawFile(1 << 24, 2, 200, std::string("\xFF\xFF", 2));
  std::vector<BYTE> block;
  DWORD size = 0;
  ASSERT_EQ(DecodeDrawFile(widest.data(), widest.size(), block, size), DRAWFILE_OK);
  EXPECT_EQ(size, 62u + 2 * (1u << 21));
  EXPECT_EQ(block[62], 0xFF);
  EXPECT_EQ(block[62 + 254], 0xFF);
  EXPECT_EQ(block[62 + 255], 0);

  const std::string crossing = DrawFile(16, 3, 200, std::string("\x7E\xFF\x04\x18", 4));
  ASSERT_EQ(DecodeDrawFile(crossing.data(), crossing.size(), block, size), DRAWFILE_OK);
  EXPECT_EQ(Row(block, 4, 0), (std::vector<BYTE>{0x7E, 0xFF, 0, 0}));
  EXPECT_EQ(Row(block, 4, 1), (std::vector<BYTE>{0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(Row(block, 4, 2), (std::vector<BYTE>{0xFF, 0x18, 0, 0}));
}

TEST(DrawFileTest, LoadsFromAFileWhateverItsExtension) {
  docfiles_testing::CTempFolder dir;
  dir.Write("scan.dat", DrawFile(16, 1, 200, "\x0F\xF0"));
  std::vector<BYTE> block{9};
  DWORD size = 0;
  ASSERT_EQ(LoadDrawFile(block, size, dir.Win("scan.dat").c_str()), DRAWFILE_OK);
  EXPECT_EQ(size, 66u);
  EXPECT_EQ(block.size(), 66u);
  EXPECT_EQ(LoadDrawFile(block, size, dir.Win("missing.dat").c_str()), DRAWFILE_CANT_OPEN);
}

}  // namespace
