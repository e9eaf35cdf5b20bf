// Small images made by the tests, and pixel comparison.
#pragma once

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imaging/image.h"
#include "platform/imaging/process.h"

namespace platform::imaging::testing {

// A picture with detail in every row: index patterns for palette depths, a
// colour ramp for 16/24/32 bits (32 with varying alpha), grey for bits 0.
inline CImage MakeImage(int bits, int width = 37, int height = 23) {
  CImage img;
  int createBits = bits == 0 ? 8 : bits;
  CImage::Create(width, height, createBits, img);
  if (bits <= 8 && bits != 0) {
    int n = 1 << bits;
    std::vector<Colour> palette;
    // The multipliers are odd and so invertible modulo 256, which keeps all palette entries
    // distinct up to 256 of them. Entry 3, for example, holds 159, 35 and 197 from the low byte
    // up.
    for (int i = 0; i < n; ++i)
      palette.push_back(bits == 1 ? (i ? 0xFFFFFFu : 0u)
                                  : static_cast<Colour>((i * 53 % 256) | ((i * 97 % 256) << 8) |
                                                        ((i * 151 % 256) << 16)));
    img.SetPalette(palette);
  }
  Pix* pix = img.GetPix();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (bits == 0) {
        pixSetPixel(pix, x, y, static_cast<l_uint32>((x * 7 + y * 5) % 256));
      } else if (bits <= 8) {
        // The modulo keeps each index inside the palette: at 4 bits, x = 10 and y = 2 give 3 + 6 +
        // 0 = 9.
        pixSetPixel(pix, x, y, static_cast<l_uint32>((x / 3 + y * 3 + (x * y) % 5) % (1 << bits)));
      } else {
        // Dividing by width - 1 and height - 1 lets the ramps reach 255 in the last column and
        // row, so both sizes must be at least 2 at these depths.
        unsigned r = (x * 255) / (width - 1), g = (y * 255) / (height - 1), b = (x + y) * 4 % 256;
        unsigned a = bits == 32 ? 255 - (x * 3 % 128) : 255;
        if (bits == 16) {  // 5 bits per channel
          // Drops the low three bits and scales back with rounding, so the pixel already holds a
          // value five bits can express: 100 becomes 12, then 99, and 255 stays 255.
          auto q = [](unsigned c) { return ((c >> 3) * 255 + 15) / 31; };
          r = q(r);
          g = q(g);
          b = q(b);
        }
        pixSetPixel(pix, x, y, (r << 24) | (g << 16) | (b << 8) | a);
      }
    }
  img.SetResolution(200, 300);
  return img;
}

// Largest channel difference between two images of equal size; -1 when the sizes differ.
inline int MaxDifference(CImage& a, CImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      Colour ca = PixelColour(a, x, y), cb = PixelColour(b, x, y);
      // Compares the three low bytes one by one; the top byte has no influence.
      for (int s = 0; s < 24; s += 8)
        worst = std::max(worst, std::abs(static_cast<int>((ca >> s) & 0xFF) -
                                         static_cast<int>((cb >> s) & 0xFF)));
    }
  return worst;
}

// Unlike MaxDifference, unequal sizes give a huge value here, so a check against an upper limit
// fails by itself.
inline double MeanDifference(CImage& a, CImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      Colour ca = PixelColour(a, x, y), cb = PixelColour(b, x, y);
      for (int s = 0; s < 24; s += 8)
        sum += std::abs(static_cast<int>((ca >> s) & 0xFF) - static_cast<int>((cb >> s) & 0xFF));
    }
  // The mean is taken over channel samples, not pixels: one channel off by 30 everywhere gives 10.
  return sum / (3.0 * a.Width() * a.Height());
}

}  // namespace platform::imaging::testing
