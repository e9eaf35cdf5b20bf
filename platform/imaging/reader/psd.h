// The reader's Photoshop files (psd.cpp), through ImageMagick. Kept apart
// from the other kinds: ImageMagick and GraphicsMagick define the same
// names, so only psd.cpp sees ImageMagick's headers, and a run of the reader
// opens one of the two libraries only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/reader/reader.h"

namespace platform::imaging::reader {

// A read of the file of `size` bytes at `data`, whose header gave `width`
// x `height` (already bounded): the Answer, then the rows, written to `fd`.
void PsdDecode(const std::uint8_t* data, std::size_t size, std::int64_t width, std::int64_t height,
               int fd);
// A write: `channels` (1 grey, 3 RGB) bytes a pixel, row after row, black
// and white only when `bilevel`; the file is written to `fd`.
void PsdEncode(const std::uint8_t* samples, int width, int height, int channels, bool bilevel,
               int xres, int yres, int fd);

}  // namespace platform::imaging::reader
