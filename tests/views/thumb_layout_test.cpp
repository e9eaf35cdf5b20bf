// The geometry of the thumbnail view without windows: item window layouts
// and hit tests by view mode, the even arrangement with headings and the
// widening of tall layouts, the row-major order of free positions, the
// scroll ranges and the scroll codes, and the one-line text of the title
// edit.
#include "views/thumb_layout.h"

#include <gtest/gtest.h>

#include "views/thumb_title_edit.h"

namespace {

bool SameRect(const RECT& r, LONG l, LONG t, LONG rt, LONG b) {
  return r.left == l && r.top == t && r.right == rt && r.bottom == b;
}

#define EXPECT_RECT(r, l, t, rt, b)     \
  EXPECT_TRUE(SameRect(r, l, t, rt, b)) \
      << r.left << "," << r.top << "," << r.right << "," << r.bottom

TEST(ThumbItemLayout, SizesAndPartsByModeAndKind) {
  struct Case {
    int mode;
    bool stack;
    int titleText, captionText, boxW, boxH;
    int width, height, boxOutW, boxOutH;
  };
  const Case cases[] = {
      // A single document in mode 1: no title band, yet its height counts.
      {1, false, 0, 50, 100, 80, 104, 22 + 22 + 97 + 3, 100, 97},
      // A stack in mode 1: the title band is cut to the text area.
      {1, true, 300, 20, 150, 120, 212, 191, 150, 120},
      // Boxes are clamped: 97..210 in mode 1, the fixed box in modes 2-5.
      {1, false, 0, 10, 50, 400, 100, 22 + 22 + 213, 97, 210},
      {3, false, 0, 10, 50, 300, 120, 142, 117, 117},
      {2, false, 0, 500, 10, 10, 100, 122, 97, 97},
      {5, false, 0, 10, 1, 1, 240, 262, 237, 237},
      // An odd width is made even.
      {1, false, 0, 10, 98, 98, 102, 145, 98, 98},
      // A narrow stack in mode 1 is as wide as its page bar.
      {1, true, 10, 10, 97, 97, 108, 22 + 22 + 104 + 20, 97, 97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " stack " << c.stack << " box "
                                    << c.boxW << "x" << c.boxH);
    const ThumbItemLayout l =
        ComputeItemLayout(c.mode, c.stack, c.titleText, c.captionText, c.boxW, c.boxH);
    EXPECT_EQ(c.width, l.width);
    EXPECT_EQ(c.height, l.height);
    EXPECT_EQ(c.boxOutW, l.boxWidth);
    EXPECT_EQ(c.boxOutH, l.boxHeight);
    EXPECT_EQ(0, l.width % 2);
  }

  // The mode-1 stack: title band, caption, picture, shadow 4 pixels off and
  // the 101 x 20 page bar below the shadow.
  const ThumbItemLayout s = ComputeItemLayout(1, true, 300, 20, 150, 120);
  EXPECT_RECT(s.titleBand, 0, 0, 212, 22);
  EXPECT_RECT(s.caption, 94, 22, 118, 44);
  EXPECT_RECT(s.picture, 29, 44, 182, 167);
  EXPECT_RECT(s.shadow, 33, 48, 186, 171);
  EXPECT_RECT(s.pageBar, 55, 171, 156, 191);
  EXPECT_RECT(s.prevArrow, 0, 0, 0, 0);

  // A single document has neither band, shadow nor page bar.
  const ThumbItemLayout d = ComputeItemLayout(1, false, 0, 50, 100, 80);
  EXPECT_RECT(d.titleBand, 0, 0, 0, 0);
  EXPECT_RECT(d.caption, 25, 22, 79, 44);
  EXPECT_RECT(d.picture, 0, 44, 103, 144);
  EXPECT_RECT(d.shadow, 0, 0, 0, 0);
  EXPECT_RECT(d.pageBar, 0, 0, 0, 0);

  // A stack in modes 2-5: 16-pixel arrows 4 pixels inside the picture's
  // top corners, no page bar.
  const ThumbItemLayout m = ComputeItemLayout(3, true, 0, 10, 117, 117);
  EXPECT_RECT(m.picture, 0, 22, 120, 142);
  EXPECT_RECT(m.prevArrow, 4, 26, 20, 42);
  EXPECT_RECT(m.nextArrow, 100, 26, 116, 42);
  EXPECT_RECT(m.pageBar, 0, 0, 0, 0);
  EXPECT_EQ(142, m.height);
}

bool NoArrowPixel(int, int, int) { return false; }
bool EveryArrowPixel(int, int, int) { return true; }

TEST(ThumbItemLayout, HitTestFindsEachPart) {
  const ThumbItemLayout s = ComputeItemLayout(1, true, 300, 20, 150, 120);
  const struct {
    int x, y, part;
  } points[] = {
      {100, 5, PART_TITLE_BAND},    {106, 30, PART_CAPTION},     {100, 100, PART_PICTURE},
      {184, 169, PART_PICTURE},     {60, 180, PART_PREV_BUTTON}, {100, 180, PART_PAGE_COUNTER},
      {150, 180, PART_NEXT_BUTTON}, {5, 100, PART_NONE},         {10, 30, PART_NONE},
  };
  for (const auto& p : points)
    EXPECT_EQ(p.part, HitTestItemPart(s, true, p.x, p.y)) << p.x << "," << p.y;

  // The arrows count only where their masks are black.
  const ThumbItemLayout m = ComputeItemLayout(3, true, 0, 10, 117, 117);
  EXPECT_EQ(PART_PREV_ARROW, HitTestItemPart(m, true, 10, 30, &EveryArrowPixel));
  EXPECT_EQ(PART_NEXT_ARROW, HitTestItemPart(m, true, 110, 30, &EveryArrowPixel));
  EXPECT_EQ(PART_PICTURE, HitTestItemPart(m, true, 10, 30, &NoArrowPixel));
}

std::vector<ArrangeInput> Items(int count, int w, int h, std::vector<int> groups = {}) {
  std::vector<ArrangeInput> items;
  for (int i = 0; i < count; ++i)
    items.push_back({w, h, groups.empty() ? -1 : groups[static_cast<size_t>(i)]});
  return items;
}

TEST(ThumbArrange, RowsHeadingsAndScrollBarRoom) {
  struct Case {
    const char* what;
    int count, w, h, clientW, clientH;
    std::vector<POINT> positions;
    int layoutWidth, right, bottom;
  };
  const Case cases[] = {
      {"three in a row", 3, 104, 144, 400, 600, {{62, 10}, {182, 10}, {302, 10}}, 400, 354, 154},
      {"the fourth wraps",
       4,
       104,
       144,
       400,
       600,
       {{62, 10}, {182, 10}, {302, 10}, {62, 164}},
       400,
       354,
       308},
      {"a second row too tall leaves room for the vertical bar",
       4,
       104,
       144,
       400,
       300,
       {{62, 10}, {182, 10}, {302, 10}, {62, 164}},
       384,
       354,
       308},
      {"one window wider than the view", 1, 500, 100, 400, 300, {{260, 10}}, 400, 510, 110},
      {"none", 0, 0, 0, 400, 300, {}, 400, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArrangeResult r =
        ArrangeThumbs(Items(c.count, c.w, c.h), 0, c.clientW, c.clientH, 16, 16);
    ASSERT_EQ(c.positions.size(), r.positions.size());
    for (size_t i = 0; i < r.positions.size(); ++i) {
      EXPECT_EQ(c.positions[i].x, r.positions[i].x) << i;
      EXPECT_EQ(c.positions[i].y, r.positions[i].y) << i;
    }
    EXPECT_EQ(c.layoutWidth, r.layoutWidth);
    EXPECT_EQ(c.right, r.right);
    EXPECT_EQ(c.bottom, r.bottom);
    EXPECT_TRUE(r.headingY.empty());
  }

  // Groups: a heading 10 below the previous row, the group's first row 30
  // below its heading; ungrouped documents after the groups get one more.
  const ArrangeResult g = ArrangeThumbs(Items(4, 104, 144, {0, 0, 1, -1}), 2, 1000, 1000, 16, 16);
  ASSERT_EQ(3u, g.headingY.size());
  EXPECT_EQ(20, g.headingY[0]);
  EXPECT_EQ(204, g.headingY[1]);
  EXPECT_EQ(388, g.headingY[2]);
  EXPECT_EQ(50, g.positions[0].y);
  EXPECT_EQ(182, g.positions[1].x);
  EXPECT_EQ(62, g.positions[2].x);
  EXPECT_EQ(234, g.positions[2].y);
  EXPECT_EQ(418, g.positions[3].y);
  // A group without documents keeps a zero heading (it is not drawn).
  const ArrangeResult sparse = ArrangeThumbs(Items(1, 104, 144, {1}), 2, 1000, 1000, 16, 16);
  ASSERT_EQ(2u, sparse.headingY.size());
  EXPECT_EQ(0, sparse.headingY[0]);
  EXPECT_EQ(20, sparse.headingY[1]);
}

TEST(ThumbArrange, TallLayoutsAreWidened) {
  // 1000 windows of 100 x 190 in a 600-pixel row (616 less the vertical
  // bar): five to a row make 40000 pixels, so the view is laid out again
  // 800 pixels wide (40000 x 600 / 30000), still 33400 tall, then 890 wide.
  const ArrangeResult r = ArrangeThumbs(Items(1000, 100, 190), 0, 616, 600, 16, 16);
  EXPECT_EQ(890, r.layoutWidth);
  EXPECT_LE(r.bottom, 32000);
  EXPECT_EQ(10 + 6 * 116 + 50, r.positions[6].x);  // seven to a row now
  EXPECT_EQ(10, r.positions[6].y);
  // That content needs a horizontal scroll bar in the 616-pixel view.
  const ScrollPlan plan =
      PlanScrollRanges(r.right, r.bottom, 616, 600, false, false, 16, 16, true, 0, 0);
  EXPECT_TRUE(plan.horizontal);
  EXPECT_TRUE(plan.vertical);
}

TEST(ThumbArrange, RowMajorOrderOfFreePositions) {
  const POINT b{200, 100};
  // A's top 16 below B's: A follows B only when B lies further left.
  EXPECT_TRUE(ThumbAfterRowMajor(POINT{300, 116}, b));
  EXPECT_FALSE(ThumbAfterRowMajor(POINT{100, 116}, b));
  // A's top 16 above B's: A comes first.
  EXPECT_FALSE(ThumbAfterRowMajor(POINT{300, 84}, b));
  // More than 16 below: after, wherever it lies.
  EXPECT_TRUE(ThumbAfterRowMajor(POINT{10, 117}, b));

  const std::vector<POINT> anchors = {{300, 10}, {100, 12}, {200, 40}, {50, 200}};
  EXPECT_EQ((std::vector<int>{1, 0, 2, 3}), RowMajorOrder(anchors));
  EXPECT_TRUE(RowMajorOrder({}).empty());
}

// Where the arrows, Home and End take the selection, on a grid of three
// columns (top centres 100 apart, rows 150 apart) with a short last row.
TEST(ThumbKeys, ArrowsHomeAndEndPickTheNextDocument) {
  //  0 1 2
  //  3 4 5
  //  6
  const std::vector<POINT> grid = {{50, 10},   {150, 10},  {250, 10}, {50, 160},
                                   {150, 160}, {250, 160}, {50, 310}};
  constexpr UINT kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
                 kReturn = 0x0D;
  const struct {
    int from;
    UINT key;
    int to;
  } cases[] = {
      {-1, kDown, 0}, {-1, kRight, 0}, {-1, kEnd, 0},  // nothing selected: the first
      {0, kRight, 1}, {1, kRight, 2},  {2, kRight, -1},  {2, kLeft, 1},
      {0, kLeft, -1}, {0, kDown, 3},   {4, kDown, 6},    {6, kDown, -1},
      {6, kUp, 3},    {4, kUp, 1},     {3, kEnd, 6},     {1, kHome, 0},
      {0, kHome, -1}, {6, kEnd, -1},   {0, kReturn, -1}, {7, kDown, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.to, NextDocumentByKey(grid, c.from, c.key)) << c.from << " key " << c.key;
  }
  EXPECT_EQ(-1, NextDocumentByKey({}, -1, kDown));
}

TEST(ThumbScroll, RangesAndCodes) {
  struct Case {
    const char* what;
    int right, bottom;
    bool h, v;
  };
  const Case cases[] = {
      {"fits", 380, 280, false, false},
      {"fits only when neither bar is shown", 395, 290, false, false},
      {"too tall", 300, 500, false, true},
      {"too wide", 500, 200, true, false},
      {"a little tall and a little wide needs both", 395, 310, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScrollPlan p =
        PlanScrollRanges(c.right, c.bottom, 400, 300, false, false, 16, 16, false, 0, 0);
    EXPECT_EQ(c.h, p.horizontal);
    EXPECT_EQ(c.v, p.vertical);
    if (p.vertical) {
      EXPECT_EQ(c.bottom + 10, p.maxY);
      EXPECT_EQ(p.horizontal ? 284 : 300, p.height);
    }
  }
  // The scroll position stays within the content, or goes back to 0.
  const ScrollPlan kept = PlanScrollRanges(300, 1000, 400, 300, true, false, 16, 16, false, 0, 900);
  EXPECT_EQ(1000 - 300 + 10, kept.scrollY);
  const ScrollPlan reset = PlanScrollRanges(300, 1000, 400, 300, true, false, 16, 16, true, 0, 900);
  EXPECT_EQ(0, reset.scrollY);
  // Content past the scroll bars' limit is cut to it.
  EXPECT_EQ(32757 + 10,
            PlanScrollRanges(300, 40000, 400, 300, true, false, 16, 16, true, 0, 0).maxY);

  const struct {
    int code, position, track, expected;
  } codes[] = {
      {0, 100, 0, 70},  {0, 10, 0, 0},     {1, 790, 0, 801},    {2, 100, 0, 0},
      {3, 700, 0, 801}, {4, 0, 900, 801},  {5, 0, 900, 900},    {6, 500, 0, 0},
      {7, 0, 0, 801},   {16, 100, 120, 0}, {17, 100, 120, 220}, {99, 100, 0, -1},
  };
  for (const auto& c : codes)
    EXPECT_EQ(c.expected, ScrollPositionFor(c.code, c.position, 0, 1000, 200, c.track)) << c.code;
}

TEST(ThumbTitleEdit, SingleLineTextDropsBreaksButNeverSplitsACharacter) {
  EXPECT_EQ("abcd", CAutoSizeEdit::SingleLine("ab\r\ncd"));
  // A lead byte keeps the byte after it, even a line feed.
  EXPECT_EQ(std::string("\x82\n"
                        "a"),
            CAutoSizeEdit::SingleLine(std::string("\x82\n"
                                                  "a\r")));
  EXPECT_EQ(std::string("\x8A\x5C"), CAutoSizeEdit::SingleLine(std::string("\x8A\x5C")));
  // At most 259 bytes are read.
  EXPECT_EQ(259u, CAutoSizeEdit::SingleLine(std::string(400, 'x')).size());
  // A double-byte character the limit would cut goes whole: 129 of "あ"
  // (258 bytes) and no lone lead byte.
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "あ";
  const std::string cut = CAutoSizeEdit::SingleLine(wide);
  EXPECT_EQ(258u, cut.size());
  EXPECT_EQ(wide.substr(0, 258), cut);
  EXPECT_EQ("x" + wide.substr(0, 258), CAutoSizeEdit::SingleLine("x" + wide));
}

}  // namespace
