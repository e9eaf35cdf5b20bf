// CDlgFolderColor: one of nine folder colours. DoModal returns the colour
// index 0 to 8 (button 1060 + i), or -1 after Cancel or Escape.
#pragma once

#include "platform/ui/dialog.h"

class CDlgFolderColor : public CDialog {
 public:
  explicit CDlgFolderColor(wxWindow* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override { EndDialog(-1); }

 private:
  void OnColour(wxCommandEvent& event);
};
