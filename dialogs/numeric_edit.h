// CNumericEdit: an edit that accepts only decimal digits within optional
// bounds and falls back to the last accepted text (the year, month and day
// of the viewer's information pane).
#pragma once

#include <wx/textctrl.h>

#include <string>

class CNumericEdit : public wxTextCtrl {
 public:
  CNumericEdit();
  CNumericEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0);
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0);

  // Stores the bounds (checked only when both are non-zero) and shows the
  // value as the last accepted text.
  void SetValue(int value, int maximum, int minimum);
  // The last accepted text's value; 0 when it is empty or no number.
  int GetIntValue() const;  // (the toolkit's GetValue is its text)
  using wxTextCtrl::SetValue;
  const std::string& GetAcceptedText() const { return m_lastAccepted; }

 private:
  void OnTextChange(wxCommandEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void ShowAccepted();

  std::string m_lastAccepted;
  int m_max = 0;
  int m_min = 0;
};
