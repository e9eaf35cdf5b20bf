#include "viewer/viewer_image_wnd.h"

#include <algorithm>

#include "app/main_frame.h"
#include "platform/registry/profile.h"
#include "platform/ui/window.h"

namespace {

constexpr UINT kColourControlId = 2000;
constexpr UINT kBinaryControlId = 2001;

}  // namespace

void FitLeadToWindow(CLead& control) {
  wxWindow* window = control.GetWindow();
  const float w = control.GetImageWidth();
  const float h = control.GetImageHeight();
  if (!window || w <= 0 || h <= 0) return;
  const wxSize client = window->GetClientSize();
  if (client.x <= 0 || client.y <= 0) return;
  const float scale = std::min({1.0f, client.x / w, client.y / h});
  const float dw = std::max(1.0f, w * scale);
  const float dh = std::max(1.0f, h * scale);
  control.SetDisplayRect((client.x - dw) / 2, (client.y - dh) / 2, dw, dh);
}

CViewerImageWnd::CViewerImageWnd() = default;

CViewerImageWnd::~CViewerImageWnd() = default;

bool CViewerImageWnd::Create(wxWindow* parent, int id) {
  if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN))
    return false;
  m_grayscale = FrameProfile().GetProfileInt("Browser", "ViewerGrayscaleView", 1) != 0;
  const RECT rect{0, 0, 10, 10};
  const HWND self = platform::ui::GetHwnd(this);
  if (!m_colour.Create(nullptr, WS_CHILD, rect, self, kColourControlId)) return false;
  if (!m_binary.Create(nullptr, WS_CHILD, rect, self, kBinaryControlId)) return false;
  Bind(wxEVT_SIZE, &CViewerImageWnd::OnSize, this);
  Bind(wxEVT_MENU, &CViewerImageWnd::OnFitCommand, this, ID_VIEWER_FIT_WINDOW);
  return true;
}

CLead& CViewerImageWnd::GetVisibleControl() { return m_showBinary ? m_binary : m_colour; }

void CViewerImageWnd::ShowImage() {
  m_showBinary = HasImage() && m_colour.GetBitsPerPixel() == 1;
  if (m_showBinary) m_binary.SetBitmap(m_colour.GetBitmap());
  if (wxWindow* w = m_colour.GetWindow()) w->Show(HasImage() && !m_showBinary);
  if (wxWindow* w = m_binary.GetWindow()) w->Show(m_showBinary);
  FitToWindow();
}

void CViewerImageWnd::FitToWindow() {
  const wxSize client = GetClientSize();
  for (CLead* control : {&m_colour, &m_binary}) {
    if (wxWindow* w = control->GetWindow()) w->SetSize(0, 0, client.x, client.y);
  }
  FitLeadToWindow(GetVisibleControl());
}

void CViewerImageWnd::ClearImage() {
  for (CLead* control : {&m_colour, &m_binary}) {
    if (wxWindow* w = control->GetWindow()) w->Hide();
    control->SetBitmap(0);
  }
  m_showBinary = false;
  m_imageModified = false;
  m_annotationsModified = false;
  FrameProfile().WriteProfileInt("Browser", "ViewerGrayscaleView", m_grayscale ? 1 : 0);
}

void CViewerImageWnd::CreateAnnotationWindows() { Refresh(); }

void CViewerImageWnd::DestroyAnnotationWindows() {
  m_annotations.clear();
  Refresh();
}

void CViewerImageWnd::OnSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize client = GetClientSize();
  for (CLead* control : {&m_colour, &m_binary}) {
    if (wxWindow* w = control->GetWindow()) w->SetSize(0, 0, client.x, client.y);
  }
}

void CViewerImageWnd::OnFitCommand(wxCommandEvent&) { FitToWindow(); }
