// Reading the date, time and date-time texts of XMPP (the ISO 8601 profiles
// of XEP-0082) into instants. Texts without a zone are device time.
#pragma once

#include <optional>
#include <string_view>

#include "core/value.h"

namespace pv::XMPPDateTimeProfiles {

// Midnight, device time, of a date such as 2010-06-21.
std::optional<Date> parseDate(std::string_view text);
// A time of day (optionally with milliseconds and a zone) on today's date.
std::optional<Date> parseTime(std::string_view text);
// A date-time that must carry a zone ("Z" or a numeric offset).
std::optional<Date> parseDateTime(std::string_view text);
std::optional<Date> parseDateTime(std::string_view text, bool withMandatoryTimeZone);
// "+05:30" or "-08:00" in seconds, negative for "-"; 0 when unreadable.
double parseTimeZoneOffset(std::string_view text);

}  // namespace pv::XMPPDateTimeProfiles
