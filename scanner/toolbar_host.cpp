/*
 * Wraps a wxToolBar whose buttons are described by a list the host keeps. Changes to the
 * arrangement edit that list and then rebuild the whole bar from it, while pressing or enabling a
 * button updates the list and the live tool together. The list is thus what a rebuild restores and
 * what the state queries answer from. Pictures are composed at rebuild time from a theme icon, a
 * badge or a fallback text.
 */
#include "scanner/toolbar_host.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/wx_text.h"

namespace scanner {

using platform::ui::FromWx;
using platform::ui::ToWx;

namespace {

// The text drawn over a picture or in its place, dark on a light halo.
void DrawText(wxMemoryDC& dc, const std::string& text, int size, bool corner) {
  // At 24 pixels a corner badge gets a 7 point bold font and a text standing alone 9 points; the
  // floor of 5 keeps badges legible on small buttons.
  dc.SetFont(wxFont(wxFontInfo(corner ? std::max(5, size * 3 / 10) : size / 3 + 1).Bold(corner)));
  const wxString shown = ToWx(text);
  const wxSize extent = dc.GetTextExtent(shown);
  const int x = corner ? size - extent.x : (size - extent.x) / 2;
  const int y = corner ? size - extent.y + 1 : (size - extent.y) / 2;
  if (corner) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(255, 255, 255, 210)));
    dc.DrawRoundedRectangle(x - 1, y, extent.x + 2, extent.y - 1, 2);
  }
  dc.SetTextForeground(wxColour(32, 32, 32));
  dc.DrawText(shown, x, y);
}

// An icon without a badge is returned as it is. Otherwise a canvas is composed, with the badge
// taking precedence over the fallback; a missing icon with neither text gives a blank picture.
wxBitmap ButtonImage(const ToolImage& image, int size) {
  // The icon theme's picture at the button's size.
  wxBitmap icon;
  if (image.icon && *image.icon)
    icon =
        wxArtProvider::GetBitmap(wxString::FromUTF8(image.icon), wxART_TOOLBAR, wxSize(size, size));
  // The art provider may answer with another size than asked for, so the icon is scaled to fit the
  // bar's fixed bitmap size.
  if (icon.IsOk() && (icon.GetWidth() != size || icon.GetHeight() != size))
    icon = wxBitmap(icon.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
  if (icon.IsOk() && image.badge.empty()) return icon;
  wxImage canvas(size, size);
  canvas.InitAlpha();
  // The canvas starts fully transparent, so the bar shows through wherever nothing is drawn.
  std::memset(canvas.GetAlpha(), 0, static_cast<size_t>(size) * size);
  wxBitmap bitmap(canvas);
  wxMemoryDC dc(bitmap);
  wxGraphicsContext* gc = wxGraphicsContext::Create(dc);
  if (icon.IsOk()) gc->DrawBitmap(icon, 0, 0, size, size);
  // The graphics context has to be gone before the text is drawn through the same DC, so that its
  // drawing is finished first.
  delete gc;
  const std::string text = !image.badge.empty() ? image.badge : image.fallback;
  if (!text.empty()) DrawText(dc, text, size, icon.IsOk());
  // The bitmap must be released from the DC before it is handed out for use elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

CToolbarHost::CToolbarHost(wxWindow* parent, int id, std::vector<ToolImage> images, int imageSize,
                           std::function<std::string(int)> text)
    : wxWindow(parent, id),
      m_images(std::move(images)),
      m_imageSize(imageSize),
      m_text(std::move(text)) {
  // The inner bar takes the id after the host's own, so `id + 1` should not be used for a sibling.
  // Its tool events are command events, which travel up through the host to the parent.
  m_bar = new wxToolBar(this, id + 1, wxDefaultPosition, wxDefaultSize,
                        wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
  m_bar->SetToolBitmapSize(wxSize(imageSize, imageSize));
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(m_bar, 1, wxEXPAND);
  SetSizer(sizer);
}

// Separators are skipped because one made by SetButtonInfo still carries its former command. For
// duplicate commands the first button wins.
int CToolbarHost::IndexOf(int command) const {
  for (size_t i = 0; i < m_buttons.size(); ++i)
    if (m_buttons[i].command == command && m_buttons[i].style != kSeparator)
      return static_cast<int>(i);
  return -1;
}

// Builds fresh entries, so buttons come back enabled and unchecked whatever their state was
// before.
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
  // Only the style changes here; command, image and the enabled and checked flags stay in the
  // entry.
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
    // An image index outside the list gives an empty picture instead of an error, and the button
    // still works.
    const ToolImage image = b.image >= 0 && b.image < static_cast<int>(m_images.size())
                                ? m_images[static_cast<size_t>(b.image)]
                                : ToolImage{};
    // The test is on the bit, so kCheckGroup (6 = 4 + 2) also becomes a check item; the bar does
    // not release the other buttons of a group.
    const wxItemKind kind = (b.style & kCheck) ? wxITEM_CHECK : wxITEM_NORMAL;
    m_bar->AddTool(b.command, wxEmptyString, ButtonImage(image, m_imageSize), wxNullBitmap, kind,
                   ToWx(ToolTip(b.command)));
    // Newly added tools start enabled and unchecked, so the kept state is applied again after each
    // rebuild.
    m_bar->EnableTool(b.command, b.enabled);
    if (kind == wxITEM_CHECK) m_bar->ToggleTool(b.command, b.checked);
  }
  // Realize must follow the adding of tools, and the best size is taken after it so that the host
  // fits the new set.
  m_bar->Realize();
  const wxSize size = m_bar->GetBestSize();
  SetMinSize(size);
  SetSize(size);
  Layout();
}

// "Enlarge the page\nZoom" gives "Zoom"; a text without a line feed is shown whole.
std::string CToolbarHost::ToolTip(int command) const {
  const std::string text = m_text ? m_text(command) : "";
  const size_t lf = text.find('\n');
  return lf == std::string::npos ? text : text.substr(lf + 1);
}

bool CToolbarHost::CheckButton(int command, bool pressed) {
  const int i = IndexOf(command);
  if (i < 0) return false;
  m_buttons[static_cast<size_t>(i)].checked = pressed;
  // The list is updated first, so the state is kept for the next rebuild even when the bar has no
  // such tool.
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

// The position is summed from tool and separator widths: with two buttons and one separator in
// front, x is twice the tool width plus one separation.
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
