/*
 * Converts between GDI-style colours and rectangles and the toolkit's, fills and frames areas, and
 * measures CP932 text. The frames of CXorFrames are a list, not pixels: toggling one edits the
 * list and asks for a repaint, and it shows or goes when the window's paint handler calls
 * PaintFrames. Both text functions first find where whole characters end, cut the string there,
 * and only then convert it for measuring.
 */
#include "platform/ui/draw.h"

#include <wx/pen.h>

#include <algorithm>

#include "platform/text/cp932.h"
#include "platform/ui/wx_text.h"

namespace platform::ui {

wxColour ToWxColour(COLORREF colour) {
  return wxColour(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

COLORREF FromWxColour(const wxColour& colour) {
  return RGB(colour.Red(), colour.Green(), colour.Blue());
}

wxRect ToWxRect(const RECT& rect) {
  // RECT's right and bottom lie just outside the area, so the differences are the size: 2,3,10,8
  // becomes 8 wide and 5 high at 2,3.
  return wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

RECT FromWxRect(const wxRect& rect) {
  return RECT{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

void FillSolidRect(wxDC& dc, const RECT& rect, COLORREF colour) {
  // Without the transparent pen the DC's current pen would outline the area in its own colour. Pen
  // and brush stay changed in the DC afterwards.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(ToWxColour(colour)));
  dc.DrawRectangle(ToWxRect(rect));
}

void FillGradientRect(wxDC& dc, const RECT& rect, COLORREF c1, COLORREF c2, bool horizontal) {
  const wxRect area = ToWxRect(rect);
  if (area.width <= 0 || area.height <= 0) return;
  dc.GradientFillLinear(area, ToWxColour(c1), ToWxColour(c2), horizontal ? wxEAST : wxSOUTH);
}

void Draw3dRect(wxDC& dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return;
  // As the system draws it: filled one-pixel strips, the bottom-right ones
  // covering the last pixel of the top and left edges.
  FillSolidRect(dc, RECT{rect.left, rect.top, rect.right - 1, rect.top + 1}, topLeft);
  FillSolidRect(dc, RECT{rect.left, rect.top, rect.left + 1, rect.bottom - 1}, topLeft);
  // For 0,0,10,6 this strip takes column 9 from row 0 and the next one row 5 from column 0: the
  // two corners the first strips stop short of.
  FillSolidRect(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
  FillSolidRect(dc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
}

void EnableDoubleBuffering(wxWindow* window) { window->SetBackgroundStyle(wxBG_STYLE_PAINT); }

// ---------------------------------------------------------------------------
// XOR frames

namespace {

bool SameFrame(const CXorFrames::Frame& a, const RECT& r, int thickness) {
  return a.rect.left == r.left && a.rect.top == r.top && a.rect.right == r.right &&
         a.rect.bottom == r.bottom && a.thickness == thickness;
}

bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

void CXorFrames::XorRect(const RECT& rect, int thickness) {
  if (IsEmptyRect(rect)) return;
  // Clamped before the search, so that thickness 0 and 1 name the same frame and toggle each
  // other.
  thickness = std::max(1, thickness);
  auto it = std::find_if(m_frames.begin(), m_frames.end(),
                         [&](const Frame& f) { return SameFrame(f, rect, thickness); });
  Frame frame{rect, thickness};
  if (it != m_frames.end()) {
    m_frames.erase(it);
  } else {
    m_frames.push_back(frame);
  }
  // Needed after a removal too: only a repaint without the frame takes it off the window.
  Invalidate(frame);
}

void CXorFrames::MoveRect(const RECT& to, const RECT* from, int thickness) {
  // This is a toggle: `from` and its thickness must match a frame in the list exactly, or a frame
  // is added there instead of removed.
  if (from) XorRect(*from, thickness);
  XorRect(to, thickness);
}

void CXorFrames::Clear() {
  for (const Frame& f : m_frames) Invalidate(f);
  m_frames.clear();
}

void CXorFrames::Invalidate(const Frame& frame) {
  if (!m_window) return;
  wxRect area = ToWxRect(frame.rect);
  // The margin makes the repainted area larger than the frame on each side, so no edge of it is
  // left behind. The background is not erased, since the paint handler covers it.
  area.Inflate(frame.thickness + 1);
  m_window->RefreshRect(area, false);
}

void CXorFrames::PaintFrames(wxDC& dc) const {
  // Light and dark dashes, so that a frame shows on any content, as an
  // inverted line does.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  for (const Frame& f : m_frames) {
    for (int i = 0; i < f.thickness; ++i) {
      // Each pass draws an outline one pixel further in: 10 x 10 with thickness 2 gives outlines
      // of 10 x 10 and 8 x 8. A rectangle 4 wide with thickness 3 stops after two, the third
      // having no width.
      const wxRect r = ToWxRect(f.rect).Deflate(i);
      if (r.width <= 0 || r.height <= 0) break;
      dc.SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_SOLID));
      dc.DrawRectangle(r);
      dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
      dc.DrawRectangle(r);
    }
  }
}

// ---------------------------------------------------------------------------
// Text

namespace {

// Byte offsets where each whole character ends; a trailing lone lead byte
// is not a character.
std::vector<size_t> CharacterEnds(std::string_view s) {
  // A single byte, a two-byte character and a lone lead byte, four bytes in all, give the ends 1
  // and 3.
  std::vector<size_t> ends;
  for (size_t i = 0; i < s.size();) {
    if (text::IsLeadByte(static_cast<unsigned char>(s[i]))) {
      if (i + 1 >= s.size()) break;
      i += 2;
    } else {
      ++i;
    }
    ends.push_back(i);
  }
  return ends;
}

SIZE Extent(wxDC& dc, std::string_view whole) {
  // Height comes from the font here, so that an empty prefix still has a line's height.
  if (whole.empty()) return SIZE{0, dc.GetCharHeight()};
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(ToWx(whole), &w, &h);
  return SIZE{w, h};
}

}  // namespace

SIZE GetTextExtent(wxDC& dc, std::string_view cp932) {
  const std::vector<size_t> ends = CharacterEnds(cp932);
  return Extent(dc, cp932.substr(0, ends.empty() ? 0 : ends.back()));
}

int GetTextFit(wxDC& dc, std::string_view cp932, int maxExtent, SIZE* size) {
  const std::vector<size_t> ends = CharacterEnds(cp932);
  const wxString text = ToWx(cp932.substr(0, ends.empty() ? 0 : ends.back()));
  size_t fit = 0;
  wxArrayInt widths;
  // Partial extents are cumulative: widths[i] is the width of the first i + 1 characters, kerning
  // and all. Where the conversion gives another number of characters, the indexes would not match
  // the byte ends, so each prefix is measured by itself, which is slower.
  if (text.length() == ends.size() && dc.GetPartialTextExtents(text, widths) &&
      widths.size() == ends.size()) {
    // One toolkit character per CP932 character: the partial extents line
    // up with the character ends.
    while (fit < widths.size() && widths[fit] <= maxExtent) ++fit;
  } else {
    while (fit < ends.size() && Extent(dc, cp932.substr(0, ends[fit])).cx <= maxExtent) ++fit;
  }
  // `fit` counts characters and the result counts bytes: with the ends 1 and 3, a fit of 2 gives 3
  // bytes. Nothing fitting gives 0.
  const size_t bytes = fit == 0 ? 0 : ends[fit - 1];
  if (size) *size = Extent(dc, cp932.substr(0, bytes));
  return static_cast<int>(bytes);
}

}  // namespace platform::ui
