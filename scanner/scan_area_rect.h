// One numbered scan area of the preview window: its rectangle in document
// units, how it is shown at a zoom and scroll position, and the handles by
// which the mouse resizes or moves it.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>

namespace scanner {

struct DocRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  void Normalise();
};

class CScanAreaRect {
 public:
  enum : int { kNone = -1, kMove = 8 };
  static constexpr int kMinSize = 10;

  DocRect rect;
  int number = 0;
  bool selected = false;
  bool automatic = false;  // red instead of blue
  bool reference = false;  // green, never edited

  void SetView(int zoom, wxPoint offset, int docWidth, int docHeight);
  // The rectangle in client pixels.
  wxRect Shown() const { return m_shown; }
  // 0-7 a handle (selected areas only), 8 inside, -1 outside.
  int HitTest(int x, int y) const;
  bool BeginDrag(int x, int y);
  // True when the shown rectangle changed.
  bool DragTo(int x, int y);
  void EndDrag();
  void ClampToBounds(bool keepSize);
  void Layout();
  wxRect Handle(int i) const { return m_handles[i]; }
  int DragKind() const { return m_kind; }
  void SetDragKind(int kind) { m_kind = kind; }
  wxColour Colour(bool locked, bool autoMode) const;

 private:
  int ToDocX(int x) const { return (x - m_offset.x) * m_zoom; }
  int ToDocY(int y) const { return (y - m_offset.y) * m_zoom; }

  int m_zoom = 6;
  wxPoint m_offset;
  int m_docW = 0, m_docH = 0;
  wxRect m_shown;
  wxRect m_handles[8];
  DocRect m_start;
  wxPoint m_press;
  int m_kind = kNone;
};

}  // namespace scanner
