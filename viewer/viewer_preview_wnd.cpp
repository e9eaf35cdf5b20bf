/*
 * Shows the page held in m_source, scaled by m_zoom and shifted by m_origin. LoadPage and
 * ShowLoadedPage both lead to ShowSource, which burns the annotations at once or by timer and then
 * fits the page. Fits, zooms and drags first draw a quick picture, and a one-shot timer later
 * switches to the smooth one where that view applies. OnPaint has RenderPicture produce just the
 * visible part, and draws nothing but white while there is no bitmap or the zoom is 0.
 */
#include "viewer/viewer_preview_wnd.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "docfiles/annotation_burn.h"
#include "resources/quillary/command_ids.h"
#include "store/filing_store.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"

namespace img = platform::imaging;
namespace cmd = resources::cmd;

namespace {
// One handler receives the ticks of all three timers and tells them apart by these ids.
constexpr int kSmoothTimer = 12, kDragTimer = 13, kBurnTimer = 14;
}

CViewerPreviewWnd::CViewerPreviewWnd(wxWindow* parent, CViewerImageWnd* canvas, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_canvas(canvas),
      m_smoothTimer(this, kSmoothTimer),
      m_dragTimer(this, kDragTimer),
      m_burnTimer(this, kBurnTimer) {
  // wxAutoBufferedPaintDC in OnPaint requires this background style; it also avoids a separate
  // erase before painting.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CViewerPreviewWnd::OnPaint, this);
  Bind(wxEVT_SIZE, &CViewerPreviewWnd::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CViewerPreviewWnd::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &CViewerPreviewWnd::OnMouse, this);
  Bind(wxEVT_MOTION, &CViewerPreviewWnd::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &CViewerPreviewWnd::OnMouse, this);
  Bind(wxEVT_TIMER, &CViewerPreviewWnd::OnTimer, this);
}

CViewerPreviewWnd::~CViewerPreviewWnd() {
  KillZoomTimers();
  m_burnTimer.Stop();
}

void CViewerPreviewWnd::KillZoomTimers() {
  m_smoothTimer.Stop();
  m_dragTimer.Stop();
}

void CViewerPreviewWnd::Clear() {
  KillZoomTimers();
  m_burnTimer.Stop();
  m_display.SetBitmap(0);
  m_source.SetBitmap(0);
  // Key 0 stands for no canvas page, so the next LoadPage with any other key loads again;
  // LoadPage(0) would return at once.
  m_key = 0;
  m_burned = false;
  Refresh(false);
}

void CViewerPreviewWnd::BurnAnnotations(CLead& control) {
  // Without a positive item number or an open database the page simply stays without annotations.
  // The item must therefore be set before the page is loaded, as deep pages are burned during
  // loading.
  if (m_itemNo <= 0) return;
  CDesktopDb& db = m_db ? *m_db : TheFilingStore().Db();
  if (!db.IsOpen()) return;
  BurnStoredAnnotations(control, db, m_itemNo, 1.0f);
}

void CViewerPreviewWnd::LoadPage(int key) {
  if (key == m_key || !m_canvas || !m_canvas->HasImage()) return;
  m_key = key;
  m_source.SetBitmap(m_canvas->GetImageCtrl().GetBitmap());
  ShowSource();
}

void CViewerPreviewWnd::ShowLoadedPage() {
  // The page did not come from the canvas: the next LoadPage takes the
  // canvas's page whatever its key.
  m_key = 0;
  if (m_source.GetBitmap() == 0) {
    Clear();
    return;
  }
  ShowSource();
}

void CViewerPreviewWnd::ShowSource() {
  KillZoomTimers();
  m_burnTimer.Stop();
  m_zoom = 0;
  m_burned = false;
  // Recorded before burning can raise the depth. A 1-bit page thus keeps counting as 1-bit in
  // UsesSmoothView and in the grey view command, even once the source is 24-bit.
  m_bits = m_source.GetBitsPerPixel();
  if (m_bits >= 16) {
    BurnAnnotations(m_source);
    // Says that the burning step has run, not that anything was drawn: BurnAnnotations may have
    // returned early.
    m_burned = true;
  } else {
    // Coloured annotations need a colour page; the conversion waits for
    // the first paint of the page itself.
    m_burnTimer.StartOnce(10);
  }
  FitToWindow();
}

void CViewerPreviewWnd::FitToWindow() { Fit(kFitWindow); }
void CViewerPreviewWnd::FitWidth() { Fit(kFitWidth); }
void CViewerPreviewWnd::FitHeight() { Fit(kFitHeight); }

void CViewerPreviewWnd::Fit(FitKind kind) {
  const wxSize client = GetClientSize();
  // If the window has no size yet, a fresh page keeps zoom 0 and isn't painted; OnSize fits it
  // once there is room.
  if (client.x <= 0 || client.y <= 0 || m_source.GetBitmap() == 0) return;
  KillZoomTimers();
  const double W = client.x, H = client.y;
  // A 1000 x 2000 page in a 500 x 500 window gets min(0.5, 0.25, 8) = 0.25 as a whole page, but
  // 0.5 when fitted to width. A 50 x 50 page in 800 x 600 is held at 8, a cap the width and height
  // fits don't have.
  const double w = m_source.GetImageWidth(), h = m_source.GetImageHeight();
  switch (kind) {
    case kFitWidth:
      m_zoom = W / w;
      break;
    case kFitHeight:
      m_zoom = H / h;
      break;
    default:
      // The whole page is never shown larger than the largest zoom step.
      m_zoom = std::min({W / w, H / h, 8.0});
      break;
  }
  // A fit starts at the page's top-left corner.
  m_origin = wxPoint(0, 0);
  m_smooth = false;
  if (UsesSmoothView()) m_smoothTimer.StartOnce(500);
  Refresh(false);
}

// A spread overrides everything else. After that a 1-bit page follows the canvas's grey view,
// other depths the setting; a missing canvas or unset callback counts as smooth.
bool CViewerPreviewWnd::UsesSmoothView() const {
  if (inSpread && inSpread()) return true;
  if (m_bits == 1) return !m_canvas || m_canvas->IsGreyView();
  return !showEffect || showEffect();
}

void CViewerPreviewWnd::ViewModeChanged() {
  // Zoom and position stay; only the way the page is reduced changes.
  KillZoomTimers();
  m_smooth = false;
  if (UsesSmoothView()) m_smoothTimer.StartOnce(500);
  Refresh(false);
}

bool CViewerPreviewWnd::OnViewCommand(int id) {
  switch (id) {
    case cmd::ID_MENU_FIT_WINDOW:
    case cmd::ID_IMAGE_FIT_WINDOW:
      FitToWindow();
      return true;
    case cmd::ID_MENU_FIT_WIDTH:
    case cmd::ID_IMAGE_FIT_WIDTH:
      FitWidth();
      return true;
    case cmd::ID_MENU_FIT_HEIGHT:
    case cmd::ID_IMAGE_FIT_HEIGHT:
      FitHeight();
      return true;
    case cmd::ID_IMAGE_GREY_VIEW:
      // True is returned even if the grey view can't be switched: the result says the command
      // belongs to this pane, not that it had an effect.
      if (IsViewCommandEnabled(id) && m_canvas) {
        m_canvas->SetGreyView(!m_canvas->IsGreyView());
        ViewModeChanged();
      }
      return true;
    default:
      return false;
  }
}

bool CViewerPreviewWnd::IsViewCommandEnabled(int id, bool* checked) const {
  // Cleared first, so that every early return leaves the check mark off.
  if (checked) *checked = false;
  if (!HasImage()) return false;
  switch (id) {
    case cmd::ID_MENU_FIT_WINDOW:
    case cmd::ID_IMAGE_FIT_WINDOW:
    case cmd::ID_MENU_FIT_WIDTH:
    case cmd::ID_IMAGE_FIT_WIDTH:
    case cmd::ID_MENU_FIT_HEIGHT:
    case cmd::ID_IMAGE_FIT_HEIGHT:
      return true;
    case cmd::ID_IMAGE_GREY_VIEW:
      if (m_bits != 1 || !m_canvas) return false;
      if (checked) *checked = m_canvas->IsGreyView();
      return true;
    default:
      return false;
  }
}

void CViewerPreviewWnd::ZoomBy(bool in) {
  if (m_source.GetBitmap() == 0) return;
  const double next = NextZoomStep(m_zoom, in);
  if (next == m_zoom) return;  // at the first or last step the zoom stays, quietly
  KillZoomTimers();
  m_zoom = next;
  m_smooth = false;
  // The limits depend on the zoom, so clamping has to follow the change of m_zoom.
  ClampOrigin();
  // Started even in the direct view; OnTimer checks UsesSmoothView before it switches.
  m_smoothTimer.StartOnce(500);
  Refresh(false);
}

void CViewerPreviewWnd::PanBy(int dx, int dy) {
  m_origin += wxPoint(dx, dy);
  ClampOrigin();
  Refresh(false);
}

void CViewerPreviewWnd::ClampOrigin() {
  const wxSize client = GetClientSize();
  const int sw = static_cast<int>(m_source.GetImageWidth() * m_zoom);
  const int sh = static_cast<int>(m_source.GetImageHeight() * m_zoom);
  // The origin is zero or negative, the page's offset to the left and up. A page 1000 wide in a
  // 400-wide window allows -600 to 0, so -700 becomes -600; a page narrower than the window is
  // held at 0.
  m_origin.x = std::max(std::min(m_origin.x, 0), std::min(0, client.x - sw));
  m_origin.y = std::max(std::min(m_origin.y, 0), std::min(0, client.y - sh));
}

void CViewerPreviewWnd::OnTimer(wxTimerEvent& event) {
  switch (event.GetId()) {
    case kBurnTimer:
      if (!m_burned && m_source.GetBitmap() != 0) {
        // The depth must be raised before burning, or coloured annotations would have no colours
        // to be drawn in.
        m_source.ConvertColorDepth(24, 4, 0, 0);
        BurnAnnotations(m_source);
        m_burned = true;
        Refresh(false);
      }
      break;
    case kSmoothTimer:
    case kDragTimer:
      // Checked again because the view mode may have changed while the timer ran.
      if (UsesSmoothView()) {
        m_smooth = true;
        Refresh(false);
      }
      break;
    default:
      break;
  }
}

void CViewerPreviewWnd::OnSize(wxSizeEvent& event) {
  // A resize gives up the current zoom and position in favour of the whole-page fit.
  if (m_source.GetBitmap() != 0) FitToWindow();
  event.Skip();
}

void CViewerPreviewWnd::OnMouse(wxMouseEvent& event) {
  if (event.GetWheelRotation() != 0) {
    // Each wheel event moves the page 32 pixels whatever its rotation; turning up moves the page
    // down until ClampOrigin stops it at the top.
    PanBy(0, event.GetWheelRotation() > 0 ? 32 : -32);
  } else if (event.LeftDown()) {
    if (!m_panDrag.Begin(this)) return;
    m_press = event.GetPosition();
    // The drag is worked out from this starting origin, not added up step by step: pressed at x =
    // 100 with origin -50, a pointer at 90 gives -60. CancelPan also returns to it.
    m_pressOrigin = m_origin;
  } else if (event.LeftUp()) {
    if (m_press.x < 0) return;
    // A negative x marks that no pan is under way; from here on CancelPan does nothing.
    m_press = wxPoint(-1, -1);
    if (!m_panDrag.End()) return;
    if (UsesSmoothView()) m_dragTimer.StartOnce(500);
  } else if (event.Dragging() && m_press.x >= 0) {
    m_origin = m_pressOrigin + (event.GetPosition() - m_press);
    m_smooth = false;
    ClampOrigin();
    Refresh(false);
  }
}

void CViewerPreviewWnd::CancelPan() {
  if (m_press.x < 0) return;
  m_press = wxPoint(-1, -1);
  m_origin = m_pressOrigin;
  ClampOrigin();
  Refresh(false);
  if (UsesSmoothView()) m_dragTimer.StartOnce(500);
}

wxImage CViewerPreviewWnd::RenderPicture(const wxSize& size) {
  // The image starts with its pixels unset, so every path below has to fill it. The size is raised
  // to at least 1 x 1.
  wxImage picture(std::max(size.x, 1), std::max(size.y, 1), false);
  img::CImage view;
  // The smooth picture averages (1-bit pages to grey); the quick one shown
  // while the view changes and the direct view pick pixels.
  const bool resample = m_smooth && UsesSmoothView();
  // Negating the origin turns it into the viewport's start in the zoomed page: origin (-60, -20)
  // begins at (60, 20). A non-zero result is treated as failure and gives a white picture.
  if (m_source.GetBitmap() == 0 || m_zoom <= 0 ||
      RenderViewport(m_source.Engine().Image(), m_zoom, -m_origin.x, -m_origin.y,
                     picture.GetWidth(), picture.GetHeight(), resample, view, !resample) != 0) {
    picture.SetRGB(wxRect(0, 0, picture.GetWidth(), picture.GetHeight()), 255, 255, 255);
    return picture;
  }
  ViewportToWx(view, picture);
  return picture;
}

void CViewerPreviewWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (m_source.GetBitmap() == 0 || m_zoom <= 0) return;
  const wxSize client = GetClientSize();
  const int sw = static_cast<int>(m_source.GetImageWidth() * m_zoom);
  const int sh = static_cast<int>(m_source.GetImageHeight() * m_zoom);
  // The picture covers no more than the client area, and a smaller page is centred: 300 pixels
  // wide in an 800-wide window starts at x = 250.
  const wxSize size(std::min(sw, client.x), std::min(sh, client.y));
  if (size.x <= 0 || size.y <= 0) return;
  const wxPoint at((client.x - size.x) / 2, (client.y - size.y) / 2);
  dc.DrawBitmap(wxBitmap(RenderPicture(size)), at);
}
