#include "platform/imaging/scan_cleanup.h"

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace platform::imaging {

CImage ImageFromRgb(int width, int height, const std::uint8_t* rgb) {
  if (width <= 0 || height <= 0 || !rgb) return {};
  Pix* pix = pixCreate(width, height, 32);
  if (!pix) return {};
  l_uint32* data = pixGetData(pix);
  int wpl = pixGetWpl(pix);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = &rgb[static_cast<std::size_t>(y) * width * 3];
    l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    for (int x = 0; x < width; ++x)
      composeRGBPixel(src[x * 3], src[x * 3 + 1], src[x * 3 + 2], line + x);
  }
  return CImage::Adopt(pix, 24);
}

namespace {

int Luminance(Colour c) {
  return (c & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + ((c >> 16) & 0xFF) * 11;
}

}  // namespace

bool CleanUpScan(CImage& image, bool deskew, bool despeckle) {
  if (image.Empty() || (!deskew && !despeckle)) return false;
  Pix* source = image.GetPix();
  if (!source) return false;
  const int bits = image.Bits();
  // Leptonica takes set bits for black; a 1-bit page whose index 0 is the
  // darker colour is worked on inverted.
  const bool inverted = bits == 1 && image.Palette().size() >= 2 &&
                        Luminance(image.Palette()[0]) < Luminance(image.Palette()[1]);
  Pix* work = inverted ? pixInvert(nullptr, source) : pixClone(source);
  if (!work) return false;
  bool changed = false;
  if (despeckle && bits == 1) {
    l_int32 removed = 0;
    // Components no larger than 2 x 2 pixels are specks.
    Pix* cleaned = pixSelectBySize(work, 2, 2, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, &removed);
    if (cleaned) {
      if (removed) {
        pixDestroy(&work);
        work = cleaned;
        changed = true;
      } else {
        pixDestroy(&cleaned);
      }
    }
  }
  if (deskew) {
    Pix* binary = bits == 1 ? pixClone(work) : pixConvertTo1(work, 160);
    l_float32 angle = 0, confidence = 0;
    if (binary && pixFindSkew(binary, &angle, &confidence) == 0 && confidence >= 2.0f &&
        std::fabs(angle) >= 0.05f) {
      const float radians = angle * static_cast<float>(M_PI / 180.0);
      const bool smooth = bits >= 16 || (bits == 8 && image.IsGreyscale());
      Pix* rotated = pixRotate(work, radians, L_ROTATE_SHEAR, L_BRING_IN_WHITE, 0, 0);
      if (smooth) {
        pixDestroy(&rotated);
        rotated = pixRotate(work, radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
      }
      if (rotated) {
        pixDestroy(&work);
        work = rotated;
        changed = true;
      }
    }
    pixDestroy(&binary);
  }
  if (!changed) {
    pixDestroy(&work);
    return false;
  }
  if (inverted) pixInvert(work, work);
  const int xres = image.XResolution(), yres = image.YResolution();
  std::vector<Colour> palette = image.Palette();
  image.Replace(work, bits, palette);
  image.SetResolution(xres, yres);
  return true;
}

}  // namespace platform::imaging
