/*
 * Parses fixed-width date and time texts against a letter pattern into a CivilTime, and converts
 * between CivilTime values and Date instants. readCivilTime walks the pattern in runs of one
 * letter, fills each field through digits, and then checks the result with daysInMonth. utcInstant
 * and localInstant both build a std::tm through toTm and add the milliseconds back as a fraction
 * of a second. localCivilTime goes the other way through localtime_r.
 */
#include "chat/extensions/civil_time.h"

#include <cmath>
#include <ctime>

namespace pv {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// The digits of a field of that width at the position; -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t width) {
    int v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::tm toTm(const CivilTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

std::optional<CivilTime> readCivilTime(std::string_view text, std::string_view pattern) {
    // Every field has a fixed width, so a length mismatch already means no match.
    if (text.size() != pattern.size()) return std::nullopt;
    CivilTime t;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char p = pattern[i];
        // The width is the length of the run of one letter. For "yyyy-MM", index 0 gets width 4,
        // the '-' is matched literally, and index 5 gets width 2.
        std::size_t width = 0;
        while (i + width < pattern.size() && pattern[i + width] == p) ++width;
        int* field = nullptr;
        switch (p) {
            case 'y': field = &t.year; break;
            case 'M': field = &t.month; break;
            case 'd': field = &t.day; break;
            case 'H': field = &t.hour; break;
            case 'm': field = &t.minute; break;
            case 's': field = &t.second; break;
            case 'S': field = &t.millisecond; break;
            default:
                if (text[i] != p) return std::nullopt;
                ++i;
                continue;
        }
        const int v = digits(text, i, width);
        if (v < 0) return std::nullopt;
        *field = v;
        i += width;
    }
    // Fields the pattern lacks keep their defaults. Without a year, the year is 1970, which is not
    // a leap year, so day 29 of month 2 is refused. Digits are never negative, so hour, minute and
    // second need only upper bounds, and milliseconds are bounded only by their field width.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

Date utcInstant(const CivilTime& t) {
    std::tm tm = toTm(t);
    return Date{static_cast<double>(timegm(&tm)) + t.millisecond / 1000.0};
}

std::optional<Date> localInstant(const CivilTime& t) {
    std::tm tm = toTm(t);
    const std::time_t s = std::mktime(&tm);
    // mktime also returns -1 for the second before the epoch. After the call, tm holds the
    // normalized local time, so a -1 whose result falls on the last day of 1969 is taken as real.
    if (s == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    return Date{static_cast<double>(s) + t.millisecond / 1000.0};
}

CivilTime localCivilTime(Date instant) {
    // floor rather than truncation keeps milliseconds between 0 and 999 before the epoch: -0.25
    // gives whole -1 and 750 milliseconds.
    const double whole = std::floor(instant.secondsSince1970);
    const std::time_t s = static_cast<std::time_t>(whole);
    std::tm tm{};
    localtime_r(&s, &tm);
    CivilTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>((instant.secondsSince1970 - whole) * 1000.0);
    return t;
}

}  // namespace pv
