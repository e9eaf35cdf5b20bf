/*
 * Checks what was typed into the search sheet and turns it into words, extensions and dates to
 * search with. The check functions return a message, or false for dates; the split and range
 * functions parse again without reporting errors, so they expect text that has passed its check.
 * Text is handled as Shift-JIS, with some limits counted in bytes and others in characters. The
 * histories live in numbered profile entries that are read and rewritten as a whole list.
 */
#include "output/search_sheet_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/sjis_scan.h"
#include "common/sjis_text.h"
#include "platform/registry/profile.h"

namespace {

constexpr const char* kBrowser = "Browser";

// Working byte by byte cannot cut a double-byte character, since a Shift-JIS trail byte is never a
// space or a tab. A text of blanks alone gives an empty string.
std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

// Steps by whole characters, so a double-byte character counts once: four bytes holding two such
// characters give 2.
size_t CharCount(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += common::CharLengthAt(text, i)) ++count;
  return count;
}

std::string Formatted(const char* format, int value) {
  char text[256];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "*.ext" for an item as typed: kept when it starts so, an asterisk before
// a leading dot, else asterisk and dot before it.
std::string StarDotForm(const std::string& item) {
  if (item.compare(0, 2, "*.") == 0) return item;
  if (!item.empty() && item[0] == '.') return "*" + item;
  return "*." + item;
}

bool AllDigits(const std::string& text) {
  // An empty part is refused here, because atoi would turn it into 0. A sign or a leading blank,
  // which atoi accepts, is refused too.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A date of three edits; false when a part is not a number or the date is
// not valid (month 1..12, day 1 up to the month's length, year not 0).
bool ParseDate(const std::string& y, const std::string& m, const std::string& d, SimpleDate& out) {
  if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return false;
  out.year = std::atoi(y.c_str());
  out.month = std::atoi(m.c_str());
  out.day = std::atoi(d.c_str());
  return out.year != 0 && out.month >= 1 && out.month <= 12 && out.day >= 1 &&
         out.day <= DaysInMonth(out.year, out.month);
}

COleDateTime MakeDate(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  return COleDateTime(st);
}

}  // namespace

std::string CheckSearchWords(const std::string& text) {
  if (text.size() > static_cast<size_t>(SEARCH_WORDS_MAX_BYTES))
    return Formatted("検索文字列が長すぎます。(半角%d文字まで)\n入力し直してください。",
                     SEARCH_WORDS_MAX_BYTES);
  std::vector<std::string> words;
  const int split = SplitQuotedList(text, ',', &words, SPLIT_NO_BLANK_IN_ITEM);
  if (split == 3)
    return "検索文字列中に間違った使われ方をされている 「\"」 があります。\n入力し直してください。";
  if (split == 5) return "検索文字列にスペースは使えません。\n入力し直してください。";
  if (words.size() > static_cast<size_t>(SEARCH_WORDS_MAX_COUNT))
    return Formatted("検索文字列が多すぎます。(%d個まで)\n入力し直してください。",
                     SEARCH_WORDS_MAX_COUNT);
  for (const std::string& word : words) {
    // This limit is per word and in characters: 64 double-byte characters fill the 128 bytes and
    // pass, while 65 half-width ones pass the byte limit but are refused here.
    if (CharCount(word) > static_cast<size_t>(SEARCH_WORD_MAX_CHARS))
      return Formatted(
          "検索文字列が長すぎます。(全角半角あわせて%d文字まで)\n入力し直してください。",
          SEARCH_WORD_MAX_CHARS);
  }
  return {};
}

std::vector<std::string> SplitSearchWords(const std::string& text) {
  std::vector<std::string> items;
  SplitQuotedList(text, ',', &items, 0);
  std::vector<std::string> words;
  for (const std::string& item : items) words.push_back(Trimmed(item));
  return words;
}

std::string CheckSearchExtensions(const std::string& text) {
  if (text.empty()) return "拡張子が入力されていません。";
  std::vector<std::string> items;
  if (SplitQuotedList(text, ',', &items, 0) == 3)
    return "拡張子中に間違った使われ方をされている 「\"」 があります。\n入力し直してください。";
  for (const std::string& item : items) {
    // The two bytes of "*." are counted in, which leaves eight for the extension: "jpeg", ".jpeg"
    // and "*.jpeg" each measure 6, a bare nine-letter one 11.
    if (StarDotForm(item).size() > 10)
      return "拡張子が長すぎます。(半角8文字まで)\n入力し直してください。";
  }
  return {};
}

std::vector<std::string> SplitSearchExtensions(const std::string& text) {
  std::vector<std::string> items;
  SplitQuotedList(text, ',', &items, 0);
  std::vector<std::string> out;
  for (std::string item : items) {
    if (item.compare(0, 2, "*.") == 0)
      item.erase(0, 2);
    else if (!item.empty() && item[0] == '.')
      item.erase(0, 1);
    out.push_back(Trimmed(item));
  }
  return out;
}

std::vector<std::string> LoadSearchHistory(const CProfile& profile, const char* format) {
  std::vector<std::string> list;
  for (int i = 0; i < SEARCH_HISTORY_SLOTS; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, format, i);
    std::string value = profile.GetProfileString(kBrowser, name, "");
    if (!value.empty()) list.push_back(std::move(value));
  }
  return list;
}

void SaveSearchHistory(CProfile& profile, const char* format, std::vector<std::string> list,
                       const std::string& current) {
  std::vector<std::string> ordered = {current};
  // The list was passed by value, so its entries can be moved out. With ten older entries that
  // differ from current, eleven are gathered and the last one falls off.
  for (std::string& entry : list)
    if (entry != current) ordered.push_back(std::move(entry));
  for (int i = 0; i < SEARCH_HISTORY_SLOTS; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, format, i);
    const size_t slot = static_cast<size_t>(i);
    profile.WriteProfileString(kBrowser, name, slot < ordered.size() ? ordered[slot].c_str() : "");
  }
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 2:
      // 2024 and 2000 give 29 days, 1900 and 2023 give 28.
      return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

SimpleDate PeriodStartDate(const SimpleDate& today, int period) {
  auto daysBack = [&](int days) {
    COleDateTime date = MakeDate(today.year, today.month, today.day, 0, 0, 0);
    // The date was made at midnight, so m_dt is a whole number and the cast below loses nothing.
    date.m_dt -= days;
    // Back to a calendar date: day numbers count from 1899-12-30.
    long serial = static_cast<long>(date.m_dt);
    // The integer divisions truncate, so the steps must keep their order. For 2024-03-02 less
    // three days, serial 45350 gives a = 2528938, b = 69, a = 8764, c = 23, a = 395, d = 12, then
    // day 28, month 2, year 2024.
    long a = serial + 2415019 + 68569;  // Julian day number
    long b = 4 * a / 146097;
    a -= (146097 * b + 3) / 4;
    long c = 4000 * (a + 1) / 1461001;
    a -= 1461 * c / 4 - 31;
    long d = 80 * a / 2447;
    SimpleDate out;
    out.day = static_cast<int>(a - 2447 * d / 80);
    a = d / 11;
    out.month = static_cast<int>(d + 2 - 12 * a);
    out.year = static_cast<int>(100 * (b - 49) + c + a);
    return out;
  };
  auto monthsBack = [&](int months) {
    SimpleDate out = today;
    out.month -= months;
    while (out.month < 1) {
      out.month += 12;
      --out.year;
    }
    // The day is clamped after the year has settled, because the length of February depends on it:
    // 2024-02-29 less twelve months becomes 2023-02-28.
    out.day = std::min(out.day, DaysInMonth(out.year, out.month));
    return out;
  };
  switch (period) {
    case 1:
      return daysBack(3);
    case 2:
      return daysBack(7);
    case 3:
      return monthsBack(1);
    case 4:
      return monthsBack(3);
    case 5:
      return monthsBack(6);
    case 6:
      return monthsBack(12);
    default:
      return {};
  }
}

bool CheckSearchDates(const DateEdits& e) {
  SimpleDate start;
  const bool noStart = e.startYear.empty() && e.startMonth.empty() && e.startDay.empty();
  // A start given in part fails here, since ParseDate refuses an empty part.
  if (!noStart && !ParseDate(e.startYear, e.startMonth, e.startDay, start)) return false;
  const bool anyEnd = !e.endYear.empty() || !e.endMonth.empty() || !e.endDay.empty();
  SimpleDate end{9999, 12, 31};  // an end without a day sets no limit
  if (anyEnd && !e.endDay.empty() && !ParseDate(e.endYear, e.endMonth, e.endDay, end)) return false;
  if (!noStart) {
    // Packing year, month and day into one number keeps calendar order, e.g. 20240301 before
    // 20240315. Start and end on the same day pass.
    const long s = start.year * 10000L + start.month * 100L + start.day;
    const long t = end.year * 10000L + end.month * 100L + end.day;
    if (t < s) return false;
  }
  return true;
}

void SearchDateRange(const DateEdits& e, COleDateTime& from, COleDateTime& to) {
  SimpleDate start{100, 1, 1};
  // The result of ParseDate is ignored: the edits must have passed CheckSearchDates, or start
  // could hold an impossible date.
  if (!e.startDay.empty()) ParseDate(e.startYear, e.startMonth, e.startDay, start);
  SimpleDate end{9999, 12, 31};
  if (!e.endDay.empty()) ParseDate(e.endYear, e.endMonth, e.endDay, end);
  from = MakeDate(start.year, start.month, start.day, 0, 0, 0);
  // The last second of the end day keeps that whole day in the range.
  to = MakeDate(end.year, end.month, end.day, 23, 59, 59);
}
