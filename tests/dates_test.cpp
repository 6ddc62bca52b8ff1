// Day arithmetic on record dates.
#include <gtest/gtest.h>

#include "record/dates.h"

namespace {

struct AddCase {
  RecordDate date;  // day, month, year byte
  unsigned days;
  RecordDate expected;
};

// clang-format off
const AddCase AddCases[] = {
    {{28, 2, 96}, 1, {29, 2, 96}},
    {{28, 2, 95}, 1, {1, 3, 95}},
    {{31, 12, 95}, 1, {1, 1, 96}},
    {{0, 0, 0}, 1, {1, 1, 0}},
    {{0, 0, 0}, 3, {3, 1, 0}},
    {{24, 12, 95}, 0, {24, 12, 95}},
    {{40, 13, 255}, 0, {40, 13, 255}},
    {{31, 4, 95}, 1, {1, 5, 95}},       // a day beyond its month moves on
    {{1, 1, 96}, 366, {1, 1, 97}},      // a leap year
    {{28, 2, 100}, 1, {29, 2, 100}},    // 2000
    {{31, 12, 99}, 1, {1, 1, 100}},
    {{5, 0, 90}, 1, {1, 1, 90}},        // month 0 has no days
    {{5, 13, 90}, 1, {1, 1, 91}},       // neither have months past 12
    {{5, 200, 90}, 2, {2, 1, 91}},
    {{31, 12, 255}, 1, {1, 1, 255}},    // the year byte ends at 255
    {{1, 1, 95}, 9999, {18, 5, 122}},
};
// clang-format on

TEST(DatesTest, AddDaysToDate) {
  for (const AddCase& c : AddCases) {
    RecordDate d = c.date;
    AddDaysToDate(d, c.days);
    EXPECT_EQ(d.Day, c.expected.Day) << int(c.date.Day) << "/" << int(c.date.Month) << "/" << int(c.date.Year)
                                     << " + " << c.days;
    EXPECT_EQ(d.Month, c.expected.Month)
        << int(c.date.Day) << "/" << int(c.date.Month) << "/" << int(c.date.Year) << " + " << c.days;
    EXPECT_EQ(d.Year, c.expected.Year) << int(c.date.Day) << "/" << int(c.date.Month) << "/" << int(c.date.Year)
                                       << " + " << c.days;
  }
}

TEST(DatesTest, DayNumberCountsCalendarDays) {
  EXPECT_EQ(DayNumber({0, 0, 0}), 32);
  EXPECT_GT(DayNumber({1, 1, 0}), 32);
  // From March 1900 (before it the year -1 of the rule truncates upwards)
  // to past 2099, leap days included.
  RecordDate d{1, 3, 0};
  for (int i = 0; i < 200 * 366; ++i) {
    RecordDate next = d;
    AddDaysToDate(next, 1);
    ASSERT_EQ(DayNumber(next), DayNumber(d) + 1) << int(d.Day) << "/" << int(d.Month) << "/" << int(d.Year);
    d = next;
  }
  EXPECT_LT(DayNumber({31, 12, 95}), DayNumber({1, 1, 96}));
  EXPECT_GT(DayNumber({1, 1, 100}), DayNumber({31, 12, 99}));
}

}  // namespace
