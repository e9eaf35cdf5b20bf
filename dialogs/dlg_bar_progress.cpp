#include "dialogs/dlg_bar_progress.h"

#include <wx/gauge.h>

#include "dialogs/pump.h"
#include "platform/ui/resource.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgBarProgress::CDlgBarProgress(int captionId)
    : CProgressDialogBase(IDD_BAR_PROGRESS, false),
      m_captionId(captionId ? captionId : IDS_WORKING) {}

BOOL CDlgBarProgress::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bar.Attach(dynamic_cast<wxGauge*>(GetDlgItem(IDC_PROGRESS_BAR)));
  m_bar.SetRange16(m_low, m_high);
  m_bar.SetStep(m_step);
  m_bar.SetPos(m_low);
  SetTitle(platform::ui::ToWx(platform::ui::LoadResourceString(m_captionId)));
  return TRUE;
}

void CDlgBarProgress::SetWindowText(const std::string& caption) {
  SetTitle(platform::ui::ToWx(caption));
}

void CDlgBarProgress::SetRange(int low, int high) {
  m_low = low;
  m_high = high;
  m_bar.SetRange16(low, high);
}

int CDlgBarProgress::SetPos(int pos) {
  PumpWaitingMessages(this);
  const int previous = m_bar.SetPos(pos);
  SetTextIfChanged(IDC_PROGRESS_PERCENT, FormatProgressPercent(pos, m_low, m_high));
  return previous;
}
