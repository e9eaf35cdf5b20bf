#include "dialogs/dlg_yes_all_no.h"

#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgYesAllNo::CDlgYesAllNo(wxWindow* parent) : CDialog(IDD_YES_ALL_NO, parent) {
  for (int id : {IDYES, IDC_YES_ALL, IDNO, IDC_NO_ALL}) {
    Bind(wxEVT_BUTTON, &CDlgYesAllNo::OnAnswer, this, id);
  }
}

void CDlgYesAllNo::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_YES_ALL_NO_TEXT, m_message);
}

BOOL CDlgYesAllNo::OnInitDialog() {
  CDialog::OnInitDialog();
  SetTitle(platform::ui::ToWx(m_caption));
  return TRUE;
}

void CDlgYesAllNo::OnAnswer(wxCommandEvent& event) { EndDialog(event.GetId()); }

int AskYesAllNo(const std::string& caption, const std::string& text) {
  CDlgYesAllNo dialog;
  dialog.m_caption = caption;
  dialog.m_message = text;
  return static_cast<int>(dialog.DoModal());
}
