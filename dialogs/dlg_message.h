// CDlgMessage: a one-line text input with a prompt (the title of a new
// stack). IDOK with the text in m_text.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgMessage : public CDialog {
 public:
  explicit CDlgMessage(wxWindow* parent = nullptr);
  CDlgMessage(const std::string& caption, const std::string& prompt, wxWindow* parent = nullptr);

  std::string m_caption;
  std::string m_text;
  std::string m_prompt;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
};
