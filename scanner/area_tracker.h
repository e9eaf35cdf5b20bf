// The classic scan dialog's one scan rectangle over its preview: drawn,
// moved and resized with the mouse, kept in whole millimetres of the
// scanner's layout. The preview frame draws the outline as an overlay.
#pragma once

#include <functional>

#include "platform/win/wintypes.h"

namespace scanner {

struct MmRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right - left == 0 && bottom - top == 0; }
  void Normalise();
};

class CAreaTracker {
 public:
  enum Hit : int {
    kOutside = 0, kFree, kTopLeft, kBottomLeft, kTopRight, kBottomRight,
    kLeft, kRight, kTop, kBottom, kInside
  };

  // What the tracker tells the scan panel.
  struct Hooks {
    std::function<void(const MmRect&)> resized;
    std::function<void(const MmRect&)> moved;
    std::function<void()> emptied;  // a click without a drag: the whole platen
    std::function<void()> repaint;
  };

  // The control's client size in pixels and the layout in tenths of a
  // millimetre (empty: millimetres are pixels).
  void Attach(int clientWidth, int clientHeight, const RECT& layoutTenthMm, Hooks hooks);

  MmRect GetRectMm();
  RECT GetRectTenthMm();
  void SetRectMm(const MmRect& rect);
  // A rectangle of preview pixels in millimetres (truncated).
  MmRect PixelsToMm(const MmRect& pixels) const;
  // The outline in client pixels (rounded half up), limited to the client.
  bool OutlinePixels(int& l, int& t, int& r, int& b) const;

  int HitTest(int x, int y) const;
  void DragTo(int x, int y);

  void OnLButtonDown(int x, int y);
  void OnMouseMove(bool leftDown, int x, int y);
  void OnLButtonUp();
  void Enable(bool on) { m_enabled = on; }
  bool IsEnabled() const { return m_enabled; }
  // The cursor the last move asks for (a hit kind).
  int CursorKind() const { return m_cursorKind; }

 private:
  int ToMmX(int px) const;
  int ToMmY(int px) const;
  int ToPxX(int mm) const;
  int ToPxY(int mm) const;
  int LayoutWidthMm() const;
  int LayoutHeightMm() const;

  Hooks m_hooks;
  int m_clientW = 0, m_clientH = 0;
  RECT m_layout{};
  bool m_haveLayout = false;
  MmRect m_rect;
  MmRect m_start;
  int m_pressX = 0, m_pressY = 0;
  int m_kind = kOutside;
  int m_cursorKind = kOutside;
  bool m_enabled = true;
};

}  // namespace scanner
