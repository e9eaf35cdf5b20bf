#include "scanner/scan_preview_wnd.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/utils.h>

#include <algorithm>

#include "scanner/scan_preview.h"

namespace scanner {

namespace {

wxImage Greyed(const wxImage& in) { return in.ConvertToGreyscale(); }

wxImage Binarised(const wxImage& grey, int threshold) {
  wxImage out = grey.Copy();
  unsigned char* p = out.GetData();
  const int level = 128 + threshold;
  for (size_t i = 0, n = static_cast<size_t>(out.GetWidth()) * out.GetHeight(); i < n; ++i) {
    const unsigned char v = p[i * 3] < level ? 0 : 255;
    p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = v;
  }
  return out;
}

}  // namespace

CScanPreviewWnd::CScanPreviewWnd(wxWindow* parent, int id, PreviewHooks hooks)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize,
               wxBORDER_SUNKEN | wxHSCROLL | wxVSCROLL),
      m_hooks(std::move(hooks)),
      m_scrollTimer(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CScanPreviewWnd::OnPaint, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_RIGHT_DOWN})
    Bind(type, &CScanPreviewWnd::OnMouse, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CScanPreviewWnd::OnScroll, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    ClampOffset();
    UpdateScrollBars();
    LayoutAreas();
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { AutoScroll(); });
  Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
}

CScanPreviewWnd::~CScanPreviewWnd() { m_scrollTimer.Stop(); }

void CScanPreviewWnd::CaptureIfShown() {
  if (IsShownOnScreen() && !HasCapture()) CaptureMouse();
}

void CScanPreviewWnd::SetDocumentSize(int width, int height) {
  m_docW = width;
  m_docH = height;
  Rebuild();
}

void CScanPreviewWnd::SetZoom(int d) {
  if (d >= 1 && d <= 6) m_zoom = d;
  Rebuild();
}

void CScanPreviewWnd::SetDisplayMode(int mode) {
  m_mode = mode;
  Rebuild();
}

bool CScanPreviewWnd::SetTool(int tool) {
  if (m_drag > 0) return false;
  m_tool = tool;
  m_drag = 0;
  return true;
}

void CScanPreviewWnd::SetLocked(bool on) {
  m_locked = on;
  Refresh();
}

void CScanPreviewWnd::ShowNumbers(bool on) {
  m_numbers = on;
  Refresh();
}

void CScanPreviewWnd::SetPicture(HGLOBAL dib) {
  wxBusyCursor wait;
  m_source = DibToImage(dib);
  Rebuild();
}

void CScanPreviewWnd::ClearPicture() {
  if (!m_source.IsOk()) return;
  m_source = wxImage();
  m_display = wxImage();
  m_zoom = 6;
  m_displayed = wxSize();
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

void CScanPreviewWnd::Rebuild() {
  m_displayed = wxSize(m_docW / m_zoom, m_docH / m_zoom);
  m_display = wxImage();
  if (m_source.IsOk() && m_displayed.x > 0 && m_displayed.y > 0) {
    // The picture always fills the document, whatever its own pixel size.
    wxImage shown = m_mode == 2 ? m_source : Greyed(m_source);
    if (m_mode == 0) shown = Binarised(shown, 0);
    m_display = shown.Scale(m_displayed.x, m_displayed.y, wxIMAGE_QUALITY_NORMAL);
  }
  UpdateScrollBars();
  ClampOffset();
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

void CScanPreviewWnd::ClampOffset() {
  const wxSize client = GetClientSize();
  if (m_offset.x > 0) m_offset.x = 0;
  if (m_offset.y > 0) m_offset.y = 0;
  if (m_offset.x + m_displayed.x < client.x) m_offset.x = client.x - m_displayed.x;
  if (m_offset.y + m_displayed.y < client.y) m_offset.y = client.y - m_displayed.y;
  // A picture smaller than the window is not scrolled at all.
  if (m_displayed.x <= client.x) m_offset.x = 0;
  if (m_displayed.y <= client.y) m_offset.y = 0;
}

void CScanPreviewWnd::UpdateScrollBars() {
  const wxSize client = GetClientSize();
  if (client.x < m_displayed.x)
    SetScrollbar(wxHORIZONTAL, -m_offset.x, client.x, m_displayed.x);
  else
    SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  if (client.y < m_displayed.y)
    SetScrollbar(wxVERTICAL, -m_offset.y, client.y, m_displayed.y);
  else
    SetScrollbar(wxVERTICAL, 0, 0, 0);
}

void CScanPreviewWnd::LayoutAreas() {
  for (auto* list : {&m_areas, &m_references})
    for (CScanAreaRect& a : *list) a.SetView(m_zoom, m_offset, m_docW, m_docH);
}

void CScanPreviewWnd::OnScroll(wxScrollWinEvent& event) {
  const bool horizontal = event.GetOrientation() == wxHORIZONTAL;
  const wxSize client = GetClientSize();
  const int page = horizontal ? client.x : client.y;
  const int size = horizontal ? m_displayed.x : m_displayed.y;
  int& offset = horizontal ? m_offset.x : m_offset.y;
  const wxEventType t = event.GetEventType();
  if (t == wxEVT_SCROLLWIN_LINEUP) offset += page / 16;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) offset -= page / 16;
  else if (t == wxEVT_SCROLLWIN_PAGEUP) offset += page;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) offset -= page;
  else if (t == wxEVT_SCROLLWIN_TOP) offset = horizontal ? offset : 0;
  else if (t == wxEVT_SCROLLWIN_BOTTOM) offset = page - size;
  else offset = -event.GetPosition();
  offset = std::min(0, std::max(offset, page - size));
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

void CScanPreviewWnd::ScrollBySteps(int dx, int dy) {
  const wxSize client = GetClientSize();
  m_offset.x -= dx * client.x / 20;
  m_offset.y -= dy * client.y / 20;
  m_offset.x = std::min(0, std::max(m_offset.x, client.x - m_displayed.x));
  m_offset.y = std::min(0, std::max(m_offset.y, client.y - m_displayed.y));
  UpdateScrollBars();
  LayoutAreas();
  Refresh();
}

CScanAreaRect* CScanPreviewWnd::Find(int number) {
  for (CScanAreaRect& a : m_areas)
    if (a.number == number) return &a;
  return nullptr;
}

void CScanPreviewWnd::BringToFront(size_t index) {
  CScanAreaRect a = m_areas[index];
  m_areas.erase(m_areas.begin() + static_cast<long>(index));
  m_areas.push_back(a);
}

void CScanPreviewWnd::AddArea(int left, int top, int width, int height, bool automatic) {
  CScanAreaRect a;
  a.rect = DocRect{left, top, left + width, top + height};
  a.number = AreaCount();
  a.automatic = automatic;
  a.SetView(m_zoom, m_offset, m_docW, m_docH);
  m_areas.insert(m_areas.begin(), a);
  SelectArea(a.number);
}

void CScanPreviewWnd::UpdateArea(int n, int left, int top, int width, int height) {
  CScanAreaRect* a = Find(n);
  if (!a) return;
  DocRect& r = a->rect;
  if (left >= 0) {
    const int w = r.Width();
    r.left = left;
    r.right = width >= 0 ? left + width : left + w;
  } else if (width >= 0) {
    r.right = r.left + width;
  }
  if (top >= 0) {
    const int h = r.Height();
    r.top = top;
    r.bottom = height >= 0 ? top + height : top + h;
  } else if (height >= 0) {
    r.bottom = r.top + height;
  }
  a->Layout();
  Refresh();
}

bool CScanPreviewWnd::GetAreaRect(int n, DocRect& out) const {
  for (const CScanAreaRect& a : m_areas)
    if (a.number == n) {
      out = a.rect;
      return true;
    }
  return false;
}

void CScanPreviewWnd::SelectArea(int n) {
  if (n < 0 || n >= AreaCount()) return;
  for (size_t i = 0; i < m_areas.size(); ++i) m_areas[i].selected = m_areas[i].number == n;
  for (size_t i = 0; i < m_areas.size(); ++i)
    if (m_areas[i].number == n) {
      BringToFront(i);
      break;
    }
  Refresh();
}

void CScanPreviewWnd::DeleteArea(int n) {
  if (n < 0 || n >= AreaCount()) return;
  m_areas.erase(std::remove_if(m_areas.begin(), m_areas.end(),
                               [n](const CScanAreaRect& a) { return a.number == n; }),
                m_areas.end());
  const int c = AreaCount();
  const int k = n + 1 < c ? n : n - 1;
  // Numbers above the deleted one close the gap.
  for (CScanAreaRect& a : m_areas)
    if (a.number > k) --a.number;
  if (c > 0 && k >= 0)
    SelectArea(k);
  else
    Refresh();
}

void CScanPreviewWnd::MoveAreaUp(int n) {
  if (n <= 0 || n >= AreaCount()) return;
  for (CScanAreaRect& a : m_areas)
    a.number = a.number == n ? n - 1 : a.number == n - 1 ? n : a.number;
}

void CScanPreviewWnd::MoveAreaDown(int n) {
  if (n < 0 || n >= AreaCount() - 1) return;
  for (CScanAreaRect& a : m_areas)
    a.number = a.number == n ? n + 1 : a.number == n + 1 ? n : a.number;
}

void CScanPreviewWnd::SetReferenceAreas(const std::vector<DocRect>& rects) {
  m_references.clear();
  for (size_t i = 0; i < rects.size(); ++i) {
    CScanAreaRect a;
    a.rect = rects[i];
    a.number = static_cast<int>(i);
    a.reference = true;
    a.SetView(m_zoom, m_offset, m_docW, m_docH);
    m_references.push_back(a);
  }
  Refresh();
}

void CScanPreviewWnd::ClearReferenceAreas(bool repaint) {
  m_references.clear();
  if (repaint) Refresh();
}

wxImage CScanPreviewWnd::Rendered() const {
  const wxSize client = GetClientSize();
  wxBitmap bitmap(std::max(1, client.x), std::max(1, client.y));
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (m_display.IsOk()) dc.DrawBitmap(wxBitmap(m_display), m_offset.x, m_offset.y);
  auto draw = [&](const std::vector<CScanAreaRect>& list) {
    for (const CScanAreaRect& a : list) {
      const wxColour colour = a.Colour(m_locked, false);
      dc.SetPen(wxPen(colour, 1));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      const wxRect r = a.Shown();
      dc.DrawRectangle(wxRect(r).Inflate(1));
      dc.DrawRectangle(wxRect(r).Inflate(2));
      if (a.selected) {
        dc.SetBrush(wxBrush(colour));
        for (int i = 0; i < 8; ++i)
          if (!a.Handle(i).IsEmpty()) dc.DrawRectangle(a.Handle(i));
      }
    }
    if (!m_numbers) return;
    for (const CScanAreaRect& a : list) {
      const wxRect r = a.Shown();
      wxRect box(r.x - 1, r.y - 19, 18, 18);
      if (box.x < m_offset.x) box.x = m_offset.x;
      if (box.y < m_offset.y) box.y = r.y + 1;
      dc.SetPen(wxPen(a.Colour(m_locked, false)));
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.DrawRectangle(box);
      dc.SetTextForeground(a.Colour(m_locked, false));
      dc.DrawLabel(wxString::Format("%2d", a.number + 1), box.Deflate(1), wxALIGN_CENTER);
    }
  };
  draw(m_areas);
  draw(m_references);
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

void CScanPreviewWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(wxBitmap(Rendered()), 0, 0);
}

void CScanPreviewWnd::OnMouse(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  if (event.LeftDown()) OnLeftDown(p);
  else if (event.LeftUp()) OnLeftUp();
  else if (event.RightDown()) OnRightDown(p);
  else if (event.Dragging() || event.Moving()) OnMove(p, event.LeftIsDown());
}

void CScanPreviewWnd::OnRightDown(wxPoint p) {
  if (m_tool == kZoomTool && m_zoom < 6 && m_source.IsOk()) {
    const int old = m_zoom;
    m_zoom = old + 1;
    const wxPoint at(old * (p.x - m_offset.x) / m_zoom, old * (p.y - m_offset.y) / m_zoom);
    Rebuild();
    m_offset = wxPoint(GetClientSize().x / 2 - at.x, GetClientSize().y / 2 - at.y);
    ClampOffset();
    UpdateScrollBars();
    LayoutAreas();
    if (m_hooks.zoomChanged) m_hooks.zoomChanged();
  } else if (m_tool == kMoveTool && m_drag) {
    m_drag = 0;
    if (HasCapture()) ReleaseMouse();
  }
}

void CScanPreviewWnd::OnLeftDown(wxPoint p) {
  m_last = p;
  if (m_tool == kZoomTool) {
    if (m_zoom <= 1 || !m_source.IsOk()) return;
    const int old = m_zoom;
    m_zoom = old - 1;
    const wxPoint at(old * (p.x - m_offset.x) / m_zoom, old * (p.y - m_offset.y) / m_zoom);
    Rebuild();
    m_offset = wxPoint(GetClientSize().x / 2 - at.x, GetClientSize().y / 2 - at.y);
    ClampOffset();
    UpdateScrollBars();
    LayoutAreas();
    Refresh();
    if (m_hooks.zoomChanged) m_hooks.zoomChanged();
    return;
  }
  if (m_tool == kMoveTool) {
    m_drag = 1;
    CaptureIfShown();
    return;
  }
  for (size_t i = m_areas.size(); i-- > 0;) {
    if (m_locked || !m_areas[i].BeginDrag(p.x, p.y)) continue;
    const int n = m_areas[i].number;
    for (CScanAreaRect& a : m_areas) a.selected = a.number == n;
    BringToFront(i);
    m_drag = 1;
    CaptureIfShown();
    if (m_hooks.selected) m_hooks.selected(n);
    Refresh();
    return;
  }
  const int pages = m_hooks.pagesToGo ? m_hooks.pagesToGo() : -1;
  if (m_locked || AreaCount() >= kMaxAreas || (pages != -1 && AreaCount() >= pages)) return;
  for (CScanAreaRect& a : m_areas) a.selected = false;
  m_pressDoc = wxPoint((p.x - m_offset.x) * m_zoom, (p.y - m_offset.y) * m_zoom);
  m_drag = 2;
  CaptureIfShown();
  Refresh();
}

void CScanPreviewWnd::OnMove(wxPoint p, bool leftDown) {
  if (m_tool == kMoveTool) {
    if (m_drag && leftDown) {
      const wxSize client = GetClientSize();
      m_offset += p - m_last;
      m_offset.x = std::min(0, std::max(m_offset.x, client.x - m_displayed.x));
      m_offset.y = std::min(0, std::max(m_offset.y, client.y - m_displayed.y));
      UpdateScrollBars();
      LayoutAreas();
      Refresh();
    }
    SetCursor(wxCursor(wxCURSOR_HAND));
    m_last = p;
    return;
  }
  if (m_tool == kZoomTool) {
    SetCursor(wxCursor(wxCURSOR_MAGNIFIER));
    return;
  }
  m_last = p;
  if (m_drag == 2 && leftDown) {
    const wxPoint doc((p.x - m_offset.x) * m_zoom, (p.y - m_offset.y) * m_zoom);
    if (doc.x == m_pressDoc.x || doc.y == m_pressDoc.y) return;
    CScanAreaRect a;
    a.rect = DocRect{m_pressDoc.x, m_pressDoc.y, doc.x, doc.y};
    a.rect.Normalise();
    a.number = AreaCount();
    a.selected = true;
    a.SetView(m_zoom, m_offset, m_docW, m_docH);
    a.ClampToBounds(false);
    a.Layout();
    const bool right = doc.x > m_pressDoc.x, down = doc.y > m_pressDoc.y;
    a.BeginDrag(a.Shown().x + a.Shown().width / 2, a.Shown().y + a.Shown().height / 2);
    a.SetDragKind(right ? (down ? 2 : 1) : (down ? 3 : 0));
    m_areas.push_back(a);
    m_drag = 1;
    if (m_hooks.added) m_hooks.added(a.rect.left, a.rect.top, a.rect.Width(), a.rect.Height(), "");
    Refresh();
    return;
  }
  if (m_drag == 1 && leftDown && !m_locked && !m_areas.empty()) {
    const wxSize client = GetClientSize();
    if (p.x < 0 || p.y < 0 || p.x >= client.x || p.y >= client.y) {
      AutoScroll();
      if (!m_scrollTimer.IsRunning()) m_scrollTimer.Start(100);
      return;
    }
    m_scrollTimer.Stop();
    CScanAreaRect& a = m_areas.back();
    if (a.DragTo(p.x, p.y)) {
      DocRect r = a.rect;
      r.Normalise();
      if (m_hooks.changed) m_hooks.changed(a.number, r.left, r.top, r.Width(), r.Height(), "");
      Refresh();
    }
    return;
  }
  if (m_locked) return;
  wxStockCursor cursor = wxCURSOR_CROSS;
  for (size_t i = m_areas.size(); i-- > 0;) {
    const int hit = m_areas[i].HitTest(p.x, p.y);
    if (hit < 0) continue;
    static const wxStockCursor kinds[] = {wxCURSOR_SIZENWSE, wxCURSOR_SIZENESW, wxCURSOR_SIZENWSE,
                                          wxCURSOR_SIZENESW, wxCURSOR_SIZENS,   wxCURSOR_SIZEWE,
                                          wxCURSOR_SIZENS,   wxCURSOR_SIZEWE,   wxCURSOR_SIZING};
    cursor = kinds[hit];
    break;
  }
  SetCursor(wxCursor(cursor));
}

void CScanPreviewWnd::AutoScroll() {
  if (m_drag != 1 || m_areas.empty()) {
    m_scrollTimer.Stop();
    return;
  }
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  const wxSize client = GetClientSize();
  if (p.x >= 0 && p.y >= 0 && p.x < client.x && p.y < client.y) {
    m_scrollTimer.Stop();
    return;
  }
  wxPoint step;
  if (p.x < 0) step.x = -p.x / 6;
  if (p.x >= client.x) step.x = (client.x - p.x) / 6;
  if (p.y < 0) step.y = -p.y / 6;
  if (p.y >= client.y) step.y = (client.y - p.y) / 6;
  m_offset += step;
  m_offset.x = std::min(0, std::max(m_offset.x, client.x - m_displayed.x));
  m_offset.y = std::min(0, std::max(m_offset.y, client.y - m_displayed.y));
  LayoutAreas();
  CScanAreaRect& a = m_areas.back();
  if (a.DragTo(std::clamp(p.x, 0, client.x), std::clamp(p.y, 0, client.y)) && m_hooks.changed) {
    DocRect r = a.rect;
    r.Normalise();
    m_hooks.changed(a.number, r.left, r.top, r.Width(), r.Height(), "");
  }
  UpdateScrollBars();
  Refresh();
}

void CScanPreviewWnd::OnLeftUp() {
  if (m_drag == 1 && m_tool == kAreaTool && !m_areas.empty()) m_areas.back().EndDrag();
  m_drag = 0;
  if (HasCapture()) ReleaseMouse();
  m_scrollTimer.Stop();
  Refresh();
}

}  // namespace scanner
