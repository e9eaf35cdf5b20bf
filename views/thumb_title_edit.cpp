#include "views/thumb_title_edit.h"

#include <wx/dcmemory.h>

#include "common/sjis_scan.h"
#include "platform/ui/draw.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/window.h"
#include "platform/ui/wx_text.h"

CAutoSizeEdit::~CAutoSizeEdit() {
  if (HasCapture()) ReleaseMouse();
}

bool CAutoSizeEdit::Create(wxWindow* parent, int id, const RECT& rect, wxWindow* owner,
                           const wxFont& font, const std::string& text) {
  if (!wxTextCtrl::Create(parent, id, wxEmptyString, wxPoint(rect.left, rect.top),
                          wxSize(rect.right - rect.left, rect.bottom - rect.top),
                          wxTE_PROCESS_ENTER | wxBORDER_SIMPLE))
    return false;
  m_owner = platform::ui::GetHwnd(owner ? owner : parent);
  SetFont(font);
  m_measureFont = font;
  ChangeValue(platform::ui::ToWx(text));
  Bind(wxEVT_KEY_DOWN, &CAutoSizeEdit::OnKeyDown, this);
  Bind(wxEVT_LEFT_DOWN, &CAutoSizeEdit::OnMouseDown, this);
  Bind(wxEVT_RIGHT_DOWN, &CAutoSizeEdit::OnMouseDown, this);
  Bind(wxEVT_MOTION, &CAutoSizeEdit::OnMouseMove, this);
  Bind(wxEVT_KILL_FOCUS, &CAutoSizeEdit::OnKillFocus, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CAutoSizeEdit::OnCaptureLost, this);
  Bind(wxEVT_TEXT, &CAutoSizeEdit::OnText, this);
  // A command that opens a window ends the edit first, as the loss of the
  // focus to that window would.
  platform::ui::AddInPlaceEditor(
      this,
      [this](bool cancel) {
        EndNow(cancel ? 1 : 0);
        return true;
      },
      // Open from its start to its end; an edit kept for the next title
      // starts again when it is shown there.
      [this] { return !m_done && IsShown(); });
  return true;
}

bool CAutoSizeEdit::CreateInOwnWindow(wxWindow* parent, int id, const RECT& rect, wxWindow* owner,
                                      const wxFont& font, const std::string& text) {
  const wxSize size(rect.right - rect.left, rect.bottom - rect.top);
  m_ownWindow = new wxWindow(parent, wxID_ANY, wxPoint(rect.left, rect.top), size, wxBORDER_NONE);
  m_ownWindow->Raise();
  if (Create(m_ownWindow, id, RECT{0, 0, size.x, size.y}, owner ? owner : parent, font, text))
    return true;
  m_ownWindow->Destroy();
  m_ownWindow = nullptr;
  return false;
}

void CAutoSizeEditDeleter::operator()(CAutoSizeEdit* edit) const {
  wxWindow* own = edit->OwnWindow();
  delete edit;
  if (own) own->Destroy();
}

void CAutoSizeEdit::FitToText() {
  wxMemoryDC dc;
  dc.SetFont(m_measureFont.IsOk() ? m_measureFont : GetFont());
  const SIZE extent = platform::ui::GetTextExtent(dc, GetSingleLineText());
  int width = std::max(static_cast<int>(extent.cx) + 20, m_minWidth);
  // The window that grows: the edit, or the window of its own it lies in.
  wxWindow* grows = m_ownWindow ? m_ownWindow : this;
  const wxPoint pos = grows->GetPosition();
  int right = pos.x + width;
  if (wxWindow* parent = grows->GetParent()) right = std::min(right, parent->GetClientSize().x);
  const int grown = std::max(right - pos.x, 1);
  grows->SetSize(pos.x, pos.y, grown, grows->GetSize().y);
  if (m_ownWindow) SetSize(0, 0, grown, GetSize().y);
}

void CAutoSizeEdit::EndEdit(int cancel) {
  if (HasCapture()) ReleaseMouse();
  if (!m_done) {
    m_done = true;
    m_endCancel = cancel;
    PostMessage(m_owner, WM_TITLEEDIT_END, static_cast<WPARAM>(GetId()), cancel);
  }
  if (IsShown()) Hide();
}

void CAutoSizeEdit::EndNow(int cancel) {
  if (HasCapture()) ReleaseMouse();
  if (!m_done) {
    m_done = true;
    m_endCancel = cancel;
  }
  if (IsShown()) Hide();
  // The owner handles it now; a message the edit posted earlier then finds
  // no edit open.
  SendMessage(m_owner, WM_TITLEEDIT_END, static_cast<WPARAM>(GetId()), m_endCancel);
}

std::string CAutoSizeEdit::SingleLine(const std::string& text) {
  std::string out;
  const size_t n = std::min<size_t>(text.size(), 259);
  for (size_t i = 0; i < n;) {
    const size_t length = common::CharLengthAt(text, i);
    // A double-byte character the limit would cut in two is left out whole.
    if (i + length > n) break;
    if (text[i] != '\r' && text[i] != '\n') out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string CAutoSizeEdit::GetSingleLineText() const {
  return SingleLine(platform::ui::FromWx(GetValue()));
}

void CAutoSizeEdit::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      SetSelection(GetLastPosition(), GetLastPosition());
      EndEdit(0);
      return;
    case WXK_ESCAPE:
      EndEdit(1);
      return;
    default:
      event.Skip();
  }
}

void CAutoSizeEdit::OnMouseDown(wxMouseEvent& event) {
  const wxPoint screen = ClientToScreen(event.GetPosition());
  if (GetScreenRect().Contains(screen)) {
    event.Skip();
    return;
  }
  EndEdit(0);
}

void CAutoSizeEdit::OnMouseMove(wxMouseEvent& event) {
  SetCursor(GetClientRect().Contains(event.GetPosition()) ? wxCursor(wxCURSOR_IBEAM)
                                                          : wxCursor(wxCURSOR_ARROW));
  event.Skip();
}

void CAutoSizeEdit::OnKillFocus(wxFocusEvent& event) {
  event.Skip();
  EndEdit(0);
}

void CAutoSizeEdit::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Another window took the capture: the edit no longer sees clicks outside
  // itself, and the loss of focus ends it instead.
}

void CAutoSizeEdit::OnText(wxCommandEvent& event) {
  event.Skip();
  FitToText();
}
