// A timing aid: logs the time elapsed since it was made at each lap.
#pragma once

#include <sys/time.h>

#include <string>
#include <string_view>

namespace pv {

class Stopwatch {
public:
    // A started stopwatch.
    static Stopwatch stopwatch() { return Stopwatch(); }
    Stopwatch();

    // Logs "<label> (<seconds>.<microseconds>)" since the start; laps are
    // cumulative. Returns the logged line.
    std::string lap(std::string_view label);

private:
    timeval tv1{};
    timeval tv2{};
};

}  // namespace pv
