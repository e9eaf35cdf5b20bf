#include "dialogs/dlg_work_progress.h"

#include "dialogs/pump.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgWorkProgress::CDlgWorkProgress(int captionId)
    : CBarProgressDialogBase(IDD_WORK_PROGRESS, true, captionId) {}

void CDlgWorkProgress::SetMessage(const std::string& text) {
  SetDlgItemText(IDC_WORK_MESSAGE, text.c_str());
}

void CDlgWorkProgress::SetRange(short low, short high) { StoreRange16(low, high); }

void CDlgWorkProgress::SetRange32(int low, int high) { StoreRange32(low, high); }

void CDlgWorkProgress::SetPos(int pos) {
  PumpWaitingMessages(this);
  m_bar.SetPos(pos);
}

int CDlgWorkProgress::OffsetPos(int delta) {
  PumpWaitingMessages(this);
  return m_bar.OffsetPos(delta);
}
