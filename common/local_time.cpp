/*
 * Reads the system's local clock and converts it, clearing the time fields first for a whole-day
 * value.
 */
#include "common/local_time.h"

#include "platform/sys/sysapi.h"

COleDateTime LocalTimeNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return COleDateTime(now);
}

COleDateTime TodayAtMidnight() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
  return COleDateTime(now);
}
