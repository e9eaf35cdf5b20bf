// CDlgOcrParam: the settings for recognising a region the user selected on
// a page in the viewer, and the recognition itself: "実行" recognises the
// region's image file and keeps the text for the viewer, which puts it into
// the attached text, the comment or the document title.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

// Exchanged with the viewer, which keeps it in the profile section "Browser".
struct OcrParamBlock {
  int language = 0;      // 0 Japanese, 1 English
  int halfWidth = 0;     // 0 full-width, 1 half-width
  int form = 0;          // 0 automatic, 1 table, 2 text
  int layout = 0;        // 0 automatic .. 4 vertical several columns
  int insertCrMode = 0;  // 0 every line, 1 every block
  int blankMode = 0;     // 0 no spaces, 1 spaces
  int outputTo = 0;      // 0 attached text, 1 comment, 2 document title
  int charAttr = 0;      // bits 0 hiragana .. 5 symbols
};

// The preferences the dialog starts from (the main frame's).
struct OcrPreferenceValues {
  int language = 2;    // 2: the block's
  int stringType = 2;  // 2: the block's
  int mode = 1;
};

class CDlgOcrParam : public CDialog {
 public:
  explicit CDlgOcrParam(wxWindow* parent = nullptr);

  void SetParams(const OcrParamBlock& block, const OcrPreferenceValues& preferences);
  void GetParams(OcrParamBlock& block) const;

  int m_resolution = 0;     // the page's horizontal resolution
  std::string m_imagePath;  // the region's image file (Windows path)
  std::string m_text;       // out: the recognised text (empty when none)

  // The resolution handed to recognition: limited to 200 to 400 dpi.
  static int RecognitionResolution(int pageResolution);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnOptionChanged(wxCommandEvent& event);

  OcrParamBlock m_block;
  bool m_busy = false;
  int m_accurate = 1;
};
