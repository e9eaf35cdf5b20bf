/*
 * Converts one area between document units and client pixels and lets the mouse move or resize it.
 * SetView supplies zoom, scroll offset and document size, and Layout derives from them the shown
 * rectangle and the handles that HitTest checks. A drag runs from BeginDrag through DragTo to
 * EndDrag. SetView has to come first, as the document size starts at 0 and clamping would collapse
 * the area; code that changes `rect` directly must call Layout itself.
 */
#include "scanner/scan_area_rect.h"

#include <algorithm>

namespace scanner {

void DocRect::Normalise() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

void CScanAreaRect::SetView(int zoom, wxPoint offset, int docWidth, int docHeight) {
  // A running drag keeps its place on the picture when the view scrolls.
  m_press += offset - m_offset;
  // Layout divides by the zoom, so it may not fall below 1.
  m_zoom = zoom < 1 ? 1 : zoom;
  m_offset = offset;
  m_docW = docWidth;
  m_docH = docHeight;
  Layout();
}

// The zoom is document units per pixel: an edge at 2100 with zoom 6 lies 350 pixels from the
// offset. Building wxRect from two points includes both corners, so 0 to 350 is 351 pixels wide.
void CScanAreaRect::Layout() {
  const int l = m_offset.x + rect.left * 10 / (m_zoom * 10);
  const int t = m_offset.y + rect.top * 10 / (m_zoom * 10);
  const int r = m_offset.x + rect.right * 10 / (m_zoom * 10);
  const int b = m_offset.y + rect.bottom * 10 / (m_zoom * 10);
  m_shown = wxRect(wxPoint(std::min(l, r), std::min(t, b)), wxPoint(std::max(l, r), std::max(t, b)));
  const int w = m_shown.width, h = m_shown.height;
  int size = 5;
  // Handles shrink on small areas so they don't cover them: 10 pixels wide gives size 4, 6 gives
  // 2, and 1 is the least. The height counts only when the width is above 10.
  if (w <= 10)
    size = 5 - (10 - w) / 2 - 1;
  else if (h <= 10)
    size = 5 - (10 - h) / 2 - 1;
  if (size < 1) size = 1;
  const int x0 = m_shown.x, y0 = m_shown.y, x1 = m_shown.GetRight() - size + 1,
            y1 = m_shown.GetBottom() - size + 1;
  const int mx = m_shown.x + w / 2 - size / 2, my = m_shown.y + h / 2 - size / 2;
  // Corners run clockwise from top left (0 to 3), then the side middles from the top (4 to 7).
  // DragTo's cases use the same numbers. Side handles are left empty when that side is under 20
  // pixels.
  m_handles[0] = wxRect(x0, y0, size, size);
  m_handles[1] = wxRect(x1, y0, size, size);
  m_handles[2] = wxRect(x1, y1, size, size);
  m_handles[3] = wxRect(x0, y1, size, size);
  m_handles[4] = w < 20 ? wxRect() : wxRect(mx, y0, size, size);
  m_handles[5] = h < 20 ? wxRect() : wxRect(x1, my, size, size);
  m_handles[6] = w < 20 ? wxRect() : wxRect(mx, y1, size, size);
  m_handles[7] = h < 20 ? wxRect() : wxRect(x0, my, size, size);
}

int CScanAreaRect::HitTest(int x, int y) const {
  // Handles lie inside the shown rectangle, so they must be tested before it.
  if (selected)
    for (int i = 0; i < 8; ++i)
      if (!m_handles[i].IsEmpty() && m_handles[i].Contains(x, y)) return i;
  return m_shown.Contains(x, y) ? kMove : kNone;
}

bool CScanAreaRect::BeginDrag(int x, int y) {
  if (reference) return false;
  // Tested before `selected` is set, so the first press on an unselected area moves it and can't
  // grab a handle.
  const int hit = HitTest(x, y);
  if (hit < 0) return false;
  selected = true;
  m_kind = hit;
  m_start = rect;
  m_press = wxPoint(x, y);
  return true;
}

bool CScanAreaRect::DragTo(int x, int y) {
  const wxRect before = m_shown;
  const int dx = ToDocX(x), dy = ToDocY(y);
  // An edge follows the pointer but stops kMinSize short of the opposite one: with right at 500, a
  // pointer at 495 puts left at 490.
  auto left = [&] { rect.left = std::min(dx, rect.right - kMinSize); };
  auto right = [&] { rect.right = std::max(dx, rect.left + kMinSize); };
  auto top = [&] { rect.top = std::min(dy, rect.bottom - kMinSize); };
  auto bottom = [&] { rect.bottom = std::max(dy, rect.top + kMinSize); };
  switch (m_kind) {
    case 0: left(), top(); break;
    case 1: right(), top(); break;
    case 2: right(), bottom(); break;
    case 3: left(), bottom(); break;
    case 4: top(); break;
    case 5: right(); break;
    case 6: bottom(); break;
    case 7: left(); break;
    case kMove: {
      // Measured from the press, not from the last position, so an area pushed against the border
      // returns with the pointer. Ten pixels at zoom 6 move it 60 units.
      const int mx = (x - m_press.x) * m_zoom, my = (y - m_press.y) * m_zoom;
      rect = DocRect{m_start.left + mx, m_start.top + my, m_start.right + mx, m_start.bottom + my};
      break;
    }
    default: return false;
  }
  ClampToBounds(m_kind == kMove);
  Layout();
  return m_shown != before;
}

void CScanAreaRect::EndDrag() {
  m_kind = kNone;
  rect.Normalise();
}

// With `keepSize` the area slides back whole: 900 wide in a 2100 document, left 1500 becomes 1200.
// One larger than the document starts at 0 and sticks out. Otherwise each edge is cut separately,
// which can change the size.
void CScanAreaRect::ClampToBounds(bool keepSize) {
  if (keepSize) {
    const int w = rect.Width(), h = rect.Height();
    rect.left = std::clamp(rect.left, 0, std::max(0, m_docW - w));
    rect.top = std::clamp(rect.top, 0, std::max(0, m_docH - h));
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    return;
  }
  rect.left = std::clamp(rect.left, 0, m_docW);
  rect.right = std::clamp(rect.right, 0, m_docW);
  rect.top = std::clamp(rect.top, 0, m_docH);
  rect.bottom = std::clamp(rect.bottom, 0, m_docH);
}

// The order matters: a reference stays green even when locked, and a locked area is coloured by
// `autoMode`, not by its own `automatic` flag.
wxColour CScanAreaRect::Colour(bool locked, bool autoMode) const {
  if (reference) return selected ? wxColour(0, 255, 0) : wxColour(0, 192, 0);
  if (locked)
    return autoMode ? (selected ? wxColour(255, 128, 128) : wxColour(192, 96, 96))
                    : (selected ? wxColour(128, 128, 255) : wxColour(96, 96, 192));
  if (automatic) return selected ? wxColour(255, 0, 0) : wxColour(192, 0, 0);
  return selected ? wxColour(0, 0, 255) : wxColour(0, 0, 128);
}

}  // namespace scanner
