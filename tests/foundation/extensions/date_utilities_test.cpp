/*
 * Tests the date_utilities comparisons, differences, calendar components and relative dates.
 * Checks that depend on the calendar run under ScopedTimeZone, while the arithmetic tests use raw
 * seconds and need no zone. The helper at parses a full "yyyy-MM-dd HH:mm:ss" text and
 * dereferences the result unchecked, so each text given to it must be one that dateFromString
 * accepts.
 */
#include "foundation/extensions/date_utilities.h"

#include <gtest/gtest.h>

#include "foundation/extensions/date_helper.h"
#include "scoped_time_zone.h"

namespace pv {
namespace {

Date at(const char* text) { return *dateFromString(text); }

TEST(DateUtilities, IsTodayCoversTheWholeLocalDay) {
    // New York is included because its daylight-saving days last 23 or 25 hours.
    for (const char* zone : {"Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(zone);
        test::ScopedTimeZone tz(zone);
        const Date midnight = dateAtStartOfDay(dateNow());
        EXPECT_TRUE(isToday(midnight));
        // 26 hours past midnight is past the end of even a 25-hour day and short of the day after
        // it, so the start of that day is always the next midnight.
        const Date nextMidnight = dateAtStartOfDay(Date{midnight.secondsSince1970 + 86400 + 7200});
        EXPECT_TRUE(isToday(Date{nextMidnight.secondsSince1970 - 1}));  // 23:59:59, whatever the day's length
        EXPECT_FALSE(isToday(nextMidnight));
        EXPECT_FALSE(isToday(Date{midnight.secondsSince1970 - 1}));
        EXPECT_TRUE(isYesterday(Date{midnight.secondsSince1970 - 1}));
        EXPECT_TRUE(isTomorrow(dateWithDaysFromNow(1)));
    }
}

TEST(DateUtilities, DifferencesAreCutTowardZero) {
    const Date t{1000000};
    struct Case {
        double receiverOffset;  // seconds from t
        std::int32_t minutesBefore;
    };
    // For example, -119 means the receiver is 119 seconds before t; 119 / 60 = 1.98 minutes, which
    // is cut to 1, and +119 gives -1.
    const Case cases[] = {{-119, 1}, {-59, 0}, {59, 0}, {-60, 1}, {119, -1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiverOffset);
        const Date receiver{t.secondsSince1970 + c.receiverOffset};
        // secondsBeforeDate is t minus the receiver, so it is the negated offset.
        EXPECT_EQ(secondsBeforeDate(receiver, t), -c.receiverOffset);
        EXPECT_EQ(minutesBeforeDate(receiver, t), c.minutesBefore);
        EXPECT_EQ(minutesAfterDate(receiver, t), -c.minutesBefore);
    }
    // 7199 seconds is 1.9997 hours, cut to 1.
    EXPECT_EQ(hoursBeforeDate(Date{0}, Date{7199}), 1);
    // One second short of three days counts as 2 days.
    EXPECT_EQ(daysAfterDate(Date{86400 * 3 - 1}, Date{0}), 2);
    // A difference too large for int32 is clamped to its maximum.
    EXPECT_EQ(daysBeforeDate(Date{0}, Date{1e300}), std::numeric_limits<std::int32_t>::max());
}

TEST(DateUtilities, EqualDatesAreBothEarlierAndLater) {
    // Both comparisons are inclusive, so equal dates pass both.
    EXPECT_TRUE(isEarlierThanDate(Date{5}, Date{5}));
    EXPECT_TRUE(isLaterThanDate(Date{5}, Date{5}));
    EXPECT_TRUE(isEarlierThanDate(Date{4}, Date{5}));
    EXPECT_FALSE(isLaterThanDate(Date{4}, Date{5}));
}

TEST(DateUtilities, SameWeekNeedsTheWeekNumberAndLessThanSevenDays) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    // Week 10 of 2012 and of 2013.
    const Date a = at("2012-03-06 12:00:00"), b = at("2013-03-05 12:00:00");
    // Week numbers alone match across the two years.
    ASSERT_EQ(week(a), week(b));
    // Equal week numbers are not enough when the dates are a year apart.
    EXPECT_FALSE(isSameWeekAsDate(a, b));
    EXPECT_TRUE(isSameWeekAsDate(a, at("2012-03-10 23:00:00")));
    // Sunday 2012-03-11 starts the next week, while Saturday the 10th is still in the same week as
    // Tuesday the 6th.
    EXPECT_FALSE(isSameWeekAsDate(a, at("2012-03-11 01:00:00")));
    EXPECT_TRUE(isThisWeek(dateNow()));
    EXPECT_TRUE(isLastWeek(dateBySubtractingDays(dateNow(), 7)));
    EXPECT_TRUE(isNextWeek(dateByAddingDays(dateNow(), 7)));
}

TEST(DateUtilities, ComponentsInTheDeviceZone) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    const Date d = at("2012-03-04 05:06:07");  // the first Sunday of March
    EXPECT_EQ(year(d), 2012);
    EXPECT_EQ(month(d), 3);
    EXPECT_EQ(day(d), 4);
    EXPECT_EQ(hour(d), 5);
    EXPECT_EQ(minute(d), 6);
    EXPECT_EQ(seconds(d), 7);
    EXPECT_EQ(weekday(d), 1);
    // nthWeekday 1: the first Sunday of its month.
    EXPECT_EQ(nthWeekday(d), 1);
    EXPECT_EQ(week(d), 10);
    EXPECT_EQ(string(dateAtStartOfDay(d)), "2012-03-04 00:00:00");
    EXPECT_TRUE(isEqualToDateIgnoringTime(d, at("2012-03-04 23:59:59")));
    EXPECT_FALSE(isEqualToDateIgnoringTime(d, at("2013-03-04 05:06:07")));
    EXPECT_TRUE(isSameYearAsDate(d, at("2012-12-31 23:59:59")));
    const int thisYear = year(dateNow());
    EXPECT_TRUE(isLastYear(at((std::to_string(thisYear - 1) + "-06-15 12:00:00").c_str())));
    EXPECT_TRUE(isNextYear(at((std::to_string(thisYear + 1) + "-06-15 12:00:00").c_str())));
    EXPECT_FALSE(isNextYear(at((std::to_string(thisYear) + "-06-15 12:00:00").c_str())));
    EXPECT_TRUE(isThisYear(dateNow()));
    // The expected hour is the hour of the current time plus 1800 seconds, that is, now rounded to
    // the nearest hour.
    const int expected = hour(Date{dateNow().secondsSince1970 + 1800});
    EXPECT_EQ(nearestHour(Date{0}), expected);
}

TEST(DateUtilities, ComponentOffsets) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    const DateComponents c = componentsWithOffsetFromDate(at("2013-05-06 08:09:10"), at("2012-03-04 05:06:07"));
    // The fields here begin year, month, day, hour, minute, second: from 2012-03-04 05:06:07 to
    // 2013-05-06 08:09:10 is 1, 2, 2, 3, 3, 3.
    EXPECT_EQ(c, (DateComponents{1, 2, 2, 3, 3, 3, 0, 0, 0}));
    const DateComponents back = componentsWithOffsetFromDate(at("2012-03-04 05:06:07"), at("2012-03-05 05:06:08"));
    // A receiver earlier by one day and one second gives negative fields: -1 day and -1 second.
    EXPECT_EQ(back, (DateComponents{0, 0, -1, 0, 0, -1, 0, 0, 0}));
}

TEST(DateUtilities, RelativeDatesMoveByFixedSeconds) {
    const Date d{1000};
    // Every step is a fixed number of seconds: 86400 a day, 3600 an hour and 60 a minute, so 1000
    // + 3 * 60 = 1180.
    EXPECT_EQ(dateByAddingDays(d, 2), Date{1000 + 2 * 86400});
    EXPECT_EQ(dateBySubtractingHours(d, 1), Date{1000 - 3600});
    EXPECT_EQ(dateByAddingMinutes(d, 3), Date{1180});
    EXPECT_EQ(dateBySubtractingMinutes(d, 3), Date{820});
    const Date before = dateNow();
    const Date later = dateWithHoursFromNow(2);
    // The 2-second tolerance covers the time between the two reads of the clock.
    EXPECT_NEAR(later.secondsSince1970 - before.secondsSince1970, 7200, 2);
    EXPECT_NEAR(dateWithMinutesBeforeNow(1).secondsSince1970 - before.secondsSince1970, -60, 2);
}

}  // namespace
}  // namespace pv
