// The About box (command 57664): the product line and the version of the
// program file.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CAboutDlg : public CDialog {
 public:
  static constexpr UINT IDD = 197;
  explicit CAboutDlg(wxWindow* parent = nullptr) : CDialog(IDD, parent) {}
  BOOL OnInitDialog() override;

  // "バージョン 7.0.0.0 (R1d)" from the program file's version block; empty
  // when it has none.
  static std::string VersionLine(const std::string& programFile);
};
