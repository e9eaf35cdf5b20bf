// The date value of the program: a day number (days since midnight of 30
// December 1899, the fraction being the time of day, local time) with a
// validity status, as the window framework's OLE date-time value keeps it.
#pragma once

#include "platform/win/wintypes.h"

using DATE = double;

class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  // Day 0 (1899-12-30 00:00), valid.
  COleDateTime() = default;
  COleDateTime(DATE dt) : m_dt(dt) {}  // NOLINT: converts as the framework's does
  // Invalid for a date outside the years 100 to 9999 or a field out of
  // range; the milliseconds are dropped.
  explicit COleDateTime(const SYSTEMTIME& st);

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }

  DATE m_dt = 0;
  DateTimeStatus m_status = valid;
};
