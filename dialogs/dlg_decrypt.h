// CDlgDecrypt: the password of an encrypted document (at most 24 bytes; may
// be empty), and optionally whether subfolders are included. The opening of
// a password-protected PDF file puts the file's name into the caption.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgDecrypt : public CDialog {
 public:
  explicit CDlgDecrypt(wxWindow* parent = nullptr);
  ~CDlgDecrypt() override;

  int m_showSubfolderOption = 0;  // in: show check box 1119 (checked)
  int m_subfolders = 0;           // out
  std::string m_password;         // out
  std::string m_caption;          // in: replaces the caption when not empty

  BOOL OnInitDialog() override;
  void OnOK() override;
};
