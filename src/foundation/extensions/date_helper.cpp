/*
 * Formats and parses dates with ICU formatters from calendar::formatter, and counts days and finds
 * week bounds with calendars from calendar::open. Every function asks for its own formatter or
 * calendar, so calls share no state. Text forms default to the server timestamp pattern. Day
 * counts and display texts are measured against dateNow at the moment of the call.
 */
#include "foundation/extensions/date_helper.h"

#include <cmath>
#include <cstdio>

#include "foundation/extensions/device_calendar.h"

namespace pv {

namespace {

// NoStyle, like any unmatched value, maps to UDAT_NONE, which leaves that part out of the text.
UDateFormatStyle icuStyle(DateFormatterStyle style) {
    switch (style) {
        case DateFormatterStyle::Short: return UDAT_SHORT;
        case DateFormatterStyle::Medium: return UDAT_MEDIUM;
        case DateFormatterStyle::Long: return UDAT_LONG;
        case DateFormatterStyle::Full: return UDAT_FULL;
        default: return UDAT_NONE;
    }
}

// Adds calendar days through ICU rather than 86400-second steps, so a daylight-saving change keeps
// the time of day.
Date plusCalendarDays(Date date, int days) {
    auto cal = calendar::open(date);
    UErrorCode status = U_ZERO_ERROR;
    ucal_add(cal.get(), UCAL_DATE, days, &status);
    return calendar::dateOf(cal.get());
}

}  // namespace

const char* dateFormatString() { return "yyyy-MM-dd"; }
const char* timeFormatString() { return "HH:mm:ss"; }
const char* timestampFormatString() { return "yyyy-MM-dd HH:mm:ss"; }
const char* dbFormatString() { return timestampFormatString(); }

std::optional<Date> dateFromString(std::string_view text) { return dateFromString(text, dbFormatString()); }

std::optional<Date> dateFromString(std::string_view text, std::string_view withFormat) {
    return calendar::parse(calendar::formatter(withFormat).get(), text);
}

std::string stringFromDate(Date date, std::string_view withFormat) { return stringWithFormat(date, withFormat); }
std::string stringFromDate(Date date) { return string(date); }

std::string stringWithFormat(Date date, std::string_view format) {
    return calendar::format(calendar::formatter(format).get(), date);
}

std::string string(Date date) { return stringWithFormat(date, dbFormatString()); }

std::string stringWithDateStyle(Date date, DateFormatterStyle dateStyle, DateFormatterStyle timeStyle) {
    return calendar::format(calendar::formatter(icuStyle(dateStyle), icuStyle(timeStyle)).get(), date);
}

int daysAgo(Date date) {
    auto cal = calendar::open(date);
    UErrorCode status = U_ZERO_ERROR;
    // Counts whole calendar days from the date to now; a failure gives 0, which reads as "Today".
    const int32_t days = ucal_getFieldDifference(cal.get(), calendar::toUDate(dateNow()), UCAL_DATE, &status);
    return U_SUCCESS(status) ? days : 0;
}

int daysAgoAgainstMidnight(Date date) {
    // The start of the day, as the day's "yyyy-MM-dd" text read back.
    const auto dayFormat = calendar::formatter(dateFormatString());
    // Formatting to "yyyy-MM-dd" and parsing it back drops the time of day; a failed parse gives
    // 0.
    const std::optional<Date> midnight = calendar::parse(dayFormat.get(), calendar::format(dayFormat.get(), date));
    if (!midnight) return 0;
    // From yesterday 23:00 to today 09:00 is 118800 seconds from yesterday's midnight, and 118800
    // / 86400 gives 1.
    const double seconds = std::trunc(dateNow().secondsSince1970 - midnight->secondsSince1970);
    return static_cast<int>(seconds / 86400);
}

std::string stringDaysAgo(Date date) { return stringDaysAgoAgainstMidnight(date, true); }

std::string stringDaysAgoAgainstMidnight(Date date, bool flag) {
    const int days = flag ? daysAgoAgainstMidnight(date) : daysAgo(date);
    if (days == 0) return "Today";
    if (days == 1) return "Yesterday";
    char text[32];
    std::snprintf(text, sizeof text, "%d days ago", days);
    return text;
}

Date beginningOfDay(Date date) { return dateAtStartOfDay(date); }

Date beginningOfWeek(Date date) {
    auto cal = calendar::open(date);
    // ICU numbers Sunday 1 and Monday 2: with Monday as the first day, a Sunday gives -1 + 7 = 6
    // days back.
    const int firstDay = ucal_getAttribute(cal.get(), UCAL_FIRST_DAY_OF_WEEK);
    int back = weekday(date) - firstDay;
    if (back < 0) back += 7;
    return dateAtStartOfDay(plusCalendarDays(date, -back));
}

// Saturday is weekday 7, so it gives 0 days and the same date; Sunday gives 6.
Date endOfWeek(Date date) { return plusCalendarDays(date, 7 - weekday(date)); }

std::string stringForDisplayFromDate(Date date, bool prefixed, bool alwaysDisplayTime) {
    const Date now = dateNow();
    const Date midnight = dateAtStartOfDay(now);
    std::string format;
    // Anything later than today's midnight, future dates included, shows only the time.
    if (date.secondsSince1970 > midnight.secondsSince1970) {
        format = prefixed ? "'at' h:mm a" : "h:mm a";
    } else {
        // The cutoff is seven days before now, not before midnight.
        if (date.secondsSince1970 > plusCalendarDays(now, -7).secondsSince1970)
            format = alwaysDisplayTime ? "EEEE h:mm a" : "EEEE";
        else if (year(date) < year(now))
            format = alwaysDisplayTime ? "MMM d, yyyy h:mm a" : "MMM d, yyyy";
        else
            format = alwaysDisplayTime ? "MMM d h:mm a" : "MMM d";
        // The quoted 'on' is literal text to the formatter.
        if (prefixed) format = "'on' " + format;
    }
    return stringWithFormat(date, format);
}

}  // namespace pv
