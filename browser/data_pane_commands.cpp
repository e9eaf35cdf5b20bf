// The data pane's registration information command and its jump to a
// category heading.
#include "app/app_globals.h"
#include "browser/data_pane.h"
#include "dialogs/item_properties.h"
#include "platform/ui/window.h"

void CDataShowPane::ShowProperties(int id) {
  AppBusy = 1;
  if (const ThumbItem* item = DisplayedItems().FindById(id)) {
    if (item->IsStack)
      ShowStackProperties(id);
    else
      ShowItemProperties(id);
    // The list row keeps the highlight of its menu until it is drawn anew.
    if (m_viewMode == VIEW_THUMB_LIST) m_thumbListView->RedrawItem(id);
  }
  if (m_host.processImportQueue)
    m_host.processImportQueue();
  else
    AppBusy = 0;
}

void CDataShowPane::JumpToCategory(int n) {
  CFilingStore& store = TheFilingStore();
  if (m_viewMode >= VIEW_MIXED && m_viewMode <= VIEW_EXTRA_LARGE) {
    // The thumbnail view recorded each heading's document y when it laid
    // the groups out (one more entry for the ungrouped documents).
    const std::vector<DWORD>& headings = store.GroupList2();
    if (n < 0 || n >= static_cast<int>(headings.size())) return;
    const DWORD y = headings[static_cast<size_t>(n)] & 0xFFFF;
    PostMessage(platform::ui::GetHwnd(m_thumbView->Window()), WM_VSCROLL,
                static_cast<WPARAM>(SB_THUMBPOSITION | (y << 16)), 0);
  } else if (m_viewMode == VIEW_THUMB_LIST) {
    const int groups = static_cast<int>(store.GroupNames().size());
    if (n == groups) n = -1;
    m_thumbListView->ScrollToGroupHeading(n);
  }
}
