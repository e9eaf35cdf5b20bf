#include "docfiles/annotation_turn.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The corner an arrow points at (1 top-left, 2 top-right, 3 bottom-left,
// 4 bottom-right) after a clockwise quarter turn.
LONG TurnTipOnce(LONG corner) {
  switch (corner) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 4:
      return 3;
    case 3:
      return 1;
    default:
      return corner;
  }
}

}  // namespace

void TurnAnnotation(AnnotationItem& item, int hundredths, int oldWidth, int oldHeight, int newWidth,
                    int newHeight) {
  int turn = hundredths % 36000;
  if (turn < 0) turn += 36000;
  if (turn == 0) return;
  const LONG l = std::min(item.Left, item.Right), r = std::max(item.Left, item.Right);
  const LONG t = std::min(item.Top, item.Bottom), b = std::max(item.Top, item.Bottom);
  if (turn % 9000 == 0) {
    const int quarters = turn / 9000;
    // Each quarter: (x, y) on a w x h page goes to (h - y, x).
    LONG L = l, T = t, R = r, B = b;
    LONG w = oldWidth, h = oldHeight;
    for (int q = 0; q < quarters; ++q) {
      const LONG nl = h - B, nr = h - T, nt = L, nb = R;
      L = nl;
      R = nr;
      T = nt;
      B = nb;
      std::swap(w, h);
      if (item.Kind == ANNOTATION_ARROW) item.Option = TurnTipOnce(item.Option);
    }
    // The picture may have grown by a pixel or two in the turn: the page
    // keeps its middle.
    const LONG dx = (newWidth - w) / 2, dy = (newHeight - h) / 2;
    item.Left = L + dx;
    item.Right = R + dx;
    item.Top = T + dy;
    item.Bottom = B + dy;
    return;
  }
  // Any other angle: the middle turns about the page's middle; the
  // annotation keeps its size and stands upright.
  const double angle = turn / 100.0 * std::acos(-1.0) / 180.0;
  const double cx = (l + r) / 2.0 - oldWidth / 2.0;
  const double cy = (t + b) / 2.0 - oldHeight / 2.0;
  const double nx = cx * std::cos(angle) - cy * std::sin(angle) + newWidth / 2.0;
  const double ny = cx * std::sin(angle) + cy * std::cos(angle) + newHeight / 2.0;
  const LONG w = r - l, h = b - t;
  item.Left = static_cast<LONG>(std::lround(nx - w / 2.0));
  item.Top = static_cast<LONG>(std::lround(ny - h / 2.0));
  item.Right = item.Left + w;
  item.Bottom = item.Top + h;
}

void TurnAnnotationLines(std::vector<std::string>& lines, int hundredths, int oldWidth,
                         int oldHeight, int newWidth, int newHeight) {
  for (std::string& line : lines) {
    AnnotationItem item;
    if (!ParseAnnotationLine(line.c_str(), item)) continue;
    TurnAnnotation(item, hundredths, oldWidth, oldHeight, newWidth, newHeight);
    std::string turned;
    if (FormatAnnotationLine(item, turned)) line = std::move(turned);
  }
}
