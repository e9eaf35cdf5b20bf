// The document list's texts and orders, apart from its window: the cell
// texts and icon of a row, the date form, the sort setting it shares with
// the thumbnail views ("LastSort"), the sort keys of a column, the cut of a
// text too wide for its cell and the title offered to and taken from the
// in-place edit.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/ole_date.h"

struct ThumbItem;

constexpr int kListColumnCount = 5;

// "yyyy/mm/dd"; a part that an invalid date cannot give is -1.
std::string ListDateText(const COleDateTime& date);

// The five cell texts of a row.
struct ListRowTexts {
  std::string cells[kListColumnCount];
};
ListRowTexts MakeListRowTexts(const ThumbItem& item, bool showExtension);

// The index of a row's icon in the list's sixteen icons.
int ListIconIndex(const ThumbItem& item);

// The column and direction of a sort setting: 1/2 title, 3/4 the shown
// page's title, 5/6 page count, 7/8 issue date, 11/12 reference date (odd
// ascending); any other value sorts by title ascending.
struct ListSortOrder {
  int column = 0;
  bool descending = false;
};
ListSortOrder ListSortOrderOf(int sortSetting);
// The setting after a sort by `column` (-1: the stored order again): the
// same column again reverses the direction, another starts ascending.
// Returns the setting unchanged for -1 and for a column above 4.
int NextListSortSetting(int sortSetting, int column);

// The primary key of a row for a column: column texts as they are, page
// counts padded to six digits, dates as fixed-width numbers.
std::string ListSortKey(const ThumbItem& item, const ListRowTexts& texts, int column);

// Cuts `text` so that it and "..." fit into `room` pixels as `measure`
// gives widths, a whole character at a time (a double-byte character never
// split), down to one byte at least; a text narrower than `room` stays.
std::string ShortenListText(std::string_view text, int room,
                            const std::function<int(std::string_view)>& measure);

// The text an edit of a row's title starts from: a stack's or, without
// extensions shown, a document's label as it is; with extensions shown the
// part before the last point. False when the label has no point to strip.
bool ListEditStartText(std::string_view label, bool stack, bool showExtension, std::string* text);

// The end of an edit. `edited` is what the user left in the field; `label`
// the row's label before. False when nothing changes (the same title after
// trimming blanks). Otherwise *oldText and *newText are the trimmed texts
// handed to the rename, with "." and the extension appended to the new one
// for a document when extensions are shown.
bool ListEditEndTexts(std::string_view label, std::string_view edited, bool stack,
                      bool showExtension, const std::string& ext, std::string* oldText,
                      std::string* newText);
