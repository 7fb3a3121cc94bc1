// Values to compact JSON text: the one entry point every JSON request value goes through.
#pragma once

#include <optional>
#include <string>

#include "core/value.h"

namespace pv {

// The JSON text of a dictionary or array; nullopt after logging
// "-JSONRepresentation failed. Error is: <reason>".
std::optional<std::string> JSONRepresentation(const Value& value);

}  // namespace pv
