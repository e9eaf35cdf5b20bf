/*
 * Puts a caller-supplied caption on the dialog, copies both edit fields into members on OK, and
 * wraps the exchange in one function that leaves the caller's strings untouched unless the dialog
 * ended with OK.
 */
#include "dialogs/dlg_login.h"

#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgLogin::CDlgLogin(wxWindow* parent) : CDialog(IDD_LOGIN, parent) {}

BOOL CDlgLogin::OnInitDialog() {
  if (wxWindow* user = GetDlgItem(IDC_LOGIN_USER)) user->SetFocus();
  SetTitle(platform::ui::ToWx(m_caption));
  // FALSE tells the framework that the focus is already set and must stay there.
  return FALSE;
}

void CDlgLogin::OnOK() {
  m_userName = GetDlgItemText(IDC_LOGIN_USER);
  m_password = GetDlgItemText(IDC_LOGIN_PASSWORD);
  EndDialog(IDOK);
}

bool AskLogin(const std::string& title, std::string& user, std::string& password) {
  CDlgLogin dialog;
  dialog.m_caption = title;
  if (dialog.DoModal() != IDOK) return false;
  user = dialog.m_userName;
  password = dialog.m_password;
  return true;
}
