// What the quick property pane shows of a document: its title, author and
// dates, its text (extracted again when the file is newer than the stored
// text), the facts of a picture, a memo, a web shortcut or a shortcut, and
// the file's size and times. Built apart from the pane's window so that the
// texts can be checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ole_date.h"

class CFilingStore;
struct ThumbItem;

struct QuickPropertyLine {
  std::string label;
  std::string value;
};

struct QuickPropertyFacts {
  bool shown = false;  // false: the pane is empty
  bool split = false;  // two columns (types other than 9, 10 and 11)
  std::vector<QuickPropertyLine> left;
  std::vector<QuickPropertyLine> right;
  bool hasContent = false;  // the "内容" block of the right column
  std::string content;
};

// The facts of a displayed document (null: the empty pane).
QuickPropertyFacts BuildQuickPropertyFacts(CFilingStore& store, const ThumbItem* item);

// "1,234 KB": kilobytes rounded up, groups of three digits.
std::string KilobyteText(std::uint64_t bytes);
// "2024年01月05日", with "(金)" after it when `weekday` is set; empty for a
// date that cannot be written.
std::string JapaneseDateText(const COleDateTime& date, bool weekday);
