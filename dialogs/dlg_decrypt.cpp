/*
 * Asks for one password and, on request, a subfolder choice; OnOK copies both from the controls
 * into the members without any check here, an empty text included. The destructor overwrites
 * m_password, so callers must take their copy while the dialog object exists.
 */
#include "dialogs/dlg_decrypt.h"

#include <wx/checkbox.h>

#include <algorithm>

#include "dialogs/dlg_encrypt.h"
#include "dialogs/edit_limits.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgDecrypt::CDlgDecrypt(wxWindow* parent) : CDialog(IDD_DECRYPT, parent) {}

CDlgDecrypt::~CDlgDecrypt() { std::fill(m_password.begin(), m_password.end(), '\0'); }

BOOL CDlgDecrypt::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* check = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SUBFOLDERS))) {
    check->Show(m_showSubfolderOption != 0);
    check->SetValue(m_showSubfolderOption != 0);
  }
  LimitTextBytes(this, IDC_PASSWORD, kMaxDocumentPassword);
  if (wxWindow* edit = GetDlgItem(IDC_PASSWORD)) edit->SetFocus();
  if (!m_caption.empty()) SetTitle(platform::ui::ToWx(m_caption));
  // FALSE keeps the focus set above.
  return FALSE;
}

void CDlgDecrypt::OnOK() {
  m_password = GetDlgItemText(IDC_PASSWORD);
  auto* check = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SUBFOLDERS));
  m_subfolders = check && check->GetValue() ? 1 : 0;
  EndDialog(IDOK);
}
