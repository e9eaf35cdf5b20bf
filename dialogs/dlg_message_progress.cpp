#include "dialogs/dlg_message_progress.h"

#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgMessageProgress::CDlgMessageProgress() : CProgressDialogBase(IDD_MESSAGE_PROGRESS, false) {}

void CDlgMessageProgress::SetWindowText(const std::string& caption) {
  SetTitle(platform::ui::ToWx(caption));
}

void CDlgMessageProgress::SetMessage(int which, const std::string& text) {
  if (which == 0) {
    SetDlgItemText(IDC_MESSAGE_MAIN, text.c_str());
    return;
  }
  SetDlgItemText(IDC_MESSAGE_SUB, text.c_str());
  if (wxWindow* line = GetDlgItem(IDC_MESSAGE_SUB)) {
    line->Refresh();
    line->Update();
  }
}
