/*
 * Splits an OLE date into calendar parts by integer arithmetic, and builds a date from parts after
 * checking their ranges.
 */
#include "dialogs/date_fields.h"

#include <cmath>

bool GetDateParts(const COleDateTime& date, int& year, int& month, int& day) {
  year = month = day = -1;
  if (date.GetStatus() != COleDateTime::valid) return false;
  // Whole days from 1899-12-30 (before it, the time counts away from zero).
  const long long days =
      static_cast<long long>(date.m_dt >= 0 ? std::floor(date.m_dt) : std::ceil(date.m_dt));
  // Civil date from days since 1970-01-01.
  long long z = days - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  // Years start in March here, which puts the leap day last. Day 25569 gives z 719468, era 4, doe
  // 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return true;
}

COleDateTime MakeDate(int year, int month, int day) {
  SYSTEMTIME st{};
  // Checked before the casts to WORD, which would wrap a negative number into a large one. 31
  // April passes here and is left to the COleDateTime constructor.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
    COleDateTime invalid;
    invalid.SetStatus(COleDateTime::invalid);
    return invalid;
  }
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  return COleDateTime(st);
}
