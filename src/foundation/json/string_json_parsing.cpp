/*
 * Parses JSON text with the project's parser and logs the parser's error message when no value
 * comes out.
 */
#include "foundation/json/string_json_parsing.h"

#include "foundation/json/pv_json_parser.h"
#include "platform/core/log.h"

namespace pv {

std::optional<Value> JSONValue(std::string_view text) {
    PVJsonParser parser;
    auto value = parser.objectWithString(text);
    if (!value) log::writef(log::Level::Error, "-JSONValue failed. Error is: %s", parser.error().c_str());
    return value;
}

}  // namespace pv
