/*
 * Computes where the cells, headings and parts of the list view lie, which part is under a point
 * and how far the content scrolls, and builds the colours and texts of notes, headings and dates.
 * A caller first gets the column count from ThumbListPerRow and passes it to the functions that
 * place cells. Those share one walk over the grid, so origins, heading tops and hit tests agree
 * with each other. The part rectangles then follow from a cell's origin. Nothing is kept between
 * calls, so equal input gives equal results.
 */
#include "views/thumb_list_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace thumb_list;

namespace {

constexpr int kRowPitch = kCellHeight + kMargin;  // 78
constexpr int kColumnPitch = kCellWidth + kGap;   // 360

RECT MakeRect(int l, int t, int r, int b) {
  RECT rc;
  rc.left = l;
  rc.top = t;
  rc.right = r;
  rc.bottom = b;
  return rc;
}

// Right and bottom edges are outside, so neighbouring rectangles never both contain a point. A
// part left at zero size contains none.
bool Contains(const RECT& r, int x, int y) {
  return r.left < r.right && r.top < r.bottom && x >= r.left && x < r.right && y >= r.top &&
         y < r.bottom;
}

// Rounds up for counts from 0 and a positive divisor: 7 documents in 3 columns give (7 + 2) / 3 =
// 3 rows, and 0 documents give 0.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// The walk shared by the cell origins and the heading tops: every group, the
// first included, starts on a new row after its heading.
template <typename Visit>
void WalkGrid(const std::vector<ThumbListEntry>& items, int perRow, Visit visit) {
  // Starting with previous at -1 means that a list whose documents all have group -1 gets no
  // heading. The documents must come sorted by group, since each change of group opens a new
  // heading.
  int x = kMargin, y = kMargin, column = 0, previous = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const int group = items[i].group;
    if (group != previous) {
      // Ends a row that is partly filled. If the last row was just full, column is 0 and y has
      // already moved down, so a second step would leave an empty row.
      if (column > 0) y += kRowPitch;
      visit(i, true, x, y);
      y += kHeading;
      x = kMargin;
      column = 0;
    }
    visit(i, false, x, y);
    previous = group;
    if (++column < perRow) {
      x += kColumnPitch;
    } else {
      column = 0;
      x = kMargin;
      y += kRowPitch;
    }
  }
}

}  // namespace

int ThumbListPerRow(int clientWidth) {
  // The last column needs no gap after it, so one gap is added back before dividing. A client
  // narrower than a cell still gets one column.
  return std::max(1, (clientWidth - 2 * kMargin + kGap) / kColumnPitch);
}

std::vector<POINT> ThumbListCellOrigins(const std::vector<ThumbListEntry>& items, int perRow) {
  std::vector<POINT> origins(items.size());
  WalkGrid(items, perRow, [&](size_t i, bool heading, int x, int y) {
    if (heading) return;
    origins[i].x = x;
    origins[i].y = y;
  });
  return origins;
}

int ThumbListInfoHeight(int captionHeight, bool isStack, int bandHeight) {
  const int h = std::min(kInfoLimit, kCellHeight - captionHeight - (isStack ? bandHeight : 0));
  // Rounds down to whole tens, so 47 becomes 40, and anything under 10 leaves no info part.
  return h > 0 ? h / 10 * 10 : 0;
}

ThumbListAreas ComputeThumbListAreas(const ThumbListEntry& item, int x, int y) {
  ThumbListAreas a;
  a.cell = MakeRect(x, y, x + kCellWidth, y + kCellHeight);
  if (item.isMemo) {
    a.picture = a.cell;
    if (item.isStack) {
      // The buttons of a memo stack lie over the picture, which fills the cell, and the first
      // sticks out 6 pixels to the left of it.
      a.prevPage = MakeRect(x - 6, y + 2, x + 10, y + 18);
      a.nextPage = MakeRect(x + 10, y + 2, x + 26, y + 18);
    }
    return a;
  }
  a.picture = MakeRect(x, y, x + kBox + 3, y + kBox + 3);
  const int textLeft = x + kBox + 6;
  const int band = std::max(kBand, item.lineHeight);
  // A caption line holds a line of text with the row under it free for the
  // line drawn below the caption.
  int captionHeight = std::max(kCaption, item.lineHeight + 1);
  int captionTop = y;
  if (item.isStack) {
    a.titleBand = MakeRect(textLeft + 2 * kButton, y, x + kCellWidth - 2 * kButton, y + band);
    a.prevPage = MakeRect(textLeft, y, textLeft + kButton, y + kButton);
    a.nextPage = MakeRect(textLeft + kButton, y, textLeft + 2 * kButton, y + kButton);
    captionTop = y + band;
  } else {
    // A stack's caption is always one line.
    captionHeight += item.titleSecondLine;
  }
  a.caption = MakeRect(textLeft, captionTop, x + kCellWidth, captionTop + captionHeight);
  const int h = ThumbListInfoHeight(captionHeight, item.isStack, band);
  // The info part hangs from the bottom of the cell, so the pixels lost by rounding its height
  // stay free between it and the caption.
  if (h > 0) a.info = MakeRect(textLeft, y + kCellHeight - h, x + kCellWidth, y + kCellHeight);
  return a;
}

int ThumbListHitTest(const std::vector<ThumbListEntry>& items, int perRow, int x, int y,
                     int* area) {
  const std::vector<POINT> origins = ThumbListCellOrigins(items, perRow);
  for (size_t i = 0; i < items.size(); ++i) {
    const ThumbListAreas a = ComputeThumbListAreas(items[i], origins[i].x, origins[i].y);
    // The order decides where parts overlap: the page buttons come before the picture they may
    // cover, and the whole cell comes last to catch the blank places.
    const std::pair<const RECT*, int> order[] = {
        {&a.prevPage, TLA_PREV_PAGE}, {&a.nextPage, TLA_NEXT_PAGE},
        {&a.picture, TLA_PICTURE},    {&a.titleBand, TLA_TITLE_BAND},
        {&a.caption, TLA_CAPTION},    {&a.info, TLA_INFO},
        {&a.cell, TLA_CELL}};
    for (const auto& [rect, code] : order) {
      if (Contains(*rect, x, y)) {
        if (area) *area = code;
        return static_cast<int>(i);
      }
    }
  }
  if (area) *area = TLA_NONE;
  return -1;
}

int ThumbListGroupHeadingTop(const std::vector<ThumbListEntry>& items, int perRow, int group) {
  int top = -1;
  WalkGrid(items, perRow, [&](size_t i, bool heading, int, int y) {
    // Keeps the first heading of the group; the result stays -1 when no document belongs to it.
    if (heading && top < 0 && items[i].group == group) top = y;
  });
  return top;
}

int ThumbListExtentColumns(int width) {
  // n cells, n - 1 gaps and two margins: n * 360 <= width.
  return std::max(1, width / kColumnPitch);
}

SIZE ThumbListContentExtent(int count, const std::vector<int>& groupSizes, bool classified,
                            int fullWidth, int fullHeight, int vScrollWidth) {
  SIZE extent{};
  if (count <= 0) return extent;
  int width = fullWidth;
  int n = 1, height = 0;
  // The first pass uses the full width. If the content is then too tall and has more than one
  // column, the second allows for the vertical bar. For 7 documents at width 1090 with a bar of
  // 17, 1090 / 360 gives 3 columns and 3 rows, then 1073 / 360 gives 2 columns and 4 rows.
  for (int pass = 0; pass < 2; ++pass) {
    n = ThumbListExtentColumns(width);
    if (!classified) {
      height = CeilDiv(count, n) * kRowPitch + kMargin;
    } else {
      height = kMargin;
      int counted = 0;
      for (int size : groupSizes) {
        height += CeilDiv(std::max(size, 0), n) * kRowPitch + kHeading;
        counted += std::max(size, 0);
      }
      // Documents not counted in any group form one more group with its own heading.
      if (count > counted) height += CeilDiv(count - counted, n) * kRowPitch + kHeading;
    }
    if (pass > 0 || n < 2 || height <= fullHeight) break;
    width -= vScrollWidth;
  }
  extent.cx = n * kCellWidth + (n + 1) * kMargin;
  extent.cy = height;
  return extent;
}

ThumbListScrollBars PlanThumbListScrollBars(int contentWidth, int contentHeight, int fullWidth,
                                            int fullHeight, int vScrollWidth, int hScrollHeight,
                                            bool reset, int scrollX, int scrollY) {
  ThumbListScrollBars p;
  const int W = fullWidth, H = fullHeight, cx = vScrollWidth, cy = hScrollHeight;
  // Need 0 means the content fits even beside the other bar, 2 that it does not fit at all, and 1
  // that it fits unless the other bar appears. With W 400, H 300, bars of 17 and content 390 by
  // 320, hNeed is 1 and vNeed is 2; the vertical bar takes the width, so both are shown.
  int hNeed = W - cx >= contentWidth ? 0 : (W < contentWidth ? 2 : 1);
  int vNeed;
  if (H - cy >= contentHeight) {
    vNeed = 0;
  } else if (H < contentHeight) {
    vNeed = 2;
  } else if (hNeed == 1) {
    // Both fit once neither bar is shown.
    hNeed = vNeed = 0;
  } else {
    vNeed = hNeed;
  }
  if (hNeed == 1) hNeed = vNeed;
  p.horizontal = hNeed != 0;
  p.vertical = vNeed != 0;
  p.pageX = p.vertical ? W - cx : W;
  p.pageY = p.horizontal ? H - cy : H;
  if (p.horizontal) {
    p.rangeX = contentWidth;
    // Pulls an old position back into the range: with content 1000 and page 400, 700 becomes 600.
    p.scrollX = reset ? 0 : std::max(0, std::min(scrollX, contentWidth - p.pageX));
  }
  if (p.vertical) {
    p.rangeY = contentHeight;
    p.scrollY = reset ? 0 : std::max(0, std::min(scrollY, contentHeight - p.pageY));
  }
  return p;
}

// Scrolls as little as needed. With client 400 and scroll 100, an item from 480 to 558 gives 158,
// which puts its end at the lower edge. An item above the view, or larger than it, is aligned by
// its start.
int ThumbListEnsureVisible(int start, int end, int client, int scroll) {
  if (start >= scroll && end <= scroll + client) return scroll;
  if (end - start <= client && end > scroll + client) return end - client;
  return start;
}

WheelRequest ThumbListWheel(int delta) {
  WheelRequest r;
  if (delta == 0) return r;
  // The direction goes into the code and the size into the amount: -120 gives code 17 and amount
  // 120.
  r.code = delta < 0 ? 17 : 16;
  r.amount = std::abs(delta);
  return r;
}

// Runs from the top left down and around, with the top right corner cut off by 20 pixels.
std::array<POINT, 5> ThumbListNoteOutline(const RECT& c) {
  return {POINT{c.left, c.top}, POINT{c.left, c.bottom}, POINT{c.right, c.bottom},
          POINT{c.right, c.top + 20}, POINT{c.right - 20, c.top}};
}

NoteTint ThumbListNoteTint(int colour, bool encrypted, bool selected) {
  NoteTint t;
  // Encryption overrides the note's colour, while selection changes just the pen and so keeps the
  // fill.
  if (encrypted) {
    t = {RGB(128, 128, 128), RGB(255, 255, 255)};
  } else {
    switch (colour) {
      case 1:
        t = {RGB(114, 183, 246), RGB(209, 233, 255)};
        break;
      case 2:
        t = {RGB(248, 143, 180), RGB(255, 218, 230)};
        break;
      case 3:
        t = {RGB(118, 244, 88), RGB(211, 255, 200)};
        break;
      default:
        t = {RGB(244, 220, 88), RGB(255, 247, 200)};
        break;
    }
  }
  if (selected) t.pen = RGB(255, 0, 0);
  return t;
}

std::string ThumbListGroupHeading(int group, const std::vector<std::string>& names,
                                  const std::vector<int>& counts) {
  const int named = static_cast<int>(names.size());
  // Both -1 and the index just past the last name mean unclassified; other indices outside the
  // names give an empty text.
  if (group == -1 || group == named) return "未分類";
  if (group < 0 || group > named) return "";
  const std::string& name = names[static_cast<size_t>(group)];
  const int count =
      static_cast<size_t>(group) < counts.size() ? counts[static_cast<size_t>(group)] : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "：%d 件", count);
  return "分類：" + (name.empty() ? std::string("(類似単語なし)") : name) + buf;
}

namespace {

bool ValidDate(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// 0 = Sunday.
int Weekday(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the year before, which puts the leap day at the year's
  // end. For 2000-01-01: 1999 + 499 - 19 + 4 + 0 + 1 = 2484, and 2484 % 7 = 6, a Saturday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

}  // namespace

std::string ThumbListMemoDate(int year, int month, int day, int hour, int minute, int second,
                              bool withTime) {
  static const char* const kDays[] = {"(日)", "(月)", "(火)", "(水)", "(木)", "(金)", "(土)"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日", year, month, day);
  std::string text = buf;
  // An impossible date is still printed, but without a weekday; the test also keeps the month
  // inside Weekday's table.
  if (ValidDate(year, month, day)) text += kDays[Weekday(year, month, day)];
  if (withTime) {
    std::snprintf(buf, sizeof buf, " %02d時%02d分%02d秒", hour, minute, second);
    text += buf;
  }
  return text;
}

namespace {

struct CivilTime {
  int y = 0, m = 0, d = 0;
  long long seconds = 0;  // of the day
};

// The civil date and time of a day number; false when out of range.
bool ToCivil(double dayNumber, CivilTime* out) {
  if (dayNumber < -657434.0 || dayNumber > 2958465.99999) return false;
  // Seconds since 1899-12-30 00:00, rounded to the nearest second; for days
  // before the epoch the fraction still counts forward within the day.
  const long long days = static_cast<long long>(dayNumber);  // toward zero
  double fraction = dayNumber - static_cast<double>(days);
  if (fraction < 0) fraction = -fraction;
  long long seconds = static_cast<long long>(fraction * 86400.0 + 0.5);
  long long day = days;
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which becomes 00:00
  // of the next day.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += 1;
  }
  // Civil date from a day count (1970-01-01 is day 25569 here).
  long long z = day - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *out = CivilTime{y, m, d, seconds};
  return true;
}

}  // namespace

std::string ThumbListDateText(double dayNumber, bool valid) {
  CivilTime t;
  if (!valid || !ToCivil(dayNumber, &t)) return "";
  const int y = t.y, m = t.m, d = t.d;
  const long long seconds = t.seconds;
  char buf[64];
  // At exactly midnight the time is left out. Otherwise the hour has no leading zero: 1.25 gives
  // "1899/12/31 6:00:00".
  if (seconds == 0) {
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %d:%02d:%02d", y, m, d,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
  }
  return buf;
}

// Unlike ThumbListDateText, this shows the time whenever withTime is set, midnight included.
std::string ThumbListMemoDateOf(double dayNumber, bool valid, bool withTime) {
  CivilTime t;
  if (!valid || !ToCivil(dayNumber, &t)) return "";
  return ThumbListMemoDate(t.y, t.m, t.d, static_cast<int>(t.seconds / 3600),
                           static_cast<int>(t.seconds / 60 % 60), static_cast<int>(t.seconds % 60),
                           withTime);
}
