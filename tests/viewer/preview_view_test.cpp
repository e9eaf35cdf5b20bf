// The preview pane's view commands: the three fits, and the grey view that
// switches a black-and-white page between its smooth (grey) and its direct
// view at the same zoom and position.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <set>

#include "platform/imaging/canvas.h"
#include "resources/quillary/command_ids.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_preview_wnd.h"

namespace {

namespace cmd = resources::cmd;
using quillary::testing::CGuiTest;
using quillary::testing::CTempFolder;

class PreviewViewTest : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(0, 0), wxSize(420, 320));
    m_canvas = new CViewerImageWnd(m_frame);
    m_canvas->SetSize(0, 0, 200, 300);
    m_preview = new CViewerPreviewWnd(m_frame, m_canvas);
    m_preview->SetSize(200, 0, 200, 300);
    m_frame->Show();
    quillary::testing::RunFor(30);
  }
  void TearDown() override {
    m_frame->Destroy();
    quillary::testing::RunFor(20);
    CGuiTest::TearDown();
  }
  // A page file written and read back as the viewer reads it: `bits` deep,
  // width x height, white with black pixels where (x + y) is odd inside
  // the left half (a one-pixel checkerboard), the right half white.
  void LoadPage(int width, int height, int bits) {
    CLead page;
    ASSERT_EQ(page.CreateBitmap(static_cast<float>(width), static_cast<float>(height), 24), 0);
    page.Fill(0xFFFFFF);
    {
      platform::imaging::CImageCanvas draw(page.Engine().Image());
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
          if ((x + y) % 2) draw.SetPixel(x, y, 0x000000);
    }
    if (bits == 8) page.Grayscale(8);
    if (bits == 1) page.ConvertToBinary(1, 0xFFFFFF);
    page.ImageChanged();
    const std::string file = m_folder.Win(bits == 1 ? "page.tif" : "page.png");
    ASSERT_EQ(page.SaveImageFile(file.c_str(), bits == 1 ? 29 : 75, static_cast<short>(bits), 0, 0),
              0);
    CLead& c = m_canvas->GetImageCtrl();
    ASSERT_EQ(c.LoadImageFile(file.c_str(), 0, 1, 1), 0);
    ASSERT_EQ(c.GetBitsPerPixel(), bits);
    m_preview->LoadPage(++m_key);
  }
  bool Enabled(int id, bool* checked = nullptr) {
    return m_preview->IsViewCommandEnabled(id, checked);
  }
  // The channel values the shown picture uses in the page's left half.
  std::set<int> LeftHalfShades() {
    const wxImage picture = m_preview->RenderPicture(wxSize(40, 40));
    std::set<int> shades;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) shades.insert(picture.GetRed(x, y));
    return shades;
  }

  CTempFolder m_folder{"previewview"};
  wxFrame* m_frame = nullptr;
  CViewerImageWnd* m_canvas = nullptr;
  CViewerPreviewWnd* m_preview = nullptr;
  int m_key = 0;
};

using Shades = std::set<int>;

TEST_F(PreviewViewTest, FitsByCommand) {
  struct Case {
    int width, height;
    int command;
    double zoom;
  } cases[] = {
      // The window is 200 x 300.
      {100, 150, cmd::ID_IMAGE_FIT_WINDOW, 2.0},
      {100, 150, cmd::ID_MENU_FIT_WIDTH, 2.0},
      {400, 100, cmd::ID_MENU_FIT_WINDOW, 0.5},
      {400, 100, cmd::ID_IMAGE_FIT_WIDTH, 0.5},
      {400, 100, cmd::ID_IMAGE_FIT_HEIGHT, 3.0},
      {100, 600, cmd::ID_MENU_FIT_HEIGHT, 0.5},
      {100, 600, cmd::ID_IMAGE_FIT_WIDTH, 2.0},
      // The whole page stops at the largest zoom step; its width or height does not.
      {20, 10, cmd::ID_IMAGE_FIT_WINDOW, 8.0},
      {20, 10, cmd::ID_IMAGE_FIT_WIDTH, 10.0},
      {20, 10, cmd::ID_IMAGE_FIT_HEIGHT, 30.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " by " << c.command);
    LoadPage(c.width, c.height, 24);
    ASSERT_TRUE(Enabled(c.command));
    // Scrolled away first: a fit starts again at the page's corner.
    m_preview->PanBy(-50, -50);
    EXPECT_TRUE(m_preview->OnViewCommand(c.command));
    EXPECT_DOUBLE_EQ(m_preview->GetZoom(), c.zoom);
    EXPECT_EQ(m_preview->GetOrigin(), wxPoint(0, 0));
  }
  // Commands that are not the preview's stay with their owner.
  EXPECT_FALSE(m_preview->OnViewCommand(cmd::ID_IMAGE_ROTATE));
  EXPECT_FALSE(Enabled(cmd::ID_IMAGE_ROTATE));
  m_preview->Clear();
  EXPECT_FALSE(Enabled(cmd::ID_IMAGE_FIT_WIDTH));
}

TEST_F(PreviewViewTest, GreyViewOnlyForBlackAndWhitePagesWithItsCheckMark) {
  for (int bits : {24, 8, 1}) {
    SCOPED_TRACE(bits);
    LoadPage(80, 80, bits);
    m_canvas->SetGreyView(true);
    bool checked = false;
    EXPECT_EQ(Enabled(cmd::ID_IMAGE_GREY_VIEW, &checked), bits == 1);
    EXPECT_EQ(checked, bits == 1);
    // Other pages always take the smooth view.
    EXPECT_TRUE(m_preview->UsesSmoothView());
    m_preview->OnViewCommand(cmd::ID_IMAGE_GREY_VIEW);
    EXPECT_EQ(m_canvas->IsGreyView(), bits != 1);
    Enabled(cmd::ID_IMAGE_GREY_VIEW, &checked);
    EXPECT_FALSE(checked);
    EXPECT_EQ(m_preview->UsesSmoothView(), bits != 1);
  }
}

TEST_F(PreviewViewTest, GreyViewSwitchesBetweenSmoothAndDirectAtTheSameZoomAndPlace) {
  // 800 x 600 fitted by height into 200 x 300: half size, wider than the
  // window; the checkerboard averages to one grey.
  LoadPage(800, 600, 1);
  m_canvas->SetGreyView(true);
  m_preview->OnViewCommand(cmd::ID_IMAGE_FIT_HEIGHT);
  ASSERT_DOUBLE_EQ(m_preview->GetZoom(), 0.5);
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_preview->AnnotationsBurned(); }));
  m_preview->PanBy(-30, 0);
  const wxPoint origin = m_preview->GetOrigin();
  ASSERT_EQ(origin, wxPoint(-30, 0));
  // The quick picture picks pixels (every other one: all white here); the
  // smooth one follows 500 ms later.
  EXPECT_FALSE(m_preview->IsSmoothPictureShown());
  EXPECT_EQ(LeftHalfShades(), Shades{255});
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_preview->IsSmoothPictureShown(); }));
  Shades grey = LeftHalfShades();
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_NEAR(*grey.begin(), 128, 2);

  // Off: the direct view at the same zoom and place, pixels picked for good.
  m_preview->OnViewCommand(cmd::ID_IMAGE_GREY_VIEW);
  EXPECT_FALSE(m_canvas->IsGreyView());
  EXPECT_DOUBLE_EQ(m_preview->GetZoom(), 0.5);
  EXPECT_EQ(m_preview->GetOrigin(), origin);
  quillary::testing::RunFor(700);
  EXPECT_FALSE(m_preview->IsSmoothPictureShown());
  EXPECT_EQ(LeftHalfShades(), Shades{255});

  // On again: smooth once more after its wait, still at the same place.
  m_preview->OnViewCommand(cmd::ID_IMAGE_GREY_VIEW);
  EXPECT_TRUE(m_canvas->IsGreyView());
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_preview->IsSmoothPictureShown(); }));
  EXPECT_EQ(m_preview->GetOrigin(), origin);
  EXPECT_EQ(LeftHalfShades(), grey);
}

TEST_F(PreviewViewTest, SmoothViewSettingRulesPagesOfMoreThanOneBitAndSpreadsAreAlwaysSmooth) {
  bool effect = true, spread = false;
  m_preview->showEffect = [&] { return effect; };
  m_preview->inSpread = [&] { return spread; };
  struct Case {
    int bits;
    bool effect, spread, grey;
    bool smooth;
  } cases[] = {
      {24, true, false, false, true},  {24, false, false, true, false},
      {8, true, false, false, true},   {8, false, false, true, false},
      {24, false, true, false, true},  {8, false, true, false, true},
      // Black and white follows the grey view, whatever the setting.
      {1, false, false, true, true},   {1, true, false, false, false},
      {1, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits, effect " << c.effect << ", spread "
                                      << c.spread << ", grey " << c.grey);
    LoadPage(80, 80, c.bits);
    effect = c.effect;
    spread = c.spread;
    m_canvas->SetGreyView(c.grey);
    EXPECT_EQ(m_preview->UsesSmoothView(), c.smooth);
  }
}

TEST_F(PreviewViewTest, SmoothViewSettingSwitchesAColourPageBetweenAveragedAndPickedPixels) {
  bool effect = false;
  m_preview->showEffect = [&] { return effect; };
  // Half size: the checkerboard averages to grey, or picks every other pixel (white).
  LoadPage(800, 600, 24);
  m_preview->OnViewCommand(cmd::ID_IMAGE_FIT_HEIGHT);
  ASSERT_DOUBLE_EQ(m_preview->GetZoom(), 0.5);
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_preview->AnnotationsBurned(); }));
  m_preview->PanBy(-30, 0);
  const wxPoint origin = m_preview->GetOrigin();
  quillary::testing::RunFor(700);
  EXPECT_FALSE(m_preview->IsSmoothPictureShown());
  EXPECT_EQ(LeftHalfShades(), Shades{255});

  effect = true;
  m_preview->ViewModeChanged();
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_preview->IsSmoothPictureShown(); }));
  EXPECT_EQ(m_preview->GetOrigin(), origin);
  EXPECT_DOUBLE_EQ(m_preview->GetZoom(), 0.5);
  const Shades grey = LeftHalfShades();
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_NEAR(*grey.begin(), 128, 2);

  effect = false;
  m_preview->ViewModeChanged();
  quillary::testing::RunFor(700);
  EXPECT_FALSE(m_preview->IsSmoothPictureShown());
  EXPECT_EQ(m_preview->GetOrigin(), origin);
  EXPECT_EQ(LeftHalfShades(), Shades{255});
}

}  // namespace
