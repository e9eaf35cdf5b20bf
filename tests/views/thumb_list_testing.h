// The fixture of the thumbnail-with-list view's tests: a browser on a
// local filing desktop in view mode 6, documents added to its root folder,
// and recorders of what the view hands on to the pane.
#pragma once

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/thumb_pane_view.h"
#include "platform/text/cp932.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "views/thumb_list_view.h"

namespace thumb_list_testing {

namespace fs = std::filesystem;
using pane_testing::CFakeTree;
using pane_testing::JpegThumb;
using pane_testing::Now;
using quillary::testing::RunFor;

inline CFakeTree*& TreeSlot() {
  static CFakeTree* tree = nullptr;
  return tree;
}

// Keys and buttons held during a mouse event.
struct Keys {
  bool ctrl = false, shift = false, left = false, right = false;
};

class ThumbListViewTest : public quillary::testing::CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    AppBusy = 0;
    fs::create_directories(world.Posix("docs/Filing"));
    ASSERT_NO_FATAL_FAILURE(pane_testing::OpenFilingDesktop(world));
    root.NodeKind = KIND_LOCAL_DESKTOP;
    root.RegistrationNo = 1;
    ASSERT_EQ(0, TheFilingStore().FindFolderByPath(nullptr, root, false));
    ThumbPaneSettings settings;
    settings.showExtension = [] { return false; };
    settings.sortKey = [] { return 1; };
    settings.setSortKey = [](int) {};
    InstallThumbPaneView(settings);
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<CFakeTree>(parent, id, std::move(changed));
      TreeSlot() = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "mode6", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    host.pane.defaultViewMode = [] { return 6; };
    host.pane.runOperation = [this](int code, LPARAM argument) {
      operations.push_back({code, static_cast<int>(argument)});
      RunThumbPaneOperation(browser->GetDataPane(), code, argument);
    };
    host.pane.openDocument = [this](LONG itemNo) { opened.push_back(itemNo); };
    host.pane.updateQuickProperty = [this](int id) {
      quickProperty = id;
      if (onQuickProperty) onQuickProperty(id);
    };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, 59648, host));
    tree = TreeSlot();
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *TheFilingStore().GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    RunFor(100);
  }

  void TearDown() override {
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  // A document of `type` with a thumbnail row (made at `thumbDate`, a day
  // number; now when negative) and a file holding `content`.
  LONG AddDoc(const std::string& title, LONG type = 5, double thumbDate = -1,
              const std::string& content = "x") {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = type == 12 ? "memo" : "jpg";
    item.ItemType = type;
    item.ItemDateTime = COleDateTime(45000.0);
    item.AccessDateTime = COleDateTime(45000.0);
    ThumbRecord record;
    record.ThumbDateTime = thumbDate < 0 ? Now() : COleDateTime(thumbDate);
    record.ThumbSizeX = 32;
    record.ThumbSizeY = 32;
    record.ThumbData = JpegThumb(32, 32, 0x3366CC);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &record, nullptr));
    app_test::MakeFile(
        world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy(title + "." + item.Ext)), content);
    return item.ItemNo;
  }

  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    TheFilingStore().Db().GetItem(item);
    return item;
  }

  void SelectRows(std::initializer_list<LONG> itemNos) {
    CThumbItemArray& items = DisplayedItems();
    items.SelectAll(0);
    for (LONG no : itemNos) items.FindById(items.FindIdByItemNo(no))->Selected = 1;
  }

  CThumbListView* View() {
    return dynamic_cast<CThumbListView*>(browser->GetDataPane()->FindWindow(2004));
  }

  // A mouse event at a client point of the view, with Ctrl and Shift and
  // the buttons held.
  void Mouse(wxEventType type, wxPoint at, Keys keys = {}) {
    wxMouseEvent event(type);
    event.m_x = at.x;
    event.m_y = at.y;
    event.SetControlDown(keys.ctrl);
    event.SetShiftDown(keys.shift);
    event.m_leftDown = keys.left || type == wxEVT_LEFT_DOWN;
    event.m_rightDown = keys.right || type == wxEVT_RIGHT_DOWN;
    event.SetEventObject(View());
    View()->GetEventHandler()->ProcessEvent(event);
  }
  void Click(wxPoint at, Keys keys = {}) {
    Mouse(wxEVT_LEFT_DOWN, at, keys);
    Mouse(wxEVT_LEFT_UP, at, keys);
  }
  ThumbListAreas AreasOf(LONG itemNo) {
    ThumbListAreas areas;
    const int id = DisplayedItems().FindIdByItemNo(itemNo);
    EXPECT_TRUE(View()->GetItemAreas(id, &areas)) << itemNo;
    return areas;
  }
  static wxPoint Inside(const RECT& r) { return wxPoint(r.left + 5, r.top + 5); }
  bool IsSelected(LONG itemNo) {
    ThumbItem* item = DisplayedItems().FindById(DisplayedItems().FindIdByItemNo(itemNo));
    return item && item->Selected;
  }

  // The view's client area as it is painted now.
  wxImage Painted() {
    CThumbListView* view = View();
    view->Refresh(false);
    view->Update();
    RunFor(50);
    const wxSize size = view->GetClientSize();
    wxBitmap bitmap(size.x, size.y);
    wxMemoryDC memory(bitmap);
    wxClientDC client(view);
    memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
  }
  // The pixel of the view's painted client area at a client point.
  wxColour PaintedAt(int x, int y) {
    const wxImage image = Painted();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
  }

  // The operations that reached the browser's last handler, the documents
  // opened and the document the quick property pane was last asked for.
  std::vector<std::pair<int, int>> operations;
  std::vector<LONG> opened;
  int quickProperty = -1;
  // What the main frame does with the quick property requests, when set.
  std::function<void(int id)> onQuickProperty;

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CFakeTree* tree = nullptr;
};

}  // namespace thumb_list_testing
