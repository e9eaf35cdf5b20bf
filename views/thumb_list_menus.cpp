// Menus and commands of the thumbnail-with-list view: the item menu of a
// document, the background menu and the hidden commands (built by the
// shared menu code), the commands they send, the sort orders and the
// reloading of one document.
#include <wx/menu.h>

#include <algorithm>

#include "common/system_utils.h"
#include "platform/ui/window.h"
#include "resources/quillary/command_ids.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "views/thumb_item_wnd.h"
#include "views/thumb_list_view.h"
#include "views/thumb_view_host.h"
#include "views/thumb_view_menus.h"
#include "views/thumb_view_stack_ui.h"

namespace {

// One runner serves all views, because the static lives in the function; it stays empty until a
// test sets it, and an empty runner means the real popup is used.
CThumbListView::MenuRunner& TestMenuRunner() {
  static CThumbListView::MenuRunner runner;
  return runner;
}

}  // namespace

void CThumbListView::SetMenuRunnerForTesting(MenuRunner runner) {
  TestMenuRunner() = std::move(runner);
}

void CThumbListView::RunMenu(wxMenu* menu, const wxPoint& point) {
  // Takes ownership first, so the menu is freed on every way out; PopupMenu does not delete it.
  // BuildItemMenu gives null without an item, which ends here.
  std::unique_ptr<wxMenu> owned(menu);
  if (!owned) return;
  if (TestMenuRunner()) {
    // The runner answers with the chosen command id, 0 for none, and takes the same route as a
    // real choice coming through OnMenu.
    if (const int id = TestMenuRunner()(*owned)) RunCommand(id);
    return;
  }
  PopupMenu(owned.get(), point);
}

void CThumbListView::OnMenu(wxCommandEvent& event) { RunCommand(event.GetId()); }

void CThumbListView::RunCommand(int id) {
  using namespace resources::cmd;
  if (id == ID_ITEM_DEBUG_COMMAND) return;  // the debugging command does nothing
  // The handlers are tried in turn and the first that accepts the id ends the search; only an id
  // that both refuse is turned into an operation on the pressed document.
  if (RunArrangeCommand(m_host, id, [this](int key, bool reset) { Relayout(key, reset); })) return;
  if (PassOnThumbCommand(m_host, id)) return;
  int code = 0;
  LPARAM argument = 0;
  if (ThumbCommandOperation(id, m_pressedId, &code, &argument)) PostOp(code, argument);
}

void CThumbListView::SortItems(int key) {
  CThumbItemArray& items = ThumbItems();
  if (items.GetSize() < 2) return;
  // 32 stands for the host's current key and is resolved first, so that key is folded too: with a
  // host key of 12, 32 becomes 12, then 11.
  if (key == 32) key = m_host->SortKey();
  if (key == 8) key = 7;
  if (key == 12) key = 11;
  // Must come before the fallback below, which would turn 13 into 1 and sort; here the order stays
  // as it is.
  if (key == 13) return;
  if (key != 7 && key != 11) key = 1;
  items.Sort(key, true);
}

// ---- the menus ----

wxMenu* CThumbListView::BuildItemMenu(ThumbItem* item, UINT keyFlags) {
  if (!item) return nullptr;
  if (IsVirtualNodeShown()) keyFlags = 0;
  // With Shift or Ctrl the document joins the selection; without, an unselected one replaces it,
  // while a selected one leaves a multiple selection whole for the menu.
  if (keyFlags & (MK_SHIFT | MK_CONTROL))
    SetItemSelected(item, true);
  else if (!item->Selected)
    SelectOnly(item->Id);
  ItemMenuRequest request;
  request.item = item;
  request.listRules = true;
  CThumbItemArray& items = ThumbItems();
  // Collected only after the selection was adjusted above, in collection order.
  for (int i = 0; i < items.GetSize(); ++i)
    if (items.GetAt(i)->Selected) request.selection.push_back(items.GetAt(i));
  return BuildThumbItemMenu(m_host, request);
}

void CThumbListView::ShowItemMenu(const wxMouseEvent& event) {
  if (m_pressState != 2) return;
  m_pressState = 0;
  if (HasCapture()) ReleaseMouse();
  int area = 0;
  ThumbItem* item = HitTest(event.GetX(), event.GetY(), &area);
  // The release must hit the document that was pressed, on its picture or information; captions,
  // title bands and page buttons open no menu.
  if (!item || item->Id != m_pressedId || (area != TLA_PICTURE && area != TLA_INFO)) return;
  RunMenu(BuildItemMenu(item, platform::ui::MouseKeyFlags(event)), event.GetPosition());
}

wxMenu* CThumbListView::BuildPaneMenu() {
  // The selection is dropped even when the menu is then dismissed.
  SelectAll(false);
  return BuildThumbPaneMenu(m_host, ThumbItems().GetSize());
}

void CThumbListView::ShowPaneMenu(const wxPoint& point) { RunMenu(BuildPaneMenu(), point); }

void CThumbListView::ShowHiddenCommandMenu(ThumbItem* item, const wxMouseEvent& event) {
  // Tested before anything is changed, so another click keeps its capture and press state.
  if (!IsHiddenSettingsGesture(platform::ui::MouseKeyFlags(event))) return;
  if (HasCapture()) ReleaseMouse();
  m_pressState = 0;
  SetItemSelected(item, true);
  // Counted after this document was added; it stays selected even when no menu follows.
  if (m_host->CountSelected(0xFFF2) >= 2) return;
  RunMenu(BuildHiddenCommandMenu(item), event.GetPosition());
}

// ---- one document again ----

void CThumbListView::RefreshItem(ThumbItem* item) {
  if (!item) return;
  ThumbRecord thumb;
  SIZE size{0, 0};
  // A row that cannot be read keeps what the item shows; its picture is
  // filled again either way.
  if (RereadShownItem(item, &thumb, &size, SIZE{thumb_list::kBox, thumb_list::kBox}))
    m_host->FillThumbItem(item, thumb, size.cx, size.cy, 0, 0);
  else
    item->Picture.Clear();
  RedrawItem(item->Id, true, false);
}
