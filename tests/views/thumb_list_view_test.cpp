// The thumbnail-with-list view of mode 6 in the browser's data pane on a
// real desktop: rows laid out from the collection, hit tests in client
// coordinates, click selection, the wheel's scrolling limited to the last
// page, and the note colours painted for a memo.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <filesystem>

#include "../app/app_test_env.h"
#include "app/app_globals.h"
#include "browser/browser_wnd.h"
#include "browser/thumb_pane_view.h"
#include "platform/db/ado.h"
#include "platform/text/cp932.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "store/db_password.h"
#include "store/displayed_items.h"
#include "tests/browser/pane_testing.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/cp932_testing.h"
#include "views/thumb_list_view.h"

#include "tests/views/thumb_list_testing.h"

namespace {

using thumb_list_testing::ThumbListViewTest;
using quillary::testing::RunFor;

TEST_F(ThumbListViewTest, RowsHitTestsAndSelection) {
  AddDoc("見積");
  AddDoc("請求書");
  AddDoc("メモ", 12);
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  ASSERT_EQ(6, browser->GetDataPane()->GetViewMode());
  CThumbListView* view = View();
  ASSERT_NE(nullptr, view);
  ASSERT_TRUE(view->IsShown());
  CThumbItemArray& items = DisplayedItems();
  ASSERT_EQ(3, items.GetSize());

  // Every document's cell, from the shared layout.
  for (int i = 0; i < items.GetSize(); ++i) {
    ThumbListAreas areas;
    ASSERT_TRUE(view->GetItemAreas(items.GetAt(i)->Id, &areas));
    int area = 0;
    ThumbItem* hit = view->HitTest(areas.cell.left + 200, areas.cell.top + 5, &area);
    ASSERT_NE(nullptr, hit);
    EXPECT_EQ(items.GetAt(i)->Id, hit->Id);
    EXPECT_EQ(IsMemoDocument(*hit) ? TLA_PICTURE : TLA_CAPTION, area);
  }
  int area = -1;
  EXPECT_EQ(nullptr, view->HitTest(3, 3, &area));
  EXPECT_EQ(TLA_NONE, area);

  // A click selects only that document; a click on the background clears.
  ThumbListAreas first;
  ASSERT_TRUE(view->GetItemAreas(items.GetAt(1)->Id, &first));
  Click(wxPoint(first.picture.left + 10, first.picture.top + 10));
  EXPECT_EQ(items.GetAt(1)->Id, items.GetFirstSelectedId());
  int ids[4];
  EXPECT_EQ(1, items.GetSelectedIds(ids, 4));
  Click(wxPoint(3, 3));
  EXPECT_EQ(0, items.GetSelectedIds(ids, 4));
}

// The rows follow the frame's sort order as the other views' documents do:
// a folder is shown in title order (its sort key here), not in the order
// its documents were filed in.
TEST_F(ThumbListViewTest, RowsFollowTheSortOrder) {
  const LONG cherry = AddDoc("cherry");
  const LONG apple = AddDoc("apple");
  const LONG banana = AddDoc("banana");
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  ASSERT_EQ(6, browser->GetDataPane()->GetViewMode());
  CThumbItemArray& items = DisplayedItems();
  std::vector<LONG> order;
  for (int i = 0; i < items.GetSize(); ++i) order.push_back(items.GetAt(i)->ShownRecord.ItemNo);
  EXPECT_EQ(order, (std::vector<LONG>{apple, banana, cherry}));
  // The first row on the screen is the first in that order.
  const RECT first = AreasOf(apple).cell;
  for (LONG later : {banana, cherry}) {
    const RECT cell = AreasOf(later).cell;
    EXPECT_TRUE(cell.top > first.top || (cell.top == first.top && cell.left > first.left)) << later;
  }
}

// A stack's name (bold, in its band) and its page's title (in the caption
// below) are drawn centred in their own rectangles: with the fonts as the
// view makes them, neither line reaches into the other, at any font size
// of the preferences (12 points is the default).
TEST_F(ThumbListViewTest, AStacksNameAndItsPagesTitleDoNotOverlap) {
  const LONG a = AddDoc("契約書_3頁の1頁目");
  const LONG b = AddDoc("契約書_3頁の2頁目");
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  CDataShowPane* pane = browser->GetDataPane();
  CThumbItemArray& items = DisplayedItems();
  CThumbListView* view = View();
  ASSERT_NE(nullptr, view);
  SelectRows({a, b});
  platform::ui::ScriptDialog(resources::dlg::IDD_MESSAGE,
                             {{resources::dlg::IDC_MESSAGE_TEXT, "契約書_3頁"}});
  ASSERT_TRUE(RunThumbPaneOperation(pane, 33, 0));
  RunFor(100);
  ASSERT_EQ(1, items.GetSize());
  ASSERT_TRUE(items.GetAt(0)->IsStack);

  wxMemoryDC dc;
  // The line a text takes when centred in a rectangle, as it is painted.
  auto lineIn = [&](const wxFont& font, const char* text, const RECT& r) {
    dc.SetFont(font);
    const int height = dc.GetTextExtent(platform::ui::ToWx(text)).y;
    const int top = r.top + (r.bottom - r.top - height) / 2;
    return std::make_pair(top, top + height);
  };
  for (const int tenths : {90, 120, 150}) {
    view->SetFontSize(tenths);
    ThumbListAreas areas;
    ASSERT_TRUE(view->GetItemAreas(items.GetAt(0)->Id, &areas)) << tenths;
    const auto name = lineIn(view->StackTitleFont(), "契約書_3頁", areas.titleBand);
    const auto title = lineIn(view->CaptionFont(), "契約書_3頁の1頁目", areas.caption);
    EXPECT_LE(areas.titleBand.top, name.first) << tenths;
    EXPECT_LE(name.second, areas.titleBand.bottom) << tenths;
    EXPECT_LE(areas.caption.top, title.first) << tenths;
    EXPECT_LE(title.second, areas.caption.bottom) << tenths;
    EXPECT_LE(name.second, title.first) << tenths;
    EXPECT_LE(areas.caption.bottom, areas.cell.bottom) << tenths;
  }
}

TEST_F(ThumbListViewTest, MemoIsPaintedAsAYellowNote) {
  AddDoc("メモ", 12);
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  CThumbListView* view = View();
  ASSERT_NE(nullptr, view);
  ThumbListAreas areas;
  ASSERT_TRUE(view->GetItemAreas(DisplayedItems().GetAt(0)->Id, &areas));
  // Inside the note, away from its texts: the brush of colour 0.
  EXPECT_EQ(wxColour(255, 247, 200), PaintedAt(areas.cell.left + 40, areas.cell.bottom - 6));
  // The cut corner shows the background.
  EXPECT_EQ(wxColour(255, 255, 255), PaintedAt(areas.cell.right - 3, areas.cell.top + 3));
}

// The information column shows as many lines of a document's text as fit
// it whole: the next line is not drawn cut through its middle, which would
// leave ink on the column's last row.
TEST_F(ThumbListViewTest, TheInformationColumnShowsOnlyWholeLines) {
  const LONG doc = AddDoc("書類");
  TextRecord text;
  text.ItemNo = doc;
  text.TextDateTime = pane_testing::Now();
  text.TextData = "本文の一行目\n二行目\n三行目\n四行目\n五行目\n六行目";
  ASSERT_TRUE(TheFilingStore().Db().WriteText(text));
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  const ThumbListAreas areas = AreasOf(doc);
  ASSERT_LT(areas.info.top, areas.info.bottom);
  const wxImage painted = Painted();
  int inkTop = 0, inkBottom = 0;
  for (int x = areas.info.left + 2; x < areas.info.left + 60; ++x) {
    inkTop += painted.GetRed(x, areas.info.top + 4) < 200 ? 1 : 0;
    inkBottom += painted.GetRed(x, areas.info.bottom - 1) < 200 ? 1 : 0;
  }
  EXPECT_GT(inkTop, 10) << "the first line is drawn";
  EXPECT_EQ(0, inkBottom) << "a line is cut at the column's bottom";
}

TEST_F(ThumbListViewTest, WheelScrollsANotchAndStopsAtTheLastPage) {
  for (int i = 0; i < 30; ++i) AddDoc("書類" + std::to_string(i));
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  CThumbListView* view = View();
  ASSERT_NE(nullptr, view);
  ASSERT_EQ(0, view->GetScrollY()) << view->GetSize().x << "x" << view->GetSize().y;
  ASSERT_GT(view->GetScrollRange(wxVERTICAL), 0) << view->GetSize().x << "x" << view->GetSize().y;
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = -120;
  wheel.m_wheelDelta = 120;
  view->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_EQ(120, view->GetScrollY());
  for (int i = 0; i < 100; ++i) view->GetEventHandler()->ProcessEvent(wheel);
  const int last = view->GetScrollY();
  EXPECT_GT(last, 120);
  // The last cell's bottom edge is within the client area.
  ThumbListAreas areas;
  CThumbItemArray& items = DisplayedItems();
  ASSERT_TRUE(view->GetItemAreas(items.GetAt(items.GetSize() - 1)->Id, &areas));
  EXPECT_LE(areas.cell.bottom, view->GetClientSize().y);
  wheel.m_wheelRotation = 120;
  view->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_EQ(last - 120, view->GetScrollY());
  // Bringing the first document back into view puts its top on the top edge.
  view->EnsureItemVisible(items.GetAt(0)->Id);
  ASSERT_TRUE(view->GetItemAreas(items.GetAt(0)->Id, &areas));
  EXPECT_EQ(0, areas.cell.top);
  EXPECT_EQ(10, view->GetScrollY());
}

TEST_F(ThumbListViewTest, StackPageTurnSplitAndDissolveInTheDatabase) {
  const LONG a = AddDoc("見積");
  const LONG b = AddDoc("請求書");
  const LONG c = AddDoc("納品書");
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  CDataShowPane* pane = browser->GetDataPane();
  CThumbItemArray& items = DisplayedItems();
  CThumbListView* view = View();
  ASSERT_NE(nullptr, view);

  // Two documents stacked under the entered name.
  SelectRows({a, b});
  platform::ui::ScriptDialog(resources::dlg::IDD_MESSAGE,
                             {{resources::dlg::IDC_MESSAGE_TEXT, "会議資料"}});
  ASSERT_TRUE(RunThumbPaneOperation(pane, 33, 0));
  const LONG stackNo = Row(a).MotherItemNo;
  ASSERT_NE(0, stackNo);
  EXPECT_EQ(stackNo, Row(b).MotherItemNo);
  EXPECT_SJIS_EQ("会議資料", Row(stackNo).Title);
  EXPECT_EQ(2, Row(stackNo).PageCount);
  ASSERT_EQ(2, items.GetSize());  // the stack and the third document
  const int stackId = items.FindIdByStackItemNo(stackNo);
  ASSERT_NE(0, stackId);
  EXPECT_TRUE(items.FindById(stackId)->Selected);
  EXPECT_EQ(0, AppBusy);

  // The next-page button turns to page 2 and stores it; the last page goes no further.
  ThumbListAreas areas;
  ASSERT_TRUE(view->GetItemAreas(stackId, &areas));
  const wxPoint next(areas.nextPage.left + 4, areas.nextPage.top + 4);
  Click(next);
  EXPECT_EQ(2, Row(stackNo).PageNo);
  EXPECT_EQ(2, items.FindById(stackId)->StackRecord.PageNo);
  EXPECT_EQ(b, items.FindById(stackId)->ShownRecord.ItemNo);
  Click(next);
  EXPECT_EQ(2, Row(stackNo).PageNo);

  // One page out of a two-page stack takes it apart; the shown page is selected.
  ASSERT_TRUE(RunThumbPaneOperation(pane, 3, stackId));
  EXPECT_EQ(0, Row(a).MotherItemNo);
  EXPECT_EQ(0, Row(b).MotherItemNo);
  EXPECT_EQ(0, items.FindIdByStackItemNo(stackNo));
  ASSERT_EQ(3, items.GetSize());
  ASSERT_EQ(items.FindIdByItemNo(b), items.GetFirstSelectedId());
  int ids[4];
  EXPECT_EQ(1, items.GetSelectedIds(ids, 4));

  // Three stacked, then dissolved: every page back and selected.
  SelectRows({a, b, c});
  platform::ui::ScriptDialog(resources::dlg::IDD_MESSAGE,
                             {{resources::dlg::IDC_MESSAGE_TEXT, "三件"}});
  ASSERT_TRUE(RunThumbPaneOperation(pane, 33, 0));
  const LONG second = Row(c).MotherItemNo;
  ASSERT_NE(0, second);
  EXPECT_EQ(3, Row(second).PageCount);
  ASSERT_EQ(1, items.GetSize());
  ASSERT_TRUE(RunThumbPaneOperation(pane, 4, items.FindIdByStackItemNo(second)));
  for (LONG no : {a, b, c}) EXPECT_EQ(0, Row(no).MotherItemNo) << no;
  EXPECT_EQ(3, items.GetSize());
  EXPECT_EQ(3, items.GetSelectedIds(ids, 4));
}

TEST_F(ThumbListViewTest, RefusedStackChangesAreReportedAndTheStackShownAsStored) {
  const LONG a = AddDoc("甲");
  const LONG b = AddDoc("乙");
  const LONG c = AddDoc("丙");
  tree->Select(KIND_LOCAL_DESKTOP);
  RunFor(100);
  CDataShowPane* pane = browser->GetDataPane();
  CThumbItemArray& items = DisplayedItems();
  SelectRows({a, b, c});
  platform::ui::ScriptDialog(resources::dlg::IDD_MESSAGE,
                             {{resources::dlg::IDC_MESSAGE_TEXT, "固定"}});
  ASSERT_TRUE(RunThumbPaneOperation(pane, 33, 0));
  const LONG stackNo = Row(a).MotherItemNo;
  ASSERT_NE(0, stackNo);
  CDesktopDb& db = TheFilingStore().Db();
  for (int code : {3, 4}) {
    SCOPED_TRACE(code);
    // Another connection holds the write lock: every change fails.
    CAdoConnection blocker;
    ASSERT_TRUE(blocker.Open(db.GetMainDbPath().c_str(), GetDesktopDbPassword().c_str()));
    ASSERT_TRUE(blocker.BeginTrans());
    ASSERT_TRUE(blocker.Execute("UPDATE ItemMST SET Title = Title WHERE ItemNo = 0"));
    const DWORD timeout = db.MainConnection()->GetBusyTimeout();
    db.MainConnection()->SetBusyTimeout(50);
    platform::ui::ClearModalRecords();
    platform::ui::ScriptMessageBox(IDOK);
    RunThumbPaneOperation(pane, code, items.FindIdByStackItemNo(stackNo));
    db.MainConnection()->SetBusyTimeout(timeout);
    blocker.RollbackTrans();
    blocker.Close();

    ASSERT_FALSE(platform::ui::ModalRecords().empty());
    EXPECT_EQ(0u, platform::ui::ModalRecords().back().text.find("スタックの変更に失敗しました。"));
    EXPECT_EQ(3, Row(stackNo).PageCount);
    for (LONG no : {a, b, c}) EXPECT_EQ(stackNo, Row(no).MotherItemNo);
    ASSERT_EQ(1, items.GetSize());
    ThumbItem* item = items.GetAt(0);
    ASSERT_TRUE(item->IsStack);
    EXPECT_EQ(stackNo, item->StackRecord.ItemNo);
    EXPECT_EQ(3, item->StackRecord.PageCount);
  }
}

}  // namespace
