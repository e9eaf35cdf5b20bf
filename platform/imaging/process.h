// Operations on a held image: depth and colour, geometry, adjustments,
// histogram and regions. Each returns a Result code and leaves the image
// unchanged on failure.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/imaging/image.h"

struct Pix;

namespace platform::imaging {

// Palette modes of a depth conversion.
enum PaletteMode : int {
  kPaletteOptimized = 1,  // colours chosen from the image
  kPaletteFixed = 2,      // a fixed palette (a grey ramp for grey images)
  kPaletteNone = 4,       // no palette work (conversions to 16 bits and more)
  kPaletteUser = 16,      // the caller's palette
};

// Converts to `bits` (0 = 8-bit greyscale, 1, 2, 4, 8, 16, 24, 32). Images
// that are only shades of grey stay grey at 8 bits whatever the mode.
int ConvertDepth(CImage& img, int bits, int paletteMode = kPaletteOptimized,
                 const std::vector<Colour>* userPalette = nullptr);
int ToGreyscale(CImage& img);                    // 8-bit greyscale
int ToBinary(CImage& img, int threshold = 128);  // 1 bit, black and white

int Flip(CImage& img);    // upside down
int Mirror(CImage& img);  // left to right
int Invert(CImage& img);

// Clockwise by hundredths of a degree. Flag 1 enlarges the image to hold the
// turned picture; otherwise the size stays. `fill` colours the uncovered area.
int Rotate(CImage& img, int hundredths, int flags, Colour fill);

// Flag 2 resamples (area averaging when reducing, interpolation when
// enlarging); otherwise pixels are picked. A 1-bit black-and-white image
// reduced with flag 2 becomes 8-bit grey (a colour one 24-bit); otherwise
// 1-bit images stay 1 bit.
int Resize(CImage& img, int width, int height, int flags);

int Trim(CImage& img, int left, int top, int width, int height);

// A region: a 1-bit mask of the image size (null = the whole image).
class CRegion {
 public:
  CRegion() = default;
  ~CRegion();
  CRegion(const CRegion&) = delete;
  CRegion& operator=(const CRegion&) = delete;
  bool Empty() const { return m_mask == nullptr; }
  // Combine modes: 0 replaces the region, 1 intersects, 2 adds, 3 keeps what
  // lies in only one of them, 4 removes the rectangle from the region.
  int SetRect(int imageWidth, int imageHeight, int left, int top, int width, int height,
              int combine);
  void Clear();
  // Bounding box; false when empty.
  bool Bounds(int& left, int& top, int& width, int& height) const;
  Pix* Mask() const { return m_mask; }

 private:
  Pix* m_mask = nullptr;
};

int Fill(CImage& img, Colour colour, const CRegion* region = nullptr);
// Inverts the colours of the pixels inside the region only.
int InvertRegion(CImage& img, const CRegion& region);

// Adjustments from -1000 to 1000; 0 changes nothing.
int AdjustBrightness(CImage& img, int value);
int AdjustContrast(CImage& img, int value);
int AdjustSaturation(CImage& img, int value);
int AdjustSharpness(CImage& img, int value);

// Channel 0 is the whole image (grey level or luminance), 1 red, 2 green, 3 blue.
int ComputeHistogram(CImage& img, int channel, std::array<std::uint32_t, 256>& histogram);
// Channel 0 applies the table to every colour channel.
int RemapIntensity(CImage& img, int channel, const std::array<std::uint8_t, 256>& table);

// A packed device-independent bitmap (BITMAPINFOHEADER, palette, rows from the bottom).
int ToPackedDib(CImage& img, std::vector<std::uint8_t>& out);
int FromPackedDib(const std::uint8_t* data, std::size_t size, CImage& out);

// Colour of an index or pixel as RGB, for drawing and comparisons.
Colour PixelColour(CImage& img, int x, int y);

}  // namespace platform::imaging
