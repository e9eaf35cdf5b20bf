#include "browser/list_view_rules.h"

#include <cstdio>
#include <vector>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "dialogs/date_fields.h"
#include "dialogs/title_rules.h"
#include "store/displayed_items.h"

namespace {

std::string WithExtension(const ItemRecord& record, bool showExtension) {
  if (!showExtension) return record.Title;
  return record.Title + "." + record.Ext;
}

std::string DateKey(const COleDateTime& date) {
  char text[64];
  std::snprintf(text, sizeof text, "00000000%0.9f", date.m_dt);
  const std::string key = text;
  return key.size() > 18 ? key.substr(key.size() - 18) : key;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string ListDateText(const COleDateTime& date) {
  int year = -1, month = -1, day = -1;
  GetDateParts(date, year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
  return text;
}

ListRowTexts MakeListRowTexts(const ThumbItem& item, bool showExtension) {
  ListRowTexts texts;
  const ItemRecord& own = item.OwnRecord();
  if (item.IsStack) {
    texts.cells[0] = item.StackRecord.Title;
    texts.cells[1] = WithExtension(item.ShownRecord, showExtension);
    texts.cells[2] = std::to_string(item.StackRecord.PageCount);
  } else {
    texts.cells[0] = WithExtension(item.ShownRecord, showExtension);
  }
  texts.cells[3] = ListDateText(own.ItemDateTime);
  texts.cells[4] = ListDateText(own.AccessDateTime);
  return texts;
}

int ListIconIndex(const ThumbItem& item) {
  // The same pictures as the document dialogs': a stack, then by kind.
  if (item.IsStack) return 0;
  return GetDocKindIconIndex(item.ShownRecord);
}

ListSortOrder ListSortOrderOf(int setting) {
  ListSortOrder order;
  switch (setting) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      order.column = (setting - 1) / 2;
      order.descending = setting % 2 == 0;
      break;
    case 11:
    case 12:
      order.column = 4;
      order.descending = setting == 12;
      break;
    default:
      break;
  }
  return order;
}

int NextListSortSetting(int setting, int column) {
  if (column < 0 || column > 4) return setting;
  const ListSortOrder current = ListSortOrderOf(setting);
  const bool known = (setting >= 1 && setting <= 8) || setting == 11 || setting == 12;
  const bool descending = known && column == current.column ? !current.descending : false;
  static constexpr int kBase[] = {1, 3, 5, 7, 11};
  return kBase[column] + (descending ? 1 : 0);
}

std::string ListSortKey(const ThumbItem& item, const ListRowTexts& texts, int column) {
  switch (column) {
    case 0:
    case 1:
      return texts.cells[column];
    case 2: {
      const std::string padded = "000000" + texts.cells[2];
      return padded.substr(padded.size() - 6);
    }
    case 3:
      return DateKey(item.OwnRecord().ItemDateTime);
    case 4:
      return DateKey(item.OwnRecord().AccessDateTime);
    default:
      return texts.cells[0];
  }
}

std::string ShortenListText(std::string_view text, int room,
                            const std::function<int(std::string_view)>& measure) {
  if (measure(text) < room) return std::string(text);
  const int dots = measure("...");
  // Character boundaries, so the cut always falls between characters.
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size(); i += common::CharLengthAt(text, i))
    ends.push_back(i + common::CharLengthAt(text, i));
  size_t keep = text.size();
  size_t n = ends.size();
  while (n > 1 && measure(text.substr(0, keep)) + dots > room) {
    --n;
    keep = ends[n - 1];
  }
  return std::string(text.substr(0, keep)) + "...";
}

bool ListEditStartText(std::string_view label, bool stack, bool showExtension, std::string* text) {
  if (stack || !showExtension) {
    *text = std::string(label);
    return true;
  }
  const size_t dot = common::FindLastSjis(label, '.');
  if (dot == std::string_view::npos) return false;
  *text = std::string(label.substr(0, dot));
  return true;
}

bool ListEditEndTexts(std::string_view label, std::string_view edited, bool stack,
                      bool showExtension, const std::string& ext, std::string* oldText,
                      std::string* newText) {
  *oldText = Trim(label);
  *newText = Trim(edited);
  if (!stack && showExtension) *newText += "." + ext;
  return *oldText != *newText;
}
