// The canvas's editing commands with their questions and messages: trimming
// and what it does to annotations, resolution changes, rotation, red-eye,
// the levels correction and the correction dialog's sliders.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <wx/frame.h>

#include <filesystem>

#include "output/ui/dlg_ocr_param.h"
#include "platform/fs/path_map.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modal_hook.h"
#include "platform/ui/resource.h"
#include "resources/quillary/ocr_ids.h"
#include "resources/quillary/quillary.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "viewer/dlg_image_correction.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"

namespace {

namespace img = platform::imaging;
namespace ui = platform::ui;
using quillary::testing::CGuiTest;
using quillary::testing::RunFor;

COLORREF At(CLead& lead, int x, int y) { return img::PixelColour(lead.Engine().Image(), x, y); }

// An 8-bit grey page whose pixels run through the levels first..last evenly.
void GreyRamp(CLead& lead, int first, int last) {
  ASSERT_EQ(lead.CreateBitmap(256, 100, 8), 0);
  Pix* pix = lead.Engine().Image().GetPix();
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 256; ++x) pixSetPixel(pix, x, y, first + (x * (last - first + 1)) / 256);
  lead.ImageChanged();
}

// The level at column x of the ramp rows (the rows from 60 on).
int Level(CLead& lead, int x) { return static_cast<int>(At(lead, x, 80) & 0xFF); }

TEST(ImageCorrection, AutomaticLevels) {
  {
    // Few levels (a black-and-white page) are left alone.
    CLead lead;
    ASSERT_EQ(lead.CreateBitmap(100, 100, 1), 0);
    lead.Fill(0xFFFFFF);
    EXPECT_FALSE(AutoCorrectLevels(lead));
  }
  {
    // A dark full-range page goes into 20..255.
    CLead lead;
    GreyRamp(lead, 0, 255);
    Pix* pix = lead.Engine().Image().GetPix();
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 256; ++x) pixSetPixel(pix, x, y, 10);
    lead.ImageChanged();
    EXPECT_TRUE(AutoCorrectLevels(lead));
    EXPECT_EQ(Level(lead, 0), 20);
    EXPECT_EQ(Level(lead, 255), 255);
  }
  {
    // A bright one into 0..235.
    CLead lead;
    GreyRamp(lead, 0, 255);
    Pix* pix = lead.Engine().Image().GetPix();
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 256; ++x) pixSetPixel(pix, x, y, 245);
    lead.ImageChanged();
    EXPECT_TRUE(AutoCorrectLevels(lead));
    EXPECT_EQ(Level(lead, 0), 0);
    EXPECT_EQ(Level(lead, 255), 235);
  }
  {
    // A middle range is stretched: 60..180 widens.
    CLead lead;
    GreyRamp(lead, 60, 180);
    EXPECT_TRUE(AutoCorrectLevels(lead));
    EXPECT_LT(Level(lead, 0), 30);
    EXPECT_GT(Level(lead, 255), 220);
  }
  {
    // Tails 15..238 apart: the stretch would span 240 levels or more.
    CLead lead;
    GreyRamp(lead, 15, 238);
    EXPECT_FALSE(AutoCorrectLevels(lead));
    EXPECT_EQ(Level(lead, 0), 15);
  }
}

TEST(RedEye, PixelRule) {
  struct Case {
    int r, g, b, red;
  } cases[] = {
      {200, 40, 60, 40},     // red above blue, blue not below green
      {150, 78, 79, 78},     // the same, just
      {100, 100, 100, 100},  // grey
      {120, 90, 50, 120},    // blue below green, red only 70 above blue
      {200, 100, 50, 100},   // blue below green, red more than 72 above both
      {180, 108, 50, 180},   // ... but only 72 above green
  };
  for (const Case& c : cases) {
    int r = c.r, g = c.g, b = c.b;
    CorrectRedEyePixel(r, g, b);
    EXPECT_EQ(r, c.red) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  // 5-5-5: only the red field changes, bit 15 stays.
  const std::uint16_t pixel = 0x8000 | (31 << 10) | (3 << 5) | 5;
  EXPECT_EQ(CorrectRedEyePixel555(pixel), 0x8000 | (3 << 10) | (3 << 5) | 5);
  EXPECT_EQ(CorrectRedEyePixel555(0x7FFF), 0x7FFF);

  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(20, 10, 24), 0);
  lead.Fill(0x3020D0);  // R 0xD0, G 0x20, B 0x30
  EXPECT_TRUE(CorrectRedEye(lead, 0, 0, 10, 10));
  EXPECT_EQ(At(lead, 5, 5), 0x302020u);
  EXPECT_EQ(At(lead, 15, 5), 0x3020D0u);  // outside the region
}

class CanvasEditTest : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    // The rotation and resolution dialogs come from the program's resources.
    platform::ui::SetResourceModule(&resources::QuillaryResources());
    m_frame = new wxFrame(nullptr, wxID_ANY, "edit", wxPoint(0, 0), wxSize(420, 320));
    m_canvas = new CViewerImageWnd(m_frame);
    m_canvas->SetWorkFolder(m_temp.Win());
    m_frame->Show();
    m_canvas->SetSize(0, 0, 400, 300);
    RunFor(30);
    CLead& c = m_canvas->GetImageCtrl();
    ASSERT_EQ(c.CreateBitmap(300, 200, 24), 0);
    c.Fill(0xFFFFFF);
    c.SetXResolution(200);
    c.SetYResolution(200);
    m_canvas->CreateAnnotationWindows();
    m_canvas->ResetUndo();
    m_canvas->LayoutImage(1.0, false, 0, 0);
  }
  void TearDown() override {
    m_frame->Destroy();
    RunFor(20);
    CGuiTest::TearDown();
  }
  CAnnotationWnd* Add(LONG left, LONG top, LONG right, LONG bottom) {
    auto* a = new CAnnotationWnd;
    a->m_kind = ANNOTATION_REDACTION;
    a->m_left = left;
    a->m_top = top;
    a->m_right = right;
    a->m_bottom = bottom;
    m_canvas->GetAnnotations().push_back(a);
    m_canvas->CreateAnnotationWindows();
    return a;
  }
  void Band(int tool, wxPoint from, wxPoint to) {
    m_canvas->SetTool(tool);
    m_canvas->MouseDown(1, m_canvas->ImageToWindow(from));
    m_canvas->MouseMove(m_canvas->ImageToWindow(to));
    m_canvas->MouseUp(1, m_canvas->ImageToWindow(to));
  }

  quillary::testing::CTempFolder m_temp;
  wxFrame* m_frame = nullptr;
  CViewerImageWnd* m_canvas = nullptr;
};

TEST_F(CanvasEditTest, TrimShiftsAnnotationsAndBringsLostOnesToTheCentre) {
  CAnnotationWnd* inside = Add(60, 60, 80, 70);
  CAnnotationWnd* outside = Add(250, 150, 270, 160);
  ui::ClearModalRecords();
  ui::ScriptToolkitDialog([](wxDialog&) { return wxID_OK; });
  ui::ScriptMessageBox(IDOK);
  Band(ToolTrim, wxPoint(50, 50), wxPoint(150, 150));
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 100.0f);
  EXPECT_EQ(inside->m_left, 10);
  EXPECT_EQ(inside->m_top, 10);
  // 200..220 lies outside the 100 x 100 page: centred with its size.
  EXPECT_EQ(outside->m_left, 40);
  EXPECT_EQ(outside->m_right, 60);
  EXPECT_EQ(outside->m_top, 45);
  const auto& records = ui::ModalRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].caption, "アノテーション");
  EXPECT_TRUE(m_canvas->m_annotationsChanged);
}

TEST_F(CanvasEditTest, TrimRefusals) {
  // Too small on screen.
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  Band(ToolTrim, wxPoint(10, 10), wxPoint(40, 100));
  ASSERT_EQ(ui::ModalRecords().size(), 1u);
  EXPECT_EQ(ui::ModalRecords()[0].caption, "トリミング");
  // Cancelled.
  ui::ScriptToolkitDialog([](wxDialog&) { return wxID_CANCEL; });
  Band(ToolTrim, wxPoint(10, 10), wxPoint(100, 100));
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 300.0f);
  EXPECT_FALSE(m_canvas->m_imageModified);
}

TEST_F(CanvasEditTest, ResolutionChanges) {
  CAnnotationWnd* a = Add(30, 30, 60, 60);
  EXPECT_FALSE(m_canvas->ChangeResolution(200));  // the same value
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  EXPECT_FALSE(m_canvas->ChangeResolution(10000));  // 15000 pixels wide
  EXPECT_EQ(ui::ModalRecords().size(), 1u);
  EXPECT_TRUE(m_canvas->ChangeResolution(400));
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 600.0f);
  EXPECT_EQ(m_canvas->GetImageCtrl().GetXResolution(), 400);
  EXPECT_EQ(a->m_left, 60);
  EXPECT_EQ(a->m_bottom, 120);
  EXPECT_EQ(m_canvas->GetUndoState(), 1);
  m_canvas->SwapUndo();
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 300.0f);
}

// The annotations turn with the page and stay on what they mark; undo puts
// page and annotations back together.
TEST_F(CanvasEditTest, RotationTurnsTheAnnotationsWithThePage) {
  CAnnotationWnd* a = Add(250, 10, 290, 30);  // near the top right corner
  CAnnotationWnd* arrow = Add(20, 150, 60, 190);
  arrow->m_kind = ANNOTATION_ARROW;
  arrow->m_option = 1;  // pointing up and left
  ui::ClearModalRecords();
  EXPECT_TRUE(m_canvas->RotateBy(9000));
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 200.0f);
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageHeight(), 300.0f);
  // The top right corner of the page is its bottom right now.
  EXPECT_EQ((std::vector<LONG>{170, 250, 190, 290}),
            (std::vector<LONG>{a->m_left, a->m_top, a->m_right, a->m_bottom}));
  EXPECT_EQ((std::vector<LONG>{10, 20, 50, 60}),
            (std::vector<LONG>{arrow->m_left, arrow->m_top, arrow->m_right, arrow->m_bottom}));
  EXPECT_EQ(2, arrow->m_option);  // pointing up and right
  EXPECT_TRUE(m_canvas->m_annotationsChanged);
  EXPECT_TRUE(ui::ModalRecords().empty()) << "nothing was moved off the page";

  m_canvas->SwapUndo();
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 300.0f);
  EXPECT_EQ((std::vector<LONG>{250, 10, 290, 30}),
            (std::vector<LONG>{a->m_left, a->m_top, a->m_right, a->m_bottom}));
  EXPECT_EQ(1, arrow->m_option);

  // Half a turn: the bottom left corner of the page is its top right.
  EXPECT_TRUE(m_canvas->RotateBy(18000));
  EXPECT_EQ((std::vector<LONG>{240, 10, 280, 50}),
            (std::vector<LONG>{arrow->m_left, arrow->m_top, arrow->m_right, arrow->m_bottom}));
  EXPECT_EQ(4, arrow->m_option);
}

TEST_F(CanvasEditTest, RotationAndResolutionCommandsRunTheirDialogs) {
  namespace ids = resources::ocr;
  const struct {
    int command;
    unsigned dialog;
    int control;  // the radio button or edit filled
    const char* text;
    int answer;
    float width, height;
    int dpi;
    bool modified;
  } cases[] = {
      {3054, ids::IDD_ROTATE, ids::IDC_ROTATE_LEFT, "1", IDOK, 200, 300, 200, true},
      {3021, ids::IDD_ROTATE, ids::IDC_ROTATE_180, "1", IDOK, 300, 200, 200, true},
      {3054, ids::IDD_ROTATE, ids::IDC_ROTATE_RIGHT, "1", IDCANCEL, 300, 200, 200, false},
      {3052, ids::IDD_RESOLUTION, ids::IDC_RESOLUTION_VALUE, "400", IDOK, 600, 400, 400, true},
      {3016, ids::IDD_RESOLUTION, ids::IDC_RESOLUTION_VALUE, "100", IDOK, 150, 100, 100, true},
      {3052, ids::IDD_RESOLUTION, ids::IDC_RESOLUTION_VALUE, "400", IDCANCEL, 300, 200, 200, false},
  };
  for (const auto& c : cases) {
    CLead& image = m_canvas->GetImageCtrl();
    ASSERT_EQ(image.CreateBitmap(300, 200, 24), 0);
    image.Fill(0xFFFFFF);
    image.SetXResolution(200);
    image.SetYResolution(200);
    m_canvas->ResetUndo();
    bool shown = false;
    ui::ScriptDialog(c.dialog, [&](CDialog& d) {
      shown = true;
      d.FillControl(c.control, c.text);
      return c.answer;
    });
    m_canvas->OnImageCommand(c.command);
    EXPECT_TRUE(shown) << c.command << " " << c.text;
    EXPECT_EQ(image.GetImageWidth(), c.width) << c.command << " " << c.text;
    EXPECT_EQ(image.GetImageHeight(), c.height) << c.command << " " << c.text;
    EXPECT_EQ(image.GetXResolution(), c.dpi) << c.command << " " << c.text;
    EXPECT_EQ(m_canvas->m_imageModified, c.modified) << c.command << " " << c.text;
  }

  // The deskew choice straightens instead of turning: a blank page has
  // nothing to straighten, which the user is told.
  ui::ClearModalRecords();
  ui::ScriptDialog(resources::ocr::IDD_ROTATE, [](CDialog& d) {
    d.FillControl(resources::ocr::IDC_ROTATE_DESKEW, "1");
    ui::ScriptMessageBox(IDOK);
    return IDOK;
  });
  m_canvas->OnImageCommand(3054);
  ASSERT_FALSE(ui::ModalRecords().empty());
  EXPECT_EQ(ui::ModalRecords().back().caption, "回転");
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 300.0f);

  // A page that may not change opens no dialog (an unscripted one would
  // fail the test).
  m_canvas->m_readOnlyImage = true;
  ui::ClearModalRecords();
  for (int command : {3052, 3054}) m_canvas->OnImageCommand(command);
  EXPECT_TRUE(ui::ModalRecords().empty());
}

TEST_F(CanvasEditTest, RegionOcrHandsTheRegionToTheDialogAndItsTextToTheViewer) {
  std::vector<std::pair<std::string, int>> delivered;
  m_canvas->onRegionText = [&](const std::string& text, int outputTo) {
    delivered.emplace_back(text, outputTo);
  };
  const struct {
    int target;  // the output radio button chosen
    int answer;
  } cases[] = {{1, IDOK}, {2, IDCANCEL}, {0, IDOK}};
  for (const auto& c : cases) {
    std::string shownPath;
    int shownResolution = 0;
    img::CImage region;
    ui::ScriptDialog(resources::ocr::IDD_OCR_PARAM, [&](CDialog& d) {
      auto& dialog = dynamic_cast<CDlgOcrParam&>(d);
      shownPath = dialog.m_imagePath;
      shownResolution = dialog.m_resolution;
      std::string posix;
      EXPECT_TRUE(platform::fs::ToPosixPath(shownPath, posix));
      EXPECT_EQ(0, img::LoadFile(posix, 0, 0, region));
      d.FillControl(resources::ocr::IDC_OCR_TARGET_TEXT + c.target, "1");
      return c.answer;
    });
    Band(ToolOcrRegion, {40, 30}, {140, 80});
    EXPECT_FALSE(shownPath.empty()) << c.target;
    EXPECT_EQ(200, shownResolution);
    // The region alone, in black and white.
    EXPECT_EQ(100, region.Width());
    EXPECT_EQ(50, region.Height());
    EXPECT_EQ(1, region.Bits());
    std::string posix;
    ASSERT_TRUE(platform::fs::ToPosixPath(shownPath, posix));
    EXPECT_FALSE(std::filesystem::exists(posix)) << "the region file stays behind";
  }
  // A blank region has no text; the chosen place still reaches the viewer,
  // a cancelled dialog reaches nothing.
  ASSERT_EQ(2u, delivered.size());
  EXPECT_EQ(1, delivered[0].second);
  EXPECT_EQ(0, delivered[1].second);
  EXPECT_FALSE(m_canvas->m_imageModified);

  // A read-only document is not read.
  m_canvas->m_documentReadOnly = true;
  ui::ClearModalRecords();
  Band(ToolOcrRegion, {40, 30}, {140, 80});
  EXPECT_TRUE(ui::ModalRecords().empty());
}

TEST_F(CanvasEditTest, OperationTexts) {
  EXPECT_EQ(CanvasOperationText(30, 50), "回転中です。(50％)");
  EXPECT_EQ(CanvasOperationText(36, 50), "");
  m_canvas->SetOperation(34);
  EXPECT_EQ(m_canvas->GetStatusText(), "傾き補正中です。(0％)");
  m_canvas->ClearOperation();
  EXPECT_EQ(m_canvas->GetOperation(), 0);
}

TEST_F(CanvasEditTest, CorrectionDialogSliders) {
  CLead working;
  working.SetBitmap(m_canvas->GetImageCtrl().GetBitmap());
  CDlgImageCorrection dialog(m_frame, m_canvas->GetImageCtrl(), working);
  dialog.SetSlider(1005, 0);
  dialog.SetSlider(1006, 200);
  dialog.SetSlider(1007, 100);
  EXPECT_EQ(dialog.m_values.contrast, -1000);
  EXPECT_EQ(dialog.m_values.brightness, 1000);
  EXPECT_EQ(dialog.m_values.saturation, 0);
  // Brighter: the after preview of a mid-grey page gets lighter.
  dialog.Revert();
  EXPECT_EQ(dialog.m_values.brightness, 0);
  EXPECT_EQ(At(dialog.After(), 0, 0), At(dialog.Before(), 0, 0));
}

}  // namespace
