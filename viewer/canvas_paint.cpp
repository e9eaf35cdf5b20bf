// The canvas's picture: the visible part of the page with the annotations
// drawn into it, the overlays of the selection and the band, the scroll
// bars and the tool cursors.
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "docfiles/annotation_burn.h"
#include "platform/imaging/canvas.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"

namespace img = platform::imaging;

namespace {
constexpr int kHandle = 12;  // corner handles of a selected annotation
constexpr int kGrow = 6;     // a selected annotation is drawn this much larger

// Whether a reduced page shown through a window of `size` scrolled by
// `origin` is the whole page reduced, as the view rendering takes it (the
// source rectangle it would cut out is the page). Then the page reduced
// once, with white beyond it, gives the same pixels at every repaint.
bool WholePageInView(int pageWidth, int pageHeight, double zoom, const wxPoint& origin,
                     const wxSize& size) {
  if (!(zoom > 0 && zoom < 1.0) || size.x <= 0 || size.y <= 0) return false;
  const int scrollX = std::max(0, -origin.x), scrollY = std::max(0, -origin.y);
  if (static_cast<int>(scrollX / zoom) != 0 || static_cast<int>(scrollY / zoom) != 0) return false;
  return static_cast<int>(std::ceil(size.x / zoom)) + 2 >= pageWidth &&
         static_cast<int>(std::ceil(size.y / zoom)) + 2 >= pageHeight;
}

// The whole page reduced for `zoom`, two pixels wider and higher than the
// reduction can come out, white there.
int ReduceWholePage(img::CImage& page, double zoom, img::CImage& out) {
  return RenderViewport(page, zoom, 0, 0, static_cast<int>(page.Width() * zoom) + 2,
                        static_cast<int>(page.Height() * zoom) + 2, false, out);
}
}  // namespace

double FitZoom(int id, const wxSize& client, double hbar, double vbar, double pageWidth,
               double pageHeight) {
  const double W = client.x, H = client.y + 14.0;
  const double w = pageWidth, h = pageHeight;
  const double byWidth = (W / w) * h > H ? (W - hbar) / w : W / w;
  const double byHeight = W < w ? (H - vbar) / h : H / h;
  if (id == 3012 || id == 3049) return byWidth;
  if (id == 3013 || id == 3050) return byHeight;
  return std::min(byWidth, byHeight);
}

FittedViewMaker CViewerImageWnd::MakeFittedViewMaker() {
  const wxSize client = GetClientSize();
  if (m_browseView || client.x <= 0 || client.y <= 0) return {};
  const double hbar = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
  const double vbar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  return [client, hbar, vbar](img::CImage& page, CFittedView& out) {
    // Black-and-white pages keep their own grey reduction.
    if (page.Empty() || page.Bits() == 1) return;
    const double zoom = FitZoom(3048, client, hbar, vbar, page.Width(), page.Height());
    // The area the layout gives the page at that zoom, from its corner.
    const wxSize area(std::min(static_cast<int>(page.Width() * zoom), client.x),
                      std::min(static_cast<int>(page.Height() * zoom), client.y));
    if (!WholePageInView(page.Width(), page.Height(), zoom, wxPoint(0, 0), area)) return;
    if (ReduceWholePage(page, zoom, out.view) != 0) return;
    out.zoom = zoom;
    out.pageWidth = page.Width();
    out.pageHeight = page.Height();
  };
}

void CViewerImageWnd::AdoptFittedView(CFittedView&& fitted) {
  if (fitted.view.Empty() || !HasImage() || fitted.zoom != m_zoom ||
      fitted.pageWidth != static_cast<int>(m_imageCtrl.GetImageWidth()) ||
      fitted.pageHeight != static_cast<int>(m_imageCtrl.GetImageHeight()))
    return;
  m_fitted = std::move(fitted.view);
  m_fittedVersion = m_imageCtrl.ImageVersion();
  m_fittedZoom = m_zoom;
}

// A page wholly in view is reduced once per page and zoom (or handed over
// already reduced by the read-ahead) instead of at every repaint.
bool CViewerImageWnd::UsesFittedView(const wxSize& size) {
  img::CImage& page = m_imageCtrl.Engine().Image();
  if (!WholePageInView(page.Width(), page.Height(), m_zoom, m_origin, size)) {
    m_fitted = img::CImage();
    return false;
  }
  if (m_fitted.Empty() || m_fittedVersion != m_imageCtrl.ImageVersion() || m_fittedZoom != m_zoom) {
    m_fitted = img::CImage();
    if (ReduceWholePage(page, m_zoom, m_fitted) != 0) return false;
    m_fittedVersion = m_imageCtrl.ImageVersion();
    m_fittedZoom = m_zoom;
  }
  return true;
}

// The bars always show (so that the client size does not change with the
// zoom) and scroll the page when it is larger than the window.
void CViewerImageWnd::UpdateScrollBars() {
  const int sw = HasImage() ? static_cast<int>(m_imageCtrl.GetImageWidth() * m_zoom) : 0;
  const int sh = HasImage() ? static_cast<int>(m_imageCtrl.GetImageHeight() * m_zoom) : 0;
  SetScrollbar(wxHORIZONTAL, -m_origin.x, m_area.width, sw > m_area.width ? sw : 0);
  SetScrollbar(wxVERTICAL, -m_origin.y, m_area.height, sh > m_area.height ? sh : 0);
}

void CViewerImageWnd::OnScroll(wxScrollWinEvent& event) {
  const bool horizontal = event.GetOrientation() == wxHORIZONTAL;
  const int page = horizontal ? m_area.width : m_area.height;
  int pos = horizontal ? -m_origin.x : -m_origin.y;
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_SCROLLWIN_LINEUP)
    pos -= 32;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN)
    pos += 32;
  else if (type == wxEVT_SCROLLWIN_PAGEUP)
    pos -= page;
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
    pos += page;
  else if (type == wxEVT_SCROLLWIN_TOP)
    pos = 0;
  else if (type == wxEVT_SCROLLWIN_BOTTOM)
    pos = 1 << 30;
  else if (type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_THUMBRELEASE)
    pos = event.GetPosition();
  SetOrigin(horizontal ? wxPoint(-pos, m_origin.y) : wxPoint(m_origin.x, -pos));
}

// The cursor of the tool over the page; over a link annotation the drag
// tool shows that it can be opened.
void CViewerImageWnd::UpdateCursor(const wxPoint& p) {
  wxStockCursor cursor = wxCURSOR_ARROW;
  CAnnotationWnd* a = m_area.Contains(p) ? AnnotationAt(p) : nullptr;
  if (!m_area.Contains(p) || HasCapture()) {
    cursor = wxCURSOR_ARROW;
  } else if (m_tool == ToolDrag) {
    cursor = a && a->m_kind == ANNOTATION_URL_TEXT ? wxCURSOR_HAND : wxCURSOR_SIZING;
  } else if (m_tool == ToolZoom) {
    cursor = wxCURSOR_MAGNIFIER;
  } else if (m_tool == ToolSelectAnnotation) {
    cursor = a && !m_editing ? wxCURSOR_HAND : wxCURSOR_ARROW;
  } else if (m_tool == ToolArrow) {
    cursor = wxCURSOR_PENCIL;
  } else {
    cursor = wxCURSOR_CROSS;
  }
  if (cursor != m_cursor) {
    m_cursor = cursor;
    SetCursor(wxCursor(cursor));
  }
}

// ---- painting ----

wxImage CViewerImageWnd::RenderPicture(const wxSize& size) {
  wxImage out(std::max(size.x, 1), std::max(size.y, 1), false);
  if (!HasImage() || size.x <= 0 || size.y <= 0) return out;
  img::CImage& view = m_view;
  img::CImage& page = m_imageCtrl.Engine().Image();
  if (page.Bits() == 1 && m_greyView && m_zoom < m_greyThreshold) {
    // Zoomed out, a black-and-white page is shown as its grey reduction,
    // made once per zoom in the display control and then only scrolled.
    if (m_displayCtrl.GetBitmap() == 0 || m_greyVersion != m_imageCtrl.ImageVersion() ||
        m_greyZoom != m_zoom) {
      img::CImage reduced;
      const int w = std::max(1, static_cast<int>(page.Width() * m_zoom));
      const int h = std::max(1, static_cast<int>(page.Height() * m_zoom));
      if (RenderViewport(page, m_zoom, 0, 0, w, h, true, reduced) != 0) return out;
      m_displayCtrl.Engine().PutImage(std::move(reduced));
      m_displayCtrl.ImageChanged();
      m_greyVersion = m_imageCtrl.ImageVersion();
      m_greyZoom = m_zoom;
    }
    if (RenderViewport(m_displayCtrl.Engine().Image(), 1.0, -m_origin.x, -m_origin.y, size.x,
                       size.y, false, view) != 0)
      return out;
  } else if (UsesFittedView(size)) {
    if (RenderViewport(m_fitted, 1.0, 0, 0, size.x, size.y, false, view) != 0) return out;
  } else if (RenderViewport(page, m_zoom, -m_origin.x, -m_origin.y, size.x, size.y, false, view) !=
             0) {
    return out;
  }
  // Annotations are drawn by the canvas into its picture: the toolkit
  // cannot show transparent child windows over it.
  std::vector<std::pair<CAnnotationWnd*, img::CanvasRect>> visible;
  if (!m_annotationsHidden) {
    for (int i = 0; i < m_windowCount; ++i) {
      CAnnotationWnd* a = m_annotations[i];
      if (a->m_deleted || !a->m_created || a == m_editing) continue;
      a->m_zoom = m_zoom;
      const wxRect r = AnnotationWindowRect(a);
      const img::CanvasRect cr{r.x - m_area.x, r.y - m_area.y, r.x - m_area.x + r.width,
                               r.y - m_area.y + r.height};
      if (cr.right <= cr.left || cr.bottom <= cr.top || cr.right <= 0 || cr.bottom <= 0 ||
          cr.left >= size.x || cr.top >= size.y)
        continue;
      visible.emplace_back(a, cr);
    }
  }
  if (!visible.empty()) {
    img::CImageCanvas canvas(view);
    for (const auto& [a, cr] : visible)
      DrawAnnotationInRect(canvas, a->ToItem(), cr, a->ScreenFontTenths());
    canvas.Commit();
  }
  ViewportToWx(view, out);
  return out;
}

wxBitmap CViewerImageWnd::RenderForTest() {
  wxBitmap bitmap(GetClientSize().x, GetClientSize().y, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (HasImage()) dc.DrawBitmap(wxBitmap(RenderPicture(m_area.GetSize())), m_area.GetPosition());
  return bitmap;
}

void CViewerImageWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (!HasImage()) return;
  // A sunken frame around the page.
  const wxRect frame = wxRect(m_area).Inflate(1);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(wxColour(0x80, 0x80, 0x80)));
  dc.DrawLine(frame.GetLeft(), frame.GetBottom(), frame.GetLeft(), frame.GetTop());
  dc.DrawLine(frame.GetLeft(), frame.GetTop(), frame.GetRight(), frame.GetTop());
  dc.SetPen(wxPen(wxColour(0xC0, 0xC0, 0xC0)));
  dc.DrawLine(frame.GetRight(), frame.GetTop(), frame.GetRight(), frame.GetBottom());
  dc.DrawLine(frame.GetLeft(), frame.GetBottom(), frame.GetRight() + 1, frame.GetBottom());
  dc.DrawBitmap(wxBitmap(RenderPicture(m_area.GetSize())), m_area.GetPosition());
  // Overlays: the selection's handles, the drag frame and the band.
  if (m_selected && !m_selected->m_deleted) {
    const wxRect r = AnnotationWindowRect(m_selected).Inflate(kGrow);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    for (const wxPoint& c : {r.GetTopLeft(), wxPoint(r.GetRight() - kHandle + 1, r.y),
                             wxPoint(r.x, r.GetBottom() - kHandle + 1),
                             wxPoint(r.GetRight() - kHandle + 1, r.GetBottom() - kHandle + 1)})
      dc.DrawRectangle(c.x, c.y, kHandle, kHandle);
  }
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
  if (m_gesture == kGestureAnnotation && m_dragStarted) dc.DrawRectangle(m_dragRect);
  if (m_gesture == kGestureBand && m_bandEnd != wxPoint(-1, -1)) {
    if (m_tool == ToolArrow)
      dc.DrawLine(m_pressPoint, m_bandEnd);
    else
      dc.DrawRectangle(BandRect());
  }
}
