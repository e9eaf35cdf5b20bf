// Rectangles taken out of images and put back, the zoomed view of a window,
// RGB rows and per-pixel colour changes.
#include "platform/imaging/pixels.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/canvas.h"
#include "platform/imaging/process.h"
#include "platform/imaging/result.h"
#include "test_images.h"

namespace platform::imaging {
namespace {

using testing::MakeImage;

// Red is the lowest byte and blue the third, so 0x0000FF is pure red.
constexpr Colour kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF;

TEST(PixelRects, CopyKeepsPixelsPaletteAndResolution) {
  // At 1 bit, column 30 lies inside a byte and the 37-pixel rows end inside one, so the copy
  // cannot get by with moving whole bytes.
  for (int bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    CImage page = MakeImage(bits, 37, 23);
    CImage part;
    // Reaches past the right and bottom edges: clipped to the page.
    ASSERT_EQ(CopyRect(page, 30, 5, 20, 40, part), kOk);
    // 37 - 30 columns and 23 - 5 rows remain of the 20 x 40 asked for.
    EXPECT_EQ(part.Width(), 7);
    EXPECT_EQ(part.Height(), 18);
    EXPECT_EQ(part.Bits(), bits);
    // The two resolutions differ, so exchanged axes would show.
    EXPECT_EQ(part.XResolution(), 200);
    EXPECT_EQ(part.YResolution(), 300);
    EXPECT_EQ(part.Palette(), page.Palette());
    for (int y = 0; y < part.Height(); ++y)
      for (int x = 0; x < part.Width(); ++x)
        ASSERT_EQ(PixelColour(part, x, y), PixelColour(page, x + 30, y + 5)) << x << "," << y;
  }
}

TEST(PixelRects, CopyRefusesAnEmptyOrOutsideRectangle) {
  CImage page = MakeImage(8), part, none;
  // In turn: no width, a start to the right of the page, and a rectangle that ends at -4, before
  // the page begins. Clipping leaves nothing of any of them.
  EXPECT_EQ(CopyRect(page, 5, 5, 0, 4, part), kErrInvalidParameter);
  EXPECT_EQ(CopyRect(page, 40, 0, 5, 5, part), kErrInvalidParameter);
  EXPECT_EQ(CopyRect(page, -9, -9, 5, 5, part), kErrInvalidParameter);
  EXPECT_EQ(CopyRect(none, 0, 0, 5, 5, part), kErrNoImage);
  // The same output image went through all four refusals, so none of them may leave a partial
  // result behind.
  EXPECT_TRUE(part.Empty());
}

// A drawn part put back changes only its own rectangle, also where it hangs
// over the page's edge.
TEST(PixelRects, PasteWritesOnlyTheRectangleInside) {
  // The 1-bit part starts in the middle of a byte; the 8-bit one hangs over the right and bottom
  // edges (30 + 10 > 37, 18 + 8 > 23); the 24-bit one hangs over the left and top; the 4-bit one
  // lies wholly inside.
  struct Case {
    int bits, left, top;
  } cases[] = {{1, 4, 3}, {8, 30, 18}, {24, -3, -2}, {4, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits << " at " << c.left << "," << c.top);
    CImage page = MakeImage(c.bits, 37, 23);
    // Taken before the paste, as the reference for the pixels that must not change.
    CImage before(page);
    CImage part;
    ASSERT_EQ(CImage::Create(10, 8, c.bits, part), kOk);
    // With the page's palette, an index means the same colour in the part as in the page.
    part.SetPalette(page.Palette());
    {
      // The block ends the canvas's life before PasteRect reads the part.
      CImageCanvas canvas(part);
      canvas.FillRect({0, 0, 10, 8}, kBlack);
      canvas.FillRect({2, 2, 8, 6}, kWhite);
    }
    ASSERT_EQ(PasteRect(page, c.left, c.top, part), kOk);
    for (int y = 0; y < page.Height(); ++y)
      for (int x = 0; x < page.Width(); ++x) {
        const int px = x - c.left, py = y - c.top;
        const bool inside = px >= 0 && py >= 0 && px < 10 && py < 8;
        // For the part at (-3, -2), page pixel (0, 0) must show part pixel (3, 2), which lies in
        // the white rectangle.
        ASSERT_EQ(PixelColour(page, x, y),
                  inside ? PixelColour(part, px, py) : PixelColour(before, x, y))
            << x << "," << y;
      }
  }
}

TEST(PixelRects, PasteRefusesAnotherDepth) {
  CImage page = MakeImage(8), part = MakeImage(1, 5, 5);
  CImage before(page);
  // Besides the error code, the page must come out of the refusal without a single changed pixel.
  EXPECT_EQ(PasteRect(page, 0, 0, part), kErrInvalidParameter);
  EXPECT_EQ(testing::MaxDifference(page, before), 0);
}

// A page 40 x 30: white with a black square from (10, 10) to (20, 20).
CImage SquarePage(int bits, bool invertedPalette = false) {
  CImage page;
  CImage::Create(40, 30, bits, page);
  // Set before drawing, because a palette exchanged afterwards would recolour the pixels already
  // stored. Both palettes thus give the same visible page from opposite bits.
  if (invertedPalette) page.SetPalette({kWhite, kBlack});
  CImageCanvas canvas(page);
  canvas.FillRect({0, 0, 40, 30}, kWhite);
  // Right and bottom are exclusive: the last black pixel is (19, 19).
  canvas.FillRect({10, 10, 20, 20}, kBlack);
  // The return value is made while the canvas still exists, so the drawing is committed first
  // instead of being left to the canvas's end.
  canvas.Commit();
  return page;
}

TEST(ZoomedView, ProbePoints) {
  struct Probe {
    int x, y;
    Colour colour;
  };
  struct Case {
    const char* what;
    int bits;
    bool invertedPalette;  // index 0 white, 1 black
    double zoom;
    // A window may be larger than the zoomed page: at 0.5 the page covers 20 x 15 of the 40 x 40
    // window, and the probes at (25, 5) and (5, 25) expect white beyond it.
    int scrollX, scrollY, width, height;
    bool grey;
    std::vector<Probe> probes;
  } cases[] = {
      {"full size",
       1,
       false,
       1.0,
       0,
       0,
       50,
       40,
       false,
       {{5, 5, kWhite}, {10, 10, kBlack}, {19, 19, kBlack}, {20, 20, kWhite}, {45, 35, kWhite}}},
      {"scrolled",
       1,
       false,
       1.0,
       8,
       6,
       20,
       20,
       false,
       {{1, 1, kWhite}, {2, 4, kBlack}, {11, 13, kBlack}, {12, 14, kWhite}}},
      {"doubled and scrolled",
       24,
       false,
       2.0,
       15,
       15,
       30,
       30,
       false,
       {{4, 4, kWhite}, {5, 5, kBlack}, {24, 24, kBlack}, {25, 25, kWhite}}},
      {"page smaller than the window",
       8,
       false,
       0.5,
       0,
       0,
       40,
       40,
       false,
       {{2, 2, kWhite}, {7, 7, kBlack}, {25, 5, kWhite}, {5, 25, kWhite}}},
      {"halved grey keeps black black",
       1,
       false,
       0.5,
       0,
       0,
       20,
       15,
       true,
       {{1, 1, kWhite}, {6, 6, kBlack}, {9, 9, kBlack}, {12, 12, kWhite}}},
      {"halved grey of a white-on-zero palette",
       1,
       true,
       0.5,
       0,
       0,
       20,
       15,
       true,
       {{1, 1, kWhite}, {6, 6, kBlack}, {12, 12, kWhite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImage page = SquarePage(c.bits, c.invertedPalette);
    // Checks the drawn page itself first, so that a wrong probe below points to RenderView and not
    // to SquarePage.
    ASSERT_EQ(PixelColour(page, 15, 15), kBlack);
    ASSERT_EQ(PixelColour(page, 5, 5), kWhite);
    CImage view;
    ASSERT_EQ(RenderView(page, c.zoom, c.scrollX, c.scrollY, c.width, c.height, c.grey, view), kOk);
    ASSERT_EQ(view.Width(), c.width);
    ASSERT_EQ(view.Height(), c.height);
    // The view has 24 bits whatever the depth of the page.
    EXPECT_EQ(view.Bits(), 24);
    for (const Probe& p : c.probes)
      EXPECT_EQ(PixelColour(view, p.x, p.y), p.colour) << p.x << "," << p.y;
  }
}

TEST(ZoomedView, ReductionsAverageUnlessPixelsArePicked) {
  // A one-pixel checkerboard halved: grey (1 bit with grey) or the mean (colour).
  for (int bits : {1, 24}) {
    SCOPED_TRACE(bits);
    CImage page;
    ASSERT_EQ(CImage::Create(16, 16, bits, page), kOk);
    {
      CImageCanvas canvas(page);
      // Pixels with an even x + y are red, so every 2 x 2 block holds two red and two white ones.
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) canvas.SetPixel(x, y, (x + y) % 2 ? kWhite : kRed);
    }
    CImage view;
    ASSERT_EQ(RenderView(page, 0.5, 0, 0, 8, 8, true, view), kOk);
    const Colour c = PixelColour(view, 3, 3);
    if (bits == 1) {
      // The red drawn on a black-and-white page is black there.
      EXPECT_NEAR(static_cast<int>(c & 0xFF), 128, 40);
      EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);
    } else {
      // Red is 255 in both colours and stays so, while green averages 0 and 255 to about 128.
      EXPECT_NEAR(static_cast<int>(c & 0xFF), 255, 2);
      EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 128, 2);
    }
    // Picking pixels keeps them as they are.
    ASSERT_EQ(RenderView(page, 0.5, 0, 0, 8, 8, true, view, true), kOk);
    // Both coordinates of a picked pixel are even, so the whole view takes the colour of the red
    // squares; averaging would mix in white.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(PixelColour(view, x, y), PixelColour(page, x * 2, y * 2)) << x << "," << y;
  }
}

TEST(ZoomedView, ReusesTheWindowAndRefusesBadInput) {
  CImage page = SquarePage(1);
  CImage view;
  ASSERT_EQ(RenderView(page, 1.0, 0, 0, 30, 20, false, view), kOk);
  Pix* first = view.GetPix();
  ASSERT_EQ(RenderView(page, 0.5, 0, 0, 30, 20, true, view), kOk);
  // A view of the same size keeps its Pix even though zoom and grey have changed; the wider window
  // after it needs another size.
  EXPECT_EQ(view.GetPix(), first);
  ASSERT_EQ(RenderView(page, 1.0, 0, 0, 31, 20, false, view), kOk);
  EXPECT_EQ(view.Width(), 31);

  CImage none;
  EXPECT_EQ(RenderView(none, 1.0, 0, 0, 30, 20, false, view), kErrNoImage);
  EXPECT_EQ(RenderView(page, 0.0, 0, 0, 30, 20, false, view), kErrInvalidParameter);
  EXPECT_EQ(RenderView(page, 1.0, 0, 0, 0, 20, false, view), kErrInvalidParameter);
  // Scrolled by 400, the window lies wholly past the 40-pixel page. That is refused, unlike a
  // window that is only partly outside.
  EXPECT_EQ(RenderView(page, 1.0, 400, 0, 30, 20, false, view), kErrInvalidParameter);
}

TEST(RgbRows, EveryDepthThroughItsPalette) {
  for (int bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    CImage page = MakeImage(bits, 13, 7);
    // Rows wider than the picture: the bytes past it stay untouched.
    const int stride = 20 * 3;
    // The buffer holds 20 x 9 pixels for a 13 x 7 page, and the fill value reveals writes past the
    // picture. In the first row, bytes 0 to 38 are written and byte 39 must still be 0xAB.
    std::vector<std::uint8_t> rgb(stride * 9, 0xAB);
    ASSERT_EQ(CopyToRgb(page, rgb.data(), 20, 9, stride), kOk);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 20; ++x) {
        const std::uint8_t* p = &rgb[y * stride + x * 3];
        if (x >= 13 || y >= 7) {
          ASSERT_EQ(p[0], 0xAB);
          continue;
        }
        const Colour c = PixelColour(page, x, y);
        ASSERT_EQ(p[0], c & 0xFF) << x << "," << y;
        ASSERT_EQ(p[1], (c >> 8) & 0xFF);
        ASSERT_EQ(p[2], (c >> 16) & 0xFF);
      }
  }
  CImage page = MakeImage(8);
  std::uint8_t small[9];
  // Three pixels need 9 bytes, more than the stride of 6, so rows would overlap.
  EXPECT_EQ(CopyToRgb(page, small, 3, 1, 6), kErrInvalidParameter);
}

TEST(ColourChange, OnlyInsideTheRectangle) {
  CImage page = MakeImage(24, 20, 10);
  CImage before(page);
  // The channels are plain ints, so a callback may leave the range of a byte; the 300 tests that
  // the result is clamped and does not spill into blue.
  const RgbChange swap = [](int& r, int& g, int& b) {
    std::swap(r, b);
    g = 300;  // clamped to 255
  };
  ASSERT_EQ(ChangeColoursInRect(page, 15, -4, 10, 8, swap), kOk);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const Colour was = PixelColour(before, x, y), now = PixelColour(page, x, y);
      // Clipping to the 20 x 10 page leaves columns 15 to 19 and rows 0 to 3.
      if (x >= 15 && y < 4) {
        // For example, 0x332211 becomes 0x11FF33: red and blue trade places and green is full.
        ASSERT_EQ(now, ((was >> 16) & 0xFF) | 0xFF00 | ((was & 0xFF) << 16)) << x << "," << y;
      } else {
        ASSERT_EQ(now, was) << x << "," << y;
      }
    }
  CImage palette = MakeImage(8);
  // A pixel of an 8-bit page is only an index, and changing its palette entry would also recolour
  // pixels outside the rectangle.
  EXPECT_EQ(ChangeColoursInRect(palette, 0, 0, 5, 5, swap), kErrNotSupported);
}

}  // namespace
}  // namespace platform::imaging
