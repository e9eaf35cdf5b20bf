// The fits and the grey view as the browser window hands them to the
// preview pane in browse view, with their enabled state and check mark.
#include "resources/quillary/command_ids.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_preview_wnd.h"

namespace {

using viewer_testing::ViewerTest;
namespace cmd = resources::cmd;
namespace img = platform::imaging;

TEST_F(ViewerTest, BrowseViewFitsAndSwitchesTheGreyViewThroughThePreview) {
  SetViewerStart(true, 1);
  const LONG colour = AddImage("colour", "png", img::kFormatPng, 24);
  const LONG fax = AddImage("fax", "tif", img::kFormatTiffG4, 1);
  ShowFolder();
  auto run = [&](int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    browser->GetEventHandler()->ProcessEvent(event);
  };
  struct State {
    bool enabled, checked;
  };
  auto update = [&](int command) {
    wxUpdateUIEvent event(command);
    browser->GetEventHandler()->ProcessEvent(event);
    return State{event.GetEnabled(), event.GetSetChecked() && event.GetChecked()};
  };

  browser->OpenInViewer(colour, "", false);
  ASSERT_TRUE(viewer->IsBrowseView());
  CViewerPreviewWnd* preview = viewer->GetPreview(0);
  ASSERT_TRUE(preview->HasImage());
  const wxSize client = preview->GetClientSize();
  ASSERT_GT(client.x, 0);
  // The page is 240 x 320.
  const struct {
    int command;
    double zoom;
  } fits[] = {
      {cmd::ID_MENU_FIT_WIDTH, client.x / 240.0},
      {cmd::ID_IMAGE_FIT_HEIGHT, client.y / 320.0},
      {cmd::ID_IMAGE_FIT_WIDTH, client.x / 240.0},
      {cmd::ID_MENU_FIT_HEIGHT, client.y / 320.0},
      {cmd::ID_IMAGE_FIT_WINDOW, std::min(client.x / 240.0, client.y / 320.0)},
  };
  for (const auto& f : fits) {
    EXPECT_TRUE(update(f.command).enabled) << f.command;
    run(f.command);
    EXPECT_DOUBLE_EQ(f.zoom, preview->GetZoom()) << f.command;
  }
  // A colour page has no grey view.
  EXPECT_FALSE(update(cmd::ID_IMAGE_GREY_VIEW).enabled);

  browser->LeaveViewerMode();
  ShowFolder();
  browser->OpenInViewer(fax, "", false);
  ASSERT_TRUE(viewer->IsBrowseView());
  CViewerImageWnd* canvas = viewer->GetCanvas();
  const bool before = canvas->IsGreyView();
  State grey = update(cmd::ID_IMAGE_GREY_VIEW);
  EXPECT_TRUE(grey.enabled);
  EXPECT_EQ(before, grey.checked);
  run(cmd::ID_IMAGE_GREY_VIEW);
  EXPECT_EQ(!before, canvas->IsGreyView());
  EXPECT_EQ(!before, preview->UsesSmoothView());
  EXPECT_EQ(!before, update(cmd::ID_IMAGE_GREY_VIEW).checked);
  run(cmd::ID_IMAGE_GREY_VIEW);
  EXPECT_EQ(before, canvas->IsGreyView());
  browser->LeaveViewerMode();
}

// The view, pane, binding and page-turn buttons are turned off outside
// viewer mode; in viewer mode each is turned on again, in browse view as in
// edit view, so a click on 編集 reaches the viewer and opens edit view.
TEST_F(ViewerTest, TheViewButtonsAnswerInViewerModeAfterTheBrowserTurnedThemOff) {
  SetViewerStart(true, 1);
  const LONG page = AddImage("page", "png", img::kFormatPng, 24);
  ShowFolder();
  auto update = [&](int command) {
    wxUpdateUIEvent event(command);
    browser->GetEventHandler()->ProcessEvent(event);
    return event.GetSetEnabled() ? (event.GetEnabled() ? 1 : 0) : -1;
  };
  const int buttons[] = {cmd::ID_VIEWER_READ_MODE,   cmd::ID_VIEWER_EDIT_MODE,
                         cmd::ID_VIEWER_SPREAD_MODE, cmd::ID_VIEWER_THUMBNAILS,
                         cmd::ID_SPREAD_BIND_LEFT,   cmd::ID_SPREAD_TURN_RIGHT};
  for (int id : buttons) EXPECT_EQ(0, update(id)) << id;

  browser->OpenInViewer(page, "", false);
  ASSERT_TRUE(viewer->IsBrowseView());
  for (int id : buttons) EXPECT_EQ(1, update(id)) << "browse view " << id;

  wxCommandEvent edit(wxEVT_MENU, cmd::ID_VIEWER_EDIT_MODE);
  browser->GetEventHandler()->ProcessEvent(edit);
  EXPECT_FALSE(viewer->IsBrowseView());
  for (int id : buttons) EXPECT_EQ(1, update(id)) << "edit view " << id;
  browser->LeaveViewerMode();
}

}  // namespace

namespace {

// An encrypted page in browse view: the preview shows the page the viewer
// decrypted, with its stored annotation burned in, and no plain copy of it
// stays in the work folder.
TEST_F(ViewerTest, BrowseViewShowsAnEncryptedPageWithItsAnnotationAndNoPlainCopy) {
  SetViewerStart(true, 1);
  const LONG secret = AddEncryptedImage("secret", "s3cret");
  AnnotationItem redaction;
  redaction.Kind = ANNOTATION_REDACTION;
  redaction.Left = 10;
  redaction.Top = 10;
  redaction.Right = 60;
  redaction.Bottom = 40;
  redaction.Color = 0x0000FF;
  AnnRecord record;
  record.ItemNo = secret;
  std::string line;
  FormatAnnotationLine(redaction, line);
  record.Lines = {line};
  ASSERT_TRUE(TheFilingStore().Db().WriteAnnotations(record));
  ShowFolder();
  browser->OpenInViewer(secret, "s3cret", false);
  ASSERT_TRUE(viewer->IsBrowseView());
  CViewerPreviewWnd* preview = viewer->GetPreview(0);
  ASSERT_TRUE(preview->HasImage());
  EXPECT_EQ(200, static_cast<int>(preview->GetSourceCtrl().GetImageWidth()));
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return preview->AnnotationsBurned(); }));
  const auto at = [&](int x, int y) {
    return img::PixelColour(preview->GetSourceCtrl().Engine().Image(), x, y);
  };
  EXPECT_EQ(0x0000FFu, at(30, 20));
  // The page's own green outside the annotation (a JPEG: nearly).
  const COLORREF page = at(150, 70);
  EXPECT_LT(page & 0xFF, 0x30u);
  EXPECT_GT((page >> 8) & 0xFF, 0x90u);
  EXPECT_EQ(0, WorkFiles());
  browser->LeaveViewerMode();
  EXPECT_EQ(0, WorkFiles());
}

}  // namespace
