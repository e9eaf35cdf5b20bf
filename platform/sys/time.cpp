// Local time and the time zone. Both follow the process's zone: TZ from the
// environment, else the system's.
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/sys/sysapi.h"

namespace {

std::mutex g_tzLock;

SYSTEMTIME FromTm(const struct tm& tm, long nanoseconds) {
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  st.wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
  return st;
}

void CopyName(WCHAR* out, const char* name) {
  // Zone abbreviations are ASCII.
  size_t i = 0;
  for (; name && name[i] && i < 31; ++i) {
    out[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  }
  out[i] = 0;
}

struct tm Local(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm;
}

// The first second after `from` (up to `to`) whose daylight flag is no
// longer `wasDst`; -1 when there is none.
time_t FindChange(time_t from, time_t to, int wasDst) {
  const time_t step = 3600;
  time_t t = from;
  while (t <= to && (Local(t).tm_isdst > 0) == (wasDst > 0)) t += step;
  if (t > to) return -1;
  time_t lo = t - step, hi = t;  // lo has the old flag, hi the new
  while (hi - lo > 1) {
    time_t mid = lo + (hi - lo) / 2;
    ((Local(mid).tm_isdst > 0) == (wasDst > 0) ? lo : hi) = mid;
  }
  return hi;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* lpSystemTime) {
  if (!lpSystemTime) return;
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  localtime_r(&ts.tv_sec, &tm);
  *lpSystemTime = FromTm(tm, ts.tv_nsec);
}

void GetSystemTime(SYSTEMTIME* lpSystemTime) {
  if (!lpSystemTime) return;
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  gmtime_r(&ts.tv_sec, &tm);
  *lpSystemTime = FromTm(tm, ts.tv_nsec);
}

void _tzset() {
  std::lock_guard guard(g_tzLock);
  tzset();
}

int _get_timezone(long* seconds) {
  if (!seconds) return 22;  // EINVAL
  std::lock_guard guard(g_tzLock);
  tzset();
  *seconds = timezone;
  return 0;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  std::lock_guard guard(g_tzLock);
  tzset();
  *tzi = TIME_ZONE_INFORMATION{};
  time_t now = time(nullptr);
  struct tm nowTm = Local(now);
  tzi->Bias = static_cast<LONG>(timezone / 60);
  CopyName(tzi->StandardName, tzname[0]);
  CopyName(tzi->DaylightName, tzname[1]);

  // This year's changes, if the zone keeps summer time.
  struct tm jan {};
  jan.tm_year = nowTm.tm_year;
  jan.tm_mday = 1;
  jan.tm_isdst = -1;
  time_t start = mktime(&jan);
  jan.tm_year += 1;
  jan.tm_isdst = -1;
  time_t end = mktime(&jan);
  int firstDst = Local(start).tm_isdst > 0 ? 1 : 0;
  time_t change1 = FindChange(start, end, firstDst);
  if (change1 < 0) return TIME_ZONE_ID_UNKNOWN;
  time_t change2 = FindChange(change1, end, firstDst ? 0 : 1);
  time_t toDst = firstDst ? change2 : change1;
  time_t toStd = firstDst ? change1 : change2;
  long stdOffset = -timezone;
  long dstOffset = toDst > 0 ? Local(toDst).tm_gmtoff : stdOffset + 3600;
  tzi->DaylightBias = static_cast<LONG>(-(dstOffset - stdOffset) / 60);
  // Each change is given in the local time in force before it.
  auto wall = [](time_t t, long offset) {
    time_t shifted = t + offset;
    struct tm tm {};
    gmtime_r(&shifted, &tm);
    return FromTm(tm, 0);
  };
  if (toDst > 0) tzi->DaylightDate = wall(toDst, stdOffset);
  if (toStd > 0) tzi->StandardDate = wall(toStd, dstOffset);
  return nowTm.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
