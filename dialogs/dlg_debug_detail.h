// CDlgDebugDetail: ITEMNO, ITEM_TYPE and FOLDERNO of a document (the data
// pane's debug operation).
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class CDlgDebugDetail : public CDialog {
 public:
  explicit CDlgDebugDetail(wxWindow* parent = nullptr);

  std::string m_itemNo;
  std::string m_itemType;
  std::string m_folderNo;

  void DoDataExchange(CDataExchange* pDX) override;
};
