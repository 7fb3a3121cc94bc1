/*
 * Measures wall-clock time with gettimeofday, from construction to each lap, and logs the label
 * with the elapsed seconds.
 */
#include "foundation/extensions/stopwatch.h"

#include <cinttypes>
#include <cstdio>

#include "core/log.h"

namespace pv {

Stopwatch::Stopwatch() { gettimeofday(&tv1, nullptr); }

std::string Stopwatch::lap(std::string_view label) {
    gettimeofday(&tv2, nullptr);
    // Microseconds elapsed, with a negative microsecond part borrowing from the seconds: 5.900000
    // to 7.100000 gives 2000000 - 800000 = 1200000, printed as " (1.200000)".
    const long long elapsed = (static_cast<long long>(tv2.tv_sec) - tv1.tv_sec) * 1000000LL +
                              (static_cast<long long>(tv2.tv_usec) - tv1.tv_usec);
    char time[48];
    std::snprintf(time, sizeof time, " (%lld.%06lld)", elapsed / 1000000, elapsed % 1000000);
    std::string line(label);
    line += time;
    log::info(line);
    return line;
}

}  // namespace pv
