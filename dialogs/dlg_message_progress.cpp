/*
 * Shows a main and a sub message while work runs. The sub line is swapped for a buffered control
 * at initialisation.
 */
#include "dialogs/dlg_message_progress.h"

#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "views/wrap_static.h"

using namespace resources::dlg;

CDlgMessageProgress::CDlgMessageProgress() : CProgressDialogBase(IDD_MESSAGE_PROGRESS, false) {}

BOOL CDlgMessageProgress::OnInitDialog() {
  CDialog::OnInitDialog();
  // The sub message changes often: it is drawn through a memory bitmap.
  if (wxWindow* sub = GetDlgItem(IDC_MESSAGE_SUB)) {
    // The replacement keeps the id, so SetMessage still finds the line by IDC_MESSAGE_SUB.
    ReplaceDlgItem(IDC_MESSAGE_SUB,
                   new CBufferedWrapStatic(this, IDC_MESSAGE_SUB, sub->GetLabel()));
  }
  return TRUE;
}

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
    // Refresh only marks the line as dirty; Update paints it before the caller goes on working.
    line->Refresh();
    line->Update();
  }
}
