// CDlgBatchTitle: the base title and numbering rule with which the title
// dialog renames all pages of a stack at once.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgBatchTitle : public CDialog {
 public:
  explicit CDlgBatchTitle(wxWindow* parent = nullptr);

  std::string m_baseTitle;
  int m_rule = 0;        // 0 "の1頁目", 1 "の  1頁目", 2 "の001頁目"
  int m_maxLength = -1;  // bytes

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  void OnShow(wxShowEvent& event);
};
