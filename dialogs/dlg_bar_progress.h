// CDlgBarProgress: the modeless progress dialog with a bar and a percentage
// only (preparing page images for OCR). It cannot be cancelled.
#pragma once

#include <string>

#include "dialogs/progress_base.h"

class CDlgBarProgress : public CBarProgressDialogBase {
 public:
  // captionId 0 means string 602 "作業中です。".
  explicit CDlgBarProgress(int captionId = 0);

  void SetRange(int low, int high);
  // Pumps waiting messages, moves the bar, updates the percentage; the
  // previous position.
  int SetPos(int pos);
};
