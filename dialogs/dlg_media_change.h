// CDlgMediaChange: asks the user to insert the removable medium a desktop
// lives on. The caller fills the expected volume serial ("1A2B-3C4D") and
// the volume label; IDCANCEL gives up, IDOK means look for the medium again.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgMediaChange : public CDialog {
 public:
  explicit CDlgMediaChange(wxWindow* parent = nullptr);

  std::string m_serial;
  std::string m_label;

  void DoDataExchange(CDataExchange* pDX) override;
};

// The question as the filing store asks it (FilingStoreHooks::requestMedium).
int RequestMedium(const std::string& serialText, const std::string& label);
