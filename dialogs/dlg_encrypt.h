// CDlgEncrypt: the password with which documents are encrypted, entered
// twice (at most 24 bytes), and optionally whether subfolders are included.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

// The longest password the document encryption takes, in bytes.
constexpr int kMaxDocumentPassword = 24;

class CDlgEncrypt : public CDialog {
 public:
  explicit CDlgEncrypt(wxWindow* parent = nullptr);
  ~CDlgEncrypt() override;

  int m_showSubfolderOption = 0;  // in: show check box 1119 (checked)
  int m_subfolders = 0;           // out
  std::string m_password;         // out

  BOOL OnInitDialog() override;
  void OnOK() override;
};
