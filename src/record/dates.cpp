// Day arithmetic on record dates (day, month, year minus 1900).
#include "record/dates.h"

void AddDaysToDate(RecordDate& date, unsigned days) {
  // Entry 0 and months past 12 count as months of no days, so such a date
  // moves to the first of the next month on its first added day.
  uint8_t monthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int d = date.Day, m = date.Month, y = date.Year;
  for (unsigned i = 0; i < days; ++i) {
    monthDays[2] = (y % 4 == 0) ? 29 : 28;
    ++d;
    int length = (m >= 1 && m <= 12) ? monthDays[m] : 0;
    if (d > length) {
      d = 1;
      ++m;
      if (m > 12) {
        m = 1;
        if (y < 255) ++y;  // the year byte ends at 2155
      }
    }
  }
  date.Day = static_cast<uint8_t>(d > 255 ? 255 : d);
  date.Month = static_cast<uint8_t>(m > 255 ? 255 : m);
  date.Year = static_cast<uint8_t>(y);
}

int32_t DayNumber(const RecordDate& date) {
  int32_t d = date.Day, m = date.Month, y = date.Year;
  if (m <= 2) {
    y -= 1;
    m += 13;
  } else {
    m += 1;
  }
  return 1461 * y / 4 + 153 * m / 5 + d;
}
