/*
 * Takes a base title and a numbering rule, and closes with OK only when the title passes a chain
 * of checks. DoDataExchange moves both values between members and controls; OnOK trims and checks
 * the title, and the first refusal keeps the dialog open. The caller must set m_maxLength
 * beforehand: at -1 every non-empty title counts as too long.
 */
#include "dialogs/dlg_batch_title.h"

#include <wx/textctrl.h>

#include "common/name_rules.h"
#include "platform/ui/window.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgBatchTitle::CDlgBatchTitle(wxWindow* parent) : CDialog(IDD_BATCH_TITLE, parent) {
  Bind(wxEVT_SHOW, &CDlgBatchTitle::OnShow, this);
}

void CDlgBatchTitle::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_TITLE_EDIT, m_baseTitle);
  DDX_Radio(pDX, IDC_BATCH_RULE_FIRST, m_rule);
}

BOOL CDlgBatchTitle::OnInitDialog() {
  CDialog::OnInitDialog();
  if (wxWindow* edit = GetDlgItem(IDC_TITLE_EDIT)) edit->SetFocus();
  // FALSE keeps the framework from moving the focus set above.
  return FALSE;
}

void CDlgBatchTitle::OnShow(wxShowEvent& event) {
  event.Skip();
  if (!event.IsShown()) return;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_TITLE_EDIT))) {
    edit->SetFocus();
    edit->SelectAll();
  }
}

void CDlgBatchTitle::OnOK() {
  if (!UpdateData(TRUE)) return;
  const size_t first = m_baseTitle.find_first_not_of(" \t\r\n");
  // Only leading blanks go. A title of nothing but blanks becomes empty and is refused below.
  m_baseTitle = first == std::string::npos ? std::string() : m_baseTitle.substr(first);
  UpdateData(FALSE);
  const HWND self = platform::ui::GetHwnd(this);
  const char* refusal = nullptr;
  // Declared outside the branches because refusal may point into it until the message is shown.
  std::string text;
  if (m_baseTitle.empty()) {
    refusal = "タイトルが入力されていません。";
  } else if (static_cast<int>(m_baseTitle.size()) > m_maxLength) {
    refusal = "タイトルが長すぎます。";
  } else if (HasForbiddenTitleChar(m_baseTitle)) {
    text = std::string(kForbiddenTitleChars) + "はタイトルには使用できません。";
    refusal = text.c_str();
  } else if (m_baseTitle[0] == '.') {
    // Every page would be given a hidden name.
    refusal = kHiddenTitleText;
  }
  if (refusal) {
    MessageBox(self, refusal, "一括変更", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  EndDialog(IDOK);
}
