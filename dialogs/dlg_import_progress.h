// CDlgImportProgress: the modeless progress dialog of imports (the import
// command, requests of other programs, registering outside and dropped
// files, saving page images, scanned pages): a counter line with the file
// being imported, a bar, a percentage and Cancel.
//
//   CDlgImportProgress progress;
//   progress.Create(owner);
//   progress.m_fileTotal = n;
//   for (i ...) {
//     progress.m_fileIndex = i + 1;
//     progress.SetFileName(name);     // "3ファイル中の1ファイル目\na.pdf をインポート中です。"
//     progress.SetPos(percent);
//     if (progress.IsCancelled()) ...
//   }
#pragma once

#include <string>

#include "dialogs/progress_base.h"

class CDlgImportProgress : public CProgressDialogBase {
 public:
  CDlgImportProgress();

  // Creates the dialog (CProgressDialogBase::Create) and returns once it is
  // on the screen with its text, bar and Cancel painted: the import's work
  // starts at once, and a file may keep it from the window for a while.
  bool Create(wxWindow* parent = nullptr);
  // Whether the dialog has been painted since it was made.
  bool Painted() const { return m_painted; }

  // Pumps waiting messages, moves the bar, updates the percentage; the
  // previous position.
  int SetPos(int pos);
  // Keeps the name and shows "%dファイル中の%dファイル目\n" (left out when
  // the total is exactly 1) and "%s をインポート中です。". This and the two
  // below draw the new line before they return, without pumping.
  void SetFileName(const std::string& name);
  // The counter line and "%s%s をインポート中です。" with the kept name and
  // the suffix ("の%d頁目").
  void SetFileName2(const std::string& suffix);
  // The counter line and "%s%s" with the kept name and the text.
  void SetText2(const std::string& suffix);
  void SetWindowText(const std::string& caption);

  BOOL OnInitDialog() override;

  std::string m_currentName;
  int m_fileIndex = 0;  // written by the caller before each SetFileName
  int m_fileTotal = 0;
  int m_low = 0;
  int m_high = 100;
  int m_step = 1;

 private:
  void ShowText(const std::string& line);
  CProgressBar m_bar;
  bool m_painted = false;
};
