// The pure rules of annotations on the canvas: drag modes by the edge
// bands, the resize minimum, the arrow's corner, the zoom steps and the
// links a double click may open.
#include <gtest/gtest.h>

#include "viewer/annotation_wnd.h"
#include "viewer/viewer_image_wnd.h"

namespace {

TEST(AnnotationRules, DragModeByEdgeBands) {
  struct Case {
    int x, y, mode;
  } cases[] = {{0, 0, 1},   {11, 11, 1}, {99, 0, 2},  {0, 59, 3},
               {99, 59, 4}, {50, 30, 0}, {12, 12, 0}, {50, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(AnnotationDragMode(100, 60, c.x, c.y), c.mode) << c.x << "," << c.y;
}

TEST(AnnotationRules, ResizingStopsAtSeventeenPixels) {
  const CanvasRectI r{100, 100, 200, 160};
  EXPECT_EQ(ResizeByCorner(r, 1, 500, 500), (CanvasRectI{183, 143, 200, 160}));
  EXPECT_EQ(ResizeByCorner(r, 2, 0, 500), (CanvasRectI{100, 143, 117, 160}));
  EXPECT_EQ(ResizeByCorner(r, 3, 500, 0), (CanvasRectI{183, 100, 200, 117}));
  EXPECT_EQ(ResizeByCorner(r, 4, 0, 0), (CanvasRectI{100, 100, 117, 117}));
  EXPECT_EQ(ResizeByCorner(r, 4, 250, 300), (CanvasRectI{100, 100, 250, 300}));
}

TEST(AnnotationRules, ArrowCornerFromTheEndPoint) {
  struct Case {
    int ex, ey, direction;
  } cases[] = {{0, 0, 1},   {20, 0, 2}, {0, 20, 3}, {20, 20, 4}, {10, 20, 4},  // straight below
               {10, 0, 2},                                                     // straight above
               {0, 10, 3},                                                     // straight left
               {20, 10, 4},                                                    // straight right
               {10, 10, 0}};
  for (const Case& c : cases) EXPECT_EQ(ArrowDirection(10, 10, c.ex, c.ey), c.direction);
}

TEST(AnnotationRules, ZoomSteps) {
  EXPECT_EQ(ZoomStepPercent(1), 5);
  EXPECT_EQ(ZoomStepPercent(2), 10);
  EXPECT_EQ(ZoomStepPercent(20), 100);
  EXPECT_EQ(ZoomStepPercent(41), 210);
  EXPECT_EQ(ZoomStepPercent(55), 400);
  EXPECT_EQ(ZoomStepPercent(60), 800);
  EXPECT_EQ(ZoomStepPercent(61), 5);
  EXPECT_DOUBLE_EQ(NextZoomStep(1.0, true), 1.05);
  EXPECT_DOUBLE_EQ(NextZoomStep(1.0, false), 0.95);
  EXPECT_DOUBLE_EQ(NextZoomStep(8.0, true), 8.0);
  EXPECT_DOUBLE_EQ(NextZoomStep(0.05, false), 0.05);
  EXPECT_DOUBLE_EQ(NextZoomStep(0.333, true), 0.35);
  EXPECT_DOUBLE_EQ(GreyThresholdForDpi(600), 0.65);
  EXPECT_DOUBLE_EQ(GreyThresholdForDpi(200), 1.0);
}

TEST(AnnotationRules, OnlySafeLinksOpen) {
  const std::string folder = "Z:\\home\\u\\desk\\folder\\";
  struct Case {
    const char* text;
    bool opens;
    const char* target;
  } cases[] = {
      {"http://example.com/a", true, "http://example.com/a"},
      {" HTTPS://example.com ", true, "HTTPS://example.com"},
      {"mailto:a@example.com", true, "mailto:a@example.com"},
      {"資料.pdf", true, "Z:\\home\\u\\desk\\folder\\資料.pdf"},
      {"sub/表.txt", true, "Z:\\home\\u\\desk\\folder\\sub\\表.txt"},
      {"file:///etc/passwd", false, ""},
      {"javascript:alert(1)", false, ""},
      {"C:\\Windows\\notepad.txt", false, ""},
      {"\\\\server\\share\\a.txt", false, ""},
      {"/etc/passwd.txt", false, ""},
      {"..\\other\\a.txt", false, ""},
      {"tool.exe", false, ""},
      {"run.sh", false, ""},
      {"noextension", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string target;
    EXPECT_EQ(ResolveAnnotationLink(c.text, folder, target), c.opens) << c.text;
    EXPECT_EQ(target, c.target) << c.text;
  }
  // A folder given without its closing backslash whose last character ends
  // in the byte of a backslash (表 is 0x95 0x5C) still gets its separator.
  std::string target;
  EXPECT_TRUE(ResolveAnnotationLink("a.txt", "Z:\\desk\\表", target));
  EXPECT_EQ("Z:\\desk\\表\\a.txt", target);
}

}  // namespace
