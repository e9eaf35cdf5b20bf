// CDlgMoveClass: the category to move documents to; lists the categories
// that hold documents with their counts. IDOK with m_chosen, an index into
// the caller's arrays.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class wxListCtrl;

class CDlgMoveClass : public CDialog {
 public:
  explicit CDlgMoveClass(wxWindow* parent = nullptr);

  std::vector<std::string> m_names;  // set by the caller
  std::vector<DWORD> m_counts;       // same index
  int m_chosen = -1;

  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  wxListCtrl* m_list = nullptr;
};
