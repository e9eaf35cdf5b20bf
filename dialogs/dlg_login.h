// CDlgLogin: user name and password for connecting a network share (opening
// or expanding a network desktop, registering one). The caller sets the
// caption ("%s へのログイン") and reads both members after IDOK.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgLogin : public CDialog {
 public:
  explicit CDlgLogin(wxWindow* parent = nullptr);

  std::string m_caption;
  std::string m_userName;
  std::string m_password;

  BOOL OnInitDialog() override;
  void OnOK() override;
};
