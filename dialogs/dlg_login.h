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

// The login as the filing store asks for it (FilingStoreHooks::askLogin):
// true after OK with both texts.
bool AskLogin(const std::string& title, std::string& user, std::string& password);
