// CDlgWorkProgress: the modeless progress dialog with a message line, a bar
// and Cancel (finding changed files, collecting folder information,
// exporting a folder, staging a removable desktop, classification, search).
#pragma once

#include <string>

#include "dialogs/progress_base.h"

class CDlgWorkProgress : public CBarProgressDialogBase {
 public:
  // captionId 0 means string 602 "作業中です。".
  explicit CDlgWorkProgress(int captionId = 0);

  // The message line; no pumping.
  void SetMessage(const std::string& text);
  // 16-bit signed bounds, given to the bar as 16-bit values.
  void SetRange(short low, short high);
  void SetRange32(int low, int high);
  // Pump waiting messages, then move the bar (no percentage text).
  void SetPos(int pos);
  int OffsetPos(int delta);
};
