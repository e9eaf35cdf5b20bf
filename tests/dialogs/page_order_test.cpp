// The page order dialog and its drag list: order by drag and by headings,
// the selected page, hit icons, the preview.
#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <cmath>

#include "dialogs/dlg_page_order.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/wx_text.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/dialogs/dialogs_testing.h"
#include "views/drag_list_ctrl.h"

using namespace dlgtest;
using namespace resources::dlg;
using platform::ui::ScriptDialog;

namespace {

// Drives the page order dialog from a script and compares the order and selection it hands back. A
// test fills m_pages, queues a lambda with ScriptDialog and then calls DoModal; the lambda works
// on the open dialog and its return value becomes the result, so it has to be queued first. After
// OK, m_order gives the old row at each new place: {3, 0, 1, 2} puts the former fourth page first.
class PageOrderTest : public DesktopTest {
 protected:
  // Page records as the callers copy them into the dialog.
  static void Pages(CItemRecordArray& pages, const std::vector<std::string>& titles) {
    LONG no = 1;
    for (const std::string& title : titles) {
      auto* page = new ItemRecord;
      // The counter moves on here, before the date below uses it: the first page gets number 1001
      // and day 46002, the second 1002 and 46003.
      page->ItemNo = 1000 + no++;
      page->Title = title;
      page->Ext = "pdf";
      page->ItemType = 4;
      page->ItemDateTime = COleDateTime(46000.0 + no);
      pages.Add(page);
    }
  }

  // Drags the selected rows to the point of `row`'s upper half (rows.size():
  // below the last row) as the mouse would.
  static void DragSelectionTo(CDragListCtrl& list, long row) {
    wxRect r;
    if (row < list.GetItemCount()) {
      list.GetItemRect(row, r);
    } else {
      // Past the end there is no row to measure, so the last row's rectangle is moved down by its
      // height. The list needs at least one row for this.
      list.GetItemRect(list.GetItemCount() - 1, r);
      r.y += r.height;
    }
    // The drag carries the selected rows, not the row under the start point, so it can begin at
    // the target. With the row's top at 40 it starts at 42 and is tracked to 41.
    list.BeginRowDrag(wxPoint(10, r.y + 2));
    list.TrackRowDrag(wxPoint(10, r.y + 1));
    list.EndRowDrag();
  }
};

TEST_F(PageOrderTest, OkWithoutChangesKeepsOrderAndSelection) {
  CDlgPageOrder dialog;
  Pages(dialog.m_pages, {"表紙", "本文", "付録"});
  dialog.m_selectedRow = 1;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    auto& order = static_cast<CDlgPageOrder&>(d);
    EXPECT_EQ("本文", platform::ui::FromWx(order.GetPageList()->GetItemText(1)));
    Screenshot(&d, "page_order_10587");
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<unsigned>{0, 1, 2}), dialog.m_order);
  EXPECT_EQ(1, dialog.m_selectedRow);
}

TEST_F(PageOrderTest, TitlesTakeTheWidthTheOtherColumnsLeave) {
  CDlgPageOrder dialog;
  Pages(dialog.m_pages, {"第一四半期の売上集計表", "本文"});
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    auto check = [&](const char* when) {
      const int columns = list.GetColumnWidth(0) + list.GetColumnWidth(1) + list.GetColumnWidth(2);
      const int client = list.GetClientSize().x;
      EXPECT_LE(columns, client) << when;
      // The columns may stop up to 4 pixels short of the client width but not pass it: at 300
      // pixels, sums from 296 to 300 are accepted.
      EXPECT_GE(columns, client - 4) << when;
    };
    check("before the dialog is shown");
    d.Show();
    quillary::testing::RunFor(100);
    check("shown");
    Screenshot(&d, "page_order_titles");
    // Laid out again wider (a larger font, a wider dialog): the title
    // column takes the new width.
    const wxSize size = list.GetSize();
    list.SetSize(size.x + 160, size.y);
    quillary::testing::RunFor(100);
    check("wider");
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
}

TEST_F(PageOrderTest, DraggingTheLastRowToTheTop) {
  CDlgPageOrder dialog;
  Pages(dialog.m_pages, {"a", "b", "c", "d"});
  dialog.m_selectedRow = 3;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    d.Show();
    quillary::testing::RunFor(100);
    DragSelectionTo(list, 0);
    // A drop right next to the selection changes nothing.
    list.SetItemState(0, 0, wxLIST_STATE_SELECTED);
    // After the drop the rows read d, a, b, c and the moved row is deselected above, so b at row 2
    // is now the whole selection.
    list.SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxRect r;
    list.GetItemRect(2, r);
    list.BeginRowDrag(wxPoint(10, r.y + 2));
    list.TrackRowDrag(wxPoint(10, r.y + 1));
    // The upper half of row 2 means in front of row 2, where the selected row already stands, so
    // the drop is refused.
    EXPECT_FALSE(list.IsDropAllowed());
    list.TrackRowDrag(wxPoint(-50, -50));  // outside the list
    EXPECT_EQ(-1, list.GetDropIndex());
    list.EndRowDrag();
    list.SetItemState(2, 0, wxLIST_STATE_SELECTED);
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<unsigned>{3, 0, 1, 2}), dialog.m_order);
  EXPECT_EQ(-1, dialog.m_selectedRow);  // nothing selected at OK
}

TEST_F(PageOrderTest, HeadingClicksSortAscendingThenDescending) {
  CDlgPageOrder dialog;
  Pages(dialog.m_pages, {"第10章", "第2章", "第1章"});
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    list.SortByColumn(0);
    // Digits in titles are compared as numbers: 第1章, 第2章, 第10章. Character by character 第10章 would
    // come first, because 0 sorts before 章, giving 0, 2, 1.
    EXPECT_EQ((std::vector<long>{2, 1, 0}), list.GetRowOrder());
    list.SortByColumn(0);
    EXPECT_EQ((std::vector<long>{0, 1, 2}), list.GetRowOrder());
    list.SortByColumn(0);
    EXPECT_EQ((std::vector<long>{2, 1, 0}), list.GetRowOrder());
    // The page column sorts its numbers by value.
    list.SortByColumn(2);
    // The title column was last ascending, yet a new column does not carry on the toggle: it
    // starts ascending.
    EXPECT_EQ((std::vector<long>{0, 1, 2}), list.GetRowOrder());
    list.SortByColumn(2);
    EXPECT_EQ((std::vector<long>{2, 1, 0}), list.GetRowOrder());
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<unsigned>{2, 1, 0}), dialog.m_order);
}

TEST_F(PageOrderTest, EncryptedPagePreviewIsTheLockPicture) {
  CDlgPageOrder dialog;
  Pages(dialog.m_pages, {"secret", "plain"});
  dialog.m_pages.GetAt(0)->ExtFlag = 1;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    auto& order = static_cast<CDlgPageOrder&>(d);
    const ThumbImage* lock = order.GetPreview(0);
    EXPECT_TRUE(lock && lock->IsFilled() && lock->IsIconMode());
    EXPECT_FALSE(lock->HasDib());
    const ThumbImage* plain = order.GetPreview(1);  // no thumbnail: its file's icon
    EXPECT_TRUE(plain && plain->IsFilled() && plain->IsIconMode());
    return IDCANCEL;
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
}

}  // namespace

namespace {

// The same drag with the mouse, through the X server.
TEST_F(PageOrderTest, MouseDragMovesTheRow) {
  CDlgPageOrder dialog;
  Pages(dialog.m_pages, {"一", "二", "三", "四"});
  dialog.m_selectedRow = 3;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    Screenshot(&d, "page_order_before_drag");
    wxRect last, first;
    list.GetItemRect(3, last);
    list.GetItemRect(0, first);
    // Presses in the middle of the last row and releases 2 pixels below the top of the first, in
    // its upper half, so the row lands in front of it.
    quillary::testing::DragMouse(&list, wxPoint(30, last.y + last.height / 2),
                                 wxPoint(30, first.y + 2));
    // The mouse events arrive through the event loop, so the order is compared once the list has
    // finished dragging, or after 2 seconds at the latest.
    quillary::testing::RunUntil([&] { return !list.IsDragging(); }, 2000);
    EXPECT_EQ((std::vector<long>{3, 0, 1, 2}), list.GetRowOrder());
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<unsigned>{3, 0, 1, 2}), dialog.m_order);
  // The selection travels with the moved page, from row 3 to row 0.
  EXPECT_EQ(0, dialog.m_selectedRow);
}

}  // namespace

namespace {

// A stored thumbnail is shown scaled into the preview frame by its stored
// proportions.
TEST_F(PageOrderTest, ThumbnailPreviewFitsTheFrame) {
  const LONG itemNo = AddDocument("写真", "jpg");
  wxImage image(40, 80);
  image.SetRGB(wxRect(0, 0, 40, 80), 200, 30, 30);
  wxMemoryOutputStream out;
  ASSERT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
  ThumbRecord thumb;
  thumb.ItemNo = itemNo;
  thumb.ThumbSizeX = 40;
  thumb.ThumbSizeY = 80;
  thumb.ThumbData.resize(out.GetSize());
  out.CopyTo(thumb.ThumbData.data(), thumb.ThumbData.size());
  ASSERT_TRUE(Db().WriteThumbnail(thumb)) << Db().GetErrorText();
  CDlgPageOrder dialog;
  auto* page = new ItemRecord;
  page->ItemNo = itemNo;
  Db().GetItem(*page);
  dialog.m_pages.Add(page);
  dialog.m_selectedRow = 0;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    auto& order = static_cast<CDlgPageOrder&>(d);
    const wxRect frame = order.GetPreviewRect();
    const ThumbImage* picture = order.GetPreview(0);
    // Bitmap data shows that the stored thumbnail was used and not an icon.
    EXPECT_TRUE(picture && picture->HasDib());
    // Taller than wide: the frame's height, the width in proportion.
    const int expectedWidth = static_cast<int>(std::lround(40.0 * frame.height / 80.0));
    EXPECT_EQ(frame.height, picture->GetHeight(0));
    // In a frame 150 pixels high the width comes to 40 * 150 / 80 = 75; one pixel either way is
    // left for rounding.
    EXPECT_NEAR(expectedWidth, picture->GetWidth(0), 1);
    Screenshot(&d, "page_order_preview");
    return IDCANCEL;
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
}

}  // namespace
