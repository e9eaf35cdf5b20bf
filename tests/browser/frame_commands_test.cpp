// The main frame with the real browser window as its client: every command
// of the menus and tool bars that is enabled has a handler that carries it
// out, and the commands whose work is not built yet are disabled.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/treectrl.h>

#include <functional>
#include <set>
#include <vector>

#include "app/app_globals.h"
#include "app/awaiting_commands.h"
#include "app/quillary_app.h"
#include "browser/browser_wnd.h"
#include "browser/drop_target.h"
#include "browser/item_drag.h"
#include "docfiles/doc_clipboard.h"
#include "foldertree/folder_tree.h"
#include "foldertree/tree_drop_target.h"
#include "quillary/browser_wiring.h"
#include "resources/quillary/frame_ids.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"
#include "tests/browser/program_frame_testing.h"

namespace frame_test {
namespace {

using quillary::testing::RunUntil;

// The static command maps, as the toolkit searches them.
template <class Window>
class CMapOf : public Window {
 public:
  static bool Handles(int id) {
    for (const wxEventTableEntry* entry = Window::sm_eventTable.entries; entry->m_fn; ++entry) {
      if (entry->m_eventType != wxEVT_MENU) continue;
      const int last = entry->m_lastId == wxID_ANY ? entry->m_id : entry->m_lastId;
      if (id >= entry->m_id && id <= last) return true;
    }
    return false;
  }
};

void CollectMenu(wxMenu* menu, std::set<int>& ids) {
  for (size_t i = 0; i < menu->GetMenuItemCount(); ++i) {
    wxMenuItem* item = menu->FindItemByPosition(i);
    if (item->IsSeparator()) continue;
    if (item->GetSubMenu()) {
      CollectMenu(item->GetSubMenu(), ids);
    } else {
      ids.insert(item->GetId());
    }
  }
}

class FrameCommandsTest : public FrameTest {
 protected:
  // The frame as the program makes it: the real browser window.
  void MakeProgramFrame() { ASSERT_NO_FATAL_FAILURE(::MakeProgramFrame(m_frame)); }

  // Every command of the menu bar and of every tool bar.
  std::set<int> Commands() {
    std::set<int> ids;
    wxMenuBar* bar = m_frame->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) CollectMenu(bar->GetMenu(m), ids);
    for (wxWindow* child : m_frame->GetChildren()) {
      auto* tools = dynamic_cast<wxAuiToolBar*>(child);
      if (!tools) continue;
      for (size_t i = 0; i < tools->GetToolCount(); ++i) {
        const int id = tools->FindToolByIndex(static_cast<int>(i))->GetId();
        if (id > 0) ids.insert(id);
      }
    }
    return ids;
  }
};

TEST_F(FrameCommandsTest, EveryEnabledCommandHasItsWorkAndTheOthersAreDisabled) {
  const LONG number = AddLocalDesktop("desk");
  OpenFolder(number);
  MakeProgramFrame();
  TheFilingStore().NotifyCurrentChanged(0, false);
  const std::set<int> ids = Commands();
  ASSERT_GT(ids.size(), 60u);
  for (const int id : ids) {
    const UiState state = UpdateOf(m_frame, id);
    const bool enabled = !state.enableSet || state.enabled;
    if (IsCommandAwaitingItsWork(id)) {
      EXPECT_FALSE(enabled) << id << " waits for its work but is enabled";
      continue;
    }
    if (!enabled) continue;
    // The folder tree binds the File menu's new folder on the browser
    // window when it is made, outside every message map.
    const bool boundByTree = id == ID_FILE_NEW_FOLDER;
    if (boundByTree) {
      EXPECT_TRUE(state.enableSet) << "the folder tree does not answer " << id;
    }
    const bool handled = CMapOf<CMainFrame>::Handles(id) || CMapOf<CBrowserWnd>::Handles(id) ||
                         CMapOf<CFilingApp>::Handles(id) || boundByTree;
    EXPECT_TRUE(handled) << id << " is enabled and nothing carries it out";
  }
  // The commands users meet first whose work is not built, and the
  // document commands, which need a selection.
  for (const int id : {57607, 32800, 32773, 32783}) {
    EXPECT_TRUE(ids.count(id)) << id;
    const UiState state = UpdateOf(m_frame, id);
    EXPECT_TRUE(state.enableSet && !state.enabled) << id;
  }
}

// The drop menus of the folder tree and of the data pane offer the effects
// the drag allows that each carries out, and the tree's effect under the
// keys stays within what the drag allows.
TEST_F(FrameCommandsTest, DropMenusOfTreeAndPaneOfferWhatTheDragAllows) {
  const LONG number = AddLocalDesktop("desk");
  OpenFolder(number);
  MakeProgramFrame();
  auto* browser = dynamic_cast<CBrowserWnd*>(m_frame->GetBrowserWnd()->Window());
  ASSERT_NE(nullptr, browser);
  browser->SelectDesktopNode(KIND_LOCAL_DESKTOP, "", number);
  auto* treeControl = dynamic_cast<wxTreeCtrl*>(browser->GetFolderTree()->Window());
  ASSERT_NE(nullptr, treeControl);
  auto* tree = dynamic_cast<CFolderTreeDropTarget*>(treeControl->GetDropTarget());
  CDataShowPane* pane = browser->GetDataPane();
  auto* paneTarget = dynamic_cast<CDataPaneDropTarget*>(pane->GetDropTarget());
  ASSERT_TRUE(tree && paneTarget);
  wxRect rect;
  ASSERT_TRUE(treeControl->GetBoundingRect(treeControl->GetSelection(), rect, true));
  const POINT onDesk{rect.x + rect.width / 2, rect.y + rect.height / 2};

  std::vector<int> offered;
  SetDropMenuChooserForTesting([&](const std::vector<DropMenuItem>& items) {
    for (const DropMenuItem& item : items)
      if (item.command > 0) offered.push_back(item.command);
    return 0;
  });
  // Runs `step` inside a document drag of the pane allowing `allows`, or
  // as another program's drag when `allows` is 0.
  auto during = [&](int allows, const std::function<void()>& step) {
    if (allows == 0) return step();
    SetDocumentDragRunnerForTesting([&](wxWindow*, wxDataObject&, int) {
      step();
      return static_cast<int>(wxDragNone);
    });
    DocumentClipboardEntry entry;
    entry.Title = "a";
    entry.Ext = "jpg";
    RunDocumentDrag(pane, {entry}, {}, allows);
    SetDocumentDragRunnerForTesting(nullptr);
  };
  struct Case {
    const char* source;
    DropOffer offer;
    int allows;  // a document drag of the pane; 0 another program's drag
    std::vector<int> treeMenu, paneMenu;
    int treeShift, treeControl;  // the tree's effect under the keys
  };
  const DropOffer files{false, true}, documents{true, false};
  const std::vector<Case> cases = {
      {"shell files", files, 0, {1}, {1, 4}, 1, 1},
      {"another program's documents", documents, 0, {1, 16}, {1, 16}, 16, 1},
      {"documents of a writable desktop",
       documents,
       1 | 16 | 32 | 64,
       {1, 16},
       {1, 16, 32, 64},
       16,
       1},
      {"documents of a read-only desktop", documents, 1 | 32 | 64, {1}, {1, 32, 64}, 0, 1},
      {"documents of search results", documents, 1, {1}, {1}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    during(c.allows, [&] {
      offered.clear();
      tree->DragEnter(DROP_KEY_RBUTTON, c.offer, onDesk);
      tree->OnData(onDesk.x, onDesk.y, wxDragCopy);
      // Another program's drop asks once the toolkit's handler returned.
      wxTheApp->ProcessPendingEvents();
      EXPECT_EQ(c.treeMenu, offered) << "tree";
      offered.clear();
      paneTarget->DragEnter(DROP_KEY_RBUTTON, c.offer, POINT{5, 5});
      paneTarget->OnData(5, 5, wxDragCopy);
      wxTheApp->ProcessPendingEvents();
      EXPECT_EQ(c.paneMenu, offered) << "pane";
      EXPECT_EQ(c.treeShift, tree->DragEnter(TREE_DROP_KEY_SHIFT, c.offer, onDesk));
      EXPECT_EQ(c.treeControl, tree->DragOver(TREE_DROP_KEY_CONTROL, c.offer, onDesk));
      tree->DragLeave();
    });
  }
  SetDropMenuChooserForTesting(nullptr);
}

}  // namespace
}  // namespace frame_test
