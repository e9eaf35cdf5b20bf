#include "viewer/viewer_preview_wnd.h"

#include "platform/ui/window.h"
#include "viewer/viewer_image_wnd.h"

namespace {

constexpr UINT kControlId = 2100;
constexpr UINT kSecondControlId = 2101;
constexpr int kZoomTimer = 12;
constexpr int kScrollTimer = 13;

}  // namespace

CViewerPreviewWnd::CViewerPreviewWnd() = default;

CViewerPreviewWnd::~CViewerPreviewWnd() = default;

bool CViewerPreviewWnd::Create(wxWindow* parent, int id) {
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN))
    return false;
  const RECT rect{0, 0, 10, 10};
  const HWND self = platform::ui::GetHwnd(this);
  if (!m_control.Create(nullptr, WS_CHILD, rect, self, kControlId)) return false;
  if (!m_second.Create(nullptr, 0, rect, nullptr, kSecondControlId)) return false;
  m_zoomTimer.SetOwner(this, kZoomTimer);
  m_scrollTimer.SetOwner(this, kScrollTimer);
  Bind(wxEVT_SIZE, &CViewerPreviewWnd::OnSize, this);
  return true;
}

bool CViewerPreviewWnd::LoadPage(const std::string& path) {
  m_control.SetFlag20(FALSE);
  if (m_control.LoadImageFile(path.c_str(), 0, 1, 1) != 0) {
    Clear();
    return false;
  }
  m_control.EqualizeResolution();
  ShowLoadedPage();
  return true;
}

void CViewerPreviewWnd::ShowLoadedPage() {
  m_second.SetBitmap(m_control.GetBitmap());
  m_pageLoaded = true;
  if (wxWindow* w = m_control.GetWindow()) w->Show();
  FitWindow();
}

void CViewerPreviewWnd::FitWindow() {
  wxWindow* w = m_control.GetWindow();
  if (!w) return;
  const wxSize client = GetClientSize();
  w->SetSize(0, 0, client.x, client.y);
  FitLeadToWindow(m_control);
  const float iw = m_control.GetImageWidth();
  if (iw > 0) m_zoomPercent = static_cast<int>(m_control.GetDisplayWidth() * 100 / iw + 0.5f);
}

void CViewerPreviewWnd::Clear() {
  KillZoomTimers();
  if (wxWindow* w = m_control.GetWindow()) w->Hide();
  m_control.SetBitmap(0);
  m_second.SetBitmap(0);
  m_pageItemNo = 0;
  m_pageLoaded = false;
  Refresh();
}

void CViewerPreviewWnd::KillZoomTimers() {
  m_zoomTimer.Stop();
  m_scrollTimer.Stop();
}

void CViewerPreviewWnd::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (HasImage()) FitWindow();
}
