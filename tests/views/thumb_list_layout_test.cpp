// The geometry of the thumbnail-with-list view without windows: columns,
// cell origins with group headings, the areas of document, stack and memo
// rows, hit tests, the content extent and its scroll bars, bringing a row
// into view, the wheel, the note shape and tints, and the heading and memo
// date texts.
#include "views/thumb_list_layout.h"

#include <gtest/gtest.h>

#include "tests/support/cp932_testing.h"

namespace {

#define EXPECT_RECT(r, l, t, rt, b)                                                      \
  EXPECT_TRUE((r).left == (l) && (r).top == (t) && (r).right == (rt) && (r).bottom == (b)) \
      << (r).left << "," << (r).top << "," << (r).right << "," << (r).bottom

bool IsRectEmpty(const RECT* r) { return r->left >= r->right || r->top >= r->bottom; }

std::vector<ThumbListEntry> Groups(std::initializer_list<int> groups) {
  std::vector<ThumbListEntry> items;
  for (int g : groups) {
    ThumbListEntry e;
    e.group = g;
    items.push_back(e);
  }
  return items;
}

TEST(ThumbListLayout, ColumnsFollowTheClientWidth) {
  const struct {
    int width, perRow;
  } cases[] = {{0, 1}, {200, 1}, {359, 1}, {360, 1}, {719, 1}, {720, 2}, {1100, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.perRow, ThumbListPerRow(c.width)) << c.width;
    EXPECT_EQ(c.perRow, ThumbListExtentColumns(c.width)) << c.width;
  }
}

TEST(ThumbListLayout, CellOriginsAndHeadingsForATableOfFolders) {
  struct Case {
    const char* name;
    std::vector<ThumbListEntry> items;
    int perRow;
    std::vector<POINT> origins;
    std::vector<std::pair<int, int>> headings;  // group, top
  };
  const Case cases[] = {
      {"no groups, two columns", Groups({-1, -1, -1}), 2, {{10, 10}, {370, 10}, {10, 88}}, {}},
      // Every group, the first included, starts a new row after its heading;
      // a heading follows the previous group's last row after a 10-pixel gap.
      {"two groups",
       Groups({0, 0, 0, 1}),
       2,
       {{10, 40}, {370, 40}, {10, 118}, {10, 226}},
       {{0, 10}, {1, 196}}},
      {"full row before the next group",
       Groups({0, 0, 1}),
       2,
       {{10, 40}, {370, 40}, {10, 148}},
       {{0, 10}, {1, 118}}},
      // Unclassified documents after the groups get their own heading.
      {"rest after groups", Groups({0, -1}), 3, {{10, 40}, {10, 148}}, {{0, 10}, {-1, 118}}},
      {"one column", Groups({-1, -1}), 1, {{10, 10}, {10, 88}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<POINT> o = ThumbListCellOrigins(c.items, c.perRow);
    ASSERT_EQ(c.origins.size(), o.size());
    for (size_t i = 0; i < o.size(); ++i) {
      EXPECT_EQ(c.origins[i].x, o[i].x) << i;
      EXPECT_EQ(c.origins[i].y, o[i].y) << i;
    }
    for (const auto& [group, top] : c.headings)
      EXPECT_EQ(top, ThumbListGroupHeadingTop(c.items, c.perRow, group)) << group;
    EXPECT_EQ(-1, ThumbListGroupHeadingTop(c.items, c.perRow, 7));
  }
}

TEST(ThumbListLayout, RowAreasByKind) {
  ThumbListEntry doc, twoLines, stack, memo, memoPage;
  twoLines.titleSecondLine = 14;
  stack.isStack = true;
  stack.titleSecondLine = 14;  // ignored: a stack's caption is one line
  memo.isMemo = true;
  memoPage.isMemo = memoPage.isStack = true;

  const ThumbListAreas d = ComputeThumbListAreas(doc, 10, 40);
  EXPECT_RECT(d.cell, 10, 40, 350, 108);
  EXPECT_RECT(d.picture, 10, 40, 77, 107);
  EXPECT_RECT(d.caption, 80, 40, 350, 60);
  EXPECT_RECT(d.info, 80, 68, 350, 108);  // 40 pixels under a one-line title
  EXPECT_TRUE(IsRectEmpty(&d.titleBand));
  EXPECT_TRUE(IsRectEmpty(&d.prevPage));
  EXPECT_TRUE(IsRectEmpty(&d.nextPage));

  const ThumbListAreas t = ComputeThumbListAreas(twoLines, 0, 0);
  EXPECT_RECT(t.caption, 70, 0, 340, 34);
  EXPECT_RECT(t.info, 70, 38, 340, 68);  // shrinks to 30

  const ThumbListAreas s = ComputeThumbListAreas(stack, 0, 0);
  EXPECT_RECT(s.titleBand, 102, 0, 308, 16);
  EXPECT_RECT(s.prevPage, 70, 0, 86, 16);
  EXPECT_RECT(s.nextPage, 86, 0, 102, 16);
  EXPECT_RECT(s.caption, 70, 16, 340, 36);
  EXPECT_RECT(s.info, 70, 38, 340, 68);

  const ThumbListAreas m = ComputeThumbListAreas(memo, 0, 0);
  EXPECT_RECT(m.cell, 0, 0, 340, 68);
  EXPECT_RECT(m.picture, 0, 0, 340, 68);
  EXPECT_TRUE(IsRectEmpty(&m.caption));
  EXPECT_TRUE(IsRectEmpty(&m.info));
  EXPECT_TRUE(IsRectEmpty(&m.prevPage));
  const ThumbListAreas mp = ComputeThumbListAreas(memoPage, 100, 100);
  EXPECT_RECT(mp.prevPage, 94, 102, 110, 118);
  EXPECT_RECT(mp.nextPage, 110, 102, 126, 118);

  // Information heights: rounded down to tens, never above 40.
  EXPECT_EQ(40, ThumbListInfoHeight(20, false));
  EXPECT_EQ(30, ThumbListInfoHeight(20, true));
  EXPECT_EQ(30, ThumbListInfoHeight(36, false));
  EXPECT_EQ(20, ThumbListInfoHeight(40, false));
  EXPECT_EQ(0, ThumbListInfoHeight(68, false));
}

// A font whose lines fill the caption's 20 pixels (a Japanese face) gets a
// caption one pixel taller: the line drawn on the caption's bottom row then
// never runs through the text (an underscore of a title stayed hidden
// under it).
TEST(ThumbListLayout, ACaptionKeepsItsBottomRowFreeOfText) {
  for (const int lineHeight : {0, 16, 19, 20, 23}) {
    SCOPED_TRACE(lineHeight);
    ThumbListEntry doc;
    doc.lineHeight = lineHeight;
    const ThumbListAreas a = ComputeThumbListAreas(doc, 0, 0);
    EXPECT_GE(a.caption.bottom - a.caption.top - 1, lineHeight);
    EXPECT_GE(a.caption.bottom - a.caption.top, 20);
    EXPECT_LE(a.caption.bottom, a.info.top);
  }
}

TEST(ThumbListLayout, HitTestOrder) {
  std::vector<ThumbListEntry> items(3);
  items[1].isStack = true;
  items[2].isMemo = true;
  items[2].isStack = true;
  // One column: cells at y 10, 88 and 166.
  const struct {
    int x, y, index, area;
  } cases[] = {
      {5, 5, -1, TLA_NONE},             // margin
      {15, 15, 0, TLA_PICTURE},
      {85, 15, 0, TLA_CAPTION},         // top-left of the texts: no page button
      {85, 75, 0, TLA_INFO},
      {345, 20, 0, TLA_CAPTION},
      {78, 75, 0, TLA_CELL},            // between picture and texts, low
      {85, 95, 1, TLA_PREV_PAGE},
      {100, 95, 1, TLA_NEXT_PAGE},
      {200, 95, 1, TLA_TITLE_BAND},
      {200, 110, 1, TLA_CAPTION},
      {200, 140, 1, TLA_INFO},
      {5, 170, 2, TLA_PREV_PAGE},       // a memo's buttons stick out on the left
      {25, 170, 2, TLA_NEXT_PAGE},
      {200, 200, 2, TLA_PICTURE},       // the rest of a memo is its picture
      {200, 240, -1, TLA_NONE},
  };
  for (const auto& c : cases) {
    int area = -5;
    EXPECT_EQ(c.index, ThumbListHitTest(items, 1, c.x, c.y, &area)) << c.x << "," << c.y;
    EXPECT_EQ(c.area, area) << c.x << "," << c.y;
  }
}

TEST(ThumbListLayout, ContentExtent) {
  // Not classified: rows of 78 plus the top margin.
  SIZE e = ThumbListContentExtent(5, {}, false, 800, 2000, 16);
  EXPECT_EQ(2 * 340 + 3 * 10, e.cx);
  EXPECT_EQ(3 * 78 + 10, e.cy);
  // Taller than the client: one column fewer once the vertical bar is counted.
  e = ThumbListContentExtent(40, {}, false, 730, 300, 16);
  EXPECT_EQ(360, e.cx);
  EXPECT_EQ(40 * 78 + 10, e.cy);
  // Classified: each group's rows plus its heading, and the rest as one more group.
  e = ThumbListContentExtent(6, {3, 1}, true, 800, 2000, 16);
  EXPECT_EQ(10 + (2 * 78 + 30) + (78 + 30) + (78 + 30), e.cy);
  e = ThumbListContentExtent(0, {}, false, 800, 600, 16);
  EXPECT_EQ(0, e.cx);
  EXPECT_EQ(0, e.cy);
}

TEST(ThumbListLayout, ScrollBars) {
  struct Case {
    const char* name;
    int cw, ch, W, H;
    bool reset;
    int sx, sy;
    bool h, v;
    int pageX, pageY, outX, outY;
  };
  const Case cases[] = {
      {"empty", 0, 0, 800, 600, false, 50, 50, false, false, 800, 600, 0, 0},
      {"tall", 710, 2000, 800, 600, false, 0, 900, false, true, 784, 600, 0, 900},
      {"tall, position kept within the last page", 710, 2000, 800, 600, false, 0, 1800, false,
       true, 784, 600, 0, 1400},
      {"tall, reset", 710, 2000, 800, 600, true, 0, 900, false, true, 784, 600, 0, 0},
      {"narrower than one column", 360, 300, 300, 600, false, 40, 0, true, false, 300, 584, 40,
       0},
      // Fits only when neither bar is shown.
      {"fits exactly", 790, 590, 800, 600, false, 0, 0, false, false, 800, 600, 0, 0},
      {"wide and tall", 1000, 1000, 800, 600, false, 500, 0, true, true, 784, 584, 216, 0},
      // The width fits only without a vertical bar, which the height needs.
      {"width needs the vertical bar gone", 790, 700, 800, 600, false, 0, 0, true, true, 784,
       584, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThumbListScrollBars p =
        PlanThumbListScrollBars(c.cw, c.ch, c.W, c.H, 16, 16, c.reset, c.sx, c.sy);
    EXPECT_EQ(c.h, p.horizontal);
    EXPECT_EQ(c.v, p.vertical);
    EXPECT_EQ(c.pageX, p.pageX);
    EXPECT_EQ(c.pageY, p.pageY);
    EXPECT_EQ(c.outX, p.scrollX);
    EXPECT_EQ(c.outY, p.scrollY);
    EXPECT_EQ(c.h ? c.cw : 0, p.rangeX);
    EXPECT_EQ(c.v ? c.ch : 0, p.rangeY);
  }
}

TEST(ThumbListLayout, EnsureVisibleAndWheel) {
  // Far below: the cell's bottom meets the client's bottom.
  EXPECT_EQ(1000 + 68 - 500, ThumbListEnsureVisible(1000, 1068, 500, 0));
  // Above: its top meets the client's top.
  EXPECT_EQ(100, ThumbListEnsureVisible(100, 168, 500, 300));
  // Already visible: unchanged.
  EXPECT_EQ(50, ThumbListEnsureVisible(100, 168, 500, 50));
  // Larger than the client: its top.
  EXPECT_EQ(100, ThumbListEnsureVisible(100, 168, 40, 0));

  EXPECT_EQ(17, ThumbListWheel(-120).code);
  EXPECT_EQ(120, ThumbListWheel(-120).amount);
  EXPECT_EQ(16, ThumbListWheel(240).code);
  EXPECT_EQ(0, ThumbListWheel(0).code);
}

TEST(ThumbListLayout, NoteShapeAndTints) {
  const RECT cell{10, 40, 350, 108};
  const auto p = ThumbListNoteOutline(cell);
  const POINT want[] = {{10, 40}, {10, 108}, {350, 108}, {350, 60}, {330, 40}};
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(want[i].x, p[i].x) << i;
    EXPECT_EQ(want[i].y, p[i].y) << i;
  }
  const struct {
    int colour;
    bool encrypted, selected;
    COLORREF pen, brush;
  } cases[] = {
      {0, false, false, RGB(244, 220, 88), RGB(255, 247, 200)},
      {1, false, false, RGB(114, 183, 246), RGB(209, 233, 255)},
      {2, false, false, RGB(248, 143, 180), RGB(255, 218, 230)},
      {3, false, false, RGB(118, 244, 88), RGB(211, 255, 200)},
      {9, false, false, RGB(244, 220, 88), RGB(255, 247, 200)},
      {2, false, true, RGB(255, 0, 0), RGB(255, 218, 230)},
      {1, true, false, RGB(128, 128, 128), RGB(255, 255, 255)},
      {1, true, true, RGB(255, 0, 0), RGB(255, 255, 255)},
  };
  for (const auto& c : cases) {
    const NoteTint t = ThumbListNoteTint(c.colour, c.encrypted, c.selected);
    EXPECT_EQ(c.pen, t.pen) << c.colour << c.encrypted << c.selected;
    EXPECT_EQ(c.brush, t.brush) << c.colour << c.encrypted << c.selected;
  }
}

TEST(ThumbListLayout, HeadingAndMemoDateTexts) {
  const std::vector<std::string> names = {"請求書", ""};
  const std::vector<int> counts = {12, 3};
  EXPECT_SJIS_EQ("分類：請求書：12 件", ThumbListGroupHeading(0, names, counts));
  EXPECT_SJIS_EQ("分類：(類似単語なし)：3 件", ThumbListGroupHeading(1, names, counts));
  EXPECT_SJIS_EQ("未分類", ThumbListGroupHeading(-1, names, counts));
  EXPECT_SJIS_EQ("未分類", ThumbListGroupHeading(2, names, counts));
  EXPECT_SJIS_EQ("", ThumbListGroupHeading(3, names, counts));

  EXPECT_SJIS_EQ("2026年12月14日(月) 07時05分09秒",
                 ThumbListMemoDate(2026, 12, 14, 7, 5, 9, true));
  EXPECT_SJIS_EQ("2024年02月29日(木)", ThumbListMemoDate(2024, 2, 29, 0, 0, 0, false));
  EXPECT_SJIS_EQ("2023年02月29日", ThumbListMemoDate(2023, 2, 29, 0, 0, 0, false));
}

}  // namespace
