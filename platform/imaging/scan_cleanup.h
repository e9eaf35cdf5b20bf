// Pixel work for pictures that come from outside the imaging control:
// packed RGB rows from other programs, and the clean-up of scanned pages.
#pragma once

#include <cstdint>

#include "platform/imaging/image.h"

namespace platform::imaging {

// A 24-bit image of `width` x `height` pixels from top-down rows of packed
// R, G, B bytes (no padding). Empty for an empty size or when memory runs out.
CImage ImageFromRgb(int width, int height, const std::uint8_t* rgb);

// Straightens a skewed page and (1-bit pages only) removes specks no larger
// than 2 x 2 pixels. Depth, palette and resolution stay. True when the
// pixels changed.
bool CleanUpScan(CImage& image, bool deskew, bool despeckle);

}  // namespace platform::imaging
