// The microblog service's time texts ("Tue Nov 02 12:30:45 +0800 2010", or
// the RFC 822 form "Tue, 02 Nov 2010 12:30:45 +0800") as seconds since
// 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pv {

// The time in the text; no text gives the current time. A text in neither
// form gives 0 (1970-01-01 00:00 UTC), as does a time beyond the 32-bit
// range.
std::int32_t convertTimeStamp(std::optional<std::string_view> text);

}  // namespace pv
