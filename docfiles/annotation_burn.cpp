// Burning annotations into page images. Coordinates are the annotation's
// image pixels times the scale; the arrow's inset, head and pen stay in
// target pixels so that an arrow keeps its look on any reduction.
#include "docfiles/annotation_burn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/text_fit.h"
#include "platform/imaging/canvas.h"
#include "platform/imaging/pixels.h"
#include "platform/imaging/result.h"

namespace {

using platform::imaging::CanvasRect;
using platform::imaging::CImage;
using platform::imaging::CImageCanvas;
using platform::imaging::CopyRect;
using platform::imaging::FontSpec;
using platform::imaging::kOk;
using platform::imaging::PasteRect;

// The three segments of an arrow in a rectangle, head at corner `option`
// (1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right); false for any
// other option or an empty rectangle.
bool ArrowSegments(const CanvasRect& r, LONG option, int out[3][4]) {
  const int w = std::abs(r.right - r.left);
  const int h = std::abs(r.bottom - r.top);
  if (w == 0 || h == 0) return false;
  const int L = r.left + 8, T = r.top + 8, R = r.right - 8, B = r.bottom - 8;
  const double theta = std::atan2(static_cast<double>(h), static_cast<double>(w));
  const double phi = std::atan2(0.5, 1.0);
  const int c1 = static_cast<int>(16 * std::cos(theta + phi));
  const int s1 = static_cast<int>(16 * std::sin(theta + phi));
  const int c2 = static_cast<int>(16 * std::cos(theta - phi));
  const int s2 = static_cast<int>(16 * std::sin(theta - phi));
  int tipX, tipY, fromX, fromY, sx, sy;
  switch (option) {
    case 1:
      tipX = L;
      tipY = T;
      fromX = R;
      fromY = B;
      sx = 1;
      sy = 1;
      break;
    case 2:
      tipX = R;
      tipY = T;
      fromX = L;
      fromY = B;
      sx = -1;
      sy = 1;
      break;
    case 3:
      tipX = L;
      tipY = B;
      fromX = R;
      fromY = T;
      sx = 1;
      sy = -1;
      break;
    case 4:
      tipX = R;
      tipY = B;
      fromX = L;
      fromY = T;
      sx = -1;
      sy = -1;
      break;
    default:
      return false;
  }
  const int segments[3][4] = {{fromX, fromY, tipX, tipY},
                              {tipX, tipY, tipX + sx * c1, tipY + sy * s1},
                              {tipX, tipY, tipX + sx * c2, tipY + sy * s2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = segments[i][j];
  return true;
}

}  // namespace

int AnnotationFontTenths(LONG fontSize, int imageDpi, float scale) {
  return static_cast<int>(static_cast<double>(imageDpi) / kAnnotationScreenDpi * fontSize *
                          static_cast<double>(scale));
}

void DrawAnnotationInRect(CImageCanvas& canvas, const AnnotationItem& item, const CanvasRect& r,
                          int tenths) {
  switch (item.Kind) {
    case ANNOTATION_HIGHLIGHT: {
      // A tint: each pixel ANDed with the colour, so dark stays dark and
      // white takes the colour.
      CImage tint;
      const int tw = r.right - r.left, th = r.bottom - r.top;
      if (CImage::Create(tw, th, 24, tint) == 0) {
        {
          CImageCanvas fill(tint);
          fill.FillRect({0, 0, tw, th}, item.Color & 0xFFFFFF);
        }
        canvas.Blit(r.left, r.top, tw, th, tint, 0, 0, platform::imaging::kRopSrcAnd);
      }
      break;
    }
    case ANNOTATION_REDACTION:
      canvas.FillRect(r, item.Color & 0xFFFFFF);
      break;
    case ANNOTATION_ARROW: {
      int segments[3][4];
      if (!ArrowSegments(r, item.Option, segments)) break;
      for (auto& s : segments)
        canvas.Line(s[0], s[1], s[2], s[3], item.Color & 0xFFFFFF,
                    std::max<int>(1, item.LineWidth));
      break;
    }
    case ANNOTATION_TEXT_BOX:
    case ANNOTATION_URL_TEXT: {
      FontSpec font;
      font.face = item.Font.lfFaceName;
      // A point font on a device of the stand-in screen resolution.
      font.height = -((tenths * kAnnotationScreenDpi + 360) / 720);
      font.weight = item.Font.lfWeight > 0 ? item.Font.lfWeight : 400;
      font.italic = item.Font.lfItalic != 0;
      font.underline = item.Font.lfUnderline != 0;
      font.strikeOut = item.Font.lfStrikeOut != 0;
      const bool box = item.Kind == ANNOTATION_TEXT_BOX;
      if (box) canvas.FillRect(r, item.BackColor & 0xFFFFFF);
      const RECT rect{r.left, r.top, r.right, r.bottom};
      if (CanDrawTextInRect(rect, 0x800)) {
        CanvasRect textRect = r;
        canvas.DrawText(item.Text, textRect,
                        platform::imaging::kTextNoPrefix | platform::imaging::kTextWordBreak, font,
                        item.Color & 0xFFFFFF, box, item.BackColor & 0xFFFFFF);
      }
      if (box && (item.Option & 1)) canvas.FrameRect(r, 0x000000, 1);
      break;
    }
    default:
      break;
  }
}

int DrawAnnotationOnImage(CLead& control, const AnnotationItem& item, float scale) {
  CanvasRect r{static_cast<int>(item.Left * scale), static_cast<int>(item.Top * scale),
               static_cast<int>(item.Right * scale), static_cast<int>(item.Bottom * scale)};
  if (r.top >= r.bottom || r.left >= r.right) return 0;
  CImage& image = control.Engine().Image();
  if (image.Empty()) return 0;
  const int width = image.Width(), height = image.Height();
  // An annotation the image no longer covers (a page trimmed or reduced
  // after it was drawn) is shown at the centre rather than lost.
  if (r.right <= 0 || r.bottom <= 0 || r.left >= width || r.top >= height) {
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    r.top = height / 2 - rh / 2;
    r.bottom = height / 2 + rh / 2;
    r.left = width / 2 - rw / 2;
    r.right = width / 2 + rw / 2;
  }
  const int tenths = AnnotationFontTenths(item.FontSize, image.XResolution(), scale);
  // Everything an annotation draws lies inside its rectangle: only that
  // part of the page is taken out, drawn on and put back.
  const int left = std::max(r.left, 0), top = std::max(r.top, 0);
  const int right = std::min(r.right, width), bottom = std::min(r.bottom, height);
  if (right <= left || bottom <= top) return 1;
  CImage part;
  if (CopyRect(image, left, top, right - left, bottom - top, part) != kOk) return 1;
  {
    CImageCanvas canvas(part);
    // Burned text is drawn a little smaller than on screen, so that it keeps
    // inside the box it was typed into.
    DrawAnnotationInRect(canvas, item, {r.left - left, r.top - top, r.right - left, r.bottom - top},
                         static_cast<int>(tenths * 0.96));
    canvas.Commit();
  }
  PasteRect(image, left, top, part);
  control.ImageChanged();
  return 1;
}

int BurnStoredAnnotations(CLead& control, CDesktopDb& db, LONG itemNo, float scale) {
  if (itemNo <= 0) return 0;
  AnnRecord record;
  record.ItemNo = itemNo;
  if (!db.ReadAnnotations(record)) return 0;
  int drawn = 0;
  for (const std::string& line : record.Lines) {
    AnnotationItem item;
    if (!ParseAnnotationLine(line.c_str(), item)) continue;
    drawn += DrawAnnotationOnImage(control, item, scale);
  }
  return drawn;
}
