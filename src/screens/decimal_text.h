// Whole numbers written as decimal text by the servers and kept so (the
// friend-list versions, a friend's service id in a presence): the whole
// text must be one number within range, else it is none and the caller
// logs what it refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pv {

std::optional<std::int64_t> decimalInteger(std::string_view text);

}  // namespace pv
