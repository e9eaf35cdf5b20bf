// Reduction of 1-bit pages to smooth grey for display, and the clean-up
// (despeckle, deskew) of scanned and imported pages.
#pragma once

#include <cstdint>
#include <vector>

class CLead;

// A picture record: rows top first, each a whole number of bytes; in a
// 1-bit picture the most significant bit is the leftmost pixel.
struct PictInfo {
  std::vector<std::uint8_t> bits;
  std::int32_t width = 0;
  std::int32_t bytesPerRow = 0;
  std::int32_t height = 0;
  std::int16_t bitsPerPixel = 0;
  std::int16_t xResolution = 0;
  std::int16_t yResolution = 0;
  std::int16_t zResolution = 0;
  std::int16_t paletteCount = 0;
  std::vector<std::uint8_t> palette;  // 6 bytes per entry
};

// 1 when the record describes a usable picture.
int CheckPictParameter(const PictInfo& pict);

constexpr std::int16_t REDUCE_DONE = 1;
constexpr std::int16_t REDUCE_BAD_SOURCE = -132;
constexpr std::int16_t REDUCE_NO_MEMORY = -111;

// Shrinks a 1-bit picture into an 8-bit grey one by a factor strictly
// between 0 and 1 (grey = share of set bits in the covered block).
std::int16_t ReduceImage(const PictInfo& source, PictInfo& destination, double factor);

// Despeckles (1-bit pages only) and deskews the control's current image
// as asked; the control keeps its image when nothing changed or on failure.
void CleanUpImportedImage(CLead& control, bool deskew, bool despeckle);
// The same with the scan preferences.
void CleanUpImportedImage(CLead& control);
