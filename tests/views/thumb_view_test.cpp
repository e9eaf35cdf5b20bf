// The thumbnail view in the browser's data pane on a real desktop: the five
// sizes laid out (screenshots kept), selection by click, keys and rubber
// band, drags inside the view that store positions, page turning of a
// stack, the in-place title change with its refusals and a failing
// database, and the export of a selection.
#include "views/thumb_view.h"

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/doc_pane_ops.h"
#include "browser/item_export.h"
#include "browser/thumb_pane_view.h"
#include "platform/db/ado.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/sys/sysapi.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/command_ids.h"
#include "resources/quillary/dialog_ids.h"
#include "store/db_password.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "tests/support/engine_names.h"

namespace {

using pane_testing::CFakeTree;
using pane_testing::JpegThumb;
using pane_testing::Now;

namespace fs = std::filesystem;
namespace ui = platform::ui;
using quillary::testing::ClickAt;
using quillary::testing::DragMouse;
using quillary::testing::PressKey;
using quillary::testing::RunFor;
using quillary::testing::RunUntil;
using quillary::testing::SaveScreenshot;

CFakeTree* g_tree = nullptr;

class ThumbViewTest : public quillary::testing::CGuiTest {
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

    ThumbPaneSettings settings;
    settings.showExtension = [this] { return showExtension; };
    settings.sortKey = [] { return 1; };
    settings.exportPlace = &exportPlace;
    InstallThumbPaneView(settings);
    SetFolderTreeFactory([](wxWindow* parent, int id, std::function<void()> changed) {
      auto tree = std::make_unique<CFakeTree>(parent, id, std::move(changed));
      g_tree = tree.get();
      return std::unique_ptr<IFolderTree>(std::move(tree));
    });
    frame = new wxFrame(nullptr, wxID_ANY, "thumbnails", wxPoint(0, 0), wxSize(1000, 700));
    BrowserHost host;
    host.autoRegister = [] { return false; };
    host.pane.defaultViewMode = [this] { return defaultMode; };
    host.pane.defaultCategory = [this] { return defaultCategory; };
    host.pane.runOperation = [this](int code, LPARAM argument) {
      ops.push_back(code);
      RunThumbPaneOperation(browser->GetDataPane(), code, argument);
    };
    host.pane.updateQuickProperty = [this](LONG id) { quickProperty.push_back(id); };
    browser = new CBrowserWnd;
    ASSERT_TRUE(browser->Create(frame, 59648, host));
    tree = g_tree;
    tree->m_info.desktopKind = KIND_LOCAL_DESKTOP;
    tree->m_info.desktopNumber = 1;
    tree->m_info.registration = *store.GetDesktopRegistration(KIND_LOCAL_DESKTOP, 1);
    frame->Show();
    RunFor(100);
  }

  void TearDown() override {
    pane_testing::CloseBrowserWorld(frame);
    CGuiTest::TearDown();
  }

  LONG AddDoc(const std::string& title, const std::string& ext, LONG type, unsigned colour,
              bool file = true) {
    ItemRecord item;
    item.FolderNo = root.FolderNo;
    item.Title = title;
    item.Ext = ext;
    item.ItemType = type;
    item.ItemDateTime = item.AccessDateTime = Now();
    ThumbRecord record;
    record.ThumbDateTime = Now();
    record.ThumbSizeX = 160;
    record.ThumbSizeY = 120;
    record.ThumbData = JpegThumb(160, 120, colour);
    EXPECT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &record, nullptr));
    EXPECT_TRUE(TheFilingStore().Db().WriteThumbPos(ThumbPosRecord{item.ItemNo, 0, 0, 0}));
    if (file) {
      // The file is older than its thumbnail, as a filed document's is: a
      // file written after it (here within the same second, or the next on
      // a loaded machine) would have its thumbnail made again from these
      // bytes, which are no picture.
      app_test::MakeFile(Posix(title + "." + ext), "x");
      fs::last_write_time(Posix(title + "." + ext),
                          fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    return item.ItemNo;
  }

  // Literals are CP932 here; the file system's names are UTF-8.
  std::string Posix(const std::string& name) {
    return world.Posix("docs/Filing/" + platform::text::ToUtf8Lossy(name));
  }
  std::string Out(const std::string& name) {
    return world.Posix("out/" + platform::text::ToUtf8Lossy(name));
  }

  CThumbView* View() {
    return dynamic_cast<CThumbView*>(browser->GetDataPane()->ThumbView()->Window());
  }
  CDataShowPane* Pane() { return browser->GetDataPane(); }

  // A screenshot of the window as it is painted now.
  void Shot(const std::string& name) {
    frame->Refresh();
    frame->Update();
    RunFor(200);
    SaveScreenshot(frame, name);
  }

  CThumbItemWnd* WindowOf(LONG itemNo) {
    const int id = DisplayedItems().FindIdByItemNo(itemNo);
    return View()->FindItemWnd(id);
  }

  // The titles of the selected windows, in layout order.
  std::vector<std::string> Selected() {
    std::vector<std::string> titles;
    for (int i = 0; i < View()->GetShownCount(); ++i) {
      CThumbItemWnd* wnd = View()->GetShownAt(i);
      if (wnd->IsSelected()) titles.push_back(wnd->Item()->ShownRecord.Title);
    }
    return titles;
  }

  // Documents titled `titles` shown in the view, the second clicked with
  // the mouse (then the one selected); their item numbers in `items`.
  void ShowWithTheSecondClicked(const std::vector<std::string>& titles, std::vector<LONG>& items) {
    for (const std::string& t : titles) items.push_back(AddDoc(t, "jpg", 5, 0x6699CC));
    tree->Select(KIND_LOCAL_DESKTOP);
    ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
    CThumbItemWnd* second = WindowOf(items[1]);
    ClickAt(second->Window(), PictureCentre(second));
    ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{titles[1]}; }));
  }

  wxPoint PictureCentre(CThumbItemWnd* wnd) {
    const RECT r = wnd->GetPictureRect();
    return wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  ThumbPosRecord StoredPosition(LONG itemNo) {
    ThumbPosRecord pos;
    pos.ItemNo = itemNo;
    LONG found = 0;
    TheFilingStore().Db().ReadThumbPos(pos, &found);
    return pos;
  }

  ItemRecord Row(LONG itemNo) {
    ItemRecord item;
    item.ItemNo = itemNo;
    TheFilingStore().Db().GetItem(item);
    return item;
  }

  app_test::CAppWorld world;
  FolderRecord root;
  wxFrame* frame = nullptr;
  CBrowserWnd* browser = nullptr;
  CFakeTree* tree = nullptr;
  bool showExtension = false;
  int defaultMode = 3;
  int defaultCategory = 0x1000;
  std::string exportPlace;
  std::vector<int> ops;
  std::vector<LONG> quickProperty;  // the ids the pane asked the quick property pane to show
};

TEST_F(ThumbViewTest, EachSizeLaysTheDocumentsOutInRows) {
  const unsigned colours[] = {0xCC3333, 0x33CC33, 0x3333CC, 0xCCCC33, 0x33CCCC, 0xCC33CC, 0x888888};
  const char* titles[] = {"請求書", "見積書", "納品書", "領収書", "契約書", "報告書", "議事録"};
  for (int i = 0; i < 7; ++i) AddDoc(titles[i], "jpg", 5, colours[i]);
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_EQ(7, View()->GetShownCount());

  // Window size of each mode (caption narrower than the picture) and the
  // sorted rows from the top-left margin, 16 pixels apart.
  const struct {
    int command, mode, width, height;
  } modes[] = {
      {ID_VIEW_SMALL, 2, 100, 122},
      {ID_VIEW_MEDIUM, 3, 120, 142},
      {ID_VIEW_LARGE, 4, 160, 182},
      {ID_VIEW_EXTRA_LARGE, 5, 240, 262},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    Pane()->OnDisplayCommand(m.command);
    RunFor(100);
    ASSERT_EQ(m.mode, Pane()->GetViewMode());
    ASSERT_EQ(7, View()->GetShownCount());
    // Rows from the top-left margin, 16 pixels apart side by side and 10
    // pixels apart downwards; no window reaches past the view.
    const int viewWidth = View()->GetSize().x;
    int x = 10, y = 10;
    for (int i = 0; i < View()->GetShownCount(); ++i) {
      CThumbItemWnd* wnd = View()->GetShownAt(i);
      EXPECT_EQ(m.width, wnd->GetItemSize().cx);
      EXPECT_EQ(m.height, wnd->GetItemSize().cy);
      const POINT p = wnd->GetPosition();
      if (i > 0 && p.y != y) {
        EXPECT_GT(x + m.width, viewWidth - 2 * 16) << i;  // it did not fit
        x = 10;
        y += m.height + 10;
      }
      EXPECT_EQ(x + m.width / 2, p.x) << i;
      EXPECT_EQ(y, p.y) << i;
      EXPECT_LE(p.x + m.width / 2, viewWidth) << i;
      x += m.width + 16;
    }
    // Sorted by title: the windows follow the collection's title order.
    std::vector<std::string> order;
    for (int i = 0; i < View()->GetShownCount(); ++i)
      order.push_back(View()->GetShownAt(i)->Item()->ShownRecord.Title);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    RunFor(300);  // the pictures load after the first paint
    Shot("thumbview_mode_" + std::to_string(m.mode));
  }

  // Mode 1 of a real folder places the documents freely and stores where.
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  RunFor(100);
  ASSERT_EQ(1, Pane()->GetViewMode());
  for (int i = 0; i < View()->GetShownCount(); ++i) {
    CThumbItemWnd* wnd = View()->GetShownAt(i);
    EXPECT_TRUE(wnd->HasStoredPosition());
    const ThumbPosRecord pos = StoredPosition(wnd->Item()->ShownRecord.ItemNo);
    EXPECT_EQ(wnd->GetPosition().x, pos.ThumbPosX);
    EXPECT_EQ(wnd->GetPosition().y, pos.ThumbPosY);
    EXPECT_EQ(22 + 22 + 123, wnd->GetItemSize().cy);  // a 160 x 120 picture
  }
  RunFor(300);
  Shot("thumbview_mode_1");

  // A narrow window needs the vertical scroll bar; the wheel and the end
  // code scroll it, the top code scrolls back.
  Pane()->OnDisplayCommand(ID_VIEW_EXTRA_LARGE);
  frame->SetClientSize(600, 400);
  RunFor(200);
  EXPECT_TRUE(View()->HasVScroll());
  View()->ScrollCommand(true, 7, 0);
  EXPECT_GT(View()->GetScrollY(), 0);
  View()->ScrollCommand(true, 6, 0);
  EXPECT_EQ(0, View()->GetScrollY());
}

// A folder larger than the view: only the documents in sight have a toolkit
// window; scrolling hands the windows on to the documents coming into sight
// instead of making more, and those work as the first ones did.
TEST_F(ThumbViewTest, OnlyDocumentsInSightHaveWindowsWhichScrollingHandsOn) {
  std::vector<LONG> items;
  for (int i = 0; i < 40; ++i) {
    char title[16];
    snprintf(title, sizeof title, "doc%02d", i);
    items.push_back(AddDoc(title, "jpg", 5, 0x336699 + 0x10 * i));
  }
  frame->SetClientSize(600, 400);
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
  tree->Select(KIND_LOCAL_DESKTOP);
  Pane()->OnDisplayCommand(ID_VIEW_EXTRA_LARGE);
  RunFor(200);
  ASSERT_EQ(40, View()->GetShownCount());
  ASSERT_TRUE(View()->HasVScroll());

  // Each document has a window exactly when it lies in the client area.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const wxRect sight(wxPoint(0, 0), View()->GetClientSize());
    int inSight = 0;
    for (int i = 0; i < View()->GetShownCount(); ++i) {
      CThumbItemWnd* wnd = View()->GetShownAt(i);
      const bool visible = wnd->GetRect().Intersects(sight);
      wxWindow* window = wnd->Window();
      EXPECT_EQ(visible, window != nullptr) << i;
      if (!window) continue;
      ++inSight;
      EXPECT_TRUE(window->IsShown()) << i;
      EXPECT_EQ(wnd->GetRect(), window->GetRect()) << i;
    }
    EXPECT_GT(inSight, 0);
    return inSight;
  };
  const int first = check("at the top");
  EXPECT_LT(first, 40);
  // The windows made so far (some for the default size shown first).
  const int made = View()->GetItemWindowCount();
  EXPECT_LT(made, 40);

  // To the end and back: the windows are handed on, none are added beyond
  // what one screen needs.
  View()->ScrollCommand(true, 7, 0);
  RunFor(100);
  check("at the end");
  EXPECT_EQ(nullptr, View()->GetShownAt(0)->Window());
  EXPECT_NE(nullptr, View()->GetShownAt(39)->Window());
  View()->ScrollCommand(true, 6, 0);
  RunFor(100);
  check("back at the top");
  EXPECT_EQ(made, View()->GetItemWindowCount());

  // A document that scrolled into sight is clicked like any other, and the
  // keys carry the selection to one out of sight, which scrolls in.
  View()->ScrollCommand(true, 7, 0);
  RunFor(100);
  CThumbItemWnd* wnd = WindowOf(items[39]);
  ASSERT_NE(nullptr, wnd->Window());
  ClickAt(wnd->Window(), PictureCentre(wnd));
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"doc39"}; }));
  PressKey(View(), WXK_HOME);
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"doc00"}; }));
  RunFor(100);
  EXPECT_NE(nullptr, WindowOf(items[0])->Window());
  EXPECT_EQ(0, View()->GetScrollY());
  check("after the key");
}

// Titles are measured for the documents in sight, and for those whose title
// is wider than their picture (it widens the document, so the rows depend
// on it); every document still gets the size and caption a measured title
// gives it.
TEST_F(ThumbViewTest, TitlesAreMeasuredInSightOrWhereTheyWidenTheirDocument) {
  std::vector<std::string> titles;
  for (int i = 0; i < 60; ++i) {
    char title[16];
    snprintf(title, sizeof title, "doc%02d", i);
    titles.push_back(title);
  }
  // Wider than a 160-pixel picture, far out of sight.
  titles[57] = "とても長い題名のついた書類の一覧表";
  titles[58] = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
  for (size_t i = 0; i < titles.size(); ++i)
    AddDoc(titles[i], "jpg", 5, 0x336699 + 0x10 * static_cast<unsigned>(i));
  frame->SetClientSize(600, 400);
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
  tree->Select(KIND_LOCAL_DESKTOP);
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  RunFor(300);
  ASSERT_EQ(1, Pane()->GetViewMode());
  ASSERT_EQ(60, View()->GetShownCount());

  wxClientDC dc(View());
  dc.SetFont(View()->NormalFont());
  const wxRect sight(wxPoint(0, 0), View()->GetClientSize());
  int inSight = 0, waiting = 0;
  for (int i = 0; i < View()->GetShownCount(); ++i) {
    CThumbItemWnd* wnd = View()->GetShownAt(i);
    const std::string& title = wnd->Item()->ShownRecord.Title;
    SCOPED_TRACE(title);
    const int textWidth = ui::GetTextExtent(dc, title).cx;
    const bool wide = textWidth + 4 > 163;  // the 160 x 120 picture and its frame
    const bool seen = wnd->GetRect().Intersects(sight);
    if (seen || wide) {
      EXPECT_TRUE(wnd->CaptionMeasured());
    } else {
      EXPECT_FALSE(wnd->CaptionMeasured());
      ++waiting;
    }
    inSight += seen ? 1 : 0;
    const ThumbItemLayout expected = ComputeItemLayout(1, false, 0, textWidth, 160, 120);
    EXPECT_EQ(expected.width, wnd->GetItemSize().cx);
    EXPECT_EQ(wide ? 212 : 164, wnd->GetItemSize().cx);
    // Asked for, the caption is measured where it stands.
    const RECT caption = wnd->Layout().caption;
    EXPECT_EQ(expected.caption.left, caption.left);
    EXPECT_EQ(expected.caption.right, caption.right);
    EXPECT_TRUE(wnd->CaptionMeasured());
  }
  EXPECT_GT(inSight, 0);
  EXPECT_GT(waiting, 40);
}

// A big folder whose titles widen their documents, shown again with the
// places it keeps: the titles that widen documents out of sight are not
// measured before the first paint but when the view is idle, and then every
// document has the size its measured title gives it, at its stored place.
TEST_F(ThumbViewTest, ABigFolderMeasuresTheTitlesInSightFirstAndTheOthersWhenIdle) {
  for (int i = 0; i < 300; ++i) {
    char title[64];
    snprintf(title, sizeof title, "%s%03d", i % 2 ? "長い題名の書類の一覧" : "見積書", i);
    AddDoc(title, "jpg", 5, 0x336699 + 0x10 * static_cast<unsigned>(i), false);
  }
  frame->SetClientSize(800, 500);
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
  tree->Select(KIND_LOCAL_DESKTOP);
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  RunFor(200);
  ASSERT_EQ(1, Pane()->GetViewMode());
  Pane()->OnDisplayCommand(ID_VIEW_LARGE);
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  ASSERT_EQ(300, View()->GetShownCount());
  const wxRect sight(wxPoint(0, 0), View()->GetClientSize());
  int inSight = 0, waiting = 0;
  for (int i = 0; i < View()->GetShownCount(); ++i) {
    CThumbItemWnd* wnd = View()->GetShownAt(i);
    const bool wide = wnd->Item()->ShownRecord.Title.size() > 20;
    if (wnd->GetRect().Intersects(sight))
      ++inSight;
    else if (wide && !wnd->CaptionMeasured())
      ++waiting;
  }
  EXPECT_GT(inSight, 0);
  EXPECT_GT(waiting, 100);

  RunFor(300);
  wxClientDC dc(View());
  dc.SetFont(View()->NormalFont());
  for (int i = 0; i < View()->GetShownCount(); ++i) {
    CThumbItemWnd* wnd = View()->GetShownAt(i);
    const std::string& title = wnd->Item()->ShownRecord.Title;
    SCOPED_TRACE(title);
    const ThumbItemLayout expected =
        ComputeItemLayout(1, false, 0, ui::GetTextExtent(dc, title).cx, 160, 120);
    EXPECT_EQ(expected.width, wnd->LayoutSize().cx);
    EXPECT_EQ(StoredPosition(wnd->Item()->ShownRecord.ItemNo).ThumbPosX, wnd->GetPosition().x);
  }
}

TEST_F(ThumbViewTest, SelectionByClickKeysAndRubberBand) {
  const char* titles[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  std::vector<LONG> items;
  for (const char* t : titles) items.push_back(AddDoc(t, "jpg", 5, 0x6699CC));
  tree->Select(KIND_LOCAL_DESKTOP);  // mode 3: five to a row in this pane
  ASSERT_EQ(3, Pane()->GetViewMode());
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));

  // A click selects one document alone.
  ClickAt(WindowOf(items[1])->Window(), PictureCentre(WindowOf(items[1])));
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"b"}; }));
  ClickAt(WindowOf(items[3])->Window(), PictureCentre(WindowOf(items[3])));
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"d"}; }));

  // Ctrl adds and removes; Ctrl with Shift does nothing.
  auto press = [&](LONG item, bool ctrl, bool shift) {
    CThumbItemWnd* wnd = WindowOf(item);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
      wxMouseEvent event(type);
      event.SetPosition(PictureCentre(wnd));
      event.SetControlDown(ctrl);
      event.SetShiftDown(shift);
      event.SetEventObject(wnd);
      wnd->GetEventHandler()->ProcessEvent(event);
    }
  };
  press(items[0], true, false);
  EXPECT_EQ((std::vector<std::string>{"a", "d"}), Selected());
  press(items[3], true, false);
  EXPECT_EQ((std::vector<std::string>{"a"}), Selected());
  press(items[4], true, true);
  EXPECT_EQ((std::vector<std::string>{"a"}), Selected());

  // Keys move the selection by position.
  PressKey(View(), WXK_RIGHT);
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"b"}; }));
  PressKey(View(), WXK_DOWN);
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"g"}; }));
  PressKey(View(), WXK_END);
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"h"}; }));
  PressKey(View(), WXK_DOWN);  // nothing below the last row: the selection stays
  RunFor(100);
  EXPECT_EQ((std::vector<std::string>{"h"}), Selected());
  PressKey(View(), WXK_HOME);
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"a"}; }));

  // A band from the background over the first row's first two pictures.
  CThumbItemWnd* first = WindowOf(items[0]);
  CThumbItemWnd* second = WindowOf(items[1]);
  const wxRect r2 = second->GetRect();
  const int bandBottom = first->GetRect().y + 80;
  const int belowRows = View()->GetShownAt(7)->GetRect().GetBottom() + 20;
  DragMouse(View(), wxPoint(3, belowRows), wxPoint(r2.x + 20, bandBottom));
  ASSERT_TRUE(RunUntil([&] {
    return Selected() == std::vector<std::string>{"a", "b", "f", "g"};
  })) << ::testing::PrintToString(Selected());
  EXPECT_FALSE(View()->IsBandActive());
  EXPECT_TRUE(View()->Frames().Frames().empty());
}

// The keyboard alone, as a hand uses it: after a click on a document the
// keys of the real keyboard (not a focus set by the test) move the selection,
// each press once, and an arrow does not carry the focus away from the view.
TEST_F(ThumbViewTest, RealKeysMoveTheSelectionAfterAClick) {
  std::vector<LONG> items;
  ASSERT_NO_FATAL_FAILURE(ShowWithTheSecondClicked({"a", "b", "c", "d"}, items));
  wxUIActionSimulator simulator;
  simulator.Char(WXK_RIGHT);
  EXPECT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"c"}; }))
      << ::testing::PrintToString(Selected());
  simulator.Char(WXK_LEFT);
  RunFor(50);
  simulator.Char(WXK_LEFT);
  EXPECT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"a"}; }))
      << ::testing::PrintToString(Selected());
}

// The quick property pane follows the selection the keys move, with the
// pointer resting where it clicked.
TEST_F(ThumbViewTest, TheQuickPropertyPaneFollowsTheSelection) {
  std::vector<LONG> items;
  ASSERT_NO_FATAL_FAILURE(ShowWithTheSecondClicked({"a", "b", "c"}, items));
  RunFor(100);
  quickProperty.clear();
  wxUIActionSimulator simulator;
  simulator.Char(WXK_RIGHT);
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"c"}; }));
  RunFor(100);
  ASSERT_FALSE(quickProperty.empty());
  EXPECT_EQ(DisplayedItems().FindIdByItemNo(items[2]), quickProperty.back());
  simulator.Char(WXK_LEFT);
  ASSERT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"b"}; }));
  RunFor(100);
  EXPECT_EQ(DisplayedItems().FindIdByItemNo(items[1]), quickProperty.back());
}

// A focus that lands on the browser window itself (the frame's, or Tab out
// of the folder tree) goes on to the documents: the arrows that follow move
// the view's selection. Kept by the browser window, no key did anything.
TEST_F(ThumbViewTest, AFocusGivenToTheBrowserReachesTheView) {
  std::vector<LONG> items;
  ASSERT_NO_FATAL_FAILURE(ShowWithTheSecondClicked({"a", "b", "c"}, items));
  browser->SetFocus();
  RunFor(100);
  wxUIActionSimulator simulator;
  simulator.Char(WXK_RIGHT);
  EXPECT_TRUE(RunUntil([&] { return Selected() == std::vector<std::string>{"c"}; }))
      << ::testing::PrintToString(Selected());
}

TEST_F(ThumbViewTest, DragWithinTheViewMovesAndStoresPositions) {
  const LONG a = AddDoc("a", "jpg", 5, 0x3366CC);
  const LONG b = AddDoc("b", "jpg", 5, 0xCC6633);
  tree->Select(KIND_LOCAL_DESKTOP);
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  RunFor(50);
  ASSERT_EQ(1, Pane()->GetViewMode());
  CThumbItemWnd* wa = WindowOf(a);
  CThumbItemWnd* wb = WindowOf(b);
  View()->SelectOnly(wa->GetItemId());
  const POINT before = wa->GetPosition();

  // Over the other document the drag offers stacking; over free space, and
  // over the dragged document itself, free placement.
  const wxRect rb = wb->GetRect();
  EXPECT_EQ(kDropStackOnItem, View()->TrackDragOver(rb.x + 10, rb.y + 50));
  EXPECT_EQ(wb->GetItemId(), View()->GetDropTargetId());
  const wxRect ra = wa->GetRect();
  EXPECT_EQ(kDropFreePlacement, View()->TrackDragOver(ra.x + 10, ra.y + 50));
  EXPECT_EQ(kDropFreePlacement, View()->TrackDragOver(500, 400));
  EXPECT_EQ(0, View()->GetDropTargetId());
  View()->EndDragOver();
  EXPECT_TRUE(View()->Frames().Frames().empty());

  // The drop moves the selection and stores the new position.
  View()->MoveSelection(150, 200);
  EXPECT_EQ(before.x + 150, wa->GetPosition().x);
  EXPECT_EQ(before.y + 200, wa->GetPosition().y);
  EXPECT_EQ(before.x + 150, StoredPosition(a).ThumbPosX);
  EXPECT_EQ(before.y + 200, StoredPosition(a).ThumbPosY);
  // Never past the left edge: the left half stays in the content.
  View()->MoveSelection(-5000, -5000);
  EXPECT_EQ(wa->GetItemSize().cx / 2, StoredPosition(a).ThumbPosX);
  EXPECT_EQ(0, StoredPosition(a).ThumbPosY);
  View()->MoveSelection(300, 250);

  // Shown again, the document comes back where it was put.
  tree->Select(KIND_LOCAL_DESKTOP);
  EXPECT_EQ(wa->GetItemSize().cx / 2 + 300, WindowOf(a)->GetPosition().x);
  EXPECT_EQ(250, WindowOf(a)->GetPosition().y);

  // In a view mode without free placement a drag over free space offers
  // nothing.
  Pane()->OnDisplayCommand(ID_VIEW_SMALL);
  View()->SelectOnly(WindowOf(a)->GetItemId());
  EXPECT_EQ(0, View()->TrackDragOver(600, 500));
  View()->EndDragOver();
}

// Pictures imported into a folder shown in the mixed view, whose documents
// already fill the view and more: the new documents are placed below the
// others, as the view places documents without a place, and the view
// brings them into sight, where they are drawn. The documents placed before
// keep their stored places, and all of them come back there when the folder
// is shown again.
TEST_F(ThumbViewTest, ImportedPicturesInTheMixedViewComeIntoSight) {
  const struct {
    const char* name;
    bool autoArrange;
  } cases[] = {{"placed freely", false}, {"arranged automatically", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LONG first = AddDoc(std::string("old_") + c.name, "jpg", 5, 0x808080);
    std::vector<LONG> old{first};
    for (int i = 1; i < 9; ++i)
      old.push_back(AddDoc("old" + std::to_string(i), "jpg", 5, 0x606060 + i * 0x080808));
    frame->SetClientSize(700, 460);
    Pane()->SetAutoSort(c.autoArrange);
    tree->Select(KIND_LOCAL_DESKTOP);
    Pane()->OnDisplayCommand(ID_VIEW_MIXED);
    RunFor(200);
    ASSERT_EQ(1, Pane()->GetViewMode());
    // The folder as the user sees it: from the top, its last row out of
    // sight, so that a document placed below the others starts below the
    // view's bottom.
    View()->ScrollCommand(true, 6, 0);
    RunFor(50);
    const wxSize client = View()->GetClientSize();
    std::map<LONG, POINT> before;
    int bottom = 0;
    for (int i = 0; i < View()->GetShownCount(); ++i) {
      CThumbItemWnd* wnd = View()->GetShownAt(i);
      const LONG itemNo = wnd->Item()->ShownRecord.ItemNo;
      before[itemNo] = wnd->GetPosition();
      bottom = std::max(bottom, static_cast<int>(wnd->GetPosition().y + wnd->GetItemSize().cy));
    }
    ASSERT_GE(bottom + 10, client.y);

    // The import writes the rows of two pictures, each with the empty
    // position row, and shows the folder again without going to its top.
    const unsigned colours[] = {0x2040E0, 0x20C040};  // red, green (BGR)
    std::vector<LONG> imported;
    for (int i = 0; i < 2; ++i)
      imported.push_back(AddDoc("new" + std::to_string(i), "jpg", 5, colours[i]));
    FolderRecord folder;
    NodeLocation node;
    TheFilingStore().GetCurrentRecords(&folder, &node);
    Pane()->ShowFolder(folder, &node, 0, false);
    // The pictures load after the first paint, later on a loaded machine:
    // the screen is taken again until both are drawn, or the bound passes.
    const wxRect sight(wxPoint(0, 0), View()->GetClientSize());
    const auto drawn = [&](const wxImage& image) {
      for (size_t i = 0; i < imported.size(); ++i) {
        CThumbItemWnd* wnd = WindowOf(imported[i]);
        if (!wnd) return false;
        const RECT r = wnd->GetPictureRect();
        const wxPoint centre =
            wnd->GetRect().GetPosition() + wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (!sight.Contains(centre) || centre.x >= image.GetWidth() ||
            centre.y >= image.GetHeight())
          return false;
        if (std::abs(static_cast<int>(colours[i] & 0xFF) - image.GetRed(centre.x, centre.y)) > 40 ||
            std::abs(static_cast<int>((colours[i] >> 8) & 0xFF) -
                     image.GetGreen(centre.x, centre.y)) > 40)
          return false;
      }
      return true;
    };
    wxImage shot;
    RunUntil(
        [&] {
          shot = quillary::testing::CaptureWindow(View());
          return drawn(shot);
        },
        20000);
    for (size_t i = 0; i < imported.size(); ++i) {
      SCOPED_TRACE(i);
      CThumbItemWnd* wnd = WindowOf(imported[i]);
      ASSERT_NE(nullptr, wnd);
      // A place of its own, stored, below the documents placed before.
      EXPECT_TRUE(wnd->HasStoredPosition());
      const ThumbPosRecord stored = StoredPosition(imported[i]);
      EXPECT_EQ(wnd->GetPosition().x, stored.ThumbPosX);
      EXPECT_EQ(wnd->GetPosition().y, stored.ThumbPosY);
      if (!c.autoArrange) {
        EXPECT_GE(stored.ThumbPosY, bottom);
      }
      // In sight, with its window, its picture drawn.
      EXPECT_TRUE(sight.Contains(wnd->GetRect())) << wnd->GetRect().y << " " << sight.height;
      EXPECT_NE(nullptr, wnd->Window());
      const RECT r = wnd->GetPictureRect();
      const wxPoint centre =
          wnd->GetRect().GetPosition() + wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      ASSERT_TRUE(sight.Contains(centre));
      const unsigned char red = shot.GetRed(centre.x, centre.y);
      const unsigned char green = shot.GetGreen(centre.x, centre.y);
      const unsigned want = colours[i];
      EXPECT_NEAR(want & 0xFF, red, 40);
      EXPECT_NEAR((want >> 8) & 0xFF, green, 40);
    }
    Shot(std::string("thumbview_imported_") + (c.autoArrange ? "arranged" : "free"));

    // The documents placed freely before stay where they were, as stored.
    if (!c.autoArrange) {
      for (const auto& [itemNo, p] : before) {
        EXPECT_EQ(p.x, WindowOf(itemNo)->GetPosition().x) << itemNo;
        EXPECT_EQ(p.y, WindowOf(itemNo)->GetPosition().y) << itemNo;
        EXPECT_EQ(p.x, StoredPosition(itemNo).ThumbPosX) << itemNo;
        EXPECT_EQ(p.y, StoredPosition(itemNo).ThumbPosY) << itemNo;
      }
    }
    // Shown again (as after a start), every document is where it is stored.
    std::map<LONG, ThumbPosRecord> stored;
    for (const auto& [itemNo, p] : before) stored[itemNo] = StoredPosition(itemNo);
    for (LONG itemNo : imported) stored[itemNo] = StoredPosition(itemNo);
    tree->Select(KIND_LOCAL_DESKTOP);
    RunFor(100);
    for (const auto& [itemNo, pos] : stored) {
      EXPECT_EQ(pos.ThumbPosX, WindowOf(itemNo)->GetPosition().x) << itemNo;
      EXPECT_EQ(pos.ThumbPosY, WindowOf(itemNo)->GetPosition().y) << itemNo;
    }

    // The next case starts from an empty folder.
    for (const auto& [itemNo, p] : stored) ASSERT_TRUE(TheFilingStore().Db().DeleteItem(itemNo));
    Pane()->SetAutoSort(false);
  }
}

// A thumbnail chosen for a document of another kind is stored at twice its
// size (here 420 x 206 for 210 x 103), wider than the file's icon it
// replaces. In every thumbnail size its picture lies whole inside the
// document's frame and inside the view, also in the mixed view, where the
// document keeps the place stored for it while it showed the icon (at the
// left margin, centred on the icon's narrower frame).
TEST_F(ThumbViewTest, AWideChosenThumbnailLiesInsideItsDocumentAndTheView) {
  const unsigned colour = 0x20C040;  // green (BGR)
  ItemRecord item;
  item.FolderNo = root.FolderNo;
  item.Title = "report";
  item.Ext = "dat";
  item.ItemType = 7;
  item.ItemDateTime = item.AccessDateTime = Now();
  ThumbRecord chosen;
  chosen.ThumbDateTime = Now();
  chosen.ThumbSizeX = 210;
  chosen.ThumbSizeY = 103;
  chosen.ThumbData = JpegThumb(420, 206, colour);
  ASSERT_TRUE(TheFilingStore().Db().AddDocumentRows(item, &chosen, nullptr));
  // The icon's frame in the mixed view is 100 pixels wide: placed at the
  // left margin, its centre is 10 + 50.
  ASSERT_TRUE(TheFilingStore().Db().WriteThumbPos(ThumbPosRecord{item.ItemNo, 0, 60, 10}));
  app_test::MakeFile(Posix("report.dat"), "x");
  tree->Select(KIND_LOCAL_DESKTOP);

  const struct {
    int command, mode, width, height;  // the picture as drawn
  } modes[] = {
      {ID_VIEW_MIXED, 1, 210, 103},       {ID_VIEW_SMALL, 2, 97, 48},
      {ID_VIEW_MEDIUM, 3, 117, 57},       {ID_VIEW_LARGE, 4, 157, 77},
      {ID_VIEW_EXTRA_LARGE, 5, 237, 116},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    Pane()->OnDisplayCommand(m.command);
    RunFor(100);
    ASSERT_EQ(m.mode, Pane()->GetViewMode());
    CThumbItemWnd* wnd = WindowOf(item.ItemNo);
    ASSERT_NE(nullptr, wnd);
    const wxRect sight(wxPoint(0, 0), View()->GetClientSize());
    const wxRect cell = wnd->GetRect();
    const RECT r = wnd->GetPictureRect();
    const wxRect frame(cell.GetPosition() + wxPoint(r.left, r.top),
                       wxSize(r.right - r.left, r.bottom - r.top));
    // The pixels of the picture's colour on the screen, and where they lie.
    long long count = 0;
    wxRect drawn;
    const auto look = [&] {
      const wxImage shot = quillary::testing::CaptureWindow(View());
      count = 0;
      int left = shot.GetWidth(), top = shot.GetHeight(), right = -1, bottom = -1;
      for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x) {
          if (std::abs(shot.GetRed(x, y) - 0x40) > 40 ||
              std::abs(shot.GetGreen(x, y) - 0xC0) > 40 || std::abs(shot.GetBlue(x, y) - 0x20) > 40)
            continue;
          ++count;
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
      drawn = count ? wxRect(wxPoint(left, top), wxPoint(right, bottom)) : wxRect();
      return count >= m.width * m.height / 2;
    };
    // The picture loads after the first paint, later on a loaded machine.
    EXPECT_TRUE(RunUntil(look, 20000)) << count;
    RunFor(200);
    look();
    Shot("thumbview_wide_chosen_mode_" + std::to_string(m.mode));
    EXPECT_TRUE(sight.Contains(cell))
        << cell.x << "," << cell.y << " " << cell.width << "x" << cell.height;
    EXPECT_TRUE(frame.Contains(drawn))
        << drawn.x << "," << drawn.y << " " << drawn.width << "x" << drawn.height;
    EXPECT_TRUE(sight.Contains(drawn));
    // Whole: as wide and as high as the picture (its overlay icon lies on it).
    EXPECT_GE(drawn.width, m.width - 2);
    EXPECT_GE(drawn.height, m.height - 2);
  }
}

TEST_F(ThumbViewTest, StackPagesTurnWithThePageBar) {
  LONG pages[3];
  for (int i = 0; i < 3; ++i)
    pages[i] = AddDoc("p" + std::to_string(i + 1), "jpg", 5, 0x224466 * (i + 1));
  ItemRecord stack;
  stack.FolderNo = root.FolderNo;
  stack.Title = "束";
  ASSERT_TRUE(TheFilingStore().Db().StackItems(pages, 3, stack))
      << TheFilingStore().Db().GetErrorText();
  stack.PageNo = 1;
  ASSERT_TRUE(TheFilingStore().Db().UpdateItemFields(0x10, stack));
  tree->Select(KIND_LOCAL_DESKTOP);
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  ASSERT_EQ(1, View()->GetShownCount());
  CThumbItemWnd* wnd = View()->GetShownAt(0);
  ThumbItem* item = wnd->Item();
  ASSERT_TRUE(item->IsStack);
  ASSERT_EQ(1, item->StackRecord.PageNo);
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
  const RECT bar = wnd->Layout().pageBar;
  ASSERT_GT(bar.right, bar.left);

  // On the first page the previous button changes nothing.
  ClickAt(wnd->Window(), wxPoint(bar.left + 10, bar.top + 10));
  RunFor(150);
  EXPECT_EQ(1, wnd->Item()->StackRecord.PageNo);
  // The next button shows page 2 and stores it.
  ClickAt(wnd->Window(), wxPoint(bar.right - 10, bar.top + 10));
  ASSERT_TRUE(RunUntil([&] { return wnd->Item() && wnd->Item()->StackRecord.PageNo == 2; }));
  EXPECT_EQ(2, Row(stack.ItemNo).PageNo);
  EXPECT_SJIS_EQ("p2", wnd->Item()->ShownRecord.Title);
  EXPECT_TRUE(wnd->IsSelected());
  RunFor(300);
  Shot("thumbview_stack_page2");
  // The counter asks for the page order (operation 11): the dialog opens.
  ui::ClearModalRecords();
  ui::ScriptDialog(resources::dlg::IDD_PAGE_ORDER, {}, IDCANCEL);
  ClickAt(wnd->Window(), wxPoint(bar.left + 50, bar.top + 10));
  ASSERT_TRUE(RunUntil([&] { return ui::PendingModalScripts() == 0; }));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_EQ(resources::dlg::IDD_PAGE_ORDER, ui::ModalRecords()[0].templateId);

  // In the small size the arrows on the picture turn the pages.
  Pane()->OnDisplayCommand(ID_VIEW_SMALL);
  wnd = View()->GetShownAt(0);
  const RECT next = wnd->Layout().nextArrow;
  ClickAt(wnd->Window(), wxPoint((next.left + next.right) / 2, (next.top + next.bottom) / 2));
  ASSERT_TRUE(RunUntil([&] { return wnd->Item()->StackRecord.PageNo == 3; }));
  RunFor(300);
  Shot("thumbview_stack_small");
}

class RenameTest : public ThumbViewTest {
 protected:
  // Opens the caption edit of a document, types a title and ends it.
  void Rename(LONG itemNo, const std::string& text, bool enter = true) {
    CThumbItemWnd* wnd = WindowOf(itemNo);
    ASSERT_NE(nullptr, wnd);
    wnd->BeginTitleEdit(2);
    CAutoSizeEdit* edit = wnd->CaptionEdit();
    ASSERT_NE(nullptr, edit);
    edit->SetValue(ui::ToWx(text));
    edit->EndEdit(enter ? 0 : 1);
    RunFor(50);
  }
};

// A title typed longer than the one it replaces widens the edit beyond its
// document, over the neighbour to the right, whose window would otherwise
// cover what is typed: the text does not scroll out of sight.
TEST_F(RenameTest, TheTitleEditGrowsOverTheNeighbourAsTheTitleGrows) {
  const LONG a = AddDoc("a", "jpg", 5, 0x6699CC);
  const LONG b = AddDoc("b", "jpg", 5, 0x6699CC);
  tree->Select(KIND_LOCAL_DESKTOP);
  ASSERT_TRUE(quillary::testing::ShowAndActivate(frame));
  CThumbItemWnd* first = WindowOf(a);
  CThumbItemWnd* neighbour = WindowOf(b);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, neighbour);
  const wxRect neighbourOnScreen = neighbour->Window()->GetScreenRect();
  ASSERT_GT(neighbourOnScreen.x, first->Window()->GetScreenRect().GetRight());
  first->BeginTitleEdit(2);
  CAutoSizeEdit* edit = first->CaptionEdit();
  ASSERT_NE(nullptr, edit);
  edit->SetValue("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  RunFor(200);
  const wxRect editOnScreen = edit->GetScreenRect();
  EXPECT_GT(editOnScreen.GetRight(), neighbourOnScreen.GetRight());
  // What is typed shows over the neighbour's caption: dark letters where
  // its caption has none right of its short title.
  const RECT caption = neighbour->Layout().caption;
  const wxRect band(neighbourOnScreen.x + caption.right - 20, editOnScreen.y + 2, 16,
                    editOnScreen.height - 4);
  const wxImage shot = quillary::testing::CaptureScreen(band);
  int dark = 0;
  for (int y = 0; y < shot.GetHeight(); ++y)
    for (int x = 0; x < shot.GetWidth(); ++x) dark += shot.GetRed(x, y) < 100 ? 1 : 0;
  EXPECT_GT(dark, 10) << "the neighbour covers the edit; see screenshots";
  Shot("thumbview_title_edit_grown");
  edit->EndEdit(1);
  RunFor(50);
  EXPECT_EQ(nullptr, first->CaptionEdit());
}

// A title renamed longer widens its document in the mixed view: the view
// is laid out again as when the folder is shown, so that no document
// reaches over another. Placed freely and arranged by position, the
// neighbours make room and their new places are stored; sorted (grouped by
// kind), the document also takes its new place in title order.
TEST_F(RenameTest, ALongerTitleLaysTheViewOutAgain) {
  struct Case {
    const char* name;
    int category;
  };
  const Case cases[] = {{"placed freely", 0x1000}, {"sorted", 0x3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaultMode = 1;
    defaultCategory = c.category;
    Pane()->SetAutoSort(true);
    std::vector<LONG> docs;
    for (const char* title : {"a", "b", "c"}) docs.push_back(AddDoc(title, "jpg", 5, 0x6699CC));
    tree->Select(KIND_LOCAL_DESKTOP);
    RunFor(100);
    ASSERT_EQ(1, Pane()->GetViewMode());
    ASSERT_EQ(3, View()->GetShownCount());
    const POINT neighbourBefore = WindowOf(docs[1])->GetPosition();

    const std::string longer = std::string(40, 'z') + std::to_string(c.category);
    ASSERT_NO_FATAL_FAILURE(Rename(docs[0], longer));
    ASSERT_EQ(longer, Row(docs[0]).Title);
    // No two documents overlap.
    std::vector<RECT> placed;
    for (int i = 0; i < View()->GetShownCount(); ++i) {
      CThumbItemWnd* wnd = View()->GetShownAt(i);
      const POINT at = wnd->GetPosition();
      const SIZE size = wnd->LayoutSize();
      const RECT r{at.x - size.cx / 2, at.y, at.x + size.cx / 2, at.y + size.cy};
      for (const RECT& other : placed)
        EXPECT_TRUE(r.left >= other.right || r.right <= other.left || r.top >= other.bottom ||
                    r.bottom <= other.top)
            << wnd->Item()->ShownRecord.Title;
      placed.push_back(r);
    }
    if (c.category == 0x1000) {
      // The neighbour made room, and its place is stored.
      const POINT neighbour = WindowOf(docs[1])->GetPosition();
      EXPECT_GT(neighbour.x, neighbourBefore.x);
      EXPECT_EQ(neighbour.x, StoredPosition(docs[1]).ThumbPosX);
    } else {
      // The renamed document comes last in title order.
      EXPECT_EQ(WindowOf(docs[0]), View()->GetShownAt(2));
      EXPECT_GT(WindowOf(docs[0])->GetPosition().x, WindowOf(docs[2])->GetPosition().x);
    }
    for (LONG doc : docs) ASSERT_TRUE(TheFilingStore().Db().DeleteItem(doc));
  }
}

TEST_F(RenameTest, TitleChangeRenamesTheFileOrRefusesWithItsReason) {
  const LONG doc = AddDoc("見積書", "pdf", 8, 0x999999);
  AddDoc("請求書", "pdf", 8, 0x999999);
  app_test::MakeFile(Posix("既存.pdf"), "y");  // a file without a document
  tree->Select(KIND_LOCAL_DESKTOP);

  // A good title: the file and the row follow, the caption shows it, and
  // the quick property pane (which shows a document again only for another
  // id) is passed none and then the document.
  quickProperty.clear();
  Rename(doc, "  御見積書 ");
  ASSERT_LE(2u, quickProperty.size());
  EXPECT_EQ(0, quickProperty[quickProperty.size() - 2]);
  EXPECT_EQ(DisplayedItems().FindIdByItemNo(doc), quickProperty.back());
  EXPECT_TRUE(app_test::Exists(Posix("御見積書.pdf")));
  EXPECT_FALSE(app_test::Exists(Posix("見積書.pdf")));
  EXPECT_SJIS_EQ("御見積書", Row(doc).Title);
  EXPECT_SJIS_EQ("御見積書", WindowOf(doc)->EditableTitle());
  EXPECT_EQ(nullptr, WindowOf(doc)->CaptionEdit());

  // Refusals: the message, and the edit opened again with the rejected
  // text; file and row unchanged.
  const struct {
    const char* title;
    const char* message;
  } refusals[] = {
      {"請求書",
       "フォルダ内に同名のタイトル「 請求書 」が存在します。\n別のタイトルを指定してください。"},
      {"既存",
       "フォルダ内に同名のファイル「 既存 」が存在します。\n別のタイトルを指定してください。"},
      {"a:b", "タイトルには \"\\/:<>*?| を含めないでください。"},
      {"", "タイトルを入力して下さい。"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.title);
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    Rename(doc, r.title);
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(r.message, ui::ModalRecords()[0].text);
    EXPECT_SJIS_EQ("タイトルの変更", ui::ModalRecords()[0].caption);
    CAutoSizeEdit* reopened = WindowOf(doc)->CaptionEdit();
    ASSERT_NE(nullptr, reopened);
    EXPECT_SJIS_EQ(r.title, reopened->GetSingleLineText());
    EXPECT_SJIS_EQ("御見積書", reopened->m_initialText);
    reopened->EndEdit(1);  // Escape: closed without a change
    RunFor(50);
    EXPECT_EQ(nullptr, WindowOf(doc)->CaptionEdit());
    EXPECT_SJIS_EQ("御見積書", Row(doc).Title);
    EXPECT_TRUE(app_test::Exists(Posix("御見積書.pdf")));
  }

  // The same title after trimming is not a change: nothing is asked.
  ui::ClearModalRecords();
  Rename(doc, "御見積書\t");
  EXPECT_TRUE(ui::ModalRecords().empty());

  // A name the file system refuses as too long.
  ui::ScriptMessageBox(IDOK);
  Rename(doc, std::string(300, 'x'));
  EXPECT_SJIS_EQ("タイトルが長すぎます。", ui::ModalRecords().back().text);
  WindowOf(doc)->CaptionEdit()->EndEdit(1);
  RunFor(50);

  // With extensions shown the extension may change too, and a text
  // without one is refused.
  showExtension = true;
  Rename(doc, "御見積書.txt");
  EXPECT_SJIS_EQ("txt", Row(doc).Ext);
  EXPECT_TRUE(app_test::Exists(Posix("御見積書.txt")));
  ui::ScriptMessageBox(IDOK);
  Rename(doc, "拡張子なし");
  EXPECT_SJIS_EQ("タイトルには、ファイル形式に対応した拡張子も指定してください。",
                 ui::ModalRecords().back().text);
  WindowOf(doc)->CaptionEdit()->EndEdit(1);
  RunFor(50);

  // A read-only file is refused without reopening the edit.
  showExtension = false;
  fs::permissions(Posix("御見積書.txt"), fs::perms::owner_write, fs::perm_options::remove);
  ui::ScriptMessageBox(IDOK);
  Rename(doc, "読取専用");
  EXPECT_SJIS_EQ("このファイルは書き込み禁止です。", ui::ModalRecords().back().text);
  EXPECT_EQ(nullptr, WindowOf(doc)->CaptionEdit());
  EXPECT_SJIS_EQ("御見積書", Row(doc).Title);
}

// No title gives a document's file the name of one of the database
// engine's files beside the desktop's database, of the program's own or
// work files, or a hidden name, typed as the title of a document with that
// extension or, extensions shown, as the whole name; nor makes the file
// another file's text, or another document its text: the title dialog's
// words (for a text's name, words that say which way the files would be
// tied), the edit opened again with the typed text, and the file, its
// bytes and its row as they were.
TEST_F(RenameTest, NoTitleTakesTheNameOfTheProgramsOrTheDatabaseEnginesFiles) {
  struct Case {
    LONG doc;
    std::string typed;
    bool withExtension;
    std::string refusal;  // the refusal's words, when not those of TitleRefusalOf
  };
  std::vector<Case> cases;
  int n = 0;
  for (const std::string& name : quillary::testing::ReservedDocumentFileNames()) {
    const std::string whole = name;
    const size_t dot = whole.rfind('.');
    const LONG doc = AddDoc("notes" + std::to_string(++n), whole.substr(dot + 1), 8, 0x999999);
    cases.push_back({doc, whole.substr(0, dot), false, {}});
  }
  const LONG plain = AddDoc("plain", "txt", 2, 0x999999);
  for (const std::string& name : quillary::testing::ReservedDocumentFileNames())
    cases.push_back({plain, name, true, {}});
  // 請求書.pdf.txt would be the text of 請求書.pdf; 報告.pdf.txt, a document
  // of its own, would be taken for the text of 報告.pdf.
  AddDoc("請求書", "pdf", 2, 0x999999);
  AddDoc("報告.pdf", "txt", 2, 0x999999);
  const LONG draft = AddDoc("draft", "pdf", 2, 0x999999);
  using quillary::testing::kAnotherFileAsTextRefusal;
  using quillary::testing::kTextOfAnotherFileRefusal;
  cases.push_back({plain, "請求書.pdf", false, kTextOfAnotherFileRefusal});
  cases.push_back({plain, "請求書.PDF.txt", true, kTextOfAnotherFileRefusal});
  cases.push_back({draft, "報告", false, kAnotherFileAsTextRefusal});
  cases.push_back({draft, "報告.pdf", true, kAnotherFileAsTextRefusal});
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  tree->Select(KIND_LOCAL_DESKTOP);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    showExtension = c.withExtension;
    const ItemRecord before = Row(c.doc);
    const std::string file = before.Title + "." + before.Ext;
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    Rename(c.doc, c.typed);
    ASSERT_EQ(1u, ui::ModalRecords().size());
    EXPECT_SJIS_EQ(c.refusal.empty() ? quillary::testing::TitleRefusalOf(c.typed) : c.refusal,
                   ui::ModalRecords()[0].text);
    EXPECT_SJIS_EQ("タイトルの変更", ui::ModalRecords()[0].caption);
    CAutoSizeEdit* reopened = WindowOf(c.doc)->CaptionEdit();
    ASSERT_NE(nullptr, reopened);
    EXPECT_SJIS_EQ(c.typed, reopened->GetSingleLineText());
    reopened->EndEdit(1);
    RunFor(50);
    EXPECT_EQ(file, Row(c.doc).Title + "." + Row(c.doc).Ext);
    EXPECT_EQ("x", bytes(Posix(file)));
    EXPECT_FALSE(app_test::Exists(Posix(c.withExtension ? c.typed : c.typed + "." + before.Ext)));
  }
}

TEST_F(RenameTest, FailingDatabaseWriteRenamesTheFileBack) {
  const LONG doc = AddDoc("元の名前", "pdf", 8, 0x999999);
  tree->Select(KIND_LOCAL_DESKTOP);
  CDesktopDb& db = TheFilingStore().Db();
  // Another connection holds the write lock, so the row cannot be written.
  CAdoConnection blocker;
  ASSERT_TRUE(blocker.Open(db.GetMainDbPath().c_str(), GetDesktopDbPassword().c_str()));
  ASSERT_TRUE(blocker.BeginTrans());
  ASSERT_TRUE(blocker.Execute("UPDATE ItemMST SET Title = Title WHERE ItemNo = 0"));
  const DWORD timeout = db.MainConnection()->GetBusyTimeout();
  db.MainConnection()->SetBusyTimeout(50);

  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  Rename(doc, "新しい名前");
  db.MainConnection()->SetBusyTimeout(timeout);
  blocker.RollbackTrans();
  blocker.Close();
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("タイトルの変更に失敗しました。", ui::ModalRecords()[0].text);
  // The file keeps the name its row still has.
  EXPECT_TRUE(app_test::Exists(Posix("元の名前.pdf")));
  EXPECT_FALSE(app_test::Exists(Posix("新しい名前.pdf")));
  EXPECT_SJIS_EQ("元の名前", Row(doc).Title);
  EXPECT_SJIS_EQ("元の名前", WindowOf(doc)->EditableTitle());
}

TEST_F(RenameTest, SharedDesktopReleasesTheItemLockOnEveryResult) {
  const LONG doc = AddDoc("共有文書", "pdf", 8, 0x999999);
  AddDoc("使用中", "pdf", 8, 0x999999);
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const std::string main = db.GetMainDbPath();
  const std::string local = world.Win("data\\LocalDB\\Local001.mdb");
  fs::create_directories(world.Posix("data/LocalDB"));
  ASSERT_TRUE(db.Close());
  ASSERT_TRUE(db.OpenDesktopDb(local, main, true)) << db.GetErrorText();
  tree->Select(KIND_LOCAL_DESKTOP);
  CDesktopDb other;
  ASSERT_TRUE(other.OpenDesktopDb(local, main, true));
  ASSERT_TRUE(other.RegisterConnectionAsForTesting("other@pc2"));

  // A refused title (taken) and a good one: another computer can take the
  // document's lock afterwards either way.
  ui::ScriptMessageBox(IDOK);
  Rename(doc, "使用中");
  WindowOf(doc)->CaptionEdit()->EndEdit(1);
  RunFor(50);
  EXPECT_TRUE(other.LockItem(doc));
  ASSERT_TRUE(other.UnlockAllItems());
  Rename(doc, "共有文書2");
  EXPECT_SJIS_EQ("共有文書2", Row(doc).Title);
  EXPECT_TRUE(other.LockItem(doc));

  // While the other computer holds it, the change is refused with its name.
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  Rename(doc, "共有文書3");
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("この文書はother@pc2が編集中です。", ui::ModalRecords()[0].text);
  EXPECT_SJIS_EQ("共有文書2", Row(doc).Title);
  EXPECT_EQ(nullptr, WindowOf(doc)->CaptionEdit());
  other.UnlockAllItems();
  other.Close();
}

// A hand-over may open the desktop again, which empties the displayed
// documents, and the view shows the folder anew only once it is over:
// meanwhile a selected window whose document is gone is no selected
// document (the window's bars ask for the selection's kinds while the
// hand-over works; they found no document there and the program ended).
TEST_F(ThumbViewTest, SelectedWindowsOfDocumentsEmptiedSelectNothing) {
  AddDoc("一", "txt", 2, 0x999999);
  AddDoc("二", "txt", 2, 0x999999);
  tree->Select(KIND_LOCAL_DESKTOP);
  View()->SelectAll();
  int before[4] = {};
  ASSERT_EQ(2, Pane()->GetSelectedIds(before, 4));
  TheFilingStore().ClearThumbItems();
  // Every selection question, and the state of a document command as the
  // window's bars ask it while the hand-over works.
  std::vector<ThumbItem*> items(4, nullptr);
  int ids[4] = {};
  EXPECT_EQ(0, Pane()->GetSelectedItems(items.data(), 4));
  EXPECT_EQ(0, Pane()->GetSelectedIds(ids, 4));
  EXPECT_EQ(nullptr, Pane()->GetFirstSelectedItem());
  EXPECT_EQ(0, CountSelected(*Pane(), SELECT_KIND_TEXT | SELECT_KIND_OTHER));
  wxUpdateUIEvent update(resources::cmd::ID_DELETE);
  browser->ProcessWindowEvent(update);
  EXPECT_FALSE(update.GetEnabled());
}

TEST_F(ThumbViewTest, ExportWritesTheSelectedFiles) {
  AddDoc("写真", "jpg", 5, 0x3366CC);
  AddDoc("メモ", "txt", 7, 0x999999);
  AddDoc("消えた", "pdf", 8, 0x999999, false);
  std::ofstream(Posix("写真.jpg"), std::ios::binary | std::ios::trunc) << "JPEGDATA";
  tree->Select(KIND_LOCAL_DESKTOP);
  fs::create_directories(world.Posix("out"));
  View()->SelectAll();

  // Through the pane's operation: the program's save dialog proposes the
  // first document (in view order) in the user's desktop folder;
  // cancelling it ends the whole export.
  std::string proposedName;
  ui::ScriptToolkitDialog([&](wxDialog& d) {
    proposedName = ui::FromWx(dynamic_cast<wxFileDialog&>(d).GetFilename());
    return static_cast<int>(wxID_CANCEL);
  });
  PostMessage(ui::GetHwnd(Pane()), WM_DATAPANE_OP, 6, 0);
  ASSERT_TRUE(RunUntil([&] { return !proposedName.empty(); }));
  RunFor(100);
  EXPECT_SJIS_EQ("メモ.txt", proposedName);
  EXPECT_EQ(0, app_test::CountEntries(world.Posix("out")));
  EXPECT_EQ(0, AppBusy);

  // The export itself, with the dialog answering the proposed name in
  // "out": the files are written, the missing one is reported and skipped,
  // and each dialog after the first starts from the folder chosen last.
  const std::string out = platform::text::ToCp932Lossy(world.Win("out\\"));
  std::vector<std::string> proposed;
  std::string place;
  ExportContext context;
  context.store = &TheFilingStore();
  context.exportPlace = &place;
  context.dialog = [&](ExportDialogRequest& request) {
    proposed.push_back(request.proposedPath);
    const size_t slash = request.proposedPath.rfind('\\');
    request.chosenPath = out + request.proposedPath.substr(slash + 1);
    return 1;
  };
  std::vector<ThumbItem*> selected(3);
  ASSERT_EQ(3, View()->GetSelectedDocs(selected.data(), 3));
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_EQ(2, ExportDocuments(context, selected));
  ASSERT_EQ(2u, proposed.size());
  EXPECT_SJIS_EQ(DefaultExportPlace() + "メモ.txt", proposed[0]);
  EXPECT_SJIS_EQ(out + "写真.jpg", proposed[1]);
  EXPECT_SJIS_EQ(out + "写真.jpg", place);
  std::ifstream copied(Out("写真.jpg"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>());
  EXPECT_EQ("JPEGDATA", bytes);
  EXPECT_TRUE(app_test::Exists(Out("メモ.txt")));
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ(
      "データ「 消えた.pdf 」をエクスポートしようとしましたが、ファイルを発見できませんでした。",
      ui::ModalRecords()[0].text);

  // A cancelled dialog ends the export; what came before stays written.
  proposed.clear();
  context.dialog = [&](ExportDialogRequest& request) {
    proposed.push_back(request.proposedPath);
    return 2;
  };
  EXPECT_EQ(0, ExportDocuments(context, selected));
  EXPECT_EQ(1u, proposed.size());
}

}  // namespace

namespace {

// Long titles shown with their extensions: in every mode no caption reaches
// into another document's caption or picture.
TEST_F(ThumbViewTest, TitlesWithExtensionsNeverOverlap) {
  const char* titles[] = {"請求書_二〇二六年十二月分_最終版", "見積書_株式会社サンプル商事御中",
                          "納品書_第三四半期まとめ", "領収書", "契約書_更新分_控え"};
  const char* exts[] = {"jpeg", "tiff", "png", "jpg", "pdf"};
  // Two placed first without the extensions, then three more come, and
  // all are shown with them.
  for (int i = 0; i < 2; ++i) AddDoc(titles[i], exts[i], 5, 0x3366CC + i * 0x101010);
  tree->Select(KIND_LOCAL_DESKTOP);
  Pane()->OnDisplayCommand(ID_VIEW_MIXED);
  RunFor(200);
  for (int i = 2; i < 5; ++i) AddDoc(titles[i], exts[i], 5, 0x3366CC + i * 0x101010);
  showExtension = true;
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(200);
  for (int command : {ID_VIEW_MIXED, ID_VIEW_SMALL, ID_VIEW_MEDIUM, ID_VIEW_LARGE}) {
    Pane()->OnDisplayCommand(command);
    RunFor(200);
    SCOPED_TRACE(Pane()->GetViewMode());
    struct Box {
      int left, top, right, bottom;
    };
    std::vector<Box> captions, pictures;
    for (int i = 0; i < View()->GetShownCount(); ++i) {
      CThumbItemWnd* wnd = View()->GetShownAt(i);
      const POINT p = wnd->GetPosition();
      const int left = p.x - wnd->GetItemSize().cx / 2, top = p.y;
      const ThumbItemLayout& l = wnd->Layout();
      captions.push_back({left + l.caption.left, top + l.caption.top, left + l.caption.right,
                          top + l.caption.bottom});
      pictures.push_back({left + l.picture.left, top + l.picture.top, left + l.picture.right,
                          top + l.picture.bottom});
    }
    const auto meet = [](const Box& a, const Box& b) {
      return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    for (size_t a = 0; a < captions.size(); ++a)
      for (size_t b = 0; b < captions.size(); ++b)
        if (a != b) {
          EXPECT_FALSE(meet(captions[a], captions[b])) << a << " " << b;
          EXPECT_FALSE(meet(captions[a], pictures[b])) << a << " " << b;
        }
    RunFor(300);
    Shot("thumbview_extensions_" + std::to_string(Pane()->GetViewMode()));
  }
}

}  // namespace
