// CDlgClassifyCount: the number of categories of the classification by
// content (2 to the maximum; full-width digits are taken as digits).
#pragma once

#include "platform/ui/dialog.h"

class CDlgClassifyCount : public CDialog {
 public:
  explicit CDlgClassifyCount(wxWindow* parent = nullptr);

  int m_entered = 0;
  int m_count = 2;  // in: the number to start with; out: the accepted one
  int m_max = 999;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* pDX) override;
};
