// Packed device-independent bitmaps as the scanner calls hand them over:
// header, colour table, rows from the bottom, each padded to 4 bytes.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

namespace platform::scan {

inline std::uint32_t DibStride(int width, int bits) {
  return ((static_cast<std::uint32_t>(width) * bits + 31) / 32) * 4;
}
inline std::uint32_t DibPaletteEntries(int bits) { return bits <= 8 ? (1u << bits) : 0; }

// A new packed bitmap (zeroed bits, grey palette; for 1 bit index 0 is
// white and 1 black); null when memory runs out.
HGLOBAL NewDib(int width, int height, int bits, int pelsPerMeter);
// Pointer to the bits of a locked packed bitmap.
std::uint8_t* DibBits(BITMAPINFOHEADER* header);

}  // namespace platform::scan
