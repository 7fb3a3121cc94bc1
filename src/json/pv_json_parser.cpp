/*
 * Parses a whole text in one pass through a stream parser whose accumulator keeps the top-level
 * value, turning each unfinished status into error text.
 */
#include "json/pv_json_parser.h"

#include "json/pv_json_stream_parser.h"

namespace pv {

std::optional<Value> PVJsonParser::objectWithData(std::optional<std::string_view> data) {
    if (!data) {
        error_ = "Input was 'nil'";
        return std::nullopt;
    }
    PVJsonStreamParserAccumulator accumulator;
    PVJsonStreamParser parser;
    parser.setMaxDepth(maxDepth_);
    parser.setDelegate(&accumulator);
    switch (parser.parse(*data)) {
    case PVJsonStreamParserStatus::Complete: return accumulator.takeValue();
    // Reached when the text ends before the outermost container closes, including a text with
    // none.
    case PVJsonStreamParserStatus::WaitingForData: error_ = "Unexpected end of input"; break;
    case PVJsonStreamParserStatus::Error: error_ = parser.error(); break;
    }
    return std::nullopt;
}

std::optional<Value> PVJsonParser::objectWithString(std::optional<std::string_view> string, Error* error) {
    auto value = objectWithString(string);
    // The Error carries the same text error() keeps.
    if (!value && error) *error = Error::make(kErrorDomain, 0, error_);
    return value;
}

}  // namespace pv
