// The geometry of the thumbnail view, as pure functions: the size and the
// part rectangles of one item window, the even arrangement of the windows
// in rows with group headings, the row-major order of free positions and
// the scroll ranges. The windows only apply what these compute.
#pragma once

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// Metrics of one view mode (1 to 5) for the item windows.
struct ThumbModeMetrics {
  int titleBand;  // height of the stack title band
  int caption;    // height of the caption
  int textWidth;  // widest title
  int pageBarWidth, pageBarHeight;
  int stackInset;
  int arrowSize, arrowInset;
  int minBox, maxBox;
};
// Mode outside 1 to 5 answers as mode 1.
const ThumbModeMetrics& ThumbMetricsOf(int mode);

// The parts of an item window (HitTestPart).
enum ThumbPart {
  PART_NONE = 0,
  PART_TITLE_BAND = 1,
  PART_CAPTION = 2,
  PART_PICTURE = 3,
  PART_PREV_BUTTON = 4,
  PART_NEXT_BUTTON = 5,
  PART_PAGE_COUNTER = 6,
  PART_PREV_ARROW = 7,
  PART_NEXT_ARROW = 8,
};

// An item window's layout in window coordinates.
struct ThumbItemLayout {
  int boxWidth = 0, boxHeight = 0;
  int width = 0, height = 0;
  RECT titleBand{}, caption{}, picture{}, shadow{}, pageBar{}, prevArrow{}, nextArrow{};
};

// Raises the box to the mode's smallest and lowers it to its largest.
void ClampThumbBox(int mode, int* width, int* height);
// The layout of one window: the title widths are the measured text widths
// (stack title in the bold font, 0 for no stack); the box is clamped.
ThumbItemLayout ComputeItemLayout(int mode, bool isStack, int stackTitleTextWidth,
                                  int captionTextWidth, int boxWidth, int boxHeight);
// The part under a point of window coordinates. The arrow tests take the
// mask test of the point relative to the arrow's top-left (null: the whole
// square counts).
using ArrowMaskTest = bool (*)(int which, int x, int y);  // which 7 or 8
int HitTestItemPart(const ThumbItemLayout& layout, bool isStack, int x, int y,
                    ArrowMaskTest maskTest = nullptr);

// ---- even arrangement ----

struct ArrangeInput {
  int width = 0, height = 0;  // window size
  int group = -1;             // classification group, -1 none
};

struct ArrangeResult {
  std::vector<POINT> positions;  // top-centre, document coordinates
  std::vector<int> headingY;     // one per group, plus one for "未分類" when used
  int layoutWidth = 0;           // width the pass used
  int right = 0, bottom = 0;     // content extent
};

// Lays the windows out in rows. clientWidth/Height: the client area without
// scroll bars; vScroll/hScroll: the scroll bars' sizes.
ArrangeResult ArrangeThumbs(const std::vector<ArrangeInput>& items, int groupCount, int clientWidth,
                            int clientHeight, int vScroll, int hScroll);

// Row-major order of anchor points: true when a comes after b.
bool ThumbAfterRowMajor(const POINT& a, const POINT& b);
// Indices of the anchors in row-major order.
std::vector<int> RowMajorOrder(const std::vector<POINT>& anchors);

// ---- keys ----

// Where the arrow keys, Home and End take the selection from the document
// at `from` (an index of `anchors`, the documents' places in one coordinate
// system): Left, Right, Up and Down to the nearest document whose offset
// lies more along the key's direction than across it; End to the last and
// Home to the first document, row by row (equal tops) from left to right.
// With nothing selected (`from` -1) each of them starts at the first
// document. -1 for none, and for any other key.
int NextDocumentByKey(const std::vector<POINT>& anchors, int from, UINT vk);

// ---- scroll ranges ----

struct ScrollPlan {
  bool horizontal = false, vertical = false;
  int width = 0, height = 0;  // the page sizes
  int maxX = 0, maxY = 0;     // range maxima (content + 10)
  int scrollX = 0, scrollY = 0;
};

// clientWidth/Height: the client size as it is now, with the bars shown
// (hasV/hasH) at this moment.
ScrollPlan PlanScrollRanges(int contentRight, int contentBottom, int clientWidth, int clientHeight,
                            bool hasV, bool hasH, int vScroll, int hScroll, bool reset, int scrollX,
                            int scrollY);

// The new position for a scroll code (0-7, 16, 17); -1 for no change.
int ScrollPositionFor(int code, int position, int minimum, int maximum, int page, int trackPos);
