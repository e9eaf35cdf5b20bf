#include "dialogs/dlg_title_too_long.h"

#include "common/name_rules.h"
#include "dialogs/edit_limits.h"
#include "platform/ui/message_box.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgTitleTooLong::CDlgTitleTooLong(wxWindow* parent) : CDialog(IDD_TITLE_TOO_LONG, parent) {}

void CDlgTitleTooLong::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_TOO_LONG_EDIT, m_title);
}

BOOL CDlgTitleTooLong::OnInitDialog() {
  CDialog::OnInitDialog();
  LimitTextBytes(this, IDC_TOO_LONG_EDIT, m_maxLength);
  return TRUE;
}

void CDlgTitleTooLong::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (HasForbiddenTitleChar(m_title)) {
    const std::string text =
        std::string("タイトルには ") + kForbiddenTitleChars + " を含めないでください。";
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
    return;
  }
  EndDialog(IDOK);
}
