// The device's current calendar and date formatters over ICU, in the time
// zone and locale the process has at the moment of the call (the zone is
// read again each time, so a changed TZ takes effect).
#pragma once

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace pv::calendar {

struct CalendarCloser {
    void operator()(UCalendar* c) const { ucal_close(c); }
};
struct FormatCloser {
    void operator()(UDateFormat* f) const { udat_close(f); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarCloser>;
using Formatter = std::unique_ptr<UDateFormat, FormatCloser>;

inline UDate toUDate(Date d) { return d.secondsSince1970 * 1000.0; }
inline Date toDate(UDate u) { return Date{u / 1000.0}; }

std::u16string deviceTimeZone();
// The current calendar set to the date; never null.
Calendar open(Date date);
// A strict formatter with an ICU pattern, or with styles when the pattern
// is empty; null when ICU refuses the pattern.
Formatter formatter(std::string_view pattern);
Formatter formatter(UDateFormatStyle dateStyle, UDateFormatStyle timeStyle);

// The calendar's field, 0 when ICU fails.
int field(const UCalendar* cal, UCalendarDateFields f);
Date dateOf(const UCalendar* cal);

std::string format(const UDateFormat* f, Date date);
// The date the whole text gives, or nothing.
std::optional<Date> parse(const UDateFormat* f, std::string_view text);

}  // namespace pv::calendar
