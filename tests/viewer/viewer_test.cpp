// Entering viewer mode for each kind of image document, paging through a
// stack, encrypted documents, documents another user holds, and the return
// to the browser.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/textctrl.h>

#include "dialogs/context_menu_edit.h"
#include "platform/registry/profile.h"
#include "resources/quillary/dialog_ids.h"
#include "tests/support/cp932_testing.h"
#include "tests/viewer/viewer_testing.h"

namespace {

namespace ui = platform::ui;
using resources::dlg::IDC_PASSWORD;
using resources::dlg::IDD_DECRYPT;
using viewer_testing::ViewerTest;

TEST_F(ViewerTest, ImageDocumentsOpenInViewerModeAndTheBrowserComesBack) {
  struct Case {
    const char* title;
    const char* ext;
    int format;
    int bits;
  } cases[] = {
      {"fax", "tif", viewer_testing::img::kFormatTiffG4, 1},
      {"photo", "jpg", viewer_testing::img::kFormatJpeg, 24},
      {"scan", "png", viewer_testing::img::kFormatPng, 24},
  };
  SetViewerStart(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const LONG id = AddImage(c.title, c.ext, c.format, c.bits);
    const int runs = queueRuns;
    AppBusy = 1;
    ShowFolder();
    browser->OpenInViewer(id, "", false);
    ASSERT_TRUE(browser->IsViewerMode());
    EXPECT_TRUE(viewer->IsShown());
    EXPECT_FALSE(browser->GetDataPane()->IsShown());
    EXPECT_EQ(137, menus.back());
    EXPECT_EQ(id, viewer->GetOpenItemNo());
    CViewerImageWnd* canvas = viewer->GetCanvas();
    ASSERT_TRUE(canvas->HasImage());
    EXPECT_EQ(c.bits, canvas->GetImageCtrl().GetBitsPerPixel());
    EXPECT_TRUE(canvas->IsShown());
    EXPECT_FALSE(status[2102].empty());
    // The page is fitted into the window at once, on the first opening too.
    EXPECT_GT(canvas->GetZoom(), 0.05);
    quillary::testing::RunFor(100);
    EXPECT_GT(canvas->GetZoom(), 0.05);
    // Edit view holds the file against writers; the tile layout shows the
    // fields beside the page.
    EXPECT_TRUE(viewer->IsDocumentFileHeld());
    EXPECT_TRUE(viewer->GetInfoPane()->IsShown());
    // The date boxes show their digits whole.
    quillary::testing::RunFor(100);
    for (const auto& [id, digits] :
         {std::pair{IDC_INFO_YEAR, "2026"}, std::pair{IDC_INFO_MONTH, "12"},
          std::pair{IDC_INFO_DAY, "28"}}) {
      auto* box = dynamic_cast<wxTextCtrl*>(viewer->GetInfoPane()->FindWindow(id));
      ASSERT_NE(nullptr, box);
      box->ChangeValue(digits);
      quillary::testing::RunFor(20);
      GtkEntry* entry = GTK_ENTRY(box->GetHandle());
      GdkRectangle area{};
      gtk_entry_get_text_area(entry, &area);
      int width = 0, height = 0;
      pango_layout_get_pixel_size(gtk_entry_get_layout(entry), &width, &height);
      EXPECT_GE(area.width, width) << digits;
    }
    EXPECT_TRUE(bars[59426] && bars[59430] && bars[59431] && bars[59432]);
    EXPECT_TRUE(enabledMenus[3] && enabledMenus[4]);
    // The strip lists the folder with the shown document current.
    ASSERT_NE(nullptr, viewer->GetThumbPane()->CurrentEntry());
    EXPECT_EQ(id, viewer->GetThumbPane()->CurrentEntry()->document.ItemNo);

    browser->LeaveViewerMode();
    EXPECT_FALSE(browser->IsViewerMode());
    EXPECT_FALSE(viewer->IsShown());
    EXPECT_TRUE(browser->GetDataPane()->IsShown());
    EXPECT_EQ(128, menus.back());
    EXPECT_FALSE(canvas->HasImage());
    EXPECT_FALSE(viewer->IsDocumentFileHeld());
    EXPECT_TRUE(viewer->GetThumbPane()->Entries().empty());
    // The requests that waited for the mode run now.
    EXPECT_EQ(runs + 1, queueRuns);
    EXPECT_EQ(0, AppBusy);
    for (int bar : {59426, 59429, 59430, 59431, 59432}) EXPECT_FALSE(bars[bar]) << bar;
    // The status bar keeps nothing of the viewer (zoom, format, colours).
    for (int pane : {2100, 2101, 2102}) EXPECT_EQ("", status[pane]) << pane;
  }
}

TEST_F(ViewerTest, ATurnedToPageRecordsTodayAsItsAccessDate) {
  SetViewerStart(false);
  const LONG p1 = AddImage("p1", "png", viewer_testing::img::kFormatPng, 24);
  const LONG p2 = AddImage("p2", "png", viewer_testing::img::kFormatPng, 24);
  AddStack("pile", {p1, p2});
  CDesktopDb& db = TheFilingStore().Db();
  ItemRecord item;
  item.ItemNo = p2;
  ASSERT_TRUE(db.GetItem(item));
  item.AccessDateTime = COleDateTime(43831.5);  // 2020-01-01 12:00
  ASSERT_TRUE(db.UpdateItemFields(8, item));
  SYSTEMTIME now;
  GetLocalTime(&now);
  now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
  const double today = COleDateTime(now).m_dt;
  auto accessDate = [&] {
    ItemRecord read;
    read.ItemNo = p2;
    EXPECT_TRUE(db.GetItem(read));
    return read.AccessDateTime.m_dt;
  };

  ShowFolder();
  browser->OpenInViewer(p1, "", false);
  PressKey(WXK_RIGHT);
  ASSERT_EQ(p2, viewer->GetOpenItemNo());
  EXPECT_EQ(today, accessDate());
  // Turned to again the same day: the date stays as it is.
  PressKey(WXK_LEFT);
  PressKey(WXK_RIGHT);
  EXPECT_EQ(today, accessDate());
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, BrowseViewAndSpreadSettingsChooseThePanesBarsAndMenus) {
  const LONG id = AddImage("page", "jpg", viewer_testing::img::kFormatJpeg, 24);
  // Browse view: the preview shows the page, the file is not held, the
  // image and annotation menus are greyed and their bars hidden.
  SetViewerStart(true, 1);
  ShowFolder();
  browser->OpenInViewer(id, "", false);
  EXPECT_TRUE(viewer->GetPreview(0)->IsShown());
  EXPECT_TRUE(viewer->GetPreview(0)->HasImage());
  EXPECT_FALSE(viewer->GetCanvas()->IsShown());
  EXPECT_FALSE(viewer->GetInfoPane()->IsShown());
  EXPECT_FALSE(viewer->IsDocumentFileHeld());
  EXPECT_FALSE(enabledMenus[3]);
  EXPECT_FALSE(enabledMenus[4]);
  EXPECT_TRUE(bars[59426] && bars[59430]);
  EXPECT_FALSE(bars[59431] || bars[59432]);
  // Text mode shows only the fields; the bars it hides are remembered.
  viewer->SetTextMode();
  EXPECT_TRUE(viewer->GetInfoPane()->IsShown());
  EXPECT_FALSE(viewer->GetPreview(0)->IsShown());
  EXPECT_FALSE(bars[59430]);
  // Leaving stores the image bar as it was before text mode.
  browser->LeaveViewerMode();
  EXPECT_EQ(1, BrowserProfile().GetProfileInt("Browser", "ViewerImageBarShow", 0));
  EXPECT_EQ(2, FrameProfile().GetProfileInt("Viewer", "ViewerPaneMode", 0));
}

TEST_F(ViewerTest, TileLayoutKeepsTheSeparatorWithinItsLimits) {
  const LONG id = AddImage("page", "jpg", viewer_testing::img::kFormatJpeg, 24);
  SetViewerStart(false, 3);
  FrameProfile().WriteProfileInt("Viewer", "ViewerSeparatorPos", 0);
  ShowFolder();
  browser->OpenInViewer(id, "", false);
  // A stored 0 counts as 500: the widest image pane allowed, A - 204.
  const wxRect info = viewer->GetInfoPane()->GetRect();
  const wxRect canvas = viewer->GetCanvas()->GetRect();
  EXPECT_EQ(8, canvas.x);
  EXPECT_EQ(200, info.width);  // A - w - 4 with w = A - 204
  EXPECT_EQ(canvas.GetRight() + 1 + 8, info.x);
  EXPECT_NE(500, viewer->GetSeparatorValue());
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, SpreadsShowTwoPagesTurnByTheBindingAndSkipOtherKinds) {
  SetViewerStart(false);
  const LONG p1 = AddImage("p1", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG p2 = AddImage("p2", "jpg", viewer_testing::img::kFormatJpeg, 24);
  app_test::MakeFile(Posix("p3.txt"), "a text page");
  const LONG p3 = AddRow("p3", "txt", 2);
  const LONG p4 = AddImage("p4", "png", viewer_testing::img::kFormatPng, 24);
  const LONG p5 = AddImage("p5", "jpg", viewer_testing::img::kFormatJpeg, 24);
  AddStack("pile", {p1, p2, p3, p4, p5});
  ShowFolder();
  browser->OpenInViewer(p1, "", false);
  viewer->SetSpreadView();
  ASSERT_EQ(4, viewer->GetPaneMode());
  CViewerPreviewWnd* first = viewer->GetPreview(0);
  CViewerPreviewWnd* second = viewer->GetPreview(1);
  EXPECT_EQ(p2, second->GetItemNo());
  EXPECT_TRUE(first->HasImage() && second->HasImage());
  EXPECT_FALSE(viewer->GetCanvas()->IsShown());
  // Left binding: the first page on the left.
  EXPECT_LT(first->GetPosition().x, second->GetPosition().x);
  EXPECT_FALSE(enabledMenus[1] || enabledMenus[3] || enabledMenus[4]);

  // The right-page command turns forward: the text page is skipped.
  wxCommandEvent turn(wxEVT_MENU, ID_VIEWER_TURN_RIGHT);
  viewer->GetEventHandler()->ProcessEvent(turn);
  EXPECT_EQ(p4, viewer->GetOpenItemNo());
  EXPECT_EQ(p5, second->GetItemNo());
  // From the last spread nothing turns further.
  viewer->GetEventHandler()->ProcessEvent(turn);
  EXPECT_EQ(p4, viewer->GetOpenItemNo());

  // Right binding: the first page on the right, and the left-page command
  // turns forward.
  viewer->SetSpreadType(2);
  EXPECT_GT(first->GetPosition().x, second->GetPosition().x);
  wxCommandEvent back(wxEVT_MENU, ID_VIEWER_TURN_RIGHT);
  viewer->GetEventHandler()->ProcessEvent(back);
  EXPECT_EQ(p2, viewer->GetOpenItemNo());

  // Back to the edit view: the pane mode from before the spread.
  viewer->SetEditView();
  EXPECT_EQ(3, viewer->GetPaneMode());
  EXPECT_TRUE(viewer->GetCanvas()->IsShown());
  EXPECT_EQ(p2, viewer->GetOpenItemNo());
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, StackPagesTurnWithTheKeysAndTheFirstAndLastPagesStop) {
  SetViewerStart(false);
  const LONG p1 = AddImage("p1", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG p2 = AddImage("p2", "tif", viewer_testing::img::kFormatTiffG4, 1);
  const LONG p3 = AddImage("p3", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG stack = AddStack("pile", {p1, p2, p3});
  // Listed after the stack in title order.
  const LONG other = AddImage("rest", "jpg", viewer_testing::img::kFormatJpeg, 24);
  ShowFolder();
  browser->OpenInViewer(p1, "", false);
  CViewerThumbPane* thumbs = viewer->GetThumbPane();
  ASSERT_NE(nullptr, thumbs->CurrentEntry());
  EXPECT_EQ(stack, thumbs->CurrentEntry()->document.ItemNo);
  EXPECT_EQ(stack, viewer->GetOpenStack().ItemNo);

  const struct {
    int key;
    LONG shown;
    int bits;
  } steps[] = {
      {WXK_LEFT, p1, 24},  // page 1 is the first
      {WXK_RIGHT, p2, 1},    {WXK_RIGHT, p3, 24},
      {WXK_RIGHT, p3, 24},                           // the last page stays
      {WXK_LEFT, p2, 1},     {WXK_DOWN, other, 24},  // the next entry of the list
      {WXK_UP, p2, 1},                               // back on the stack, at its current page
      {WXK_PAGEUP, p1, 24},  {WXK_PAGEUP, p1, 24},   // Page Up and Down turn pages too
      {WXK_PAGEDOWN, p2, 1}, {WXK_NUMPAD_PAGEDOWN, p3, 24},
  };
  for (const auto& step : steps) {
    PressKey(step.key);
    EXPECT_EQ(step.shown, viewer->GetOpenItemNo()) << step.key;
    EXPECT_EQ(step.bits, viewer->GetCanvas()->GetImageCtrl().GetBitsPerPixel());
  }
  // Closed (as a view change closes it), the same page opens again.
  viewer->SaveAndCloseDocument();
  EXPECT_FALSE(viewer->GetCanvas()->HasImage());
  viewer->SetTargetPane(0);
  viewer->OnOpenDocument(p2);
  EXPECT_EQ(p2, viewer->GetOpenItemNo());
  EXPECT_TRUE(viewer->GetCanvas()->HasImage());
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, DocumentsThatAreNoImagesOpenWithTheirApplicationFromTheStrip) {
  SetViewerStart(false);
  const LONG image = AddImage("a", "jpg", viewer_testing::img::kFormatJpeg, 24);
  app_test::MakeFile(Posix("b.txt"), "text");
  const LONG text = AddRow("b", "txt", 2);
  ShowFolder();
  browser->OpenInViewer(image, "", false);
  CViewerThumbPane* thumbs = viewer->GetThumbPane();
  ASSERT_EQ(2u, thumbs->Entries().size());
  PressKey(WXK_RETURN);  // the image is shown already
  EXPECT_TRUE(opened.empty());
  // Selecting the text document shows nothing new; Enter opens it.
  thumbs->SelectEntry(1);
  EXPECT_EQ(image, viewer->GetOpenItemNo());
  PressKey(WXK_RETURN);
  EXPECT_EQ(std::vector<LONG>{text}, opened);
  browser->LeaveViewerMode();
}

TEST_F(ViewerTest, EncryptedPicturesOpenOnlyWithTheirPasswordAndLeaveNoPlainCopy) {
  SetViewerStart(false);
  const LONG plain = AddImage("plain", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG secret = AddEncryptedImage("secret", "s3cret");
  // The frame asked for the password already.
  ShowFolder();
  browser->OpenInViewer(secret, "s3cret", false);
  ASSERT_TRUE(viewer->GetCanvas()->HasImage());
  EXPECT_EQ(200, static_cast<int>(viewer->GetCanvas()->GetImageCtrl().GetImageWidth()));
  // Shown from memory: no decrypted copy lies anywhere while it is shown.
  EXPECT_EQ(0, WorkFiles());
  EXPECT_FALSE(viewer->GetCanvas()->m_readOnlyImage);

  // From the strip the viewer asks itself; a wrong password shows nothing.
  viewer->GetThumbPane()->SelectEntry(0);
  EXPECT_EQ(plain, viewer->GetOpenItemNo());
  ui::ClearModalRecords();
  ui::ScriptDialog(IDD_DECRYPT, {{IDC_PASSWORD, "wrong"}});
  ui::ScriptMessageBox(IDOK);
  viewer->GetThumbPane()->SelectEntry(1);
  ASSERT_EQ(2u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("パスワードが間違っています。", ui::ModalRecords()[1].text);
  EXPECT_EQ(0, viewer->GetOpenItemNo());
  EXPECT_FALSE(viewer->GetCanvas()->HasImage());
  // A cancelled dialog leaves the viewer empty too (the document before it
  // was closed already); the right password shows it.
  viewer->GetThumbPane()->SelectEntry(0);
  ASSERT_EQ(plain, viewer->GetOpenItemNo());
  ui::ScriptDialog(IDD_DECRYPT, {}, IDCANCEL);
  viewer->SetTargetPane(0);
  viewer->OnOpenDocument(secret);
  EXPECT_EQ(0, viewer->GetOpenItemNo());
  EXPECT_FALSE(viewer->GetCanvas()->HasImage());
  ui::ScriptDialog(IDD_DECRYPT, {{IDC_PASSWORD, "s3cret"}});
  viewer->SetTargetPane(0);
  viewer->OnOpenDocument(secret);
  EXPECT_EQ(secret, viewer->GetOpenItemNo());
  EXPECT_TRUE(viewer->GetCanvas()->HasImage());
  EXPECT_EQ(0, WorkFiles());
  browser->LeaveViewerMode();
  EXPECT_EQ(0, WorkFiles());
}

TEST_F(ViewerTest, ADocumentAnotherUserHoldsOpensReadOnlyAndOurLockLastsTheMode) {
  SetViewerStart(false);
  const LONG a = AddImage("a", "jpg", viewer_testing::img::kFormatJpeg, 24);
  const LONG b = AddImage("b", "jpg", viewer_testing::img::kFormatJpeg, 24);
  CFilingStore& store = TheFilingStore();
  CDesktopDb& db = store.Db();
  const std::string main = db.GetMainDbPath();
  const std::string local = world.Win("data\\LocalDB\\Local001.mdb");
  viewer_testing::fs::create_directories(world.Posix("data/LocalDB"));
  ASSERT_TRUE(db.Close());
  ASSERT_TRUE(db.OpenDesktopDb(local, main, true));
  CDesktopDb other;
  ASSERT_TRUE(other.OpenDesktopDb(local, main, true));
  ASSERT_TRUE(other.RegisterConnectionAsForTesting("other@pc2"));
  ASSERT_TRUE(other.LockItem(a));

  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  ASSERT_TRUE(browser->IsViewerMode());
  ASSERT_EQ(1u, ui::ModalRecords().size());
  EXPECT_SJIS_EQ("この文書はother@pc2が編集中です。読み込み専用でオープンします。",
                 ui::ModalRecords()[0].text);
  EXPECT_TRUE(viewer->GetCanvas()->m_readOnlyImage);
  EXPECT_FALSE(viewer->GetInfoPane()->Creator()->IsEditable());
  EXPECT_FALSE(viewer->GetInfoPane()->AttachedText()->IsEditable());

  // Moving to b takes b's lock: the other user can't have it meanwhile.
  viewer->GetThumbPane()->SelectEntry(1);
  EXPECT_EQ(b, viewer->GetOpenItemNo());
  EXPECT_FALSE(viewer->GetCanvas()->m_readOnlyImage);
  EXPECT_TRUE(viewer->GetInfoPane()->Creator()->IsEditable());
  EXPECT_FALSE(other.LockItem(b));
  browser->LeaveViewerMode();
  EXPECT_TRUE(other.LockItem(b));
  other.UnlockAllItems();
  other.Close();
}

TEST_F(ViewerTest, ADocumentDeletedMeanwhileLeavesTheBrowserAsItWas) {
  SetViewerStart(false);
  const LONG a = AddImage("a", "jpg", viewer_testing::img::kFormatJpeg, 24);
  CDesktopDb& db = TheFilingStore().Db();
  ASSERT_TRUE(db.DeleteItem(a));
  ShowFolder();
  browser->OpenInViewer(a, "", false);
  EXPECT_FALSE(browser->IsViewerMode());
  EXPECT_EQ(128, menus.empty() ? 128 : menus.back());
  EXPECT_TRUE(menus.empty());
}

}  // namespace
