#include "dialogs/refresh_dialog.h"

#include "dialogs/pump.h"
#include "platform/ui/window.h"
#include "resources/quillary/dialog_ids.h"
#include "views/small_controls.h"
#include "views/wrap_static.h"

using namespace resources::dlg;

CDlgRefresh::CDlgRefresh() : CDialog(IDD_REFRESH) {}

CDlgRefresh::~CDlgRefresh() {
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CDlgRefresh::OnInitDialog() {
  CDialog::OnInitDialog();
  // The cancel button acts when it is pressed, not when it is released: a
  // busy operation may not pump again before the button comes up. The text
  // wraps between characters and centres its lines.
  if (wxWindow* cancel = GetDlgItem(IDCANCEL)) {
    ReplaceDlgItem(IDCANCEL, new CCancelClickButton(this, IDCANCEL, cancel->GetLabel()));
  }
  if (wxWindow* text = GetDlgItem(IDC_REFRESH_TEXT)) {
    ReplaceDlgItem(IDC_REFRESH_TEXT, new CWrapStatic(this, IDC_REFRESH_TEXT, text->GetLabel()));
  }
  return TRUE;
}

void CDlgRefresh::SetText(const std::string& text) {
  if (GetDlgItemText(IDC_REFRESH_TEXT) == text) return;
  SetDlgItemText(IDC_REFRESH_TEXT, text.c_str());
  if (wxWindow* control = GetDlgItem(IDC_REFRESH_TEXT)) {
    control->Refresh();
    control->Update();
  }
}

bool CDlgRefresh::IsCancelled() {
  PumpWaitingMessages(this);
  const bool cancelled = m_cancelled != 0;
  m_cancelled = 0;
  return cancelled;
}

void ShowTreeReadingProgress(CDlgRefresh& dialog, wxWindow* owner) {
  dialog.Create(IDD_REFRESH, owner);
  dialog.SetTitle("ツリー構造の取得");
  dialog.SetText("検索中...");
  dialog.Show();
}
