#include "foundation/extensions/time_stamp.h"

#include <locale.h>
#include <time.h>

#include <limits>
#include <string>

namespace pv {

namespace {

// Day and month names are English whatever the process locale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

std::optional<std::int64_t> parse(const std::string& text, const char* format) {
    struct tm tm {};
    if (!strptime_l(text.c_str(), format, &tm, cLocale())) return std::nullopt;
    // strptime keeps the text's offset in tm_gmtoff; the fields are the
    // wall-clock time at that offset.
    const long offset = tm.tm_gmtoff;
    return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

}  // namespace

std::int32_t convertTimeStamp(std::optional<std::string_view> text) {
    if (!text) return static_cast<std::int32_t>(::time(nullptr));
    const std::string copy(*text);  // strptime needs a terminated text
    auto seconds = parse(copy, "%a %b %d %H:%M:%S %z %Y");
    if (!seconds) seconds = parse(copy, "%a, %d %b %Y %H:%M:%S %z");
    if (!seconds || *seconds < std::numeric_limits<std::int32_t>::min() ||
        *seconds > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*seconds);
}

}  // namespace pv
