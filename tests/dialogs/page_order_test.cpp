// The page order dialog and its drag list: order by drag and by headings,
// the selected page, hit icons, the preview.
#include <gtest/gtest.h>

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

class PageOrderTest : public DesktopTest {
 protected:
  std::vector<ItemRecord> Pages(const std::vector<std::string>& titles) {
    std::vector<ItemRecord> pages;
    LONG no = 1;
    for (const std::string& title : titles) {
      ItemRecord page;
      page.ItemNo = no++;
      page.Title = title;
      page.Ext = "pdf";
      page.ItemType = 4;
      page.ItemDateTime = COleDateTime(46000.0 + no);
      pages.push_back(page);
    }
    return pages;
  }

  // Drags the selected rows to the point of `row`'s upper half (rows.size():
  // below the last row) as the mouse would.
  static void DragSelectionTo(CDragListCtrl& list, long row) {
    wxRect r;
    if (row < list.GetItemCount()) {
      list.GetItemRect(row, r);
    } else {
      list.GetItemRect(list.GetItemCount() - 1, r);
      r.y += r.height;
    }
    list.BeginRowDrag(wxPoint(10, r.y + 2));
    list.TrackRowDrag(wxPoint(10, r.y + 1));
    list.EndRowDrag();
  }
};

TEST_F(PageOrderTest, OkWithoutChangesKeepsOrderAndSelection) {
  CDlgPageOrder dialog;
  dialog.m_pages = Pages({"表紙", "本文", "付録"});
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

TEST_F(PageOrderTest, DraggingTheLastRowToTheTop) {
  CDlgPageOrder dialog;
  dialog.m_pages = Pages({"a", "b", "c", "d"});
  dialog.m_selectedRow = 3;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    d.Show();
    quillary::testing::RunFor(100);
    DragSelectionTo(list, 0);
    // A drop right next to the selection changes nothing.
    list.SetItemState(0, 0, wxLIST_STATE_SELECTED);
    list.SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxRect r;
    list.GetItemRect(2, r);
    list.BeginRowDrag(wxPoint(10, r.y + 2));
    list.TrackRowDrag(wxPoint(10, r.y + 1));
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
  dialog.m_pages = Pages({"第10章", "第2章", "第1章"});
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    list.SortByColumn(0);
    EXPECT_EQ((std::vector<long>{2, 1, 0}), list.GetRowOrder());
    list.SortByColumn(0);
    EXPECT_EQ((std::vector<long>{0, 1, 2}), list.GetRowOrder());
    list.SortByColumn(0);
    EXPECT_EQ((std::vector<long>{2, 1, 0}), list.GetRowOrder());
    // The page column sorts its numbers by value.
    list.SortByColumn(2);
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
  dialog.m_pages = Pages({"secret", "plain"});
  dialog.m_pages[0].ExtFlag = 1;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    auto& order = static_cast<CDlgPageOrder&>(d);
    const wxBitmap& lock = order.GetPreview(0);
    EXPECT_TRUE(lock.IsOk());
    EXPECT_EQ(32, lock.GetWidth());
    EXPECT_TRUE(order.GetPreview(1).IsOk());  // its kind's picture (no thumbnail)
    return IDCANCEL;
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
}

}  // namespace

namespace {

// The same drag with the mouse, through the X server.
TEST_F(PageOrderTest, MouseDragMovesTheRow) {
  CDlgPageOrder dialog;
  dialog.m_pages = Pages({"一", "二", "三", "四"});
  dialog.m_selectedRow = 3;
  ScriptDialog(IDD_PAGE_ORDER, [](CDialog& d) {
    CDragListCtrl& list = *static_cast<CDlgPageOrder&>(d).GetPageList();
    Screenshot(&d, "page_order_before_drag");
    wxRect last, first;
    list.GetItemRect(3, last);
    list.GetItemRect(0, first);
    quillary::testing::DragMouse(&list, wxPoint(30, last.y + last.height / 2),
                                 wxPoint(30, first.y + 2));
    quillary::testing::RunUntil([&] { return !list.IsDragging(); }, 2000);
    EXPECT_EQ((std::vector<long>{3, 0, 1, 2}), list.GetRowOrder());
    return IDOK;
  });
  ASSERT_EQ(IDOK, dialog.DoModal());
  EXPECT_EQ((std::vector<unsigned>{3, 0, 1, 2}), dialog.m_order);
  EXPECT_EQ(0, dialog.m_selectedRow);
}

}  // namespace
