// Annotations burned into real page files the way the PDF conversion and
// printing take them: the page file loaded by the imaging control, raised to
// 24 bits, each annotation drawn in and the result saved as a 24-bit bitmap.
// The saved file must hold the page's own content as well as the
// annotations, for every kind of page file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docfiles/annotation_burn.h"
#include "docfiles/lead_ctrl.h"
#include "platform/imaging/io.h"
#include "platform/imaging/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace img = platform::imaging;
using quillary::testing::CTempFolder;

constexpr COLORREF kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kYellow = 0x00FFFF;

// A page of 600 x 400 pixels at `dpi`: white with a black square at
// (300, 100)-(360, 160) and a black rule at (50, 300)-(550, 310), saved in
// `format` at `bits`.
void WritePage(const std::string& win, int bits, int dpi, short format) {
  CLead lead;
  ASSERT_EQ(lead.CreateBitmap(600, 400, 24), 0);
  lead.Fill(kWhite);
  img::CImage& image = lead.Engine().Image();
  for (const img::CanvasRect& r : {img::CanvasRect{300, 100, 360, 160}, {50, 300, 550, 310}}) {
    img::CRegion region;
    region.SetRect(600, 400, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
    ASSERT_EQ(img::Fill(image, kBlack, &region), 0);
  }
  if (bits == 8) {
    ASSERT_EQ(img::ToGreyscale(image), 0);
  } else if (bits == 1) {
    ASSERT_EQ(img::ToBinary(image), 0);
  }
  lead.SetXResolution(static_cast<short>(dpi));
  lead.SetYResolution(static_cast<short>(dpi));
  lead.ImageChanged();
  ASSERT_EQ(lead.SaveImageFile(win.c_str(), format, static_cast<short>(bits), 90, 0), 0);
}

AnnotationItem Item(LONG kind, LONG left, LONG top, LONG right, LONG bottom, COLORREF colour,
                    const char* text = "") {
  AnnotationItem item;
  item.Kind = kind;
  item.Left = left;
  item.Top = top;
  item.Right = right;
  item.Bottom = bottom;
  item.Color = colour;
  item.BackColor = kWhite;
  item.FontSize = 160;
  item.Font.lfWeight = 700;
  item.Font.lfCharSet = 128;
  std::strcpy(item.Font.lfFaceName, "ＭＳ ゴシック");
  item.Text = text;
  return item;
}

// Within `slack` on every channel (JPEG pages are not exact).
bool Near(COLORREF a, COLORREF b, int slack) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > slack || d < -slack) return false;
  }
  return true;
}

TEST(BurnIntoPageFiles, SavedBitmapKeepsThePageAndShowsTheAnnotations) {
  struct Page {
    const char* name;
    int bits, dpi;
    short format;
    int slack;
  } pages[] = {
      {"page.tif", 1, 300, 29, 0},    // black and white, group 4 TIFF
      {"page.png", 8, 200, 75, 0},    // grey PNG
      {"page.jpg", 24, 300, 10, 24},  // colour JPEG
      {"page.bmp", 1, 96, 6, 0},      // black and white bitmap
  };
  const std::vector<AnnotationItem> items = {
      Item(ANNOTATION_REDACTION, 40, 40, 140, 120, kRed),
      // The tint leaves the square black and the white around it yellow.
      Item(ANNOTATION_HIGHLIGHT, 280, 80, 380, 180, kYellow),
      Item(ANNOTATION_TEXT_BOX, 400, 200, 590, 280, kBlack, "確認済み"),
  };
  struct Probe {
    int x, y;
    COLORREF colour;
  } probes[] = {
      {60, 60, kRed},      {139, 119, kRed},   {330, 130, kBlack}, {285, 85, kYellow},
      {375, 175, kYellow}, {100, 305, kBlack}, {540, 305, kBlack}, {20, 20, kWhite},
      {200, 200, kWhite},  {590, 390, kWhite},
  };
  CTempFolder folder("burnfile");
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    const std::string source = folder.Win(page.name);
    WritePage(source, page.bits, page.dpi, page.format);

    CLead lead;
    ASSERT_EQ(lead.LoadImageFile(source.c_str(), 0, 1, 1), 0);
    ASSERT_EQ(lead.ConvertColorDepth(24, 4, 0, 0), 0);
    for (const AnnotationItem& item : items) EXPECT_EQ(DrawAnnotationOnImage(lead, item, 1.0f), 1);
    const std::string burnt = folder.Win("ANNTMP.BMP");
    ASSERT_EQ(lead.SaveImageFile(burnt.c_str(), 6, 24, 0, 0), 0);

    img::CImage saved;
    ASSERT_EQ(img::LoadFile(folder.Posix("ANNTMP.BMP"), 0, 0, saved), 0);
    EXPECT_EQ(saved.Width(), 600);
    EXPECT_EQ(saved.Height(), 400);
    EXPECT_EQ(saved.Bits(), 24);
    EXPECT_EQ(saved.XResolution(), page.dpi);
    for (const Probe& p : probes) {
      const COLORREF got = img::PixelColour(saved, p.x, p.y);
      EXPECT_TRUE(Near(got, p.colour, page.slack))
          << "at " << p.x << "," << p.y << ": " << std::hex << got << " for " << p.colour;
    }
    // The text was written: its box holds dark pixels beside its white.
    int dark = 0;
    for (int y = 200; y < 280; ++y)
      for (int x = 400; x < 590; ++x) dark += Near(img::PixelColour(saved, x, y), kBlack, 96);
    EXPECT_GT(dark, 50);
  }
}

}  // namespace
