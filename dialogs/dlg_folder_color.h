// CDlgFolderColor: one of nine folder colours. DoModal returns the colour
// index 0 to 8 (button 1060 + i), or -1 after Cancel or Escape.
#pragma once

#include <wx/colour.h>

#include "platform/ui/dialog.h"

// The colour of folder colour number `colour` (0 to 8; anything else is the
// default colour 0), as the dialog's button for it shows it: the one palette
// of the dialog and of every folder picture drawn in that colour.
wxColour FolderColourOf(int colour);

class CDlgFolderColor : public CDialog {
 public:
  explicit CDlgFolderColor(wxWindow* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override { EndDialog(-1); }

 private:
  void OnColour(wxCommandEvent& event);
};
