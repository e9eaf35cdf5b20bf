/*
 * Takes a new password typed twice and stores it only when both entries agree and are not empty.
 * OnOK refuses otherwise and leaves the dialog open with the members unchanged; after acceptance
 * the caller reads m_password before the destructor overwrites it.
 */
#include "dialogs/dlg_encrypt.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "dialogs/edit_limits.h"
#include "platform/ui/message_box.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgEncrypt::CDlgEncrypt(wxWindow* parent) : CDialog(IDD_ENCRYPT, parent) {}

// The password does not stay in memory after the dialog.
CDlgEncrypt::~CDlgEncrypt() { std::fill(m_password.begin(), m_password.end(), '\0'); }

BOOL CDlgEncrypt::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* check = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SUBFOLDERS))) {
    check->Show(m_showSubfolderOption != 0);
    check->SetValue(m_showSubfolderOption != 0);
  }
  LimitTextBytes(this, IDC_PASSWORD, kMaxDocumentPassword);
  LimitTextBytes(this, IDC_PASSWORD_CONFIRM, kMaxDocumentPassword);
  if (wxWindow* edit = GetDlgItem(IDC_PASSWORD)) edit->SetFocus();
  return FALSE;
}

void CDlgEncrypt::OnOK() {
  const std::string p1 = GetDlgItemText(IDC_PASSWORD);
  const std::string p2 = GetDlgItemText(IDC_PASSWORD_CONFIRM);
  const char* refusal = nullptr;
  // Inequality is tested first, so one empty field counts as a mismatch; only two empty fields
  // reach the second message.
  if (p1 != p2) {
    refusal = "パスワードが異なっています。";
  } else if (p1.empty()) {
    refusal = "パスワードが入力されていません。";
  }
  if (refusal) {
    AfxMessageBox(refusal);
    // Both fields are emptied, so the retry starts from nothing rather than from a mistyped entry.
    SetDlgItemText(IDC_PASSWORD, "");
    SetDlgItemText(IDC_PASSWORD_CONFIRM, "");
    if (wxWindow* edit = GetDlgItem(IDC_PASSWORD)) edit->SetFocus();
    return;
  }
  m_password = p1;
  auto* check = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SUBFOLDERS));
  m_subfolders = check && check->GetValue() ? 1 : 0;
  EndDialog(IDOK);
}
