// Calendar questions about dates, in the device's current calendar and time
// zone at the moment of the call. Safe from any thread.
#pragma once

#include <cstdint>

#include "core/value.h"

namespace pv {

// The current time.
Date dateNow();

Date dateWithDaysFromNow(unsigned days);
Date dateWithDaysBeforeNow(unsigned days);
Date dateWithHoursFromNow(unsigned hours);
Date dateWithHoursBeforeNow(unsigned hours);
Date dateWithMinutesFromNow(unsigned minutes);
Date dateWithMinutesBeforeNow(unsigned minutes);
Date dateTomorrow();
Date dateYesterday();

// Same year, month and day.
bool isEqualToDateIgnoringTime(Date date, Date other);
bool isToday(Date date);
bool isTomorrow(Date date);
bool isYesterday(Date date);
// Same week number and less than seven days apart.
bool isSameWeekAsDate(Date date, Date other);
bool isThisWeek(Date date);
bool isNextWeek(Date date);
bool isLastWeek(Date date);
bool isSameYearAsDate(Date date, Date other);
bool isThisYear(Date date);
bool isNextYear(Date date);
bool isLastYear(Date date);
// Equal dates are both earlier and later.
bool isEarlierThanDate(Date date, Date other);
bool isLaterThanDate(Date date, Date other);

Date dateByAddingDays(Date date, unsigned days);
Date dateByAddingHours(Date date, unsigned hours);
Date dateByAddingMinutes(Date date, unsigned minutes);
Date dateBySubtractingDays(Date date, unsigned days);
Date dateBySubtractingHours(Date date, unsigned hours);
Date dateBySubtractingMinutes(Date date, unsigned minutes);
// Local midnight at the start of the date's day.
Date dateAtStartOfDay(Date date);

struct DateComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int week = 0, weekday = 0, weekdayOrdinal = 0;
    bool operator==(const DateComponents&) const = default;
};
// The calendar difference from other to date, largest unit first (the week
// and weekday fields stay 0 once days have taken the difference).
DateComponents componentsWithOffsetFromDate(Date date, Date other);

// Seconds from other to date (positive when date is later).
double secondsAfterDate(Date date, Date other);
// Seconds from date to other (positive when date is earlier).
double secondsBeforeDate(Date date, Date other);
// Those seconds divided by 60, 3600 or 86400 and cut toward zero.
std::int32_t minutesAfterDate(Date date, Date other);
std::int32_t minutesBeforeDate(Date date, Date other);
std::int32_t hoursAfterDate(Date date, Date other);
std::int32_t hoursBeforeDate(Date date, Date other);
std::int32_t daysAfterDate(Date date, Date other);
std::int32_t daysBeforeDate(Date date, Date other);

// The hour of the current time plus half an hour (the date is not used).
int nearestHour(Date date);
int hour(Date date);
int minute(Date date);
int seconds(Date date);
int day(Date date);
int month(Date date);
int week(Date date);
// 1 is the first day as the calendar numbers them (Sunday in Gregorian).
int weekday(Date date);
int nthWeekday(Date date);
int year(Date date);

}  // namespace pv
