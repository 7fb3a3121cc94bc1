/*
 * Turns XEP-0082 texts into instants by reading their fields with readCivilTime and then resolving
 * them as UTC, as UTC shifted by a numeric offset, or as device time when no zone is given.
 * parseTime borrows today's device date and hands the joined text to the date-time reader with the
 * zone optional. parseDateTime chooses its zone handling from the character right after the
 * seconds.
 */
#include "chat/extensions/xmpp_date_time_profiles.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "chat/extensions/civil_time.h"

namespace pv::XMPPDateTimeProfiles {

std::optional<Date> parseDate(std::string_view text) {
    // Ten characters is the length of yyyy-MM-dd, so shorter text fails before any reading.
    if (text.size() < 10) return std::nullopt;
    auto t = readCivilTime(text, "yyyy-MM-dd");
    return t ? localInstant(*t) : std::nullopt;
}

std::optional<Date> parseTime(std::string_view text) {
    const CivilTime today = localCivilTime(Date{static_cast<double>(std::time(nullptr))});
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", today.year, today.month, today.day);
    return parseDateTime(std::string(date) + "T" + std::string(text), false);
}

std::optional<Date> parseDateTime(std::string_view text) { return parseDateTime(text, true); }

std::optional<Date> parseDateTime(std::string_view text, bool withMandatoryTimeZone) {
    // Nineteen characters cover yyyy-MM-ddTHH:mm:ss; the character after them either starts a
    // fraction or is the zone.
    if (text.size() < 19) return std::nullopt;
    bool fraction = false;
    char zone = 0;
    if (text.size() > 19) {
        zone = text[19];
        if (zone == '.') {
            // A fraction needs the dot and three digits, ending at index 22, so the zone, if there
            // is one, sits at index 23.
            if (text.size() < 23) return std::nullopt;
            fraction = true;
            zone = text.size() >= 24 ? text[23] : 0;
        }
    }
    const bool utc = zone == 'Z';
    const bool offset = zone == '+' || zone == '-';
    // An offset needs six more characters, such as +05:30, after the 19 or 23 characters of the
    // time.
    if (offset && text.size() < (fraction ? 29u : 25u)) return std::nullopt;
    if (withMandatoryTimeZone && !utc && !offset) return std::nullopt;

    const std::string_view pattern = fraction ? "yyyy-MM-ddTHH:mm:ss.SSS" : "yyyy-MM-ddTHH:mm:ss";
    // The zone is applied to the time read, not through today's offset of the
    // device, so dates on the other side of a daylight-saving change come out right.
    if (utc) {
        auto t = readCivilTime(text, std::string(pattern) + "Z");
        return t ? std::optional<Date>(utcInstant(*t)) : std::nullopt;
    }
    if (offset) {
        auto t = readCivilTime(text.substr(0, pattern.size()), pattern);
        if (!t) return std::nullopt;
        const Date at = utcInstant(*t);
        // Example: 2010-06-21T12:00:00+05:30 first reads as 12:00 UTC, and subtracting 19800
        // seconds gives 06:30 UTC.
        return Date{at.secondsSince1970 - parseTimeZoneOffset(text.substr(pattern.size()))};
    }
    auto t = readCivilTime(text, pattern);
    return t ? localInstant(*t) : std::nullopt;
}

double parseTimeZoneOffset(std::string_view text) {
    if (text.size() < 2) return 0;
    // The sign is skipped and the rest is read as hours and minutes; -08:00 gives -28800, and any
    // first character other than '-' gives a positive offset.
    auto t = readCivilTime(text.substr(1), "HH:mm");
    if (!t) return 0;
    const double seconds = t->hour * 3600.0 + t->minute * 60.0;
    return text.front() == '-' ? -seconds : seconds;
}

}  // namespace pv::XMPPDateTimeProfiles
