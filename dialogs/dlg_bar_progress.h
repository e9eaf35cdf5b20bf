// CDlgBarProgress: the modeless progress dialog with a bar and a percentage
// only (preparing page images for OCR). It cannot be cancelled.
#pragma once

#include <string>

#include "dialogs/progress_base.h"

class CDlgBarProgress : public CProgressDialogBase {
 public:
  // captionId 0 means string 602 "作業中です。".
  explicit CDlgBarProgress(int captionId = 0);

  void SetRange(int low, int high);
  // Pumps waiting messages, moves the bar, updates the percentage; the
  // previous position.
  int SetPos(int pos);
  void SetWindowText(const std::string& caption);

  BOOL OnInitDialog() override;

  int m_captionId;
  int m_low = 0;
  int m_high = 100;
  int m_step = 10;

 private:
  CProgressBar m_bar;
};
