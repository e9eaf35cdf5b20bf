#include "viewer/image_edit.h"

#include <wx/clipbrd.h>

#include <algorithm>
#include <cmath>

#include "platform/imaging/pixels.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "platform/imaging/scan_cleanup.h"

namespace img = platform::imaging;

int RenderViewport(img::CImage& image, double zoom, int scrollX, int scrollY, int width, int height,
                   bool grey, img::CImage& out, bool pickOnly) {
  // A JPEG not yet decoded at full size is shown reduced from a decode at
  // the smallest scale that still has a pixel for each one shown: a page
  // opened to be looked at is shown without waiting for its full decode,
  // which comes when a view needs it.
  if (image.IsDeferred() && zoom > 0 && zoom < 1.0) {
    const int needWidth = static_cast<int>(std::ceil(image.Width() * zoom));
    const int needHeight = static_cast<int>(std::ceil(image.Height() * zoom));
    if (Pix* reduced = image.ReducedPixFor(needWidth, needHeight)) {
      img::CImage small = img::CImage::Adopt(reduced, image.Bits(), image.Palette());
      small.SetResolution(image.XResolution(), image.YResolution());
      const double smallZoom = zoom * image.Width() / small.Width();
      return img::RenderView(small, smallZoom, scrollX, scrollY, width, height, grey, out,
                             pickOnly) == img::kOk
                 ? 0
                 : -1;
    }
  }
  return img::RenderView(image, zoom, scrollX, scrollY, width, height, grey, out, pickOnly) ==
                 img::kOk
             ? 0
             : -1;
}

void ViewportToWx(img::CImage& view, wxImage& out) {
  img::CopyToRgb(view, out.GetData(), out.GetWidth(), out.GetHeight(), out.GetWidth() * 3);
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
  if (img::ChangeColoursInRect(image, left, top, width, height, &CorrectRedEyePixel) != img::kOk)
    return false;
  if (bits <= 8) img::ConvertDepth(image, bits, img::kPaletteFixed);
  control.ImageChanged();
  return true;
}
