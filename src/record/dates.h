// Day arithmetic on record dates (day, month, year minus 1900).
#pragma once
#include <cstdint>

#include "formats/user_record.h"

// Moves the date on by days, a day at a time through the calendar.
void AddDaysToDate(RecordDate& date, unsigned days);
// A number that grows by one each day, for comparing dates.
int32_t DayNumber(const RecordDate& date);
// 00/00/00: no date set.
inline bool IsEmptyDate(const RecordDate& d) { return d.Day == 0 && d.Month == 0 && d.Year == 0; }
