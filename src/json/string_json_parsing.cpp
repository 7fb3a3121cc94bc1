#include "json/string_json_parsing.h"

#include "json/pv_json_parser.h"
#include "core/log.h"

namespace pv {

std::optional<Value> JSONValue(std::string_view text) {
    PVJsonParser parser;
    auto value = parser.objectWithString(text);
    // The whole text, even with a NUL byte in it ("Illegal start of token [%c]").
    if (!value) log::write(log::Level::Error, "-JSONValue failed. Error is: " + parser.error());
    return value;
}

}  // namespace pv
