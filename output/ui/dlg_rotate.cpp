/*
 * Turns one of five radio choices into a clockwise angle or a deskew request. OnInitDialog starts
 * on the left rotation with the angle edit disabled, OnRadioChanged enables the edit for the free
 * angle, and OnOK converts the choice into m_angle and m_deskew. Typed text is parsed only for the
 * free angle, and a refused text keeps the dialog open.
 */
#include "output/ui/dlg_rotate.h"

#include <wx/radiobut.h>

#include <algorithm>
#include <cstdlib>

#include "resources/quillary/ocr_ids.h"

using namespace resources::ocr;

CDlgRotate::CDlgRotate(wxWindow* parent) : CDialog(IDD_ROTATE, parent) {}

bool CDlgRotate::ParseAngle(const std::string& text, float& angle) {
  if (text.empty() || text.find_first_not_of("+-0123456789.") != std::string::npos) return false;
  // "1.2.3" passes the character test but is refused here.
  if (std::count(text.begin(), text.end(), '.') > 1) return false;
  const double value = std::strtod(text.c_str(), nullptr);
  // -360 and 360 themselves are accepted; on refusal the caller's angle stays untouched.
  if (value < -360 || value > 360) return false;
  angle = static_cast<float>(value);
  return true;
}

BOOL CDlgRotate::OnInitDialog() {
  CDialog::OnInitDialog();
  m_deskew = 0;
  for (int id :
       {IDC_ROTATE_LEFT, IDC_ROTATE_RIGHT, IDC_ROTATE_180, IDC_ROTATE_ANY, IDC_ROTATE_DESKEW})
    Bind(wxEVT_RADIOBUTTON, &CDlgRotate::OnRadioChanged, this, id);
  if (auto* left = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_ROTATE_LEFT))) left->SetValue(true);
  if (wxWindow* edit = GetDlgItem(IDC_ROTATE_ANGLE)) edit->Enable(false);
  return TRUE;
}

void CDlgRotate::OnRadioChanged(wxCommandEvent& event) {
  const bool any = event.GetId() == IDC_ROTATE_ANY;
  if (wxWindow* edit = GetDlgItem(IDC_ROTATE_ANGLE)) {
    edit->Enable(any);
    if (any) edit->SetFocus();
  }
}

void CDlgRotate::OnOK() {
  const int ids[] = {IDC_ROTATE_LEFT, IDC_ROTATE_RIGHT, IDC_ROTATE_180, IDC_ROTATE_ANY,
                     IDC_ROTATE_DESKEW};
  // The position in ids becomes m_choice, so the array order must match the cases below.
  m_choice = 0;
  for (int i = 0; i < 5; ++i)
    if (auto* radio = dynamic_cast<wxRadioButton*>(GetDlgItem(ids[i])); radio && radio->GetValue())
      m_choice = i;
  m_deskew = 0;
  switch (m_choice) {
    case 0:
      // A quarter turn left is 270 degrees clockwise.
      m_angle = 270;
      break;
    case 1:
      m_angle = 90;
      break;
    case 2:
      m_angle = 180;
      break;
    case 3:
      if (!ParseAngle(GetDlgItemText(IDC_ROTATE_ANGLE), m_angle)) {
        MessageBox(GetSafeHwnd(), "-360～360の間の値を入力してください。", "回転ダイアログ", MB_OK);
        return;
      }
      break;
    default:
      m_angle = 0;
      m_deskew = 1;
      break;
  }
  EndDialog(IDOK);
}
