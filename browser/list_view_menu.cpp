#include "browser/list_view_menu.h"

#include <wx/menu.h>

#include "browser/data_pane.h"
#include "dialogs/dlg_page_order.h"
#include "platform/ui/resource.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wx_text.h"
#include "store/displayed_items.h"
#include "store/filing_store.h"
#include "store/stack_changes.h"
#include "store/node_kinds.h"

namespace {

constexpr int kListMenu = 135;

struct CommandOp {
  int command;
  int operation;
  bool withId;
};
constexpr CommandOp kCommands[] = {
    {32789, 5, false},  {32785, 1, false},  {32788, 6, false},  {32786, 8, false},
    {32787, 10, false}, {32776, 15, false}, {32777, 16, false}, {32790, 7, true},
    {32793, 11, true},  {32791, 12, true},  {32792, 12, true},  {32869, 25, true},
    {32883, 40, true},  {32899, 41, true},  {32900, 39, true},  {32953, 43, true},
};

void Grey(wxMenu* menu, int id) {
  if (menu->FindItem(id)) menu->Enable(id, false);
}
void Check(wxMenu* menu, int id) {
  if (wxMenuItem* item = menu->FindItem(id))
    if (item->IsCheckable()) item->Check(true);
}

bool IsRealFolder(LONG kind) {
  return kind != 0 && !(kind & NODE_SEARCH) && !(kind & NODE_LEVEL_ROOT) &&
         (kind & NODE_GROUP_FOLDERS);
}

}  // namespace

int ListCommandOperation(int command) {
  for (const CommandOp& op : kCommands)
    if (op.command == command) return op.operation;
  return 0;
}

bool ListCommandTakesId(int command) {
  for (const CommandOp& op : kCommands)
    if (op.command == command) return op.withId;
  return false;
}

wxMenu* BuildListItemMenu(bool stack, const ListMenuState& state,
                          const std::vector<std::string>& launchNames) {
  wxMenu* menu = platform::ui::LoadPopupMenu(kListMenu, stack ? 1 : 0);
  if (!menu) return nullptr;
  if (wxMenuItem* launchItem = menu->FindItemByPosition(7)) {
    if (wxMenu* launch = launchItem->GetSubMenu()) {
      if (launchNames.empty()) {
        launchItem->Enable(false);
      } else {
        for (int id = 2200; id <= 2213; ++id)
          if (launch->FindItem(id)) launch->Destroy(id);
        for (size_t i = 1; i <= launchNames.size(); ++i) {
          std::string name = launchNames[i - 1];
          if (name.find('&') == std::string::npos) {
            char suffix[16];
            snprintf(suffix, sizeof suffix, "(&%d)", i >= 10 ? 0 : static_cast<int>(i));
            name += suffix;
          }
          launch->Append(2199 + static_cast<int>(i), platform::ui::ToWx(name));
        }
      }
    }
  }
  const int titleId = stack ? 32791 : 32792;
  if (state.readOnly) {
    Grey(menu, 32785);
    Grey(menu, titleId);
  }
  if (state.selectedCount != 1) Grey(menu, titleId);
  if (state.imageCount == 0) Grey(menu, 32789);
  if (!IsRealFolder(state.nodeKind) || state.readOnly) Grey(menu, stack ? 32786 : 32787);
  if (state.selectedCount != 1) {
    Grey(menu, 32793);
    Grey(menu, 32790);
  }
  if (state.nodeKind & NODE_SEARCH) {
    menu->Insert(5, 32869, platform::ui::ToWx("フォルダに移動(&F)"));
    if (state.selectedCount != 1) Grey(menu, 32869);
  }
  if (state.convertibleCount == 0) Grey(menu, 32953);
  if (!state.encrypted) Grey(menu, 32899);
  if (!state.plain) Grey(menu, 32883);
  return menu;
}

wxMenu* BuildListViewMenu(const ListMenuState& state) {
  wxMenu* menu = platform::ui::LoadPopupMenu(kListMenu, 2);
  if (!menu) return nullptr;
  const LONG kind = state.nodeKind;
  if (kind == 0 || (kind & NODE_LEVEL_ROOT)) {
    for (int id : {32845, 32846, 32844, 32843, 32847, 32848, 32842}) Grey(menu, id);
  } else {
    Check(menu, ID_VIEW_LIST);
    const int s = state.sortSetting;
    if (s >= 0 && s <= 2) Check(menu, kListSortTitle);
    if (s == 7 || s == 8) Check(menu, kListSortIssueDate);
    if (s == 11 || s == 12) Check(menu, kListSortReferenceDate);
  }
  if (state.rowCount <= 1)
    for (int id : {kListSortTitle, kListSortIssueDate, kListSortReferenceDate}) Grey(menu, id);
  if (state.rowCount == 0 || !IsRealFolder(kind)) Grey(menu, kListSelectAll);
  if (!state.canPaste || !IsRealFolder(kind) || state.readOnly) Grey(menu, 32777);
  return menu;
}

void CountEncryption(CFilingStore& store, const std::vector<ThumbItem*>& items, bool* encrypted,
                     bool* plain) {
  *encrypted = *plain = false;
  CDesktopDb& db = store.Db();
  for (ThumbItem* item : items) {
    if (!item) continue;
    if (!item->IsStack) {
      (item->ShownRecord.ExtFlag & 1 ? *encrypted : *plain) = true;
      continue;
    }
    if (!db.OpenStackPages(item->StackRecord.ItemNo)) continue;
    for (;;) {
      ItemRecord page;
      LONG end = 0;
      if (!db.FetchItem(page, &end) || end) break;
      (page.ExtFlag & 1 ? *encrypted : *plain) = true;
    }
    db.CloseItemCursor();
  }
}

bool AskListPageOrder(wxWindow* owner, const std::vector<ItemRecord>& pages, int current,
                      bool showExtension, std::vector<unsigned>* order, int* chosen) {
  CDlgPageOrder dialog(owner);
  for (const ItemRecord& page : pages) dialog.m_pages.Add(new ItemRecord(page));
  dialog.m_selectedRow = current;
  dialog.m_showExtension = showExtension;
  if (dialog.DoModal() != IDOK) return false;
  *order = dialog.m_order;
  *chosen = dialog.m_selectedRow;
  return true;
}

bool ReorderStackPages(CDesktopDb& db, HWND owner, const std::string& caption, int id,
                       const PageOrderAsk& ask) {
  ThumbItem* item = DisplayedItems().FindById(id);
  if (!item || !item->IsStack) return false;
  const LONG stackNo = item->StackRecord.ItemNo;
  std::vector<ItemRecord> pages;
  if (!ReadStackPages(db, stackNo, pages)) {
    MessageBox(owner, "エラーが発生しました。ReorderStack", caption.c_str(), MB_OK);
    return false;
  }
  const int current = item->StackRecord.PageNo - 1;
  std::vector<unsigned> order;
  int chosen = -1;
  if (!ask(pages, current, &order, &chosen)) return false;
  // The dialog ran modally: the stack may have left the view meanwhile.
  item = DisplayedItems().FindById(id);
  if (!item) return false;
  const LONG pageCount = item->StackRecord.PageCount;
  ShownStack shown;
  if (!ApplyStackPageOrder(db, item->StackRecord, PageNumbersOfOrder(order, pages.size()),
                           (chosen >= 0 ? chosen : current) + 1, shown)) {
    // Show what the database holds now, whatever step failed.
    ShownStack again;
    if (ReadShownStack(db, stackNo, again)) {
      if (again.stack.PageCount == 0) again.stack.PageCount = pageCount;
      item->StackRecord = again.stack;
      if (again.page.ItemNo != 0) item->ShownRecord = again.page;
    }
    std::string text = "スタックの変更に失敗しました。";
    if (!db.GetErrorText().empty()) text += "\n" + db.GetErrorText();
    MessageBox(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // The page count is not a stored column.
  if (shown.stack.PageCount == 0) shown.stack.PageCount = pageCount;
  item->StackRecord = shown.stack;
  item->ShownRecord = shown.page;
  return true;
}
