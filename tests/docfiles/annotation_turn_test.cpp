// Annotations follow their page through turns of any angle.
#include "docfiles/annotation_turn.h"

#include <gtest/gtest.h>

namespace {

AnnotationItem Item(LONG kind, LONG l, LONG t, LONG r, LONG b, LONG option = 0) {
  AnnotationItem item;
  item.Kind = kind;
  item.Left = l;
  item.Top = t;
  item.Right = r;
  item.Bottom = b;
  item.Option = option;
  return item;
}

std::vector<LONG> Box(const AnnotationItem& item) {
  return {item.Left, item.Top, item.Right, item.Bottom, item.Option};
}

// A 300 x 200 page with a mark in its top right corner and an arrow in its
// bottom left pointing up and left (corner 1).
TEST(AnnotationTurn, QuarterTurnsMoveTheMarkAndTheArrowsTip) {
  struct Case {
    int hundredths;
    int width, height;
    std::vector<LONG> mark, arrow;
  } cases[] = {
      {9000, 200, 300, {170, 250, 190, 290, 0}, {10, 20, 50, 60, 2}},
      {18000, 300, 200, {10, 170, 50, 190, 0}, {240, 10, 280, 50, 4}},
      {27000, 200, 300, {10, 10, 30, 50, 0}, {150, 240, 190, 280, 3}},
      {-9000, 200, 300, {10, 10, 30, 50, 0}, {150, 240, 190, 280, 3}},
      {36000, 300, 200, {250, 10, 290, 30, 0}, {20, 150, 60, 190, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hundredths);
    AnnotationItem mark = Item(ANNOTATION_HIGHLIGHT, 250, 10, 290, 30);
    AnnotationItem arrow = Item(ANNOTATION_ARROW, 20, 150, 60, 190, 1);
    TurnAnnotation(mark, c.hundredths, 300, 200, c.width, c.height);
    TurnAnnotation(arrow, c.hundredths, 300, 200, c.width, c.height);
    EXPECT_EQ(c.mark, Box(mark));
    EXPECT_EQ(c.arrow, Box(arrow));
  }
  // Four quarter turns come back to the start.
  AnnotationItem arrow = Item(ANNOTATION_ARROW, 20, 150, 60, 190, 3);
  int w = 300, h = 200;
  for (int i = 0; i < 4; ++i) {
    TurnAnnotation(arrow, 9000, w, h, h, w);
    std::swap(w, h);
  }
  EXPECT_EQ((std::vector<LONG>{20, 150, 60, 190, 3}), Box(arrow));
}

// Another angle moves the middle of the mark with the page into the
// enlarged picture; the mark keeps its size and stands upright.
TEST(AnnotationTurn, OtherAnglesMoveTheMiddleAndKeepTheSize) {
  AnnotationItem box = Item(ANNOTATION_TEXT_BOX, 140, 90, 160, 110);  // the page's middle
  TurnAnnotation(box, 4500, 300, 200, 354, 354);
  EXPECT_EQ((std::vector<LONG>{167, 167, 187, 187, 0}), Box(box));
  AnnotationItem corner = Item(ANNOTATION_REDACTION, 0, 0, 20, 10);
  TurnAnnotation(corner, 3000, 400, 400, 547, 547);
  EXPECT_EQ(20, corner.Right - corner.Left);
  EXPECT_EQ(10, corner.Bottom - corner.Top);
}

TEST(AnnotationTurn, StoredLinesTurnAndUnreadableLinesStay) {
  std::string line;
  ASSERT_TRUE(FormatAnnotationLine(Item(ANNOTATION_REDACTION, 250, 10, 290, 30), line));
  std::vector<std::string> lines = {line, "not an annotation"};
  TurnAnnotationLines(lines, 9000, 300, 200, 200, 300);
  AnnotationItem turned;
  ASSERT_TRUE(ParseAnnotationLine(lines[0].c_str(), turned));
  EXPECT_EQ((std::vector<LONG>{170, 250, 190, 290, 0}), Box(turned));
  EXPECT_EQ("not an annotation", lines[1]);
}

}  // namespace
