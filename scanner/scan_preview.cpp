/*
 * Draws a page held in memory into a small frame and hands the mouse to the area tracker. SetPage
 * turns the page into an image of its own, so the handle is not needed afterwards. Rendered
 * composes white ground, scaled page and scan rectangle off screen, and OnPaint only copies the
 * result to the window. The tracker holds the rectangle, so each mouse event goes to it first and
 * a repaint then shows its new state.
 */
#include "scanner/scan_preview.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <algorithm>

#include "platform/imaging/global_memory.h"
#include "platform/scan/dib.h"

namespace scanner {

wxImage DibToImage(HGLOBAL dib) {
  auto* h = dib ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
  if (!h) return wxImage();
  const int w = h->biWidth, hgt = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  const int bits = h->biBitCount;
  wxImage image;
  if ((bits == 1 || bits == 8 || bits == 24) && w > 0 && hgt > 0) {
    image.Create(w, hgt, false);
    const auto* palette = reinterpret_cast<const std::uint8_t*>(h) + h->biSize;
    const std::uint8_t* data = platform::scan::DibBits(h);
    const std::uint32_t stride = platform::scan::DibStride(w, bits);
    unsigned char* out = image.GetData();
    for (int y = 0; y < hgt; ++y) {
      // A positive height means the rows are stored from the bottom: with 100 rows, image row 0 is
      // read from stored row 99. A negative height means they are stored from the top.
      const std::uint8_t* row = data + stride * static_cast<std::uint32_t>(h->biHeight < 0 ? y : hgt - 1 - y);
      for (int x = 0; x < w; ++x) {
        unsigned char* px = out + (static_cast<size_t>(y) * w + x) * 3;
        if (bits == 24) {
          px[0] = row[x * 3 + 2], px[1] = row[x * 3 + 1], px[2] = row[x * 3];
          continue;
        }
        // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is bit 5 of byte 1.
        int index = bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
        const std::uint8_t* q = palette + index * 4;  // blue, green, red, 0
        px[0] = q[2], px[1] = q[1], px[2] = q[0];
      }
    }
  }
  GlobalUnlock(dib);
  return image;
}

CScanPreview::CScanPreview(wxWindow* parent, int id, const wxSize& client, CAreaTracker& tracker)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN), m_tracker(tracker) {
  SetClientSize(client);
  SetMinClientSize(client);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CScanPreview::OnPaint, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION})
    Bind(type, &CScanPreview::OnMouse, this);
}

void CScanPreview::SetPage(HGLOBAL dib) {
  m_image = DibToImage(dib);
  Refresh();
}

wxImage CScanPreview::Rendered() const {
  const wxSize size = GetClientSize();
  wxBitmap bitmap(size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (m_image.IsOk()) {
    // The scale never exceeds 1, so a small page keeps its size. A 1000 x 1200 page in a 200 x 280
    // frame takes the smaller of 0.2 and 0.233 and is drawn 200 x 240 at the top left.
    double scale = std::min(1.0, std::min(static_cast<double>(size.x) / m_image.GetWidth(),
                                          static_cast<double>(size.y) / m_image.GetHeight()));
    int w = std::max(1, static_cast<int>(m_image.GetWidth() * scale));
    int h = std::max(1, static_cast<int>(m_image.GetHeight() * scale));
    dc.DrawBitmap(wxBitmap(m_image.Scale(w, h, wxIMAGE_QUALITY_NORMAL)), 0, 0);
  }
  int l, t, r, b;
  if (m_tracker.OutlinePixels(l, t, r, b)) {
    // The scan rectangle as an overlay over the picture: a yellow frame,
    // kept one pixel inside the control's edges.
    dc.SetPen(wxPen(wxColour(255, 255, 0), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    l = std::max(l, 1), t = std::max(t, 1);
    r = std::min(r, size.x - 1), b = std::min(b, size.y - 1);
    dc.DrawRectangle(l, t, std::max(1, r - l), std::max(1, b - t));
  }
  // The bitmap has to leave the DC before its pixels are read.
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

void CScanPreview::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(wxBitmap(Rendered()), 0, 0);
}

void CScanPreview::OnMouse(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  if (event.LeftDown()) {
    // With the capture the button release arrives here even when the pointer has left the frame.
    if (!HasCapture()) CaptureMouse();
    m_tracker.OnLButtonDown(p.x, p.y);
  } else if (event.LeftUp()) {
    if (HasCapture()) ReleaseMouse();
    m_tracker.OnLButtonUp();
  } else if (event.Dragging() || event.Moving()) {
    m_tracker.OnMouseMove(event.LeftIsDown(), p.x, p.y);
    static const wxStockCursor cursors[] = {
        wxCURSOR_ARROW,      wxCURSOR_CROSS,      wxCURSOR_SIZENWSE, wxCURSOR_SIZENESW,
        wxCURSOR_SIZENESW,   wxCURSOR_SIZENWSE,   wxCURSOR_SIZEWE,   wxCURSOR_SIZEWE,
        wxCURSOR_SIZENS,     wxCURSOR_SIZENS,     wxCURSOR_SIZING};
    // CursorKind indexes the table and so must stay within 0 to 10. During a drag the cursor keeps
    // its shape.
    if (!event.LeftIsDown()) SetCursor(wxCursor(cursors[m_tracker.CursorKind()]));
  }
  Refresh();
}

}  // namespace scanner
