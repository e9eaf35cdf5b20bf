#include "platform/imaging/pixels.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/result.h"

namespace platform::imaging {
namespace {

using detail::GetRowIndex;
using detail::RowWords;

constexpr std::uint32_t kWhite = 0xFFFFFF00u;

}  // namespace

int CopyRect(CImage& img, int left, int top, int width, int height, CImage& out) {
  if (img.Empty()) return kErrNoImage;
  const int x0 = std::max(0, left), y0 = std::max(0, top);
  const int x1 = std::min(img.Width(), left + std::max(0, width));
  const int y1 = std::min(img.Height(), top + std::max(0, height));
  if (x1 <= x0 || y1 <= y0) return kErrInvalidParameter;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  BOX* box = boxCreate(x0, y0, x1 - x0, y1 - y0);
  if (!box) return kErrNoMemory;
  Pix* clip = pixClipRectangle(pix, box, nullptr);
  boxDestroy(&box);
  if (!clip) return kErrNoMemory;
  out = CImage::Adopt(clip, img.Bits(), img.Palette());
  out.SetResolution(img.XResolution(), img.YResolution());
  return kOk;
}

int PasteRect(CImage& img, int left, int top, CImage& part) {
  if (img.Empty() || part.Empty()) return kErrNoImage;
  Pix* dst = img.GetPix();
  Pix* src = part.GetPix();
  if (!dst || !src) return kErrNoMemory;
  if (pixGetDepth(dst) != pixGetDepth(src)) return kErrInvalidParameter;
  // The raster operation clips to the destination itself.
  if (pixRasterop(dst, left, top, part.Width(), part.Height(), PIX_SRC, src, 0, 0) != 0)
    return kErrInvalidParameter;
  return kOk;
}

namespace {

// Picks the page pixel under each window pixel: window pixel x shows page
// column floor((scrollX + x) / zoom), so that the picture stays where the
// canvas's own drawings (annotations, rubber bands) place it at any zoom.
void SampleView(Pix* page, int pageWidth, int pageHeight, const std::uint32_t* lut, double zoom,
                int scrollX, int scrollY, Pix* window, int width, int height) {
  const int depth = pixGetDepth(page);
  std::vector<int> columns(static_cast<std::size_t>(width));
  int cols = 0;
  for (int x = 0; x < width; ++x) {
    const int column = static_cast<int>(std::floor((scrollX + x) / zoom));
    if (column >= pageWidth) break;
    columns[static_cast<std::size_t>(x)] = column;
    cols = x + 1;
  }
  for (int y = 0; y < height; ++y) {
    std::uint32_t* dst = RowWords(window, y);
    const int row = static_cast<int>(std::floor((scrollY + y) / zoom));
    int x = 0;
    if (row < pageHeight) {
      const std::uint32_t* src = RowWords(page, row);
      if (depth == 32) {
        for (; x < cols; ++x) dst[x] = src[columns[static_cast<std::size_t>(x)]];
      } else {
        for (; x < cols; ++x)
          dst[x] = lut[GetRowIndex(src, columns[static_cast<std::size_t>(x)], depth)];
      }
    }
    std::fill(dst + x, dst + width, kWhite);
  }
}

}  // namespace

int RenderView(CImage& image, double zoom, int scrollX, int scrollY, int width, int height,
               bool grey, CImage& out, bool pickOnly) {
  if (image.Empty()) return kErrNoImage;
  if (width <= 0 || height <= 0 || !(zoom > 0)) return kErrInvalidParameter;
  // A page smaller than the window is drawn from the window's corner.
  scrollX = std::max(0, scrollX);
  scrollY = std::max(0, scrollY);
  if (scrollX / zoom >= image.Width() || scrollY / zoom >= image.Height())
    return kErrInvalidParameter;  // scrolled past the page
  Pix* pix = image.GetPix();
  if (!pix) return kErrNoMemory;
  Pix* window = out.Empty() ? nullptr : out.GetPix();
  if (!window || out.Width() != width || out.Height() != height || pixGetDepth(window) != 32) {
    window = pixCreateNoInit(width, height, 32);
    if (!window) return kErrNoMemory;
    out = CImage::Adopt(window, 24);
  }
  out.SetResolution(image.XResolution(), image.YResolution());
  std::uint32_t lut[256];
  std::fill(std::begin(lut), std::end(lut), kWhite);
  const auto& palette = image.Palette();
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) lut[i] = ColourToPixel(palette[i]);
  const int depth = pixGetDepth(pix);
  const bool greyReduction = !pickOnly && depth == 1 && grey && zoom < 1.0;
  const bool areaReduction = !pickOnly && depth == 32 && zoom < 1.0;
  if (!greyReduction && !areaReduction) {
    SampleView(pix, image.Width(), image.Height(), lut, zoom, scrollX, scrollY, window, width,
               height);
    return kOk;
  }
  // Reductions average: the source rectangle is taken out, a little larger
  // for the rounding of the scale, and reduced as a whole.
  const int sx = static_cast<int>(scrollX / zoom);
  const int sy = static_cast<int>(scrollY / zoom);
  const int sw = std::min(image.Width() - sx, static_cast<int>(std::ceil(width / zoom)) + 2);
  const int sh = std::min(image.Height() - sy, static_cast<int>(std::ceil(height / zoom)) + 2);
  // Black is the set bit to the grey reduction; the palette says which index is black.
  const bool zeroIsBlack = !palette.empty() && (palette[0] & 0xFFFFFF) < 0x808080;
  const bool invert = greyReduction && zeroIsBlack;
  Pix* clip = nullptr;
  if (sx == 0 && sy == 0 && sw == image.Width() && sh == image.Height()) {
    // The whole page is in view (a fitted page, the usual case): the page
    // itself is reduced, copied only when it must be inverted first.
    clip = invert ? pixCopy(nullptr, pix) : pixClone(pix);
  } else {
    BOX* box = boxCreate(sx, sy, sw, sh);
    if (!box) return kErrNoMemory;
    clip = pixClipRectangle(pix, box, nullptr);
    boxDestroy(&box);
  }
  if (!clip) return kErrNoMemory;
  const float factor = static_cast<float>(zoom);
  Pix* scaled = nullptr;
  if (greyReduction) {
    if (invert) pixInvert(clip, clip);
    scaled = pixScaleToGray(clip, factor);
    for (std::uint32_t i = 0; i < 256; ++i) lut[i] = (i << 24) | (i << 16) | (i << 8);
  } else {
    scaled = pixScaleAreaMap(clip, factor, factor);
  }
  pixDestroy(&clip);
  if (!scaled) return kErrNoMemory;
  // Align to the window: the part scrolled past inside the first source pixel.
  const int offX = std::max(0, scrollX - static_cast<int>(sx * zoom));
  const int offY = std::max(0, scrollY - static_cast<int>(sy * zoom));
  const int sdepth = pixGetDepth(scaled);
  const int rows = std::min(height, static_cast<int>(pixGetHeight(scaled)) - offY);
  const int cols = std::min(width, static_cast<int>(pixGetWidth(scaled)) - offX);
  for (int y = 0; y < height; ++y) {
    std::uint32_t* dst = RowWords(window, y);
    int x = 0;
    if (y < rows) {
      const std::uint32_t* src = RowWords(scaled, y + offY);
      if (sdepth == 32) {
        for (; x < cols; ++x) dst[x] = src[x + offX];
      } else {
        for (; x < cols; ++x) dst[x] = lut[GetRowIndex(src, x + offX, sdepth)];
      }
    }
    std::fill(dst + std::max(x, 0), dst + width, kWhite);
  }
  pixDestroy(&scaled);
  return kOk;
}

int CopyToRgb(CImage& img, std::uint8_t* rgb, int width, int height, int stride) {
  if (img.Empty()) return kErrNoImage;
  if (!rgb || width < 0 || height < 0 || stride < width * 3) return kErrInvalidParameter;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  const int w = std::min(width, img.Width()), h = std::min(height, img.Height());
  const int depth = pixGetDepth(pix);
  std::uint32_t lut[256] = {};
  const auto& palette = img.Palette();
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) lut[i] = ColourToPixel(palette[i]);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* src = RowWords(pix, y);
    std::uint8_t* dst = rgb + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x, dst += 3) {
      const std::uint32_t p = depth == 32 ? src[x] : lut[GetRowIndex(src, x, depth)];
      dst[0] = static_cast<std::uint8_t>(p >> 24);
      dst[1] = static_cast<std::uint8_t>(p >> 16);
      dst[2] = static_cast<std::uint8_t>(p >> 8);
    }
  }
  return kOk;
}

int ChangeColoursInRect(CImage& img, int left, int top, int width, int height, RgbChange change) {
  if (img.Empty()) return kErrNoImage;
  if (!change) return kErrInvalidParameter;
  if (img.Bits() <= 8) return kErrNotSupported;
  Pix* pix = img.GetPix();
  if (!pix) return kErrNoMemory;
  const int x0 = std::max(0, left), x1 = std::min(img.Width(), left + std::max(0, width));
  const int y0 = std::max(0, top), y1 = std::min(img.Height(), top + std::max(0, height));
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* row = RowWords(pix, y);
    for (int x = x0; x < x1; ++x) {
      int r = (row[x] >> 24) & 0xFF, g = (row[x] >> 16) & 0xFF, b = (row[x] >> 8) & 0xFF;
      change(r, g, b);
      const auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
      row[x] = (clamp(r) << 24) | (clamp(g) << 16) | (clamp(b) << 8) | (row[x] & 0xFF);
    }
  }
  return kOk;
}

}  // namespace platform::imaging
