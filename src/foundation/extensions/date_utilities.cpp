/*
 * Date arithmetic and calendar fields for Date, a count of seconds since 1970. The now-relative
 * and adding or subtracting functions shift by fixed second counts. The same-day and week tests
 * and the field getters read ICU fields through calendar::open, so they follow the device calendar
 * and time zone. Minute, hour and day differences are cut toward zero and clamped to int32.
 */
#include "foundation/extensions/date_utilities.h"

#include <sys/time.h>

#include <cmath>
#include <limits>

#include "foundation/extensions/device_calendar.h"

namespace pv {

namespace {

// A day is a fixed 86400 here, so adding days across a daylight-saving change moves the clock time
// by an hour.
constexpr double kMinute = 60, kHour = 3600, kDay = 86400, kWeek = 604800;

// Opens a new calendar at the date for each single field read.
int component(Date date, UCalendarDateFields f) { return calendar::field(calendar::open(date).get(), f); }

Date plusSeconds(Date date, double s) { return Date{date.secondsSince1970 + s}; }

// NaN gives 0 and values beyond int32 clamp to its ends; -90 seconds / 60 = -1.5 cuts to -1, not
// -2.
std::int32_t cutToward0(double v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (t >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

}  // namespace

Date dateNow() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Microseconds become the fraction: tv_sec 100 with tv_usec 250000 gives 100.25.
    return Date{static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6};
}

// The count is multiplied as a double, so large counts cannot overflow an int.
Date dateWithDaysFromNow(unsigned days) { return plusSeconds(dateNow(), kDay * days); }
Date dateWithDaysBeforeNow(unsigned days) { return plusSeconds(dateNow(), -kDay * days); }
Date dateWithHoursFromNow(unsigned hours) { return plusSeconds(dateNow(), kHour * hours); }
Date dateWithHoursBeforeNow(unsigned hours) { return plusSeconds(dateNow(), -kHour * hours); }
Date dateWithMinutesFromNow(unsigned minutes) { return plusSeconds(dateNow(), kMinute * minutes); }
Date dateWithMinutesBeforeNow(unsigned minutes) { return plusSeconds(dateNow(), -kMinute * minutes); }
Date dateTomorrow() { return dateWithDaysFromNow(1); }
Date dateYesterday() { return dateWithDaysBeforeNow(1); }

// Era, year, month and day are read in the device's zone, so two instants can share a day in one
// zone but not in another.
bool isEqualToDateIgnoringTime(Date date, Date other) {
    const auto a = calendar::open(date), b = calendar::open(other);
    return calendar::field(a.get(), UCAL_YEAR) == calendar::field(b.get(), UCAL_YEAR) &&
           calendar::field(a.get(), UCAL_ERA) == calendar::field(b.get(), UCAL_ERA) &&
           calendar::field(a.get(), UCAL_MONTH) == calendar::field(b.get(), UCAL_MONTH) &&
           calendar::field(a.get(), UCAL_DATE) == calendar::field(b.get(), UCAL_DATE);
}

bool isToday(Date date) { return isEqualToDateIgnoringTime(date, dateNow()); }
bool isTomorrow(Date date) { return isEqualToDateIgnoringTime(date, dateTomorrow()); }
bool isYesterday(Date date) { return isEqualToDateIgnoringTime(date, dateYesterday()); }

bool isSameWeekAsDate(Date date, Date other) {
    // Week numbers repeat every year, so the dates must also lie less than 604800 seconds apart.
    if (week(date) != week(other)) return false;
    return std::fabs(date.secondsSince1970 - other.secondsSince1970) < kWeek;
}

bool isThisWeek(Date date) { return isSameWeekAsDate(date, dateNow()); }
bool isNextWeek(Date date) { return isSameWeekAsDate(date, plusSeconds(dateNow(), kWeek)); }
bool isLastWeek(Date date) { return isSameWeekAsDate(date, plusSeconds(dateNow(), -kWeek)); }

bool isSameYearAsDate(Date date, Date other) { return year(date) == year(other); }
bool isThisYear(Date date) { return isSameYearAsDate(date, dateNow()); }
bool isNextYear(Date date) { return year(date) == year(dateNow()) + 1; }
bool isLastYear(Date date) { return year(date) == year(dateNow()) - 1; }

// Equal dates count as both earlier and later.
bool isEarlierThanDate(Date date, Date other) { return date.secondsSince1970 <= other.secondsSince1970; }
bool isLaterThanDate(Date date, Date other) { return date.secondsSince1970 >= other.secondsSince1970; }

Date dateByAddingDays(Date date, unsigned days) { return plusSeconds(date, kDay * days); }
Date dateByAddingHours(Date date, unsigned hours) { return plusSeconds(date, kHour * hours); }
Date dateByAddingMinutes(Date date, unsigned minutes) { return plusSeconds(date, kMinute * minutes); }
Date dateBySubtractingDays(Date date, unsigned days) { return plusSeconds(date, -kDay * days); }
Date dateBySubtractingHours(Date date, unsigned hours) { return plusSeconds(date, -kHour * hours); }
Date dateBySubtractingMinutes(Date date, unsigned minutes) { return plusSeconds(date, -kMinute * minutes); }

// Zeroes the time fields in the calendar's zone, giving local midnight of the same day.
Date dateAtStartOfDay(Date date) {
    auto cal = calendar::open(date);
    ucal_set(cal.get(), UCAL_HOUR_OF_DAY, 0);
    ucal_set(cal.get(), UCAL_MINUTE, 0);
    ucal_set(cal.get(), UCAL_SECOND, 0);
    ucal_set(cal.get(), UCAL_MILLISECOND, 0);
    return calendar::dateOf(cal.get());
}

DateComponents componentsWithOffsetFromDate(Date date, Date other) {
    auto cal = calendar::open(other);
    const UDate target = calendar::toUDate(date);
    // ucal_getFieldDifference advances cal by the amount it returns, so each smaller unit measures
    // what the larger ones left: from 1 Jan 10:00 to 3 Mar 12:30 of the same year gives month 2,
    // day 2, hour 2, minute 30. A failed field gives 0.
    auto difference = [&](UCalendarDateFields f) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucal_getFieldDifference(cal.get(), target, f, &status);
        return U_SUCCESS(status) ? static_cast<int>(n) : 0;
    };
    DateComponents c;
    c.year = difference(UCAL_YEAR);
    c.month = difference(UCAL_MONTH);
    c.day = difference(UCAL_DATE);
    c.hour = difference(UCAL_HOUR_OF_DAY);
    c.minute = difference(UCAL_MINUTE);
    c.second = difference(UCAL_SECOND);
    return c;
}

// Positive when date comes after other.
double secondsAfterDate(Date date, Date other) { return date.secondsSince1970 - other.secondsSince1970; }
double secondsBeforeDate(Date date, Date other) { return other.secondsSince1970 - date.secondsSince1970; }
std::int32_t minutesAfterDate(Date date, Date other) { return cutToward0(secondsAfterDate(date, other) / kMinute); }
std::int32_t minutesBeforeDate(Date date, Date other) { return cutToward0(secondsBeforeDate(date, other) / kMinute); }
std::int32_t hoursAfterDate(Date date, Date other) { return cutToward0(secondsAfterDate(date, other) / kHour); }
std::int32_t hoursBeforeDate(Date date, Date other) { return cutToward0(secondsBeforeDate(date, other) / kHour); }
std::int32_t daysAfterDate(Date date, Date other) { return cutToward0(secondsAfterDate(date, other) / kDay); }
std::int32_t daysBeforeDate(Date date, Date other) { return cutToward0(secondsBeforeDate(date, other) / kDay); }

int nearestHour(Date) { return hour(plusSeconds(dateNow(), kHour / 2)); }
int hour(Date date) { return component(date, UCAL_HOUR_OF_DAY); }
int minute(Date date) { return component(date, UCAL_MINUTE); }
int seconds(Date date) { return component(date, UCAL_SECOND); }
int day(Date date) { return component(date, UCAL_DATE); }
// The platform counts months from 1.
int month(Date date) { return component(date, UCAL_MONTH) + 1; }
// The week of the year follows the calendar's first day of the week, so the last days of December
// can fall in week 1.
int week(Date date) { return component(date, UCAL_WEEK_OF_YEAR); }
// ICU numbers the weekdays from 1 for Sunday to 7 for Saturday.
int weekday(Date date) { return component(date, UCAL_DAY_OF_WEEK); }
int nthWeekday(Date date) { return component(date, UCAL_DAY_OF_WEEK_IN_MONTH); }
int year(Date date) { return component(date, UCAL_YEAR); }

}  // namespace pv
