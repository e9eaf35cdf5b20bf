// The geometry of the thumbnail-with-list view (view mode 6), as pure
// functions: one row per document in as many columns as fit, a heading row
// before every classification group, the areas of a row and of a note-shaped
// memo row, hit testing, the content extent with its scroll bars, and the
// scroll position that brings a row into view. The window only paints and
// applies what these compute.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

// The fixed metrics of mode 6.
namespace thumb_list {
inline constexpr int kCellWidth = 340;
inline constexpr int kCellHeight = 68;
inline constexpr int kMargin = 10;   // left, top and between rows
inline constexpr int kGap = 20;      // between columns
inline constexpr int kBox = 64;      // picture box
inline constexpr int kBand = 16;     // stack title band
inline constexpr int kCaption = 20;  // one caption line
inline constexpr int kInfoLimit = 40;
inline constexpr int kButton = 16;                               // page button
inline constexpr int kHeading = 30;                              // group heading row
inline constexpr int kLineStep = 30;                             // scroll line
inline constexpr int kCaptionTextWidth = kCellWidth - kBox - 6;  // 270
}  // namespace thumb_list

// Area codes of a row (hit test answers).
enum ThumbListArea {
  TLA_NONE = 0,
  TLA_TITLE_BAND = 1,
  TLA_CAPTION = 2,
  TLA_PICTURE = 3,
  TLA_PREV_PAGE = 7,
  TLA_NEXT_PAGE = 8,
  TLA_INFO = 9,
  TLA_CELL = 10,
};

// What the layout needs of one displayed document.
struct ThumbListEntry {
  int group = -1;  // classification group, -1 none
  bool isStack = false;
  bool isMemo = false;      // drawn as a note
  int titleSecondLine = 0;  // extent height of the first caption line when the
                            // title needs a second one, else 0
  int lineHeight = 0;       // height of a line of the view's fonts: the stack
                            // title band and the caption line are at least
                            // this high (a large font does not overrun them)
};

// Columns that fit a client width, at least 1.
int ThumbListPerRow(int clientWidth);

// Cell origins in content coordinates, in collection order.
std::vector<POINT> ThumbListCellOrigins(const std::vector<ThumbListEntry>& items, int perRow);

// The rectangles of one row at (x, y). Absent areas stay empty.
struct ThumbListAreas {
  RECT cell{}, picture{}, titleBand{}, caption{}, info{}, prevPage{}, nextPage{};
};
// A memo's areas: cell and picture are the whole cell; the page buttons only
// for a memo that is the current page of a stack.
ThumbListAreas ComputeThumbListAreas(const ThumbListEntry& item, int x, int y);
// Height of the information column under a caption of that height.
int ThumbListInfoHeight(int captionHeight, bool isStack, int bandHeight = thumb_list::kBand);

// The document index and area under a content point; -1 and TLA_NONE when
// nothing is hit.
int ThumbListHitTest(const std::vector<ThumbListEntry>& items, int perRow, int x, int y, int* area);

// Top of a group's heading row in content coordinates; -1 when no document
// has that group.
int ThumbListGroupHeadingTop(const std::vector<ThumbListEntry>& items, int perRow, int group);

// Columns for the extent: the largest n whose cells and margins fit.
int ThumbListExtentColumns(int width);

// Content extent. groupSizes: per-group counts of the store (empty when the
// folder is not classified); count: the number of documents shown.
SIZE ThumbListContentExtent(int count, const std::vector<int>& groupSizes, bool classified,
                            int fullWidth, int fullHeight, int vScrollWidth);

// Scroll bars for a content extent. fullWidth/Height: client size as if no
// bar were shown.
struct ThumbListScrollBars {
  bool horizontal = false, vertical = false;
  int pageX = 0, pageY = 0;
  int rangeX = 0, rangeY = 0;  // 0 .. range, 0 without the bar
  int scrollX = 0, scrollY = 0;
};
ThumbListScrollBars PlanThumbListScrollBars(int contentWidth, int contentHeight, int fullWidth,
                                            int fullHeight, int vScrollWidth, int hScrollHeight,
                                            bool reset, int scrollX, int scrollY);

// The scroll position along one axis that shows [start, end) of content in
// a client extent of `client` at position `scroll`.
int ThumbListEnsureVisible(int start, int end, int client, int scroll);

// The wheel's scroll request: code 16 (up) or 17 (down) and the amount.
struct WheelRequest {
  int code = 0, amount = 0;
};
WheelRequest ThumbListWheel(int delta);

// The note outline of a memo cell: a rectangle with its top-right corner
// cut 20 pixels.
std::array<POINT, 5> ThumbListNoteOutline(const RECT& cell);
// Pen and brush of a note by memo colour; encrypted notes are grey on white,
// a selected note's pen is red.
struct NoteTint {
  COLORREF pen = 0, brush = 0;
};
NoteTint ThumbListNoteTint(int colour, bool encrypted, bool selected);

// The heading of a group ("" when none is drawn). names: the store's group
// names; counts: per-group counts.
std::string ThumbListGroupHeading(int group, const std::vector<std::string>& names,
                                  const std::vector<int>& counts);

// "%Y年%m月%d日(曜)" of a local date; the weekday is left out when the date
// is invalid. withTime adds " %H時%M分%S秒".
std::string ThumbListMemoDate(int year, int month, int day, int hour, int minute, int second,
                              bool withTime);

// The same of a day number (days since 1899-12-30, the fraction the time of
// day); "" when invalid.
std::string ThumbListMemoDateOf(double dayNumber, bool valid, bool withTime);

// "yyyy/mm/dd" of a day number (days since 1899-12-30, the fraction the
// time of day), with " h:mm:ss" unless the time is midnight; "" when invalid.
std::string ThumbListDateText(double dayNumber, bool valid);
