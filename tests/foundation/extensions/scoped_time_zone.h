// Sets TZ (and, optionally, ICU's default locale) for one test and restores
// both afterwards.
#pragma once

#include <unicode/uloc.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace pv::test {

class ScopedTimeZone {
public:
    // Records the current TZ and ICU default locale before changing either; hadZone_ tells an
    // unset TZ from a set one, so the destructor can put back what was there.
    explicit ScopedTimeZone(const char* zone, const char* locale = "en_US") {
        if (const char* old = std::getenv("TZ")) {
            hadZone_ = true;
            zone_ = old;
        }
        locale_ = uloc_getDefault();
        ::setenv("TZ", zone, 1);
        ::tzset();
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale, &status);
    }
    // tzset runs after the restore so the C time functions stop using the test's zone.
    ~ScopedTimeZone() {
        if (hadZone_)
            ::setenv("TZ", zone_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale_.c_str(), &status);
    }
    // Copying is deleted so that only one object restores the saved state.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadZone_ = false;
    std::string zone_;
    std::string locale_;
};

}  // namespace pv::test
