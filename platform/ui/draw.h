// Drawing helpers where the toolkit differs from the system's GDI: colours
// as COLORREF, the two-colour gradient fill, 3-D frames, double-buffered
// painting, XOR-style frames (rubber bands, drag frames) and text extents of
// CP932 strings.
#pragma once

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/window.h>

#include <string_view>
#include <vector>

#include "platform/win/wintypes.h"

namespace platform::ui {

wxColour ToWxColour(COLORREF colour);
COLORREF FromWxColour(const wxColour& colour);
wxRect ToWxRect(const RECT& rect);
RECT FromWxRect(const wxRect& rect);

// Fills the rectangle with one colour (CDC::FillSolidRect).
void FillSolidRect(wxDC& dc, const RECT& rect, COLORREF colour);

// A linear gradient from c1 to c2: top to bottom, or left to right when
// `horizontal` (the system's GradientFill with one rectangle mesh).
void FillGradientRect(wxDC& dc, const RECT& rect, COLORREF c1, COLORREF c2, bool horizontal);

// A one-pixel 3-D frame inside the rectangle: top and left edges in
// `topLeft`, bottom and right edges in `bottomRight` (CDC::Draw3dRect).
void Draw3dRect(wxDC& dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);

// The window paints every pixel itself, through a memory bitmap, and is
// never erased first (WM_ERASEBKGND answered without erasing). Its paint
// handler then uses wxAutoBufferedPaintDC.
void EnableDoubleBuffering(wxWindow* window);

// Frames drawn "in XOR" over a window's own painting. Drawing a frame
// again removes it, as an XOR drawing does; the frames are kept here and
// painted last by the window's paint handler (PaintFrames), so they always
// show over the content and never outside the window.
class CXorFrames {
 public:
  struct Frame {
    RECT rect;
    int thickness;
  };

  explicit CXorFrames(wxWindow* window) : m_window(window) {}

  // Toggles a frame: a one-pixel dotted band (DrawFocusRect) or a thicker
  // frame (drag frames).
  void XorRect(const RECT& rect, int thickness = 1);
  // Removes `from` (when given) and draws `to` (DrawDragRect).
  void MoveRect(const RECT& to, const RECT* from, int thickness = 2);
  // Removes every frame.
  void Clear();
  const std::vector<Frame>& Frames() const { return m_frames; }

  // Paints the frames; the last step of the window's paint handler.
  void PaintFrames(wxDC& dc) const;

 private:
  void Invalidate(const Frame& frame);

  wxWindow* m_window;
  std::vector<Frame> m_frames;
};

// Text extent of a CP932 string in the DC's font (GetTextExtentPoint32).
// A lead byte at the very end is not a character and adds nothing; an empty
// string has width 0 and the font's height.
SIZE GetTextExtent(wxDC& dc, std::string_view cp932);

// The number of bytes of the longest prefix of whole characters whose extent
// is not wider than maxExtent (GetTextExtentExPoint); never ends between a
// lead byte and its trail byte. `size` receives that prefix's extent.
int GetTextFit(wxDC& dc, std::string_view cp932, int maxExtent, SIZE* size = nullptr);

}  // namespace platform::ui
