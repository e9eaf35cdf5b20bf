// A scanned page's block written as a BMP file: the row layout chosen by
// the alignment setting, the file's fields, the row order, and blocks that
// are no page.
#include "scanprobe/page_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"
#include "tests/support/temp_folder.h"

namespace {

using quillary::testing::CTempFolder;
using quillary::testing::ReadBytes;

// Reads a little-endian value, as BMP fields are stored: the bytes 36 04 00 00 (hex) give 1078.
// The top byte is widened to unsigned before its shift, since shifting it as an int could reach
// the sign bit. The caller makes sure that four bytes exist at the offset.
std::uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A block: header, colour table of `colours` entries, `pixelBytes` of rows
// (row r filled with the byte r + 1).
HGLOBAL Block(int width, int height, int bits, std::uint32_t colours, size_t pixelBytes,
              size_t rowLength = 0) {
  const size_t header = 40 + colours * 4;
  // GHND zeroes the memory, so the colour table stays black, and so do the rows when no row length
  // is given.
  HGLOBAL block = GlobalAlloc(GHND, header + pixelBytes);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<std::uint16_t>(bits);
  // Zero stands for the full table of the bit depth, so callers must pass 2 colours for 1 bit and
  // 256 for 8 bits to match the space reserved.
  h.biClrUsed = bits == 24 ? colours : 0;
  std::memcpy(p, &h, sizeof h);
  // With rows of 10, bytes 0 to 9 become 1 and bytes 10 to 19 become 2. A row length of 0 skips
  // the fill and so the division.
  if (rowLength)
    for (size_t i = 0; i < pixelBytes; ++i)
      p[header + i] = static_cast<std::uint8_t>(i / rowLength + 1);
  GlobalUnlock(block);
  // The caller owns the block and frees it, also after SaveDibAsBmp, which leaves it alone.
  return block;
}

// Alignment 0 works the row length out from the pixel bytes: for 3 rows, 30 bytes mean rows of 10
// and 36 mean 12, while 40 fits neither and falls back to 12. Settings 1 and 2 fix the length
// whatever the size, so 36 bytes under setting 2 still give 10.
TEST(PageLayout, RowLengthInTheBlockFollowsTheAlignmentSetting) {
  struct Case {
    const char* name;
    int width, bits, height, alignment;
    size_t pixelBytes;
    std::uint32_t inStride;
  };
  // 8 bits, width 10: four-byte rows of 12, two-byte rows of 10.
  const Case cases[] = {
      {"detected two-byte rows", 10, 8, 3, 0, 30, 10},
      {"detected four-byte rows", 10, 8, 3, 0, 36, 12},
      {"other size read as four-byte", 10, 8, 3, 0, 40, 12},
      {"four-byte rows by setting", 10, 8, 3, 1, 36, 12},
      {"two-byte rows by setting", 10, 8, 3, 2, 36, 10},
      {"equal strides", 16, 8, 2, 0, 32, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL block = Block(c.width, c.height, c.bits, 256, c.pixelBytes);
    scanprobe::PageLayout layout;
    ASSERT_TRUE(scanprobe::MeasurePage(GlobalLock(block), GlobalSize(block), c.alignment, &layout));
    GlobalUnlock(block);
    EXPECT_EQ(c.inStride, layout.inStride);
    // The file's rows are multiples of four bytes under each setting: width 10 at 8 bits gives (80
    // + 31) / 32 = 3 words, or 12 bytes.
    EXPECT_EQ(((c.width * c.bits + 31) / 32) * 4u, layout.outStride);
    GlobalFree(block);
  }
}

TEST(PageLayout, BlocksThatAreNoPageAreRefused) {
  struct Case {
    const char* name;
    int width, height, alignment;
    size_t pixelBytes;
  };
  // Three rows of width 10 need 36 bytes when padded to four and 30 when padded to two, so 24 and
  // 20 fall short. The page without columns has ample bytes, so its width alone is the reason.
  const Case cases[] = {
      {"no rows, rows worked out from the size", 10, 0, 0, 0},
      {"no rows, four-byte rows", 10, 0, 1, 0},
      {"no rows, two-byte rows", 10, 0, 2, 0},
      {"no columns", 0, 3, 0, 36},
      {"rows reaching past the block", 10, 3, 1, 24},
      {"two-byte rows reaching past the block", 10, 3, 2, 20},
  };
  CTempFolder folder{"pagefile"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL block = Block(c.width, c.height, 8, 256, c.pixelBytes);
    scanprobe::PageLayout layout;
    EXPECT_FALSE(
        scanprobe::MeasurePage(GlobalLock(block), GlobalSize(block), c.alignment, &layout));
    GlobalUnlock(block);
    // Saving must refuse the same blocks that measuring does, before it makes a file.
    EXPECT_EQ(scanprobe::PageSave::BadBlock,
              scanprobe::SaveDibAsBmp(folder.Win("p.bmp"), block, c.alignment));
    EXPECT_TRUE(ReadBytes(folder.Posix("p.bmp")).empty()) << "a file was written";
    GlobalFree(block);
  }
}

// At this width the two layouts differ: 1700 bits take 214 bytes in two-byte rows and 216 in
// four-byte rows. The 648 bytes for 3 rows must therefore be detected as 216 each.
TEST(PageFile, OneBitPageOfWidth1700) {
  CTempFolder folder{"pagefile"};
  const int height = 3;
  HGLOBAL block = Block(1700, height, 1, 2, 216 * height, 216);
  ASSERT_EQ(scanprobe::PageSave::Saved, scanprobe::SaveDibAsBmp(folder.Win("1.bmp"), block, 0));
  GlobalFree(block);
  const std::vector<unsigned char> file = ReadBytes(folder.Posix("1.bmp"));
  // File header, then 40 bytes of info header with two colour entries of 4, then the rows: 14 + 48
  // + 648 = 710.
  ASSERT_EQ(14u + 48 + 216 * height, file.size());
  EXPECT_EQ('B', file[0]);
  EXPECT_EQ('M', file[1]);
  EXPECT_EQ(file.size(), U32(file, 2));
  EXPECT_EQ(62u, U32(file, 10));                 // pixel rows after two colour entries
  EXPECT_EQ(216u * height, U32(file, 14 + 20));  // image size set
  // The block's last row comes first.
  EXPECT_EQ(3, file[62]);
  EXPECT_EQ(2, file[62 + 216]);
  EXPECT_EQ(1, file[62 + 432]);
}

// Twenty pixel bytes for 2 rows are detected as rows of 10, and each grows to 12 in the file,
// hence the 24 bytes after the headers.
TEST(PageFile, TwoByteRowsArePaddedToFourInTheFile) {
  CTempFolder folder{"pagefile"};
  HGLOBAL block = Block(10, 2, 8, 256, 20, 10);
  ASSERT_EQ(scanprobe::PageSave::Saved, scanprobe::SaveDibAsBmp(folder.Win("2.bmp"), block, 0));
  GlobalFree(block);
  const std::vector<unsigned char> file = ReadBytes(folder.Posix("2.bmp"));
  const size_t pixels = 14 + 40 + 1024;
  ASSERT_EQ(pixels + 24, file.size());
  EXPECT_EQ(pixels, U32(file, 10));
  const std::vector<unsigned char> first(file.begin() + pixels, file.begin() + pixels + 12);
  // The block's second row, filled with 2, comes first, and its two padding bytes are zero rather
  // than the start of the next row.
  EXPECT_EQ((std::vector<unsigned char>{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0}), first);
  EXPECT_EQ(1, file[pixels + 12]);
}

// The block is a good page, 2 rows of 12 bytes, so the folder that does not exist is the only
// cause of failure and the result must differ from BadBlock.
TEST(PageFile, AFileThatCannotBeMadeIsReported) {
  CTempFolder folder{"pagefile"};
  HGLOBAL block = Block(10, 2, 8, 256, 24, 12);
  EXPECT_EQ(scanprobe::PageSave::CannotCreate,
            scanprobe::SaveDibAsBmp(folder.Win("missing\\1.bmp"), block, 0));
  GlobalFree(block);
}

}  // namespace
