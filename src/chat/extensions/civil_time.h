// Calendar dates and times of day read from fixed-width texts, and turned
// into instants in UTC or in the device's time zone. Shared by the date and
// time profiles and the RPC value reader.
#pragma once

#include <optional>
#include <string_view>

#include "core/value.h"

namespace pv {

struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int millisecond = 0;
};

// Reads a text that matches the pattern whole: "yyyy", "MM", "dd", "HH",
// "mm", "ss" and "SSS" are fixed-width digit fields, every other character
// stands for itself. Fields out of their calendar range do not match.
std::optional<CivilTime> readCivilTime(std::string_view text, std::string_view pattern);

// The instant of a wall-clock time read as UTC, or as device time.
Date utcInstant(const CivilTime& t);
std::optional<Date> localInstant(const CivilTime& t);

// The wall-clock time of an instant in the device's time zone.
CivilTime localCivilTime(Date instant);

}  // namespace pv
