/*
 * Edits a resolution as text: the box opens with m_current selected, ready to be overtyped, and
 * m_new is set only from text that ParseResolution accepts.
 */
#include "output/ui/dlg_resolution.h"

#include <wx/textctrl.h>

#include <cstdlib>

#include "resources/quillary/ocr_ids.h"

using namespace resources::ocr;

CDlgResolution::CDlgResolution(wxWindow* parent) : CDialog(IDD_RESOLUTION, parent) {}

bool CDlgResolution::ParseResolution(const std::string& text, int& value) {
  if (text.find_first_not_of("+-0123456789") != std::string::npos) return false;
  // Takes the leading number, so "300-5" gives 300; empty text gives 0, which the range check
  // refuses.
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (parsed < 10 || parsed > 1200) return false;
  value = static_cast<int>(parsed);
  return true;
}

BOOL CDlgResolution::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_RESOLUTION_VALUE, std::to_string(m_current).c_str());
  if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_RESOLUTION_VALUE))) {
    edit->SetFocus();
    edit->SelectAll();
  }
  // FALSE keeps the focus on the edit, where it was just set.
  return FALSE;
}

void CDlgResolution::OnOK() {
  int value = 0;
  if (!ParseResolution(GetDlgItemText(IDC_RESOLUTION_VALUE), value)) {
    MessageBox(GetSafeHwnd(), "10～1200の間の値を入力してください。", "解像度変更ダイアログ",
               MB_OK);
    return;
  }
  m_new = value;
  EndDialog(IDOK);
}
