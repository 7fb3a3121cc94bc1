// JSON text to values: the one entry point every JSON reply goes through.
#pragma once

#include <optional>
#include <string_view>

#include "core/value.h"

namespace pv {

// The parsed top-level dictionary or array; nullopt after logging
// "-JSONValue failed. Error is: <reason>".
std::optional<Value> JSONValue(std::string_view text);

}  // namespace pv
