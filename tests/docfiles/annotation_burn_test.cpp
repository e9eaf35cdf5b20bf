// Annotations burned into page images: the pixels each kind leaves on
// colour, grey and black-and-white pages, scaling, the move of a lost
// annotation to the centre and the text's font height.
#include "docfiles/annotation_burn.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/imaging/process.h"

namespace {

namespace img = platform::imaging;

// A white page of `bits` (1, 8 or 24) at 200 dpi with a black square at
// (100, 40)-(120, 60).
void MakePage(CLead& lead, int bits) {
  ASSERT_EQ(lead.CreateBitmap(200, 100, 24), 0);
  lead.Fill(0xFFFFFF);
  lead.SetXResolution(200);
  lead.SetYResolution(200);
  img::CImage& image = lead.Engine().Image();
  {
    img::CRegion region;
    region.SetRect(200, 100, 100, 40, 20, 20, 0);
    img::Fill(image, 0x000000, &region);
  }
  if (bits == 8) {
    ASSERT_EQ(img::ToGreyscale(image), 0);
  }
  if (bits == 1) {
    ASSERT_EQ(img::ToBinary(image), 0);
  }
  lead.ImageChanged();
}

COLORREF At(CLead& lead, int x, int y) { return img::PixelColour(lead.Engine().Image(), x, y); }

AnnotationItem Item(LONG kind, LONG left, LONG top, LONG right, LONG bottom, COLORREF colour) {
  AnnotationItem item;
  item.Kind = kind;
  item.Left = left;
  item.Top = top;
  item.Right = right;
  item.Bottom = bottom;
  item.Color = colour;
  item.BackColor = 0xFFFFFF;
  item.FontSize = 160;
  item.Font.lfWeight = 400;
  item.Font.lfCharSet = 128;
  std::strcpy(item.Font.lfFaceName, "ＭＳ 明朝");
  return item;
}

struct Probe {
  int x, y;
  COLORREF expected;
};

struct BurnCase {
  const char* name;
  int bits;
  AnnotationItem item;
  float scale;
  std::vector<Probe> probes;
};

TEST(AnnotationBurn, KindsLeaveTheExpectedPixels) {
  const COLORREF yellow = 0x00FFFF, red = 0x0000FF, white = 0xFFFFFF, black = 0;
  const std::vector<BurnCase> cases = {
      {"redaction on colour",
       24,
       Item(ANNOTATION_REDACTION, 10, 10, 50, 40, red),
       1.0f,
       {{20, 20, red}, {49, 39, red}, {50, 40, white}, {60, 60, white}}},
      // The tint keeps the black square black and turns white yellow.
      {"highlight over black on colour",
       24,
       Item(ANNOTATION_HIGHLIGHT, 90, 30, 130, 70, yellow),
       1.0f,
       {{95, 35, yellow}, {110, 50, black}, {135, 50, white}}},
      {"redaction at half scale",
       24,
       Item(ANNOTATION_REDACTION, 20, 20, 60, 60, red),
       0.5f,
       {{12, 12, red}, {29, 29, red}, {31, 31, white}}},
      // Wholly outside: drawn at the centre with its size.
      {"lost annotation drawn at the centre",
       24,
       Item(ANNOTATION_REDACTION, 1000, 1000, 1020, 1010, red),
       1.0f,
       {{91, 46, red}, {109, 54, red}, {85, 50, white}}},
      {"redaction on grey",
       8,
       Item(ANNOTATION_REDACTION, 10, 10, 50, 40, black),
       1.0f,
       {{20, 20, black}, {60, 60, white}}},
      {"highlight over black on grey",
       8,
       Item(ANNOTATION_HIGHLIGHT, 90, 30, 130, 70, 0x808080),
       1.0f,
       {{95, 35, 0x808080}, {110, 50, black}}},
      {"redaction on black and white",
       1,
       Item(ANNOTATION_REDACTION, 10, 10, 50, 40, black),
       1.0f,
       {{20, 20, black}, {60, 60, white}}},
      {"white redaction hides black on black and white",
       1,
       Item(ANNOTATION_REDACTION, 95, 35, 125, 65, white),
       1.0f,
       {{110, 50, white}}},
  };
  for (const BurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLead lead;
    MakePage(lead, c.bits);
    EXPECT_EQ(lead.GetBitsPerPixel(), c.bits);
    EXPECT_EQ(DrawAnnotationOnImage(lead, c.item, c.scale), 1);
    EXPECT_EQ(lead.GetBitsPerPixel(), c.bits);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(At(lead, p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
    }
  }
}

TEST(AnnotationBurn, EmptyRectanglesDrawNothing) {
  CLead lead;
  MakePage(lead, 24);
  // Collapses to zero height at the scale, and a reversed one.
  EXPECT_EQ(DrawAnnotationOnImage(lead, Item(ANNOTATION_REDACTION, 10, 10, 50, 11, 0), 0.5f), 0);
  EXPECT_EQ(DrawAnnotationOnImage(lead, Item(ANNOTATION_REDACTION, 50, 10, 10, 40, 0), 1.0f), 0);
  EXPECT_EQ(At(lead, 20, 10), 0xFFFFFFu);
  CLead empty;
  EXPECT_EQ(DrawAnnotationOnImage(empty, Item(ANNOTATION_REDACTION, 0, 0, 5, 5, 0), 1.0f), 0);
}

int CountNot(CLead& lead, int l, int t, int r, int b, COLORREF colour) {
  int n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) n += At(lead, x, y) != colour;
  return n;
}

TEST(AnnotationBurn, ArrowsByHeadCorner) {
  // Head at the top-left: the tip at (18, 18) of the box (10,10)-(90,90)
  // inset by 8, the shaft through the middle; an unknown corner draws
  // nothing.
  for (LONG option : {1, 2, 3, 4, 0, 5}) {
    SCOPED_TRACE(option);
    CLead lead;
    MakePage(lead, 24);
    AnnotationItem arrow = Item(ANNOTATION_ARROW, 10, 10, 90, 90, 0x0000FF);
    arrow.Option = option;
    arrow.LineWidth = 3;
    EXPECT_EQ(DrawAnnotationOnImage(lead, arrow, 1.0f), 1);
    const int marked = CountNot(lead, 0, 0, 100, 100, 0xFFFFFF);
    if (option < 1 || option > 4) {
      EXPECT_EQ(marked, 0);
      continue;
    }
    EXPECT_GT(marked, 100);
    EXPECT_EQ(At(lead, 50, 50), 0x0000FFu);  // the shaft crosses the centre
    const int tipX = (option == 1 || option == 3) ? 18 : 81;
    const int tipY = (option == 1 || option == 2) ? 18 : 81;
    EXPECT_GT(CountNot(lead, tipX - 2, tipY - 2, tipX + 3, tipY + 3, 0xFFFFFF), 0);
    // Nothing outside the inset box.
    EXPECT_EQ(CountNot(lead, 0, 0, 100, 14, 0xFFFFFF) + CountNot(lead, 0, 86, 100, 100, 0xFFFFFF),
              0);
  }
}

TEST(AnnotationBurn, TextBoxFillsFramesAndWrites) {
  CLead lead;
  MakePage(lead, 24);
  AnnotationItem box = Item(ANNOTATION_TEXT_BOX, 4, 4, 96, 96, 0x000000);
  box.BackColor = 0xC0C0C0;
  box.Option = 1;
  box.Text = "会議";  // one line of 42-pixel characters at 200 dpi
  EXPECT_EQ(DrawAnnotationOnImage(lead, box, 1.0f), 1);
  EXPECT_EQ(At(lead, 4, 4), 0u);    // frame
  EXPECT_EQ(At(lead, 95, 95), 0u);  // frame
  EXPECT_EQ(At(lead, 90, 90), 0xC0C0C0u);
  // Text in the first line; the lower part stays background.
  const int ink = CountNot(lead, 5, 5, 95, 40, 0xC0C0C0);
  EXPECT_GT(ink, 20);
  EXPECT_EQ(CountNot(lead, 5, 80, 95, 95, 0xC0C0C0), 0);

  // The URL keeps the page under it and writes in its colour.
  CLead url;
  MakePage(url, 24);
  AnnotationItem link = Item(ANNOTATION_URL_TEXT, 4, 4, 96, 60, 0xFF0000);
  link.Text = "http://a.example/";
  link.Font.lfUnderline = 1;
  EXPECT_EQ(DrawAnnotationOnImage(url, link, 1.0f), 1);
  int blue = 0;
  for (int y = 4; y < 60; ++y)
    for (int x = 4; x < 96; ++x) blue += At(url, x, y) == 0xFF0000u;
  EXPECT_GT(blue, 10);
  EXPECT_EQ(At(url, 90, 55), 0xFFFFFFu);
}

TEST(AnnotationBurn, BoldTextHasMoreInk) {
  auto ink = [](LONG weight) {
    CLead lead;
    MakePage(lead, 24);
    AnnotationItem box = Item(ANNOTATION_TEXT_BOX, 0, 0, 200, 60, 0);
    box.Text = "会議資料";
    box.Font.lfWeight = weight;
    DrawAnnotationOnImage(lead, box, 1.0f);
    return CountNot(lead, 0, 0, 200, 60, 0xFFFFFF);
  };
  EXPECT_GT(ink(700), ink(400));
}

TEST(AnnotationBurn, FontHeightFollowsResolutionAndScale) {
  // 0.5 x 200 / 96 x 160 = 166.6 tenths, and the point font 0.96 of it.
  EXPECT_EQ(AnnotationFontTenths(160, 200, 0.5f), 166);
  EXPECT_EQ(static_cast<int>(AnnotationFontTenths(160, 200, 0.5f) * 0.96), 159);
  EXPECT_EQ(AnnotationFontTenths(160, 96, 1.0f), 160);
  EXPECT_EQ(AnnotationFontTenths(80, 400, 1.0f), 333);
}

}  // namespace
