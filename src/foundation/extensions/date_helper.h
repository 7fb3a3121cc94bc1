// Dates to and from texts: the account server's time texts
// ("yyyy-MM-dd HH:mm:ss" in the device's time zone) and display texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/extensions/date_utilities.h"
#include "core/value.h"

namespace pv {

const char* dateFormatString();       // "yyyy-MM-dd"
const char* timeFormatString();       // "HH:mm:ss"
const char* timestampFormatString();  // "yyyy-MM-dd HH:mm:ss"
const char* dbFormatString();         // the same as timestampFormatString

// The date of a server time text in the device's time zone; nothing when
// the whole text does not match.
std::optional<Date> dateFromString(std::string_view text);
std::optional<Date> dateFromString(std::string_view text, std::string_view withFormat);
std::string stringFromDate(Date date, std::string_view withFormat);
// As "yyyy-MM-dd HH:mm:ss".
std::string stringFromDate(Date date);
std::string stringWithFormat(Date date, std::string_view format);
std::string string(Date date);

// The platform formatter styles.
enum class DateFormatterStyle { NoStyle = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };
std::string stringWithDateStyle(Date date, DateFormatterStyle dateStyle, DateFormatterStyle timeStyle);

// Whole calendar days from the date to now.
int daysAgo(Date date);
// Seconds from the start of the date's day to now, in whole days.
int daysAgoAgainstMidnight(Date date);
std::string stringDaysAgo(Date date);
// "Today", "Yesterday" or "<n> days ago".
std::string stringDaysAgoAgainstMidnight(Date date, bool flag);

Date beginningOfDay(Date date);
Date beginningOfWeek(Date date);
// (7 - weekday) days later, same time of day.
Date endOfWeek(Date date);

// "h:mm a" for today, the weekday within the last seven days, else the
// month and day (and year when not this year); "at"/"on" in front when
// prefixed, the time after the day when always displayed.
std::string stringForDisplayFromDate(Date date, bool prefixed = false, bool alwaysDisplayTime = false);

}  // namespace pv
