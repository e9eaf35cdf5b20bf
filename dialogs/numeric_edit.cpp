#include "dialogs/numeric_edit.h"

#include <wx/utils.h>

#include <charconv>

#include "platform/ui/wx_text.h"

CNumericEdit::CNumericEdit() = default;

CNumericEdit::CNumericEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           long style) {
  Create(parent, id, pos, size, style);
}

bool CNumericEdit::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                          long style) {
  if (!wxTextCtrl::Create(parent, id, wxEmptyString, pos, size, style)) return false;
  Bind(wxEVT_TEXT, &CNumericEdit::OnTextChange, this);
  Bind(wxEVT_KILL_FOCUS, &CNumericEdit::OnKillFocus, this);
  return true;
}

void CNumericEdit::SetValue(int value, int maximum, int minimum) {
  m_max = maximum;
  m_min = minimum;
  m_lastAccepted = std::to_string(value);
  ShowAccepted();
}

int CNumericEdit::GetIntValue() const {
  int value = 0;
  const char* begin = m_lastAccepted.data();
  std::from_chars(begin, begin + m_lastAccepted.size(), value);
  return value;
}

void CNumericEdit::ShowAccepted() {
  ChangeValue(platform::ui::ToWx(m_lastAccepted));
  SetInsertionPointEnd();
}

void CNumericEdit::OnTextChange(wxCommandEvent& event) {
  event.Skip();
  const std::string text = platform::ui::FromWx(wxTextCtrl::GetValue());
  if (text.empty()) return;
  bool digits = true;
  for (char c : text) {
    if (c < '0' || c > '9') digits = false;
  }
  if (digits) {
    long long number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    const bool outside =
        m_max != 0 && m_min != 0 && (number < m_min || number > m_max || text.size() > 10);
    if (!outside) {
      m_lastAccepted = text;
      return;
    }
  }
  wxBell();
  ShowAccepted();
}

void CNumericEdit::OnKillFocus(wxFocusEvent& event) {
  event.Skip();
  if (wxTextCtrl::GetValue().empty()) ShowAccepted();
}
