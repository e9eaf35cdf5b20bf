/*
 * Ties three string members to the dialog's text fields through DDX_Text, in whichever direction
 * the data exchange runs.
 */
#include "dialogs/dlg_debug_detail.h"

#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgDebugDetail::CDlgDebugDetail(wxWindow* parent) : CDialog(IDD_DEBUG_DETAIL, parent) {}

void CDlgDebugDetail::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_DEBUG_ITEMNO, m_itemNo);
  DDX_Text(pDX, IDC_DEBUG_ITEMTYPE, m_itemType);
  DDX_Text(pDX, IDC_DEBUG_FOLDERNO, m_folderNo);
}
