// The scan-area list's rows: number texts in tenths of a millimetre, typed
// values and paper sizes kept inside the full area, reordering, the
// placeholder for the whole glass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/area_list_model.h"
#include "scanner/scan_area_size.h"

namespace {

using namespace scanner;

// Two models are driven here that share no state: CAreaListModel holds areas as left, top, width
// and height in tenths of a millimetre, while CScanAreaSize takes its layout in tenths but answers
// in whole millimetres as four edges. The table cases that need a model build a new one, so they
// do not depend on each other. The reordering test and the second half of the last test carry one
// object through a sequence, so a call moved or added there changes what the later lines expect.
TEST(AreaList, TenthsAsTextAndBack) {
  struct Case {
    int tenths;
    const char* text;
  } formats[] = {{2100, "210.0"}, {5, "0.5"}, {0, "0.0"}, {-15, "-1.5"}};
  for (const auto& c : formats) EXPECT_EQ(FormatTenths(c.tenths), c.text) << c.tenths;

  // Digits after the first decimal are dropped, not rounded, and reading stops at the first
  // character that is no part of a number: "1a2" is 1 mm, hence 120 after a missing point would be
  // wrong here only if "1" alone were read; the expected 120 pins that the letter is skipped.
  struct Parse {
    const char* text;
    int tenths;
  } parses[] = {{"12", 120},     {"12.34", 123}, {"0.5", 5}, {"-3.2", -32},
                {"210.0", 2100}, {"1a2", 120},   {"", 0},    {".7", 7}};
  for (const auto& c : parses) EXPECT_EQ(ParseTenths(c.text), c.tenths) << c.text;
}

TEST(AreaList, UpdateKeepsTheAreaInsideTheFullArea) {
  const FullArea full{0, 0, 2160, 2970};
  // A -1 keeps the stored field. An unnamed size change relabels the row カスタム and cuts the size at
  // the edge: left 100 leaves 2160 - 100 = 2060. A named size or a typed position moves the area
  // instead: A4 is 2100 wide, so left 500 becomes 60, and a left of 1500 with width 1000 becomes
  // 1160. A width of 5 is raised to 10.
  struct Case {
    const char* what;
    int left, top, width, height;
    const char* name;
    AreaRow expected;
  } cases[] = {
      {"typed left", 123, -1, -1, -1, "", {"B5", 123, 100, 1000, 1000}},
      {"tiny width", -1, -1, 5, -1, "", {"カスタム", 500, 100, 10, 1000}},
      {"A4 shifts left", -1, -1, 2100, 2970, "A4", {"A4", 60, 0, 2100, 2970}},
      {"typed width is cut", 100, -1, 9999, -1, "", {"カスタム", 100, 100, 2060, 1000}},
      {"moved past the edge", 1500, -1, -1, -1, "", {"B5", 1160, 100, 1000, 1000}},
      {"same size keeps the label", -1, -1, 1000, 1000, "", {"B5", 500, 100, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAreaListModel list(full);
    list.Add(500, 100, 1000, 1000, "B5");
    ASSERT_TRUE(list.Update(0, c.left, c.top, c.width, c.height, c.name));
    const AreaRow& r = list.Row(0);
    EXPECT_EQ(r.name, c.expected.name);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
  // The placeholder is no stored row, so an empty list has nothing at index 0 to update.
  CAreaListModel list(full);
  EXPECT_FALSE(list.Update(0, 1, 1, 1, 1, ""));
}

TEST(AreaList, TypedCellsChangeTheirArea) {
  // Columns follow the order of Texts: number, name, left, top, width, height. The number column
  // counts from 1, so "3" moves the row to index 2, while "9" is beyond the four rows and moves
  // nothing. An empty height is ignored here, although ParseTenths reads it as 0.
  struct Case {
    int column;
    const char* text;
    int row;  // where the edited row ends up
    AreaRow expected;
  } cases[] = {
      {2, "12.34", 0, {"B5", 123, 100, 1000, 1000}},
      {4, "0.5", 0, {"カスタム", 500, 100, 10, 1000}},
      {4, "999.9", 0, {"カスタム", 500, 100, 1660, 1000}},
      {1, "A4", 0, {"A4", 60, 0, 2100, 2970}},
      {1, "カスタム", 0, {"B5", 500, 100, 1000, 1000}},
      {1, "未知", 0, {"未知", 500, 100, 1000, 1000}},
      {5, "", 0, {"B5", 500, 100, 1000, 1000}},
      {0, "3", 2, {"B5", 500, 100, 1000, 1000}},
      {0, "9", 0, {"B5", 500, 100, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in column " + std::to_string(c.column));
    CAreaListModel list(FullArea{0, 0, 2160, 2970});
    list.Add(500, 100, 1000, 1000, "B5");
    for (const char* name : {"b", "c", "d"}) list.Add(0, 0, 100, 100, name);
    // A typed number can move the row, so the result is read from the returned index and not from
    // 0.
    int row = list.ApplyCellText(0, c.column, c.text);
    EXPECT_EQ(row, c.row);
    const AreaRow& r = list.Row(row);
    EXPECT_EQ(r.name, c.expected.name);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(AreaList, RowsReorderAndThePlaceholderReturns) {
  CAreaListModel list(FullArea{0, 0, 2160, 2970});
  EXPECT_TRUE(list.ShowsPlaceholder());
  EXPECT_EQ(list.Texts(0),
            (std::vector<std::string>{"0", "原稿台", "0.0", "0.0", "216.0", "297.0"}));
  for (const char* name : {"a", "b", "c", "d"}) list.Add(0, 0, 100, 100, name);
  EXPECT_EQ(list.Row(3).name, "d");
  // The target is the index after the move: "a" leaves the front and lands behind "b" and "c".
  EXPECT_EQ(list.MoveTo(0, 2), 2);
  std::vector<std::string> order;
  for (int i = 0; i < list.Count(); ++i) order.push_back(list.Row(i).name);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(list.Texts(2)[0], "3");
  EXPECT_EQ(list.MoveUp(0), 0);
  EXPECT_EQ(list.MoveDown(3), 3);

  EXPECT_EQ(list.Delete(3), 2);  // the last row: the one above is selected
  EXPECT_EQ(list.Delete(0), 0);
  // -2 reports a row that does not exist; -1, below, reports that the list has become empty.
  EXPECT_EQ(list.Delete(7), -2);
  EXPECT_EQ(list.Delete(1), 0);
  EXPECT_EQ(list.Delete(0), -1);
  EXPECT_TRUE(list.ShowsPlaceholder());
  EXPECT_EQ(list.Texts(0)[1], "原稿台");

  CAreaListModel source;
  source.Add(0, 0, 100, 100, "自動");
  source.Add(0, 0, 100, 100, "A5");
  // A name outside the known sizes, such as 自動, arrives as カスタム, while A5 keeps its label.
  list.MirrorFrom(source);
  EXPECT_EQ(list.Row(0).name, "カスタム");
  EXPECT_EQ(list.Row(1).name, "A5");
}

}  // namespace

// The classic area page's sizes: named sizes, the platen and a custom
// rectangle, always inside a 216 by 297 mm layout.
TEST(ClassicAreaSize, SizesFollowTheChoicesAndThePreview) {
  using scanner::CScanAreaSize;
  using scanner::MmRect;
  auto same = [](const MmRect& r, int l, int t, int rt, int b) {
    return r.left == l && r.top == t && r.right == rt && r.bottom == b;
  };
  const RECT layout{0, 0, 2160, 2970};
  struct Start {
    const char* code;
    MmRect stored;
    int entry;
    MmRect area;
  };
  // A code that is not recognised falls back to entry 0 and ignores the stored rectangle. In the
  // custom case left 300 and right 20 are put in order first, then 300 is cut to 216 and 400 to
  // 297.
  const Start starts[] = {
      {"NUKNOW", {5, 5, 50, 50}, 0, {0, 0, 210, 297}},
      {"", {5, 5, 50, 50}, 0, {0, 0, 210, 297}},
      {"b5", {0, 0, 182, 257}, 2, {0, 0, 182, 257}},
      // Stored beyond the layout: cut to it.
      {"ｶｽﾀﾑ", {300, 10, 20, 400}, 4, {20, 10, 216, 297}},
  };
  for (const Start& s : starts) {
    CScanAreaSize a(layout);
    a.Init(s.code, s.stored);
    EXPECT_EQ(s.entry, a.Entry()) << s.code;
    EXPECT_TRUE(same(a.Area(), s.area.left, s.area.top, s.area.right, s.area.bottom)) << s.code;
  }
  CScanAreaSize a(layout);
  a.Init("A5", MmRect{0, 0, 148, 210});
  int lo = 0, hi = 0;
  a.WidthRange(lo, hi);
  EXPECT_EQ(148, lo);
  EXPECT_EQ(148, hi);
  a.SetWidth(100);  // a fixed size takes no typed width
  EXPECT_EQ(148, a.Area().right);
  // Moved on the preview: the size stays; resized: a custom size.
  a.FromTracker(MmRect{10, 10, 158, 220}, false);
  EXPECT_EQ(1, a.Entry());
  a.FromTracker(MmRect{10, 10, 100, 220}, true);
  EXPECT_EQ(CScanAreaSize::kCustom, a.Entry());
  a.SetWidth(500);  // past the layout: what fits
  EXPECT_EQ(216, a.Area().right);
  // A height below zero takes all that is left under the top edge, so the bottom lands on 297.
  a.SetHeight(-3);
  EXPECT_EQ(297, a.Area().bottom);
  a.SetHeight(50);
  EXPECT_TRUE(same(a.Area(), 10, 10, 216, 60));
  RECT tenths = a.ScanAreaTenths();
  EXPECT_EQ(2160, tenths.right);
  EXPECT_EQ(600, tenths.bottom);
  // The platen empties the area; custom after it takes the whole layout.
  a.Select(CScanAreaSize::kPlaten);
  EXPECT_TRUE(a.Area().Empty());
  a.Select(CScanAreaSize::kCustom);
  EXPECT_TRUE(same(a.Area(), 0, 0, 216, 297));
  // An empty rectangle means the platen, even when the flag says the user resized it.
  a.FromTracker(MmRect{}, true);
  EXPECT_EQ(CScanAreaSize::kPlaten, a.Entry());
}
