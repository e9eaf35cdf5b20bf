// The print preference pages, each a panel the preference sheet places:
// the print page and the two PDF printer pages (one class, by kind), and
// the waiting-time page. Each loads its controls from the settings and, when
// its input is valid, saves them back; on invalid input it tells the user,
// puts the focus on the control and saves nothing.
#pragma once

#include <wx/panel.h>

#include <string>

struct AppSettings;
class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class wxButton;

class CPrintPrefPage : public wxPanel {
 public:
  // `kind` 1 the print page, 2 and 3 the PDF printer pages.
  CPrintPrefPage(wxWindow* parent, int kind);

  // The page's caption in the sheet; CaptionOf: of the page of `kind`.
  std::string Caption() const { return CaptionOf(m_kind); }
  static std::string CaptionOf(int kind);
  void LoadFrom(const AppSettings& settings);
  bool SaveTo(AppSettings& settings);

 private:
  void OnListedClicked(wxCommandEvent& event);
  void EnableList();
  void Refuse(const char* text, wxWindow* focus);

  int m_kind;
  wxCheckBox* m_rotate = nullptr;
  wxCheckBox* m_fit = nullptr;
  wxCheckBox* m_annotations = nullptr;
  wxTextCtrl* m_left = nullptr;
  wxTextCtrl* m_top = nullptr;
  wxCheckBox* m_images = nullptr;
  wxCheckBox* m_listed = nullptr;
  wxTextCtrl* m_list = nullptr;
  wxTextCtrl* m_printer = nullptr;  // the PDF printer pages only
  std::string m_storedList;
};

class CPrintTimeoutPage : public wxPanel {
 public:
  explicit CPrintTimeoutPage(wxWindow* parent);
  void LoadFrom(const AppSettings& settings);
  bool SaveTo(AppSettings& settings);

 private:
  wxTextCtrl* m_timeout = nullptr;
  wxRadioButton* m_bmp[3] = {};
  wxTextCtrl* m_ocrStart = nullptr;
  wxTextCtrl* m_printInit = nullptr;
};

// A whole number from `low` to `high` in the edit; false (with the message
// shown) otherwise.
bool ReadRangedNumber(wxTextCtrl* edit, int low, int high, int& value);
