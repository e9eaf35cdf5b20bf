// The preview pane on a real desktop: the page taken from the canvas with
// its stored annotations burned in (at once for colour pages, after the
// conversion to colour for the others), fitted, zoomed and cleared.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "platform/imaging/process.h"
#include "tests/platform/ui/gui_testing.h"
#include "tests/store/filing_store_testing.h"
#include "viewer/viewer_image_wnd.h"
#include "viewer/viewer_preview_wnd.h"

namespace fstest {
namespace {

namespace img = platform::imaging;

// The windowed part of the fixture: the toolkit and modal scripting.
struct GuiParts : quillary::testing::CGuiTest {
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  void TestBody() override {}
};

class PreviewTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_gui.Up();
    const LONG number = AddLocalDesktop("desk");
    m_root = OpenWithRoot(KIND_LOCAL_DESKTOP, number);
    m_item = AddItemRow(m_root.FolderNo, "page.tif");
    AnnotationItem redaction;
    redaction.Kind = ANNOTATION_REDACTION;
    redaction.Left = 10;
    redaction.Top = 10;
    redaction.Right = 40;
    redaction.Bottom = 30;
    redaction.Color = 0x0000FF;
    std::string line;
    FormatAnnotationLine(redaction, line);
    AnnRecord record;
    record.ItemNo = m_item;
    record.Lines = {line};
    ASSERT_TRUE(Db().WriteAnnotations(record));

    m_frame = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(0, 0), wxSize(420, 320));
    m_canvas = new CViewerImageWnd(m_frame);
    m_canvas->SetSize(0, 0, 200, 300);
    m_preview = new CViewerPreviewWnd(m_frame, m_canvas);
    m_preview->SetSize(200, 0, 200, 300);
    m_preview->SetDatabase(&Db());
    m_frame->Show();
    quillary::testing::RunFor(30);
  }
  void TearDown() override {
    m_frame->Destroy();
    quillary::testing::RunFor(20);
    m_gui.Down();
    StoreTest::TearDown();
  }
  void LoadPage(int bits) {
    CLead& c = m_canvas->GetImageCtrl();
    ASSERT_EQ(c.CreateBitmap(100, 150, 24), 0);
    c.Fill(0xFFFFFF);
    if (bits == 8) c.Grayscale(8);
    if (bits == 1) c.ConvertToBinary(1, 0xFFFFFF);
    ASSERT_EQ(c.GetBitsPerPixel(), bits);
  }
  COLORREF Source(int x, int y) {
    return img::PixelColour(m_preview->GetSourceCtrl().Engine().Image(), x, y);
  }

  GuiParts m_gui;
  FolderRecord m_root;
  LONG m_item = 0;
  wxFrame* m_frame = nullptr;
  CViewerImageWnd* m_canvas = nullptr;
  CViewerPreviewWnd* m_preview = nullptr;
};

TEST_F(PreviewTest, ColourPagesBurnAtOnceOthersAfterTheirConversion) {
  LoadPage(24);
  m_preview->SetItemNo(m_item);
  m_preview->LoadPage(1);
  EXPECT_TRUE(m_preview->AnnotationsBurned());
  EXPECT_EQ(Source(20, 20), 0x0000FFu);
  // The canvas's page itself keeps its pixels.
  EXPECT_EQ(img::PixelColour(m_canvas->GetImageCtrl().Engine().Image(), 20, 20), 0xFFFFFFu);
  // Fitted: 100 x 150 in 200 x 300.
  EXPECT_DOUBLE_EQ(m_preview->GetZoom(), 2.0);
  // The same key loads nothing again.
  m_preview->LoadPage(1);
  EXPECT_TRUE(m_preview->AnnotationsBurned());

  for (int bits : {8, 1}) {
    SCOPED_TRACE(bits);
    LoadPage(bits);
    m_preview->LoadPage(bits);
    EXPECT_FALSE(m_preview->AnnotationsBurned());
    ASSERT_TRUE(quillary::testing::RunUntil([&] { return m_preview->AnnotationsBurned(); }));
    EXPECT_GE(m_preview->GetSourceCtrl().GetBitsPerPixel(), 16);
    EXPECT_EQ(Source(20, 20), 0x0000FFu);
  }

  m_preview->ZoomBy(false);
  EXPECT_DOUBLE_EQ(m_preview->GetZoom(), 1.95);
  m_preview->Clear();
  EXPECT_EQ(m_preview->GetSourceCtrl().GetBitmap(), 0);
}

}  // namespace
}  // namespace fstest
