/*
 * Tests the date_helper text conversions in the device time zone: reading "yyyy-MM-dd HH:mm:ss"
 * texts, formatting with patterns and styles, day and week bounds, and the "days ago" and display
 * texts. Every test sets a zone with ScopedTimeZone first, because each result depends on the
 * local zone. The relative tests build their dates from dateNow, so their expectations hold on
 * whatever day they run.
 */
#include "foundation/extensions/date_helper.h"

#include <gtest/gtest.h>

#include "scoped_time_zone.h"

namespace pv {
namespace {

// 2012-03-04 05:06:07 in Shanghai (UTC+8) is 2012-03-03 21:06:07 UTC.
constexpr double kShanghaiSample = 1330808767;

TEST(DateHelper, ServerTimeTextsReadInTheDeviceZone) {
    {
        test::ScopedTimeZone tz("Asia/Shanghai");
        ASSERT_EQ(dateFromString("2012-03-04 05:06:07"), Date{kShanghaiSample});
        EXPECT_EQ(string(Date{kShanghaiSample}), "2012-03-04 05:06:07");
        EXPECT_EQ(stringFromDate(Date{kShanghaiSample}), "2012-03-04 05:06:07");
    }
    {
        test::ScopedTimeZone tz("UTC");
        // The same text read in UTC is 8 hours later than in Shanghai: 05:06:07 UTC comes 8 * 3600
        // seconds after 05:06:07 at UTC+8.
        EXPECT_EQ(dateFromString("2012-03-04 05:06:07"), Date{kShanghaiSample + 8 * 3600});
        // Formatting follows the zone too: the Shanghai sample is 21:06:07 on the 3rd in UTC.
        EXPECT_EQ(string(Date{kShanghaiSample}), "2012-03-03 21:06:07");
    }
}

TEST(DateHelper, TextsThatDoNotMatchGiveNothing) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    // The whole text must match, with every field in range: month 13, 30 February and hour 25 are
    // all refused, as are trailing text and bytes that are not UTF-8.
    for (const char* text : {"", "2012-03-04", "2012-03-04 05:06", "2012-03-04 05:06:07 trailing",
                             "2012-13-04 05:06:07", "2012-02-30 05:06:07", "2012-03-04 25:06:07", "abc",
                             "\xff\xfe\xfd"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(dateFromString(text).has_value());
    }
    // An empty pattern reads nothing and writes the empty text.
    EXPECT_FALSE(dateFromString("2012-03-04 05:06:07", "").has_value());
    EXPECT_EQ(stringWithFormat(Date{0}, ""), "");
}

TEST(DateHelper, FormatsAndOtherPatterns) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    // The database format and the timestamp format are the same pattern.
    EXPECT_STREQ(dbFormatString(), timestampFormatString());
    EXPECT_EQ(stringFromDate(Date{kShanghaiSample}, dateFormatString()), "2012-03-04");
    EXPECT_EQ(stringWithFormat(Date{kShanghaiSample}, timeFormatString()), "05:06:07");
    // A date without a time reads as local midnight: the sample minus 5 * 3600 + 6 * 60 + 7 =
    // 18367 seconds.
    EXPECT_EQ(dateFromString("04/03/2012", "dd/MM/yyyy"), Date{kShanghaiSample - (5 * 3600 + 6 * 60 + 7)});
    EXPECT_EQ(stringWithDateStyle(Date{kShanghaiSample}, DateFormatterStyle::Medium, DateFormatterStyle::NoStyle),
              "Mar 4, 2012");
}

TEST(DateHelper, DayAndWeekBoundaries) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    // Sunday 2012-03-04 05:06:07; the week (en_US) starts on Sunday.
    const Date sample{kShanghaiSample};
    // Weekday 1 is Sunday, so the sample starts its own week.
    EXPECT_EQ(weekday(sample), 1);
    EXPECT_EQ(string(beginningOfDay(sample)), "2012-03-04 00:00:00");
    EXPECT_EQ(string(beginningOfWeek(sample)), "2012-03-04 00:00:00");
    // endOfWeek moves to Saturday and keeps the time of day (05:06:07 here, and 23:59:59 for the
    // Wednesday), while beginningOfWeek goes to Sunday midnight.
    EXPECT_EQ(string(endOfWeek(sample)), "2012-03-10 05:06:07");
    const Date wednesday = *dateFromString("2012-03-07 23:59:59");
    EXPECT_EQ(string(beginningOfWeek(wednesday)), "2012-03-04 00:00:00");
    EXPECT_EQ(string(endOfWeek(wednesday)), "2012-03-10 23:59:59");
}

TEST(DateHelper, DaysAgoTexts) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    const Date now = dateNow();
    EXPECT_EQ(daysAgo(now), 0);
    EXPECT_EQ(stringDaysAgo(now), "Today");
    // Exactly one day back reads "Yesterday" with either flag.
    EXPECT_EQ(stringDaysAgoAgainstMidnight(dateBySubtractingDays(now, 1), false), "Yesterday");
    EXPECT_EQ(stringDaysAgoAgainstMidnight(dateBySubtractingDays(now, 1), true), "Yesterday");
    EXPECT_EQ(stringDaysAgo(dateBySubtractingDays(now, 5)), "5 days ago");
    EXPECT_EQ(daysAgo(dateBySubtractingDays(now, 5)), 5);
    // Against midnight, the start of the day counts even when less than a
    // full day has passed.
    const Date lastMinuteYesterday = Date{dateAtStartOfDay(now).secondsSince1970 - 60};
    // One minute before today's midnight is already one day ago when counted against midnight.
    EXPECT_EQ(daysAgoAgainstMidnight(lastMinuteYesterday), 1);
}

TEST(DateHelper, DisplayTextDependsOnHowLongAgo) {
    test::ScopedTimeZone tz("Asia/Shanghai");
    const Date now = dateNow();
    const Date midnight = dateAtStartOfDay(now);
    const Date thisMorning{midnight.secondsSince1970 + 1};
    const Date threeDaysAgo = dateBySubtractingDays(midnight, 3);
    const Date lastYear = *dateFromString(std::to_string(year(now) - 1) + "-06-15 14:05:00");

    // A time earlier today is shown as the time alone; the second argument adds "at".
    EXPECT_EQ(stringForDisplayFromDate(thisMorning), "12:00 AM");
    EXPECT_EQ(stringForDisplayFromDate(thisMorning, true), "at 12:00 AM");
    // A date earlier this week is shown as its weekday name; with both flags it gets "on" in front
    // and the time after it.
    EXPECT_EQ(stringForDisplayFromDate(threeDaysAgo), stringWithFormat(threeDaysAgo, "EEEE"));
    EXPECT_EQ(stringForDisplayFromDate(threeDaysAgo, true, true), "on " + stringWithFormat(threeDaysAgo, "EEEE") + " 12:00 AM");
    // A date in another year is shown as its medium date.
    EXPECT_EQ(stringForDisplayFromDate(lastYear), "Jun 15, " + std::to_string(year(now) - 1));
    EXPECT_EQ(stringForDisplayFromDate(lastYear, true, true), "on Jun 15, " + std::to_string(year(now) - 1) + " 2:05 PM");
    // Midnight itself is not later than midnight: it is shown as a weekday.
    EXPECT_EQ(stringForDisplayFromDate(midnight), stringWithFormat(midnight, "EEEE"));
}

}  // namespace
}  // namespace pv
