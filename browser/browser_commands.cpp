// The browser window's document commands: each is planned from the window's
// state (browser_command_rules.h) and carried out by the data pane's
// operations, the views or the dialogs they name.
#include <algorithm>
#include <vector>

#include "app/app_globals.h"
#include "browser/browser_command_rules.h"
#include "browser/browser_wnd.h"
#include "browser/doc_media_ops.h"
#include "browser/doc_pane_ops.h"
#include "browser/doc_paste.h"
#include "browser/list_view_menu.h"
#include "dialogs/dlg_move_class.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/window.h"
#include "store/filing_store.h"

namespace {

constexpr int kAnyDocument = 0xFFF0;
constexpr int kOfficeWebPdf = SELECT_KIND_HTML | SELECT_KIND_DOCUMENT | SELECT_KIND_PDF;
constexpr int kSearchable = SELECT_KIND_TEXT | SELECT_KIND_HTML | SELECT_KIND_DOCUMENT |
                            SELECT_KIND_IMAGE | SELECT_KIND_PDF;

}  // namespace

// Takes one snapshot of the state the command rules depend on. Without a pane, or with nothing
// selected, the facts not yet filled keep their defaults. Both document command handlers build it
// afresh, so a command is planned from the state at the moment it runs, not from what the menu
// showed earlier.
BrowserCommandFacts CBrowserWnd::GatherCommandFacts() {
  BrowserCommandFacts facts;
  if (!m_pane) return facts;
  CFilingStore& store = TheFilingStore();
  facts.viewMode = m_pane->GetViewMode();
  facts.categoryMode = m_pane->GetCategoryMode();
  facts.nodeKind = store.CurrentFolder().NodeKind;
  facts.displayed = DisplayedItems().GetSize();
  facts.autoSort = m_pane->GetAutoSort();
  int free = 0, keepSorted = 0;
  m_pane->GetArrangeFlags(&free, &keepSorted);
  facts.freePositioning = free != 0;
  facts.lastSort = m_host.lastSort ? m_host.lastSort() : 0;
  facts.canPaste = PasteOfferedLately();
  for (DWORD count : store.GroupCounts()) {
    if (count > 0) ++facts.filledGroups;
  }
  // At least one slot gives the pane a real buffer even when no document is displayed. The vector
  // is then cut to the number returned, and a negative count becomes 0.
  const int room = std::max(1, facts.displayed);
  std::vector<ThumbItem*> items(static_cast<size_t>(room));
  const int count = std::max(0, m_pane->GetSelectedItems(items.data(), room));
  items.resize(static_cast<size_t>(count));
  facts.selected = count;
  if (count == 0) return facts;
  facts.images = CountSelected(*m_pane, SELECT_KIND_IMAGE);
  facts.officeWebPdf = CountSelected(*m_pane, kOfficeWebPdf);
  facts.searchable = CountSelected(*m_pane, kSearchable);
  facts.singleStack = count == 1 && items[0]->IsStack;
  CountEncryption(store, items, &facts.anyEncrypted, &facts.anyPlain);
  return facts;
}

void CBrowserWnd::OnUpdateDocumentCommand(wxUpdateUIEvent& event) {
  // The document commands belong to the browser; the viewer's menu has
  // its own.
  if (m_viewerMode || !m_pane) {
    event.Skip();
    return;
  }
  BrowserCommandUi ui;
  // A false result means the rules have no entry for this id, and skipping the event lets another
  // handler decide its state. Otherwise only the states the rule asked for are set, so the check
  // mark is left alone unless setCheck says so.
  if (!BrowserCommandRule(event.GetId(), GatherCommandFacts(), &ui)) {
    event.Skip();
    return;
  }
  if (ui.setEnable) event.Enable(ui.enable);
  if (ui.setCheck) event.Check(ui.check);
}

// Pane operations and forwarded commands are posted, not called, so they run from the message
// queue once this handler has returned. The other actions run at once, inside it.
void CBrowserWnd::OnDocumentCommand(wxCommandEvent& event) {
  if (!m_pane) return;
  const int id = event.GetId();
  const BrowserCommandPlan plan =
      PlanBrowserCommand(id, GatherCommandFacts(), m_pane->GetFirstSelectedId());
  const HWND pane = platform::ui::GetHwnd(m_pane);
  // A view that does not take a forwarded command passes it up to this
  // window again: it is not sent back a second time.
  auto post = [&event](wxWindow* window, int command) {
    if (window && event.GetEventObject() != window)
      PostMessage(platform::ui::GetHwnd(window), WM_COMMAND, static_cast<WPARAM>(command), 0);
  };

  switch (plan.action) {
    case BrowserAction::None:
      break;
    case BrowserAction::FocusAndSelectAll:
      m_pane->SetFocus();
      [[fallthrough]];
    case BrowserAction::PaneOperation:
      PostMessage(pane, WM_DATAPANE_OP, static_cast<WPARAM>(plan.code),
                  static_cast<LPARAM>(plan.argument));
      break;
    case BrowserAction::OpenDocument:
      m_pane->OpenItem(plan.argument);
      break;
    case BrowserAction::ChangeTitle:
      RenameFirstSelected(*m_pane);
      break;
    case BrowserAction::MergeImages: {
      int ids[2] = {0, 0};
      if (m_pane->GetSelectedIds(ids, 2) == 2) MergeImages(*m_pane, ids[0], ids[1]);
      break;
    }
    case BrowserAction::MoveToCategory:
      MoveToCategory();
      break;
    case BrowserAction::ForwardToThumbnails:
      post(m_pane->ThumbView() ? m_pane->ThumbView()->Window() : nullptr, plan.command);
      break;
    case BrowserAction::SortThumbList:
      // The chosen order is handed to the host even when there is no thumbnail list view to
      // arrange.
      if (m_host.setLastSort) m_host.setLastSort(plan.code);
      if (IPaneView* view = m_pane->ThumbListView()) view->Arrange(plan.code, 0);
      break;
    case BrowserAction::ForwardToDocList:
      post(m_pane->DocListView() ? m_pane->DocListView()->Window() : nullptr, plan.command);
      break;
  }
}

// Lets the user pick one of the store's groups and has the pane jump to it; nothing is refiled
// here. The dialog is filled in the store's order because m_chosen is used as the group's index
// unchanged: 2 jumps to the third group, and a negative value to none.
void CBrowserWnd::MoveToCategory() {
  CFilingStore& store = TheFilingStore();
  // The earlier value decides the ending: the import queue is processed only when nobody was busy
  // before. Inside a longer operation AppBusy stays set, and that operation ends it.
  const BYTE wasBusy = AppBusy;
  AppBusy = 1;
  platform::ui::CFocusKeeper focus;
  CDlgMoveClass dialog(m_host.frame ? m_host.frame : this);
  const std::vector<std::string>& names = store.GroupNames();
  const std::vector<DWORD>& counts = store.GroupCounts();
  for (size_t i = 0; i < names.size(); ++i) {
    // A group without a name gets a label instead of being left out, which would shift the indexes
    // after it. The counts may be fewer than the names; a missing one reads 0.
    dialog.m_names.push_back(names[i].empty() ? "(類似単語なし)" : names[i]);
    dialog.m_counts.push_back(i < counts.size() ? counts[i] : 0);
  }
  if (dialog.DoModal() == IDOK && dialog.m_chosen >= 0) m_pane->JumpToCategory(dialog.m_chosen);
  focus.Restore();
  if (!wasBusy) ProcessImportQueue();
}
