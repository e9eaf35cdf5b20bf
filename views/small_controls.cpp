#include "views/small_controls.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "platform/text/collate.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"
#include "platform/ui/winuser.h"

using platform::ui::Draw3dRect;
using platform::ui::FillSolidRect;

// --- CColorButton ------------------------------------------------------------

CColorButton::CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CColorButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CColorButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CColorButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CColorButton::OnLeftUp, this);
  Bind(wxEVT_KEY_UP, &CColorButton::OnKeyUp, this);
  Bind(wxEVT_SET_FOCUS, &CColorButton::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CColorButton::OnFocus, this);
}

void CColorButton::SetColor(COLORREF colour) {
  m_colour = colour;
  Refresh();
}

void CColorButton::DrawFace(wxDC& dc, const RECT& rect, COLORREF colour, State state) {
  RECT r = rect;
  FillSolidRect(dc, r, colour);
  const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  const COLORREF grey = RGB(128, 128, 128), dark = RGB(64, 64, 64);
  switch (state) {
    case State::Pressed:
      Draw3dRect(dc, r, black, black);
      ++r.left, ++r.top, --r.right, --r.bottom;
      Draw3dRect(dc, r, grey, grey);
      break;
    case State::Focused:
      Draw3dRect(dc, r, black, black);
      --r.right, --r.bottom;
      Draw3dRect(dc, r, black, black);
      --r.right, --r.bottom;
      Draw3dRect(dc, r, black, grey);
      break;
    case State::Normal:
      Draw3dRect(dc, r, white, dark);
      --r.right, --r.bottom;
      Draw3dRect(dc, r, white, grey);
      break;
  }
}

void CColorButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const RECT rect{0, 0, size.x, size.y};
  const State state = m_pressed ? State::Pressed : HasFocus() ? State::Focused : State::Normal;
  DrawFace(dc, rect, m_colour, state);
}

void CColorButton::OnLeftDown(wxMouseEvent&) {
  SetFocus();
  m_pressed = true;
  if (!HasCapture()) CaptureMouse();
  Refresh();
}

void CColorButton::OnLeftUp(wxMouseEvent& event) {
  if (HasCapture()) ReleaseMouse();
  const bool wasPressed = m_pressed;
  m_pressed = false;
  Refresh();
  if (wasPressed && GetClientRect().Contains(event.GetPosition())) Click();
}

void CColorButton::OnKeyUp(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_SPACE || event.GetKeyCode() == WXK_RETURN) {
    Click();
  } else {
    event.Skip();
  }
}

void CColorButton::OnFocus(wxFocusEvent& event) {
  Refresh();
  event.Skip();
}

void CColorButton::Click() {
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  ProcessWindowEvent(click);
}

// --- CCancelClickButton -------------------------------------------------------

CCancelClickButton::CCancelClickButton(wxWindow* parent, wxWindowID id, const wxString& label,
                                       const wxPoint& pos, const wxSize& size)
    : wxButton(parent, id, label, pos, size) {
  Bind(wxEVT_LEFT_DOWN, &CCancelClickButton::OnLeftDown, this);
}

void CCancelClickButton::OnLeftDown(wxMouseEvent&) {
  // No default handling: the press alone cancels.
  PostMessage(platform::ui::GetHwnd(GetParent()), WM_COMMAND, IDCANCEL, 0);
}

// --- CForwardingCheckListBox -------------------------------------------------

CForwardingCheckListBox::CForwardingCheckListBox(wxWindow* parent, wxWindowID id,
                                                 const wxPoint& pos, const wxSize& size)
    : wxCheckListBox(parent, id, pos, size) {
  Bind(wxEVT_LEFT_DCLICK, &CForwardingCheckListBox::OnDoubleClick, this);
  Bind(wxEVT_KEY_DOWN, &CForwardingCheckListBox::OnKeyDown, this);
}

void CForwardingCheckListBox::Forward() {
  const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(GetId()), 1);
  PostMessage(platform::ui::GetHwnd(GetParent()), WM_COMMAND, wParam,
              reinterpret_cast<LPARAM>(platform::ui::GetHwnd(this)));
}

void CForwardingCheckListBox::OnDoubleClick(wxMouseEvent& event) {
  Forward();
  // The list's own double click toggles the check of the item under it.
  const int item = HitTest(event.GetPosition());
  if (item != wxNOT_FOUND)
    Check(static_cast<unsigned>(item), !IsChecked(static_cast<unsigned>(item)));
  event.Skip();
}

void CForwardingCheckListBox::OnKeyDown(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_SPACE) Forward();
  event.Skip();
}

// --- CColorDialogCustomize ---------------------------------------------------

CColorDialogCustomize::CColorDialogCustomize(COLORREF initial, wxWindow* parent,
                                             COLORREF* customColours)
    : m_parent(parent), m_colour(initial), m_custom(customColours) {}

int CColorDialogCustomize::DoModal() {
  wxColourData data;
  data.SetChooseFull(true);
  data.SetColour(platform::ui::ToWxColour(m_colour));
  if (m_custom) {
    for (int i = 0; i < 16; ++i) data.SetCustomColour(i, platform::ui::ToWxColour(m_custom[i]));
  }
  wxColourDialog dialog(m_parent, &data);
  if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
  const wxColourData& chosen = dialog.GetColourData();
  m_colour = platform::ui::FromWxColour(chosen.GetColour());
  if (m_custom) {
    for (int i = 0; i < 16; ++i)
      m_custom[i] = platform::ui::FromWxColour(chosen.GetCustomColour(i));
  }
  return IDOK;
}

// --- CThemeHelper ------------------------------------------------------------

int CThemeHelper::GetClassThemeColor(wxWindow*, const char* className, int part, int state,
                                     int property, COLORREF& colour) const {
  if (!m_loaded || !className) return 0;
  // The list border is the one themed colour the windows ask for.
  if (_stricmp(className, "Listview") == 0 && part == 1 && state == 1 && property == 3801) {
    colour = platform::ui::FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVEBORDER));
    return 1;
  }
  return 0;
}

int CThemeHelper::GetThemeColorOrSys(wxWindow*, const char* className, int colourIndex,
                                     COLORREF& colour) const {
  colour = GetSysColor(colourIndex);
  return m_loaded && className ? 1 : 2;
}

namespace {

// The look of a part's state within a group of four: normal, hot, pressed,
// disabled.
int RendererFlags(int stateInFour) {
  switch (stateInFour) {
    case 2:
      return wxCONTROL_CURRENT;
    case 3:
      return wxCONTROL_PRESSED;
    case 4:
      return wxCONTROL_DISABLED;
    default:
      return 0;
  }
}

void DrawArrow(wxDC& dc, const wxRect& r, int direction, bool disabled) {
  // A small filled triangle centred in the button.
  const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  const int s = std::max(2, std::min(r.width, r.height) / 4);
  wxPoint points[3];
  switch (direction) {
    case 0:
      points[0] = {cx - s, cy + s / 2};
      points[1] = {cx + s, cy + s / 2};
      points[2] = {cx, cy - s / 2};
      break;
    case 1:
      points[0] = {cx - s, cy - s / 2};
      points[1] = {cx + s, cy - s / 2};
      points[2] = {cx, cy + s / 2};
      break;
    case 2:
      points[0] = {cx + s / 2, cy - s};
      points[1] = {cx + s / 2, cy + s};
      points[2] = {cx - s / 2, cy};
      break;
    default:
      points[0] = {cx - s / 2, cy - s};
      points[1] = {cx - s / 2, cy + s};
      points[2] = {cx + s / 2, cy};
      break;
  }
  const wxColour colour = disabled ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)
                                   : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
  dc.SetPen(wxPen(colour));
  dc.SetBrush(wxBrush(colour));
  dc.DrawPolygon(3, points);
}

}  // namespace

int CThemeHelper::DrawControlPart(wxWindow* window, const char* className, wxDC& dc, int part,
                                  int state, const RECT& rect) const {
  if (!className || !window) return 0;
  const bool button = _stricmp(className, "Button") == 0;
  const bool scrollBar = _stricmp(className, "ScrollBar") == 0;
  if (!button && !scrollBar) return 0;
  // The toolkit's own renderer draws in the desktop theme; its generic one
  // is the classic look.
  wxRendererNative& renderer = m_loaded ? wxRendererNative::Get() : wxRendererNative::GetGeneric();
  const int result = m_loaded ? 1 : 2;
  const wxRect r = platform::ui::ToWxRect(rect);
  if (button) {
    if (part != 1 || state < 1 || state > 5) return 0;
    const int flags = state == 5 ? static_cast<int>(wxCONTROL_ISDEFAULT) : RendererFlags(state);
    renderer.DrawPushButton(window, dc, r, flags);
    return result;
  }
  if (part == 1 && state >= 1 && state <= 16) {
    const int flags = RendererFlags((state - 1) % 4 + 1);
    renderer.DrawPushButton(window, dc, r, flags);
    DrawArrow(dc, r, (state - 1) / 4, flags & wxCONTROL_DISABLED);
    return result;
  }
  if ((part == 2 || part == 3) && state >= 1 && state <= 4) {
    renderer.DrawPushButton(window, dc, r, RendererFlags(state));
    return result;
  }
  if (part == 10 && (state == 1 || state == 2)) {
    // The size grip: diagonal lines in the bottom-right corner.
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    for (int i = 3; i < std::min(r.width, r.height); i += 4) {
      dc.DrawLine(r.GetRight() - i, r.GetBottom(), r.GetRight(), r.GetBottom() - i);
    }
    return result;
  }
  return 0;
}
