/*
 * Thin layer over the shared bar dialog: range and position calls go straight to the base class,
 * which does the work.
 */
#include "dialogs/dlg_progress.h"

#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgProgress::CDlgProgress(int captionId) : CBarProgressDialogBase(IDD_PROGRESS, true, captionId) {}

void CDlgProgress::SetRange(int low, int high) { StoreRange16(low, high); }

int CDlgProgress::SetPos(int pos) { return MoveBarWithPercent(pos); }
