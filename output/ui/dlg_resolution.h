// CDlgResolution: asks for a new resolution in dots per inch (10 to 1200).
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgResolution : public CDialog {
 public:
  explicit CDlgResolution(wxWindow* parent = nullptr);

  int m_current = 0;  // in: shown when the dialog opens
  int m_new = 0;      // out, after IDOK

  // The resolution typed: every character one of "+-0123456789", the value
  // (its leading number) from 10 to 1200. False otherwise; empty is 0.
  static bool ParseResolution(const std::string& text, int& value);

  BOOL OnInitDialog() override;
  void OnOK() override;
};
