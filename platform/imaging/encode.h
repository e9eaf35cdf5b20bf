// Stand-alone encoders for callers that embed compressed image data in their
// own containers (for example a PDF writer).
#pragma once

#include <cstdint>
#include <vector>

namespace platform::imaging {

// rows: 1-bit packed, most significant bit first, `stride` bytes per row; a set bit is black.
// Produces a raw CCITT Group 4 (T.6) stream, K=-1, no EOB, as PDF's CCITTFaxDecode with BlackIs1
// true reads it.
bool EncodeCcittG4(const std::uint8_t* rows, int width, int height, int stride,
                   std::vector<std::uint8_t>& out);

// pixels: 8-bit grey (channels 1) or RGB (channels 3), `stride` bytes per row; quality 1..100.
// Baseline JFIF with Huffman tables optimised for the image.
bool EncodeJpeg(const std::uint8_t* pixels, int width, int height, int stride, int channels,
                int quality, std::vector<std::uint8_t>& out);

}  // namespace platform::imaging
