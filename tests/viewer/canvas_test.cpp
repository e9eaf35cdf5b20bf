// The image canvas in a frame of its own: tools and the band, zoom and fit,
// annotations made, selected, moved, resized, edited and deleted, the
// annotation lines they save, the undo file across edits, the editing
// operations on small pages and the preview pane's burned-in annotations.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstring>
#include <memory>

#include "platform/fs/fileapi.h"
#include "platform/imaging/process.h"
#include "platform/ui/modal_hook.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/support/temp_folder.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_preview_wnd.h"

namespace {

namespace img = platform::imaging;
namespace ui = platform::ui;
using quillary::testing::CGuiTest;
using quillary::testing::RunFor;

// A white page with a black square at (40, 40)-(60, 60).
void MakePage(CLead& lead, int width, int height, int bits, int dpi = 200) {
  ASSERT_EQ(lead.CreateBitmap(static_cast<float>(width), static_cast<float>(height), 24), 0);
  lead.Fill(0xFFFFFF);
  img::CImage& image = lead.Engine().Image();
  img::CRegion region;
  region.SetRect(width, height, 40, 40, 20, 20, 0);
  img::Fill(image, 0x000000, &region);
  if (bits == 8) img::ToGreyscale(image);
  if (bits == 1) img::ToBinary(image);
  lead.SetXResolution(static_cast<short>(dpi));
  lead.SetYResolution(static_cast<short>(dpi));
  lead.ImageChanged();
}

COLORREF At(CLead& lead, int x, int y) { return img::PixelColour(lead.Engine().Image(), x, y); }

class CanvasTest : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "canvas", wxPoint(0, 0), wxSize(420, 320));
    m_canvas = new CViewerImageWnd(m_frame);
    m_canvas->SetSize(0, 0, 400, 300);
    m_canvas->SetWorkFolder(m_temp.Win());
    m_frame->Show();
    m_frame->SetSize(420, 320);
    m_canvas->SetSize(0, 0, 400, 300);
    // Active, so that no late focus change takes the mouse from a gesture
    // (which ends it).
    ASSERT_TRUE(quillary::testing::ShowAndActivate(m_frame));
    RunFor(50);
  }
  void TearDown() override {
    m_frame->Destroy();
    RunFor(20);
    CGuiTest::TearDown();
  }
  // Loads a page as the viewer does and shows it at 100 % from the top-left.
  void Load(int width, int height, int bits) {
    MakePage(m_canvas->GetImageCtrl(), width, height, bits);
    m_canvas->CreateAnnotationWindows();
    m_canvas->ResetUndo();
    m_canvas->LayoutImage(1.0, false, 0, 0);
  }
  wxPoint W(int x, int y) { return m_canvas->ImageToWindow(wxPoint(x, y)); }
  void Band(int tool, wxPoint from, wxPoint to) {
    m_canvas->SetTool(tool);
    m_canvas->MouseDown(1, from);
    m_canvas->MouseMove(to);
    m_canvas->MouseUp(1, to);
  }
  COLORREF Screen(const wxBitmap& bitmap, const wxPoint& p) {
    wxImage image = bitmap.ConvertToImage();
    return image.GetRed(p.x, p.y) | (image.GetGreen(p.x, p.y) << 8) |
           (image.GetBlue(p.x, p.y) << 16);
  }

  quillary::testing::CTempFolder m_temp;
  wxFrame* m_frame = nullptr;
  CViewerImageWnd* m_canvas = nullptr;
};

TEST_F(CanvasTest, EachAnnotationKindIsMadeByItsToolAndDrawn) {
  Load(300, 200, 24);
  struct Case {
    int tool;
    LONG kind;
    COLORREF colour;
    wxPoint from, to;
  } cases[] = {
      {ToolHighlight, ANNOTATION_HIGHLIGHT, 0x00FFFF, W(100, 20), W(140, 60)},
      {ToolRedaction, ANNOTATION_REDACTION, 0x000000, W(150, 20), W(190, 60)},
      {ToolArrow, ANNOTATION_ARROW, 0x000000, W(200, 100), W(260, 150)},
      {ToolTextBox, ANNOTATION_TEXT_BOX, 0x000000, W(20, 100), W(120, 160)},
      {ToolUrl, ANNOTATION_URL_TEXT, 0xFF0000, W(150, 160), W(250, 190)},
  };
  for (const Case& c : cases) {
    Band(c.tool, c.from, c.to);
    ASSERT_FALSE(m_canvas->GetAnnotations().empty());
    CAnnotationWnd* a = m_canvas->GetAnnotations().back();
    EXPECT_EQ(a->m_kind, c.kind);
    EXPECT_EQ(a->m_color, c.colour);
    if (c.kind == ANNOTATION_TEXT_BOX || c.kind == ANNOTATION_URL_TEXT) {
      // Typing starts at once, under the select tool.
      EXPECT_TRUE(m_canvas->IsEditingAnnotation());
      EXPECT_EQ(m_canvas->GetTool(), ToolSelectAnnotation);
      m_canvas->GetAnnotationEdit()->ChangeValue(wxString::FromUTF8(
          c.kind == ANNOTATION_URL_TEXT ? "http://example.com/" : "\xE4\xBC\x9A\xE8\xAD\xB0"));
      m_canvas->GetAnnotationEdit()->MarkDirty();
      m_canvas->EndAnnotationEdit();
    }
  }
  ASSERT_EQ(m_canvas->GetAnnotations().size(), 5u);
  // The arrow: the end lies below and right of the start.
  EXPECT_EQ(m_canvas->GetAnnotations()[2]->m_option, 4);
  EXPECT_EQ(m_canvas->GetAnnotations()[2]->m_lineWidth, 3);
  EXPECT_EQ(m_canvas->GetAnnotations()[2]->m_left, 192);
  EXPECT_EQ(m_canvas->GetAnnotations()[3]->m_text, "会議");
  EXPECT_EQ(m_canvas->GetAnnotations()[3]->m_backColor, 0xC0C0C0u);
  EXPECT_EQ(m_canvas->GetAnnotations()[1]->ToItem().Left, 150);
  EXPECT_TRUE(m_canvas->m_annotationsChanged);
  EXPECT_EQ(m_canvas->GetUndoState(), 0);

  // Drawn by the canvas: the highlight tints white, the redaction covers.
  const wxBitmap shot = m_canvas->RenderForTest();
  EXPECT_EQ(Screen(shot, W(120, 40)), 0x00FFFFu);
  EXPECT_EQ(Screen(shot, W(170, 40)), 0x000000u);
  EXPECT_EQ(Screen(shot, W(280, 30)), 0xFFFFFFu);

  // The saved lines read back into the same annotations, bold included.
  m_canvas->GetAnnotations()[3]->m_font.lfWeight = 700;
  m_canvas->GetAnnotations()[3]->m_color = 0x123456;
  const std::vector<std::string> lines = m_canvas->AnnotationLines();
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    AnnotationItem read;
    ASSERT_TRUE(ParseAnnotationLine(lines[i].c_str(), read));
    CAnnotationWnd again;
    again.FromItem(read);
    const CAnnotationWnd& was = *m_canvas->GetAnnotations()[i];
    EXPECT_EQ(again.m_kind, was.m_kind);
    EXPECT_EQ(again.m_left, was.m_left);
    EXPECT_EQ(again.m_top, was.m_top);
    EXPECT_EQ(again.m_right, was.m_right);
    EXPECT_EQ(again.m_bottom, was.m_bottom);
    EXPECT_EQ(again.m_text, was.m_text);
    EXPECT_EQ(again.m_color, was.m_color);
    EXPECT_EQ(again.m_backColor, was.m_backColor);
    EXPECT_EQ(again.m_fontSize, was.m_fontSize);
    EXPECT_EQ(again.m_font.lfWeight, was.m_font.lfWeight);
    EXPECT_EQ(again.m_font.lfUnderline, was.m_font.lfUnderline);
    EXPECT_STREQ(again.m_font.lfFaceName, was.m_font.lfFaceName);
    EXPECT_EQ(again.m_option, was.m_option);
    EXPECT_EQ(again.m_lineWidth, was.m_lineWidth);
  }
  AnnotationItem back;
  ASSERT_TRUE(ParseAnnotationLine(lines[3].c_str(), back));
  EXPECT_EQ(back.Text, "会議");
  EXPECT_EQ(back.Kind, ANNOTATION_TEXT_BOX);
  ASSERT_TRUE(ParseAnnotationLine(lines[4].c_str(), back));
  EXPECT_EQ(back.Font.lfUnderline, 1);
}

// A page opened before the window has its size is fitted when the size
// comes, not laid out at a zoom of 0.
TEST_F(CanvasTest, APageOpenedBeforeTheLayoutIsFittedOnceTheWindowHasItsSize) {
  m_canvas->SetSize(0, 0, 4, 4);  // not laid out yet
  RunFor(20);
  MakePage(m_canvas->GetImageCtrl(), 800, 600, 24);
  m_canvas->CreateAnnotationWindows();
  m_canvas->ResetUndo();
  m_canvas->SetSize(0, 0, 400, 300);
  RunFor(50);
  EXPECT_GT(m_canvas->GetZoom(), 0.3);
  EXPECT_LE(m_canvas->GetZoom(), 0.5);
}

TEST_F(CanvasTest, SmallBandsAndPointArrowsMakeNothing) {
  Load(300, 200, 24);
  Band(ToolRedaction, W(10, 10), W(11, 30));
  EXPECT_TRUE(m_canvas->GetAnnotations().empty());
  EXPECT_EQ(m_canvas->GetStatusText(), "領域を指定してください。");
  Band(ToolArrow, W(50, 50), W(50, 50));
  EXPECT_TRUE(m_canvas->GetAnnotations().empty());
  EXPECT_EQ(m_canvas->GetStatusText(), "始点を指定してください。");
  // A band too small selects nothing: the page stays.
  Band(ToolBlackFill, W(100, 100), W(101, 101));
  EXPECT_EQ(At(m_canvas->GetImageCtrl(), 100, 100), 0xFFFFFFu);
  EXPECT_FALSE(m_canvas->m_imageModified);
}

TEST_F(CanvasTest, SelectMoveResizeEditAndDelete) {
  Load(300, 200, 24);
  Band(ToolRedaction, W(100, 100), W(160, 140));
  CAnnotationWnd* a = m_canvas->GetAnnotations().back();
  m_canvas->m_annotationsChanged = false;
  m_canvas->SetTool(ToolSelectAnnotation);

  // A click selects and counts as a change.
  m_canvas->MouseDown(1, W(130, 120));
  m_canvas->MouseUp(1, W(130, 120));
  EXPECT_EQ(m_canvas->GetSelectedAnnotation(), a);
  EXPECT_TRUE(m_canvas->m_annotationsChanged);

  // Moving by the middle.
  m_canvas->MouseDown(1, W(130, 120));
  m_canvas->MouseMove(W(150, 130));
  m_canvas->MouseUp(1, W(150, 130));
  EXPECT_EQ(a->m_left, 120);
  EXPECT_EQ(a->m_top, 110);
  EXPECT_EQ(a->m_right, 180);

  // Resizing by the bottom-right handle stops 17 pixels from the other edge.
  const wxRect r = m_canvas->AnnotationWindowRect(a);
  m_canvas->MouseDown(1, wxPoint(r.GetRight() + 3, r.GetBottom() + 3));
  m_canvas->MouseMove(wxPoint(r.x - 50, r.y - 50));
  m_canvas->MouseUp(1, wxPoint(r.x - 50, r.y - 50));
  EXPECT_EQ(a->m_right - a->m_left, 17);
  EXPECT_EQ(a->m_bottom - a->m_top, 17);

  // A move that would carry it off the image is refused.
  EXPECT_FALSE(m_canvas->MoveAnnotationBy(a, 5000, 0));
  EXPECT_EQ(a->m_left, 120);

  // Context commands.
  // A cancelled colour dialog changes nothing.
  ui::ScriptToolkitDialog([](wxDialog&) { return wxID_CANCEL; });
  m_canvas->OnAnnotationCommand(a, 3082);
  EXPECT_EQ(a->m_color, 0u);
  EXPECT_FALSE(a->m_deleted);

  // Backspace deletes as Delete does; a deleted one is not saved.
  m_canvas->SelectAnnotation(a);
  m_canvas->KeyDown(WXK_BACK);
  EXPECT_TRUE(a->m_deleted);
  EXPECT_TRUE(m_canvas->AnnotationLines().empty());
  EXPECT_EQ(m_canvas->AnnotationAt(W(125, 115)), nullptr);
}

TEST_F(CanvasTest, TextEditingRules) {
  Load(300, 200, 24);
  Band(ToolTextBox, W(20, 20), W(120, 80));
  CAnnotationWnd* box = m_canvas->GetAnnotations().back();
  // Emptied text is kept as two spaces.
  m_canvas->GetAnnotationEdit()->ChangeValue("");
  m_canvas->EndAnnotationEdit();
  EXPECT_EQ(box->m_text, "  ");

  // Enter ends a link and the line break goes.
  Band(ToolUrl, W(20, 100), W(200, 130));
  CAnnotationWnd* link = m_canvas->GetAnnotations().back();
  ASSERT_TRUE(m_canvas->IsEditingAnnotation());
  m_canvas->GetAnnotationEdit()->SetValue("http://example.com/\n");
  RunFor(50);
  EXPECT_FALSE(m_canvas->IsEditingAnnotation());
  EXPECT_EQ(link->m_text, "http://example.com/");
  // The link's box now fits its text.
  EXPECT_LT(link->m_bottom - link->m_top, 60);

  // Font sizes from the menu.
  m_canvas->OnAnnotationCommand(box, 3090);
  EXPECT_EQ(box->m_fontSize, 480);
  m_canvas->OnAnnotationCommand(box, 32871);
  EXPECT_EQ(box->m_option & 1, 1);
}

TEST_F(CanvasTest, UnsafeLinksAreRefusedWithAMessage) {
  Load(300, 200, 24);
  m_canvas->SetDocumentFolder(m_temp.Win());
  for (const char* text : {"file:///etc/passwd", "javascript:alert(1)"}) {
    auto* a = new CAnnotationWnd;
    a->m_kind = ANNOTATION_URL_TEXT;
    a->m_left = 10;
    a->m_top = 10;
    a->m_right = 100;
    a->m_bottom = 30;
    a->m_text = text;
    m_canvas->GetAnnotations().push_back(a);
    m_canvas->CreateAnnotationWindows();
    ui::ClearModalRecords();
    ui::ScriptMessageBox(IDOK);
    // A double click opens links under any tool.
    m_canvas->SetTool(ToolZoom);
    m_canvas->DoubleClick(W(50, 20));
    ASSERT_EQ(ui::ModalRecords().size(), 1u) << text;
    EXPECT_NE(ui::ModalRecords()[0].text.find(text), std::string::npos);
    m_canvas->DestroyAnnotationWindows();
  }
}

TEST_F(CanvasTest, UndoAndRedoAcrossTools) {
  Load(300, 200, 24);
  // Declining the question changes nothing.
  ui::ScriptMessageBox(IDNO);
  Band(ToolBlackFill, W(100, 100), W(120, 120));
  EXPECT_EQ(At(m_canvas->GetImageCtrl(), 110, 110), 0xFFFFFFu);
  EXPECT_EQ(m_canvas->GetUndoState(), 0);
  ui::ScriptMessageBox(IDYES);
  Band(ToolBlackFill, W(100, 100), W(120, 120));
  EXPECT_EQ(At(m_canvas->GetImageCtrl(), 110, 110), 0u);
  EXPECT_TRUE(m_canvas->m_imageModified);
  EXPECT_EQ(m_canvas->GetUndoState(), 1);
  EXPECT_TRUE(m_canvas->IsEditCommandEnabled(3038));

  m_canvas->OnEditCommand(3038);  // undo
  EXPECT_EQ(At(m_canvas->GetImageCtrl(), 110, 110), 0xFFFFFFu);
  EXPECT_EQ(m_canvas->GetUndoState(), 2);
  m_canvas->OnEditCommand(3039);  // the second undo redoes
  EXPECT_EQ(At(m_canvas->GetImageCtrl(), 110, 110), 0u);

  // A geometry edit: trim, then undo brings the full page back.
  ui::ScriptToolkitDialog([](wxDialog&) { return wxID_OK; });
  Band(ToolTrim, W(10, 10), W(110, 60));
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 100.0f);
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageHeight(), 50.0f);
  EXPECT_EQ(m_canvas->GetTool(), ToolDrag);  // back to the last view tool
  m_canvas->OnEditCommand(3038);
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 300.0f);

  // An annotation makes undo unavailable though the file stays; a new
  // page deletes it.
  Band(ToolRedaction, W(10, 10), W(50, 50));
  EXPECT_EQ(m_canvas->GetUndoState(), 0);
  EXPECT_FALSE(m_canvas->IsEditCommandEnabled(3038));
  EXPECT_EQ(GetFileAttributes(m_canvas->GetUndoPath().c_str()) != INVALID_FILE_ATTRIBUTES, true);
  m_canvas->DestroyAnnotationWindows();
  ui::ScriptMessageBox(IDYES);
  Band(ToolWhiteFill, W(40, 40), W(50, 50));
  EXPECT_EQ(m_canvas->GetUndoState(), 1);
  m_canvas->ResetUndo();
  EXPECT_EQ(GetFileAttributes(m_canvas->GetUndoPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CanvasTest, ZoomLimitsAndFit) {
  Load(300, 200, 24);
  m_canvas->LayoutImage(8.0, false, 0, 0);
  EXPECT_FALSE(m_canvas->ZoomStep(true, false, 0, 0));
  EXPECT_DOUBLE_EQ(m_canvas->GetZoom(), 8.0);
  // 300 x 200 at 10 % is 30 x 20: no step below it, unless it lands on 100 %.
  m_canvas->LayoutImage(0.15, false, 0, 0);
  EXPECT_FALSE(m_canvas->ZoomStep(false, false, 0, 0));
  EXPECT_TRUE(m_canvas->ZoomStep(true, false, 0, 0));
  EXPECT_DOUBLE_EQ(m_canvas->GetZoom(), 0.2);
  // The zoom keeps the image point under the pointer.
  m_canvas->LayoutImage(2.0, false, 0, 0);
  const wxPoint p(200, 150);
  const wxPoint under = m_canvas->WindowToImage(p);
  m_canvas->ZoomStep(true, true, p.x, p.y);
  EXPECT_NEAR(m_canvas->WindowToImage(p).x, under.x, 1);
  EXPECT_NEAR(m_canvas->WindowToImage(p).y, under.y, 1);
  // Fit to the window: the whole page is seen.
  m_canvas->FitCommand(3048);
  EXPECT_LE(300 * m_canvas->GetZoom(), 400.0);
  EXPECT_GT(m_canvas->GetZoom(), 1.2);
  // Rotation refused at a zoom that would make it too large.
  m_canvas->LayoutImage(8.0, false, 0, 0);
  Load(3000, 2000, 1);
  m_canvas->LayoutImage(7.0, false, 0, 0);
  ui::ClearModalRecords();
  ui::ScriptMessageBox(IDOK);
  m_canvas->OnImageCommand(3021);
  ASSERT_EQ(ui::ModalRecords().size(), 1u);
  EXPECT_EQ(ui::ModalRecords()[0].caption, "回転");
  EXPECT_EQ(m_canvas->GetImageCtrl().GetImageWidth(), 3000.0f);
}

TEST_F(CanvasTest, DragToolPansWithinThePage) {
  Load(1000, 800, 1);
  m_canvas->LayoutImage(1.0, false, 0, 0);
  m_canvas->SetTool(ToolDrag);
  m_canvas->MouseDown(1, wxPoint(200, 200));
  m_canvas->MouseMove(wxPoint(100, 150));
  m_canvas->MouseUp(1, wxPoint(100, 150));
  EXPECT_EQ(m_canvas->GetOrigin(), wxPoint(-100, -50));
  // Never past the page's edges.
  m_canvas->MouseDown(1, wxPoint(100, 100));
  m_canvas->MouseMove(wxPoint(300, 300));
  m_canvas->MouseUp(1, wxPoint(300, 300));
  EXPECT_EQ(m_canvas->GetOrigin(), wxPoint(0, 0));
  // The scroll bars move the page as the drag does.
  EXPECT_EQ(m_canvas->GetScrollRange(wxHORIZONTAL), 1000);
  wxScrollWinEvent down(wxEVT_SCROLLWIN_LINEDOWN, 0, wxVERTICAL);
  m_canvas->GetEventHandler()->ProcessEvent(down);
  EXPECT_EQ(m_canvas->GetOrigin(), wxPoint(0, -32));
  wxScrollWinEvent thumb(wxEVT_SCROLLWIN_THUMBTRACK, 5000, wxHORIZONTAL);
  m_canvas->GetEventHandler()->ProcessEvent(thumb);
  EXPECT_EQ(m_canvas->GetOrigin().x, m_canvas->GetImageArea().width - 1000);
  EXPECT_EQ(m_canvas->GetScrollPos(wxHORIZONTAL), 1000 - m_canvas->GetImageArea().width);
  m_canvas->SetOrigin(wxPoint(0, 0));

  // A band drawn beyond the bottom scrolls the page; its start keeps its
  // image point, so the redaction reaches below the first window.
  m_canvas->SetTool(ToolRedaction);
  m_canvas->MouseDown(1, W(100, 100));
  const wxPoint below(200, m_canvas->GetImageArea().GetBottom() + 70);
  m_canvas->MouseMove(below);
  ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_canvas->GetOrigin().y <= -100; }));
  m_canvas->MouseUp(1, below);
  ASSERT_EQ(m_canvas->GetAnnotations().size(), 1u);
  EXPECT_EQ(m_canvas->GetAnnotations()[0]->m_top, 100);
  EXPECT_GT(m_canvas->GetAnnotations()[0]->m_bottom, 400);
  m_canvas->SetOrigin(wxPoint(0, 0));
  // A 1-bit page shows its black square at 100 %.
  const wxBitmap shot = m_canvas->RenderForTest();
  EXPECT_EQ(Screen(shot, W(50, 50)), 0u);
  EXPECT_EQ(Screen(shot, W(80, 80)), 0xFFFFFFu);
}

struct EditCase {
  const char* name;
  int bits;
  std::function<bool(CLead&)> edit;
  int width, height;
  wxPoint probe;
  COLORREF expected;
};

TEST(ImageEdit, OperationsGivePagesOfTheExpectedSizeAndContent) {
  const std::vector<EditCase> cases = {
      // Turned clockwise: the square at (40..60, 40..60) of a 300 x 200
      // page moves to x = 200 - 60 .. 200 - 40.
      {"rotate colour", 24, [](CLead& c) { return RotateImage(c, 9000); }, 200, 300, {150, 50}, 0},
      {"rotate black and white",
       1,
       [](CLead& c) { return RotateImage(c, 9000); },
       200,
       300,
       {150, 50},
       0},
      {"trim", 24, [](CLead& c) { return TrimToRect(c, 30, 30, 40, 50); }, 40, 50, {15, 15}, 0},
      {"trim clipped to the page",
       8,
       [](CLead& c) { return TrimToRect(c, 250, 150, 100, 100); },
       50,
       50,
       {10, 10},
       0xFFFFFF},
      {"resize",
       24,
       [](CLead& c) { return ResizeImage(c, 150, 100, true); },
       150,
       100,
       {25, 25},
       0},
      {"black and white", 24, [](CLead& c) { return ToBlackAndWhite(c); }, 300, 200, {50, 50}, 0},
      {"greyscale", 24, [](CLead& c) { return ToGreyscale(c); }, 300, 200, {50, 50}, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLead lead;
    MakePage(lead, 300, 200, c.bits);
    EXPECT_TRUE(c.edit(lead));
    EXPECT_EQ(lead.GetImageWidth(), static_cast<float>(c.width));
    EXPECT_EQ(lead.GetImageHeight(), static_cast<float>(c.height));
    EXPECT_EQ(At(lead, c.probe.x, c.probe.y), c.expected);
  }
}

TEST(ImageEdit, DeskewStraightensAndDespeckleCleans) {
  // A page of horizontal bars turned by two degrees comes back straight:
  // its rows are again either mostly black or white.
  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(600, 400, 1), 0);
  lead.Fill(0xFFFFFF);
  img::CImage& image = lead.Engine().Image();
  for (int y = 40; y < 360; y += 40) {
    img::CRegion bar;
    bar.SetRect(600, 400, 50, y, 500, 6, 0);
    img::Fill(image, 0x000000, &bar);
  }
  lead.ImageChanged();
  ASSERT_EQ(lead.Rotate(200, 0, 0xFFFFFF), 0);
  auto darkestRow = [&] {
    int best = 0;
    for (int y = 0; y < 400; ++y) {
      int n = 0;
      for (int x = 0; x < 600; ++x) n += At(lead, x, y) == 0;
      best = std::max(best, n);
    }
    return best;
  };
  const int skewed = darkestRow();
  EXPECT_TRUE(DeskewImage(lead));
  EXPECT_EQ(lead.GetImageWidth(), 600.0f);
  EXPECT_EQ(lead.GetBitsPerPixel(), 1);
  EXPECT_GT(darkestRow(), skewed + 100);

  CLead specks;
  MakePage(specks, 100, 100, 1);
  {
    img::CRegion speck;
    speck.SetRect(100, 100, 10, 10, 1, 1, 0);
    img::Fill(specks.Engine().Image(), 0x000000, &speck);
  }
  specks.ImageChanged();
  EXPECT_TRUE(RemoveNoise(specks));
  EXPECT_EQ(At(specks, 10, 10), 0xFFFFFFu);
  EXPECT_EQ(At(specks, 50, 50), 0u);  // the square stays
}

}  // namespace
