#include "dialogs/dlg_yes_all_no.h"

#include "platform/fs/path_map.h"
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

platform::fs::ReplaceAnswer AskReplaceFile(const std::string& target) {
  using platform::fs::ReplaceAnswer;
  const std::string text = "このフォルダには既に次のファイルが存在します。\n" +
                           platform::fs::PathForUser(target) +
                           "\n\n既存のファイルを置き換えますか？";
  switch (AskYesAllNo("ファイルの上書きの確認", text)) {
    case IDYES:
      return ReplaceAnswer::Replace;
    case IDC_YES_ALL:
      return ReplaceAnswer::ReplaceAll;
    case IDNO:
      return ReplaceAnswer::Skip;
    case IDC_NO_ALL:
      return ReplaceAnswer::SkipAll;
    default:
      return ReplaceAnswer::Cancel;
  }
}
