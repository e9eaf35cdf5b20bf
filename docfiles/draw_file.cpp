#include "docfiles/draw_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/imaging/image.h"

namespace {

constexpr char kSignature[9] = {'G', 'l', 'p', ' ', 'D', 'r', 'a', 'w', '\0'};
constexpr std::size_t kPixelDataOffset = 68;
constexpr std::size_t kBitmapHeaderSize = 62;  // file header, info header, two colours
constexpr double kInchesPerMetre = 39.37007874015748;

std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t PixelsPerMetre(std::int32_t dpi) {
  double v = dpi * kInchesPerMetre;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

bool IsDrawFileSignature(const void* data, std::size_t length) {
  return length >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

int DecodeDrawFile(const void* data, std::size_t length, std::vector<BYTE>& block, DWORD& size) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (!IsDrawFileSignature(data, length)) return DRAWFILE_BAD_SIGNATURE;
  // A header cut short, or one whose picture has no pixels, describes no
  // drawing.
  if (length < kPixelDataOffset) return DRAWFILE_BAD_SIGNATURE;
  const std::int32_t width = Le32(in + 24);
  const std::int32_t height = Le32(in + 28);
  const std::int32_t dpi = Le32(in + 32);
  if (width <= 0 || height <= 0) return DRAWFILE_BAD_SIGNATURE;

  // The image layer refuses a picture it cannot hold only once the bitmap
  // is loaded; a header of a few bytes must not make us allocate it first.
  if (!platform::imaging::SizeFitsEngine(width, height)) return DRAWFILE_NO_MEMORY;

  const std::size_t decodedRow = (static_cast<std::size_t>(width) + 15) / 16 * 2;
  const std::size_t bitmapRow = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::uint64_t total = kBitmapHeaderSize + static_cast<std::uint64_t>(bitmapRow) * rows;
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return DRAWFILE_NO_MEMORY;
  }

  // Rows the run-length data doesn't reach stay white. The runs are decoded
  // straight into the bitmap's rows, which are as long as the decoded ones
  // or two bytes longer.
  std::vector<BYTE> image;
  try {
    image.assign(static_cast<std::size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    return DRAWFILE_NO_MEMORY;
  }
  std::uint8_t* pixels = image.data() + kBitmapHeaderSize;
  std::size_t row = 0;
  std::size_t column = 0;
  const auto put = [&](std::uint8_t value, std::size_t count) {
    while (count > 0 && row < rows) {
      const std::size_t n = std::min(count, decodedRow - column);
      std::memset(pixels + row * bitmapRow + column, value, n);
      column += n;
      count -= n;
      if (column == decodedRow) {
        column = 0;
        ++row;
      }
    }
  };

  std::size_t pos = kPixelDataOffset;
  while (pos < length && row < rows) {
    const std::uint8_t b = in[pos++];
    if (b == 0x00 || b == 0xFF) {
      if (pos >= length) break;
      // A run that reaches beyond the picture is cut at its end.
      put(b, in[pos++]);
    } else {
      put(b, 1);
    }
  }

  std::uint8_t* p = image.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, static_cast<std::uint32_t>(total));
  Put32(p + 10, kBitmapHeaderSize);
  Put32(p + 14, 40);
  Put32(p + 18, static_cast<std::uint32_t>(width));
  Put32(p + 22, static_cast<std::uint32_t>(-height));
  Put16(p + 26, 1);
  Put16(p + 28, 1);
  Put32(p + 30, 0);  // no compression
  Put32(p + 34, 0);  // image size
  Put32(p + 38, static_cast<std::uint32_t>(PixelsPerMetre(dpi)));
  Put32(p + 42, static_cast<std::uint32_t>(PixelsPerMetre(dpi)));
  Put32(p + 46, 2);
  Put32(p + 50, 2);
  p[54] = p[55] = p[56] = 0xFF;  // colour 0 white, colour 1 black

  block.swap(image);
  size = static_cast<DWORD>(total);
  return DRAWFILE_OK;
}
