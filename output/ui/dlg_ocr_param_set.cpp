/*
 * Fills the shared recognition controls from m_block and, on OK, reads them back, replacing
 * m_block only after the character-class check has passed.
 */
#include "output/ui/dlg_ocr_param_set.h"

#include <wx/radiobut.h>

#include "platform/ui/message_box.h"
#include "resources/quillary/ocr_ids.h"

CDlgOcrParamSet::CDlgOcrParamSet(wxWindow* parent)
    : CDialog(resources::ocr::IDD_OCR_PARAM_SET, parent) {}

BOOL CDlgOcrParamSet::OnInitDialog() {
  CDialog::OnInitDialog();
  PutOcrParamControls(*this, m_block, true);
  for (int id : kOcrOptionIds) Bind(wxEVT_RADIOBUTTON, &CDlgOcrParamSet::OnOptionChanged, this, id);
  return TRUE;
}

void CDlgOcrParamSet::OnOptionChanged(wxCommandEvent& event) {
  event.Skip();
  UpdateOcrParamStates(*this);
}

void CDlgOcrParamSet::OnOK() {
  Enable(false);
  const OcrParamControlValues values = ReadOcrParamControls(*this);
  // English passes with no class ticked, because its class boxes are disabled; Japanese needs at
  // least one.
  if (values.charAttr == 0 && values.language == 0) {
    MessageBox(GetSafeHwnd(), kNoCharClassMessage, kNoCharClassCaption, MB_OK);
    Enable(true);
    return;
  }
  Enable(true);
  m_block = values;
  EndDialog(IDOK);
}
