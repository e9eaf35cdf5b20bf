/*
 * Turns mouse positions in client pixels into one rectangle in whole millimetres. Attach gives the
 * sizes that the conversions need, so it has to come before any mouse event. OnLButtonDown stores
 * the part hit in m_kind, OnMouseMove lets DragTo change m_rect by that kind and calls the hooks,
 * and OnLButtonUp sorts the rectangle and lets go. During a drag m_rect may have its sides
 * reversed, so code that reads it sorts it first or works on a sorted copy.
 */
#include "scanner/area_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace scanner {

namespace {
// floor keeps halves going up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }
bool Near(int a, int b) { return std::abs(a - b) < 5; }
}  // namespace

void MmRect::Normalise() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

void CAreaTracker::Attach(int clientWidth, int clientHeight, const RECT& layoutTenthMm,
                          Hooks hooks) {
  m_clientW = clientWidth;
  m_clientH = clientHeight;
  m_layout = layoutTenthMm;
  // Both sides must come to at least one whole millimetre; a side of 9 tenths divides to 0, and
  // pixels then count as millimetres.
  m_haveLayout = (layoutTenthMm.right - layoutTenthMm.left) / 10 > 0 &&
                 (layoutTenthMm.bottom - layoutTenthMm.top) / 10 > 0;
  m_hooks = std::move(hooks);
}

int CAreaTracker::LayoutWidthMm() const {
  return m_haveLayout ? (m_layout.right - m_layout.left) / 10 : m_clientW;
}
int CAreaTracker::LayoutHeightMm() const {
  return m_haveLayout ? (m_layout.bottom - m_layout.top) / 10 : m_clientH;
}

// Millimetres per pixel and pixels per millimetre, per axis.
int CAreaTracker::ToMmX(int px) const {
  if (!m_haveLayout || m_clientW <= 0) return px;
  // With 216 mm shown on 432 pixels, pixel 101 is 50.5 mm and becomes 51.
  return RoundHalfUp(px * static_cast<double>(LayoutWidthMm()) / m_clientW);
}
int CAreaTracker::ToMmY(int px) const {
  if (!m_haveLayout || m_clientH <= 0) return px;
  return RoundHalfUp(px * static_cast<double>(LayoutHeightMm()) / m_clientH);
}
int CAreaTracker::ToPxX(int mm) const {
  if (!m_haveLayout || LayoutWidthMm() <= 0) return mm;
  return RoundHalfUp(mm * static_cast<double>(m_clientW) / LayoutWidthMm());
}
int CAreaTracker::ToPxY(int mm) const {
  if (!m_haveLayout || LayoutHeightMm() <= 0) return mm;
  return RoundHalfUp(mm * static_cast<double>(m_clientH) / LayoutHeightMm());
}

MmRect CAreaTracker::GetRectMm() {
  // Sorts the stored rectangle itself, not a copy, which is why the getter is not const.
  m_rect.Normalise();
  return m_rect;
}

RECT CAreaTracker::GetRectTenthMm() {
  MmRect r = GetRectMm();
  return RECT{r.left * 10, r.top * 10, r.right * 10, r.bottom * 10};
}

MmRect CAreaTracker::PixelsToMm(const MmRect& p) const {
  double fx = m_haveLayout && m_clientW > 0 ? static_cast<double>(LayoutWidthMm()) / m_clientW : 1;
  double fy = m_haveLayout && m_clientH > 0 ? static_cast<double>(LayoutHeightMm()) / m_clientH : 1;
  return MmRect{static_cast<int>(p.left * fx), static_cast<int>(p.top * fy),
                static_cast<int>(p.right * fx), static_cast<int>(p.bottom * fy)};
}

void CAreaTracker::SetRectMm(const MmRect& rect) {
  MmRect r = rect;
  r.Normalise();
  const int w = LayoutWidthMm(), h = LayoutHeightMm();
  r.left = std::clamp(r.left, 0, w);
  r.right = std::clamp(r.right, 0, w);
  r.top = std::clamp(r.top, 0, h);
  r.bottom = std::clamp(r.bottom, 0, h);
  m_rect = r;
  // Only the repaint hook is called; moved and resized report mouse drags, so a caller setting the
  // rectangle gets no echo.
  if (m_hooks.repaint) m_hooks.repaint();
}

bool CAreaTracker::OutlinePixels(int& l, int& t, int& r, int& b) const {
  // Empty needs both sides to be zero, so a rectangle with height but no width still has an
  // outline.
  if (m_rect.Empty()) return false;
  MmRect n = m_rect;
  n.Normalise();
  l = std::clamp(ToPxX(n.left), 0, m_clientW);
  r = std::clamp(ToPxX(n.right), 0, m_clientW);
  t = std::clamp(ToPxY(n.top), 0, m_clientH);
  b = std::clamp(ToPxY(n.bottom), 0, m_clientH);
  return true;
}

int CAreaTracker::HitTest(int x, int y) const {
  // The far edges count as outside for a press, while DragTo accepts x == m_clientW, so that a
  // drag can reach the full width.
  if (x < 0 || y < 0 || x >= m_clientW || y >= m_clientH) return kOutside;
  MmRect n = m_rect;
  n.Normalise();
  const int L = ToPxX(n.left), T = ToPxY(n.top), R = ToPxX(n.right), B = ToPxY(n.bottom);
  // Corners go before sides because a point near a corner can also be near a side; in a tiny
  // rectangle the top left corner wins.
  if (Near(x, L) && Near(y, T)) return kTopLeft;
  if (Near(x, L) && Near(y, B)) return kBottomLeft;
  if (Near(x, R) && Near(y, T)) return kTopRight;
  if (Near(x, R) && Near(y, B)) return kBottomRight;
  if (Near(x, L) && T < y && y < B) return kLeft;
  if (Near(x, R) && T < y && y < B) return kRight;
  if (Near(y, T) && L < x && x < R) return kTop;
  if (Near(y, B) && L < x && x < R) return kBottom;
  if (L < x && x < R && T < y && y < B) return kInside;
  return kFree;
}

void CAreaTracker::DragTo(int x, int y) {
  if (x < 0 || y < 0 || x > m_clientW || y > m_clientH) return;
  const int mx = ToMmX(x), my = ToMmY(y);
  switch (m_kind) {
    case kFree:
    case kBottomRight: m_rect.right = mx, m_rect.bottom = my; break;
    case kTopLeft: m_rect.left = mx, m_rect.top = my; break;
    case kBottomLeft: m_rect.left = mx, m_rect.bottom = my; break;
    case kTopRight: m_rect.right = mx, m_rect.top = my; break;
    case kLeft: m_rect.left = mx; break;
    case kRight: m_rect.right = mx; break;
    case kTop: m_rect.top = my; break;
    case kBottom: m_rect.bottom = my; break;
    case kInside: {
      const int w = m_start.right - m_start.left, h = m_start.bottom - m_start.top;
      // Measured from the press and the rectangle kept then, not from the previous move, so
      // rounding does not add up over a long drag.
      int left = m_start.left + ToMmX(x) - ToMmX(m_pressX);
      int top = m_start.top + ToMmY(y) - ToMmY(m_pressY);
      // The rectangle keeps its size and stops at the layout's edges.
      left = std::clamp(left, 0, std::max(0, LayoutWidthMm() - w));
      // The inner max keeps the upper limit from falling below 0, since std::clamp needs an
      // ordered range.
      top = std::clamp(top, 0, std::max(0, LayoutHeightMm() - h));
      m_rect = MmRect{left, top, left + w, top + h};
      break;
    }
    default: break;
  }
}

void CAreaTracker::OnLButtonDown(int x, int y) {
  if (!m_enabled) return;
  m_kind = HitTest(x, y);
  m_pressX = x;
  m_pressY = y;
  if (m_kind == kInside) {
    m_rect.Normalise();
    m_start = m_rect;
  } else if (m_kind == kFree) {
    const int mx = ToMmX(x), my = ToMmY(y);
    // Starts with no size at the pressed point; if no drag follows, OnLButtonUp finds it still
    // empty and calls emptied.
    m_rect = MmRect{mx, my, mx, my};
    if (m_hooks.repaint) m_hooks.repaint();
  }
}

void CAreaTracker::OnMouseMove(bool leftDown, int x, int y) {
  if (!m_enabled) return;
  if (leftDown) {
    if (m_kind == kOutside) return;
    x = std::clamp(x, 0, m_clientW);
    y = std::clamp(y, 0, m_clientH);
    DragTo(x, y);
    if (m_hooks.repaint) m_hooks.repaint();
    // The hooks get a sorted copy while m_rect stays as dragged, because its left and top hold the
    // pressed point. Pressed at 50 and dragged to 30, then 70, the result is 50 to 70; sorting
    // m_rect itself at 30 would leave 30 to 70.
    MmRect n = m_rect;
    n.Normalise();
    if (m_kind == kInside) {
      if (m_hooks.moved) m_hooks.moved(n);
    } else if (m_hooks.resized) {
      m_hooks.resized(n);
    }
    return;
  }
  m_cursorKind = HitTest(x, y);
}

void CAreaTracker::OnLButtonUp() {
  if (!m_enabled) return;
  if (m_kind != kOutside && m_rect.right == m_rect.left && m_rect.bottom == m_rect.top) {
    m_rect = MmRect{};
    if (m_hooks.emptied) m_hooks.emptied();
    if (m_hooks.repaint) m_hooks.repaint();
  }
  // DragTo writes left or right by the kind HitTest found on a sorted copy, so the stored sides
  // must be sorted before the next press.
  m_rect.Normalise();
  m_kind = kOutside;
}

}  // namespace scanner
