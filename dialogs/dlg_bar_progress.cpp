/*
 * Sets up the shared progress base with this dialog's template and forwards range and position to
 * it.
 */
#include "dialogs/dlg_bar_progress.h"

#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgBarProgress::CDlgBarProgress(int captionId)
    : CBarProgressDialogBase(IDD_BAR_PROGRESS, false, captionId) {}

void CDlgBarProgress::SetRange(int low, int high) { StoreRange16(low, high); }

int CDlgBarProgress::SetPos(int pos) { return MoveBarWithPercent(pos); }
