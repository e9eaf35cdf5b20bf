/*
 * Builds bitmaps in one memory block and finds the pixel rows inside such a block. NewDib records
 * the layout in the header, and DibBits works out the offset from those fields.
 */
#include "platform/scan/dib.h"

#include <cstring>

#include "platform/imaging/global_memory.h"

namespace platform::scan {

HGLOBAL NewDib(int width, int height, int bits, int pelsPerMeter) {
  const std::uint32_t entries = DibPaletteEntries(bits);
  const std::uint64_t image = static_cast<std::uint64_t>(DibStride(width, bits)) * height;
  const std::uint64_t total = sizeof(BITMAPINFOHEADER) + entries * 4ull + image;
  // GHND zeroes the block, so header fields not set below are 0 and a 1-bit page starts white.
  HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(total));
  if (!block) return nullptr;
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = static_cast<std::uint16_t>(bits);
  header->biSizeImage = static_cast<std::uint32_t>(image);
  header->biXPelsPerMeter = pelsPerMeter;
  header->biYPelsPerMeter = pelsPerMeter;
  header->biClrUsed = entries;
  auto* palette = reinterpret_cast<std::uint8_t*>(header + 1);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Spreads the levels evenly: with 16 entries the step is 17, with 256 the level equals the
    // index. At 24 bits the loop does not run.
    std::uint8_t level =
        bits == 1 ? (i == 0 ? 255 : 0) : static_cast<std::uint8_t>(i * 255 / (entries - 1));
    palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = level;
  }
  GlobalUnlock(block);
  return block;
}

std::uint8_t* DibBits(BITMAPINFOHEADER* header) {
  // Zero means a full table for the depth.
  std::uint32_t entries = header->biClrUsed;
  if (entries == 0) entries = DibPaletteEntries(header->biBitCount);
  return reinterpret_cast<std::uint8_t*>(header) + header->biSize + entries * 4;
}

}  // namespace platform::scan
