#include "scanner/toolbar_host.h"

#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "platform/ui/wx_text.h"

namespace scanner {

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

wxBitmap LabelImage(const std::string& label, int size) {
  wxBitmap bitmap(size, size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(*wxGREY_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, size, size);
  dc.SetFont(wxFont(wxFontInfo(size / 3 + 1)));
  const wxString text = ToWx(label);
  const wxSize extent = dc.GetTextExtent(text);
  dc.DrawText(text, (size - extent.x) / 2, (size - extent.y) / 2);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

CToolbarHost::CToolbarHost(wxWindow* parent, int id, std::vector<std::string> images, int imageSize,
                           std::function<std::string(int)> text)
    : wxWindow(parent, id),
      m_images(std::move(images)),
      m_imageSize(imageSize),
      m_text(std::move(text)) {
  m_bar = new wxToolBar(this, id + 1, wxDefaultPosition, wxDefaultSize,
                        wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
  m_bar->SetToolBitmapSize(wxSize(imageSize, imageSize));
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(m_bar, 1, wxEXPAND);
  SetSizer(sizer);
}

int CToolbarHost::IndexOf(int command) const {
  for (size_t i = 0; i < m_buttons.size(); ++i)
    if (m_buttons[i].command == command && m_buttons[i].style != kSeparator)
      return static_cast<int>(i);
  return -1;
}

bool CToolbarHost::SetButtons(const std::vector<int>& ids) {
  if (ids.empty()) return false;
  m_buttons.clear();
  for (size_t i = 0; i < ids.size(); ++i) {
    Button b;
    b.command = ids[i];
    b.image = static_cast<int>(i);
    b.style = ids[i] == 0 ? kSeparator : kButton;
    m_buttons.push_back(b);
  }
  Rebuild();
  return true;
}

void CToolbarHost::SetButtonInfo(int index, int command, int style, int image) {
  if (index < 0 || index >= static_cast<int>(m_buttons.size())) return;
  Button& b = m_buttons[static_cast<size_t>(index)];
  if (style == kSeparator) {
    b.style = kSeparator;
  } else {
    b.command = command;
    b.style = style;
    b.image = image;
  }
  Rebuild();
}

void CToolbarHost::Rebuild() {
  m_bar->ClearTools();
  for (const Button& b : m_buttons) {
    if (b.style == kSeparator) {
      m_bar->AddSeparator();
      continue;
    }
    const std::string label = b.image >= 0 && b.image < static_cast<int>(m_images.size())
                                  ? m_images[static_cast<size_t>(b.image)]
                                  : "";
    const wxItemKind kind = (b.style & kCheck) ? wxITEM_CHECK : wxITEM_NORMAL;
    m_bar->AddTool(b.command, wxEmptyString, LabelImage(label, m_imageSize), wxNullBitmap, kind,
                   ToWx(ToolTip(b.command)));
    m_bar->EnableTool(b.command, b.enabled);
    if (kind == wxITEM_CHECK) m_bar->ToggleTool(b.command, b.checked);
  }
  m_bar->Realize();
  const wxSize size = m_bar->GetBestSize();
  SetMinSize(size);
  SetSize(size);
  Layout();
}

std::string CToolbarHost::ToolTip(int command) const {
  const std::string text = m_text ? m_text(command) : "";
  const size_t lf = text.find('\n');
  return lf == std::string::npos ? text : text.substr(lf + 1);
}

bool CToolbarHost::CheckButton(int command, bool pressed) {
  const int i = IndexOf(command);
  if (i < 0) return false;
  m_buttons[static_cast<size_t>(i)].checked = pressed;
  if (m_bar->FindById(command)) m_bar->ToggleTool(command, pressed);
  return true;
}

bool CToolbarHost::EnableButton(int command, bool enabled) {
  const int i = IndexOf(command);
  if (i < 0) return false;
  m_buttons[static_cast<size_t>(i)].enabled = enabled;
  m_bar->EnableTool(command, enabled);
  return true;
}

bool CToolbarHost::IsEnabled(int command) const {
  const int i = IndexOf(command);
  return i >= 0 && m_buttons[static_cast<size_t>(i)].enabled;
}

bool CToolbarHost::IsChecked(int command) const {
  const int i = IndexOf(command);
  return i >= 0 && m_buttons[static_cast<size_t>(i)].checked;
}

wxRect CToolbarHost::GetButtonRect(int command) const {
  const int i = IndexOf(command);
  if (i < 0) return wxRect();
  // Buttons sit side by side from the left in one row.
  const wxSize button = m_bar->GetToolSize();
  int x = 0;
  for (int k = 0; k < i; ++k)
    x += m_buttons[static_cast<size_t>(k)].style == kSeparator ? m_bar->GetToolSeparation()
                                                               : button.x;
  return wxRect(m_bar->ClientToScreen(wxPoint(x, 0)), button);
}

}  // namespace scanner
