// The canvas's commands as the browser window routes them in viewer mode:
// to the canvas in edit view, with its enabled state and check marks; only
// the view commands in browse view; the commands whose work is not built
// stay off.
#include "dialogs/context_menu_edit.h"
#include "platform/ui/modal_hook.h"
#include "resources/quillary/ocr_ids.h"
#include "tests/support/cp932_testing.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/viewer_info_pane.h"
#include "viewer/viewer_image_wnd.h"

namespace {

using viewer_testing::ViewerTest;
namespace img = platform::imaging;

TEST_F(ViewerTest, TheCanvasTakesItsCommandsInEditViewAndOnlyTheViewOnesInBrowseView) {
  SetViewerStart(false, 1);
  const LONG id = AddImage("page", "png", img::kFormatPng, 24);
  ShowFolder();
  browser->OpenInViewer(id, "", false);
  CViewerImageWnd* canvas = viewer->GetCanvas();
  ASSERT_TRUE(canvas->HasImage());
  auto run = [&](int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    browser->GetEventHandler()->ProcessEvent(event);
  };
  struct State {
    bool enabled;
    bool checked;
  };
  auto update = [&](int command) {
    wxUpdateUIEvent event(command);
    browser->GetEventHandler()->ProcessEvent(event);
    EXPECT_TRUE(event.GetSetEnabled()) << command;
    return State{event.GetEnabled(), event.GetSetChecked() && event.GetChecked()};
  };

  // The bar's tools become the canvas's tool and carry the check mark.
  const struct {
    int command;
    int tool;
  } tools[] = {{3047, ToolZoom},      {3061, ToolTrim},    {3058, ToolInvertRegion},
               {3070, ToolRedaction}, {3071, ToolTextBox}, {3046, ToolDrag}};
  for (const auto& t : tools) {
    run(t.command);
    EXPECT_EQ(t.tool, canvas->GetTool()) << t.command;
    const State state = update(t.command);
    EXPECT_TRUE(state.enabled && state.checked) << t.command;
    EXPECT_FALSE(update(3069).checked) << t.command;
  }

  // The canvas's own rules for a colour page, and the whole-page OCR.
  const struct {
    int command;
    bool enabled;
  } edit[] = {{3048, true},  {3049, true},  {3054, true},  {3055, true},  {3056, true},
              {3064, true},  {3065, true},  {3062, false}, {3051, false}, {3072, false},
              {3052, true},  {3053, true},  {3038, false}, {3066, true}};
  for (const auto& c : edit) EXPECT_EQ(c.enabled, update(c.command).enabled) << c.command;

  // Rotation through the browser turns the page and can be undone.
  const auto width = canvas->GetImageCtrl().GetImageWidth();
  const auto height = canvas->GetImageCtrl().GetImageHeight();
  ASSERT_NE(width, height);
  platform::ui::ScriptDialog(resources::ocr::IDD_ROTATE,
                             {{resources::ocr::IDC_ROTATE_RIGHT, "1"}});
  run(3054);
  EXPECT_EQ(height, canvas->GetImageCtrl().GetImageWidth());
  EXPECT_TRUE(canvas->m_imageModified);
  EXPECT_TRUE(update(3038).enabled);
  run(3038);
  EXPECT_EQ(width, canvas->GetImageCtrl().GetImageWidth());

  // Text recognised in a region lands where the user chose it.
  CViewerInfoPane* info = viewer->GetInfoPane();
  ASSERT_TRUE(canvas->onRegionText);
  canvas->onRegionText("請求書", 0);
  canvas->onRegionText("見積", 1);
  EXPECT_SJIS_EQ("請求書", CViewerInfoPane::FieldText(info->AttachedText()));
  EXPECT_TRUE(info->AttachedText()->IsModified());
  EXPECT_SJIS_EQ("見積", CViewerInfoPane::FieldText(info->Comment()));
  EXPECT_TRUE(info->Comment()->IsModified());

  // Browse view: the preview shows the page; the view tools and the fit
  // stay, the edits and annotations go.
  viewer->SetBrowseView();
  ASSERT_TRUE(viewer->IsBrowseView());
  for (const auto& c : {std::pair{3046, true}, std::pair{3047, true}, std::pair{3048, true},
                        std::pair{3054, false}, std::pair{3061, false}, std::pair{3070, false},
                        std::pair{3038, false}})
    EXPECT_EQ(c.second, update(c.first).enabled) << c.first;
  run(3047);
  EXPECT_EQ(ToolZoom, canvas->GetTool());
  EXPECT_TRUE(update(3047).checked);
  run(3054);  // refused: nothing turns
  EXPECT_EQ(height, viewer->GetPreview(0)->GetSourceCtrl().GetImageHeight());
  browser->LeaveViewerMode();

  // Outside viewer mode nothing of the canvas is on.
  EXPECT_FALSE(update(3046).enabled);
}

}  // namespace
