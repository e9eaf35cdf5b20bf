#include "viewer/image_edit.h"

#include <leptonica/allheaders.h>
#include <wx/clipbrd.h>

#include <algorithm>
#include <cmath>

#include "platform/imaging/process.h"
#include "platform/imaging/scan_cleanup.h"

namespace img = platform::imaging;

namespace {

std::uint32_t ToRgbx(img::Colour c) { return img::ColourToPixel(c); }

}  // namespace

int RenderViewport(img::CImage& image, double zoom, int scrollX, int scrollY, int width, int height,
                   bool grey, img::CImage& out) {
  if (image.Empty() || width <= 0 || height <= 0 || zoom <= 0) return -1;
  Pix* pix = image.GetPix();
  if (!pix) return -1;
  // The window's picture is kept between repaints: a fresh one of this
  // size would cost its pages again every time.
  Pix* window = out.Empty() ? nullptr : out.GetPix();
  if (!window || pixGetWidth(window) != width || pixGetHeight(window) != height ||
      pixGetDepth(window) != 32) {
    window = pixCreateNoInit(width, height, 32);
    if (!window) return -1;
    out = img::CImage::Adopt(window, 24);
  }
  out.SetResolution(image.XResolution(), image.YResolution());
  // The source rectangle, a little larger for the rounding of the scale.
  const int sx = std::max(0, static_cast<int>(scrollX / zoom));
  const int sy = std::max(0, static_cast<int>(scrollY / zoom));
  const int sw = std::min(image.Width() - sx, static_cast<int>(std::ceil(width / zoom)) + 2);
  const int sh = std::min(image.Height() - sy, static_cast<int>(std::ceil(height / zoom)) + 2);
  if (sw <= 0 || sh <= 0) return -1;
  BOX* box = boxCreate(sx, sy, sw, sh);
  Pix* clip = pixClipRectangle(pix, box, nullptr);
  boxDestroy(&box);
  if (!clip) return -1;
  const int depth = pixGetDepth(clip);
  std::uint32_t lut[256];
  for (std::uint32_t& v : lut) v = 0xFFFFFF00;
  const auto& palette = image.Palette();
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) lut[i] = ToRgbx(palette[i]);
  Pix* scaled = nullptr;
  if (depth == 1 && grey && zoom < 1.0) {
    // Black is the set bit to the reduction; the palette says which index is black.
    const bool zeroIsBlack = !palette.empty() && (palette[0] & 0xFFFFFF) < 0x808080;
    if (zeroIsBlack) pixInvert(clip, clip);
    scaled = pixScaleToGray(clip, static_cast<float>(zoom));
    for (int i = 0; i < 256; ++i) lut[i] = (i << 24) | (i << 16) | (i << 8);
  } else if (depth == 32 && zoom < 1.0) {
    scaled = pixScaleAreaMap(clip, static_cast<float>(zoom), static_cast<float>(zoom));
  } else {
    scaled = pixScaleBySampling(clip, static_cast<float>(zoom), static_cast<float>(zoom));
  }
  pixDestroy(&clip);
  if (!scaled) return -1;
  // Align to the window: the part scrolled past inside the first source pixel.
  const int offX = std::max(0, scrollX - static_cast<int>(sx * zoom));
  const int offY = std::max(0, scrollY - static_cast<int>(sy * zoom));
  const int sdepth = pixGetDepth(scaled);
  const int rows = std::min(height, static_cast<int>(pixGetHeight(scaled)) - offY);
  const int cols = std::min(width, static_cast<int>(pixGetWidth(scaled)) - offX);
  const int swpl = pixGetWpl(scaled), wwpl = pixGetWpl(window);
  l_uint32* sdata = pixGetData(scaled);
  l_uint32* wdata = pixGetData(window);
  for (int y = 0; y < height; ++y) {
    l_uint32* dst = wdata + y * wwpl;
    if (y >= rows) {
      std::fill(dst, dst + width, 0xFFFFFF00u);
      continue;
    }
    const l_uint32* src = sdata + (y + offY) * swpl;
    int x = 0;
    switch (sdepth) {
      case 1:
        for (; x < cols; ++x) dst[x] = lut[GET_DATA_BIT(src, x + offX)];
        break;
      case 2:
        for (; x < cols; ++x) dst[x] = lut[GET_DATA_DIBIT(src, x + offX)];
        break;
      case 4:
        for (; x < cols; ++x) dst[x] = lut[GET_DATA_QBIT(src, x + offX)];
        break;
      case 8:
        for (; x < cols; ++x) dst[x] = lut[GET_DATA_BYTE(src, x + offX)];
        break;
      default:
        for (; x < cols; ++x) dst[x] = src[x + offX];
        break;
    }
    for (x = std::max(cols, 0); x < width; ++x) dst[x] = 0xFFFFFF00u;
  }
  pixDestroy(&scaled);
  return 0;
}

void ViewportToWx(img::CImage& view, wxImage& out) {
  Pix* pix = view.GetPix();
  if (!pix) return;
  const int w = std::min(out.GetWidth(), pixGetWidth(pix));
  const int h = std::min(out.GetHeight(), pixGetHeight(pix));
  unsigned char* data = out.GetData();
  const int stride = out.GetWidth() * 3;
  for (int y = 0; y < h; ++y) {
    const l_uint32* src = pixGetData(pix) + y * pixGetWpl(pix);
    unsigned char* dst = data + y * stride;
    for (int x = 0; x < w; ++x, dst += 3) {
      dst[0] = static_cast<unsigned char>(src[x] >> 24);
      dst[1] = static_cast<unsigned char>(src[x] >> 16);
      dst[2] = static_cast<unsigned char>(src[x] >> 8);
    }
  }
}

bool RotateImage(CLead& control, int hundredths) {
  return control.Rotate(hundredths, 1, 0xFFFFFF) == 0;
}

bool TrimToRect(CLead& control, int left, int top, int width, int height) {
  const int w = static_cast<int>(control.GetImageWidth());
  const int h = static_cast<int>(control.GetImageHeight());
  const int l = std::clamp(left, 0, w), t = std::clamp(top, 0, h);
  const int r = std::clamp(left + width, 0, w), b = std::clamp(top + height, 0, h);
  if (r - l < 1 || b - t < 1) return false;
  return control.Trim(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r - l),
                      static_cast<float>(b - t)) == 0;
}

bool ResizeImage(CLead& control, int width, int height, bool smooth) {
  if (width < 1 || height < 1) return false;
  return control.Resize(static_cast<float>(width), static_cast<float>(height), smooth ? 2 : 0) == 0;
}

bool DeskewImage(CLead& control) {
  const bool changed = img::CleanUpScan(control.Engine().Image(), true, false);
  if (changed) control.ImageChanged();
  return changed;
}

bool RemoveNoise(CLead& control) {
  if (control.GetBitsPerPixel() != 1) return false;
  const bool changed = img::CleanUpScan(control.Engine().Image(), false, true);
  if (changed) control.ImageChanged();
  return changed;
}

bool ToBlackAndWhite(CLead& control) {
  if (control.GetBitsPerPixel() <= 1) return false;
  return control.ConvertToBinary(0, 0) == 0;
}

bool ToGreyscale(CLead& control) {
  if (control.GetBitsPerPixel() <= 1 || control.GetIsGrayscale()) return false;
  return control.Grayscale(8) == 0;
}

bool CopyRegionToClipboard(CLead& control) { return control.CopyToClipboard(0) == 0; }

void CorrectRedEyePixel(int& r, int& g, int& b) {
  if (((r - b > 32 || r - g > 32) && b < r && b >= g) || (r - b > 72 && r - g > 72)) r = g;
}

std::uint16_t CorrectRedEyePixel555(std::uint16_t pixel) {
  const int r = (pixel >> 10) & 0x1F, g = (pixel >> 5) & 0x1F, b = pixel & 0x1F;
  int red = r;
  if (((r - b > 4 || r - g > 4) && b < r && b >= g) || (r - b > 9 && r - g > 9)) red = g;
  return static_cast<std::uint16_t>((pixel & 0x83FF) | (red << 10));
}

bool CorrectRedEye(CLead& control, int left, int top, int width, int height) {
  img::CImage& image = control.Engine().Image();
  const int bits = image.Bits();
  if (bits <= 8 && image.IsGreyPalette()) return false;
  std::vector<img::Colour> palette = image.Palette();
  // Pages of a palette are corrected in colour and brought back to their depth.
  if (bits <= 8 && img::ConvertDepth(image, 24) != 0) return false;
  Pix* pix = image.GetPix();
  if (!pix) return false;
  const int w = image.Width(), h = image.Height();
  for (int y = std::max(0, top); y < std::min(h, top + height); ++y) {
    l_uint32* row = pixGetData(pix) + y * pixGetWpl(pix);
    for (int x = std::max(0, left); x < std::min(w, left + width); ++x) {
      int r = (row[x] >> 24) & 0xFF, g = (row[x] >> 16) & 0xFF, b = (row[x] >> 8) & 0xFF;
      CorrectRedEyePixel(r, g, b);
      row[x] = (row[x] & 0x00FFFFFF) | (static_cast<l_uint32>(r) << 24);
    }
  }
  if (bits <= 8) img::ConvertDepth(image, bits, img::kPaletteFixed);
  control.ImageChanged();
  return true;
}
