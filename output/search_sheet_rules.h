// The rules of the search sheet without its windows: the checks of the
// words and extension texts, the word and extension histories kept in the
// profile, the dates of the period choices and the date range check, and
// how the pages' values become a search request.
#pragma once

#include <string>
#include <vector>

#include "output/search_run.h"

class CProfile;

constexpr int SEARCH_WORDS_MAX_BYTES = 128;
constexpr int SEARCH_WORDS_MAX_COUNT = 30;
constexpr int SEARCH_WORD_MAX_CHARS = 64;
constexpr int SEARCH_HISTORY_SLOTS = 10;
constexpr const char* kSearchWordHistory = "SearchWordHistory%d";
constexpr const char* kSearchExtentHistory = "SearchExtentHistory%d";

// The check of the words text on leaving the page: the message to show, or
// empty when the text passes (an empty text passes).
std::string CheckSearchWords(const std::string& text);
// The words of a text that passed: split at commas, each trimmed.
std::vector<std::string> SplitSearchWords(const std::string& text);

// The check of the extension text while "指定ファイルのみ" is chosen.
std::string CheckSearchExtensions(const std::string& text);
// The extensions of a text that passed, without "*." or ".".
std::vector<std::string> SplitSearchExtensions(const std::string& text);

// The non-empty history texts of the ten slots (format "...%d"), in order.
std::vector<std::string> LoadSearchHistory(const CProfile& profile, const char* format);
// `current` first, the list after it without entries equal to it, the first
// ten written to the slots (empty strings for the missing ones).
void SaveSearchHistory(CProfile& profile, const char* format, std::vector<std::string> list,
                       const std::string& current);

struct SimpleDate {
  int year = 0, month = 0, day = 0;
};
// The number of days of the month (February by the leap year).
int DaysInMonth(int year, int month);
// The date a period choice gives from today: 1 three days back, 2 seven
// days, 3, 4, 5 one, three, six months (the day clamped to the month), 6
// one year; 0 or another index gives a date of zeros.
SimpleDate PeriodStartDate(const SimpleDate& today, int period);

// The date page's edits as typed (empty parts allowed).
struct DateEdits {
  std::string startYear, startMonth, startDay, endYear, endMonth, endDay;
};
// The date range check: a start (all empty: none) must be a valid date, an
// end with any part given must be valid, an end without a day means no
// limit, and the end must not lie before the start.
bool CheckSearchDates(const DateEdits& edits);
// The range of edits that passed: the start at 00:00:00 (100-01-01 when the
// start day is empty) and the end at 23:59:59 (9999-12-31 when the end day
// is empty).
void SearchDateRange(const DateEdits& edits, COleDateTime& from, COleDateTime& to);
