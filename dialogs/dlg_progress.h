// CDlgProgress: the modeless progress dialog with a bar, a percentage and
// Cancel (thumbnail re-rendering, video rotation, page images, encryption
// and decryption of document files, PDF page rendering).
//
//   CDlgProgress progress;            // caption "作業中です。"
//   if (!progress.Create(owner)) return;
//   progress.SetWindowText("更新中です。");
//   progress.SetRange(0, count);
//   for (...) {
//     progress.SetPos(i);             // pumps waiting messages
//     if (progress.IsCancelled()) break;
//   }
//   progress.DestroyWindow();         // the owner is usable again
#pragma once

#include <string>

#include "dialogs/progress_base.h"

class CDlgProgress : public CBarProgressDialogBase {
 public:
  // captionId 0 means string 602 "作業中です。".
  explicit CDlgProgress(int captionId = 0);

  // Stores both bounds and gives them to the bar as 16-bit values. No
  // pumping.
  void SetRange(int low, int high);
  // Pumps waiting messages, moves the bar and updates the percentage; the
  // previous position.
  int SetPos(int pos);
};
