// The local time as the program dates what it makes and looks at.
#pragma once

#include "common/ole_date.h"

// The local time now.
COleDateTime LocalTimeNow();
// Today at 00:00 local time (the date the program gives what is made or
// looked at today).
COleDateTime TodayAtMidnight();
