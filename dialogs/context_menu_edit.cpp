/*
 * Builds the edit's popup afresh for each showing, greys what the selection, clipboard and undo
 * state rule out, and passes the chosen command on. A menu request reaches OnContextMenu, which
 * hands a client position to ShowContextMenu; the choice comes back to OnMenuCommand and goes to
 * the parent. The default constructor binds nothing, so Create must follow it.
 */
#include "dialogs/context_menu_edit.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include <memory>

#include "platform/ui/resource.h"
#include "resources/quillary/dialog_ids.h"

using namespace resources::dlg;

CContextMenuEdit::CContextMenuEdit() = default;

CContextMenuEdit::CContextMenuEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                   const wxSize& size, long style) {
  Create(parent, id, pos, size, style);
}

bool CContextMenuEdit::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                              const wxSize& size, long style) {
  if (!wxTextCtrl::Create(parent, id, wxEmptyString, pos, size, style)) return false;
  Bind(wxEVT_CONTEXT_MENU, &CContextMenuEdit::OnContextMenu, this);
  // One handler serves the whole span of ids from undo to select all.
  Bind(wxEVT_MENU, &CContextMenuEdit::OnMenuCommand, this, ID_EDIT_UNDO_TEXT,
       ID_EDIT_SELECT_ALL_TEXT);
  return true;
}

wxMenu* CContextMenuEdit::BuildContextMenu() {
  wxMenu* menu = platform::ui::LoadPopupMenu(IDR_EDIT_MENU, 1);
  if (!menu) return nullptr;
  long from = 0, to = 0;
  GetSelection(&from, &to);
  auto grey = [menu](int id) {
    if (menu->FindItem(id)) menu->Enable(id, false);
  };
  if (from == to) {
    for (int id : {ID_EDIT_CUT_TEXT, ID_EDIT_COPY_TEXT, ID_EDIT_DELETE_TEXT, ID_EDIT_WEB_SEARCH}) {
      grey(id);
    }
  }
  bool clipboardText = false;
  if (wxTheClipboard->Open()) {
    clipboardText =
        wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT);
    wxTheClipboard->Close();
  }
  if (!clipboardText || !IsEditable()) grey(ID_EDIT_PASTE_TEXT);
  if (IsEmpty()) grey(ID_EDIT_SELECT_ALL_TEXT);
  if (!CanUndo()) grey(ID_EDIT_UNDO_TEXT);
  return menu;
}

void CContextMenuEdit::ShowContextMenu(const wxPoint& client) {
  // PopupMenu takes no ownership; the menu lives until the popup has closed and is freed here.
  std::unique_ptr<wxMenu> menu(BuildContextMenu());
  if (menu) PopupMenu(menu.get(), client);
}

void CContextMenuEdit::OnContextMenu(wxContextMenuEvent& event) {
  wxPoint point = event.GetPosition();
  // A menu called up from the keyboard may carry no position; it then opens at the edit's top left
  // corner.
  point = point == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(point);
  ShowContextMenu(point);
}

// The parent pane carries the commands out.
void CContextMenuEdit::OnMenuCommand(wxCommandEvent& event) {
  if (wxWindow* parent = GetParent()) {
    wxCommandEvent command(wxEVT_MENU, event.GetId());
    // Names this edit as the source, so the parent's handler can tell which edit is meant.
    command.SetEventObject(this);
    parent->GetEventHandler()->ProcessEvent(command);
  }
}
