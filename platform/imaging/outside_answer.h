// What a child of the reader of last resort (codec_outside.cpp) answers on
// its pipe: this header, then (for a read) the rows as RGB triplets. The
// program checks every size in it before use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::imaging::detail {

// At most this many pixels come from these kinds (a square of about 11,500
// pixels a side); the child's memory is bounded accordingly.
constexpr std::int64_t kOutsideMaxPixels = std::int64_t{1} << 27;

constexpr std::uint32_t kAnswerMagic = 0x514D474Bu;  // "QMGK"

enum class PixelKind : std::uint32_t { Bilevel = 0, Grey = 1, Colour = 2 };

struct OutsideAnswer {
  std::uint32_t magic = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t xres = 0;
  std::uint32_t yres = 0;
  std::uint32_t kind = 0;
  std::uint32_t result = 0;  // kOk or the child's Result code
};

// Photoshop files, through ImageMagick (codec_psd.cpp). The library is
// opened only in the child that calls these, never in the program, and
// never in a child that opens GraphicsMagick: the two define the same
// names. Each writes its answer to `fd`.
//
// A read: the picture of `size` bytes at `data`, whose header gave
// `width` x `height` (already bounded); `headerOnly` answers without the
// rows.
void PsdDecodeInChild(const std::uint8_t* data, std::size_t size, std::int64_t width,
                      std::int64_t height, bool headerOnly, int fd);
// A write: `channels` (1 grey, 3 RGB) bytes a pixel, row after row, of
// black and white only when `bilevel`; the answer is the file.
void PsdEncodeInChild(const std::uint8_t* samples, int width, int height, int channels,
                      bool bilevel, int xres, int yres, int fd);

}  // namespace platform::imaging::detail
