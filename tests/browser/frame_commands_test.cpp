// The main frame with the real browser window as its client: every command
// of the menus and tool bars that is enabled has a handler that carries it
// out, and the commands whose work is not built yet are disabled.
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/menu.h>

#include <set>

#include "app/app_globals.h"
#include "app/awaiting_commands.h"
#include "app/quillary_app.h"
#include "browser/browser_wnd.h"
#include "foldertree/folder_tree.h"
#include "quillary/browser_wiring.h"
#include "resources/quillary/frame_ids.h"
#include "store/filing_store.h"
#include "tests/app/frame_testing.h"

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
  void MakeProgramFrame() {
    InstallBrowserWindow();
    InstallFolderTree();
    m_frame = new CMainFrame;
    ASSERT_TRUE(m_frame->LoadFrame(resources::frame::IDR_MAINFRAME));
    m_frame->Show();
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsStartupRestored(); }));
    ASSERT_NE(nullptr, m_frame->GetBrowserWnd());
  }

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
    if (boundByTree) EXPECT_TRUE(state.enableSet) << "the folder tree does not answer " << id;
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

}  // namespace
}  // namespace frame_test
