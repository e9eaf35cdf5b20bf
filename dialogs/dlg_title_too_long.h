// CDlgTitleTooLong: asks for a shorter title when the file a new document
// would get is too long (the image merge). m_title in and out.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgTitleTooLong : public CDialog {
 public:
  explicit CDlgTitleTooLong(wxWindow* parent = nullptr);

  int m_maxLength = 0;  // bytes
  std::string m_title;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* pDX) override;
};
