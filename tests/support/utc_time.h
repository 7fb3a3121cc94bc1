// A calendar time in UTC as seconds since 1970, for the expected values of tests.
#pragma once

#include <ctime>

namespace pv::test {

inline std::time_t utcTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

}  // namespace pv::test
