// Fonts, text extents of CP932 strings, gradient and 3-D drawing, XOR frames,
// system colours and metrics. Drawing goes to memory bitmaps, so nothing
// depends on what else is on the screen.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/text/cp932.h"
#include "platform/ui/draw.h"
#include "platform/ui/font.h"
#include "platform/ui/winuser.h"
#include "tests/platform/ui/gui_testing.h"

namespace {

using namespace platform::ui;

class Drawing : public quillary::testing::CGuiTest {
 protected:
  // The memory DC needs the toolkit, which the base fixture starts.
  void SetUp() override {
    CGuiTest::SetUp();
    m_bitmap.Create(200, 100, 24);
    m_memory = std::make_unique<wxMemoryDC>(m_bitmap);
    m_memory->SetBackground(*wxWHITE_BRUSH);
    m_memory->Clear();
  }
  void TearDown() override {
    m_memory.reset();
    CGuiTest::TearDown();
  }

  wxDC& Dc() { return *m_memory; }

  wxImage Image() {
    m_memory->SelectObject(wxNullBitmap);
    wxImage image = m_bitmap.ConvertToImage();
    m_memory->SelectObject(m_bitmap);
    return image;
  }

  static COLORREF Pixel(const wxImage& image, int x, int y) {
    return RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
  }

  wxBitmap m_bitmap;
  std::unique_ptr<wxMemoryDC> m_memory;
};

TEST_F(Drawing, WindowsFaceNamesMapToInstalledJapaneseFamilies) {
  const struct {
    const char* face;
    const char* family;
  } cases[] = {
      {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},
      {"MS UI Gothic", "IPAPGothic"},    {"ＭＳ ゴシック", "IPAGothic"},
      {"ＭＳ 明朝", "IPAMincho"},        {"ＭＳ Ｐ明朝", "IPAPMincho"},
      {"MS Shell Dlg", "IPAPGothic"},    {"No Such Face", "IPAPGothic"},
      {"DejaVu Sans", "DejaVu Sans"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.family, ResolveFontFamily(c.face)) << platform::text::ToUtf8Lossy(c.face);
  }
}

TEST_F(Drawing, FontSizesFollowTheSystemsHeightRules) {
  // "あ" is one em wide in these faces.
  const struct {
    wxFont font;
    int em;
  } cases[] = {
      {CreateFontByHeight(-16, "ＭＳ Ｐゴシック"), 16},
      {CreateFontByHeight(-24, "ＭＳ 明朝"), 24},
      {CreatePointFont(90, "ＭＳ Ｐゴシック"), 12},  // 9 pt at 96 dpi
      {CreatePointFont(120, "ＭＳ ゴシック"), 16},
  };
  for (const auto& c : cases) {
    Dc().SetFont(c.font);
    EXPECT_NEAR(c.em, GetTextExtent(Dc(), "あ").cx, 1) << c.em;
  }
  // Points become whole pixels rounded to the nearest, not cut: 8 pt at 96
  // dpi is 10.67 pixels, so 11.
  const struct {
    int tenthsOfPoint;
    int pixels;
  } kPoints[] = {{80, 11}, {90, 12}, {100, 13}, {110, 15}, {140, 19}};
  for (const auto& p : kPoints) {
    EXPECT_DOUBLE_EQ(CreateFontByHeight(-p.pixels, "ＭＳ Ｐゴシック").GetFractionalPointSize(),
                     CreatePointFont(p.tenthsOfPoint, "ＭＳ Ｐゴシック").GetFractionalPointSize())
        << p.tenthsOfPoint;
  }
  // A positive height is the cell: ascent plus descent.
  Dc().SetFont(CreateFontByHeight(20, "ＭＳ Ｐゴシック"));
  EXPECT_NEAR(20, Dc().GetCharHeight(), 1);
  EXPECT_EQ(96, GetLogPixelsY());
}

TEST_F(Drawing, TextExtentsOfJapaneseTextArePlausible) {
  Dc().SetFont(CreateFontByHeight(-16, "ＭＳ Ｐゴシック"));
  const SIZE kanji = GetTextExtent(Dc(), "書類の一覧");
  EXPECT_NEAR(5 * 16, kanji.cx, 8);
  EXPECT_GE(kanji.cy, 16);
  EXPECT_LE(kanji.cy, 16 * 3 / 2);
  // Half-width katakana are narrower than full-width ones.
  EXPECT_LT(GetTextExtent(Dc(), "ｼｮﾙｲ").cx, GetTextExtent(Dc(), "ショルイ").cx);
  // A lead byte at the end is not a character.
  EXPECT_EQ(kanji.cx, GetTextExtent(Dc(), std::string("書類の一覧") + "\x88").cx);
  // An empty text has no width and the font's height.
  EXPECT_EQ(0, GetTextExtent(Dc(), "").cx);
  EXPECT_EQ(Dc().GetCharHeight(), GetTextExtent(Dc(), "").cy);
}

TEST_F(Drawing, FittingTextNeverSplitsACharacter) {
  Dc().SetFont(CreatePointFont(90, "ＭＳ Ｐゴシック"));
  // Mixed: ASCII, double-byte characters (one with trail byte 0x5C) and
  // half-width katakana.
  const std::string title = "No.12 表示ソフト ﾃｽﾄ 請求書.pdf";
  const int whole = GetTextExtent(Dc(), title).cx;
  int previous = 0;
  for (int width = 0; width <= whole + 2; ++width) {
    SIZE fitted;
    const int bytes = GetTextFit(Dc(), title, width, &fitted);
    ASSERT_GE(bytes, previous);
    previous = bytes;
    // The prefix is whole characters.
    std::string out;
    ASSERT_EQ(platform::text::ConvResult::Ok,
              platform::text::Cp932ToUtf8(title.substr(0, bytes), out))
        << "split at byte " << bytes << " for width " << width;
    EXPECT_LE(fitted.cx, width);
    if (bytes < static_cast<int>(title.size())) {
      const int next = platform::text::IsLeadByte(static_cast<unsigned char>(title[bytes])) ? 2 : 1;
      EXPECT_GT(GetTextExtent(Dc(), title.substr(0, bytes + next)).cx, width);
    }
  }
  EXPECT_EQ(static_cast<int>(title.size()), previous);
}

TEST_F(Drawing, GradientRunsFromTheFirstColourToTheSecond) {
  const COLORREF top = RGB(247, 247, 255);
  const COLORREF bottom = RGB(40, 80, 160);
  FillGradientRect(Dc(), RECT{0, 0, 100, 100}, top, bottom, false);
  FillGradientRect(Dc(), RECT{100, 0, 200, 100}, top, bottom, true);
  const wxImage image = Image();
  auto near = [](COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= 6 &&
           std::abs(GetGValue(a) - GetGValue(b)) <= 6 && std::abs(GetBValue(a) - GetBValue(b)) <= 6;
  };
  EXPECT_TRUE(near(top, Pixel(image, 50, 0)));
  EXPECT_TRUE(near(bottom, Pixel(image, 50, 99)));
  EXPECT_TRUE(near(Pixel(image, 0, 50), Pixel(image, 99, 50)));  // constant across
  EXPECT_TRUE(near(top, Pixel(image, 100, 50)));
  EXPECT_TRUE(near(bottom, Pixel(image, 199, 50)));
  for (int y = 1; y < 100; ++y)
    ASSERT_LE(GetRValue(Pixel(image, 50, y)), GetRValue(Pixel(image, 50, y - 1)));
}

TEST_F(Drawing, ThreeDFramesColourTheirEdges) {
  const COLORREF light = RGB(255, 0, 0);
  const COLORREF dark = RGB(0, 0, 255);
  Draw3dRect(Dc(), RECT{10, 10, 50, 40}, light, dark);
  const wxImage image = Image();
  EXPECT_EQ(light, Pixel(image, 10, 10));               // top-left corner
  EXPECT_EQ(light, Pixel(image, 30, 10));               // top edge
  EXPECT_EQ(light, Pixel(image, 10, 25));               // left edge
  EXPECT_EQ(dark, Pixel(image, 49, 25));                // right edge
  EXPECT_EQ(dark, Pixel(image, 30, 39));                // bottom edge
  EXPECT_EQ(dark, Pixel(image, 10, 39));                // bottom-left belongs to the bottom
  EXPECT_EQ(RGB(255, 255, 255), Pixel(image, 30, 25));  // inside untouched
  EXPECT_EQ(RGB(255, 255, 255), Pixel(image, 50, 40));  // outside untouched
}

TEST_F(Drawing, XorFramesVanishWhenDrawnAgain) {
  auto* window = new wxFrame(nullptr, wxID_ANY, "frames");
  CXorFrames frames(window);
  const RECT band{20, 20, 80, 60};
  frames.XorRect(band);
  EXPECT_EQ(1u, frames.Frames().size());
  frames.XorRect(band);
  EXPECT_TRUE(frames.Frames().empty());

  // Drag frames move by erasing where they were.
  const RECT first{10, 10, 40, 30};
  const RECT moved{15, 12, 45, 32};
  frames.MoveRect(first, nullptr);
  frames.MoveRect(moved, &first);
  ASSERT_EQ(1u, frames.Frames().size());
  EXPECT_EQ(moved.left, frames.Frames()[0].rect.left);

  // Painted on top of the content, on the frame's outline only.
  frames.PaintFrames(Dc());
  const wxImage image = Image();
  int outline = 0;
  for (int x = moved.left; x < moved.right; ++x) {
    if (Pixel(image, x, moved.top) != RGB(255, 255, 255)) ++outline;
  }
  EXPECT_GT(outline, 0);
  EXPECT_EQ(RGB(255, 255, 255), Pixel(image, 30, 22));
  frames.Clear();
  EXPECT_TRUE(frames.Frames().empty());
}

TEST_F(Drawing, SystemColoursAndMetricsComeFromTheDisplay) {
  EXPECT_EQ(1280, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(1024, GetSystemMetrics(SM_CYSCREEN));
  for (int metric : {SM_CXVSCROLL, SM_CYHSCROLL, SM_CXICON, SM_CXSMICON, SM_CXDRAG}) {
    EXPECT_GT(GetSystemMetrics(metric), 0) << metric;
  }
  EXPECT_EQ(0, GetSystemMetrics(9999));
  // Window text and window background differ; both are theme colours.
  EXPECT_NE(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(0u, GetSysColor(-1));
}

}  // namespace
