/*
 * Asks for recognition settings, recognises one image file with them and keeps the text in m_text.
 * SetParams fills m_block before the dialog runs, OnInitDialog puts it into the controls, and OnOK
 * reads the controls back before it starts the recognition. m_busy keeps a second OK or a cancel
 * from acting while OnOK is still at work.
 */
#include "output/ui/dlg_ocr_param.h"

#include <wx/radiobut.h>

#include <algorithm>

#include "output/ocr_pages.h"
#include "output/ui/ocr_param_controls.h"
#include "resources/quillary/ocr_ids.h"

using namespace resources::ocr;

CDlgOcrParam::CDlgOcrParam(wxWindow* parent) : CDialog(IDD_OCR_PARAM, parent) {
  m_block.charAttr = 0x3F;
}

void CDlgOcrParam::SetParams(const OcrParamBlock& block, const OcrPreferenceValues& preferences) {
  m_block = block;
  // A preference of 2 keeps the block's own value; another one overrides it.
  m_block.language = preferences.language == 2 ? block.language : preferences.language;
  m_block.halfWidth = preferences.stringType == 2 ? block.halfWidth : preferences.stringType;
  m_block.charAttr = block.charAttr & 0x3F;
  m_accurate = preferences.mode;
}

void CDlgOcrParam::GetParams(OcrParamBlock& block) const { block = m_block; }

int CDlgOcrParam::RecognitionResolution(int pageResolution) {
  // A page of 150 is treated as 200 and one of 600 as 400.
  return std::clamp(pageResolution, 200, 400);
}

BOOL CDlgOcrParam::OnInitDialog() {
  CDialog::OnInitDialog();
  PutOcrParamControls(*this,
                      {m_block.language, m_block.form, m_block.layout, m_block.charAttr,
                       m_block.insertCrMode, m_block.blankMode, m_block.halfWidth},
                      false);
  // The clamp keeps the id within the three target buttons, which have consecutive ids.
  if (auto* target = dynamic_cast<wxRadioButton*>(
          GetDlgItem(IDC_OCR_TARGET_TEXT + std::clamp(m_block.outputTo, 0, 2))))
    target->SetValue(true);
  for (int id : kOcrOptionIds) Bind(wxEVT_RADIOBUTTON, &CDlgOcrParam::OnOptionChanged, this, id);
  m_text.clear();
  m_busy = false;
  return TRUE;
}

void CDlgOcrParam::OnOptionChanged(wxCommandEvent& event) {
  event.Skip();
  UpdateOcrParamStates(*this);
}

void CDlgOcrParam::OnOK() {
  if (m_busy) return;
  m_busy = true;
  const OcrParamControlValues values = ReadOcrParamControls(*this);
  m_block.language = values.language;
  m_block.form = values.form;
  m_block.layout = values.layout;
  m_block.charAttr = values.charAttr;
  m_block.insertCrMode = values.insertCrMode;
  m_block.blankMode = values.blankMode;
  m_block.halfWidth = values.halfWidth;
  for (int i = 0; i < 3; ++i)
    if (auto* target = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_OCR_TARGET_TEXT + i));
        target && target->GetValue())
      m_block.outputTo = i;
  // An empty character mask is refused just for language 0. For another language it passes and is
  // replaced by 0x3F in params, while m_block keeps the 0.
  if (values.charAttr == 0 && values.language == 0) {
    MessageBox(GetSafeHwnd(), kNoCharClassMessage, kNoCharClassCaption, MB_OK);
    m_busy = false;
    return;
  }
  for (wxWindow* child : GetChildren()) child->Enable(false);
  Update();
  OcrParams params;
  params.language = m_block.language;
  params.form = m_block.form;
  params.layout = m_block.layout;
  params.charAttr = m_block.charAttr == 0 ? 0x3F : m_block.charAttr;
  params.insertCrMode = m_block.insertCrMode;
  params.blankMode = m_block.blankMode;
  params.halfWidth = m_block.halfWidth;
  // A failed recognition still ends with IDOK, and the empty m_text is what tells it apart.
  if (!RecognizeImageFile(m_imagePath, params, RecognitionResolution(m_resolution), m_text))
    m_text.clear();
  EndDialog(IDOK);
}

void CDlgOcrParam::OnCancel() {
  if (m_busy) return;
  EndDialog(IDCANCEL);
}
