// A remote notification's payload as it arrives: a JSON object of at most
// kMaxPayloadSize bytes with an "aps" object, whose "badge" (when present)
// is a whole number and whose "alert" is a text or an object; "pn_type",
// when present, is a text. Anything else is refused with the reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace pv::push {

inline constexpr std::size_t kMaxPayloadSize = 4096;

std::optional<Value> parsePayload(std::string_view text, std::string* why);

}  // namespace pv::push
