// CDlgOcrParamSet: the recognition parameters of the OCR dialog. The block
// holds the new values after IDOK and is unchanged after IDCANCEL.
#pragma once

#include "output/ui/ocr_param_controls.h"
#include "platform/ui/dialog.h"

class CDlgOcrParamSet : public CDialog {
 public:
  explicit CDlgOcrParamSet(wxWindow* parent = nullptr);

  OcrParamControlValues m_block;

  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnOptionChanged(wxCommandEvent& event);
};
