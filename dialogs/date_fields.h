// Year, month and day of the program's date values as the dialogs show and
// take them.
#pragma once

#include "common/ole_date.h"

// The calendar date of a valid value (time of day ignored); false, with
// each part -1, for an invalid or null value.
bool GetDateParts(const COleDateTime& date, int& year, int& month, int& day);
// The date at 00:00:00; invalid unless year, month and day form a calendar
// date with 100 <= year <= 9999.
COleDateTime MakeDate(int year, int month, int day);
