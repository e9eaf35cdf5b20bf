/*
 * Reads memo text line by line into a record and converts written dates and times to fractional
 * day numbers. Lines are told apart by their prefix; date values go to ParseMemoDateTime, which
 * tries a date first and then a time on whatever is left. Both scans share one CDateScanner, whose
 * position tells the next step where to go on, so a failed date has to put it back before the time
 * is tried.
 */
#include "docfiles/memo_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Trail bytes of Shift-JIS characters start at 0x40, so testing single bytes can't mistake half a
// character for white space.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Reads a leading decimal integer as far as it goes, clamped to 32 bits.
std::int32_t LeadingInt(std::string_view value) {
  // strtoll needs a terminated string, which a view doesn't promise. Text without leading digits
  // gives 0, and "12abc" gives 12.
  std::string text(value);
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
long long DaysFromEpoch(int y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end. For 1970-01-01 the year
  // becomes 1969, era 4, day 135080 of the era: 584388 + 135080 - 719468 = 0, so the result is
  // 25569.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long unixDays = era * 146097 + static_cast<long long>(doe) - 719468;
  return unixDays + 25569;  // 1970-01-01 is day 25569
}

// The month must be 1 to 12, as it indexes the table; ScanDate checks that before it calls.
unsigned DaysInMonth(int y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// A cursor over text it doesn't own. Match moves it only on success, but Number may stop partway
// through a run that is too long, so callers must seek back or give up.
class CDateScanner {
 public:
  explicit CDateScanner(std::string_view s) : m_s(s) {}

  void SkipSpace() {
    while (m_pos < m_s.size() && IsSpace(m_s[m_pos])) ++m_pos;
  }
  bool AtEnd() const { return m_pos >= m_s.size(); }
  std::size_t Pos() const { return m_pos; }
  void Seek(std::size_t pos) { m_pos = pos; }

  bool Match(std::string_view word, bool ignoreCase = false) {
    if (m_s.size() - m_pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char a = m_s[m_pos + i];
      char b = word[i];
      // Only the text is raised to capitals, so the word to match must be given in capitals.
      if (ignoreCase && a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
      if (a != b) return false;
    }
    m_pos += word.size();
    return true;
  }

  // A run of 1 to 4 digits.
  bool Number(int& value, int& digits) {
    value = 0;
    digits = 0;
    while (m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9') {
      if (++digits > 4) return false;
      value = value * 10 + (m_s[m_pos++] - '0');
    }
    return digits > 0;
  }

 private:
  std::string_view m_s;
  std::size_t m_pos = 0;
};

// "Y/M/D", "Y-M-D", "Y.M.D" or "Y年M月D日". On failure the scanner is left
// where it started.
bool ScanDate(CDateScanner& sc, int& y, int& m, int& d) {
  const std::size_t start = sc.Pos();
  int yDigits = 0;
  if (!sc.Number(y, yDigits)) {
    sc.Seek(start);
    return false;
  }
  const std::size_t afterYear = sc.Pos();
  auto part = [&](int& value) {
    int digits = 0;
    return sc.Number(value, digits) && digits <= 2;
  };
  bool ok = false;
  // Both separators must be the same. Each try starts again after the year, since a failed one may
  // have moved the scanner.
  for (const char* sep : {"/", "-", "."}) {
    sc.Seek(afterYear);
    if (sc.Match(sep) && part(m) && sc.Match(sep) && part(d)) {
      ok = true;
      break;
    }
  }
  if (!ok) {
    sc.Seek(afterYear);
    ok = sc.Match("年") && (sc.SkipSpace(), part(m)) && sc.Match("月") &&
         (sc.SkipSpace(), part(d)) && sc.Match("日");
  }
  // "06" becomes 2006 and "99" becomes 1999. A longer year with a value below 100, such as "099",
  // is refused.
  if (yDigits <= 2) {
    y += y < 30 ? 2000 : 1900;
  } else if (y < 100) {
    ok = false;
  }
  ok = ok && m >= 1 && m <= 12 && d >= 1 && static_cast<unsigned>(d) <= DaysInMonth(y, m);
  // Lets "10:23" be read as a time after its "10" was taken for a year.
  if (!ok) sc.Seek(start);
  return ok;
}

// "H:M", "H:M:S", "H時", "H時M分", "H時M分S秒", with 午前/午後/AM/PM before or after.
bool ScanTime(CDateScanner& sc, int& seconds) {
  int half = 0;  // 1 morning, 2 afternoon
  auto scanHalf = [&] {
    sc.SkipSpace();
    if (sc.Match("午前") || sc.Match("AM", true)) {
      half = 1;
    } else if (sc.Match("午後") || sc.Match("PM", true)) {
      half = 2;
    }
    sc.SkipSpace();
  };
  scanHalf();
  const bool halfFirst = half != 0;
  int h = 0, mi = 0, s = 0, digits = 0;
  if (!sc.Number(h, digits) || digits > 2) return false;
  if (sc.Match(":")) {
    if (!sc.Number(mi, digits) || digits > 2) return false;
    if (sc.Match(":") && (!sc.Number(s, digits) || digits > 2)) return false;
  } else if (sc.Match("時")) {
    // Minutes and seconds may be missing after the hour, but once digits are there their unit must
    // follow.
    if (sc.Number(mi, digits)) {
      if (digits > 2 || !sc.Match("分")) return false;
      if (sc.Number(s, digits) && (digits > 2 || !sc.Match("秒"))) return false;
    }
  } else {
    return false;
  }
  // A second marker is not looked for after a leading one, so in "AM 10:00 PM" the "PM" stays
  // unread and the caller refuses the text.
  if (!halfFirst) scanHalf();
  if (half != 0) {
    if (h > 12) return false;
    // Twelve is the zero of each half day: 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    if (half == 1 && h == 12) h = 0;
    if (half == 2 && h < 12) h += 12;
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  seconds = h * 3600 + mi * 60 + s;
  return true;
}

}  // namespace

MemoRecord::MemoRecord() = default;
MemoRecord::~MemoRecord() = default;

bool ParseMemoDateTime(std::string_view text, double& date) {
  CDateScanner sc(Trim(text));
  int y = 0, m = 0, d = 0, seconds = 0;
  bool haveDate = ScanDate(sc, y, m, d);
  sc.SkipSpace();
  bool haveTime = false;
  if (!sc.AtEnd()) {
    if (!ScanTime(sc, seconds)) return false;
    haveTime = true;
  }
  sc.SkipSpace();
  // Refuses left-over text and empty input alike; the caller's date is then not written.
  if (!sc.AtEnd() || (!haveDate && !haveTime)) return false;
  // A time alone counts from day 0, so "6:00" gives 0.25.
  const long long days = haveDate ? DaysFromEpoch(y, m, d) : 0;
  const double fraction = seconds / 86400.0;
  // Before the epoch the day count is negative and the time of day still
  // lies away from zero: 29 December 1899, 6:00 is -1.25.
  date = days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
  return true;
}

void ReadMemoText(std::string_view content, MemoRecord& record) {
  record.m_text.clear();
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    // The line keeps its line feed, so even a blank line shortens the content and the loop moves
    // on.
    std::string_view line =
        content.substr(0, end == std::string_view::npos ? content.size() : end + 1);
    content.remove_prefix(line.size());

    std::size_t eq = line.find('=');
    // Only the first "=" splits the line, so a memo's own text may contain more of them.
    std::string_view value = eq == std::string_view::npos ? line : line.substr(eq + 1);
    if (StartsWith(line, "color=")) {
      record.m_color = LeadingInt(value);
    } else if (StartsWith(line, "alert=")) {
      record.m_alert = LeadingInt(value);
    } else if (StartsWith(line, "createTime=") || StartsWith(line, "officialTime=") ||
               StartsWith(line, "modifyTime=")) {
      MemoDateTime& field = line[0] == 'c'   ? record.m_createTime
                            : line[0] == 'o' ? record.m_officialTime
                                             : record.m_modifyTime;
      double date = 0.0;
      // A failed parse marks the field invalid but leaves its earlier date in place.
      field.m_valid = ParseMemoDateTime(value, date);
      if (field.m_valid) field.m_date = date;
    } else if (StartsWith(line, "memoCount")) {
      break;
    } else if (StartsWith(line, "memo")) {
      // Trimming drops the line's own ending before CR LF is added; an empty memo line still adds
      // a blank one.
      record.m_text += Trim(value);
      record.m_text += "\r\n";
    }
  }
}
