// The canvas shows a page wholly in view from a reduction made once per
// page and zoom, possibly by the read-ahead on its own thread: the picture
// must stay the one a reduction at every repaint gives, and a reduction
// made for another page, size or zoom must never be shown.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/imaging/canvas.h"
#include "platform/imaging/format.h"
#include "platform/imaging/io.h"
#include "platform/imaging/result.h"
#include "platform/imaging/process.h"
#include "tests/platform/ui/gui_testing.h"
#include "viewer/image_edit.h"
#include "viewer/viewer_image_wnd.h"

namespace {

namespace img = platform::imaging;
using quillary::testing::CGuiTest;
using quillary::testing::RunFor;

// A page of `bits` with stripes and a gradient, so that a reduction that
// averages differs from one that picks and from any shifted picture.
void MakePage(CLead& lead, int width, int height, int bits) {
  ASSERT_EQ(lead.CreateBitmap(static_cast<float>(width), static_cast<float>(height), 24), 0);
  {
    img::CImageCanvas draw(lead.Engine().Image());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int v = ((x / 3 + y / 5) % 2) ? (x * 255 / width) : 255 - (y * 255 / height);
        draw.SetPixel(x, y, static_cast<COLORREF>(v | ((x * 7 % 256) << 8) | ((y % 256) << 16)));
      }
    draw.Commit();
  }
  if (bits == 8) img::ToGreyscale(lead.Engine().Image());
  if (bits == 1) img::ToBinary(lead.Engine().Image());
  lead.ImageChanged();
}

class CanvasFittedViewTest : public CGuiTest {
 protected:
  void SetUp() override {
    CGuiTest::SetUp();
    m_frame = new wxFrame(nullptr, wxID_ANY, "canvas", wxPoint(0, 0), wxSize(420, 320));
    m_canvas = new CViewerImageWnd(m_frame);
    m_frame->Show();
    m_canvas->SetSize(0, 0, 400, 300);
    RunFor(50);
  }
  void TearDown() override {
    m_frame->Destroy();
    RunFor(20);
    CGuiTest::TearDown();
  }
  // The page as the canvas shows it, and as a reduction of the page at the
  // canvas's zoom and scroll position made afresh shows it.
  // The page's area within the client area (the scroll bars can take
  // some of it once the page is larger than the window).
  wxRect Visible() {
    return m_canvas->GetImageArea().Intersect(wxRect(m_canvas->GetClientSize()));
  }
  wxImage Shown() {
    const wxImage shot = m_canvas->RenderForTest().ConvertToImage();
    return shot.GetSubImage(Visible());
  }
  wxImage Expected() {
    const wxRect area = m_canvas->GetImageArea();
    img::CImage page = m_canvas->GetImageCtrl().Engine().Image();
    img::CImage view;
    wxImage out(area.width, area.height, false);
    EXPECT_EQ(RenderViewport(page, m_canvas->GetZoom(), -m_canvas->GetOrigin().x,
                             -m_canvas->GetOrigin().y, area.width, area.height, false, view),
              0);
    ViewportToWx(view, out);
    return out.GetSubImage(wxRect(Visible().GetSize()));
  }
  static bool Same(const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
  }

  wxFrame* m_frame = nullptr;
  CViewerImageWnd* m_canvas = nullptr;
};

TEST_F(CanvasFittedViewTest, FittedPageShowsTheSamePixelsAsAReductionAtEachRepaint) {
  m_canvas->SetGreyView(false);  // black and white picked here, not the grey reduction
  for (int bits : {24, 8, 1}) {
    for (const wxSize page : {wxSize(1237, 1751), wxSize(1000, 300), wxSize(333, 999)}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, " << page.x << "x" << page.y);
      MakePage(m_canvas->GetImageCtrl(), page.x, page.y, bits);
      m_canvas->ShowImage();
      ASSERT_LT(m_canvas->GetZoom(), 1.0);
      EXPECT_TRUE(Same(Shown(), Expected()));
      EXPECT_TRUE(Same(Shown(), Expected()));  // the kept reduction again
      // An edit of the page shows at once, not the reduction kept from before.
      m_canvas->GetImageCtrl().Invert();
      EXPECT_TRUE(Same(Shown(), Expected()));
      // Zoomed in past the window and scrolled: the part in view, reduced afresh.
      m_canvas->LayoutImage(0.5, false, 0, 0);
      m_canvas->SetOrigin(wxPoint(-37, -23));
      EXPECT_TRUE(Same(Shown(), Expected()));
    }
  }
}

TEST_F(CanvasFittedViewTest, ReductionMadeOnAnotherThreadIsShownOnlyForItsPageAndZoom) {
  for (int bits : {24, 8}) {
    SCOPED_TRACE(bits);
    CLead source;
    MakePage(source, 1240, 1754, bits);
    // Made away from the window's thread, as the read-ahead does, from its own copy.
    const FittedViewMaker maker = m_canvas->MakeFittedViewMaker();
    ASSERT_TRUE(maker);
    img::CImage copy = source.Engine().Image();
    CFittedView fitted;
    std::thread([&] { maker(copy, fitted); }).join();
    ASSERT_FALSE(fitted.view.Empty());

    MakePage(m_canvas->GetImageCtrl(), 1240, 1754, bits);
    m_canvas->ShowImage();
    EXPECT_DOUBLE_EQ(fitted.zoom, m_canvas->GetZoom());
    const wxImage expected = Expected();
    CFittedView handed = fitted;
    m_canvas->AdoptFittedView(std::move(handed));
    EXPECT_TRUE(Same(Shown(), expected));

    // One made for another zoom or another page size is not taken.
    CFittedView otherZoom = fitted;
    otherZoom.zoom *= 0.5;
    otherZoom.view = img::CImage();
    MakePage(source, 100, 100, 24);
    otherZoom.view = source.Engine().Image();
    m_canvas->AdoptFittedView(std::move(otherZoom));
    EXPECT_TRUE(Same(Shown(), expected));
    CFittedView otherPage = fitted;
    otherPage.view = source.Engine().Image();
    otherPage.pageWidth += 1;
    m_canvas->AdoptFittedView(std::move(otherPage));
    EXPECT_TRUE(Same(Shown(), expected));
  }
  // In browse view the canvas shows nothing: no reduction is made for it.
  m_canvas->m_browseView = true;
  EXPECT_FALSE(m_canvas->MakeFittedViewMaker());
}

// A large JPEG is held undecoded at full size until a view needs it; a view
// that reduces it is made from a reduced decode and leaves it so, and looks
// as the same view of the fully decoded page does. A view at full size
// decodes it.
TEST(DeferredPageViewTest, AReducedViewOfALargeJpegWaitsForNoFullDecode) {
  img::CImage page;
  ASSERT_EQ(img::kOk, img::CImage::Create(2000, 1500, 24, page));
  {
    // Soft gradients and large blocks: picks from a reduced decode and from
    // the full one land on nearly the same colours.
    img::CImageCanvas draw(page);
    for (int y = 0; y < 1500; ++y)
      for (int x = 0; x < 2000; ++x) {
        const int block = ((x / 250 + y / 250) % 2) ? 60 : 0;
        draw.SetPixel(x, y, static_cast<COLORREF>((x * 180 / 2000 + block) |
                                                  ((y * 180 / 1500) << 8) | ((120 + block) << 16)));
      }
    draw.Commit();
  }
  std::vector<std::uint8_t> jpeg;
  ASSERT_EQ(img::kOk, img::SaveMemory(page, img::kFormatJpeg, 24, 2, jpeg));

  struct Case {
    double zoom;
    bool pickOnly;
    bool staysDeferred;
  };
  for (const Case c : {Case{0.2, true, true}, Case{0.2, false, true}, Case{0.4, false, true},
                       Case{0.05, false, true}, Case{0.8, false, false}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << (c.pickOnly ? " picked" : ""));
    img::CImage deferred, decoded;
    ASSERT_EQ(img::kOk, img::LoadMemory(jpeg.data(), jpeg.size(), 0, 1, deferred));
    ASSERT_TRUE(deferred.IsDeferred());
    ASSERT_EQ(img::kOk, img::LoadMemory(jpeg.data(), jpeg.size(), 0, 1, decoded));
    ASSERT_EQ(img::kOk, decoded.Materialise());
    const int w = static_cast<int>(2000 * c.zoom), h = static_cast<int>(1500 * c.zoom);
    img::CImage view, expected;
    ASSERT_EQ(0, RenderViewport(deferred, c.zoom, 0, 0, w, h, false, view, c.pickOnly));
    ASSERT_EQ(0, RenderViewport(decoded, c.zoom, 0, 0, w, h, false, expected, c.pickOnly));
    EXPECT_EQ(c.staysDeferred, deferred.IsDeferred());
    ASSERT_EQ(expected.Width(), view.Width());
    ASSERT_EQ(expected.Height(), view.Height());
    wxImage a(w, h, false), b(w, h, false);
    ViewportToWx(view, a);
    ViewportToWx(expected, b);
    // Along the blocks' 7 upright and 5 level inner edges colours may
    // differ within two pixels; everything else matches closely.
    long long far = 0, total = 0;
    for (int i = 0; i < w * h * 3; ++i) {
      const int d = std::abs(a.GetData()[i] - b.GetData()[i]);
      total += d;
      far += d > 24 ? 1 : 0;
    }
    EXPECT_LT(static_cast<double>(total) / (w * h * 3), 3.0);
    EXPECT_LT(far, 3LL * 2 * 2 * (7 * h + 5 * w));
  }
}

}  // namespace
