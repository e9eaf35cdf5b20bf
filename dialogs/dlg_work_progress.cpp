#include "dialogs/dlg_work_progress.h"

#include <wx/gauge.h>

#include "dialogs/pump.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgWorkProgress::CDlgWorkProgress(int captionId)
    : CProgressDialogBase(IDD_WORK_PROGRESS, true),
      m_captionId(captionId ? captionId : IDS_WORKING) {}

BOOL CDlgWorkProgress::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bar.Attach(dynamic_cast<wxGauge*>(GetDlgItem(IDC_PROGRESS_BAR)));
  m_bar.SetRange16(m_low, m_high);
  m_bar.SetStep(m_step);
  m_bar.SetPos(m_low);
  SetTitle(platform::ui::ToWx(platform::ui::LoadResourceString(m_captionId)));
  return TRUE;
}

void CDlgWorkProgress::SetWindowText(const std::string& caption) {
  SetTitle(platform::ui::ToWx(caption));
}

void CDlgWorkProgress::SetMessage(const std::string& text) {
  SetDlgItemText(IDC_WORK_MESSAGE, text.c_str());
}

void CDlgWorkProgress::SetRange(short low, short high) {
  m_low = low;
  m_high = high;
  m_bar.SetRange16(low, high);
}

void CDlgWorkProgress::SetRange32(int low, int high) {
  m_low = low;
  m_high = high;
  m_bar.SetRange32(low, high);
}

void CDlgWorkProgress::SetPos(int pos) {
  PumpWaitingMessages(this);
  m_bar.SetPos(pos);
}

int CDlgWorkProgress::OffsetPos(int delta) {
  PumpWaitingMessages(this);
  return m_bar.OffsetPos(delta);
}
