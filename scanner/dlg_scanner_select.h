// The scanner choice: the installed sources, whether the chosen one is
// driven through this library's own scan dialog, and (behind a button) the
// dedicated-driver models.
#pragma once

#include <wx/dialog.h>

#include <string>

class CDlgScannerSelect;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxStaticText;

namespace scanner {

enum : int {
  IDC_SELECT_LIST = 1021,
  IDC_SELECT_OWN_DIALOG = 1001,
  IDC_SELECT_SPECIAL = 1032,
  IDC_SELECT_VERSION = 1051,
};

// "v. N" from a version "a.b.N.d"; empty when it does not parse.
std::string SelectVersionLabel(const std::string& version);

class CScannerSelectDialog : public wxDialog {
 public:
  CScannerSelectDialog(wxWindow* parent, CDlgScannerSelect& state);

  void SelectSource(const std::string& name);  // as a click on the list
  void OnSelectionChanged();
  void OnOk();
  void OnCancel();
  // The dedicated-model dialog; IDOK with a row stores it and ends this one.
  void OnSpecial();

  wxListBox* List() const { return m_list; }
  wxCheckBox* OwnDialog() const { return m_check; }

 private:
  void End(int code);
  int CheckState() const;

  CDlgScannerSelect& m_state;
  int m_storedCheck = -1;
  int m_selectItem = 7;
  int m_specialRow = -1;
  std::string m_portText;
  bool m_closing = false;
  wxListBox* m_list = nullptr;
  wxCheckBox* m_check = nullptr;
  wxStaticText* m_version = nullptr;
  wxButton* m_ok = nullptr;
  wxButton* m_cancel = nullptr;
};

}  // namespace scanner
