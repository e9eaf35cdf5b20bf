// Drawing on a held image: filled and framed rectangles, lines, text
// (Japanese, word-wrapped) and copies combined with raster operations, in
// the manner of a device context selected onto the image's bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imaging/image.h"

namespace platform::imaging {

// Text layout flags, with the values of the Windows DrawText formats.
enum TextFormat : unsigned {
  kTextCenter = 0x1,
  kTextRight = 0x2,
  kTextVCenter = 0x4,
  kTextBottom = 0x8,
  kTextWordBreak = 0x10,
  kTextSingleLine = 0x20,
  kTextExpandTabs = 0x40,
  kTextTabStop = 0x80,  // bits 8-15 then hold the tab length in characters
  kTextNoClip = 0x100,
  kTextCalcRect = 0x400,
  kTextNoPrefix = 0x800,
};

struct FontSpec {
  std::string face;  // CP932 face name as the program knows it ("ＭＳ Ｐゴシック")
  int height = -12;  // pixels: negative = character height, positive = cell height
  int weight = 400;  // 100..900
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
};

struct CanvasRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Raster operations of a combined copy.
enum RasterOp : std::uint32_t {
  kRopSrcCopy = 0x00CC0020,
  kRopSrcAnd = 0x008800C6,
  kRopSrcPaint = 0x00EE0086,
  kRopSrcInvert = 0x00660046,
};

// The family that stands in for a face name of the program (Japanese faces
// map to the installed IPA or Noto fonts). UTF-8.
std::string MapFontFamily(std::string_view cp932Face);

class CImageCanvas {
 public:
  // Starts drawing on `img`, which must outlive the canvas.
  explicit CImageCanvas(CImage& img);
  ~CImageCanvas();
  CImageCanvas(const CImageCanvas&) = delete;
  CImageCanvas& operator=(const CImageCanvas&) = delete;

  bool Ok() const;
  int Width() const;
  int Height() const;

  void FillRect(const CanvasRect& r, Colour colour);
  // A frame of `thickness` pixels inside the rectangle.
  void FrameRect(const CanvasRect& r, Colour colour, int thickness = 1);
  // A line from (x0, y0) up to, but not including, (x1, y1); style 0 solid,
  // 1 dashed, 2 dotted.
  void Line(int x0, int y0, int x1, int y1, Colour colour, int width, int style = 0);
  void SetPixel(int x, int y, Colour colour);
  Colour GetPixel(int x, int y);

  // Draws CP932 text in the rectangle; returns the height of the text. With
  // kTextCalcRect nothing is drawn and `rect` receives the text's extent.
  int DrawText(std::string_view cp932, CanvasRect& rect, unsigned format, const FontSpec& font,
               Colour text, bool opaque, Colour back);

  // Combines a rectangle of `src` into the canvas at (x, y).
  void Blit(int x, int y, int width, int height, CImage& src, int sx, int sy, RasterOp op);

  // Writes the drawing into the image. Called by the destructor when not called before.
  int Commit();

 private:
  struct State;
  std::unique_ptr<State> m;
};

}  // namespace platform::imaging
