/*
 * Asks for one line of text; data exchange moves prompt and text between members and controls,
 * while the caption is set by hand at initialisation.
 */
#include "dialogs/dlg_message.h"

#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgMessage::CDlgMessage(wxWindow* parent) : CDialog(IDD_MESSAGE, parent) {}

CDlgMessage::CDlgMessage(const std::string& caption, const std::string& prompt, wxWindow* parent)
    : CDialog(IDD_MESSAGE, parent), m_caption(caption), m_prompt(prompt) {}

void CDlgMessage::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_MESSAGE_TEXT, m_text);
  DDX_Text(pDX, IDC_MESSAGE_PROMPT, m_prompt);
}

BOOL CDlgMessage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetTitle(platform::ui::ToWx(m_caption));
  if (wxWindow* edit = GetDlgItem(IDC_MESSAGE_TEXT)) edit->SetFocus();
  // FALSE keeps the focus on the edit field.
  return FALSE;
}
