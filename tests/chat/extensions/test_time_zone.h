// Runs a test in a fixed device time zone (Central European, with summer
// time), whatever the machine's zone is.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pv::test {

class CentralEuropeanTime {
public:
    CentralEuropeanTime() {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~CentralEuropeanTime() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

}  // namespace pv::test
