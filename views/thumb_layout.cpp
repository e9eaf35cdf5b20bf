/*
 * Computes the geometry of the thumbnail view as plain arithmetic on numbers and rectangles,
 * without touching a window. A mode selects a row of metrics; ComputeItemLayout turns that row,
 * the text widths and the picture box into one item's rectangles, and HitTestItemPart reads the
 * same rectangles to find the part under a point. The resulting item sizes feed ArrangeThumbs,
 * which places the items in rows as top-centre points, the form that RowMajorOrder and
 * NextDocumentByKey take. PlanScrollRanges then works from the content's extent, and
 * ScrollPositionFor turns one scroll action into a position. Nothing is kept between calls, so a
 * change of width, mode or text needs a new run.
 */
#include "views/thumb_layout.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr ThumbModeMetrics kModes[5] = {
    {22, 22, 212, 101, 20, 4, 0, 0, 97, 210},  // mixed
    {0, 22, 100, 0, 0, 0, 16, 4, 97, 97},      // small
    {0, 22, 120, 0, 0, 0, 16, 4, 117, 117},    // medium
    {0, 22, 160, 0, 0, 0, 16, 4, 157, 157},    // large
    {0, 22, 240, 0, 0, 0, 16, 4, 237, 237},    // extra large
};

// Rounds a non-negative number up to even, 55 to 56 while 56 stays. Item widths must be even
// because a position is the item's centre: half the width on either side then covers it exactly.
int MakeEven(int v) { return ((v + 1) / 2) * 2; }

// Right and bottom edges are exclusive, so a rectangle without area contains no point and
// adjoining parts never both match.
bool InRect(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Layout constants: margins, gaps, heading band and the widening limit.
constexpr int kMargin = 10;
constexpr int kGapX = 16;
constexpr int kGapY = 10;
constexpr int kHeadingBand = 30;
constexpr int kTallest = 32000;

}  // namespace

// A mode outside 1 to 5 falls back to the first row, so the reference is valid for whatever number
// comes in.
const ThumbModeMetrics& ThumbMetricsOf(int mode) {
  return kModes[(mode >= 1 && mode <= 5) ? mode - 1 : 0];
}

void ClampThumbBox(int mode, int* width, int* height) {
  const ThumbModeMetrics& m = ThumbMetricsOf(mode);
  *width = std::min(std::max(*width, m.minBox), m.maxBox);
  *height = std::min(std::max(*height, m.minBox), m.maxBox);
}

// Rectangles are relative to the item's own top-left corner and stack downwards: title band,
// caption, picture, page bar. The widest of them sets the item's width and the others are centred
// in it.
ThumbItemLayout ComputeItemLayout(int mode, bool isStack, int stackTitleTextWidth,
                                  int captionTextWidth, int boxWidth, int boxHeight) {
  const ThumbModeMetrics& m = ThumbMetricsOf(mode);
  ThumbItemLayout l;
  ClampThumbBox(mode, &boxWidth, &boxHeight);
  l.boxWidth = boxWidth;
  l.boxHeight = boxHeight;
  const bool band = isStack && m.titleBand > 0;
  // Four pixels are added to the text before the cap, and rounding comes last: a text of 51
  // becomes 55, then 56, if the mode allows that much.
  const int stackTitleWidth = band ? MakeEven(std::min(stackTitleTextWidth + 4, m.textWidth)) : 0;
  const int captionWidth = MakeEven(std::min(captionTextWidth + 4, m.textWidth));
  int pictureWidth = boxWidth + 3;
  int pictureHeight = boxHeight + 3;
  // The shadow sticks out by the inset at the right and bottom only. Width grows by twice the
  // inset so that the picture itself stays centred; height needs it once.
  if (isStack) {
    pictureWidth += 2 * m.stackInset;
    pictureHeight += m.stackInset;
  }
  int width = std::max({stackTitleWidth, captionWidth, pictureWidth});
  if (isStack) width = std::max(width, m.pageBarWidth);
  width = MakeEven(width);
  // The title band's height is reserved for single documents too, so captions and pictures line up
  // across a row that mixes them with stacks.
  const int height = m.titleBand + m.caption + pictureHeight + (isStack ? m.pageBarHeight : 0);
  l.width = width;
  l.height = height;
  if (band) {
    const int left = (width - stackTitleWidth) / 2;
    l.titleBand = {left, 0, left + stackTitleWidth, m.titleBand};
  }
  {
    const int left = (width - captionWidth) / 2;
    l.caption = {left, m.titleBand, left + captionWidth, m.titleBand + m.caption};
  }
  {
    const int left = (width - pictureWidth) / 2 + (isStack ? m.stackInset : 0);
    const int top = m.titleBand + m.caption;
    l.picture = {left, top, left + boxWidth + 3, top + boxHeight + 3};
  }
  if (isStack && m.stackInset > 0) {
    l.shadow = {l.picture.left + m.stackInset, l.picture.top + m.stackInset,
                l.picture.right + m.stackInset, l.picture.bottom + m.stackInset};
  }
  if (isStack && m.arrowSize > 0) {
    const int s = m.arrowSize;
    const int a = m.arrowInset;
    l.prevArrow = {l.picture.left + a, l.picture.top + a, l.picture.left + a + s,
                   l.picture.top + a + s};
    l.nextArrow = {l.picture.right - s - a, l.picture.top + a, l.picture.right - a,
                   l.picture.top + a + s};
  }
  if (isStack && m.pageBarWidth > 0) {
    const int left = (width - m.pageBarWidth) / 2;
    // The bar hangs from the shadow's lower edge, so a mode with a page bar must also have a stack
    // inset; without one the shadow is not set here.
    l.pageBar = {left, l.shadow.bottom, left + m.pageBarWidth, l.shadow.bottom + m.pageBarHeight};
  }
  return l;
}

// The first match wins. The arrows lie inside the picture and must be tested before it; a point in
// an arrow's rectangle that the mask rejects falls through to the picture. Without a mask test the
// whole arrow rectangle counts.
int HitTestItemPart(const ThumbItemLayout& l, bool isStack, int x, int y, ArrowMaskTest maskTest) {
  (void)isStack;
  if (InRect(l.titleBand, x, y)) return PART_TITLE_BAND;
  if (InRect(l.caption, x, y)) return PART_CAPTION;
  if (InRect(l.prevArrow, x, y) &&
      (!maskTest || maskTest(PART_PREV_ARROW, x - l.prevArrow.left, y - l.prevArrow.top)))
    return PART_PREV_ARROW;
  if (InRect(l.nextArrow, x, y) &&
      (!maskTest || maskTest(PART_NEXT_ARROW, x - l.nextArrow.left, y - l.nextArrow.top)))
    return PART_NEXT_ARROW;
  if (InRect(l.picture, x, y) || InRect(l.shadow, x, y)) return PART_PICTURE;
  if (InRect(l.pageBar, x, y)) {
    if (x < l.pageBar.left + 20) return PART_PREV_BUTTON;
    if (x < l.pageBar.left + 81) return PART_PAGE_COUNTER;
    return PART_NEXT_BUTTON;
  }
  return PART_NONE;
}

// Works in passes: the first assumes no vertical scroll bar, a second runs narrower if the rows do
// not fit, and further ones widen the layout when it gets too tall. Each pass recomputes the
// headings and positions from the start.
ArrangeResult ArrangeThumbs(const std::vector<ArrangeInput>& items, int groupCount, int clientWidth,
                            int clientHeight, int vScroll, int hScroll) {
  ArrangeResult result;
  const size_t n = items.size();
  result.positions.assign(n, POINT{0, 0});
  bool anyGroup = false;
  for (const ArrangeInput& item : items) anyGroup = anyGroup || item.group != -1;
  int width = clientWidth;
  int height = clientHeight;
  bool withoutVertical = true;
  int rowTop = 0, rowHeight = 0;
  // A single window taller than the limit cannot be made shorter by
  // widening: the passes stop after a bounded number of tries.
  for (int attempt = 0; attempt < 64; ++attempt) {
    result.headingY.assign(static_cast<size_t>(std::max(groupCount, 0)), 0);
    bool ungroupedHeading = false;
    rowTop = kMargin;
    rowHeight = 0;
    int x = kMargin;
    // Matches neither the ungrouped value -1 nor a real group, so with grouping on the first item
    // opens a heading.
    int previous = -2;
    bool needsHorizontal = false;
    for (size_t i = 0; i < n; ++i) {
      const ArrangeInput& item = items[i];
      // A heading starts whenever the group changes, so items must arrive with each group in one
      // run. The ungrouped heading is appended after the numbered ones: with groupCount 2 and
      // groups 0 and 1 it is entry 2.
      if (anyGroup && item.group != previous) {
        previous = item.group;
        x = kMargin;
        const int headingY = rowTop + rowHeight + kGapY;
        if (item.group >= 0) {
          if (static_cast<size_t>(item.group) >= result.headingY.size())
            result.headingY.resize(static_cast<size_t>(item.group) + 1, 0);
          result.headingY[static_cast<size_t>(item.group)] = headingY;
        } else if (!ungroupedHeading) {
          result.headingY.push_back(headingY);
          ungroupedHeading = true;
        }
        rowTop = headingY + kHeadingBand;
        rowHeight = 0;
      } else if (i > 0 && x + item.width > width) {
        x = kMargin;
        rowTop += rowHeight + kGapY;
        rowHeight = 0;
      }
      // Once a row starts below the client area this pass is bound to be repeated with the scroll
      // bar, so the remaining positions can wait for the next one.
      if (withoutVertical && rowTop > height) break;
      result.positions[i] = POINT{x + item.width / 2, rowTop};
      if (x + item.width > width) needsHorizontal = true;
      x += item.width + kGapX;
      rowHeight = std::max(rowHeight, item.height);
    }
    if (withoutVertical) {
      withoutVertical = false;
      if (needsHorizontal) height -= hScroll;
      if (rowTop + rowHeight > height) {
        width -= vScroll;
        continue;
      }
    }
    const int total = rowTop + rowHeight;
    if (total > kTallest) {
      // Widening scales by the excess height: a total of 60000 at width 1000 gives about 2000. At
      // a very small width the truncated result may not grow, and the loop then ends.
      const int wider = static_cast<int>(total * static_cast<double>(width) * (1.0 / 30000));
      if (wider <= width) break;
      width = wider;
      continue;
    }
    break;
  }
  result.layoutWidth = width;
  for (size_t i = 0; i < n; ++i) {
    result.right =
        std::max(result.right, static_cast<int>(result.positions[i].x + items[i].width / 2));
    result.bottom =
        std::max(result.bottom, static_cast<int>(result.positions[i].y + items[i].height));
  }
  return result;
}

// True when a belongs after b. Tops less than 16 pixels apart count as one row, where x decides: a
// at (200, 100) comes after b at (50, 110), but not after b at (50, 116).
bool ThumbAfterRowMajor(const POINT& a, const POINT& b) {
  if (b.y < a.y - 16) return true;
  if (b.y - a.y < 16 && b.x < a.x) return true;
  return false;
}

std::vector<int> RowMajorOrder(const std::vector<POINT>& anchors) {
  // The comparison never calls two windows equal, so it is no strict weak
  // order: an insertion sort keeps its answers without undefined behaviour.
  std::vector<int> order(anchors.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  for (size_t i = 1; i < order.size(); ++i) {
    const int current = order[i];
    size_t j = i;
    while (j > 0 && ThumbAfterRowMajor(anchors[static_cast<size_t>(order[j - 1])],
                                       anchors[static_cast<size_t>(current)])) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = current;
  }
  return order;
}

// Returns an index into anchors, or -1 when the key is not handled or nothing lies that way. The
// six key codes are consecutive, which is why one range check suffices.
int NextDocumentByKey(const std::vector<POINT>& anchors, int from, UINT vk) {
  constexpr UINT kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
  if (from >= static_cast<int>(anchors.size()) || vk < kEnd || vk > kDown || anchors.empty())
    return -1;
  if (from < 0) {
    // Nothing selected yet: the keys start at the first document.
    int first = 0;
    for (size_t i = 1; i < anchors.size(); ++i) {
      const POINT a = anchors[i], f = anchors[static_cast<size_t>(first)];
      if (a.y < f.y || (a.y == f.y && a.x < f.x)) first = static_cast<int>(i);
    }
    return first;
  }
  POINT ref = anchors[static_cast<size_t>(from)];
  long long best = -1;
  int found = -1;
  for (size_t i = 0; i < anchors.size(); ++i) {
    if (static_cast<int>(i) == from) continue;
    const POINT a = anchors[i];
    if (vk == kEnd || vk == kHome) {
      // The walk keeps the furthest one, row by row, left to right.
      const bool after = a.y > ref.y || (a.y == ref.y && a.x > ref.x);
      const bool before = a.y < ref.y || (a.y == ref.y && a.x < ref.x);
      // Moving the reference to each match makes this a running extreme, so one pass ends at the
      // last or first document.
      if (vk == kEnd ? after : before) {
        found = static_cast<int>(i);
        ref = a;
      }
      continue;
    }
    const long long dx = a.x - ref.x, dy = a.y - ref.y;
    // A candidate must lie strictly within 45 degrees of the arrow's direction: 100 right and 99
    // down counts for Right, while an exact diagonal counts for no arrow. Of the candidates the
    // nearest wins, the earlier index on a tie.
    const bool along = vk == kLeft    ? dx < 0 && std::llabs(dy) < -dx
                       : vk == kRight ? dx > 0 && std::llabs(dy) < dx
                       : vk == kUp    ? dy < 0 && std::llabs(dx) < -dy
                                      : dy > 0 && std::llabs(dx) < dy;
    if (!along) continue;
    const long long distance = dx * dx + dy * dy;
    if (best < 0 || distance < best) {
      best = distance;
      found = static_cast<int>(i);
    }
  }
  return found;
}

ScrollPlan PlanScrollRanges(int contentRight, int contentBottom, int clientWidth, int clientHeight,
                            bool hasV, bool hasH, int vScroll, int hScroll, bool reset, int scrollX,
                            int scrollY) {
  ScrollPlan plan;
  // Capped so that adding the margin of 10 never passes 32767, the largest signed 16-bit value.
  int right = contentRight + 10 > 32767 ? 32757 : contentRight;
  int bottom = contentBottom + 10 > 32767 ? 32757 : contentBottom;
  int width = clientWidth - (hasV ? 0 : vScroll);
  int height = clientHeight - (hasH ? 0 : hScroll);
  // 0 means the content fits beside a vertical bar, 1 that it fits only without that bar, 2 that
  // it never fits. The vertical need uses the same scale.
  int hNeed = right <= width ? 0 : (right > width + vScroll ? 2 : 1);
  int vNeed;
  if (bottom <= height) {
    vNeed = 0;
  } else if (bottom > height + hScroll) {
    vNeed = 2;
  } else if (hNeed == 1) {
    // Each bar would be needed only because of the other, so both go. With a bare client of 500 by
    // 400 and bars of 17, content of 490 by 390 needs none, while 490 by 450 needs both.
    hNeed = 0;
    vNeed = 0;
  } else {
    vNeed = hNeed;
  }
  if (hNeed == 1) hNeed = vNeed;
  plan.horizontal = hNeed != 0;
  plan.vertical = vNeed != 0;
  // The sizes so far assumed both bars; a bar that is not needed gives its strip back.
  if (!plan.vertical) width += vScroll;
  if (!plan.horizontal) height += hScroll;
  plan.width = width;
  plan.height = height;
  if (reset) {
    plan.scrollX = 0;
    plan.scrollY = 0;
  } else {
    // Keeps the old position within the new range, which may have shrunk; the outer maximum yields
    // 0 when the content is smaller than the window.
    plan.scrollX = std::max(0, std::min(scrollX, right - width + 10));
    plan.scrollY = std::max(0, std::min(scrollY, bottom - height + 10));
  }
  plan.maxX = plan.horizontal ? right + 10 : 0;
  plan.maxY = plan.vertical ? bottom + 10 : 0;
  if (!plan.horizontal) plan.scrollX = 0;
  if (!plan.vertical) plan.scrollY = 0;
  return plan;
}

int ScrollPositionFor(int code, int position, int minimum, int maximum, int page, int trackPos) {
  // The furthest position at which a full page still fits: maximum 1009 with page 500 gives 510.
  const int last = maximum - page + 1;
  switch (code) {
    case 0:
      return std::max(position - 30, minimum);
    case 1:
      return std::min(position + 30, last);
    case 2:
      return std::max(position - page, minimum);
    case 3:
      return std::min(position + page, last);
    case 4:
      return std::min(trackPos, last);
    case 5:
      return trackPos;
    case 6:
      return minimum;
    case 7:
      return last;
    // These two codes step by a distance the caller passes in trackPos, which is a position in
    // codes 4 and 5.
    case 16:
      return std::max(position - trackPos, minimum);
    case 17:
      return std::min(position + trackPos, last);
    default:
      // Tells the caller that the code asks for no scrolling.
      return -1;
  }
}
