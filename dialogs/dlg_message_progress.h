// CDlgMessageProgress: the modeless two-line message window of work that
// cannot be cancelled (the management-file backup, data pane operations).
#pragma once

#include <string>

#include "dialogs/progress_base.h"

class CDlgMessageProgress : public CProgressDialogBase {
 public:
  CDlgMessageProgress();

  // which 0: the main message; any other value: the sub message, redrawn at
  // once. No pumping.
  void SetMessage(int which, const std::string& text);
  void SetWindowText(const std::string& caption);

  BOOL OnInitDialog() override;
};
