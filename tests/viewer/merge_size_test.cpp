// The image merge (composition by placement and depth, resolutions made
// equal, quarter turns, refusal to save a failed result) and the image size
// dialog's remembered choice.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

#include "platform/fs/fileapi.h"
#include "platform/imaging/process.h"
#include "platform/ui/modal_hook.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "viewer/dlg_image_merge.h"
#include "viewer/dlg_image_size.h"

namespace {

namespace img = platform::imaging;
namespace ui = platform::ui;
using quillary::testing::CGuiTest;
using quillary::testing::CTempFolder;

// A page of `bits` (1, 8 or 24): white, with its top-left pixel black.
void MakePage(CLead& lead, int width, int height, int bits, int dpi) {
  // Made at 24 bits whatever `bits` asks for, then converted below. The ASSERT leaves only this
  // helper, so a caller carries on after a failure here.
  ASSERT_EQ(lead.CreateBitmap(static_cast<float>(width), static_cast<float>(height), 24), 0);
  // Only pages of 8 and 1 bit are white; a 24-bit page gets 0x0000FF, which still differs from the
  // black corner.
  lead.Fill(bits == 24 ? 0x0000FF : 0xFFFFFF);
  img::CRegion corner;
  corner.SetRect(width, height, 0, 0, 2, 2, 0);
  img::Fill(lead.Engine().Image(), 0x000000, &corner);
  // Converted after the corner is painted, so the black goes through the same conversion as the
  // ground.
  if (bits == 8) img::ToGreyscale(lead.Engine().Image());
  if (bits == 1) img::ToBinary(lead.Engine().Image());
  lead.SetXResolution(static_cast<short>(dpi));
  lead.SetYResolution(static_cast<short>(dpi));
  // The painting and conversion went straight to the engine's image, so the control is told of
  // them last.
  lead.ImageChanged();
}

COLORREF At(CLead& lead, int x, int y) { return img::PixelColour(lead.Engine().Image(), x, y); }

TEST(ImageMerge, PlacementsSizesAndDepths) {
  // The smaller page is centred across the joining direction, and the result takes the deeper of
  // the two depths. Row 1 joins 30 x 30 and 20 x 40 side by side: 30 + 20 = 50 wide, 40 high,
  // image 1 at y = (40 - 30) / 2 = 5 and image 2 at x = 30. The placement says where image 2 goes.
  struct Case {
    int bits1, bits2, placement;
    int width, height, bits;
    int x1, y1, x2, y2;  // where the black corners of images 1 and 2 land
  } cases[] = {
      {1, 1, MergeRight, 50, 40, 1, 0, 5, 30, 0},
      {1, 8, MergeLeft, 50, 40, 8, 20, 5, 0, 0},
      {8, 24, MergeAbove, 30, 70, 24, 5, 40, 0, 0},
      {24, 1, MergeBelow, 30, 70, 24, 5, 0, 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    CLead first, second, result;
    MakePage(first, 30, 30, c.bits1, 200);
    MakePage(second, 20, 40, c.bits2, 200);
    // Stacked pages need different widths for the centring to show: 20 in 30 puts image 1 at x =
    // 5, and the heights add up to 30 + 40 = 70.
    if (c.placement == MergeAbove || c.placement == MergeBelow) {
      MakePage(first, 20, 30, c.bits1, 200);
      MakePage(second, 30, 40, c.bits2, 200);
    }
    ASSERT_TRUE(ComposeMergedImage(first, second, c.placement, result));
    EXPECT_EQ(result.GetImageWidth(), static_cast<float>(c.width));
    EXPECT_EQ(result.GetImageHeight(), static_cast<float>(c.height));
    EXPECT_EQ(result.GetBitsPerPixel(), c.bits);
    EXPECT_EQ(At(result, c.x1, c.y1), 0u);
    EXPECT_EQ(At(result, c.x2, c.y2), 0u);
    EXPECT_EQ(result.GetXResolution(), 200);
  }
  // An input missing: nothing is composed.
  CLead one, none, result;
  MakePage(one, 10, 10, 24, 96);
  EXPECT_FALSE(ComposeMergedImage(one, none, MergeRight, result));
  EXPECT_EQ(result.GetBitmap(), 0);
}

TEST(ImageMerge, LowerResolutionIsBroughtUp) {
  CLead first, second;
  MakePage(first, 100, 50, 24, 400);
  MakePage(second, 100, 50, 24, 200);
  // Works in place: 400 / 200 = 2, so the second page grows from 100 x 50 to 200 x 100 and keeps
  // its physical size, while the first stays as it is.
  EqualiseMergeResolutions(first, second);
  EXPECT_EQ(first.GetImageWidth(), 100.0f);
  EXPECT_EQ(second.GetImageWidth(), 200.0f);
  EXPECT_EQ(second.GetImageHeight(), 100.0f);
  EXPECT_EQ(second.GetXResolution(), 400);
}

class MergeDialogTest : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    CLead a, b;
    MakePage(a, 60, 40, 1, 200);
    MakePage(b, 30, 40, 1, 200);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // input files.
    ASSERT_EQ(a.SaveImageFile(m_temp.Win("a.tif").c_str(), 3, 1, 0, 0), 0);
    ASSERT_EQ(b.SaveImageFile(m_temp.Win("b.tif").c_str(), 3, 1, 0, 0), 0);
  }
  CTempFolder m_temp;
};

TEST_F(MergeDialogTest, SideBySideSavedAsBitmapAndTurnsCycle) {
  CDlgImageMerge dialog;
  dialog.m_path1 = m_temp.Win("a.tif");
  dialog.m_path2 = m_temp.Win("b.tif");
  dialog.m_outputPath = m_temp.Win("out.bmp");
  // Set before ShowModal, which runs the script and returns its result; wxID_OK below therefore
  // also means that SaveResult succeeded.
  ui::ScriptToolkitDialog([](wxDialog& d) {
    auto& merge = static_cast<CDlgImageMerge&>(d);
    // Four quarter turns return to 0, so image 2 is merged upright at 30 x 40.
    for (int i = 0; i < 4; ++i) merge.TurnImage(2);
    EXPECT_EQ(merge.m_rotation2, 0);
    return merge.SaveResult() ? wxID_OK : wxID_CANCEL;
  });
  ASSERT_EQ(dialog.ShowModal(), wxID_OK);
  CLead saved;
  ASSERT_EQ(saved.LoadImageFile(m_temp.Win("out.bmp").c_str(), 0, 1, 1), 0);
  // 60 + 30 wide; both pages are 40 high, so neither is shifted down.
  EXPECT_EQ(saved.GetImageWidth(), 90.0f);
  EXPECT_EQ(saved.GetImageHeight(), 40.0f);
  EXPECT_EQ(saved.GetBitsPerPixel(), 1);
  EXPECT_EQ(At(saved, 60, 0), 0u);  // image 2's corner right of image 1
}

TEST_F(MergeDialogTest, AMissingInputSavesNothing) {
  CDlgImageMerge dialog;
  dialog.m_path1 = m_temp.Win("a.tif");
  dialog.m_path2 = m_temp.Win("gone.tif");
  dialog.m_outputPath = m_temp.Win("out.bmp");
  // Emptied first so that the count of one below covers this save alone.
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(dialog.SaveResult());
  EXPECT_EQ(GetFileAttributes(dialog.m_outputPath.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(ui::ModalRecords().size(), 1u);
  EXPECT_EQ(ui::ModalRecords()[0].caption, "画像結合");
}

class ImageSizeTest : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    quillary::testing::UsePrivateConfig(m_temp.Posix());
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, while the toolkit is still up.
    quillary::testing::ForgetPrivateConfig();
    CGuiTest::TearDown();
  }
  CTempFolder m_temp;
};

TEST_F(ImageSizeTest, RememberedChoiceAnswersWithoutAsking) {
  {
    CDlgImageSize dialog;
    dialog.m_kind = 1;
    dialog.m_prompt = "メールで送信する画像サイズを縮小しますか？";
    ui::ScriptToolkitDialog([](wxDialog& d) {
      // Both controls are set before Accept, which takes the choice from them: entry 1 gives the
      // scale 0.5, and the ticked box makes it remembered for kind 1.
      static_cast<wxChoice*>(d.FindWindow(1051))->SetSelection(1);
      static_cast<wxCheckBox*>(d.FindWindow(1055))->SetValue(true);
      static_cast<CDlgImageSize&>(d).Accept();
      return wxID_OK;
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_DOUBLE_EQ(dialog.m_scale, 0.5);
  }
  {
    // Mail no longer asks; no script is needed.
    CDlgImageSize dialog;
    dialog.m_kind = 1;
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_DOUBLE_EQ(dialog.m_scale, 0.5);
  }
  {
    // PDF keeps its own choice and still asks.
    CDlgImageSize dialog;
    dialog.m_kind = 0;
    ui::ScriptToolkitDialog([](wxDialog& d) {
      // Entry 0 shows that the entry 1 remembered for kind 1 has not reached kind 0.
      EXPECT_EQ(static_cast<wxChoice*>(d.FindWindow(1051))->GetSelection(), 0);
      return wxID_CANCEL;
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_DOUBLE_EQ(dialog.m_scale, 0.0);
  }
  EXPECT_DOUBLE_EQ(ImageSizeScale(2), 0.25);
  // An index past the reducing entries gives 0.0, the same value a cancelled dialog leaves in
  // m_scale.
  EXPECT_DOUBLE_EQ(ImageSizeScale(3), 0.0);
}

}  // namespace
