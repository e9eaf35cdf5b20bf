// The reader's kinds read through GraphicsMagick (magick.cpp), and the EPS
// and PICT files it writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/reader/reader.h"

namespace platform::imaging::reader {

// A read of the file of `size` bytes at `data` as `kind`: the Answer, then
// the rows, written to `fd`. `width` and `height`: the size the file's
// header gave, or 0 when the caller knows none.
void MagickDecode(const std::uint8_t* data, std::size_t size, Kind kind, std::int64_t width,
                  std::int64_t height, int fd);
// An EPS or PICT file (`kind`) of the samples (as PsdEncode takes them),
// written to `fd`.
void MagickEncode(Kind kind, const std::uint8_t* samples, int width, int height, int channels,
                  int xres, int yres, int fd);

}  // namespace platform::imaging::reader
