// CDlgOcrRunning: a small window shown while one scanned page is recognised
// to obtain a document title (and, when asked, the page's orientation). It
// starts its work once it is shown and closes itself: IDOK with the title,
// IDCANCEL when the image cannot be read.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgOcrRunning : public CDialog {
 public:
  explicit CDlgOcrRunning(wxWindow* parent = nullptr);

  // Inputs.
  std::string m_imagePath;  // Windows path
  int m_language = 2;       // 0 Japanese, 1 English, 2 the last used
  int m_accurate = 1;
  int m_halfWidth = 2;  // 0 full-width, 1 half-width, 2 the last used
  bool m_wantOrientation = false;
  // Outputs.
  std::string m_text;     // the title text
  int m_orientation = 0;  // 0, 90, 180 or 270; 0 when not asked

  // The text a page gives as its title: its first line that holds more
  // than blanks, without the blanks around it.
  static std::string TitleOfText(const std::string& text);

  BOOL OnInitDialog() override;
  // The work: recognise, then close the dialog.
  void Run();
};
