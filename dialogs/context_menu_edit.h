// CContextMenuEdit: an edit with the program's edit context menu (menu 140,
// popup "編集(&E)"); its commands (3038 to 3045) go to the parent window's
// handlers as menu commands of those ids.
#pragma once

#include <wx/textctrl.h>

class wxMenu;

class CContextMenuEdit : public wxTextCtrl {
 public:
  CContextMenuEdit();
  CContextMenuEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = 0);
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0);

  // The popup with the items greyed as the edit's state asks; the caller
  // owns it. Shown by ShowContextMenu.
  wxMenu* BuildContextMenu();
  // Shows the menu at a position in client coordinates.
  void ShowContextMenu(const wxPoint& client);

 private:
  void OnContextMenu(wxContextMenuEvent& event);
  void OnMenuCommand(wxCommandEvent& event);
};
