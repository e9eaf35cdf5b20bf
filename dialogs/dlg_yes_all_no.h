// CDlgYesAllNo: a question with four answers: IDYES (6), 10 yes to all,
// IDNO (7), 11 no to all; Escape gives IDCANCEL (2). Used by the removal of
// folder registrations whose drive is missing.
#pragma once

#include <string>

#include "platform/fs/shell_ops.h"
#include "platform/ui/dialog.h"

class CDlgYesAllNo : public CDialog {
 public:
  explicit CDlgYesAllNo(wxWindow* parent = nullptr);

  std::string m_message;
  std::string m_caption;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override {}

 private:
  void OnAnswer(wxCommandEvent& event);
};

// The question as the filing store asks it (FilingStoreHooks::askYesAllNo).
int AskYesAllNo(const std::string& caption, const std::string& text);

// The file operations' question before they replace an existing file
// (Windows path `target`): yes, yes to all, no, no to all, or Cancel, which
// stops the operation.
platform::fs::ReplaceAnswer AskReplaceFile(const std::string& target);
