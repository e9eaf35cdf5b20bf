// The jump to a category heading (commands 4000 to 4999 that the views'
// menus post to the browser window): the thumbnail view of modes 1 to 5
// and the thumbnail-with-list view of mode 6 scroll the group's heading
// to the top.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>

#include <filesystem>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/thumb_pane_view.h"
#include "platform/ui/window.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "views/thumb_list_view.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;

pane_testing::CFakeTree* g_tree = nullptr;

class CategoryJumpTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    CFilingStore& store = TheFilingStore();
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, store.FindFolderByPath(nullptr, root, false));
    // Three groups by extension, each about as tall as the window.
    for (const char* ext : {"doc", "pdf", "txt"}) {
      for (int i = 0; i < 60; ++i) {
        ItemRecord item;
        item.FolderNo = root.FolderNo;
        item.Title = std::string(ext) + std::to_string(i);
        item.Ext = ext;
        item.ItemType = 2;
        item.ItemDateTime = item.AccessDateTime = pane_testing::Now();
        ASSERT_TRUE(store.Db().AddDocumentRows(item, nullptr, nullptr));
      }
    }
    ThumbPaneSettings settings;
    settings.sortKey = [] { return 1; };
    InstallThumbPaneView(settings);
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<pane_testing::CFakeTree>(parent, id, std::move(changed));
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "jump", wxPoint(0, 0), wxSize(900, 600));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, wxID_ANY, host));
    g_tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    g_tree->m_info.desktopNumber = 1;
    g_tree->m_info.registration = *store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    RunFor(100);
  }

  void TearDown() override {
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  // Shows the desktop in a view mode, grouped by extension.
  void ShowGrouped(int mode) {
    root.ExtFlag = mode | CATEGORY_EXTENSION;
    ASSERT_TRUE(TheFilingStore().Db().UpdateFolder(root));
    g_tree->Select(KIND_LOCAL_DESKTOP);
    RunFor(100);
    ASSERT_EQ(mode, browser->GetDataPane()->GetViewMode());
    ASSERT_EQ(3u, TheFilingStore().GroupNames().size());
  }
  // What the views' group items post.
  void Jump(int group) {
    PostMessage(ui::GetHwnd(browser), WM_COMMAND, static_cast<WPARAM>(4000 + group), 0);
  }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
};

TEST_F(CategoryJumpTest, TheThumbnailViewScrollsToTheGroupsHeading) {
  ASSERT_NO_FATAL_FAILURE(ShowGrouped(VIEW_SMALL));
  wxWindow* view = browser->GetDataPane()->ThumbView()->Window();
  const std::vector<DWORD>& headings = TheFilingStore().GroupList2();
  ASSERT_GE(headings.size(), 3u);
  ASSERT_GT(headings[1], 0u);
  ASSERT_EQ(0, view->GetScrollPos(wxVERTICAL));
  Jump(1);
  ASSERT_TRUE(RunUntil([&] { return view->GetScrollPos(wxVERTICAL) != 0; }, 2000));
  EXPECT_EQ(static_cast<int>(headings[1]), view->GetScrollPos(wxVERTICAL));
  Jump(0);
  ASSERT_TRUE(RunUntil(
      [&] { return view->GetScrollPos(wxVERTICAL) == static_cast<int>(headings[0]); }, 2000));
  // A group the view has no heading for changes nothing.
  const int there = view->GetScrollPos(wxVERTICAL);
  Jump(40);
  RunFor(100);
  EXPECT_EQ(there, view->GetScrollPos(wxVERTICAL));
}

TEST_F(CategoryJumpTest, TheThumbnailWithListViewScrollsToTheGroupsHeading) {
  ASSERT_NO_FATAL_FAILURE(ShowGrouped(VIEW_THUMB_LIST));
  auto* view = dynamic_cast<CThumbListView*>(browser->GetDataPane()->ThumbListView()->Window());
  ASSERT_NE(nullptr, view);
  ASSERT_EQ(0, view->GetScrollY());
  Jump(2);
  ASSERT_TRUE(RunUntil([&] { return view->GetScrollY() != 0; }, 2000));
  // The last group's heading: as far down as the scroll range goes.
  const int last = std::max(0, view->GetScrollRange(wxVERTICAL) - view->GetScrollThumb(wxVERTICAL));
  EXPECT_EQ(std::min(view->GetGroupHeadingTop(2), last), view->GetScrollY());
  Jump(1);
  ASSERT_TRUE(RunUntil([&] { return view->GetScrollY() == view->GetGroupHeadingTop(1); }, 2000));
  // A group the view has no heading for changes nothing.
  Jump(40);
  RunFor(100);
  EXPECT_EQ(view->GetGroupHeadingTop(1), view->GetScrollY());
}

}  // namespace
