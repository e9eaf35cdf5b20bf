// The size a stored thumbnail is drawn at in the viewer's strip.
#include <gtest/gtest.h>

#include "viewer/viewer_thumb_pane.h"

namespace {

TEST(ViewerThumbFit, StaysInsideTheEntryWhateverTheShape) {
  struct Case {
    int w, h, outW, outH;
  } cases[] = {
      {314, 100, 157, 50},  // wide: the width limit
      {100, 314, 50, 157},  // tall: the height limit
      {120, 80, 120, 80},   // small enough: unchanged
      {1000, 2, 157, 3},    // a thin strip keeps 3 pixels and stays 157 wide
      {2, 1000, 3, 157},   {1, 1, 3, 3}, {0, 10, 97, 97},  // no size: the empty box
  };
  for (const Case& c : cases) {
    const wxSize size = CViewerThumbPane::FitThumbSize(c.w, c.h);
    EXPECT_EQ(c.outW, size.x) << c.w << "x" << c.h;
    EXPECT_EQ(c.outH, size.y) << c.w << "x" << c.h;
  }
}

}  // namespace
