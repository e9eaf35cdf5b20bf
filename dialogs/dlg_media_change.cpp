/*
 * Shows the expected serial and label by data exchange from two members set before the dialog
 * runs, and passes the dialog's result code back unchanged for the caller to interpret.
 */
#include "dialogs/dlg_media_change.h"

#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CDlgMediaChange::CDlgMediaChange(wxWindow* parent) : CDialog(IDD_MEDIA_CHANGE, parent) {}

void CDlgMediaChange::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_MEDIA_SERIAL, m_serial);
  DDX_Text(pDX, IDC_MEDIA_LABEL, m_label);
}

int RequestMedium(const std::string& serialText, const std::string& label) {
  CDlgMediaChange dialog;
  dialog.m_serial = serialText;
  dialog.m_label = label;
  return static_cast<int>(dialog.DoModal());
}
